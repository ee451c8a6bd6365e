/*
 * Watches window output for Zmodem headers and either has the transfer caught or passes it raw to
 * one display. zmodem_parse follows a header with p->zmodem_state, and zmodem_found then chooses
 * between ZmodemCatch and StartPass. During a pass, p->zmodem_display and the display's blocked
 * field mark the two ends and must be cleared together, as the end header and zmodem_abort do. The
 * ZmodemLocal functions remember a tty's modes so that they can be reset after a transfer
 * program's run.
 */
#include "windows/zmodem.h"

#include <functional>

#include <cstring>
#include <string_view>

#include "core/globals.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/layer.h"
#include "display/redisplay.h"
#include "display/status.h"
#include "display/zmodempage.h"
#include "vt/ansi.h"
#include "windows/tty.h"
#include "windows/window.h"
#include "windows/winio.h"

const char* const zmodes[4] = {"off", "auto", "catch", "pass"};

namespace {

// A state from 1 to 5 counts the header bytes matched so far. The sixth byte gives the kind: 0, 1
// or, during a pass, 8.
constexpr char kHeader[] = "**\030B00";
constexpr int kHeaderLen = 6;
constexpr int kWaitEnd = 6;  // after the end header: waiting for the last bytes
constexpr char kCan = 0x18;

void EndWindowTransfer(Window* p) {
  Layer* top = nullptr;
  if (Layer* page = FindOverlay(p, [](const Layer* l) { return l->funcs == &ZmodemLf; }, &top)) {
    Layer* keep = flayer;
    bool keep_gone = false;
    // Found out before the layers are destroyed: flayer must not be left pointing into the removed
    // stack, and the window's own layer then serves instead.
    for (Layer* l = top; l && l != &p->layer; l = l->next) keep_gone |= l == keep;
    if (page == top) {
      flayer = page;
      ExitOverlayPage();
    } else {
      KillLayerChain(top);
    }
    flayer = keep_gone ? &p->layer : keep;
  }
  p->zmodem_display = nullptr;
  p->zmodem_state = 0;
  LRefreshAll(&p->layer, 0);
}

void Unblock(Display* d) {
  d->blocked = BLOCKED_NONE;
  d->read_event.cond_limit = nullptr;
  d->read_event.cond_level = nullptr;
}

void ActivateDisplay(Display* d) {
  SaveDisplay guard(display, d);
  Activate(d->fore ? d->fore->no_refresh : 0);
}

// Who gets a pass-through: the display that last typed into the window and
// shows it, one that shows it, one with a canvas on it, or any; only
// terminals raw output may reach.
Display* PassDisplay(Window* p) {
  auto ok = [](Display* d) { return d && ZmodemMayPass(d) && !d->blocked; };
  if (p->last_display && p->last_display->fore == p && ok(p->last_display)) return p->last_display;
  for (Display* d = displays; d; d = d->next)
    if (d->fore == p && ok(d)) return d;
  for (Canvas* cv = p->layer.canvas_list; cv; cv = cv->next_on_layer)
    if (ok(cv->display)) return cv->display;
  for (Display* d = displays; d; d = d->next)
    if (ok(d)) return d;
  return nullptr;
}

void StartPass(Window* p, Display* d, int send, char* bp, int len) {
  SaveDisplay guard(display, d);
  SaveLayer lguard(flayer, &p->layer);
  RemoveStatus();
  p->zmodem_display = d;
  d->blocked = send ? BLOCKED_ZMODEM_SEND : BLOCKED_ZMODEM_RECV;
  ZmodemPage();
  evdeq(&d->blocked_event);
  // Reading the terminal is now gated by the window's waiting input, measured against 4096 bytes,
  // so that a fast sender does not outrun the program.
  d->read_event.cond_limit = &const_IOSIZE;
  d->read_event.cond_level = &p->input_len;
  ClearAll();
  GotoPos(0, 0);
  SetRendition(mchar_null);
  AddRaw("Zmodem active\r\n\r\n");
  // The parser has consumed the header, so it is sent again: five fixed bytes, the kind, then what
  // followed it in the buffer.
  AddRaw(std::string_view(kHeader, kHeaderLen - 1));
  AddRaw(send ? "1" : "0");
  if (len > 0) AddRaw(std::string_view(bp, static_cast<size_t>(len)));
}

// The terminal modes the transfer program found, per window.
struct LocalRun {
  Window* w = nullptr;
  mode found;
};
LocalRun local_runs[MAXWIN];

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

void CopyToDisplay(Display* d, const char* bp, int len, bool flush) {
  SaveDisplay guard(display, d);
  AddRaw(std::string_view(bp, static_cast<size_t>(len)));
  if (flush) Flush();
}

}  // namespace

// Returns 1 when the output has been dealt with here, 0 when the caller is still to process it.
// The state lives in the window, so a header split between two reads is found too.
int zmodem_parse(Window* p, char* bp, int len) {
  Display* d = p->zmodem_display;
  int i = 0;
  while (i < len) {
    int state = p->zmodem_state;
    if (state == 0) {
      // Outside a header the scan jumps to the next CAN byte and looks back for two stars. If the
      // buffer holds "ab**", CAN and "B00", j is 4, the state becomes 3 and matching goes on at
      // the B.
      const void* can = std::memchr(bp + i, kCan, static_cast<size_t>(len - i));
      if (!can) break;
      int j = static_cast<int>(static_cast<const char*>(can) - bp);
      i = j + 1;
      if (j >= 2 && bp[j - 1] == '*' && bp[j - 2] == '*') p->zmodem_state = 3;
      continue;
    }
    if (state == kWaitEnd) {
      char end = d && d->blocked == BLOCKED_ZMODEM_RECV ? 'O' : static_cast<char>(0x8a);
      if (!std::memchr(bp + i, end, static_cast<size_t>(len - i))) break;
      // The last bytes reach the other side before anything is redrawn.
      if (d) CopyToDisplay(d, bp, len, true);
      EndWindowTransfer(p);
      if (d) {
        Unblock(d);
        ActivateDisplay(d);
      }
      return 1;
    }
    char c = bp[i++];
    bool last = state == kHeaderLen - 1;
    bool match = c == kHeader[state] || (last && (c == '1' || (d && c == '8')));
    if (!match) {
      // A third star still leaves two in front of the next byte, so state 2 stays 2; elsewhere a
      // star may begin a new header, state 1.
      p->zmodem_state = c == '*' ? (state == 2 ? 2 : 1) : 0;
      continue;
    }
    if (!last) {
      p->zmodem_state = state + 1;
      continue;
    }
    if (d) {
      // Only the end header counts while a transfer runs.
      p->zmodem_state = c == '8' ? kWaitEnd : 0;
      continue;
    }
    p->zmodem_state = 0;
    // With "ab" before the header in this buffer, i is 8 and start 2, so "ab" goes to the window
    // first. If just the header's last three bytes are in this read, i is 3 and start -3, and
    // there is nothing to write.
    int start = i - kHeaderLen;
    if (start > 0) {
      WriteString(p, bp, start);
      WriteString(p, "\r\n", 2);
    }
    zmodem_found(p, c == '1', bp + i, len - i);
    return 1;
  }
  // Stars at the end are remembered, since the look back from a CAN cannot reach into an earlier
  // buffer.
  if (p->zmodem_state == 0 && len > 0 && bp[len - 1] == '*')
    p->zmodem_state = len > 1 && bp[len - 2] == '*' ? 2 : 1;
  if (!d) return 0;
  CopyToDisplay(d, bp, len, false);
  return 1;
}

void zmodem_found(Window* p, int send, char* bp, int len) {
  static const char kCancel[] = {kCan, kCan, kCan, kCan, kCan};
  if (len >= 5 && std::string_view(bp, static_cast<size_t>(len)).find(std::string_view(kCancel, 5)) !=
                      std::string_view::npos)
    return;
  if (zmodem_mode == ZMODEM_CATCH || (zmodem_mode == ZMODEM_AUTO && p->type == 1)) {
    ZmodemCatch(p, send);
    return;
  }
  Display* d = PassDisplay(p);
  if (d) StartPass(p, d, send, bp, len);
}

void ZmodemLocalStart(Window* p) {
  if (p->number < 0 || p->number >= MAXWIN) return;
  LocalRun& r = local_runs[p->number];
  // w tells whose modes these are, so that a later window with the same number does not use them;
  // null means there is no record.
  r.w = p->pty_fd >= 0 && GetTTY(p->pty_fd, &r.found) == 0 ? p : nullptr;
}

void ZmodemLocalForget(Window* p) {
  if (p->number >= 0 && p->number < MAXWIN && local_runs[p->number].w == p) local_runs[p->number].w = nullptr;
}

void ZmodemLocalEnd(Window* p) {
  if (p->number < 0 || p->number >= MAXWIN || local_runs[p->number].w != p) return;
  LocalRun& r = local_runs[p->number];
  r.w = nullptr;
  mode now;
  // Modes that differ from the recorded ones were changed since and are kept; unchanged ones are
  // replaced below.
  if (p->pty_fd < 0 || GetTTY(p->pty_fd, &now) != 0 || !SameModes(now.tio, r.found.tio)) return;
  mode fresh;
  if (display)
    fresh = display->old_mode;
  else
    InitTTY(&fresh, 0);
  SetTTY(p->pty_fd, &fresh);
}

void zmodem_abort(Window* p, Display* d) {
  SaveDisplay guard(display);
  if (p) {
    // Read before EndWindowTransfer sets zmodem_display to null.
    if (!d) d = p->zmodem_display;
    EndWindowTransfer(p);
  }
  if (d) {
    for (Window* w = windows; w; w = w->next)
      if (w != p && w->zmodem_display == d) EndWindowTransfer(w);
    if (ZmodemBlocked(d)) {
      Unblock(d);
      ActivateDisplay(d);
    }
  }
}

// Searches the saved stack first, then the canvases whose stack rests on p's layer, stopping short
// of that layer. On a match *top gets the uppermost layer of the stack, which EndWindowTransfer
// needs for removing overlays above the page; otherwise *top is left alone.
Layer* FindOverlay(Window* p, const std::function<bool(const Layer*)>& match, Layer** top) {
  auto search = [&](Layer* t) -> Layer* {
    for (Layer* l = t; l && l != &p->layer; l = l->next)
      if (match(l)) {
        if (top) *top = t;
        return l;
      }
    return nullptr;
  };
  if (Layer* l = search(p->saved_layer)) return l;
  for (Display* d = displays; d; d = d->next)
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next)
      if (cv->layer && cv->layer->bottom == &p->layer)
        if (Layer* l = search(cv->layer)) return l;
  return nullptr;
}
