// Minimal zmodem interface: pass-through is never started here.  The
// zmodem code replaces this.
#include "display/display.h"
#include "windows/window.h"

void zmodem_abort(Window* p, Display* d) {
  for (Window* w = windows; w; w = w->next)
    if (w == p || (d && w->zmodem_display == d)) {
      w->zmodem_state = 0;
      w->zmodem_display = nullptr;
    }
  if (d && ZmodemBlocked(d)) d->blocked = BLOCKED_NONE;
}
