// Copy mode, paste buffer and register commands.
#pragma once

struct CmdCall;

void CmdBufferfile(const CmdCall& call);
void CmdCopy(const CmdCall& call);
void CmdCrlf(const CmdCall& call);
void CmdHistory(const CmdCall& call);
void CmdIgnorecase(const CmdCall& call);
void CmdPaste(const CmdCall& call);
void CmdPastefont(const CmdCall& call);
void CmdProcess(const CmdCall& call);
void CmdReadreg(const CmdCall& call);
void CmdRegister(const CmdCall& call);
void CmdRemovebuf(const CmdCall& call);
