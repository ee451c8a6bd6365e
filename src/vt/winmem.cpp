/*
 * Edits the stored cells of a window's screen: putting, inserting and wrapping characters,
 * scrolling and clearing. Edits within a row first blank both halves of a double-width character
 * they would cut, then change image and the planes the line owns. Non-zero values need MFixLine
 * first, because a line without its own plane points at the shared zero plane, which many lines
 * read and which must stay zero. The shared flag split carries the news of a blanked pair from the
 * helpers to the result of the public call. Vertical scrolling rotates line records instead of
 * copying cells.
 */
#include "vt/winmem.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/settings.h"
#include "vt/resize.h"
#include "windows/window.h"

namespace {

// Most rows one ScrollRows call may rotate, as its fixed buffer holds this many records; MScrollV
// splits larger scrolls.
constexpr int kScrollStep = 256;

bool Utf8(const Window* p) { return p->layer.encoding == 8; }

// In UTF-8 the mark is 0xff in both image and font; otherwise it is the left half's font with the
// top bit set, so 3 pairs with 0x83. Columns off the screen give false, so callers may ask about x
// + n unchecked.
bool IsRightHalf(const Window* p, const mline* ml, int x) {
  if (x < 0 || x >= p->layer.width) return false;
  if (Utf8(p)) return ml->image[x] == 0xff && ml->font[x] == 0xff;
  return ml->font[x] >= 0x80 && ml->font[x] <= 0x9f;
}

bool IsLeftHalf(const Window* p, const mline* ml, int x) {
  if (x < 0 || x >= p->layer.width) return false;
  // A UTF-8 left half has no mark of its own, so the next cell decides; in the last column the
  // answer is false.
  if (Utf8(p)) return IsRightHalf(p, ml, x + 1);
  return ml->font[x] >= 1 && ml->font[x] <= 31;
}

// Cells past the last column are never touched: that is the wrap marker.
void BlankCell(const Window* p, mline* ml, int x) {
  // A half in the first or last column puts its partner at -1 or at the width; that store is
  // dropped while the other cell is still blanked.
  if (x < 0 || x >= p->layer.width) return;
  ml->image[x] = ' ';
  ZeroCellPlanes(ml, x);
}

// Set when an operation separated a pair and blanked both halves: the
// layer side has to draw those blanks as well.
bool split = false;

void BlankPair(const Window* p, mline* ml, int x1, int x2) {
  split = true;
  BlankCell(p, ml, x1);
  BlankCell(p, ml, x2);
}

// A zero plane takes no store: a line that has no plane of its own
// already reads 0 there (MFixLine gave it one for any non-zero value).
void SetCell(mline* ml, int x, const mchar& c) {
  ml->image[x] = c.image;
  if (ml->attr != null) ml->attr[x] = c.attr;
  if (ml->font != null) ml->font[x] = c.font;
  if (ml->color != null) ml->color[x] = c.color;
  if (ml->fontx != null) ml->fontx[x] = c.fontx;
  if (ml->attrx != null) ml->attrx[x] = c.attrx;
  if (ml->colorx != nullx) {
    ml->colorx[2 * x] = c.fgx;
    ml->colorx[2 * x + 1] = c.bgx;
  }
}

mchar RightHalf(const Window* p, const mchar& c) {
  mchar r = c;
  r.image = c.dw_second;
  r.font = Utf8(p) ? c.dw_second : static_cast<unsigned char>(c.font | 0x80);
  r.fontx = 0;
  r.dw_second = 0;
  return r;
}

// Moves cells from..from+n-1 to to..to+n-1, all planes.
void MoveCells(mline* ml, int from, int to, int n) {
  if (n <= 0) return;
  auto len = static_cast<size_t>(n);
  // Source and target usually overlap, so this has to be memmove.
  std::memmove(ml->image + to, ml->image + from, len);
  for (auto plane : kBytePlanes)
    if (ml->*plane != null) std::memmove(ml->*plane + to, ml->*plane + from, len);
  if (ml->colorx != nullx) std::memmove(ml->colorx + 2 * to, ml->colorx + 2 * from, 2 * len * sizeof(uint32_t));
}

// Spaces in image, zeros in the line's own planes.
void ClearCells(mline* ml, int xs, int xe) {
  if (xe < xs) return;
  auto len = static_cast<size_t>(xe - xs + 1);
  std::memset(ml->image + xs, ' ', len);
  for (auto plane : kBytePlanes)
    if (ml->*plane != null) std::memset(ml->*plane + xs, 0, len);
  if (ml->colorx != nullx) std::memset(ml->colorx + 2 * xs, 0, 2 * len * sizeof(uint32_t));
}

void StripPlanes(mline* ml) {
  for (auto plane : kBytePlanes) {
    // The shared zero plane belongs to no line and must not be freed here.
    if (ml->*plane != null) std::free(ml->*plane);
    ml->*plane = null;
  }
  if (ml->colorx != nullx) std::free(ml->colorx);
  ml->colorx = nullx;
}

bool ValidRow(const Window* p, int y) { return y >= 0 && y < p->layer.height; }

// Clears the first n rows of ys..ye (top) or the last n (bottom) and
// rotates them to the other end of the region through one fixed area.
void ScrollRows(Window* p, int n, int ys, int ye, int bce, bool up) {
  static mline tmp[kScrollStep];
  int wi = p->layer.width;
  int first = up ? ys : ye - n + 1;
  for (int i = 0; i < n; i++) {
    mline* ml = &p->lines[first + i];
    // History must get the line before its planes are freed and its image is blanked.
    if (up && ys == p->top) WAddLineToHist(p, ml);
    StripPlanes(ml);
    // The extra cell is the wrap marker; a space there means that the line does not continue.
    MakeBlankLine(ml->image, wi + 1);
    if (bce) MBceLine(p, first + i, 0, wi, bce);
  }
  auto rows = static_cast<size_t>(n) * sizeof(mline);
  auto rest = static_cast<size_t>(ye - ys + 1 - n) * sizeof(mline);
  if (up) {
    std::memcpy(tmp, &p->lines[ys], rows);
    std::memmove(&p->lines[ys], &p->lines[ys + n], rest);
    std::memcpy(&p->lines[ye - n + 1], tmp, rows);
  } else {
    std::memcpy(tmp, &p->lines[ye - n + 1], rows);
    std::memmove(&p->lines[ys + n], &p->lines[ys], rest);
    std::memcpy(&p->lines[ys], tmp, rows);
  }
}

}  // namespace

// Gives row y its own zeroed plane for the non-zero values in c. If memory runs out, attributes
// and colors are cleared in c and in p->rend, so later output stops asking for them. The caller
// must have checked y, and must store the changed c rather than a copy taken earlier.
void MFixLine(Window* p, int y, mchar* c) {
  mline* ml = &p->lines[y];
  // One more than the width, so that the wrap marker's column exists in the planes too.
  auto w = static_cast<size_t>(p->layer.width) + 1;
  auto own = [&](unsigned char*& plane) {
    auto* a = static_cast<unsigned char*>(LineAlloc(w));
    if (!a) return false;
    std::memset(a, 0, w);
    plane = a;
    return true;
  };
  if (c->attr && ml->attr == null && !own(ml->attr)) {
    p->rend.attr = c->attr = 0;
    WMsg(p, 0, "Warning: no space for attr - turned off");
  }
  // A UTF-8 window's font planes hold the high bits of its characters:
  // without them the cell gets '?' rather than another character.
  auto lose_character = [&] {
    if (!Utf8(p)) return;
    c->image = '?';
    c->font = c->fontx = 0;
    p->rend.fontx = 0;
  };
  if (c->font && ml->font == null && !own(ml->font)) {
    p->charsets[p->single_shift ? p->single_shift : p->gl_set] = 0;
    p->charsets[p->gr_set] = 0;
    p->font_gl = p->font_gr = 0;
    p->rend.font = c->font = 0;
    lose_character();
    WMsg(p, 0, "Warning: no space for font - turned off");
  }
  if (c->color && ml->color == null && !own(ml->color)) {
    p->rend.color = c->color = 0;
    WMsg(p, 0, "Warning: no space for color - turned off");
  }
  if (c->fontx && ml->fontx == null && !own(ml->fontx)) {
    lose_character();
    WMsg(p, 0, "Warning: no space for font - turned off");
  }
  if (c->attrx && ml->attrx == null && !own(ml->attrx)) {
    p->rend.attrx = c->attrx = 0;
    WMsg(p, 0, "Warning: no space for attr - turned off");
  }
  if ((c->fgx || c->bgx) && ml->colorx == nullx) {
    ml->colorx = AllocColorx(static_cast<int>(w));
    if (!ml->colorx) {
      ml->colorx = nullx;
      p->rend.fgx = p->rend.bgx = c->fgx = c->bgx = 0;
      WMsg(p, 0, "Warning: no space for color - turned off");
    }
  }
}

bool MPutChar(Window* p, mchar* c, int x, int y) {
  int wi = p->layer.width;
  split = false;
  if (!ValidRow(p, y) || x < 0 || x >= wi) return false;
  mline* ml = &p->lines[y];
  MFixLine(p, y, c);
  if (IsRightHalf(p, ml, x))
    BlankPair(p, ml, x - 1, x);
  else if (IsLeftHalf(p, ml, x))
    BlankPair(p, ml, x, x + 1);
  SetCell(ml, x, *c);
  // If x + 1 held a right half, its left half was at x and the pair is already blank; a left half
  // there is still to be dealt with.
  if (c->dw_second && x + 1 < wi) {
    if (IsLeftHalf(p, ml, x + 1)) BlankPair(p, ml, x + 1, x + 2);
    mchar r = RightHalf(p, *c);
    // The second half can have a non-zero font where the first has 0, so the line may need a font
    // plane now.
    MFixLine(p, y, &r);
    SetCell(ml, x + 1, r);
  }
  return split;
}

bool MPutStr(Window* p, const char* s, int n, const mchar* r, int x, int y) {
  int wi = p->layer.width;
  split = false;
  if (n < 1 || !ValidRow(p, y) || x < 0 || x >= wi) return false;
  n = std::min(n, wi - x);
  mline* ml = &p->lines[y];
  // MFixLine may clear fields, and the caller's r is const, so a copy is used.
  mchar rend = *r;
  MFixLine(p, y, &rend);
  if (IsRightHalf(p, ml, x)) BlankPair(p, ml, x - 1, x);
  // The string's last cell may be a left half whose partner at x + n would survive. Blanking has
  // to come before the copy, since it also clears cells inside the string's range.
  if (Utf8(p) ? IsRightHalf(p, ml, x + n) : IsLeftHalf(p, ml, x + n - 1))
    BlankPair(p, ml, x + n - 1, x + n);
  auto len = static_cast<size_t>(n);
  std::memcpy(ml->image + x, s, len);
  if (ml->attr != null) std::memset(ml->attr + x, rend.attr, len);
  if (ml->font != null) std::memset(ml->font + x, rend.font, len);
  if (ml->color != null) std::memset(ml->color + x, rend.color, len);
  if (ml->fontx != null) std::memset(ml->fontx + x, rend.fontx, len);
  if (ml->attrx != null) std::memset(ml->attrx + x, rend.attrx, len);
  if (ml->colorx != nullx)
    for (int i = x; i < x + n; i++) {
      ml->colorx[2 * i] = rend.fgx;
      ml->colorx[2 * i + 1] = rend.bgx;
    }
  return split;
}

bool MInsChar(Window* p, mchar* c, int x, int y) {
  int wi = p->layer.width;
  split = false;
  if (!ValidRow(p, y) || x < 0 || x >= wi) return false;
  mline* ml = &p->lines[y];
  MFixLine(p, y, c);
  if (IsRightHalf(p, ml, x)) BlankPair(p, ml, x - 1, x);
  if (x < wi - 1) {
    // A pair pushed off the end of the line goes as a whole.
    if (IsRightHalf(p, ml, wi - 1)) BlankPair(p, ml, wi - 2, wi - 1);
    // With 80 columns and x = 10, cells 10..78 go to 11..79; the old last cell is lost and the
    // wrap marker stays put.
    MoveCells(ml, x, x + 1, wi - 1 - x);
  }
  SetCell(ml, x, *c);
  if (c->dw_second && x + 1 < wi) {
    if (x + 3 <= wi) {
      // The first shift may have brought another pair to the right edge, so the check is repeated.
      if (IsRightHalf(p, ml, wi - 1)) BlankPair(p, ml, wi - 2, wi - 1);
      MoveCells(ml, x + 1, x + 2, wi - 2 - x);
    }
    mchar r = RightHalf(p, *c);
    MFixLine(p, y, &r);
    SetCell(ml, x + 1, r);
  }
  return split;
}

bool MWrapChar(Window* p, mchar* c, int y, int top, int bot, int ins) {
  if (!ValidRow(p, y)) return false;
  int wi = p->layer.width;
  MFixLine(p, y, c);
  // Must precede the scroll, which may move this line to another row. ChangeWindowSize joins lines
  // whose marker is not a space.
  SetCell(&p->lines[y], wi, mchar_null);  // the line continues
  if (y == bot)
    MScrollV(p, 1, top, bot, CellBce(*c));
  else if (y < p->layer.height - 1)
    y++;
  return ins ? MInsChar(p, c, 0, y) : MPutChar(p, c, 0, y);
}

void MScrollV(Window* p, int n, int ys, int ye, int bce) {
  ys = std::max(ys, 0);
  ye = std::min(ye, p->layer.height - 1);
  if (n == 0 || ys > ye) return;
  bool up = n > 0;
  n = std::min(up ? n : -n, ye - ys + 1);
  if (n > kScrollStep) {
    // The recursion scrolls the remainder first: 600 rows go as 88, 256 and 256. For a downward
    // scroll the argument stays negative.
    MScrollV(p, up ? n - kScrollStep : kScrollStep - n, ys, ye, bce);
    n = kScrollStep;
  }
  if (up && compacthist) {
    // Blank rows at the bottom are left out of the scroll. If the whole region is blank, ye
    // becomes ys - 1, n becomes 0 and nothing moves.
    ye = MFindUsedLine(p, ye, ys);
    n = std::min(n, ye - ys + 1);
    if (n <= 0) return;
  }
  ScrollRows(p, n, ys, ye, bce, up);
}

// Positive n moves cells left, negative n right. For xs = 10, xe = 19, n = 3 moves 13..19 to
// 10..16 and clears 17..19; n = -3 clears 10..12. A distance of at least the range's length moves
// nothing and clears it all.
bool MScrollH(Window* p, int n, int y, int xs, int xe, int bce) {
  split = false;
  if (n == 0 || !ValidRow(p, y)) return false;
  xs = std::max(xs, 0);
  xe = std::min(xe, p->layer.width - 1);
  if (xs > xe) return false;
  mline* ml = &p->lines[y];
  int len = xe - xs + 1;
  if (IsRightHalf(p, ml, xs)) BlankPair(p, ml, xs - 1, xs);
  if (IsLeftHalf(p, ml, xe)) BlankPair(p, ml, xe, xe + 1);
  int cs = xs, ce = xe;  // the cells that end up cleared
  if (n > 0 && n < len) {
    // Cells before xs + n are overwritten or dropped, so a pair straddling that edge would lose
    // its left half.
    if (IsRightHalf(p, ml, xs + n)) BlankPair(p, ml, xs + n - 1, xs + n);
    MoveCells(ml, xs + n, xs, len - n);
    cs = xe - n + 1;
  } else if (n < 0 && -n < len) {
    int m = -n;
    if (IsLeftHalf(p, ml, xe - m)) BlankPair(p, ml, xe - m, xe - m + 1);
    MoveCells(ml, xs, xs + m, len - m);
    ce = xs + m - 1;
  }
  ClearCells(ml, cs, ce);
  if (bce) MBceLine(p, y, cs, ce, bce);
  return split;
}

bool MClearArea(Window* p, int xs, int ys, int xe, int ye, int bce) {
  int wi = p->layer.width;
  split = false;
  // std::clamp below requires its upper bound not to be less than 0.
  if (wi <= 0) return false;
  xs = std::clamp(xs, 0, wi - 1);
  xe = std::clamp(xe, 0, wi - 1);
  if (ValidRow(p, ys) && IsRightHalf(p, &p->lines[ys], xs))
    BlankPair(p, &p->lines[ys], xs - 1, xs);
  if (ValidRow(p, ye) && IsLeftHalf(p, &p->lines[ye], xe))
    BlankPair(p, &p->lines[ye], xe, xe + 1);
  for (int y = std::max(ys, 0); y <= ye && y < p->layer.height; y++) {
    // The area runs like text: from xs in the first row, through whole rows, to xe in the last. A
    // negative ys matches no visited row, so row 0 is then cleared from column 0.
    int a = y == ys ? xs : 0;
    int b = y == ye ? xe : wi - 1;
    ClearCells(&p->lines[y], a, b);
    if (bce) MBceLine(p, y, a, b, bce);
  }
  return split;
}

// Adds the background's non-zero values and leaves other fields as they are, so callers clear the
// cells first. xe may equal the width, which colors the wrap marker's column as well.
void MBceLine(Window* p, int y, int xs, int xe, int bce) {
  if (!ValidRow(p, y)) return;
  xs = std::max(xs, 0);
  xe = std::min(xe, p->layer.width);
  mchar mc = BceCell(bce);
  MFixLine(p, y, &mc);
  mline* ml = &p->lines[y];
  for (int x = xs; x <= xe; x++) {
    // If MFixLine could not get a plane it zeroed the field, so these tests also keep stores out
    // of the shared zero plane.
    if (mc.attr) ml->attr[x] = mc.attr;
    if (mc.color) ml->color[x] = mc.color;
    if (mc.bgx) ml->colorx[2 * x + 1] = mc.bgx;
  }
}
