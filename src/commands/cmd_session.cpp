#include "commands/cmd_session.h"

#include "commands/process.h"

// Not built yet: each tells the user so.
void CmdAutodetach(const CmdCall& call) { NotAvailable(call); }
void CmdChdir(const CmdCall& call) { NotAvailable(call); }
void CmdColon(const CmdCall& call) { NotAvailable(call); }
void CmdDebug(const CmdCall& call) { NotAvailable(call); }
void CmdDetach(const CmdCall& call) { NotAvailable(call); }
void CmdEcho(const CmdCall& call) { NotAvailable(call); }
void CmdEval(const CmdCall& call) { NotAvailable(call); }
void CmdLockscreen(const CmdCall& call) { NotAvailable(call); }
void CmdMaxwin(const CmdCall& call) { NotAvailable(call); }
void CmdMultiuser(const CmdCall& call) { NotAvailable(call); }
void CmdNethack(const CmdCall& call) { NotAvailable(call); }
void CmdPassword(const CmdCall& call) { NotAvailable(call); }
void CmdPowDetach(const CmdCall& call) { NotAvailable(call); }
void CmdPowDetachMsg(const CmdCall& call) { NotAvailable(call); }
void CmdQuit(const CmdCall& call) { NotAvailable(call); }
void CmdSessionname(const CmdCall& call) { NotAvailable(call); }
void CmdSetenv(const CmdCall& call) { NotAvailable(call); }
void CmdSetsid(const CmdCall& call) { NotAvailable(call); }
void CmdShell(const CmdCall& call) { NotAvailable(call); }
void CmdShelltitle(const CmdCall& call) { NotAvailable(call); }
void CmdStartupMessage(const CmdCall& call) { NotAvailable(call); }
void CmdSu(const CmdCall& call) { NotAvailable(call); }
void CmdSuspend(const CmdCall& call) { NotAvailable(call); }
void CmdTerm(const CmdCall& call) { NotAvailable(call); }
void CmdTime(const CmdCall& call) { NotAvailable(call); }
void CmdUnsetenv(const CmdCall& call) { NotAvailable(call); }
void CmdVerbose(const CmdCall& call) { NotAvailable(call); }
void CmdWall(const CmdCall& call) { NotAvailable(call); }
