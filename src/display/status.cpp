#include "display/status.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/report.h"
#include "core/settings.h"
#include "core/winmsg.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/layer.h"
#include "display/redisplay.h"

namespace {

// Set while a held message is being shown, so that it does not queue
// behind itself.
bool showing_held;
bool hold_new_messages;

int64_t MsSince(EvTime t) {
  EvTime now = SchedNow();
  return (now.tv_sec - t.tv_sec) * 1000 + (now.tv_usec - t.tv_usec) / 1000;
}

bool Gone(const Display* d) {
  for (Display* p = displays; p; p = p->next)
    if (p == d) return false;
  return true;
}

// Bytes that would act on the terminal instead of being shown: C0, DEL
// and the 8-bit controls (a UTF-8 terminal gets each byte as a character,
// so 0x9b would become a control sequence introducer there as well).
bool ControlByte(unsigned char c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

int MessageWidth(const Display* d) {
  if (use_hardstatus && CapFlag(d, T_hs) && CapNum(d, T_ws) > 0) return CapNum(d, T_ws);
  return d->width - (CapFlag(d, T_LP) ? 0 : 1);
}

int StatusLineWidth(const Display* d) {
  if (CapNum(d, T_ws) > 0) return CapNum(d, T_ws);
  return d->width - (CapFlag(d, T_LP) ? 0 : 1);
}

// Plain text, one byte per column, with what would act on the terminal left out.
void AddPlain(const char* s, int n) {
  for (int i = 0; i < n && s[i]; i++) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (ControlByte(c)) continue;
    char one[2] = {static_cast<char>(c), 0};
    AddStr(one);
  }
}

void CursorToFocusedLayer(Display* d) {
  Canvas* cv = d->focus_canvas;
  if (!cv || !cv->layer) return;
  SaveDisplay saved(display);
  SaveLayer saved_layer(flayer, cv->layer);
  LGotoPos(cv->layer, cv->layer->x, cv->layer->y);
}

// A different message came while the one shown has not been readable for
// MsgMinWait yet: it waits for the message timer instead of stalling
// every terminal in a sleep.
void HoldMessage(Display* d, const char* msg, int64_t wait) {
  if (!d->held_messages.empty() && d->held_messages.back() == msg) return;
  if (static_cast<int>(d->held_messages.size()) >= MAX_HELD_MESSAGES) d->held_messages.pop_front();
  d->held_messages.emplace_back(msg);
  SetTimeout(&d->status_event, static_cast<int>(std::clamp<int64_t>(wait, 0, MsgMinWait)));
  evenq(&d->status_event);
}

void ShowNextHeld(Display* d) {
  if (d->held_messages.empty()) return;
  std::string text = std::move(d->held_messages.front());
  d->held_messages.pop_front();
  bool from_startup = d->held_from_startup > 0;
  if (from_startup) d->held_from_startup--;
  showing_held = true;
  MakeStatus(text.data());
  showing_held = false;
  if (from_startup && !Gone(d) && d->status) d->status_keep = 1;
}

void RefreshHStatusIf(bool force) {
  Display* d = display;
  if (!d) return;
  evdeq(&d->hstatus_event);
  if (d->status == STATUS_HARDSTATUS) return;
  int width = (CapFlag(d, T_hs) && d->hstatus_mode == HSTATUS_HS && CapNum(d, T_ws) > 0)
                  ? CapNum(d, T_ws)
                  : d->width - (CapFlag(d, T_LP) ? 0 : 1);
  winmsg_numrend = 0;
  char* buf = MakeWinMsgEv(hstatusstring, d->fore, '%', std::max(width, 0), &d->hstatus_event, 0);
  StripWinMsgControls();
  bool changed = WinMsgChanged(&d->hstatus_cache) != 0;
  // Erasing the terminal's status line elsewhere clears hstatus_shown.
  bool drawn = d->hstatus_mode != HSTATUS_HS || (d->hstatus_shown != 0) == (*buf != 0);
  if (force || changed || !drawn) {
    if (!*buf) {
      ShowHStatus(nullptr);
    } else {
      ShowHStatus(buf);
    }
  }
  if (d->hstatus_mode != HSTATUS_IGNORE && d->hstatus_event.timeout.tv_sec && !Gone(d))
    evenq(&d->hstatus_event);
}

}  // namespace

void StripWinMsgControls() {
  int numrend = std::clamp(winmsg_numrend, 0, MAXWINMSGREND);
  int j = 0;
  int r = 0;
  for (int i = 0; winmsg_buf[i]; i++) {
    for (; r < numrend && winmsg_rendpos[r] <= i; r++) winmsg_rendpos[r] = std::min(winmsg_rendpos[r], j);
    if (ControlByte(static_cast<unsigned char>(winmsg_buf[i]))) continue;
    winmsg_buf[j++] = winmsg_buf[i];
  }
  for (; r < numrend; r++) winmsg_rendpos[r] = std::min(winmsg_rendpos[r], j);
  winmsg_buf[j] = 0;
}

namespace {

// With a message shown, the same text only stays longer, and another one
// waits while the shown one is young or others wait before it; false when
// msg is not to be shown now.
bool TakeTurn(Display* d, char* msg) {
  if (d->status) {
    if (d->last_message && std::strcmp(msg, d->last_message) == 0) {
      SetTimeout(&d->status_event, MsgWait);
      evenq(&d->status_event);
      return false;
    }
    int64_t rest = d->status_bell ? 0 : MsgMinWait - MsSince(d->status_time);
    if (rest > 0 || (!d->held_messages.empty() && !showing_held)) {
      HoldMessage(d, msg, rest);
      return false;
    }
    RemoveStatus();
    if (display != d) return false;
  } else if (!d->held_messages.empty() && !showing_held) {
    HoldMessage(d, msg, 0);
    return false;
  }
  return true;
}

// Removes control characters from msg in place (a BEL rings the bell);
// returns the length shown in width w.
int CleanMessage(Display* d, char* msg, int w) {
  int len = 0;
  for (char* p = msg; *p; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == 7) {
      AddCStr(CapStr(d, T_bl));
      continue;
    }
    if (ControlByte(c)) continue;
    msg[len++] = static_cast<char>(c);
  }
  msg[len] = 0;
  // The cut stays local: the caller may show the same text on a wider display.
  if (len > w) len = std::max(w, 0);
  return len;
}

// The copy lastmsg shows; it keeps the old text when it cannot grow.
void KeepLastMessage(Display* d, const char* msg, int len) {
  if (d->last_message_size < len + 1) {
    char* grown = static_cast<char*>(std::realloc(d->last_message, static_cast<size_t>(len) + 1));
    if (grown) {
      d->last_message = grown;
      d->last_message_size = len + 1;
    }
  }
  if (d->last_message && d->last_message_size >= len + 1) {
    std::memcpy(d->last_message, msg, static_cast<size_t>(len));
    d->last_message[len] = 0;
  }
}

// In standout on the last row, with up to two blanks after it; the cursor
// ends just after the text.
void DrawOnLastRow(Display* d, const std::string& shown, int w) {
  d->status = STATUS_LASTROW;
  GotoPos(0, d->height - 1);
  SetRendition(mchar_so);
  InsertMode(0);
  AddStr(shown.c_str());
  if (d->status_len < w) {
    d->status_len++;
    SetRendition(mchar_null);
    AddChar(' ');
    if (d->status_len < w) {
      d->status_len++;
      AddChar(' ');
      AddChar('\b');
    }
    AddChar('\b');
  }
  d->x = -1;
}

// The way back is written now and parked: taking the message away later
// needs no drawing, and output that follows finds it first.
void ParkRemoval(Display* d) {
  d->status = STATUS_NONE;
  GotoPos(0, d->height - 1);
  RefreshLine(d->height - 1, 0, d->status_len - 1, 0);
  if (d->status_saved_x >= 0 && d->status_saved_y >= 0) GotoPos(d->status_saved_x, d->status_saved_y);
  CursorToFocusedLayer(d);
  display = d;
  d->parked_out_size = d->out_size;
  d->parked_out_free = d->out_free;
  d->out_size = d->out_free = 0;
  d->status = STATUS_LASTROW;
}

}  // namespace

void MakeStatus(char* msg) {
  Display* d = display;
  if (!d || d->blocked || !msg) return;
  PlaceDeferredCursor();
  if (!d->caps_ready) {
    if (!d->process_input_data) {
      AddPlain(msg, static_cast<int>(std::strlen(msg)));
      AddStr("\r\n");
      Flush();
    }
    return;
  }
  if (hold_new_messages && !showing_held) {
    HoldMessage(d, msg, 0);
    return;
  }
  if (!TakeTurn(d, msg)) return;

  int w = MessageWidth(d);
  int len = CleanMessage(d, msg, w);
  if (len <= 0) return;
  KeepLastMessage(d, msg, len);
  d->status_len = len;
  d->status_saved_x = d->x;
  d->status_saved_y = d->y;
  std::string shown(msg, static_cast<size_t>(len));

  if (use_hardstatus && (d->hstatus_mode == HSTATUS_LASTLINE || d->hstatus_mode == HSTATUS_HS)) {
    d->status = STATUS_HARDSTATUS;
    ShowHStatus(shown.c_str());
  } else {
    DrawOnLastRow(d, shown, w);
  }
  Flush();
  if (display != d || Gone(d)) return;

  if (d->status == STATUS_LASTROW) ParkRemoval(d);
  d->status_time = SchedNow();
  SetTimeout(&d->status_event, d->held_messages.empty() ? MsgWait : MsgMinWait);
  evenq(&d->status_event);
}

void RemoveStatus() {
  Display* d = display;
  if (!d || !d->status) return;
  int was = d->status;
  d->status = STATUS_NONE;
  d->status_bell = 0;
  d->status_keep = 0;
  evdeq(&d->status_event);
  if (d->parked_out_free >= 0) {
    // Output may have been written while parked; the free space is what
    // the buffer really has left.
    d->out_size = d->parked_out_size;
    d->out_free = d->out_size - Pending(d);
    d->parked_out_free = -1;
  } else {
    if (was == STATUS_LASTROW) {
      GotoPos(0, d->height - 1);
      RefreshLine(d->height - 1, 0, d->status_len - 1, 0);
      if (d->status_saved_x >= 0 && d->status_saved_y >= 0)
        GotoPos(d->status_saved_x, d->status_saved_y);
    } else {
      RefreshHStatus();
    }
    if (display == d) CursorToFocusedLayer(d);
    display = d;
  }
  if (!d->held_messages.empty()) {
    SetTimeout(&d->status_event, 0);
    evenq(&d->status_event);
  }
}

void HoldNewMessages(bool on) {
  hold_new_messages = on;
  if (!on)
    for (Display* d = displays; d; d = d->next) d->held_from_startup = static_cast<int>(d->held_messages.size());
}

bool MessageHoldsOutput() {
  Display* d = display;
  if (!d || d->status != STATUS_LASTROW || d->status_bell) return false;
  if (d->status_keep) return true;
  int64_t rest = MsgMinWait - MsSince(d->status_time);
  if (rest <= 0) {
    RemoveStatus();
    display = d;
    return d->status == STATUS_LASTROW;
  }
  Event due;
  SetTimeout(&due, static_cast<int>(rest));
  const EvTime& t = d->status_event.timeout;
  if (!d->status_event.queued || t.tv_sec > due.timeout.tv_sec ||
      (t.tv_sec == due.timeout.tv_sec && t.tv_usec > due.timeout.tv_usec)) {
    d->status_event.timeout = due.timeout;
    evenq(&d->status_event);
  }
  return true;
}

void ShowHStatus(const char* str) {
  Display* d = display;
  if (!d) return;
  if (d->status == STATUS_LASTROW && d->hstatus_mode == HSTATUS_LASTLINE) return;
  if (d->blocked) return;
  bool empty = !str || !*str;
  if (d->hstatus_mode == HSTATUS_HS && CapFlag(d, T_hs)) {
    if (d->hstatus_shown) {
      SetRendition(mchar_null);
      InsertMode(0);
      AddCStr(CapStr(d, T_ds));
      d->hstatus_shown = 0;
    } else if (empty) {
      return;
    } else {
      SetRendition(mchar_null);
      InsertMode(0);
    }
    if (empty) return;
    AddCStr2(CapStr(d, T_ts), 0);
    AddPlain(str, StatusLineWidth(d));
    AddCStr(CapStr(d, T_fs));
    d->hstatus_shown = 1;
    return;
  }
  if (d->hstatus_mode == HSTATUS_LASTLINE) {
    int ox = d->x, oy = d->y;
    const char* s = str ? str : "";
    int n = std::min(static_cast<int>(std::strlen(s)), d->width);
    bool bar = d->canvas_list && !d->canvas_list->next && !captionalways;
    GotoPos(0, d->height - 1);
    SetRendition(bar ? mchar_so : mchar_null);
    if (!PutWinMsg(s, 0, n)) {
      for (int i = 0; i < n; i++) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        PUTCHARLP(ControlByte(c) ? ' ' : c);
      }
    }
    if (bar) {
      for (int i = n; i < d->width; i++) PUTCHARLP(' ');
    } else if (n < d->width) {
      SetRendition(mchar_null);
      ClearArea(n, d->height - 1, 0, d->width - 1, d->width - 1, d->height - 1, 0, 0);
    }
    if (ox >= 0 && oy >= 0) GotoPos(ox, oy);
    d->hstatus_shown = *s != 0;
    SetRendition(mchar_null);
    return;
  }
  if (d->hstatus_mode == HSTATUS_MESSAGE && !empty) Msg(0, "%s", str);
}

void RefreshHStatus() { RefreshHStatusIf(true); }

void UpdateHStatus() { RefreshHStatusIf(false); }

void disp_status_fn(Event*, void* data) {
  Display* d = static_cast<Display*>(data);
  display = d;
  if (d->status) {
    RemoveStatus();
    if (display != d || Gone(d)) return;
  }
  if (!d->status) ShowNextHeld(d);
}

void disp_hstatus_fn(Event* ev, void* data) {
  Display* d = static_cast<Display*>(data);
  display = d;
  if (d->status == STATUS_HARDSTATUS) {
    SetTimeout(ev, 1);
    evenq(ev);
    return;
  }
  UpdateHStatus();
}
