// Minimal message line: forgetting the message gives the output buffer
// its counters back.  The message-line code replaces this.
#include "display/status.h"

#include "display/display.h"

void RemoveStatus() {
  Display* d = display;
  if (!d) return;
  if (d->parked_out_free >= 0) {
    d->out_size = d->parked_out_size;
    d->out_free = d->parked_out_free;
    d->parked_out_free = -1;
  }
  d->status = 0;
  evdeq(&d->status_event);
}

void ShowHStatus(const char*) {
  if (display) display->hstatus_shown = 0;
}

void disp_status_fn(Event*, void* data) {
  display = static_cast<Display*>(data);
  if (display->status) RemoveStatus();
}

void disp_hstatus_fn(Event*, void* data) { display = static_cast<Display*>(data); }

// No hard status is shown until the message-line code draws one.
void RefreshHStatus() {}
