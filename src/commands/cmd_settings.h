// Settings commands: the defaults of new windows and the emulator's
// alternate screen, history compaction and print command.
#pragma once

// Declares handlers with the common CmdCall signature, enough for a command table or another
// command to call them without the full type. CmdDefshell has such a caller: CmdShell in
// cmd_session.cpp forwards to it, so a change to its signature or effect reaches both commands.
struct CmdCall;

void CmdAltscreen(const CmdCall& call);
void CmdClipboard(const CmdCall& call);
void CmdCompacthist(const CmdCall& call);
void CmdDefbce(const CmdCall& call);
void CmdDefc1(const CmdCall& call);
void CmdDefcharset(const CmdCall& call);
void CmdDefflow(const CmdCall& call);
void CmdDefgr(const CmdCall& call);
void CmdDefhstatus(const CmdCall& call);
void CmdDeflog(const CmdCall& call);
void CmdDeflogin(const CmdCall& call);
void CmdDefmode(const CmdCall& call);
void CmdDefmonitor(const CmdCall& call);
void CmdDefscrollback(const CmdCall& call);
void CmdDefshell(const CmdCall& call);
void CmdDefsilence(const CmdCall& call);
void CmdDefslowpaste(const CmdCall& call);
void CmdDefutf8(const CmdCall& call);
void CmdDefwrap(const CmdCall& call);
void CmdDefwritelock(const CmdCall& call);
void CmdPrintcmd(const CmdCall& call);
