#include "commands/cmd_window.h"

#include "commands/process.h"

// Not built yet: each tells the user so.
void CmdActivity(const CmdCall& call) { NotAvailable(call); }
void CmdAllpartial(const CmdCall& call) { NotAvailable(call); }
void CmdAt(const CmdCall& call) { NotAvailable(call); }
void CmdBce(const CmdCall& call) { NotAvailable(call); }
void CmdBell(const CmdCall& call) { NotAvailable(call); }
void CmdBellMsg(const CmdCall& call) { NotAvailable(call); }
void CmdBreak(const CmdCall& call) { NotAvailable(call); }
void CmdBreaktype(const CmdCall& call) { NotAvailable(call); }
void CmdC1(const CmdCall& call) { NotAvailable(call); }
void CmdCharset(const CmdCall& call) { NotAvailable(call); }
void CmdClear(const CmdCall& call) { NotAvailable(call); }
void CmdConsole(const CmdCall& call) { NotAvailable(call); }
void CmdDefbreaktype(const CmdCall& call) { NotAvailable(call); }
void CmdEncoding(const CmdCall& call) { NotAvailable(call); }
void CmdExec(const CmdCall& call) { NotAvailable(call); }
void CmdFlow(const CmdCall& call) { NotAvailable(call); }
void CmdGr(const CmdCall& call) { NotAvailable(call); }
void CmdHstatus(const CmdCall& call) { NotAvailable(call); }
void CmdInfo(const CmdCall& call) { NotAvailable(call); }
void CmdKanji(const CmdCall& call) { NotAvailable(call); }
void CmdKill(const CmdCall& call) { NotAvailable(call); }
void CmdLog(const CmdCall& call) { NotAvailable(call); }
void CmdLogfile(const CmdCall& call) { NotAvailable(call); }
void CmdLogin(const CmdCall& call) { NotAvailable(call); }
void CmdLogtstamp(const CmdCall& call) { NotAvailable(call); }
void CmdMonitor(const CmdCall& call) { NotAvailable(call); }
void CmdNext(const CmdCall& call) { NotAvailable(call); }
void CmdNumber(const CmdCall& call) { NotAvailable(call); }
void CmdOther(const CmdCall& call) { NotAvailable(call); }
void CmdPartial(const CmdCall& call) { NotAvailable(call); }
void CmdPlexer(const CmdCall& call) { NotAvailable(call); }
void CmdPowBreak(const CmdCall& call) { NotAvailable(call); }
void CmdPrev(const CmdCall& call) { NotAvailable(call); }
void CmdReset(const CmdCall& call) { NotAvailable(call); }
void CmdScrollback(const CmdCall& call) { NotAvailable(call); }
void CmdSelect(const CmdCall& call) { NotAvailable(call); }
void CmdSilence(const CmdCall& call) { NotAvailable(call); }
void CmdSilencewait(const CmdCall& call) { NotAvailable(call); }
void CmdSlowpaste(const CmdCall& call) { NotAvailable(call); }
void CmdTitle(const CmdCall& call) { NotAvailable(call); }
void CmdUtf8(const CmdCall& call) { NotAvailable(call); }
void CmdVbell(const CmdCall& call) { NotAvailable(call); }
void CmdVbellMsg(const CmdCall& call) { NotAvailable(call); }
void CmdVbellwait(const CmdCall& call) { NotAvailable(call); }
void CmdWindows(const CmdCall& call) { NotAvailable(call); }
void CmdWrap(const CmdCall& call) { NotAvailable(call); }
void CmdWritelock(const CmdCall& call) { NotAvailable(call); }
void CmdZombie(const CmdCall& call) { NotAvailable(call); }
