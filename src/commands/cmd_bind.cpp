#include "commands/cmd_bind.h"

#include <cstring>

#include "acl/acls.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/display.h"

namespace {

int ArgLen(const CmdCall& call, int i) {
  return call.argl ? call.argl[i] : static_cast<int>(std::strlen(call.args[i]));
}

AclUser* InvokingUser() { return display ? display->user : users; }

// The slot of a key capability name, or -1.
int KeySlot(const char* name) {
  for (int i = 0; i < KMAP_KEYS; i++)
    if (std::strcmp(term[static_cast<size_t>(T_CAPKEYS + i)].tcname, name) == 0) return i;
  return -1;
}

// An argument of exactly two bytes names the command and meta character;
// an empty one removes both.  0, or -1 for any other length.
int EscapePair(const CmdCall& call, int* esc, int* meta) {
  int l = ArgLen(call, 0);
  if (l == 0) {
    *esc = *meta = -1;
    return 0;
  }
  if (l != 2) return -1;
  *esc = static_cast<unsigned char>(call.args[0][0]);
  *meta = static_cast<unsigned char>(call.args[0][1]);
  return 0;
}

}  // namespace

void CmdBind(const CmdCall& call) {
  char** args = call.args;
  Action* tab = ktab.data();
  int i = 0;
  if (call.argc >= 3 && std::strcmp(args[0], "-c") == 0) {
    tab = FindKtab(args[1], 1);
    if (!tab) return;
    i = 2;
  }
  if (ArgLen(call, i) != 1) {
    Msg(0, "%s: bind: character, ^x, or (octal) \\032 expected.", rc_name);
    return;
  }
  Action* act = &tab[static_cast<unsigned char>(args[i][0])];
  i++;
  if (!args[i]) {
    ClearAction(act);
    return;
  }
  int nr = FindCommnr(args[i]);
  if (nr < 0) {
    Msg(0, "%s: bind: unknown command '%s'", rc_name, args[i]);
    return;
  }
  if (CheckArgNum(nr, args + i + 1) < 0) return;
  ClearAction(act);
  SaveAction(act, nr, args + i + 1, call.argl ? call.argl + i + 1 : nullptr);
}

void CmdBindkey(const CmdCall& call) { NotAvailable(call); }

void CmdCommand(const CmdCall& call) {
  Action* tab = ktab.data();
  if (call.argc == 2) {
    if (std::strcmp(call.args[0], "-c") != 0) {
      Msg(0, "%s: command: invalid option %s", rc_name, call.args[0]);
      return;
    }
    tab = FindKtab(call.args[1], 0);
    if (!tab) {
      Msg(0, "Unknown command class '%s'", call.args[1]);
      return;
    }
  }
  if (display->input_keytab == ktab.data() && tab == ktab.data()) {
    display->input_keytab = nullptr;
    Action other;
    other.cmd_number = RC_OTHER;
    DoAction(&other, call.key);
    return;
  }
  display->input_keytab = tab;
}

void CmdDefescape(const CmdCall& call) {
  int esc, meta;
  if (EscapePair(call, &esc, &meta)) {
    Msg(0, "%s: two characters required after defescape.", rc_name);
    return;
  }
  SetEscape(nullptr, esc, meta);
}

void CmdDigraph(const CmdCall& call) { NotAvailable(call); }

void CmdEscape(const CmdCall& call) {
  int esc, meta;
  if (EscapePair(call, &esc, &meta)) {
    Msg(0, "%s: two characters required after escape.", rc_name);
    return;
  }
  AclUser* u = InvokingUser();
  if (u) SetEscape(u, esc, meta);
  if (!display || !u || u == users) SetEscape(nullptr, esc, meta);
}

void CmdMapdefault(const CmdCall&) { display->default_map_once = 1; }

void CmdMapnotnext(const CmdCall&) { display->skip_map_once = 1; }

void CmdMaptimeout(const CmdCall& call) {
  if (call.argc) {
    int n;
    if (ParseNum(call.act, &n)) return;
    if (n < 0) {
      Msg(0, "%s: maptimeout: illegal time %d", rc_name, n);
      return;
    }
    maptimeout = n;
  }
  if (!call.argc || call.interactive) Msg(0, "maptimeout is %dms", maptimeout);
}

void CmdMarkkeys(const CmdCall& call) { NotAvailable(call); }

void CmdMeta(const CmdCall&) {
  AclUser* u = InvokingUser();
  int esc = u ? u->u_Esc : DefaultEsc;
  if (esc < 0) return;
  char c = static_cast<char>(esc);
  LayProcessAll(&c, 1);
}

void CmdStuff(const CmdCall& call) {
  char** args = call.args;
  if (call.argc == 1) {
    LayProcessAll(args[0], ArgLen(call, 0));
    return;
  }
  if (std::strcmp(args[0], "-k") != 0) {
    Msg(0, "%s: stuff: invalid option %s", rc_name, args[0]);
    return;
  }
  int i = KeySlot(args[1]);
  if (i < 0) {
    Msg(0, "%s: stuff: unknown key '%s'", rc_name, args[1]);
    return;
  }
  if (StuffKey(i) == 0 || !display) return;
  if (const char* s = CapStr(display, T_CAPKEYS + i)) LayProcessAll(const_cast<char*>(s), static_cast<int>(std::strlen(s)));
}
