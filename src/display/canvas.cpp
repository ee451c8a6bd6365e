/*
 * Manages the regions of a display: creates, splits, removes, focuses and resizes canvases, binds
 * each to a window's layers or to its own blank layer, and draws captions. Layout changes run in a
 * fixed order: the slice tree is changed, SliceLayout lays it out, RethinkDisplayViewports
 * rebuilds the viewports, and ResizeLayersToCanvases fits layers and offsets and redraws. A canvas
 * is linked into two lists, its display's through next and its layer's through next_on_layer, and
 * both must be right when it moves or is freed. The globals display, flayer and fore name the
 * current context, so code that visits other displays saves and restores what it changes.
 */
#include "display/canvas.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/report.h"
#include "core/settings.h"
#include "core/winmsg.h"
#include "display/blanker.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/help.h"
#include "display/layer.h"
#include "display/redisplay.h"
#include "display/status.h"
#include "vt/ansi.h"
#include "vt/notice.h"
#include "vt/resize.h"
#include "windows/window.h"

namespace {

// Rows the canvases may use: the last one belongs to a hard status there.
int Avail(const Display* d) { return d->hstatus_mode == 1 ? d->height - 1 : d->height; }

int CountCanvases(const Display* d) {
  int n = 0;
  for (Canvas* cv = d->canvas_list; cv; cv = cv->next) n++;
  return n;
}

// Leaves cv->layer set, so SetCanvasWindow can still ask for the window after unlinking.
void UnlinkFromLayer(Canvas* cv) {
  Layer* l = cv->layer;
  if (!l) return;
  for (Canvas** pp = &l->canvas_list; *pp; pp = &(*pp)->next_on_layer)
    if (*pp == cv) {
      *pp = cv->next_on_layer;
      break;
    }
  cv->next_on_layer = nullptr;
}

// May leave the display without a focus: RemCanvas, OneCanvas and ChangeScreenSize each set
// focus_canvas again after freeing canvases.
void UnlinkFromDisplay(Canvas* cv) {
  Display* d = cv->display;
  if (!d) return;
  for (Canvas** pp = &d->canvas_list; *pp; pp = &(*pp)->next)
    if (*pp == cv) {
      *pp = cv->next;
      break;
    }
  cv->next = nullptr;
  if (d->focus_canvas == cv) d->focus_canvas = nullptr;
}

// A zeroed canvas of the current display showing its blank layer.
Canvas* NewCanvas(int blank_w, int blank_h) {
  // The blank layer is a member of the canvas and lists it as its viewer, so no pointer to that
  // layer may outlive the canvas. The canvas is not yet on the display's list; null means no
  // memory.
  Canvas* cv = new (std::nothrow) Canvas;
  if (!cv) return nullptr;
  cv->display = display;
  cv->blank.funcs = &BlankLf;
  cv->blank.bottom = &cv->blank;
  cv->blank.width = blank_w;
  cv->blank.height = blank_h;
  cv->blank.canvas_list = cv;
  cv->layer = &cv->blank;
  InitEvent(&cv->caption_event, EVENT_TIMEOUT, -1, cv_winid_fn, cv);
  return cv;
}

void SetOffsets(Canvas* cv, int xoff, int yoff) {
  if (cv->xoff == xoff && cv->yoff == yoff) return;
  cv->xoff = xoff;
  cv->yoff = yoff;
  RethinkViewportOffsets(cv);
}

void CallRestore(Layer* l) {
  if (l && l->funcs && l->funcs->Restore) l->funcs->Restore();
}

void CallRedisplay(Layer* l, int y, int xs, int xe, int isblank) {
  if (l && l->funcs && l->funcs->RedisplayLine) l->funcs->RedisplayLine(y, xs, xe, isblank);
}

// Closes the overlays of every canvas of every display showing p's
// stack, so that the window's own layer is on top again.
void CloseOverlaysOf(Window* p) {
  SaveDisplay saved(display);
  for (Display* d = displays; d; d = d->next) {
    display = d;
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
      // Ends when the window's own layer is on top or the canvas no longer shows p.
      // ExitOverlayPage works on flayer, hence the SaveLayer in each round.
      while (cv->layer && cv->layer != &p->layer && CanvasWindow(cv) == p) {
        SaveLayer sl(flayer, cv->layer);
        ExitOverlayPage();
        // Only a note: the message is given later by kaablamm, once the resize has redrawn.
        d->overlays_aborted = 1;
      }
    }
  }
}

}  // namespace

void WCloseOverlays(Window* p) { CloseOverlaysOf(p); }

Window* CanvasWindow(const Canvas* cv) { return cv ? LayerWindow(cv->layer) : nullptr; }

int MakeDefaultCanvas() {
  Display* d = display;
  if (!d) return -1;
  // With 24 rows, a hard status on the last line and captionalways 1, Avail is 23 and ye is 21:
  // rows 0 to 21 for the canvas, 22 for the caption, 23 for the status.
  int ye = Avail(d) - captionalways - 1;
  Canvas* cv = NewCanvas(d->width, ye + 1);
  if (!cv) return -1;
  cv->xs = cv->ys = cv->xoff = cv->yoff = 0;
  cv->xe = d->width - 1;
  cv->ye = ye;
  cv->next = nullptr;
  // Overwrites the list, so the display must not have canvases yet.
  d->canvas_list = cv;
  RethinkDisplayViewports();
  d->focus_canvas = cv;
  return 0;
}

int AddCanvas() { return SplitCanvas(false) == 0 ? 0 : -1; }

// Returns -1 without a display, focus or memory and -2 when the slice tree refuses the split;
// AddCanvas turns both into -1. The blank layer's size is provisional, as ResizeLayersToCanvases
// fits it to the region.
int SplitCanvas(bool side_by_side) {
  Display* d = display;
  if (!d || !d->focus_canvas) return -1;
  Canvas* cv = NewCanvas(d->width, d->height);
  if (!cv) return -1;
  if (SliceSplit(d, d->focus_canvas, cv, side_by_side ? SLICE_COLS : SLICE_ROWS) < 0) {
    delete cv;
    return -2;
  }
  SliceLayout(d, true);
  RethinkDisplayViewports();
  ResizeLayersToCanvases();
  return 0;
}

void RemCanvas() {
  Display* d = display;
  // The last region is never removed.
  if (!d || !d->canvas_list || !d->canvas_list->next || !d->focus_canvas) return;
  Canvas* focus = d->focus_canvas;
  SliceRoot(d);
  // Chosen before FreeCanvas, which deletes the canvas holding the link. Focus, fore and flayer
  // are set afterwards, because freeing the focused canvas clears them or leaves them stale.
  Canvas* nf = focus->next ? focus->next : d->canvas_list;
  FreeCanvas(focus);
  d->focus_canvas = nf;
  d->fore = CanvasWindow(nf);
  flayer = nf->layer;
  SliceLayout(d, true);
  RethinkDisplayViewports();
  ResizeLayersToCanvases();
}

void OneCanvas() {
  Display* d = display;
  if (!d || !d->focus_canvas) return;
  Canvas* keep = d->focus_canvas;
  SliceOnly(d, keep);
  for (Canvas* cv = d->canvas_list; cv;) {
    Canvas* next = cv->next;
    if (cv != keep) FreeCanvas(cv);
    cv = next;
  }
  d->canvas_list = keep;
  keep->next = nullptr;
  d->focus_canvas = keep;
  SliceLayout(d, true);
  RethinkDisplayViewports();
  ResizeLayersToCanvases();
}

void FreeCanvas(Canvas* cv) {
  if (!cv) return;
  // Read while the canvas is still bound; afterwards there is no way from the canvas to its
  // window, and WindowChanged needs it.
  Window* p = CanvasWindow(cv);
  {
    SaveDisplay saved(display);
    // Moves the canvas to its blank layer, which also releases the write lock and closes overlays
    // nobody shows any more. It changes the global display, hence the SaveDisplay.
    SetCanvasWindow(cv, nullptr);
  }
  if (p) WindowChanged(p, 'u');
  UnlinkFromLayer(cv);
  // The blank layer dies with the canvas, so flayer must not keep pointing at it.
  if (flayer == cv->layer || flayer == &cv->blank) flayer = nullptr;
  cv->layer = nullptr;
  if (cv->slice) SliceRemove(cv->display, cv);
  UnlinkFromDisplay(cv);
  while (Viewport* vp = cv->viewports) {
    cv->viewports = vp->next;
    vp->canvas = nullptr;
    vp->next = nullptr;
    delete vp;
  }
  // The event is part of the canvas; left in the queue, it would fire on freed memory.
  evdeq(&cv->caption_event);
  delete cv;
}

int RethinkDisplayViewports() {
  Display* d = display;
  if (!d) return -1;
  // All old viewports go first, then each canvas gets exactly one that copies its bounds and
  // offsets. On lack of memory the result is -1 and the remaining canvases have none.
  for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
    while (Viewport* vp = cv->viewports) {
      cv->viewports = vp->next;
      *vp = Viewport{};
      delete vp;
    }
  }
  // The leftmost and rightmost columns used by canvases; -1 means that none has been counted yet.
  d->canvas_xmin = d->canvas_xmax = -1;
  for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
    auto* vp = new (std::nothrow) Viewport;
    if (!vp) return -1;
    vp->canvas = cv;
    vp->xoff = cv->xoff;
    vp->yoff = cv->yoff;
    vp->xs = cv->xs;
    vp->xe = cv->xe;
    vp->ys = cv->ys;
    vp->ye = cv->ye;
    vp->next = cv->viewports;
    cv->viewports = vp;
    if (d->canvas_xmin < 0 || cv->xs < d->canvas_xmin) d->canvas_xmin = cv->xs;
    if (d->canvas_xmax < 0 || cv->xe > d->canvas_xmax) d->canvas_xmax = cv->xe;
  }
  return 0;
}

// Viewports hold copies of the offsets, so each change of cv->xoff or cv->yoff has to be followed
// by this call.
void RethinkViewportOffsets(Canvas* cv) {
  for (Viewport* vp = cv->viewports; vp; vp = vp->next) {
    vp->xoff = cv->xoff;
    vp->yoff = cv->yoff;
  }
}

void SetCanvasWindow(Canvas* cv, Window* w) {
  Display* d = cv->display;
  // Stays set on return; callers that need their own display save it.
  display = d;
  if (Layer* l = cv->layer) {
    UnlinkFromLayer(cv);
    Window* p = CanvasWindow(cv);
    cv->layer = nullptr;
    if (p && d && cv == d->focus_canvas) {
      ReleaseAutoWritelock(d, p);
      if (p->silence) {
        // The cap keeps the product at 2,000,000,000, within a 32-bit int. The silence timer
        // starts anew when the window loses the focus.
        SetTimeout(&p->silence_event, std::min(p->silence_wait, 2000000) * 1000);
        evenq(&p->silence_event);
      }
      d->other = fore;
      d->fore = nullptr;
    }
    // An overlay that lost its last canvas and is not the window's
    // remembered stack goes away.
    if (!l->canvas_list && !(p && p->saved_layer == l)) KillLayerChain(l);
  }
  if (!w) {
    Layer* b = &cv->blank;
    cv->layer = b;
    cv->next_on_layer = b->canvas_list;
    b->canvas_list = cv;
    // A layer cell is drawn at its own column plus xoff: with xs 40, layer column 5 appears in
    // column 45.
    cv->xoff = cv->xs;
    cv->yoff = cv->ys;
    RethinkViewportOffsets(cv);
    if (!flayer) flayer = b;
    if (d && cv == d->focus_canvas) {
      d->fore = nullptr;
      fore = nullptr;
    }
    return;
  }
  Layer* l = &w->layer;
  // The remembered overlay stack is shown when the window is blocked or no other canvas shows the
  // stack; otherwise this canvas gets the window's own layer.
  if (w->saved_layer && (w->blocked || !w->saved_layer->canvas_list)) l = w->saved_layer;
  cv->next_on_layer = l->canvas_list;
  l->canvas_list = cv;
  cv->layer = l;
  cv->xoff = cv->xs;
  cv->yoff = cv->ys;
  RethinkViewportOffsets(cv);
  if (!flayer) flayer = l;
  // The window now shown can't also be the one to switch back to.
  if (d && w == d->other) d->other = w->next;
  if (d && cv == d->focus_canvas) {
    d->fore = w;
    fore = w;
    ObtainAutoWritelock(d, w);
    // The window list runs from the most recently focused: w is unlinked from its place and put in
    // front. Only the focused canvas reorders it.
    if (windows != w) {
      for (Window** pp = &windows; *pp; pp = &(*pp)->next)
        if (*pp == w) {
          *pp = w->next;
          break;
        }
      w->next = windows;
      windows = w;
      WListLinkChanged();
    }
  }
}

void SetFocusCanvas(Canvas* cv) {
  Display* d = display;
  if (!d || !cv) return;
  d->focus_canvas = cv;
  d->fore = CanvasWindow(cv);
  fore = d->fore;
  flayer = cv->layer;
  RefreshHStatus();
  if (!flayer) return;
  {
    // The layer may be shown by several canvases; narrowed to cv, the cursor is placed in this
    // one.
    NarrowCanvas only(flayer, cv);
    CallRestore(flayer);
    LGotoPos(flayer, flayer->x, flayer->y);
  }
  WindowChanged(nullptr, 'F');
}

namespace {

// Both ends are inclusive: 0..39 and 40..79 do not overlap, 0..39 and 39..79 do.
bool Overlap(int a1, int a2, int b1, int b2) { return a1 <= b2 && b1 <= a2; }

// The neighbour of cur in a direction (dx, dy): the nearest canvas beyond
// its edge that shares some of its columns (rows); past the display's edge
// the search starts again from the other side.
Canvas* Neighbour(Display* d, Canvas* cur, int dx, int dy) {
  int dir = dy ? dy : dx;
  int edge = dy ? (dy > 0 ? cur->ye : cur->ys) : (dx > 0 ? cur->xe : cur->xs);
  Canvas* best = nullptr;
  int best_key = 0;
  for (int wrap = 0; wrap < 2 && !best; wrap++) {
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
      bool along = dy ? Overlap(cv->xs, cv->xe, cur->xs, cur->xe) : Overlap(cv->ys, cv->ye, cur->ys, cur->ye);
      if (!along) continue;
      int key = dy ? cv->ys : cv->xs;
      // With regions at columns 0..39 and 41..79, going right from the first has edge 39 and takes
      // key 41. From the second, nothing lies beyond 79, so the wrapping pass takes the smallest
      // key, 0.
      if (!wrap && (dir > 0 ? key <= edge : key >= edge)) continue;
      // Nearest beyond the edge; on wrapping, the first from the other side.
      if (!best || (dir > 0 ? key < best_key : key > best_key)) best = cv, best_key = key;
    }
  }
  // The wrapping pass has no edge test and cur overlaps itself, so a lone canvas is its own
  // neighbour.
  return best ? best : cur;
}

}  // namespace

int FocusCanvas(const char* arg) {
  Display* d = display;
  if (!d || !d->focus_canvas) return -1;
  Canvas* cur = d->focus_canvas;
  Canvas* last = d->canvas_list;
  while (last->next) last = last->next;
  Canvas* to = nullptr;
  if (!arg || !std::strcmp(arg, "next")) {
    to = cur->next ? cur->next : d->canvas_list;
  } else if (!std::strcmp(arg, "prev")) {
    // Stays when cur is the first canvas, which has no predecessor, so "prev" wraps to the end.
    to = last;
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next)
      if (cv->next == cur) to = cv;
  } else if (!std::strcmp(arg, "down")) {
    to = Neighbour(d, cur, 0, 1);
  } else if (!std::strcmp(arg, "up")) {
    to = Neighbour(d, cur, 0, -1);
  } else if (!std::strcmp(arg, "right")) {
    to = Neighbour(d, cur, 1, 0);
  } else if (!std::strcmp(arg, "left")) {
    to = Neighbour(d, cur, -1, 0);
  } else if (!std::strcmp(arg, "top")) {
    to = d->canvas_list;
  } else if (!std::strcmp(arg, "bottom")) {
    to = last;
  } else {
    return -1;
  }
  SetFocusCanvas(to);
  return 0;
}

void ResizeRegions(const char* arg) {
  Display* d = display;
  if (!d || !d->focus_canvas) return;
  SliceRoot(d);
  // The direction comes from the split that holds the focused region; ResizeRegionsAlong takes it
  // from the caller instead.
  ResizeRegionsAlong(SliceParentKind(d->focus_canvas), arg);
}

void ResizeRegionsAlong(SliceKind kind, const char* arg) {
  Display* d = display;
  if (!d || !d->focus_canvas) return;
  if (CountCanvases(d) < 2) {
    Msg(0, "resize: need more than one region");
    return;
  }
  // A leaf has no direction of its own; rows are the default.
  if (kind == SLICE_LEAF) kind = SLICE_ROWS;
  const char* a = arg ? arg : "";
  int limited = -1;
  if (!std::strcmp(a, "=")) {
    if (SliceEqual(d, d->focus_canvas, kind) < 0) return;
    SliceLayout(d, true);
  } else {
    if (SliceResize(d, d->focus_canvas, kind, a, &limited) < 0) return;
    SliceLayout(d, false);
  }
  RethinkDisplayViewports();
  ResizeLayersToCanvases();
  // After the redraw, which would take it away.
  if (limited >= 0) Msg(0, "resize: limited to %d %s", limited, kind == SLICE_ROWS ? "lines" : "columns");
}

void ResizeFin(char* buf, int len, char*) {
  // An empty answer at the prompt leaves the regions as they are.
  if (len <= 0 || !buf) return;
  ResizeRegions(buf);
}

void CheckScreenSize(int change_flag) {
  Display* d = display;
  if (!d) return;
  int wi = 0, he = 0;
  winsize ws{};
  if (d->tty_fd >= 0 && ioctl(d->tty_fd, TIOCGWINSZ, &ws) == 0) {
    wi = ws.ws_col;
    he = ws.ws_row;
  }
  // A size of 0 means that the terminal driver does not know it; the terminal description fills in
  // for each dimension separately.
  if (wi == 0) wi = CapNum(d, T_co);
  if (he == 0) he = CapNum(d, T_li);
  wi = std::clamp(wi, 1, DISPLAY_MAX_DIM);
  he = std::clamp(he, 1, DISPLAY_MAX_DIM);
  if (wi == d->width && he == d->height) return;
  // The program was started with the old width and height. It is stopped while the display still
  // has them, as KillBlanker restores the old scroll region.
  KillBlanker();
  ResetIdle();
  ChangeScreenSize(wi, he, change_flag);
}

void ChangeScreenSize(int wi, int he, int change_flag) {
  Display* d = display;
  if (!d) return;
  wi = std::clamp(wi, 1, DISPLAY_MAX_DIM);
  he = std::clamp(he, 1, DISPLAY_MAX_DIM);
  SliceRoot(d);
  // On a single row the status line would leave Avail at 0 rows for canvases.
  if (d->hstatus_mode == 1 && he <= 1) d->hstatus_mode = 0;
  d->width = wi;
  d->height = he;
  // The canvases returned by SliceScale are given up. Both calls may move the global display, so
  // it is set again after each.
  for (Canvas* cv : SliceScale(d)) {
    SetCanvasWindow(cv, nullptr);
    display = d;
    FreeCanvas(cv);
    display = d;
  }
  SliceLayout(d, true);
  RethinkDisplayViewports();
  // The focused canvas may have been among those freed, and FreeCanvas then cleared the pointer.
  if (!d->focus_canvas) d->focus_canvas = d->canvas_list;
  d->fore = CanvasWindow(d->focus_canvas);
  CheckMaxSize(wi);

  int co = CapNum(d, T_co), li = CapNum(d, T_li);
  if (CapStr(d, T_WS)) {
    d->def_width = co;
    d->def_height = li;
  } else if (CapStr(d, T_Z0)) {
    // The terminal's own width stays the default only when both it and the new width are among the
    // two it can switch between; otherwise the new size becomes the default.
    bool switchable = (wi == Z0width || wi == Z1width) && (co == Z0width || co == Z1width);
    d->def_width = switchable ? co : wi;
    d->def_height = he;
  } else {
    d->def_width = wi;
    d->def_height = he;
  }
  if (change_flag) ResizeLayersToCanvases();
  if (!CapStr(d, T_WS) && displays == d && !d->next) {
    // Remembered stacks shown by no canvas are not reached by ResizeLayersToCanvases, so they are
    // resized here.
    for (Window* p = windows; p; p = p->next)
      if (p->saved_layer && !p->saved_layer->canvas_list) ResizeLayer(p->saved_layer, wi, he, nullptr);
  }
}

void ResizeLayersToCanvases() {
  Display* d = display;
  if (!d) return;
  d->overlays_aborted = 0;
  for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
    Layer* l = cv->layer;
    if (!l) continue;
    // xe and ye are the last column and row inside the canvas, hence the + 1.
    int cw = cv->xe + 1 - cv->xs, ch = cv->ye + 1 - cv->ys;
    if (l->width != cw || l->height != ch) {
      if (MayResizeLayer(l)) ResizeLayer(l, cw, ch, d);
    }
    // Read again: ResizeLayer may have closed an overlay and put the canvas on another layer.
    l = cv->layer;
    if (!l) continue;
    int x = l->x, y = l->y;
    // Vertically the view moves just far enough: with rows 12..23 and the cursor in layer row 30,
    // yoff becomes 23 - 30 = -7 and the cursor lands on row 23.
    int yoff = cv->yoff, xoff = cv->xoff;
    if (y + yoff < cv->ys)
      yoff = cv->ys - y;
    else if (y + yoff > cv->ye)
      yoff = cv->ye - y;
    int half = (cv->xe - cv->xs + 1) / 2;
    if (x + xoff < cv->xs) {
      xoff += std::max(half, cv->xs - (x + xoff));
      xoff = std::min(xoff, cv->xs);
    } else if (x + xoff > cv->xe) {
      // Sideways the view jumps by at least half the width, so that it does not shift on every
      // character. With columns 0..79, a layer of 132 and the cursor at 100, xoff goes from 0 to
      // -40 and the cursor to column 60. The next line stops the layer's right edge from coming
      // inside the canvas.
      xoff -= std::max(half, x + xoff - cv->xe);
      if (xoff + l->width - 1 < cv->xe) xoff = cv->xe - l->width + 1;
    }
    SetOffsets(cv, xoff, yoff);
  }
  Redisplay(0);
  if (d->overlays_aborted) {
    kaablamm();
    d->overlays_aborted = 0;
  }
}

// True when at most one canvas shows the layer or anything below it in the stack. With two
// viewers, fitting the size to one would change it for the other.
int MayResizeLayer(Layer* l) {
  int shown = 0;
  for (; l; l = l->next) {
    int n = 0;
    for (Canvas* cv = l->canvas_list; cv; cv = cv->next_on_layer) n++;
    if (n > 1) return 0;
    if (n == 1 && ++shown > 1) return 0;
  }
  return 1;
}

void ResizeLayer(Layer* l, int wi, int he, Display* norefresh) {
  if (!l || (l->width == wi && l->height == he)) return;
  SaveDisplay saved_display(display);
  // flayer may be an overlay that is closed below. For a layer of the same stack the bottom one is
  // restored instead, since that one stays.
  Layer* restore = flayer;
  Window* p = LayerWindow(l);
  if (flayer && (flayer == l || (flayer->bottom && flayer->bottom == l->bottom)))
    restore = flayer->bottom ? flayer->bottom : flayer;

  if (p) {
    CloseOverlaysOf(p);
    l = p->saved_layer ? p->saved_layer : &p->layer;
  }
  flayer = l;
  // An overlay on a blank layer follows the size when it can; one that
  // cannot is closed like any other, rather than left larger than its
  // region.
  if (!p && l->next && !l->next->next && l->funcs && l->funcs->Resize && l->funcs->Resize(wi, he) == 0) {
    {
      // The overlay's Resize has already returned 0, its sign of success. The layer below follows,
      // then the overlay once more, now that the layer under it has its new size.
      SaveLayer below(flayer, l->next);
      if (l->next->funcs && l->next->funcs->Resize) l->next->funcs->Resize(wi, he);
    }
    l->funcs->Resize(wi, he);
  } else {
    if (l->next) {
      // Marked before the overlays close, while the canvas list still tells which displays showed
      // them.
      for (Canvas* cv = l->canvas_list; cv; cv = cv->next_on_layer)
        if (cv->display) cv->display->overlays_aborted = 1;
      while (flayer && flayer->next) ExitOverlayPage();
    }
    if (p) flayer = &p->layer;
    if (flayer && flayer->funcs && flayer->funcs->Resize) flayer->funcs->Resize(wi, he);
  }
  Layer* done = flayer;
  for (Display* d = displays; d; d = d->next) {
    // The caller redraws norefresh itself; ResizeLayersToCanvases ends with Redisplay for it.
    if (d == norefresh) continue;
    display = d;
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
      if (cv->layer != done || !done) continue;
      {
        NarrowCanvas only(done, cv);
        CallRedisplay(done, -1, -1, -1, 0);
      }
      RefreshArea(cv->xs, cv->ys, cv->xe, cv->ye, 0);
    }
    if (d->overlays_aborted) {
      kaablamm();
      d->overlays_aborted = 0;
    }
  }
  flayer = restore;
}

void kaablamm() { Msg(0, "Aborted because of window size change."); }

void cv_winid_fn(Event*, void* data) {
  auto* cv = static_cast<Canvas*>(data);
  Display* d = cv->display;
  if (!d) return;
  display = d;
  if (d->status == STATUS_LASTROW) {
    // A message occupies the last row, so the update is put off and tried again shortly.
    SetTimeout(&cv->caption_event, 1);
    evenq(&cv->caption_event);
    return;
  }
  UpdateCaption(cv);
}

void UpdateCaption(Canvas* cv) {
  Display* d = cv->display;
  // A canvas that reaches the display's last row has no row left for a caption.
  if (!d || cv->ye + 1 >= d->height) return;
  SaveDisplay saved(display, d);
  char text[MAXWINMSG];
  CaptionText(cv, text, sizeof text, CaptionWidth(cv));
  if (!WinMsgChanged(&cv->caption_cache)) return;
  cv->caption_cache.numrend = -1;  // the row redraw records it again
  // Drawing the caption moves the cursor; it goes back unless its position was unknown (-1).
  int ox = d->x, oy = d->y;
  RefreshLine(cv->ye + 1, cv->xs, cv->xe, 0);
  if (ox >= 0 && oy >= 0) GotoPos(ox, oy);
}

void CanvasCursorInView(Canvas* cv) {
  Layer* l = cv->layer;
  Display* d = cv->display;
  if (!l || !d) return;
  SaveDisplay saved(display, d);
  // After a write in the last column, x may equal the width. It counts as the last column here, or
  // an 80-column layer would shift for a cursor at 80.
  int x = l->x == l->width ? l->x - 1 : l->x;
  int y = l->y;
  int yoff = cv->yoff;
  if (y + yoff < cv->ys)
    yoff = cv->ys - y;
  else if (y + yoff > cv->ye)
    yoff = cv->ye - y;
  if (yoff != cv->yoff) {
    int moved = yoff - cv->yoff;  // > 0: the contents move down
    // The whole canvas is new once the distance reaches its height (a
    // layer shorter than its canvas moves by more than its own height).
    int n = std::min(std::abs(moved), cv->ye - cv->ys + 1);
    cv->yoff = yoff;
    RethinkViewportOffsets(cv);
    NarrowCanvas only(l, cv);
    // With rows 0..9 and the cursor in layer row 12, yoff goes from 0 to -3: the contents scroll
    // up by n = 3 and only rows 7..9 are refreshed. The offsets are set beforehand, so the refresh
    // already uses the new mapping.
    ScrollV(cv->xs, cv->ys, cv->xe, cv->ye, moved > 0 ? -n : n, 0);
    CallRedisplay(l, -1, -1, -1, 1);
    if (moved > 0)
      RefreshArea(cv->xs, cv->ys, cv->xe, std::min(cv->ys + n - 1, cv->ye), 0);
    else
      RefreshArea(cv->xs, std::max(cv->ye - n + 1, cv->ys), cv->xe, cv->ye, 0);
  }
  int xoff = cv->xoff;
  int half = (cv->xe - cv->xs + 1) / 2;
  if (x + xoff < cv->xs) {
    xoff += std::max(half, cv->xs - (x + xoff));
    xoff = std::min(xoff, cv->xs);
  } else if (x + xoff > cv->xe) {
    xoff -= std::max(half, x + xoff - cv->xe);
    if (xoff + l->width - 1 < cv->xe) xoff = cv->xe - l->width + 1;
  }
  if (xoff != cv->xoff) {
    cv->xoff = xoff;
    RethinkViewportOffsets(cv);
    NarrowCanvas only(l, cv);
    CallRedisplay(l, -1, -1, -1, 1);
    // Every row is drawn again, the row of '-' below a layer lower than its
    // canvas too: terminals differ in what a shift of the line leaves of a
    // double-width character it cuts.
    for (int row = 0; row <= l->height; row++) {
      int y2 = row + cv->yoff;
      if (y2 >= cv->ys && y2 <= cv->ye) RefreshLine(y2, cv->xs, cv->xe, 0);
    }
  }
  // The terminal has one cursor, and it belongs in the focused canvas.
  if (cv == d->focus_canvas) {
    NarrowCanvas only(l, cv);
    LGotoPos(l, l->x, l->y);
  }
}

void KeepCursorsInView() {
  SaveDisplay saved(display);
  SaveLayer saved_layer(flayer);
  // The first pass shifts the views of all canvases; the second places the cursors, since
  // scrolling and redrawing may have moved them.
  for (Display* d = displays; d; d = d->next) {
    if (d->status == STATUS_LASTROW) continue;
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next) CanvasCursorInView(cv);
  }
  for (Display* d = displays; d; d = d->next) {
    display = d;
    // Called ahead of the tests, so deferred repainting gets its turn on every display. A single
    // canvas that needed none keeps its cursor as it is.
    bool repainted = RepaintDeferred();
    if (d->status == STATUS_LASTROW || !d->canvas_list || (!d->canvas_list->next && !repainted)) continue;
    Canvas* cv = d->focus_canvas;
    if (!cv || !cv->layer) continue;
    display = d;
    NarrowCanvas only(cv->layer, cv);
    CallRestore(cv->layer);
    LGotoPos(cv->layer, cv->layer->x, cv->layer->y);
  }
}

int CaptionWidth(const Canvas* cv) {
  const Display* d = cv->display;
  int w = cv->xe + 1 - cv->xs;
  // The last cell of the display only where the terminal can write it.
  if (d && cv->xe == d->width - 1 && !CapFlag(d, T_LP)) w--;
  return std::max(w, 0);
}

void CaptionText(Canvas* cv, char* buf, int size, int width) {
  if (size <= 0) return;
  const char* s = captionstring ? captionstring : "%3n %t";
  // A negative count would make the expansion continue an older rendition list; 0 starts a new
  // one.
  winmsg_numrend = 0;
  // The result also stays in winmsg_buf and its rendition arrays, which UpdateCaption compares
  // through WinMsgChanged. No other template may be expanded in between.
  MakeWinMsgEv(s, CanvasWindow(cv), '%', width, &cv->caption_event, 0);
  StripWinMsgControls();
  // MakeWinMsgEv takes the event off the queue and sets its time; it is queued again only when the
  // text will change by itself.
  if (cv->caption_event.timeout.tv_sec) evenq(&cv->caption_event);
  // Cut to the caption's width and to the buffer, with one byte left for the NUL; a negative width
  // gives an empty text.
  int n = std::min({static_cast<int>(std::strlen(winmsg_buf)), width, size - 1});
  std::memcpy(buf, winmsg_buf, static_cast<size_t>(std::max(n, 0)));
  buf[std::max(n, 0)] = 0;
}
