// Display commands: the terminal's size, output policy, the idle blanker,
// pages, the version and the flow-control keys.
#include "commands/cmd_display.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "acl/acls.h"
#include "commands/cmd_files.h"
#include "commands/comm.h"
#include "commands/fileio.h"
#include "commands/pages.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/sched.h"
#include "core/settings.h"
#include "display/blanker.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/help.h"
#include "display/layer.h"
#include "display/mouse.h"
#include "display/redisplay.h"
#include "display/termcap.h"
#include "windows/window.h"
#include "windows/winselect.h"

void CmdDumptermcap(const CmdCall&) { WriteFile(display ? display->user : users, nullptr, DUMP_TERMCAP); }
void CmdTermcap(const CmdCall& call) { TooLateForTermcap(call); }
void CmdTerminfo(const CmdCall& call) { TooLateForTermcap(call); }
// Pages

void CmdDisplays(const CmdCall&) { display_displays(); }
void CmdLicense(const CmdCall&) { display_copyright(); }

void CmdHelp(const CmdCall& call) {
  char** args = call.args;
  if (!args[0]) {
    display_help(nullptr, ktab.data());
    return;
  }
  if (std::strcmp(args[0], "-c") != 0) {
    Msg(0, "%s: help: unknown option %s", rc_name, args[0]);
    return;
  }
  Action* tab = FindKtab(args[1], 0);
  if (!tab) {
    Msg(0, "Unknown command class '%s'", args[1]);
    return;
  }
  display_help(args[1], tab);
}

void CmdWindowlist(const CmdCall& call) {
  char** args = call.args;
  if (!args[0]) {
    display_wlist(0, 0);
    return;
  }
  bool template_word = std::strcmp(args[0], "string") == 0 || std::strcmp(args[0], "title") == 0;
  if (template_word && !(args[1] && args[2])) {
    bool title = args[0][1] == 'i';
    char*& tmpl = title ? wlisttit : wliststr;
    if (args[1]) {
      char* copy = SaveStr(args[1]);
      std::free(tmpl);
      tmpl = copy;
    }
    if (call.interactive) Msg(0, "windowlist %s is '%s'", title ? "title" : "string", tmpl);
    return;
  }
  int onblank = 0, mru = 0;
  for (int i = 0; args[i]; i++) {
    if (std::strcmp(args[i], "-b") == 0 && !onblank) {
      onblank = 1;
    } else if (std::strcmp(args[i], "-m") == 0 && !mru) {
      mru = 1;
    } else {
      Msg(0, "usage: windowlist [-b] [string [string] | title [title]]");
      return;
    }
  }
  display_wlist(onblank, mru);
}

void CmdVersion(const CmdCall&) { Msg(0, "plexer %s", version); }

namespace {

// The byte as if typed, to the current layer.
void TypeByte(char c) { LayProcessAll(&c, 1); }

}  // namespace

void CmdXon(const CmdCall&) { TypeByte(0x11); }
void CmdXoff(const CmdCall&) { TypeByte(0x13); }

// Size of the display, its terminal or the current layer

namespace {

enum class SizeTarget : unsigned char { Terminal, Layer, DisplayOnly };

constexpr int H0height = 42;
constexpr int H1height = 24;

// A size as atoi reads it; sizes no display can have read as 0 (illegal).
int SizeArg(const char* s) {
  long v = std::strtol(s, nullptr, 10);
  return v > DISPLAY_MAX_DIM ? 0 : static_cast<int>(std::max(v, -1L));
}

// The other of two sizes a and b; from any other size a when it lies above
// their mean, else b.
int Toggle(int cur, int a, int b) {
  if (cur == a) return b;
  if (cur == b) return a;
  return cur > (a + b) / 2 ? a : b;
}

void ChangeSize(const CmdCall& call, bool width_first) {
  const char* name = comms[static_cast<size_t>(call.nr)].name;
  char** args = call.args;
  SizeTarget what = SizeTarget::Terminal;
  if (args[0] && std::strcmp(args[0], "-w") == 0) {
    what = SizeTarget::Layer;
    args++;
  } else if (args[0] && std::strcmp(args[0], "-d") == 0) {
    what = SizeTarget::DisplayOnly;
    args++;
  } else if (flayer && !display) {
    what = SizeTarget::Layer;
  }
  int w, h;
  if (what == SizeTarget::Layer) {
    if (!flayer) {
      Msg(0, "%s: %s: window required", rc_name, name);
      return;
    }
    w = flayer->width;
    h = flayer->height;
  } else {
    if (!display) {
      Msg(0, "%s: %s: display required", rc_name, name);
      return;
    }
    w = display->width;
    h = display->height;
  }
  if (args[0] && args[0][0] == '-') {
    Msg(0, "%s: %s: unknown option %s", rc_name, name, args[0]);
    return;
  }
  if (args[0] && args[1] && args[2]) {
    Msg(0, "%s: %s: too many arguments", rc_name, name);
    return;
  }
  int* first = width_first ? &w : &h;
  int* second = width_first ? &h : &w;
  if (!args[0]) {
    if (width_first)
      w = Toggle(w, Z0width, Z1width);
    else
      h = Toggle(h, H0height, H1height);
  } else {
    *first = SizeArg(args[0]);
    if (args[1]) *second = SizeArg(args[1]);
  }
  if (w < 1) {
    Msg(0, "Illegal width");
    return;
  }
  if (h < 1) {
    Msg(0, "Illegal height");
    return;
  }
  if (what == SizeTarget::Layer) {
    if (flayer->width != w || flayer->height != h) ResizeLayer(flayer, w, h, nullptr);
    return;
  }
  Display* d = display;
  if (d->width == w && d->height == h) return;
  if (what == SizeTarget::DisplayOnly) {
    ChangeScreenSize(w, h, 1);
    return;
  }
  if (ResizeDisplay(w, h) == 0) {
    Activate(d->fore ? d->fore->no_refresh : 0);
    Canvas* cv = d->focus_canvas;
    if (display == d && cv && cv->layer) ResizeLayer(cv->layer, cv->xe + 1 - cv->xs, cv->ye + 1 - cv->ys, nullptr);
    return;
  }
  if (h == d->height)
    Msg(0, "Your termcap does not specify how to change the terminal's width to %d.", w);
  else if (w == d->width)
    Msg(0, "Your termcap does not specify how to change the terminal's height to %d.", h);
  else
    Msg(0, "Your termcap does not specify how to change the terminal's resolution to %dx%d.", w, h);
}

}  // namespace

void CmdWidth(const CmdCall& call) { ChangeSize(call, true); }
void CmdHeight(const CmdCall& call) { ChangeSize(call, false); }

// Output policy

namespace {

// "on", "off" or seconds into milliseconds (-1 blocking); 0 or -1 after
// the message.  cur is the present value.
int ParseNonblock(const CmdCall& call, int cur, int* ms) {
  const char* a = call.args[0];
  if (a && ((*a >= '0' && *a <= '9') || *a == '.')) return ParseNum1000(call.act, ms);
  int on = cur >= 0;
  if (ParseSwitch(call.act, &on)) return -1;
  *ms = on ? 1000 : -1;
  return 0;
}

void SetNonblock(Display* d, int ms) {
  d->nonblock = ms;
  if (ms < 1) evdeq(&d->blocked_event);
}

// Defaults also reach the current display when they come from a
// configuration file or a remote command.
Display* DefaultsDisplay() { return display && *rc_name ? display : nullptr; }

}  // namespace

void CmdNonblock(const CmdCall& call) {
  int ms;
  if (ParseNonblock(call, display->nonblock, &ms)) return;
  SetNonblock(display, ms);
  if (!call.interactive) return;
  if (ms == -1)
    Msg(0, "display set to blocking mode");
  else if (ms == 0)
    Msg(0, "display set to nonblocking mode, no timeout");
  else
    Msg(0, "display set to nonblocking mode, %.10gs timeout", ms / 1000.0);
}

void CmdDefnonblock(const CmdCall& call) {
  int ms;
  if (ParseNonblock(call, defnonblock, &ms)) return;
  defnonblock = ms;
  if (Display* d = DefaultsDisplay()) SetNonblock(d, ms);
}

namespace {

// While a message is shown the buffer's size is parked at 0; the limit is
// measured against the real one.
void SetObuflimit(Display* d, int n) {
  d->obuflimit = n;
  int size = d->parked_out_free >= 0 ? d->parked_out_size : d->out_size;
  d->out_max_pending = size - n;
}

}  // namespace

void CmdObuflimit(const CmdCall& call) {
  Display* d = display;
  if (call.argc == 0) {
    SetObuflimit(d, d->obuflimit);
    Msg(0, "Limit is %d, current buffer size is %d", d->obuflimit, d->out_max_pending + d->obuflimit);
    return;
  }
  int n;
  if (ParseNum(call.act, &n)) return;
  SetObuflimit(d, n);
  if (call.interactive) Msg(0, "Limit set to %d", n);
}

void CmdDefobuflimit(const CmdCall& call) {
  int n;
  if (ParseNum(call.act, &n)) return;
  defobuflimit = n;
  if (call.interactive) Msg(0, "Default limit set to %d", n);
  if (Display* d = DefaultsDisplay()) SetObuflimit(d, n);
}

void CmdAutonuke(const CmdCall& call) {
  if (ParseOnOff(call.act, &display->auto_nuke)) return;
  if (call.interactive) Msg(0, "Autonuke turned %s", display->auto_nuke ? "on" : "off");
}

void CmdDefautonuke(const CmdCall& call) {
  if (ParseOnOff(call.act, &defautonuke)) return;
  if (call.interactive) Msg(0, "Default autonuke turned %s", defautonuke ? "on" : "off");
  if (Display* d = DefaultsDisplay()) d->auto_nuke = defautonuke;
}

void CmdMousetrack(const CmdCall& call) {
  if (call.argc) {
    if (ParseOnOff(call.act, &display->mousetrack)) return;
    RethinkMouse(display);
    if (!call.interactive) return;
  }
  Msg(0, "Mouse tracking is %s", display->mousetrack ? "on" : "off");
}

void CmdDefmousetrack(const CmdCall& call) {
  if (ParseOnOff(call.act, &defmousetrack)) return;
  if (call.interactive) Msg(0, "Default mouse tracking is %s", defmousetrack ? "on" : "off");
  if (Display* d = DefaultsDisplay()) {
    d->mousetrack = defmousetrack;
    RethinkMouse(d);
  }
}

// The idle blanker

void CmdBlanker(const CmdCall&) { StartBlanker(); }

void CmdBlankerprg(const CmdCall& call) {
  if (blankerprg) {
    for (char** p = blankerprg; *p; p++) std::free(*p);
    std::free(blankerprg);
  }
  blankerprg = call.args[0][0] ? SaveArgs(call.args) : nullptr;
}

namespace {

// Idle times stay within the scheduler's milliseconds.
constexpr int MAX_IDLE_SECONDS = 2000000;

}  // namespace

void CmdIdle(const CmdCall& call) {
  char** args = call.args;
  if (args[0] && args[1]) {
    int nr = FindCommnr(args[1]);
    if (nr < 0) {
      Msg(0, "%s: idle: unknown command '%s'", rc_name, args[1]);
      return;
    }
    if (CheckArgNum(nr, args + 2) < 0) return;
    ClearAction(&idleaction);
    SaveAction(&idleaction, nr, args + 2, call.argl ? call.argl + 2 : nullptr);
  }
  if (args[0]) {
    if (std::strcmp(args[0], "off") == 0)
      idletimo = 0;
    else if (args[0][0])
      idletimo = std::clamp(std::atoi(args[0]), 0, MAX_IDLE_SECONDS) * 1000;
    SaveDisplay saved(display);
    for (Display* d = displays; d; d = d->next) {
      display = d;
      ResetIdle();
    }
  }
  if (call.argc && !call.interactive) return;
  if (idletimo > 0 && idleaction.cmd_number >= 0)
    Msg(0, "idle timeout %ds, %s", idletimo / 1000, comms[static_cast<size_t>(idleaction.cmd_number)].name);
  else
    Msg(0, "idle off");
}

bool RunIdleAction() {
  int nr = idleaction.cmd_number;
  if (nr < 0) return false;
  DoAction(&idleaction, -1);
  return nr != RC_BLANKER;
}
