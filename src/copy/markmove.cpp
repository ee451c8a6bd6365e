// Copy mode: moving the cursor over history and screen, scrolling the
// view, word motion and line ends.
#include <algorithm>

#include "copy/markint.h"

using namespace mark;

namespace mark {

// Nearly every entry point of copy mode calls this first. markdata has to be set before the rest,
// because Width, Height and Lines go through it.
void Enter() {
  markdata = static_cast<MarkData*>(flayer->data);
  MarkData* md = markdata;
  fore = md->window;
  // Drawing reads the lines as wide as the overlay is.
  flayer->width = Width();
  flayer->height = Height();
  int w = Width(), last = Lines() - 1;
  md->cx = std::clamp(md->cx, 0, std::max(w - 1, 0));
  md->x1 = std::clamp(md->x1, 0, std::max(w - 1, 0));
  md->cy = std::clamp(md->cy, 0, std::max(last, 0));
  md->y1 = std::clamp(md->y1, 0, std::max(last, 0));
  // View top 0 shows the oldest history line in the first row; HistHeight() shows exactly the
  // screen.
  md->view_top = std::clamp(md->view_top, 0, HistHeight());
  md->right_margin = std::clamp(md->right_margin, 0, std::max(w - 1, 0));
  // The right margin is clamped first because it is the upper bound here; the other way round the
  // left one could end up beyond it.
  md->left_margin = std::clamp(md->left_margin, 0, md->right_margin);
}

// The cursor is passed in rather than taken from markdata, so that RedrawChanged can ask about the
// old and the new position alike. Single columns are tested, without the widening to whole pairs
// that the line drawing does.
bool InRegion(int x, int y, int cx, int cy) {
  const MarkData* md = markdata;
  int w = Width();
  long a = static_cast<long>(md->y1) * w + md->x1, b = static_cast<long>(cy) * w + cx;
  if (a > b) std::swap(a, b);
  long p = static_cast<long>(y) * w + x;
  if (p < a || p > b) return false;
  if (x < md->left_margin || x > md->right_margin) return false;
  return x <= TextEnd(Line(y));
}

void PlaceCursor() {
  flayer->x = markdata->cx;
  // cy counts lines of the whole memory, the layer's y counts rows of the view. The view must
  // therefore be scrolled to its final place before this is called.
  flayer->y = markdata->cy - markdata->view_top;
  LGotoPos(flayer, flayer->x, flayer->y);
}

}  // namespace mark

namespace {

// Redraws every visible cell between the cursor positions (fx, fy) and
// (tx, ty) whose highlight differs between them.
void RedrawChanged(int fx, int fy, int tx, int ty) {
  MarkData* md = markdata;
  int w = Width();
  // The mark stays where it is, so only cells between the two cursor positions can enter or leave
  // the region.
  long a = static_cast<long>(fy) * w + fx, b = static_cast<long>(ty) * w + tx;
  if (a > b) std::swap(a, b);
  int ys = static_cast<int>(a / w), ye = static_cast<int>(b / w);
  ys = std::max(ys, md->view_top);
  ye = std::min(ye, md->view_top + Height() - 1);
  for (int y = ys; y <= ye; y++) {
    const mline* ml = Line(y);
    int xs = y * static_cast<long>(w) < a ? static_cast<int>(a % w) : 0;
    int xe = (y + 1) * static_cast<long>(w) > b ? static_cast<int>(b % w) : w - 1;
    for (int x = xs; x <= xe; x++) {
      bool was = InRegion(x, y, fx, fy), now = InRegion(x, y, tx, ty);
      if (was == now) continue;
      // On a right half the drawing backs up to the left one, so the pair is painted in a single
      // piece; the step after LPutChar then passes over its second column.
      int x0 = x > 0 && RightHalf(ml, x) ? x - 1 : x;
      mchar c = now ? Highlight(ml, x0) : StoredCell(ml, x0);
      LPutChar(flayer, &c, x0, y - md->view_top);
      if (c.dw_second) x = std::max(x, x0 + 1);
    }
  }
}

}  // namespace

// Line -1 asks for no particular row: the view scrolls only as far as needed to show the cursor.
void revto(int tx, int ty) { revto_line(tx, ty, -1); }

void revto_line(int tx, int ty, int line) {
  MarkData* md = markdata;
  int w = Width(), h = Height();
  tx = std::clamp(tx, 0, w - 1);
  ty = std::clamp(ty, 0, Lines() - 1);
  // Steps of one column cross a double-width character at once. With a pair in columns 4 and 5,
  // going right from 4 leads to 6, and going left from 5 leads to 3.
  if (ty == md->cy) {
    const mline* ml = Line(ty);
    if (tx == md->cx + 1 && RightHalf(ml, tx))
      tx = std::min(tx + 1, w - 1);
    else if (tx == md->cx - 1 && RightHalf(ml, md->cx))
      tx = std::max(tx - 1, 0);
  }
  int fx = md->cx, fy = md->cy;
  // The new cursor is stored before any scrolling, since the scroll functions draw the uncovered
  // rows through MarkRedisplayLine, which takes the region from cx and cy.
  md->cx = tx;
  md->cy = ty;
  if (line >= 0 && line < h) {
    // Brings line ty to the row asked for: ty 120, row 5 and view top 100 give 15, and the view
    // then starts at 115. Near the ends of the memory the scroll is cut short and the cursor lands
    // on another row.
    int d = ty - line - md->view_top;
    if (d > 0)
      MarkScrollUpDisplay(d);
    else if (d < 0)
      MarkScrollDownDisplay(-d);
  } else if (ty < md->view_top) {
    MarkScrollDownDisplay(md->view_top - ty);
  } else if (ty > md->view_top + h - 1) {
    // Just enough to make ty the last row: ty 130, view top 100 and h 24 give 7, so the view
    // covers 107 to 130.
    MarkScrollUpDisplay(ty - md->view_top - h + 1);
  }
  // Rows that were merely shifted still show the old highlight, so this runs after the scroll and
  // with the new view top.
  if (md->mark_set) RedrawChanged(fx, fy, tx, ty);
  PlaceCursor();
}

// Moves the view towards the newest line and returns how many lines it really moved, 0 at the end.
// The cursor is left alone, so a caller that needs it in view has to move it.
int MarkScrollUpDisplay(int n) {
  MarkData* md = markdata;
  if (n <= 0) return 0;
  n = std::min(n, HistHeight() - md->view_top);
  if (n <= 0) return 0;
  int h = Height(), w = Width();
  // view_top changes before the drawing because MarkRedisplayLine turns rows into lines with it.
  md->view_top += n;
  // A jump of more than a screen leaves nothing to reuse: at most h rows are shifted and all of
  // them redrawn.
  int rows = std::min(n, h);
  LScrollV(flayer, rows, 0, h - 1, 0);
  for (int y = h - rows; y < h; y++) MarkRedisplayLine(y, 0, w - 1, 1);
  return n;
}

// The mirror of MarkScrollUpDisplay: towards the oldest line, with the uncovered rows at the top.
int MarkScrollDownDisplay(int n) {
  MarkData* md = markdata;
  if (n <= 0) return 0;
  n = std::min(n, md->view_top);
  if (n <= 0) return 0;
  int h = Height(), w = Width();
  md->view_top -= n;
  int rows = std::min(n, h);
  LScrollV(flayer, -rows, 0, h - 1, 0);
  for (int y = 0; y < rows; y++) MarkRedisplayLine(y, 0, w - 1, 1);
  return n;
}

namespace {

// Word classes: 1 letters, digits and _!%+-.:@, 0 the space, 2 the rest.
int is_letter(int c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return 1;
  switch (c) {
    case '_':
    case '!':
    case '%':
    case '+':
    case '-':
    case '.':
    case ':':
    case '@':
      return 1;
    case ' ':
      return 0;
    default:
      return 2;
  }
}

}  // namespace

// Walks cell by cell and counts changes of word class. Flag 1 goes backward, 2 stops on the last
// cell of a word instead of the first of the next, 4 together with 2 steps off the current cell
// first, and 8 knows only blank and non-blank. In "ab  cd" from column 0, flags 0 stop at column 4
// and flag 2 at column 1.
void nextword(int* xp, int* yp, int flags, int num) {
  int w = Width(), lines = Lines();
  int dir = (flags & 1) ? -1 : 1;
  bool end_mode = flags & 2;
  int x = *xp, y = *yp;
  if (end_mode && (flags & 4)) x += dir;
  const mline* ml = Line(y);
  for (int prev = -1;; x += dir) {
    int q;
    // The columns just outside the line count as blank, so a word ends at the line's edge even
    // when text follows on the next line.
    if (x < 0 || x >= w)
      q = 0;
    else if (flags & 8)
      q = ml->image[x] != ' ';
    else
      q = is_letter(ml->image[x]);
    // Changes that don't count still move *xp and *yp. When the memory runs out before num is
    // reached, the caller is left with the last boundary passed.
    if (prev >= 0 && prev != q) {
      bool counts;
      if (prev == 0) {
        *xp = x;
        counts = !end_mode;
      } else if (!end_mode) {
        *xp = x;
        counts = q != 0;
      } else {
        *xp = x - dir;
        counts = true;
      }
      *yp = y;
      if (counts && --num <= 0) return;
    }
    prev = q;
    if (x >= w) {
      if (++y >= lines) return;
      // One column outside, because the loop's own step then brings x to the first cell.
      x = -1;
      ml = Line(y);
    } else if (x < 0) {
      if (--y < 0) return;
      x = w;
      ml = Line(y);
    }
  }
}

// The first non-blank column from the left margin on; a scan that gets as far as the last column
// gives the margin itself.
int linestart(int y) {
  const mline* ml = Line(y);
  int w = Width();
  int x = markdata->left_margin;
  while (x < w - 1 && ml->image[x] == ' ') x++;
  return x >= w - 1 ? markdata->left_margin : x;
}

// The scan may run past the left margin to earlier text; only when everything up to the right
// margin is blank is the left margin returned.
int lineend(int y) {
  const mline* ml = Line(y);
  int x = markdata->right_margin;
  while (x >= 0 && ml->image[x] == ' ') x--;
  return x < 0 ? markdata->left_margin : x;
}
