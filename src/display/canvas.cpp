// Minimal canvases: one canvas over the whole display.  The region code
// replaces this.
#include "display/canvas.h"

#include <sys/ioctl.h>

#include <algorithm>

#include "display/display.h"
#include "display/layer.h"
#include "display/termcap.h"

namespace {

void FitCanvas(Display* d, Canvas* cv) {
  cv->xs = 0;
  cv->ys = 0;
  cv->xe = d->width - 1;
  cv->ye = d->height - 1;
  if (cv->viewports) {
    Viewport* vp = cv->viewports;
    vp->xs = cv->xs;
    vp->xe = cv->xe;
    vp->ys = cv->ys;
    vp->ye = cv->ye;
    vp->xoff = cv->xoff;
    vp->yoff = cv->yoff;
  }
  d->canvas_xmin = 0;
  d->canvas_xmax = d->width - 1;
}

}  // namespace

int MakeDefaultCanvas() {
  Display* d = display;
  Canvas* cv = new (std::nothrow) Canvas;
  if (!cv) return -1;
  cv->display = d;
  cv->blank.width = d->width;
  cv->blank.height = d->height;
  cv->layer = &cv->blank;
  cv->blank.canvas_list = cv;
  cv->viewports = new (std::nothrow) Viewport;
  if (cv->viewports) cv->viewports->canvas = cv;
  FitCanvas(d, cv);
  cv->next = d->canvas_list;
  d->canvas_list = cv;
  d->focus_canvas = cv;
  return 0;
}

void FreeCanvas(Canvas* cv) {
  Display* d = cv->display;
  if (d) {
    for (Canvas** pp = &d->canvas_list; *pp; pp = &(*pp)->next)
      if (*pp == cv) {
        *pp = cv->next;
        break;
      }
    if (d->focus_canvas == cv) d->focus_canvas = d->canvas_list;
  }
  if (Layer* l = cv->layer) {
    for (Canvas** pp = &l->canvas_list; *pp; pp = &(*pp)->next_on_layer)
      if (*pp == cv) {
        *pp = cv->next_on_layer;
        break;
      }
    if (flayer == l) flayer = nullptr;
  }
  while (Viewport* vp = cv->viewports) {
    cv->viewports = vp->next;
    delete vp;
  }
  evdeq(&cv->caption_event);
  delete cv;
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
  if (wi == 0) wi = CapNum(d, T_co);
  if (he == 0) he = CapNum(d, T_li);
  wi = std::clamp(wi, 1, DISPLAY_MAX_DIM);
  he = std::clamp(he, 1, DISPLAY_MAX_DIM);
  if (wi == d->width && he == d->height) return;
  ChangeScreenSize(wi, he, change_flag);
}

void ChangeScreenSize(int wi, int he, int) {
  Display* d = display;
  d->width = std::clamp(wi, 1, DISPLAY_MAX_DIM);
  d->height = std::clamp(he, 1, DISPLAY_MAX_DIM);
  for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
    FitCanvas(d, cv);
    if (cv->layer == &cv->blank) {
      cv->blank.width = d->width;
      cv->blank.height = d->height;
    }
  }
}
