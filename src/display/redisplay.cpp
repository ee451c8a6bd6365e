// Minimal redrawing: each row of a canvas is redrawn by its layer, rows no
// canvas covers are cleared.  The full redisplay replaces this.
#include "display/redisplay.h"

#include "display/display.h"
#include "display/draw.h"
#include "display/layer.h"

namespace {

bool RedrawFromLayer(int y, int from, int to, int isblank) {
  for (Canvas* cv = display->canvas_list; cv; cv = cv->next) {
    if (y < cv->ys || y > cv->ye) continue;
    Layer* l = cv->layer;
    if (!l || !l->funcs || !l->funcs->RedisplayLine) return false;
    int xs = from < cv->xs ? cv->xs : from, xe = to > cv->xe ? cv->xe : to;
    if (xs > xe) return false;
    Canvas* saved_list = l->canvas_list;
    Canvas* saved_next = cv->next_on_layer;
    Layer* saved_layer = flayer;
    l->canvas_list = cv;
    cv->next_on_layer = nullptr;
    flayer = l;
    l->funcs->RedisplayLine(y - cv->yoff, xs - cv->xoff, xe - cv->xoff, isblank);
    l->canvas_list = saved_list;
    cv->next_on_layer = saved_next;
    flayer = saved_layer;
    return true;
  }
  return false;
}

}  // namespace

void RefreshLine(int y, int from, int to, int isblank) {
  if (!display || y < 0 || y >= display->height) return;
  if (!isblank && !RedrawFromLayer(y, from, to, 1)) {
    ClearLine(nullptr, y, from, to, 0);
    return;
  }
  if (isblank) RedrawFromLayer(y, from, to, 1);
}

void RefreshArea(int xs, int ys, int xe, int ye, int isblank) {
  for (int y = ys; y <= ye; y++) RefreshLine(y, xs, xe, isblank);
}

void DisplayLine(const mline*, const mline* ml, int y, int from, int to) {
  for (int x = from; x <= to; x++) {
    mchar c;
    c.image = ml->image[x];
    c.attr = ml->attr[x];
    c.font = ml->font[x];
    c.color = ml->color[x];
    c.dw_second = 0;
    PutChar(c, x, y);
  }
}

void Redisplay(int) {
  if (!display) return;
  ClearAll();
  RefreshArea(0, 0, display->width - 1, display->height - 1, 1);
}
