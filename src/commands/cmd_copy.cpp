#include "commands/cmd_copy.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "acl/acls.h"
#include "commands/comm.h"
#include "commands/fileio.h"
#include "commands/input.h"
#include "commands/process.h"
#include "copy/mark.h"
#include "copy/paste.h"
#include "copy/search.h"
#include "core/globals.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "vt/encoding.h"
#include "vt/encodings.h"
#include "windows/window.h"

namespace {

unsigned char Name(const CmdCall& call, int i) { return static_cast<unsigned char>(call.args[i][0]); }

// "-e encoding" in front of the arguments: *enc (the target encoding
// without it) and how many arguments it took; -1 after a message.
int EncodingOption(const CmdCall& call, const char* cmd, int* enc) {
  *enc = TargetEncoding();
  if (call.argc == 0 || std::strcmp(call.args[0], "-e") != 0) return 0;
  int e = call.argc > 1 ? FindEncoding(call.args[1]) : -1;
  if (e < 0) {
    Msg(0, "%s: %s: unknown encoding", rc_name, cmd);
    return -1;
  }
  *enc = e;
  return 2;
}

// The register a byte of paste's list names: '.' is the user's buffer.
const PasteRegister* Source(unsigned char c) {
  if (c != '.') return &plop_tab[c];
  AclUser* u = InvokingUser();
  return u ? &u->copybuffer : nullptr;
}

// The bytes r gives in encoding e.
int RecodedLen(const PasteRegister& r, int e) {
  if (!r.buf || r.len <= 0) return 0;
  return r.enc == e ? r.len : RecodeBuf(r.buf, r.len, r.enc, e, nullptr);
}

void SetUserBuffer(char* buf, int len, int enc) {
  AclUser* u = InvokingUser();
  if (!u) {
    std::free(buf);
    return;
  }
  UserFreeCopyBuffer(u);
  u->copybuffer = PasteRegister{buf, len, enc};
}

void SetRegister(unsigned char c, char* buf, int len, int enc) {
  FreeRegister(&plop_tab[c]);
  plop_tab[c] = PasteRegister{buf, len, enc};
}

// One-key prompts: the first call ends the prompt, the second acts.
void ins_reg_fn(char* buf, int len, char*) {
  if (len) {
    *buf = 0;
    return;
  }
  if (!fore) return;
  auto c = static_cast<unsigned char>(*buf);
  if (c == '.') Msg(0, "ins_reg_fn: Warning: pasting real register '.'!");
  PasteRegister& r = plop_tab[c];
  if (!r.buf || r.len <= 0) {
    Msg(0, "Empty register.");
    return;
  }
  MakePaster(&fore->paster, r.buf, r.len, 0);
}

void CopyToRegister(unsigned char c) {
  FreeRegister(&plop_tab[c]);
  AclUser* u = InvokingUser();
  const PasteRegister* b = u ? &u->copybuffer : nullptr;
  int n = b && b->buf ? b->len : 0;
  if (n > 0) {
    char* copy = CopyBytes(b->buf, n);
    if (!copy) {
      Msg(0, "Out of memory.");
      return;
    }
    plop_tab[c] = PasteRegister{copy, n, b->enc};
  }
  Msg(0, "Copied %d characters into register %c", n, c);
}

void copy_reg_fn(char* buf, int len, char*) {
  if (len) {
    *buf = 0;
    return;
  }
  CopyToRegister(static_cast<unsigned char>(*buf));
}

void ProcessRegister(unsigned char c) {
  const PasteRegister& r = plop_tab[c];
  if (!r.buf || r.len <= 0) {
    Msg(0, "Empty register.");
    return;
  }
  if (!display) return;
  // The keys may run commands that replace this very register: they are
  // read from a copy.
  std::string keys(r.buf, static_cast<size_t>(r.len));
  ProcessInput(keys.data(), static_cast<int>(keys.size()));
}

void process_fn(char* buf, int len, char*) {
  if (len) {
    *buf = 0;
    return;
  }
  ProcessRegister(static_cast<unsigned char>(*buf));
}

}  // namespace

void CmdPaste(const CmdCall& call) {
  char** args = call.args;
  if (call.argc == 0) {
    Input("Paste from register:", 1, INP_RAW, ins_reg_fn, nullptr);
    return;
  }
  bool to = call.argc > 1;
  if (!fore && !to) return;
  if (to && ArgLen(call, 1) != 1) {
    Msg(0, "%s: paste destination: character, ^x, or (octal) \\032 expected.", rc_name);
    return;
  }
  int names = ArgLen(call, 0);
  const PasteRegister* first = Source(Name(call, 0));
  int e = fore ? fore->layer.encoding : first ? first->enc : 0;
  long total = 0;
  for (int i = 0; i < names; i++)
    if (const PasteRegister* r = Source(static_cast<unsigned char>(args[0][i]))) total += RecodedLen(*r, e);
  if (total <= 0) {
    Msg(0, "empty buffer");
    return;
  }
  if (total > INT_MAX - 1) {
    Msg(0, "Out of memory.");
    return;
  }
  if (names == 1 && !to && first->enc == e) {
    MakePaster(&fore->paster, first->buf, first->len, 0);
    return;
  }
  auto* buf = static_cast<char*>(std::malloc(static_cast<size_t>(total) + 1));
  if (!buf) {
    Msg(0, "Out of memory.");
    return;
  }
  int n = 0;
  for (int i = 0; i < names; i++) {
    const PasteRegister* r = Source(static_cast<unsigned char>(args[0][i]));
    if (!r || !r->buf || r->len <= 0) continue;
    if (r->enc == e) {
      std::memcpy(buf + n, r->buf, static_cast<size_t>(r->len));
      n += r->len;
    } else {
      n += RecodeBuf(r->buf, r->len, r->enc, e, buf + n);
    }
  }
  buf[n] = 0;
  if (!to)
    MakePaster(&fore->paster, buf, n, 1);
  else if (Name(call, 1) == '.')
    SetUserBuffer(buf, n, e);
  else
    SetRegister(Name(call, 1), buf, n, e);
}

void CmdPastefont(const CmdCall& call) {
  if (ParseSwitch(call.act, &pastefont)) return;
  if (call.interactive) Msg(0, "Will %spaste font settings", pastefont ? "" : "not ");
}

void CmdProcess(const CmdCall& call) {
  if (call.argc == 0) {
    Input("Process register:", 1, INP_RAW, process_fn, nullptr);
    return;
  }
  if (ArgLen(call, 0) != 1) {
    Msg(0, "%s: process: character, ^x, or (octal) \\032 expected.", rc_name);
    return;
  }
  ProcessRegister(Name(call, 0));
}

void CmdReadreg(const CmdCall& call) {
  int enc;
  int i = EncodingOption(call, "readreg", &enc);
  if (i < 0) return;
  int left = call.argc - i;
  if (left == 0) {
    Input("Copy to register:", 1, INP_RAW, copy_reg_fn, nullptr);
    return;
  }
  if (left > 2) {
    Msg(0, "%s: readreg: too many arguments", rc_name);
    return;
  }
  if (ArgLen(call, i) != 1) {
    Msg(0, "%s: copyreg: character, ^x, or (octal) \\032 expected.", rc_name);
    return;
  }
  unsigned char c = Name(call, i);
  if (left == 1) {
    CopyToRegister(c);
    return;
  }
  int len = 0;
  char* buf = ReadFile(call.args[i + 1], &len);
  if (buf) SetRegister(c, buf, len, enc);
}

void CmdRegister(const CmdCall& call) {
  int enc;
  int i = EncodingOption(call, "register", &enc);
  if (i < 0) return;
  if (call.argc - i != 2) {
    Msg(0, "%s: register: illegal number of arguments.", rc_name);
    return;
  }
  if (ArgLen(call, i) != 1) {
    Msg(0, "%s: register: character, ^x, or (octal) \\032 expected.", rc_name);
    return;
  }
  unsigned char c = Name(call, i);
  int len = ArgLen(call, i + 1);
  if (c == '.' && len == 0) {
    if (AclUser* u = InvokingUser()) UserFreeCopyBuffer(u);
    return;
  }
  char* text = CopyBytes(call.args[i + 1], len);
  if (!text) {
    Msg(0, "Out of memory.");
    return;
  }
  if (c == '.')
    SetUserBuffer(text, len, enc);
  else
    SetRegister(c, text, len, enc);
}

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
