#include "commands/cmd_copy.h"

#include <cstdlib>

#include "acl/acls.h"
#include "commands/comm.h"
#include "commands/fileio.h"
#include "commands/process.h"
#include "copy/mark.h"
#include "copy/search.h"
#include "core/globals.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "windows/window.h"

// Not built yet: each tells the user so.
void CmdPaste(const CmdCall& call) { NotAvailable(call); }
void CmdPastefont(const CmdCall& call) { NotAvailable(call); }
void CmdProcess(const CmdCall& call) { NotAvailable(call); }
void CmdReadreg(const CmdCall& call) { NotAvailable(call); }
void CmdRegister(const CmdCall& call) { NotAvailable(call); }

void CmdBufferfile(const CmdCall& call) {
  std::free(BufferFile);
  BufferFile = SaveStr(call.argc == 1 ? call.args[0] : DefaultBufferFile());
  if (call.interactive) Msg(0, "Bufferfile is now '%s'", BufferFile);
}

void CmdRemovebuf(const CmdCall&) { KillBuffers(); }

namespace {

// The current layer is a window's own layer, not an overlay on it.
bool OnWindowLayer() {
  Window* p = LayerWindow(flayer);
  if (p && flayer == &p->layer) return true;
  Msg(0, "Must be on a window layer");
  return false;
}

}  // namespace

void CmdCopy(const CmdCall&) {
  if (OnWindowLayer()) MarkRoutine();
}

void CmdHistory(const CmdCall&) {
  if (!OnWindowLayer() || !GetHistory()) return;
  AclUser* u = display ? display->user : users;
  // The found line is in the window's encoding: it is pasted as it is.
  if (u && u->copybuffer.len > 0) MakePaster(&fore->paster, u->copybuffer.buf, u->copybuffer.len, 0);
}

void CmdCrlf(const CmdCall& call) { (void)ParseSwitch(call.act, &join_with_cr); }

void CmdIgnorecase(const CmdCall& call) {
  if (ParseSwitch(call.act, &search_ic)) return;
  if (call.interactive) Msg(0, "Will %signore case in searches", search_ic ? "" : "not ");
}
