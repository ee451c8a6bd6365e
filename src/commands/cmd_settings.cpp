// Settings commands: what new windows start with, and the emulator's
// alternate screen, history compaction and print command.
#include "commands/cmd_settings.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/cmd_window.h"
#include "commands/comm.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/display.h"
#include "vt/ansi.h"
#include "vt/encoding.h"
#include "vt/resize.h"
#include "windows/tty.h"
#include "windows/window.h"

// Emulator settings

void CmdAltscreen(const CmdCall& call) {
  // The new state is reported only after a successful parse and only to an interactive caller, so
  // a configuration file sets it silently. The next two switches follow the same rule.
  if (ParseSwitch(call.act, &use_altscreen) == 0 && call.interactive)
    Msg(0, "Will %sdo alternate screen switching", use_altscreen ? "" : "not ");
}

void CmdClipboard(const CmdCall& call) {
  if (ParseSwitch(call.act, &use_clipboard) == 0 && call.interactive)
    Msg(0, "Will %spass clipboard writes to the terminal", use_clipboard ? "" : "not ");
}

void CmdCompacthist(const CmdCall& call) {
  if (ParseSwitch(call.act, &compacthist) == 0 && call.interactive)
    Msg(0, "%scompacting history lines", compacthist ? "" : "not ");
}

void CmdPrintcmd(const CmdCall& call) {
  if (call.argc) {
    std::free(printcmd);
    // An empty argument clears the command, and null selects printing through the termcap entries.
    printcmd = call.args[0][0] ? SaveStr(call.args[0]) : nullptr;
  }
  // Without an argument the setting is always shown; after a change it is shown only to an
  // interactive caller.
  if (call.argc && !call.interactive) return;
  if (printcmd)
    Msg(0, "using '%s' as print command", printcmd);
  else
    Msg(0, "using termcap entries for printing");
}

// Defaults of new windows

namespace {

// The member pointer picks which default to set, so one helper serves several commands. Parsing
// goes into a local first, and a bad argument leaves the old default in place.
void SetDefaultOnOff(const CmdCall& call, int NewWindow::*field) {
  int on;
  if (ParseOnOff(call.act, &on) == 0) nwin_default.*field = on;
}

void SetDefaultNum(const CmdCall& call, int NewWindow::*field) {
  int n;
  if (ParseNum(call.act, &n) == 0) nwin_default.*field = n;
}

// "on" or "off" as the first argument alone, with ParseOnOff's message.
int FirstOnOff(const CmdCall& call, int* on) {
  // The action is copied and given a list of one argument, so ParseOnOff does not see what
  // follows: "on interrupt" is parsed as "on". The list lives on this stack frame, and the copy
  // must not be kept beyond the call.
  char* one[2] = {call.args[0], nullptr};
  Action a = *call.act;
  a.args = one;
  return ParseOnOff(&a, on);
}

}  // namespace

void CmdDefbce(const CmdCall& call) { SetDefaultOnOff(call, &NewWindow::bce); }
void CmdDefc1(const CmdCall& call) { SetDefaultOnOff(call, &NewWindow::c1); }
void CmdDefgr(const CmdCall& call) { SetDefaultOnOff(call, &NewWindow::gr); }
void CmdDeflog(const CmdCall& call) { SetDefaultOnOff(call, &NewWindow::logging); }
void CmdDefwrap(const CmdCall& call) { SetDefaultOnOff(call, &NewWindow::wrap); }
void CmdDefmonitor(const CmdCall& call) { SetDefaultOnOff(call, &NewWindow::monitor); }
void CmdDefsilence(const CmdCall& call) { SetDefaultOnOff(call, &NewWindow::silence); }
void CmdDefscrollback(const CmdCall& call) { SetDefaultNum(call, &NewWindow::hist_height); }
void CmdDefslowpaste(const CmdCall& call) { SetDefaultNum(call, &NewWindow::paste_delay); }

void CmdDefwritelock(const CmdCall& call) {
  // Only the first letter is tested, so any word starting with 'a' gives 1. Otherwise on is stored
  // as 2 and off as 0.
  if (call.args[0][0] == 'a') {
    nwin_default.write_lock = 1;
    return;
  }
  int on;
  if (ParseOnOff(call.act, &on) == 0) nwin_default.write_lock = on ? 2 : 0;
}

void CmdDeflogin(const CmdCall& call) {
  const char* a = call.args[0];
  if (std::strcmp(a, "always") == 0) {
    // The value 2 is a separate bit: "always" sets it and "attached" clears it, both leaving the
    // rest alone, so 1 becomes 3 and then 1 again. A plain on or off replaces the whole value, and
    // "off" after "always" gives 0, not 2.
    nwin_default.login |= 2;
  } else if (std::strcmp(a, "attached") == 0) {
    nwin_default.login &= ~2;
  } else {
    int on;
    if (ParseOnOff(call.act, &on) == 0) nwin_default.login = on;
  }
}

void CmdDefflow(const CmdCall& call) {
  // A first word starting with 'a' keeps this 4 and skips the parse; other words must be on or
  // off, or nothing is changed.
  int flow = 4;
  if (call.args[0][0] != 'a' && FirstOnOff(call, &flow)) return;
  nwin_default.flow = flow;
  if (!call.args[1] || call.args[1][0] != 'i') return;
  iflag = 1;
  // A second word starting with 'i' also reaches the displays already attached, except those
  // without flow control. Each gets back the interrupt character of its saved mode, and ISIG makes
  // the terminal driver turn it into a signal. Without an open terminal only the stored mode
  // changes.
  for (Display* d = displays; d; d = d->next) {
    if (!d->flow) continue;
    d->new_mode.tio.c_cc[VINTR] = d->old_mode.tio.c_cc[VINTR];
    d->new_mode.tio.c_lflag |= ISIG;
    if (d->tty_fd >= 0) SetTTY(d->tty_fd, &d->new_mode);
  }
}

void CmdDefhstatus(const CmdCall& call) {
  if (!call.argc) {
    std::string shown = AddXChars(nwin_default.hstatus ? nwin_default.hstatus : "", 256);
    Msg(0, "default hstatus is '%s'", shown.c_str());
    return;
  }
  std::free(nwin_default.hstatus);
  // An empty argument stores null, which the query above shows as an empty text.
  nwin_default.hstatus = call.args[0][0] ? SaveStr(call.args[0]) : nullptr;
}

void CmdDefcharset(const CmdCall& call) {
  if (!call.argc) {
    Msg(0, "default charset is '%s'", nwin_default.charset ? nwin_default.charset : "");
    return;
  }
  const char* s = call.args[0];
  // The given length lets the check cover the whole argument even if it holds null bytes. The
  // check precedes the free, so a rejected argument leaves the old charset in place.
  size_t n = call.argl ? static_cast<size_t>(call.argl[0]) : std::strlen(s);
  if (!CharsetArgValid(s, n, "defcharset")) return;
  std::free(nwin_default.charset);
  nwin_default.charset = SaveStr(s);
}

void CmdDefmode(const CmdCall& call) {
  int n;
  if (ParseBase(call.act, call.args[0], &n, 8, "octal")) return;
  // The argument is read as octal, so "622" gives 0622, while "1000" gives 512 and is refused as
  // above 0777, or 511.
  if (n < 0 || n > 0777) {
    Msg(0, "%s: mode: Invalid tty mode %o", rc_name, static_cast<unsigned>(n));
    return;
  }
  TtyMode = n;
  if (call.interactive) Msg(0, "Ttymode set to %03o", static_cast<unsigned>(TtyMode));
}

void CmdDefutf8(const CmdCall& call) {
  // The switch starts from the current default, true only for UTF8. Turning it off selects
  // encoding 0 and does not bring back an earlier choice.
  int on = nwin_default.encoding == UTF8;
  if (ParseSwitch(call.act, &on)) return;
  nwin_default.encoding = on ? UTF8 : 0;
  if (call.interactive) Msg(0, "Will %suse UTF-8 encoding for new windows", on ? "" : "not ");
}

void CmdDefshell(const CmdCall& call) {
  // ShellArgs[0] shares the string with ShellProg, so it must be pointed at the new one after each
  // successful change or it would keep the replaced pointer.
  if (ParseSaveStr(call.act, &ShellProg) == 0) ShellArgs[0] = ShellProg;
}
