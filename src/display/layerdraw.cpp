// Layer drawing operations: every request in layer coordinates is clipped
// and offset through each canvas and viewport that shows the layer and
// drawn with the primitives of the canvas's display.  Also the layer
// stacks: opening and closing overlays, the blank layer and the default
// layer functions.
#include "display/layer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/globals.h"
#include "core/report.h"
#include "core/settings.h"
#include "core/winmsg.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/mouse.h"
#include "display/redisplay.h"
#include "display/status.h"
#include "display/termext.h"
#include "vt/encoding.h"
#include "vt/encodings.h"
#include "vt/frame.h"
#include "windows/window.h"

const LayerFuncs BlankLf = {.Process = DefProcess,
                            .Abort = nullptr,
                            .RedisplayLine = DefRedisplayLine,
                            .ClearLine = DefClearLine,
                            .Rewrite = DefRewrite,
                            .Resize = BlankResize,
                            .Restore = DefRestore};

namespace {

bool Utf8Layer(const Layer* l) { return l->encoding == UTF8; }
bool Utf8Display() { return display->encoding == UTF8; }
// Exactly one side speaks UTF-8: cells must be converted for the display.
bool NeedsRecode(const Layer* l) { return Utf8Layer(l) != Utf8Display(); }

// One cell as the current display shows it.  Characters the display's
// encoding has no room for become '?'.
mchar RecodeCell(const Layer* l, const mchar& c) { return recode_mchar(c, l->encoding, display->encoding); }

// Halves of pairs in a line of a UTF-8 or another encoding.
bool RightHalfAt(bool utf8, const mline* ml, int x) {
  if (utf8) return ml->image[x] == 0xff && ml->font[x] == 0xff;
  return ml->font[x] >= 0x80 && ml->font[x] <= 0x9f;
}

bool LeftHalfAt(bool utf8, const mline* ml, int x) {
  if (utf8) return ml->image[x + 1] == 0xff && ml->font[x + 1] == 0xff;
  return ml->font[x] >= 1 && ml->font[x] <= 31;
}

// Scratch lines indexed by display column: a layer's line shifted by the
// viewport offset (and recoded) so that the display primitives can read it.
// A small ring, because a primitive handed one line may redraw through a
// layer that builds another.
struct ScratchLine {
  std::vector<unsigned char> image, attr, font, color, fontx, attrx;
  std::vector<uint32_t> colorx;
  mline ml;
};

mline* NextScratch(int w) {
  static ScratchLine ring[8];
  static int next = 0;
  ScratchLine& s = ring[next];
  next = (next + 1) % 8;
  auto n = static_cast<size_t>(w) + 1;
  if (s.image.size() < n) {
    s.image.resize(n);
    s.attr.resize(n);
    s.font.resize(n);
    s.color.resize(n);
    s.fontx.resize(n);
    s.attrx.resize(n);
    s.colorx.resize(2 * n);
  }
  s.ml = mline{s.image.data(), s.attr.data(), s.font.data(), s.color.data(),
               s.fontx.data(), s.attrx.data(), s.colorx.data()};
  return &s.ml;
}

// Line ml of layer l as display row contents for viewport vp.  Columns
// outside the layer or the viewport are blank (the half of a pair cut by
// the viewport's edge must not look like a pair); the wrap marker is kept
// only where the layer's last column is the display's last column.
const mline* Shifted(const Layer* l, const mline* ml, const Viewport* vp) {
  if (!ml) return nullptr;
  int w = display->width;
  int xoff = vp->xoff;
  mline* out = NextScratch(w);
  bool utf8 = Utf8Layer(l);
  if (NeedsRecode(l)) {
    ml = recode_mline(ml, l->width, l->encoding, display->encoding);
    utf8 = Utf8Display();
  }
  for (int x = 0; x < w; x++) {
    int lx = x - xoff;
    if (lx < 0 || lx >= l->width || x < vp->xs || x > vp->xe) {
      PutCellAt(out, x, mchar_blank);
      continue;
    }
    mchar c = CellAt(ml, lx);
    // A pair cut by the viewport's (or the display's) edge cannot be shown:
    // a blank stands for it, as when it is written.
    if ((x == w - 1 || x == vp->xe) && lx + 1 < l->width && LeftHalfAt(utf8, ml, lx)) c = mchar_blank;
    if ((x == 0 || x == vp->xs) && lx > 0 && RightHalfAt(utf8, ml, lx)) c = mchar_blank;
    PutCellAt(out, x, c);
  }
  bool joined = xoff + l->width == w;
  PutCellAt(out, w, mchar_null);
  out->image[w] = joined ? ml->image[l->width] : ' ';
  return out;
}

// Whether l's drawing waits for its frame's end.  Contents drawn outside a
// frame follow a change of the window's memory: the frame's copy no longer
// equals it (the cursor and the modes leave it alone).
[[gnu::noinline]] bool HeldBack(Layer* l, bool contents) {
  if (l->hold >= HOLD_OPEN) {
    if (l->hold_passed) return false;
    if (l->hold == HOLD_OPEN) l->hold = HOLD_HELD;
    return true;
  }
  if (contents) l->hold = HOLD_NONE;
  return false;
}

// Visits every canvas showing l whose display is not blocked, with that
// display current; the previous display comes back afterwards.
template <class F>
void ForEachCanvas(Layer* l, F&& f, bool with_blocked = false, bool contents = true) {
  if (!l || (l->hold && HeldBack(l, contents))) return;
  SaveDisplay saved(display);
  for (Canvas* cv = l->canvas_list; cv;) {
    Canvas* next = cv->next_on_layer;
    display = cv->display;
    if (display && (with_blocked || !display->blocked)) f(cv);
    cv = next;
  }
}

// The canvases of l that have their display's focus.
template <class F>
void ForEachFocused(Layer* l, F&& f, bool with_blocked = false) {
  ForEachCanvas(
      l,
      [&](Canvas* cv) {
        if (cv == cv->display->focus_canvas) f(cv);
      },
      with_blocked, false);
}

bool RowIn(const Viewport* vp, int y) { return y >= vp->ys && y <= vp->ye; }

// Columns xs..xe of layer row y, as each viewport on each canvas shows them:
// f(viewport, screen row, first and last screen column) for every one that
// shows some of it.  The columns are first cut to the layer.
template <class F>
void ForEachRowSpan(Layer* l, int y, int xs, int xe, F&& f) {
  if (!l) return;
  xs = std::max(xs, 0);
  xe = std::min(xe, l->width - 1);
  if (xs > xe) return;
  ForEachCanvas(l, [&](Canvas* cv) {
    for (Viewport* vp = cv->viewports; vp; vp = vp->next) {
      int y2 = y + vp->yoff;
      if (!RowIn(vp, y2)) continue;
      int a = std::max(xs + vp->xoff, vp->xs), b = std::min(xe + vp->xoff, vp->xe);
      if (a <= b) f(vp, y2, a, b);
    }
  });
}
bool CellIn(const Viewport* vp, int x, int y) { return RowIn(vp, y) && x >= vp->xs && x <= vp->xe; }

// The display columns of a viewport that lie over the layer.
bool LayerColumns(const Layer* l, const Viewport* vp, int* cxs, int* cxe) {
  *cxs = std::max(vp->xs, vp->xoff);
  *cxe = std::min(vp->xe, vp->xoff + l->width - 1);
  return *cxs <= *cxe;
}

void PutCell(const Layer* l, const mchar& c, int x, int y) {
  if (NeedsRecode(l))
    PutChar(RecodeCell(l, c), x, y);
  else
    PutChar(c, x, y);
}

void PutCharOn(Layer* l, Canvas* cv, mchar* c, int x, int y) {
  for (Viewport* vp = cv->viewports; vp; vp = vp->next) {
    int x2 = x + vp->xoff, y2 = y + vp->yoff;
    if (!CellIn(vp, x2, y2)) {
      // Only the right half is in view: a blank stands for the pair.
      if (c->dw_second && CellIn(vp, x2 + 1, y2)) {
        PutCell(l, mchar_blank, x2 + 1, y2);
        return;
      }
      continue;
    }
    mchar cell = *c;
    // The right half of a double-width character that leaves the viewport
    // cannot be drawn; a blank stands for the pair.
    if (cell.dw_second && x2 + 1 > vp->xe) cell = mchar_blank;
    PutCell(l, cell, x2, y2);
    return;
  }
}

// A pair pushed against the right edge of the viewport is cut there.
void CutEdgeAfterInsert(const Layer* l, const Viewport* vp, int y2, int xe2) {
  if (xe2 == vp->xe && l->width - 1 + vp->xoff > vp->xe) RefreshLine(y2, xe2, xe2, 0);
}

void InsCharOn(Layer* l, Canvas* cv, mchar* c, int x, int y, mline* ol) {
  for (Viewport* vp = cv->viewports; vp; vp = vp->next) {
    int y2 = y + vp->yoff;
    if (!RowIn(vp, y2)) continue;
    int xe2 = std::min(l->width - 1 + vp->xoff, vp->xe);
    int x2 = x + vp->xoff;
    if (x2 > xe2) continue;
    if (c->dw_second) {
      // Two columns open: drawn from the layer (already changed), which
      // also cuts a pair at the edge the same way as every other redraw.
      int a = std::max(x2, vp->xs);
      if (a <= xe2) RefreshLine(y2, a, xe2, 0);
      continue;
    }
    const mline* sol = Shifted(l, ol, vp);
    if (x2 < vp->xs) {
      // The insertion point is left of the viewport: everything in view
      // moves, and the cell that comes in may be half of a pair cut by the
      // edge; drawn again from the layer.
      if (vp->xs <= xe2) RefreshLine(y2, vp->xs, xe2, 0);
      continue;
    }
    mchar cell = NeedsRecode(l) ? RecodeCell(l, *c) : *c;
    InsChar(cell, x2, xe2, y2, sol);
    CutEdgeAfterInsert(l, vp, y2, xe2);
  }
}

// Scrolls rows ys..ye of l by n in one viewport; rows that come into view
// from outside it are redrawn from the layer.
void ScrollVOn(Layer* l, Viewport* vp, int n, int ys, int ye, int bce) {
  int cxs, cxe;
  if (!LayerColumns(l, vp, &cxs, &cxe)) return;
  int y1 = ys + vp->yoff, y2 = ye + vp->yoff;
  int c1 = std::max(y1, vp->ys), c2 = std::min(y2, vp->ye);
  if (c1 > c2) return;
  ScrollV(cxs, c1, cxe, c2, n, bce);
  if (n > 0 && c2 < y2) RefreshArea(cxs, std::max(c1, c2 - n + 1), cxe, c2, 0);
  if (n < 0 && c1 > y1) RefreshArea(cxs, c1, cxe, std::min(c2, c1 - n - 1), 0);
}


Window* BottomWindow(const Layer* l) { return LayerWindow(l); }

bool IsWindowLayer(const Layer* l) {
  Window* p = LayerWindow(l);
  return p && &p->layer == l;
}

void RemoveStatusOn(Display* d) {
  SaveDisplay saved(display, d);
  if (d->status) RemoveStatus();
}

// Removes messages from every display that shows l in some canvas.
void RemoveStatusShowing(Layer* l) {
  for (Canvas* cv = l->canvas_list; cv; cv = cv->next_on_layer)
    if (cv->display) RemoveStatusOn(cv->display);
}

void InsertModeOn(Layer* l, int on) {
  ForEachCanvas(l, [&](Canvas*) { InsertMode(on); });
}

}  // namespace

void LGotoPos(Layer* l, int x, int y) {
  if (l && l->defer_cursor) {
    l->cursor_pending = true;
    return;
  }
  ForEachFocused(l, [&](Canvas* cv) {
    int x2 = std::clamp(x + cv->xoff, cv->xs, std::max(cv->xs, cv->xe));
    int y2 = std::clamp(y + cv->yoff, cv->ys, std::max(cv->ys, cv->ye));
    for (Viewport* vp = cv->viewports; vp; vp = vp->next)
      if (CellIn(vp, x2, y2)) {
        GotoPos(x2, y2);
        return;
      }
  });
}

namespace {
Layer* deferred_layer = nullptr;  // the outermost DeferCursor's

// Where the layer's cursor is now: a write after the last move left the
// terminal's cursor there already.
void PlaceDeferredCursor(Layer* l) {
  if (!l->cursor_pending) return;
  l->cursor_pending = false;
  unsigned char depth = l->defer_cursor;
  l->defer_cursor = 0;
  LGotoPos(l, l->x, l->y);
  l->defer_cursor = depth;
}
}  // namespace

DeferCursor::DeferCursor(Layer* l) : l_(l) {
  if (!l_) return;
  if (!l_->defer_cursor++ && !deferred_layer) deferred_layer = l_;
}

DeferCursor::~DeferCursor() {
  if (!l_) return;
  if (deferred_layer == l_) deferred_layer = nullptr;
  if (!--l_->defer_cursor) PlaceDeferredCursor(l_);
}

void PlaceDeferredCursor() {
  if (deferred_layer) PlaceDeferredCursor(deferred_layer);
}

void LPutChar(Layer* l, mchar* c, int x, int y) {
  ForEachCanvas(l, [&](Canvas* cv) { PutCharOn(l, cv, c, x, y); });
}

void LPutStr(Layer* l, const char* s, int n, const mchar* r, int x, int y) {
  if (!l || n <= 0 || x < 0) return;
  n = std::min(n, l->width - x);
  if (n <= 0) return;
  ForEachCanvas(l, [&](Canvas* cv) {
    bool recode = NeedsRecode(l);
    for (Viewport* vp = cv->viewports; vp; vp = vp->next) {
      int y2 = y + vp->yoff;
      if (!RowIn(vp, y2)) continue;
      int xs2 = std::max(x + vp->xoff, vp->xs), xe2 = std::min(x + n - 1 + vp->xoff, vp->xe);
      if (xs2 > xe2) continue;
      const char* p = s + (xs2 - vp->xoff - x);
      if (recode) {
        for (int x2 = xs2; x2 <= xe2; x2++, p++) {
          mchar c = *r;
          c.image = static_cast<unsigned char>(*p);
          c.dw_second = 0;
          PutChar(RecodeCell(l, c), x2, y2);
        }
        continue;
      }
      GotoPos(xs2, y2);
      SetRendition(*r);
      PUTSTRLP(p, xe2 - xs2 + 1);
    }
  });
}

void LPutWinMsg(Layer* l, const char* s, int n, mchar* r, int x, int y) {
  if (!l || !s || n <= 0 || x < 0) return;
  n = std::min(n, l->width - x);
  if (n <= 0) return;
  int len = std::min(static_cast<int>(std::strlen(s)), n);
  ForEachRowSpan(l, y, x, x + n - 1, [&](Viewport* vp, int y2, int xs2, int xe2) {
    int start = xs2 - vp->xoff - x, stop = xe2 - vp->xoff - x + 1;
    GotoPos(xs2, y2);
    SetRendition(*r);
    int text_end = std::min(len, stop);
    // The writer interprets the renditions of an expanded template; any
    // other text is written as it is.
    if (start < text_end && !PutWinMsg(s, start, text_end))
      for (int i = start; i < text_end; i++) PUTCHARLP(static_cast<unsigned char>(s[i]));
    // The rest in the rendition the text ended with.
    for (int i = std::max(start, text_end); i < stop; i++) PUTCHARLP(' ');
  });
}

void LClearLine(Layer* l, int y, int xs, int xe, int bce, mline* ol) {
  ForEachRowSpan(l, y, xs, xe,
                 [&](Viewport* vp, int y2, int a, int b) { ClearLine(Shifted(l, ol, vp), y2, a, b, bce); });
}

void LClearArea(Layer* l, int xs, int ys, int xe, int ye, int bce, int uselayer) {
  if (!l) return;
  ForEachCanvas(l, [&](Canvas* cv) {
    for (Viewport* vp = cv->viewports; vp; vp = vp->next) {
      int cxs, cxe;
      if (!LayerColumns(l, vp, &cxs, &cxe)) continue;
      int y1 = ys + vp->yoff, y2 = ye + vp->yoff;
      int x1 = xs + vp->xoff, x2 = xe + vp->xoff;
      if (y1 < vp->ys) y1 = vp->ys, x1 = cxs;
      if (y2 > vp->ye) y2 = vp->ye, x2 = cxe;
      // A first row that starts right of the viewport contributes nothing,
      // nor does a last row that ends left of it.
      if (x1 > cxe) y1++, x1 = cxs;
      if (x2 < cxs) y2--, x2 = cxe;
      x1 = std::max(x1, cxs);
      x2 = std::min(x2, cxe);
      if (y1 > y2 || (y1 == y2 && x1 > x2)) continue;
      ClearArea(x1, y1, cxs, cxe, x2, y2, bce, uselayer);
    }
  });
}

void LClearAll(Layer* l, int uselayer) {
  if (l) LClearArea(l, 0, 0, l->width - 1, l->height - 1, 0, uselayer);
}

void LCDisplayLine(Layer* l, const mline* ml, int y, int xs, int xe, int isblank) {
  if (!ml) return;
  ForEachRowSpan(l, y, xs, xe, [&](Viewport* vp, int y2, int a, int b) {
    DisplayLine(isblank ? BlankMline() : NullMline(), Shifted(l, ml, vp), y2, a, b);
  });
}

void LCDisplayLineOver(Layer* l, const mline* oml, const mline* ml, int y, int xs, int xe) {
  if (!ml) return;
  ForEachRowSpan(l, y, xs, xe, [&](Viewport* vp, int y2, int a, int b) {
    DisplayLine(oml ? Shifted(l, oml, vp) : NullMline(), Shifted(l, ml, vp), y2, a, b);
  });
}

void LCDisplayLineWrap(Layer* l, const mline* ml, int y, int xs, int xe, int isblank) {
  if (!l || !ml || xs != 0 || y < 1 || xe < xs) {
    LCDisplayLine(l, ml, y, xs, xe, isblank);
    return;
  }
  mchar c = CellAt(ml, 0);
  int first = 1;
  bool utf8_pair = Utf8Layer(l) && l->width > 1 && ml->image[1] == 0xff && ml->font[1] == 0xff;
  bool pair = utf8_pair || (!Utf8Layer(l) && c.font >= 1 && c.font <= 31 && l->width > 1);
  if (pair && xe >= 1) {
    c.dw_second = ml->image[1];
    first = 2;
  }
  LWrapChar(l, &c, y - 1, -1, -1, 0);
  if (first <= xe) LCDisplayLine(l, ml, y, first, xe, isblank);
}

void LScrollV(Layer* l, int n, int ys, int ye, int bce) {
  if (!l || n == 0) return;
  ys = std::max(ys, 0);
  ye = std::min(ye, l->height - 1);
  if (ys > ye) return;
  ForEachCanvas(l, [&](Canvas* cv) {
    for (Viewport* vp = cv->viewports; vp; vp = vp->next) ScrollVOn(l, vp, n, ys, ye, bce);
  });
}

void LScrollH(Layer* l, int n, int y, int xs, int xe, int bce, mline* ol) {
  if (n == 0) return;
  ForEachRowSpan(l, y, xs, xe, [&](Viewport* vp, int y2, int a, int b) {
    ScrollH(y2, a, b, n, bce, Shifted(l, ol, vp));
    // With the cells that come into view, the one that stood for a
    // double-width character cut by the edge, and the new edge cell.
    bool cut_left = a > std::max(xs, 0) + vp->xoff, cut_right = b < std::min(xe, l->width - 1) + vp->xoff;
    if (n > 0 && cut_right) RefreshLine(y2, std::max(a, b - n), b, 0);
    if (n < 0 && cut_left) RefreshLine(y2, a, std::min(b, a - n), 0);
    if (n > 0 && cut_left) RefreshLine(y2, a, a, 0);
    if (n < 0 && cut_right) RefreshLine(y2, b, b, 0);
  });
}

void LInsChar(Layer* l, mchar* c, int x, int y, mline* ol) {
  if (!l || x < 0 || x >= l->width) return;
  ForEachCanvas(l, [&](Canvas* cv) { InsCharOn(l, cv, c, x, y, ol); });
}

void LWrapChar(Layer* l, mchar* c, int y, int top, int bot, int ins) {
  if (!l) return;
  int bce = CellBce(*c);
  int w = l->width;
  if (y == bot) {
    ForEachCanvas(l, [&](Canvas* cv) {
      Viewport* full = nullptr;
      for (Viewport* vp = cv->viewports; vp && !full; vp = vp->next)
        if (RowIn(vp, y + vp->yoff) && vp->xs <= vp->xoff && vp->xe >= vp->xoff + w - 1) full = vp;
      if (!full) {
        // The row scrolled in is blank but for the character (a redraw from
        // memory may already show it): written, never inserted.
        for (Viewport* vp = cv->viewports; vp; vp = vp->next) ScrollVOn(l, vp, 1, top, bot, bce);
        PutCharOn(l, cv, c, 0, y);
        return;
      }
      for (Viewport* vp = cv->viewports; vp; vp = vp->next)
        if (vp != full) ScrollVOn(l, vp, 1, top, bot, bce);
      int top2 = std::max(top + full->yoff, full->ys);
      mchar cell = NeedsRecode(l) ? RecodeCell(l, *c) : *c;
      WrapChar(cell, full->xoff + w, y + full->yoff, full->xoff, top2, full->xoff + w - 1,
               y + full->yoff, ins);
    });
    return;
  }
  int ny = y < l->height - 1 ? y + 1 : y;
  ForEachCanvas(l, [&](Canvas* cv) {
    Viewport* start = nullptr;
    bool end_shown = false;
    for (Viewport* vp = cv->viewports; vp; vp = vp->next) {
      if (!start && CellIn(vp, vp->xoff, ny + vp->yoff)) start = vp;
      if (CellIn(vp, w - 1 + vp->xoff, y + vp->yoff)) end_shown = true;
    }
    // On the layer's last row outside the scrolling region the character
    // lands on the same row: a terminal wrap would move down.
    bool usable = start && end_shown && ny != y;
    if (usable && ins) usable = CellIn(start, w - 1 + start->xoff, ny + start->yoff);
    if (!usable) {
      if (ins)
        InsCharOn(l, cv, c, 0, ny, nullptr);
      else
        PutCharOn(l, cv, c, 0, ny);
      return;
    }
    mchar cell = NeedsRecode(l) ? RecodeCell(l, *c) : *c;
    WrapChar(cell, start->xoff + w, y + start->yoff, start->xoff, -1, start->xoff + w - 1, -1,
             ins);
  });
}

void LSetRendition(Layer* l, mchar* r) {
  ForEachCanvas(
      l,
      [&](Canvas*) {
        mchar c = *r;
        if (NeedsRecode(l)) c.font = c.fontx = 0;
        SetRendition(c);
      },
      false, false);
}

void LCursorVisibility(Layer* l, int vis) {
  ForEachFocused(l, [&](Canvas*) { CursorVisibility(vis); });
}

void LKeypadMode(Layer* l, int on) {
  ForEachFocused(l, [&](Canvas*) { KeypadMode(on); });
}

void LCursorkeysMode(Layer* l, int on) {
  ForEachFocused(l, [&](Canvas*) { CursorkeysMode(on); });
}

// A window's mouse and focus modes reach every display showing it: the
// window under the pointer gets reports, not only the focused one.
void LMouseMode(Layer* l, int) {
  for (Canvas* cv = l->canvas_list; cv; cv = cv->next_on_layer) RethinkMouse(cv->display);
}

void LCursorShape(Layer* l, int shape) {
  ForEachFocused(l, [&](Canvas*) { CursorShape(shape); });
}

void LSetFlow(Layer* l, int on) {
  ForEachFocused(
      l, [&](Canvas*) { SetFlow(on); }, true);
}

void LRefreshAll(Layer* l, int isblank) {
  if (!l || !l->funcs) return;
  // A redraw: on a layer held back it shows what the displays show.
  ShownDraw pass(l);
  SaveLayer saved(flayer, l);
  if (!isblank) LClearArea(l, 0, 0, l->width - 1, l->height - 1, 0, 0);
  if (!l->funcs->RedisplayLine) return;
  l->funcs->RedisplayLine(-1, -1, -1, 1);
  for (int y = 0; y < l->height; y++) l->funcs->RedisplayLine(y, 0, l->width - 1, 1);
}

void LRefreshBelow() {
  Layer* over = flayer;
  Layer* below = over ? over->next : nullptr;
  if (!below) return;
  // The canvases show the lower layer for the length of the redraw.
  Canvas* theirs = below->canvas_list;
  below->canvas_list = over->canvas_list;
  for (Canvas* cv = over->canvas_list; cv; cv = cv->next_on_layer) cv->layer = below;
  LRefreshAll(below, 0);
  for (Canvas* cv = over->canvas_list; cv; cv = cv->next_on_layer) cv->layer = over;
  below->canvas_list = theirs;
}

void LMsg(int err, const char* fmt, ...) {
  char buf[MSGBUF_SIZE];
  va_list ap;
  va_start(ap, fmt);
  FormatMsg(buf, err, fmt, ap);
  va_end(ap);
  // Shown nowhere: the message goes where messages go without a layer,
  // rather than being lost.
  if (!flayer || !flayer->canvas_list) {
    Msg(0, "%s", buf);
    return;
  }
  // Once per display, however many of its canvases show the layer.
  SaveDisplay saved(display);
  for (Canvas* cv = flayer->canvas_list; cv; cv = cv->next_on_layer) {
    bool seen = false;
    for (Canvas* c2 = flayer->canvas_list; c2 != cv; c2 = c2->next_on_layer)
      if (c2->display == cv->display) seen = true;
    if (seen || !cv->display) continue;
    display = cv->display;
    Msg(0, "%s", buf);
  }
}

NarrowCanvas::NarrowCanvas(Layer* l, Canvas* cv)
    : l_(l), cv_(cv), list_(l->canvas_list), next_(cv->next_on_layer), layer_(flayer) {
  l->canvas_list = cv;
  cv->next_on_layer = nullptr;
  flayer = l;
}

NarrowCanvas::~NarrowCanvas() {
  l_->canvas_list = list_;
  cv_->next_on_layer = next_;
  flayer = layer_;
}

// Default layer functions

void DefProcess(char** buf, int* len) {
  *buf += *len;
  *len = 0;
}

void DefRedisplayLine(int y, int xs, int xe, int isblank) {
  if (y >= 0 && !isblank) DefClearLine(y, xs, xe, 0);
}

void DefClearLine(int y, int xs, int xe, int bce) { LClearLine(flayer, y, xs, xe, bce, nullptr); }

int DefRewrite(int, int, int, mchar*, int) { return 1000; }

int DefResize(int, int) { return -1; }

int BlankResize(int wi, int he) {
  flayer->width = wi;
  flayer->height = he;
  return 0;
}

void DefRestore() {
  Layer* l = flayer;
  InsertModeOn(l, 0);
  LKeypadMode(l, 0);
  LCursorkeysMode(l, 0);
  LCursorVisibility(l, 0);
  LMouseMode(l, 0);
  LCursorShape(l, 0);
  LSetRendition(l, &mchar_null);
  LSetFlow(l, nwin_default.flow & 1);
}

// Layer stacks

namespace {

void RestoreLayer() {
  if (flayer && flayer->funcs && flayer->funcs->Restore) flayer->funcs->Restore();
}

// Moves every canvas of from to the head of to's chain.
void MoveCanvases(Layer* from, Layer* to) {
  Canvas* cv = from->canvas_list;
  if (!cv) return;
  Canvas* last = cv;
  for (;; last = last->next_on_layer) {
    last->layer = to;
    if (!last->next_on_layer) break;
  }
  last->next_on_layer = to->canvas_list;
  to->canvas_list = cv;
  from->canvas_list = nullptr;
}

void UnlinkCanvas(Layer* l, Canvas* cv) {
  for (Canvas** pp = &l->canvas_list; *pp; pp = &(*pp)->next_on_layer)
    if (*pp == cv) {
      *pp = cv->next_on_layer;
      cv->next_on_layer = nullptr;
      return;
    }
}

}  // namespace

int InitOverlayPage(int datasize, const LayerFuncs* lf, int block) {
  Layer* cur = flayer;
  if (!cur) return -1;
  Canvas* cv = nullptr;
  if (display && display->focus_canvas && display->focus_canvas->layer == cur) cv = display->focus_canvas;

  Layer* newlay = new (std::nothrow) Layer;
  if (!newlay) {
    Msg(0, "No memory for layer struct");
    return -1;
  }
  void* data = nullptr;
  if (datasize > 0) {
    data = std::calloc(1, static_cast<size_t>(datasize));
    if (!data) {
      delete newlay;
      Msg(0, "No memory for layer data");
      return -1;
    }
  }

  Window* p = BottomWindow(cur);
  bool only_cv;
  if (p && p->saved_layer == cur) {
    p->saved_layer = newlay;
    only_cv = cv && !cur->next && !block;
  } else if (p) {
    if (!block) {
      only_cv = cv && !cur->next;
    } else {
      only_cv = false;
      if (!cur->next) {
        // A stack left behind by an earlier overlay that nothing shows goes.
        if (p->saved_layer && p->saved_layer != cur && !p->saved_layer->canvas_list) {
          Layer* keep = flayer;
          KillLayerChain(p->saved_layer);
          flayer = keep;
        }
        p->saved_layer = newlay;
      }
    }
  } else {
    only_cv = cv && !cur->next && !block;
  }

  if (only_cv) {
    RemoveStatusOn(cv->display);
    UnlinkCanvas(cur, cv);
    cv->next_on_layer = nullptr;
    newlay->canvas_list = cv;
    cv->layer = newlay;
  } else {
    RemoveStatusShowing(cur);
    if (block && IsWindowLayer(cur)) {
      p->blocked++;
      newlay->blocking = 1;
    }
    MoveCanvases(cur, newlay);
  }

  newlay->width = cur->width;
  newlay->height = cur->height;
  newlay->x = 0;
  newlay->y = 0;
  newlay->funcs = lf;
  newlay->data = data;
  newlay->encoding = 0;
  newlay->next = cur;
  newlay->bottom = cur->bottom ? cur->bottom : cur;
  flayer = newlay;
  RestoreLayer();
  return 0;
}

void ExitOverlayPage() {
  Layer* oldlay = flayer;
  if (!oldlay || !oldlay->next) return;
  if (oldlay->release && oldlay->data) oldlay->release(oldlay->data);
  std::free(oldlay->data);
  oldlay->data = nullptr;
  Layer* lay = oldlay->next;
  flayer = lay;
  bool redraw_here = false;
  if (IsWindowLayer(lay)) {
    auto* p = static_cast<Window*>(lay->data);
    if (oldlay->blocking) {
      p->blocked--;
      oldlay->blocking = 0;
    }
    if (p->blocked && p->saved_layer && p->saved_layer != oldlay && oldlay->canvas_list) {
      // Still held by another overlay: these canvases show that one.
      flayer = p->saved_layer;
      redraw_here = true;
    }
    if (p->saved_layer == oldlay) p->saved_layer = flayer;
    if (p->paster.target_layer == oldlay) p->paster.target_layer = nullptr;
  } else if (Window* p = BottomWindow(lay)) {
    if (p->saved_layer == oldlay) p->saved_layer = lay;
    if (p->paster.target_layer == oldlay) p->paster.target_layer = nullptr;
  }
  Layer* dest = flayer;
  Canvas* moved = oldlay->canvas_list;
  MoveCanvases(oldlay, dest);
  if (redraw_here) {
    for (Canvas* cv = moved; cv && cv->layer == dest; cv = cv->next_on_layer) {
      SaveDisplay saved(display, cv->display);
      NarrowCanvas only(dest, cv);
      LRefreshAll(dest, 0);
    }
  }
  delete oldlay;
  RestoreLayer();
  LGotoPos(flayer, flayer->x, flayer->y);
}

void KillLayerChain(Layer* lay) {
  if (!lay) return;
  Layer* saved = flayer;
  bool saved_gone = false;
  std::vector<Layer*> overlays;
  for (Layer* l = lay; l && l->next && l->funcs != &BlankLf; l = l->next) {
    while (Canvas* cv = l->canvas_list) {
      l->canvas_list = cv->next_on_layer;
      cv->next_on_layer = nullptr;
      cv->layer = nullptr;
    }
    if (l == saved) saved_gone = true;
    overlays.push_back(l);
  }
  // Each overlay closes from the top down; closing one hands flayer to the
  // one below, which is the next in the list.
  for (Layer* l : overlays) {
    flayer = l;
    ExitOverlayPage();
  }
  flayer = saved_gone ? nullptr : saved;
}
