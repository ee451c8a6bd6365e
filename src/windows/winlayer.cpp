/*
 * Ties a window's own layer to its Window. The layer code reaches these functions through the
 * WinLf table with flayer set to the layer concerned, and they find the window in flayer->data.
 * Drawing and rewriting read the lines ShownLines gives, while WinRestore sends the window's modes
 * to the displays focused on it.
 */
#include "windows/winlayer.h"

#include <algorithm>
#include <cstring>

#include "core/globals.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/mouse.h"
#include "display/termext.h"
#include "vt/encoding.h"
#include "vt/frame.h"
#include "vt/resize.h"
#include "windows/window.h"

const LayerFuncs WinLf = {.Process = WinProcess,
                          .Abort = nullptr,
                          .RedisplayLine = WinRedisplayLine,
                          .ClearLine = WinClearLine,
                          .Rewrite = WinRewrite,
                          .Resize = WinResize,
                          .Restore = WinRestore};

namespace {

Window* Win() { return static_cast<Window*>(flayer->data); }

bool ValidRow(const Window* p, int y) { return p->lines && y >= 0 && y < p->layer.height; }

}  // namespace

void WinRedisplayLine(int y, int xs, int xe, int isblank) {
  Window* p = Win();
  if (y < 0 || !ValidRow(p, y)) return;
  // While a frame is open the displays go on showing the screen it began
  // with.
  mline* lines = ShownLines(p);
  if (!lines) return;
  ShownDraw pass(flayer);
  const mline* ml = &lines[y];
  // A 0 in the cell just past the last column of the line above selects the wrapping variant. Row
  // 0 has no line above it, so y is tested before the index.
  if (xs == 0 && y >= 1 && lines[y - 1].image[p->layer.width] == 0)
    LCDisplayLineWrap(flayer, ml, y, xs, xe, isblank);
  else
    LCDisplayLine(flayer, ml, y, xs, xe, isblank);
}

// The window's memory is cleared before the display is, so its line cannot
// tell what the terminal shows: the old contents are unknown.
void WinClearLine(int y, int xs, int xe, int bce) {
  Window* p = Win();
  if (!ValidRow(p, y)) return;
  LClearLine(flayer, y, xs, xe, bce, nullptr);
}

// With doit 0 this returns the price of rewriting the cells, 1000 standing for "cannot": columns 3
// to 7, if they match rend, cost 5. With doit set it puts out the bytes without comparing
// renditions, so it relies on the price having been asked first.
int WinRewrite(int y, int xs, int xe, mchar* rend, int doit) {
  Window* p = Win();
  const mline* lines = ShownLines(p);
  if (!lines || !ValidRow(p, y) || xs < 0 || xe >= p->layer.width || xs > xe) return doit ? 0 : 1000;
  const mline* ml = &lines[y];
  if (doit) {
    for (int x = xs; x <= xe; x++) PUTCHAR(ml->image[x]);
    return 0;
  }
  if (rend->font >= 1 && rend->font <= 31) return 1000;
  bool utf8_win = p->layer.encoding == UTF8;
  bool utf8_disp = display && display->encoding == UTF8;
  for (int x = xs; x <= xe; x++) {
    mchar c = CellAt(ml, x);
    if (!SameRendition(c, *rend) || c.font != rend->font || c.fontx != rend->fontx) return 1000;
    // Characters the display would get recoded are not rewritten raw.
    if (utf8_win != utf8_disp && (ml->font[x] || ml->image[x] >= 0x80)) return 1000;
  }
  return xe - xs + 1;
}

int WinResize(int wi, int he) {
  Window* p = Win();
  ChangeWindowSize(p, wi, he, p->hist_height);
  return 0;
}

void WinRestore() {
  Window* p = Win();
  SaveDisplay saved(display);
  for (Canvas* cv = flayer->canvas_list; cv; cv = cv->next_on_layer) {
    // Modes belong to a whole terminal, so a display takes them from this window just when its
    // focused region shows the layer.
    if (!cv->display || cv != cv->display->focus_canvas) continue;
    display = cv->display;
    KeypadMode(p->keypad);
    CursorkeysMode(p->cursorkeys);
    SetFlow(p->flow & 1);
    InsertMode(p->insert);
    ReverseVideo(p->reverse_video);
    CursorVisibility(p->cursor_invisible ? -1 : p->cursor_very_visible);
    RethinkMouse(display);
    CursorShape(p->cursor_shape);
  }
}

Window* LayerWindow(const Layer* l) {
  if (!l) return nullptr;
  // An overlay's bottom is the layer its stack rests on; the function table tells whether that is
  // a window before data is cast.
  const Layer* b = l->bottom ? l->bottom : l;
  if (b->funcs != &WinLf) return nullptr;
  return static_cast<Window*>(b->data);
}
