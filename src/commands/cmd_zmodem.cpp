// The zmodem command, and the offer of a local transfer program when a
// window's program starts a zmodem transfer.  The offer never runs anything
// the program could have typed for the user: it needs an explicit "y"
// typed after it appeared, and the command is shown, not put into the line.
#include <termios.h>

#include <cstring>
#include <string>

#include "acl/acls.h"
#include "commands/cmd_display.h"
#include "commands/comm.h"
#include "commands/input.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "windows/window.h"
#include "windows/zmodem.h"

namespace {

// One open offer per window; the input's private data points here.
struct ZmodemAsk {
  int number = -1;
  int send = 0;
};
ZmodemAsk asks[MAXWIN];

constexpr int kCancelBytes = 10;

Window* AskWindow(const char* priv) {
  const auto* a = reinterpret_cast<const ZmodemAsk*>(priv);
  if (!a || a->number < 0 || a->number >= MAXWIN) return nullptr;
  return wtab[a->number];
}

bool Asking(Window* p) {
  const char* priv = reinterpret_cast<const char*>(&asks[p->number]);
  return FindOverlay(p, [&](const Layer* l) {
    return l->funcs == &InpLf && l->data && static_cast<const InpData*>(l->data)->priv == priv;
  });
}

// The program gives up the transfer it started.
void CancelTransfer(Window* p) {
  char can[kCancelBytes];
  std::memset(can, 0x18, sizeof can);
  int n = std::min(kCancelBytes, IOSIZE - p->input_len);
  std::memcpy(p->input_buf + p->input_len, can, static_cast<size_t>(n));
  p->input_len += n;
}

std::string Shown(const char* cmd) {
  std::string s;
  for (const char* c = cmd ? cmd : ""; *c; c++) {
    auto ch = static_cast<unsigned char>(*c);
    s += (ch < 0x20 || ch == 0x7f) ? '?' : static_cast<char>(ch);
  }
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// What was typed before the offer appeared is not an answer to it.
void DiscardTypeAhead(Window* p) {
  for (Display* d = displays; d; d = d->next)
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next)
      if (cv->layer && cv->layer->bottom == &p->layer && d->tty_fd >= 0) {
        tcflush(d->tty_fd, TCIFLUSH);
        break;
      }
}

Display* AskDisplay(Window* p) {
  if (p->last_display && p->last_display->fore == p) return p->last_display;
  for (Display* d = displays; d; d = d->next)
    if (d->fore == p) return d;
  return p->layer.canvas_list ? p->layer.canvas_list->display : nullptr;
}

void NamesFin(char* buf, int len, char* priv) {
  Window* p = AskWindow(priv);
  if (!p) return;
  if (len <= 0) {
    zmodem_fin(buf, 0, priv);
    return;
  }
  std::string line = zmodem_sendcmd ? zmodem_sendcmd : "";
  line.append(buf, static_cast<size_t>(len));
  zmodem_fin(line.data(), static_cast<int>(line.size()), priv);
}

void ConfirmFin(char* buf, int len, char* priv) {
  if (len) {
    *buf = 0;  // one key is the answer
    return;
  }
  Window* p = AskWindow(priv);
  if (!p) return;
  if (*buf != 'y' && *buf != 'Y') {
    zmodem_fin(buf, 0, priv);
    return;
  }
  const auto* a = reinterpret_cast<const ZmodemAsk*>(priv);
  if (!a->send) {
    std::string line = zmodem_recvcmd ? zmodem_recvcmd : "";
    zmodem_fin(line.data(), static_cast<int>(line.size()), priv);
    return;
  }
  // The files to send are typed after the command, which stays out of the
  // line.
  std::string prompt = Shown(zmodem_sendcmd) + " ";
  Input(prompt.c_str(), MAXINPUT, INP_COOKED, NamesFin, priv);
}

}  // namespace

void zmodem_fin(char* buf, int len, char* data) {
  Window* p = AskWindow(data);
  if (!p) return;
  if (len <= 0 || !buf || !*buf) {
    CancelTransfer(p);
    return;
  }
  // The command runs for the window the transfer is in.
  Display* d = display && display->fore == p ? display : nullptr;
  for (Display* o = displays; !d && o; o = o->next)
    if (o->fore == p) d = o;
  if (!d) {
    CancelTransfer(p);
    Msg(0, "Zmodem: window %d is not shown; transfer cancelled.", p->number);
    return;
  }
  SaveDisplay guard(display, d);
  SaveFore fguard(fore, p);
  bool had_filter = p->pseudo != nullptr;
  ZmodemLocalStart(p);
  RcLine(buf, len);
  // Only a transfer program started here shares the terminal.
  if (wtab[p->number] == p && (had_filter || !p->pseudo)) ZmodemLocalForget(p);
}

void ZmodemCatch(Window* p, int send) {
  if (p->number < 0 || p->number >= MAXWIN || Asking(p)) return;
  asks[p->number] = ZmodemAsk{p->number, send};
  char* priv = reinterpret_cast<char*>(&asks[p->number]);
  DiscardTypeAhead(p);
  SaveDisplay guard(display, AskDisplay(p));
  SaveLayer lguard(flayer, &p->layer);
  std::string prompt = send ? "Zmodem: send files with \"" + Shown(zmodem_sendcmd) + "\"? [y/n]"
                            : "Zmodem: receive with \"" + Shown(zmodem_recvcmd) + "\"? [y/n]";
  Input(prompt.c_str(), 1, INP_RAW, ConfirmFin, priv);
}

bool ZmodemMayPass(const Display* d) { return d->user == users; }

void CmdZmodem(const CmdCall& call) {
  const char* a = call.argc ? call.args[0] : nullptr;
  if (a && (std::strcmp(a, "sendcmd") == 0 || std::strcmp(a, "recvcmd") == 0)) {
    char** var = a[0] == 's' ? &zmodem_sendcmd : &zmodem_recvcmd;
    if (call.argc == 2) {
      std::free(*var);
      *var = SaveStr(call.args[1]);
    }
    Msg(0, "zmodem %s: %s", a, *var ? *var : "");
    return;
  }
  if (a) {
    int mode = -1;
    for (int i = 0; i < 4; i++)
      if (std::strcmp(a, zmodes[i]) == 0) mode = i;
    if (std::strcmp(a, "on") == 0) mode = ZMODEM_AUTO;
    if (mode < 0 || call.argc > 1) {
      Msg(0, "usage: zmodem off|auto|catch|pass");
      return;
    }
    zmodem_mode = mode;
    if (mode == ZMODEM_OFF)
      for (Window* w = windows; w; w = w->next)
        if (w->zmodem_display || w->zmodem_state) zmodem_abort(w, nullptr);
    if (!call.interactive) return;
  }
  Msg(0, "zmodem mode is %s", zmodes[zmodem_mode & 3]);
}
