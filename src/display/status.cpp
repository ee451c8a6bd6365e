// Minimal message line: forgetting the message gives the output buffer
// its counters back.  The message-line code replaces this.
#include "display/status.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/misc.h"
#include "core/plexer.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/redisplay.h"
#include "vt/resize.h"

void RemoveStatus() {
  Display* d = display;
  if (!d) return;
  if (d->parked_out_free >= 0) {
    d->out_size = d->parked_out_size;
    d->out_free = d->parked_out_free;
    d->parked_out_free = -1;
  }
  d->status = 0;
  d->status_bell = 0;
  evdeq(&d->status_event);
  if (d->status_len > 0) RefreshLine(d->height - 1, 0, std::min(d->status_len, d->width) - 1, 0);
  d->status_len = 0;
}

// The message stays on the last line in standout until MsgWait passes.
void MakeStatus(const char* msg) {
  Display* d = display;
  if (!d) return;
  std::free(d->last_message);
  d->last_message = SaveStr(msg);
  if (d->width <= 0 || d->height <= 0 || !d->caps_ready) return;
  if (d->status) RemoveStatus();
  int len = std::min(static_cast<int>(std::strlen(msg)), d->width - 1);
  GotoPos(0, d->height - 1);
  SetRendition(mchar_so);
  AddStrn(msg, len);
  SetRendition(mchar_null);
  d->status = 1;
  d->status_len = len;
  d->status_time = SchedNow();
  d->status_event.type = EVENT_TIMEOUT;
  SetTimeout(&d->status_event, MsgWait > 0 ? MsgWait : 1);
  evenq(&d->status_event);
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
