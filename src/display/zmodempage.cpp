/*
 * An overlay page holding one line of text, drawn through the layer functions in ZmodemLf.
 * ZmodemPage puts the overlay on, places the cursor and refreshes; redraws and size changes then
 * come in through the table.
 */
#include "display/zmodempage.h"

#include <algorithm>
#include <cstring>

#include "core/globals.h"
#include "display/layer.h"
#include "vt/cells.h"

namespace {

constexpr char kText[] = "Zmodem active on another display";
constexpr int kCursorColumn = 32;

void PlaceCursor(Layer* l) {
  // The text fills columns 0 to 31, so the cursor rests just after it from width 33 up; at width
  // 32 it goes to column 0.
  l->x = l->width > kCursorColumn ? kCursorColumn : 0;
  l->y = 0;
}

// Keys do nothing here; the zmodem code closes the page.
void ZmodemProcess(char** buf, int* len) {
  *buf += *len;
  *len = 0;
}

void ZmodemRedisplayLine(int y, int xs, int xe, int isblank) {
  if (y < 0) return;
  if (!isblank) LClearArea(flayer, xs, y, xe, y, 0, 0);
  // Row 0 gets the whole text again from column 0, whatever xs and xe say, cut to the layer's
  // width.
  if (y != 0) return;
  int n = std::min(static_cast<int>(std::strlen(kText)), flayer->width);
  LPutStr(flayer, kText, n, &mchar_blank, 0, 0);
}

int ZmodemResize(int wi, int he) {
  flayer->width = wi;
  flayer->height = he;
  PlaceCursor(flayer);
  return 0;
}

}  // namespace

const LayerFuncs ZmodemLf{ZmodemProcess, nullptr,       ZmodemRedisplayLine, DefClearLine,
                          DefRewrite,    ZmodemResize, DefRestore};

void ZmodemPage() {
  if (InitOverlayPage(0, &ZmodemLf, 1)) return;
  PlaceCursor(flayer);
  LRefreshAll(flayer, 0);
  LGotoPos(flayer, flayer->x, flayer->y);
}
