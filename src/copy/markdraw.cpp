// Copy mode: drawing the stored lines with the marked region highlighted.
#include <algorithm>

#include "copy/markint.h"
#include "display/display.h"
#include "display/draw.h"

using namespace mark;

namespace mark {

// A left half also takes the image byte of its other half into dw_second, and drawing loops test
// that to step over the second column.
mchar StoredCell(const mline* ml, int x) {
  mchar c = ::CellAt(ml, x);
  if (LeftHalf(ml, x)) c.dw_second = ml->image[x + 1];
  return c;
}

// Starts from mchar_so and copies in only the character bytes, so the stored colours and
// attributes don't show inside the region.
mchar Highlight(const mline* ml, int x) {
  mchar c = mchar_so;
  c.image = ml->image[x];
  // A UTF-8 cell keeps the high byte of its character there: without it
  // the character would be another one.
  if (pastefont || Utf8()) c.font = ml->font[x];
  if (Utf8()) c.fontx = ml->fontx[x];
  if (LeftHalf(ml, x)) c.dw_second = ml->image[x + 1];
  return c;
}

}  // namespace mark

namespace {

// Columns of line n that the region covers on it, widened to whole
// double-width characters; false when it covers none.
bool RegionColumns(int n, const mline* ml, int* rs, int* re) {
  const MarkData* md = markdata;
  int w = Width();
  long a = static_cast<long>(md->y1) * w + md->x1, b = static_cast<long>(md->cy) * w + md->cx;
  if (a > b) std::swap(a, b);
  int ya = static_cast<int>(a / w), yb = static_cast<int>(b / w);
  if (n < ya || n > yb) return false;
  int s = n == ya ? static_cast<int>(a % w) : 0;
  int e = n == yb ? static_cast<int>(b % w) : w - 1;
  s = std::max(s, md->left_margin);
  // TextEnd is -1 for a blank line, which makes the range empty, and w for a wrapped one, which
  // the right margin caps.
  e = std::min({e, md->right_margin, TextEnd(ml)});
  if (s > e) return false;
  // Widening comes after the clipping, so a pair split by a margin is highlighted whole, one
  // column past the margin.
  if (s > 0 && RightHalf(ml, s)) s--;
  if (e < w - 1 && LeftHalf(ml, e)) e++;
  *rs = s;
  *re = e;
  return true;
}

}  // namespace

void MarkRedisplayLine(int y, int xs, int xe, int isblank) {
  if (y < 0 || !flayer->data) return;
  // Width, Height and the region all read through markdata, so nothing about the memory may be
  // asked before this.
  Enter();
  MarkData* md = markdata;
  int w = Width();
  if (y >= Height() || w <= 0) return;
  xs = std::max(xs, 0);
  xe = std::min(xe, w - 1);
  if (xs > xe) return;
  int n = md->view_top + y;
  if (n >= Lines()) {
    if (!isblank) DefClearLine(y, xs, xe, 0);
    return;
  }
  const mline* ml = Line(n);
  // A range that cuts a double-width character is widened by a column, since half of one can't be
  // drawn.
  if (xs > 0 && RightHalf(ml, xs)) xs--;
  if (xe < w - 1 && RightHalf(ml, xe + 1)) xe++;
  int rs, re;
  // RegionColumns sets rs and re only when it returns true, so the tests that use them must stay
  // to its right.
  if (!md->mark_set || !RegionColumns(n, ml, &rs, &re) || re < xs || rs > xe) {
    if (xs == 0 && n > 0 && Line(n - 1)->image[w] == 0 && y > 0)
      LCDisplayLineWrap(flayer, ml, y, xs, xe, isblank);
    else
      LCDisplayLine(flayer, ml, y, xs, xe, isblank);
    return;
  }
  if (xs < rs) LCDisplayLine(flayer, ml, y, xs, rs - 1, isblank);
  for (int x = std::max(xs, rs); x <= std::min(xe, re); x++) {
    // The highlighted part goes out cell by cell; the stretches on both sides are left to
    // LCDisplayLine.
    mchar c = Highlight(ml, x);
    LPutChar(flayer, &c, x, y);
    if (c.dw_second) x++;
  }
  if (xe > re) LCDisplayLine(flayer, ml, y, re + 1, xe, isblank);
}

// With doit 0 this gives the price of sending the columns as plain bytes, 6 for columns 4 to 9, or
// 1000 when they can't be sent that way. With doit set it writes the image bytes without repeating
// the rendition tests, so the price must be asked first.
int MarkRewrite(int ry, int xs, int xe, mchar* rend, int doit) {
  if (!flayer->data) return doit ? 0 : 1000;
  Enter();
  MarkData* md = markdata;
  int w = Width();
  if (ry < 0 || ry >= Height() || xs < 0 || xe >= w || xs > xe) return doit ? 0 : 1000;
  int n = md->view_top + ry;
  if (n >= Lines()) return doit ? 0 : 1000;
  const mline* ml = Line(n);
  if (doit) {
    for (int x = xs; x <= xe; x++) PUTCHAR(ml->image[x]);
    return 0;
  }
  bool utf8_disp = display && display->encoding == UTF8;
  // An empty range: without a mark no x passes the region test below.
  int rs = 0, re = -1;
  if (md->mark_set && !RegionColumns(n, ml, &rs, &re)) re = -1;
  for (int x = xs; x <= xe; x++) {
    mchar c = x >= rs && x <= re ? Highlight(ml, x) : StoredCell(ml, x);
    // Raw bytes carry no change of rendition, so each cell must already look like rend.
    if (!SameRendition(c, *rend) || c.font != rend->font || c.fontx != rend->fontx) return 1000;
    // Characters the display gets recoded are never sent raw.
    if (Utf8() != utf8_disp && (c.font || c.image >= 0x80)) return 1000;
  }
  return xe - xs + 1;
}
