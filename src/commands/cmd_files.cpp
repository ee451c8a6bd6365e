#include "commands/cmd_files.h"

#include <cstdlib>
#include <cstring>

#include "acl/acls.h"
#include "commands/fileio.h"
#include "commands/process.h"
#include "copy/paste.h"
#include "core/globals.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/display.h"
#include "vt/encoding.h"
#include "vt/encodings.h"

namespace {

const char* Name(const CmdCall& call) { return comms[static_cast<size_t>(call.nr)].name; }

// "[-e encoding] [file]" of readbuf and writebuf: the file or null and the
// encoding named (-1 without -e); false after a message.
bool BufferArgs(const CmdCall& call, const char** fn, int* enc) {
  char** args = call.args;
  int i = 0;
  *enc = -1;
  if (args[0] && std::strcmp(args[0], "-e") == 0) {
    *enc = args[1] ? FindEncoding(args[1]) : -1;
    if (*enc < 0) {
      Msg(0, "%s: %s: unknown encoding", rc_name, Name(call));
      return false;
    }
    i = 2;
  }
  if (args[i] && args[i + 1]) {
    Msg(0, "%s: %s: too many arguments", rc_name, Name(call));
    return false;
  }
  *fn = args[i];
  return true;
}

}  // namespace

void CmdHardcopy(const CmdCall& call) {
  char** args = call.args;
  int mode = DUMP_HARDCOPY;
  const char* fn = nullptr;
  if (call.argc == 2) {
    if (std::strcmp(args[0], "-h") != 0) {
      Msg(0, "%s: hardcopy: usage: hardcopy [-h] [file]", rc_name);
      return;
    }
    mode = DUMP_SCROLLBACK;
    fn = args[1];
  } else if (call.argc == 1) {
    // A lone "-h" is a file name: the option needs one after it.
    fn = args[0];
  }
  WriteFile(nullptr, fn, mode);
}

void CmdHardcopyAppend(const CmdCall& call) { (void)ParseOnOff(call.act, &hardcopy_append); }

void CmdHardcopydir(const CmdCall& call) {
  std::free(hardcopydir);
  hardcopydir = call.argc == 1 ? SaveStr(call.args[0]) : nullptr;
}

void CmdReadbuf(const CmdCall& call) {
  const char* fn = nullptr;
  int enc;
  if (!BufferArgs(call, &fn, &enc)) return;
  int len = 0;
  char* buf = ReadFile(fn ? fn : BufferFile ? BufferFile : DefaultBufferFile(), &len);
  if (!buf) return;
  AclUser* u = InvokingUser();
  if (!u) {
    std::free(buf);
    return;
  }
  UserFreeCopyBuffer(u);
  u->copybuffer = PasteRegister{buf, len, enc >= 0 ? enc : TargetEncoding()};
}

void CmdWritebuf(const CmdCall& call) {
  AclUser* u = InvokingUser();
  if (!u || !u->copybuffer.buf || u->copybuffer.len <= 0) {
    Msg(0, "empty buffer");
    return;
  }
  const char* fn = nullptr;
  int enc;
  if (!BufferArgs(call, &fn, &enc)) return;
  PasteRegister& b = u->copybuffer;
  if (enc < 0 || enc == b.enc) {
    WriteFile(u, fn, DUMP_EXCHANGE);
    return;
  }
  // A recoded copy stands in for the buffer while it is written; the
  // buffer itself stays as it is.
  int n = RecodeBuf(b.buf, b.len, b.enc, enc, nullptr);
  auto* copy = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (!copy) {
    Msg(0, "Out of memory.");
    return;
  }
  RecodeBuf(b.buf, b.len, b.enc, enc, copy);
  PasteRegister saved = b;
  b = PasteRegister{copy, n, enc};
  WriteFile(u, fn, DUMP_EXCHANGE);
  b = saved;
  std::free(copy);
}

// Sleeping would stop every display and window with the one loop; only
// the early pass over a configuration file waits (briefly).
void CmdSleep(const CmdCall& call) {
  const char* a = call.args[0];
  if (!*a || !IsNum(a, 10)) Msg(0, "%s: sleep: one numeric argument expected.", rc_name);
}

void CmdSource(const CmdCall& call) { do_source(call.args[0]); }

void CmdTermcapinfo(const CmdCall& call) { TooLateForTermcap(call); }

void TooLateForTermcap(const CmdCall&) {
  if (InRcFile()) return;  // collected by the early pass
  Msg(0, "Sorry, too late now. Place that in your .plexerrc file.");
}
