// Window commands that change settings: monitoring, logging, login
// records and the per-window terminal settings.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "acl/acls.h"
#include "commands/cmd_window.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/sched.h"
#include "core/settings.h"
#include "display/display.h"
#include "display/redisplay.h"
#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/encoding.h"
#include "vt/notice.h"
#include "vt/resize.h"
#include "windows/console.h"
#include "windows/utmp.h"
#include "windows/window.h"
#include "windows/winselect.h"

namespace {

// "on" 1, "off" 0, anything else -1 after the message.
int Utf8Switch(const char* a) {
  if (std::strcmp(a, "on") == 0) return 1;
  if (std::strcmp(a, "off") == 0) return 0;
  Msg(0, "utf8: illegal argument (%s)", a);
  return -1;
}

}  // namespace

void CmdUtf8(const CmdCall& call) {
  Window* p = fore;
  // Without an argument the command flips the window's present state.
  int on = p->layer.encoding != UTF8;
  // Stays -1 when no second argument is given, which leaves the display's encoding alone. Both
  // words are parsed before anything is changed, so a bad second one has no half effect.
  int on_display = -1;
  if (call.argc >= 1 && (on = Utf8Switch(call.args[0])) < 0) return;
  if (call.argc == 2 && (on_display = Utf8Switch(call.args[1])) < 0) return;
  WinSwitchEncoding(p, on ? UTF8 : 0);
  if (on_display >= 0 && display) display->encoding = on_display ? UTF8 : 0;
  if (call.interactive) Msg(0, "Will %suse UTF-8 encoding", on ? "" : "not ");
}

// Monitoring

void CmdMonitor(const CmdCall& call) {
  Window* p = fore;
  int on = p->monitor != 0;
  if (ParseSwitch(call.act, &on)) return;
  // A command run without a display has no user of its own, so it sets or clears the notice for
  // all users.
  AclUser* u = display ? display->user : nullptr;
  if (on) {
    if (u)
      AclNotify(&p->activity_notify, u, true);
    else
      AclNotifyAllUsers(&p->activity_notify, true);
    // A nonzero monitor value that is already there is kept, not reset to 1.
    if (!p->monitor) p->monitor = 1;
    Msg(0, "Window %d (%s) is now being monitored for all activity.", p->number, p->title);
  } else {
    if (u)
      AclNotify(&p->activity_notify, u, false);
    else
      AclNotifyAllUsers(&p->activity_notify, false);
    // The flag is shared by all who watch the window, so it drops only when the last of them is
    // gone.
    if (AclNotifyEmpty(p->activity_notify)) p->monitor = 0;
    Msg(0, "Window %d (%s) is no longer being monitored for activity.", p->number, p->title);
  }
}

namespace {

// Timer lengths stay within the scheduler's milliseconds.
constexpr int MAX_TIMER_SECONDS = 2000000;

}  // namespace

void CmdSilence(const CmdCall& call) {
  Window* p = fore;
  int on = p->silence != 0;
  int secs = p->silence_wait;
  const char* a = call.argc ? call.args[0] : nullptr;
  // A number gives both length and state: "30" means on with 30 seconds, "0" or less means off. A
  // switch word keeps the window's stored length.
  if (a && (std::isdigit(static_cast<unsigned char>(*a)) || *a == '-')) {
    if (ParseNum(call.act, &secs)) return;
    on = secs > 0;
  } else if (ParseSwitch(call.act, &on)) {
    return;
  }
  AclUser* u = display ? display->user : nullptr;
  if (on) {
    if (u)
      AclNotify(&p->silence_notify, u, true);
    else
      AclNotifyAllUsers(&p->silence_notify, true);
    // The upper limit keeps the milliseconds within an int: 2000000 * 1000 is 2000000000, below
    // 2147483647.
    secs = std::clamp(secs, 1, MAX_TIMER_SECONDS);
    p->silence_wait = secs;
    p->silence = 1;
    // The event leaves the queue before its time changes and is queued again after, so the
    // countdown starts anew from now.
    evdeq(&p->silence_event);
    SetTimeout(&p->silence_event, secs * 1000);
    evenq(&p->silence_event);
    if (call.interactive) Msg(0, "The window is now being monitored for %d sec. silence.", secs);
  } else {
    if (u)
      AclNotify(&p->silence_notify, u, false);
    else
      AclNotifyAllUsers(&p->silence_notify, false);
    // While another user still wants the notice, both the flag and the timer stay.
    if (AclNotifyEmpty(p->silence_notify)) {
      p->silence = 0;
      evdeq(&p->silence_event);
    }
    if (call.interactive) Msg(0, "The window is no longer being monitored for silence.");
  }
}

void CmdSilencewait(const CmdCall& call) {
  int n;
  if (ParseNum(call.act, &n)) return;
  SilenceWait = std::clamp(n, 1, MAX_TIMER_SECONDS);
  // Each window's own length is overwritten too, including those set with CmdSilence. Timers
  // already queued are not touched here.
  for (Window* p = windows; p; p = p->next) p->silence_wait = SilenceWait;
  if (call.interactive) Msg(0, "silencewait set to %d seconds", SilenceWait);
}

namespace {

void ShowOrSet(const CmdCall& call, char** var, const char* name) {
  if (call.argc == 0) {
    // An unset string is shown as an empty one.
    std::string shown = AddXChars(*var ? *var : "", 256);
    Msg(0, "%s is '%s'", name, shown.c_str());
    return;
  }
  ParseSaveStr(call.act, var);
}

}  // namespace

void CmdActivity(const CmdCall& call) { ParseSaveStr(call.act, &ActivityString); }
void CmdBellMsg(const CmdCall& call) { ShowOrSet(call, &BellString, "bell_msg"); }
void CmdBell(const CmdCall& call) { ShowOrSet(call, &BellString, "bell_msg"); }
void CmdVbellMsg(const CmdCall& call) { ShowOrSet(call, &VisualBellString, "vbell_msg"); }

void CmdVbell(const CmdCall& call) {
  if (ParseSwitch(call.act, &visual_bell)) return;
  if (call.interactive) Msg(0, visual_bell ? "switched to visual bell." : "switched to audible bell.");
}

void CmdVbellwait(const CmdCall& call) {
  // The value is kept in thousandths of a second: 1500 is reported as 1.5 seconds.
  if (ParseNum1000(call.act, &VBellWait)) return;
  if (call.interactive) Msg(0, "vbellwait set to %.10g seconds", VBellWait / 1000.0);
}

// Logging and login records

void CmdLog(const CmdCall& call) {
  int on = fore->log != nullptr;
  if (ParseSwitch(call.act, &on) == 0) LogToggle(on);
}

void CmdLogfile(const CmdCall& call) {
  if (call.argc == 2) {
    if (std::strcmp(call.args[0], "flush") != 0) {
      Msg(0, "%s: logfile: invalid argument. Give 'flush' and a number of seconds.", rc_name);
      return;
    }
    // ParseNum reads the first argument, so it gets a copy of the action that begins one word
    // later. The lengths must shift along with the words, or they would describe the wrong ones;
    // call.act itself stays unchanged.
    Action one = *call.act;
    one.args = call.args + 1;
    one.arg_lengths = call.argl ? call.argl + 1 : nullptr;
    int n;
    if (ParseNum(&one, &n)) return;
    log_flush = n;
    if (call.interactive) Msg(0, "log flush timeout set to %ds\n", log_flush);
    return;
  }
  if (call.argc == 1) {
    if (ParseSaveStr(call.act, &plexerlogfile)) return;
    // An interactive call goes on to show the new name; from a script it ends silently.
    if (!call.interactive) return;
  }
  Msg(0, "logfile is '%s'", plexerlogfile ? plexerlogfile : "");
}

void CmdLogtstamp(const CmdCall& call) {
  const char* a = call.argc ? call.args[0] : nullptr;
  if (a && std::strcmp(a, "after") == 0) {
    if (call.argc == 2) {
      // The same shifted copy as in CmdLogfile, so that ParseNum sees the number behind "after".
      Action one = *call.act;
      one.args = call.args + 1;
      one.arg_lengths = call.argl ? call.argl + 1 : nullptr;
      int n;
      if (ParseNum(&one, &n)) return;
      logtstamp_after = n;
      if (!call.interactive) return;
    }
    Msg(0, "timestamp printed after %ds\n", logtstamp_after);
    return;
  }
  if (a && std::strcmp(a, "string") == 0) {
    if (call.argc == 2) {
      // The setting owns its string: the old one is freed and the new one is a copy, which does
      // not depend on the command's arguments.
      std::free(logtstamp_string);
      logtstamp_string = SaveStr(call.args[1]);
    }
    if (call.interactive) Msg(0, "logfile timestamp is '%s'", logtstamp_string ? logtstamp_string : "");
    return;
  }
  // Two words are valid only after "after" or "string", both dealt with above, so a second word
  // here is an error.
  if (call.argc == 2 || (a && std::strcmp(a, "on") != 0 && std::strcmp(a, "off") != 0)) {
    Msg(0, "usage: logtstamp [after [n]|string [str]|on|off]");
    return;
  }
  if (ParseSwitch(call.act, &logtstamp_on)) return;
  if (call.interactive) Msg(0, "timestamps turned %s", logtstamp_on ? "on" : "off");
}

void CmdLogin(const CmdCall& call) {
  Window* p = fore;
  const char* a = call.argc ? call.args[0] : nullptr;
  if (a && (std::strcmp(a, "always") == 0 || std::strcmp(a, "attached") == 0)) {
    // The second letter is enough to tell "always" from "attached".
    bool always = a[1] == 'l';
    p->login = always ? 3 : 1;
    // The record is changed at once only when no display is attached and the slot is not -1.
    // Otherwise just the login setting changes.
    if (!displays && p->utmp_slot != -1) SlotToggle(always ? 1 : 0);
    return;
  }
  int on = p->utmp_slot != -1;
  if (ParseSwitch(call.act, &on) == 0) SlotToggle(on);
}

// Terminal settings of the window

void CmdWrap(const CmdCall& call) {
  if (ParseSwitch(call.act, &fore->wrap)) return;
  if (call.interactive) Msg(0, "%cwrap", fore->wrap ? '+' : '-');
}

void CmdFlow(const CmdCall& call) {
  Window* p = fore;
  int f = p->flow;
  if (call.argc == 0) {
    // Without an argument the modes go round: 7 to 3 to 2 and back to 7, or 4 to 1 to 0 and back
    // to 4. Bit 4 is automatic, bit 1 is flow control now, and bit 2 survives each step.
    if (f & 4)
      f = (f & 2) | 1;
    else if (f & 1)
      f &= ~1;
    else
      f = (f & 2) ? 7 : 4;
  } else if (call.args[0][0] == 'a') {
    // Automatic mode takes its starting state from bit 2: set gives 7 with flow on, clear gives 4
    // with flow off.
    f = (f & 2) ? 7 : 4;
  } else {
    int on;
    if (ParseOnOff(call.act, &on)) return;
    // An explicit on or off clears the automatic bit but keeps bit 2 for a later return to
    // automatic mode.
    f = (f & 2) | (on ? 1 : 0);
  }
  p->flow = f;
  // The terminal is changed only if its display has this window in front.
  if (display && display->fore == p) SetFlow(f & 1);
  if (call.interactive) Msg(0, "%cflow%s", (f & 1) ? '+' : '-', (f & 4) ? "(auto)" : "");
}

void CmdPartial(const CmdCall& call) {
  // The field is an unsigned char while ParseSwitch writes an int, hence the detour through n.
  int n = fore->no_refresh;
  if (ParseSwitch(call.act, &n) == 0) fore->no_refresh = static_cast<unsigned char>(n != 0);
}

void CmdAllpartial(const CmdCall& call) {
  if (ParseOnOff(call.act, &all_norefresh)) return;
  if (!all_norefresh && fore) Activate(-1);
  if (call.interactive) Msg(0, all_norefresh ? "No refresh on window change!\n" : "Window specific refresh\n");
}

void CmdClear(const CmdCall&) {
  // The reset comes first so that the sequence below does not meet leftover terminal state. It
  // homes the cursor and then erases from there to the end, which is the whole screen.
  ResetAnsiState(fore);
  WriteString(fore, "\033[H\033[J", 6);
}

void CmdReset(const CmdCall&) {
  ResetAnsiState(fore);
  // A running transfer is aborted before the full reset sequence is written to the window.
  if (fore->zmodem_state) zmodem_abort(fore, nullptr);
  WriteString(fore, "\033c", 2);
}

bool CharsetArgValid(const char* s, size_t n, const char* name) {
  // Comparing with strlen rejects a text that has a null byte inside its given length.
  if (n == 0 || n > 6 || std::strlen(s) != n) {
    Msg(0, "%s: %s: string has illegal size.", rc_name, name);
    return false;
  }
  // The first four characters are not checked; a fifth and sixth must be 0 to 3 or a dot. "BBBB02"
  // passes, "BBBB4" does not.
  for (size_t i = 4; i < n; i++)
    if (!((s[i] >= '0' && s[i] <= '3') || s[i] == '.')) {
      Msg(0, "%s: %s: illegal mapping number.", rc_name, name);
      return false;
    }
  return true;
}

void CmdCharset(const CmdCall& call) {
  const char* s = call.args[0];
  size_t n = call.argl ? static_cast<size_t>(call.argl[0]) : std::strlen(s);
  if (CharsetArgValid(s, n, "charset")) SetCharsets(fore, s);
}

void CmdHstatus(const CmdCall& call) {
  std::free(fore->hstatus);
  // An empty argument removes the status line text, which is then stored as null.
  fore->hstatus = call.args[0][0] ? SaveStr(call.args[0]) : nullptr;
  WindowChanged(fore, 'h');
}

void CmdScrollback(const CmdCall& call) {
  int n;
  if (ParseNum(call.act, &n)) return;
  Window* p = fore;
  // Width and height are passed unchanged, so only the history length differs.
  ChangeWindowSize(p, p->layer.width, p->layer.height, n);
  // Out of memory kills the window.
  if (fore != p) return;
  // Reports the height the window really has now, not the number asked for.
  if (call.interactive) Msg(0, "scrollback set to %d", p->hist_height);
}

void CmdC1(const CmdCall& call) {
  if (ParseSwitch(call.act, &fore->c1)) return;
  if (call.interactive) Msg(0, "Will %suse C1", fore->c1 ? "" : "not ");
}

void CmdGr(const CmdCall& call) {
  // Only 1 counts as on. A gr of 2, the state in which CmdInfo shows font_gr, reads as off and is
  // replaced by the new value.
  int on = fore->gr == 1;
  if (ParseSwitch(call.act, &on)) return;
  fore->gr = on;
  if (call.interactive) Msg(0, "Will %suse GR", fore->gr ? "" : "not ");
}

void CmdBce(const CmdCall& call) {
  if (ParseSwitch(call.act, &fore->bce)) return;
  if (call.interactive) Msg(0, "Will %serase with background color", fore->bce ? "" : "not ");
}

namespace {

void Break(const CmdCall& call, int hard) {
  // Without an argument a length of 0 is passed on.
  int n = 0;
  if (call.argc && ParseNum(call.act, &n)) return;
  SendBreak(fore, n, hard);
}

constexpr const char* break_names[] = {"TIOCSBRK", "TCSBRK", "tcsendbreak"};

void BreakType(const CmdCall& call) {
  if (call.argc == 0) {
    // The clamp keeps the table index in range even if the value is not; the number itself is
    // printed as it is.
    Msg(0, "breaktype is (%d) %s", breaktype, break_names[std::clamp(breaktype, 0, 2)]);
    return;
  }
  const char* a = call.args[0];
  int n = -1;
  if (ParseNum(call.act, &n)) {
    n = -1;
    // A word that is no number is matched on its first four letters, ignoring case: "tcsb" gives 1
    // and "tcse" gives 2. Three letters are too few, as the end of the word then counts as a
    // difference.
    for (int i = 0; i < 3; i++)
      if (strncasecmp(a, break_names[i], 4) == 0) n = i;
  }
  if (n < 0 || n > 2) {
    Msg(0, "%s invalid, chose one of %s, %s or %s", a, break_names[0], break_names[1], break_names[2]);
    return;
  }
  breaktype = n;
  Msg(0, "breaktype set to (%d) %s", breaktype, break_names[breaktype]);
}

}  // namespace

void CmdBreak(const CmdCall& call) { Break(call, 0); }
void CmdPowBreak(const CmdCall& call) { Break(call, 1); }
void CmdBreaktype(const CmdCall& call) { BreakType(call); }
void CmdDefbreaktype(const CmdCall& call) { BreakType(call); }

void CmdWritelock(const CmdCall& call) {
  Window* p = fore;
  if (call.argc) {
    const char* a = call.args[0];
    // The lock has three states: 0 is off, 1 is automatic and 2 is on. Without an argument the
    // state is only reported.
    if (a[0] == 'a') {
      p->write_lock = 1;
    } else {
      int on;
      if (ParseOnOff(call.act, &on)) return;
      p->write_lock = on ? 2 : 0;
    }
    // A result of 0 means the permission is granted, so the user is recorded as the lock's holder
    // only with write access to the window.
    if (display && display->user && AclCheckPermWin(display->user, ACL_WRITE, p) == 0)
      p->write_lock_user = display->user;
  }
  Msg(0, "writelock %s", p->write_lock == 1 ? "auto" : p->write_lock ? "on" : "off");
}

void CmdConsole(const CmdCall& call) {
  Window* p = fore;
  int on = console_window == p;
  if (ParseSwitch(call.act, &on)) return;
  if (!on) {
    if (TtyGrabConsole(p->pty_fd, 0, rc_name) == 0 && console_window == p) {
      if (call.interactive) Msg(0, "%s: releasing console %s", rc_name, HostName);
      console_window = nullptr;
    }
    return;
  }
  Window* had = console_window;
  // On failure the former console window stays recorded; console_window moves only once the grab
  // has worked.
  if (TtyGrabConsole(p->pty_fd, 1, rc_name)) return;
  if (call.interactive) {
    if (had && had != p)
      Msg(0, "%s: stealing console %s from window %d (%s)", rc_name, HostName, had->number, had->title);
    else
      Msg(0, "%s: grabbing console %s", rc_name, HostName);
  }
  console_window = p;
}

void CmdSlowpaste(const CmdCall& call) {
  Window* p = fore;
  if (call.argc == 0) {
    if (p->paste_delay)
      Msg(0, "Slowpaste in window %d is %d milliseconds.", p->number, p->paste_delay);
    else
      Msg(0, "Slowpaste in window %d is unset.", p->number);
    return;
  }
  // Written straight into the window; 0 means no delay and is reported as unset.
  if (ParseNum(call.act, &p->paste_delay)) return;
  if (!call.interactive) return;
  if (p->paste_delay)
    Msg(0, "Slowpaste in window %d set to %d milliseconds.", p->number, p->paste_delay);
  else
    Msg(0, "Slowpaste in window %d now unset.", p->number);
}

void CmdZombie(const CmdCall& call) {
  if (call.argc == 0) {
    ZombieKey_destroy = ZombieKey_resurrect = 0;
    return;
  }
  int len = call.argl ? call.argl[0] : static_cast<int>(std::strlen(call.args[0]));
  if (len < 1 || len > 2) {
    Msg(0, "%s:zombie: one or two characters expected.", rc_name);
    return;
  }
  // The cast keeps bytes from 0x80 up positive where char is signed: 0xE9 is stored as 233, not
  // -23.
  ZombieKey_destroy = static_cast<unsigned char>(call.args[0][0]);
  // With a single character there is no resurrect key, and 0 stands for none.
  ZombieKey_resurrect = len == 2 ? static_cast<unsigned char>(call.args[0][1]) : 0;
}
