#include "commands/cmd_copy.h"

#include <cstdlib>

#include "commands/fileio.h"
#include "commands/process.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"

// Not built yet: each tells the user so.
void CmdCopy(const CmdCall& call) { NotAvailable(call); }
void CmdCrlf(const CmdCall& call) { NotAvailable(call); }
void CmdHistory(const CmdCall& call) { NotAvailable(call); }
void CmdIgnorecase(const CmdCall& call) { NotAvailable(call); }
void CmdPaste(const CmdCall& call) { NotAvailable(call); }
void CmdPastefont(const CmdCall& call) { NotAvailable(call); }
void CmdProcess(const CmdCall& call) { NotAvailable(call); }
void CmdReadreg(const CmdCall& call) { NotAvailable(call); }
void CmdRegister(const CmdCall& call) { NotAvailable(call); }

void CmdBufferfile(const CmdCall& call) {
  std::free(BufferFile);
  BufferFile = SaveStr(call.argc == 1 ? call.args[0] : DEFAULT_BUFFERFILE);
  if (call.interactive) Msg(0, "Bufferfile is now '%s'", BufferFile);
}

void CmdRemovebuf(const CmdCall&) { KillBuffers(); }
