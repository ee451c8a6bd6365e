/*
 * Carries out commands that end or leave the session, change its name, environment and global
 * settings, and print messages. Handlers mostly parse into a global, or report its value when
 * called without arguments. Detaching and quitting from a key go through a one-character prompt,
 * whose callback does the work later. Setting a variable may chain two prompts, with setenv_var
 * carrying the name from the first to the second. Changes to the process environment are followed
 * by MakeNewEnv, so the environment for windows keeps up.
 */
#include "commands/cmd_session.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "acl/acls.h"
#include "commands/input.h"
#include "commands/cmd_settings.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/nethack.h"
#include "core/report.h"
#include "core/settings.h"
#include "core/winmsg.h"
#include "display/display.h"
#include "display/termcap.h"
#include "windows/launch.h"
#include "windows/tty.h"
#include "windows/window.h"

char setenv_var[MAXSETENVVAR + 1];

// Leaving the session.

void CmdDetach(const CmdCall& call) {
  if (call.argc == 1) {
    if (std::strcmp(call.args[0], "-h") != 0) {
      Msg(0, "%s: detach: unknown option %s", rc_name, call.args[0]);
      return;
    }
    Hangup();
    return;
  }
  Detach(DETACH_NORMAL);
}

// One-key answers: the first call ends the prompt, the second acts.
void pow_detach_fn(char* buf, int len, char*) {
  if (len) {
    *buf = 0;
    return;
  }
  // Confirmed by a second key bound to pow_detach as well.
  if (ktab[static_cast<unsigned char>(*buf)].cmd_number == RC_POW_DETACH) {
    Detach(DETACH_POWER);
    return;
  }
  AddChar(7);
  Msg(0, "Detach aborted.");
}

void confirm_fn(char* buf, int len, char*) {
  if (len) {
    *buf = 0;
    return;
  }
  if (*buf != 'y' && *buf != 'Y') return;
  // RcLine gets a writable array rather than a literal, and the length passed is 5, counting the
  // terminating null.
  char line[] = "quit";
  RcLine(line, static_cast<int>(sizeof line));
}

// With key -1 there is no key to press again, so the detach happens at once. Otherwise the key
// itself becomes the one-character prompt, and pow_detach_fn compares the answer with the key
// table.
void CmdPowDetach(const CmdCall& call) {
  if (call.key == -1) {
    Detach(DETACH_POWER);
    return;
  }
  char prompt[2] = {static_cast<char>(call.key), 0};
  Input(prompt, 1, INP_RAW, pow_detach_fn, nullptr);
}

void CmdLockscreen(const CmdCall&) { Detach(DETACH_LOCK); }

void CmdSuspend(const CmdCall&) { Detach(DETACH_STOP); }

void CmdQuit(const CmdCall& call) {
  // The question is only for a call made from a key. Finit has to end the process here, as nothing
  // else keeps control from reaching the prompt.
  if (call.key == -1) Finit(0);
  Input("Really quit and kill all your windows [y/n]", 1, INP_RAW, confirm_fn, nullptr);
}

void CmdAutodetach(const CmdCall& call) { ParseOnOff(call.act, &auto_detach); }

void CmdPowDetachMsg(const CmdCall& call) {
  if (call.argc == 0) {
    Msg(0, "pow_detach_msg is '%s'", PowDetachString ? PowDetachString : "");
    return;
  }
  ParseSaveStr(call.act, &PowDetachString);
}

// The session name.

void CmdSessionname(const CmdCall& call) {
  if (call.argc == 0) {
    Msg(0, "This session is named '%s'\n", SockName ? SockName : "");
    return;
  }
  SetSessionName(call.args[0]);
}

// Environment and programs.

namespace {

// Sets a variable for new windows; 0, or -1 after the message.
int SetWindowVar(const char* name, const char* value) {
  // Environment entries have the form name=value, so a name containing '=' would be split in the
  // wrong place.
  if (!*name || std::strchr(name, '=')) {
    Msg(0, "%s: setenv: bad variable name '%s'", rc_name, name);
    return -1;
  }
  if (xsetenv(name, value) != 0) {
    Msg(errno, "%s: setenv", rc_name);
    return -1;
  }
  MakeNewEnv();
  return 0;
}

// Second prompt's answer. An empty answer drops the change, so an empty value can be set only by
// giving both arguments to the command.
void SetenvValue(char* buf, int len, char*) {
  if (len <= 0 || !*buf || !*setenv_var) return;
  SetWindowVar(setenv_var, buf);
}

// First prompt's answer. InputSetenv copies the name out of buf before it opens the next prompt,
// so the name does not depend on the line buffer afterwards.
void SetenvName(char* buf, int len, char*) {
  if (len <= 0 || !*buf || !display) return;
  InputSetenv(buf);
}

}  // namespace

void InputSetenv(const char* name) {
  if (!name) {
    Input("Setenv: Enter variable name: ", MAXSETENVVAR, INP_COOKED, SetenvName, nullptr);
    return;
  }
  // The precision cuts a longer name to MAXSETENVVAR characters: of 35 characters the first 30 are
  // kept, and the null fills the last of the 31 bytes.
  std::snprintf(setenv_var, sizeof setenv_var, "%.*s", MAXSETENVVAR, name);
  // The fixed text takes 18 characters and the name at most 30, so with the null 49 of the 62
  // bytes are used.
  char prompt[MAXSETENVVAR + 32];
  std::snprintf(prompt, sizeof prompt, "Enter value for %s: ", setenv_var);
  Input(prompt, MAXSETENVVAR, INP_COOKED, SetenvValue, nullptr);
}

void CmdSetenv(const CmdCall& call) {
  if (call.argc == 2) {
    SetWindowVar(call.args[0], call.args[1]);
    return;
  }
  // The value is asked for on the message line; without one there is no
  // one to ask.
  if (!display || !flayer) {
    Msg(0, "%s: setenv: a name and a value are required here", rc_name);
    return;
  }
  InputSetenv(call.argc == 1 ? call.args[0] : nullptr);
}

void CmdUnsetenv(const CmdCall& call) {
  if (unsetenv(call.args[0]) != 0) {
    Msg(errno, "%s: unsetenv", rc_name);
    return;
  }
  MakeNewEnv();
}

void CmdChdir(const CmdCall& call) {
  const char* dir = call.argc == 1 ? call.args[0] : home;
  if (!dir || !*dir) {
    Msg(0, "%s: chdir: no home directory", rc_name);
    return;
  }
  // Only where the user may go: a privileged server is not a way in.
  int r, err;
  {
    AsRealUser ids;
    r = chdir(dir);
    // errno is saved before ids goes out of scope, since switching the ids back could overwrite
    // it.
    err = errno;
  }
  if (r != 0) Msg(err, "%s", dir);
}

// One setting under two names.
void CmdShell(const CmdCall& call) { CmdDefshell(call); }

void CmdShelltitle(const CmdCall& call) { ParseSaveStr(call.act, &nwin_default.title); }

void CmdTerm(const CmdCall& call) {
  const char* name = call.args[0];
  // A name exactly as long as the array is refused as well, because the terminating null would not
  // fit.
  if (std::strlen(name) >= sizeof plexerterm) {
    Msg(0, "%s: term: argument too long ( < %d)", rc_name, MAXTERMLEN + 1);
    return;
  }
  std::snprintf(plexerterm, sizeof plexerterm, "%s", name);
  MakeTermcap(display == nullptr);
}

void CmdSetsid(const CmdCall& call) { ParseOnOff(call.act, &separate_sids); }

void CmdStartupMessage(const CmdCall& call) { ParseOnOff(call.act, &default_startup); }

void CmdNethack(const CmdCall& call) { ParseOnOff(call.act, &nethackflag); }

void CmdVerbose(const CmdCall& call) {
  if (call.argc == 0) {
    Msg(0, "W%s echo command when creating windows.", VerboseCreate ? "ill" : "on't");
    return;
  }
  ParseOnOff(call.act, &VerboseCreate);
}

// The limit can only shrink, down to 1, and a decrease cannot be taken back: from 40, a call with
// 20 is accepted and a later one with 30 is refused.
void CmdMaxwin(const CmdCall& call) {
  int n;
  if (ParseNum(call.act, &n)) return;
  if (n < 1) {
    Msg(0, "illegal maxwin number specified");
    CmdFailed();
    return;
  }
  if (n > maxwin) {
    Msg(0, "may only decrease maxwin number");
    CmdFailed();
    return;
  }
  maxwin = n;
}

void CmdDebug(const CmdCall& call) {
  if (call.argc == 1 && std::strcmp(call.args[0], "off") == 0) return;
  Msg(0, "Sorry, plexer was compiled without -DDEBUG option.");
  CmdFailed();
}

void CmdEval(const CmdCall& call) {
  for (int i = 0; i < call.argc; i++) {
    // A given length is preferred to strlen because an argument may hold null bytes, which the
    // string built from pointer and count keeps. Arguments of length zero are skipped.
    size_t n = call.argl ? static_cast<size_t>(call.argl[i]) : std::strlen(call.args[i]);
    if (n == 0) continue;
    // A copy: the line is expanded in place.
    std::string line(call.args[i], n);
    Colonfin(line.data(), static_cast<int>(n), nullptr);
  }
}

// multi serves as a flag here: non-null means on. It points at a static array, so the pointer
// stays valid after the return. chsock must come after the change to make the socket's bits follow
// the new state.
void CmdMultiuser(const CmdCall& call) {
  int on;
  if (ParseOnOff(call.act, &on)) return;
  static char on_text[] = "";
  multi = on ? on_text : nullptr;
  chsock();
  if (call.interactive) Msg(0, "Multiuser mode %s", on ? "enabled" : "disabled");
}

// Messages.

void CmdWall(const CmdCall& call) {
  // The sender is the current display's user, else the first on the user list. It has to be found
  // before the next statement clears the current display.
  const char* who = display && display->user ? display->user->u_name : users ? users->u_name : "";
  // With no current display the message goes to every display.
  SaveDisplay none(display, nullptr);
  Msg(0, "%s: %s", who, call.args[0]);
}

// Options are read in a fixed order, "-n" before "-p", and exactly one argument must remain. "echo
// -p -n x" therefore ends in the usage message. Without "-p" the text is printed as it is, percent
// signs included.
void CmdEcho(const CmdCall& call) {
  if (!call.interactive && std::strcmp(rc_name, "-X") != 0) return;
  int i = 0;
  if (i < call.argc && std::strcmp(call.args[i], "-n") == 0) i++;
  bool expand = false;
  if (i < call.argc && std::strcmp(call.args[i], "-p") == 0) {
    expand = true;
    i++;
  }
  if (i != call.argc - 1) {
    Msg(0, "%s: 'echo [-n] [-p] \"string\"' expected.", rc_name);
    return;
  }
  const char* text = call.args[i];
  Msg(0, "%s", expand ? MakeWinMsg(text, fore, '%') : text);
}

void CmdTime(const CmdCall& call) {
  if (call.argc == 0) {
    Msg(0, "%s", MakeWinMsg(timestring, fore, '%'));
    return;
  }
  ParseSaveStr(call.act, &timestring);
}
