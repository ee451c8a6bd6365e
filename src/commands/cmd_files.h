// Commands on configuration, hard-copy and exchange files.
#pragma once

struct CmdCall;

void CmdHardcopy(const CmdCall& call);
void CmdHardcopyAppend(const CmdCall& call);
void CmdHardcopydir(const CmdCall& call);
void CmdReadbuf(const CmdCall& call);
void CmdSleep(const CmdCall& call);
void CmdSource(const CmdCall& call);
void CmdTermcapinfo(const CmdCall& call);
void CmdWritebuf(const CmdCall& call);
// termcap, terminfo, termcapinfo: taken by the early pass over a
// configuration file; too late anywhere else.
void TooLateForTermcap(const CmdCall& call);
