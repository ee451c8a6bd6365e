// Minimal blanker interface: no blanker program is ever started here.
// The idle-blanker code replaces this.
#include "display/blanker.h"

#include "display/display.h"

void KillBlanker() {
  Display* d = display;
  if (!d) return;
  evdeq(&d->blanker_event);
  d->blanker_event.fd = -1;
  d->blanker_pid = -1;
  if (d->blocked == 4) d->blocked = 0;
}

void ResetIdle() {}

void disp_idle_fn(Event*, void* data) { display = static_cast<Display*>(data); }
void disp_blanker_fn(Event*, void* data) { display = static_cast<Display*>(data); }
