#include "commands/cmd_session.h"

#include "commands/input.h"
#include "commands/process.h"
#include "core/report.h"

#include <cstring>

#include "display/display.h"

// Not built yet: each tells the user so.
void CmdAutodetach(const CmdCall& call) { NotAvailable(call); }
void CmdChdir(const CmdCall& call) { NotAvailable(call); }
void CmdDebug(const CmdCall& call) { NotAvailable(call); }
void CmdEcho(const CmdCall& call) { NotAvailable(call); }
void CmdEval(const CmdCall& call) { NotAvailable(call); }
void CmdMaxwin(const CmdCall& call) { NotAvailable(call); }
void CmdMultiuser(const CmdCall& call) { NotAvailable(call); }
void CmdNethack(const CmdCall& call) { NotAvailable(call); }
void CmdPassword(const CmdCall& call) { NotAvailable(call); }
void CmdPowDetachMsg(const CmdCall& call) { NotAvailable(call); }
void CmdSessionname(const CmdCall& call) { NotAvailable(call); }
void CmdSetenv(const CmdCall& call) { NotAvailable(call); }
void CmdSetsid(const CmdCall& call) { NotAvailable(call); }
void CmdShell(const CmdCall& call) { NotAvailable(call); }
void CmdShelltitle(const CmdCall& call) { NotAvailable(call); }
void CmdStartupMessage(const CmdCall& call) { NotAvailable(call); }
void CmdSu(const CmdCall& call) { NotAvailable(call); }
void CmdTerm(const CmdCall& call) { NotAvailable(call); }
void CmdTime(const CmdCall& call) { NotAvailable(call); }
void CmdUnsetenv(const CmdCall& call) { NotAvailable(call); }
void CmdVerbose(const CmdCall& call) { NotAvailable(call); }
void CmdWall(const CmdCall& call) { NotAvailable(call); }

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
  char line[] = "quit";
  RcLine(line, static_cast<int>(sizeof line));
}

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
  if (call.key == -1) Finit(0);
  Input("Really quit and kill all your windows [y/n]", 1, INP_RAW, confirm_fn, nullptr);
}
