#include "commands/cmd_files.h"

#include "commands/process.h"

// Not built yet: each tells the user so.
void CmdHardcopy(const CmdCall& call) { NotAvailable(call); }
void CmdHardcopyAppend(const CmdCall& call) { NotAvailable(call); }
void CmdHardcopydir(const CmdCall& call) { NotAvailable(call); }
void CmdReadbuf(const CmdCall& call) { NotAvailable(call); }
void CmdSleep(const CmdCall& call) { NotAvailable(call); }
void CmdSource(const CmdCall& call) { NotAvailable(call); }
void CmdTermcapinfo(const CmdCall& call) { NotAvailable(call); }
void CmdWritebuf(const CmdCall& call) { NotAvailable(call); }
