// Window commands.
#pragma once

#include <cstddef>

// Handlers for the window commands, each getting its parsed call by reference and returning
// nothing, so results and errors reach the user as messages. Many act on the global fore without
// testing it, so a window must be current before they are called. CmdCall is only declared here;
// code that looks inside a call needs its full definition.
struct CmdCall;

void CmdActivity(const CmdCall& call);
void CmdAllpartial(const CmdCall& call);
void CmdAt(const CmdCall& call);
void CmdBce(const CmdCall& call);
// CmdBell and CmdBellMsg show or set the same string.
void CmdBell(const CmdCall& call);
void CmdBellMsg(const CmdCall& call);
// CmdBreak and CmdPowBreak differ only in the hard flag they pass on.
void CmdBreak(const CmdCall& call);
void CmdBreaktype(const CmdCall& call);
void CmdC1(const CmdCall& call);
void CmdCharset(const CmdCall& call);
void CmdClear(const CmdCall& call);
void CmdConsole(const CmdCall& call);
// Does the same as CmdBreaktype; both set one global value.
void CmdDefbreaktype(const CmdCall& call);
void CmdEncoding(const CmdCall& call);
void CmdExec(const CmdCall& call);
void CmdFlow(const CmdCall& call);
void CmdGr(const CmdCall& call);
void CmdHstatus(const CmdCall& call);
void CmdInfo(const CmdCall& call);
void CmdKanji(const CmdCall& call);
void CmdKill(const CmdCall& call);
void CmdLog(const CmdCall& call);
void CmdLogfile(const CmdCall& call);
void CmdLogin(const CmdCall& call);
void CmdLogtstamp(const CmdCall& call);
void CmdMonitor(const CmdCall& call);
void CmdNext(const CmdCall& call);
void CmdNumber(const CmdCall& call);
void CmdOther(const CmdCall& call);
void CmdPartial(const CmdCall& call);
void CmdPlexer(const CmdCall& call);
void CmdPowBreak(const CmdCall& call);
void CmdPrev(const CmdCall& call);
void CmdReset(const CmdCall& call);
void CmdScrollback(const CmdCall& call);
void CmdSelect(const CmdCall& call);
void CmdSilence(const CmdCall& call);
void CmdSilencewait(const CmdCall& call);
void CmdSlowpaste(const CmdCall& call);
void CmdTitle(const CmdCall& call);
void CmdUtf8(const CmdCall& call);
void CmdVbell(const CmdCall& call);
void CmdVbellMsg(const CmdCall& call);
void CmdVbellwait(const CmdCall& call);
void CmdWindows(const CmdCall& call);
void CmdWrap(const CmdCall& call);
void CmdWritelock(const CmdCall& call);
void CmdZombie(const CmdCall& call);

// Whether s (n bytes) is a character-set designation the charset command
// accepts; otherwise the user was told, naming the command.
bool CharsetArgValid(const char* s, size_t n, const char* name);
