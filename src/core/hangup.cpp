// Minimal hang-up handling: the display whose terminal went away is freed.
// The server-loop code replaces this.
#include "core/plexer.h"
#include "display/display.h"

void Hangup() {
  if (display) FreeDisplay();
}
