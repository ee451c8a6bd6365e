#include "commands/cmd_copy.h"

#include "commands/process.h"

// Not built yet: each tells the user so.
void CmdBufferfile(const CmdCall& call) { NotAvailable(call); }
void CmdCopy(const CmdCall& call) { NotAvailable(call); }
void CmdCrlf(const CmdCall& call) { NotAvailable(call); }
void CmdHistory(const CmdCall& call) { NotAvailable(call); }
void CmdIgnorecase(const CmdCall& call) { NotAvailable(call); }
void CmdPaste(const CmdCall& call) { NotAvailable(call); }
void CmdPastefont(const CmdCall& call) { NotAvailable(call); }
void CmdProcess(const CmdCall& call) { NotAvailable(call); }
void CmdReadreg(const CmdCall& call) { NotAvailable(call); }
void CmdRegister(const CmdCall& call) { NotAvailable(call); }
void CmdRemovebuf(const CmdCall& call) { NotAvailable(call); }
