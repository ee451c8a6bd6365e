#include "commands/cmd_bind.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "acl/acls.h"
#include "commands/pages.h"
#include "commands/process.h"
#include "copy/mark.h"
#include "core/globals.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/sched.h"
#include "core/settings.h"
#include "display/display.h"
#include "display/termcap.h"

namespace {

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

namespace {

// Which of the three key maps a bindkey works on.
enum class KeyMap : unsigned char { kUser, kDefault, kEdit };

Action* MapTable(KeyMap m) {
  return m == KeyMap::kEdit ? mmtab.data() : m == KeyMap::kDefault ? dmtab.data() : umtab.data();
}

Action* ExtAction(kmap_ext& x, KeyMap m) { return m == KeyMap::kEdit ? &x.mm : m == KeyMap::kDefault ? &x.dm : &x.um; }

bool ExtBound(const kmap_ext& x) {
  return x.um.cmd_number != RC_ILLEGAL || x.dm.cmd_number != RC_ILLEGAL || x.mm.cmd_number != RC_ILLEGAL;
}

kmap_ext* FindExt(const char* s, int l) {
  for (int i = 0; i < kmap_extn; i++) {
    kmap_ext& x = kmap_exts[i];
    if (x.str && (x.fl & ~SEQ_NO_TIMEOUT) == l && std::memcmp(x.str, s, static_cast<size_t>(l)) == 0) return &x;
  }
  return nullptr;
}

// A record for a new sequence: the first free one, else the array grows
// by 8.  Null after a message when it cannot.
kmap_ext* FreeExt() {
  for (int i = 0; i < kmap_extn; i++)
    if (!kmap_exts[i].str) return &kmap_exts[i];
  // Key references carry the slot below the no-timeout bit.
  if (KMAPSIZE + kmap_extn + 8 > SEQ_NO_TIMEOUT) {
    Msg(0, "%s: bindkey: too many key sequences", rc_name);
    return nullptr;
  }
  auto* grown = new (std::nothrow) kmap_ext[static_cast<size_t>(kmap_extn) + 8];
  if (!grown) {
    Msg(0, "%s", "Out of memory.");
    return nullptr;
  }
  std::copy(kmap_exts, kmap_exts + kmap_extn, grown);
  delete[] kmap_exts;
  kmap_exts = grown;
  kmap_extn += 8;
  return &kmap_exts[kmap_extn - 8];
}

// Every display's key-sequence map follows the tables.  Bytes a display
// is still matching are resolved against the old map first: the new one
// cannot tell what they were.
void UpdateKeySeqMaps() {
  SaveDisplay saved(display);
  for (bool again = true; again;) {
    again = false;
    for (Display* d = displays; d; d = d->next) {
      if (d->match_len <= 0) continue;
      evdeq(&d->keyseq_timer);
      display = d;
      KeySeqTimeout();
      again = true;
      break;
    }
  }
  for (Display* d = displays; d; d = d->next) {
    if (!d->caps_ready) continue;
    display = d;
    MakeKeySeqMap();
  }
}

// The bindings of one map, one message each in the row form of the
// binding page ("key: [marker] -> command"), where no layer can show the
// page (a configuration file, a command from outside without a window).
void ListKeyMap(const char* title, KeyMap m) {
  Msg(0, "%s key bindings:", title);
  Action* tab = MapTable(m);
  for (int i = 0; i < BindkeyEntries(); i++)
    if (Action* a = BindkeyEntry(tab, i)) Msg(0, "%s%s", BindkeyText(i).c_str(), ShownAction(*a).c_str());
}

}  // namespace

void CmdBindkey(const CmdCall& call) {
  char** args = call.args;
  KeyMap m = KeyMap::kUser;
  bool dflt = false, edit = false, app = false, cap = false, notimeout = false, list = false;
  int i = 0;
  for (; args[i] && args[i][0] == '-'; i++) {
    const char* o = args[i];
    int ol = ArgLen(call, i);
    if (ol == 2 && o[1] == '-') {
      i++;
      break;
    }
    if (ol == 2 && o[1] == 'd') {
      dflt = true;
    } else if (ol == 2 && o[1] == 'm') {
      edit = true;
    } else if (ol == 2 && o[1] == 'a') {
      app = true;
    } else if (ol == 2 && o[1] == 'k') {
      cap = true;
    } else if (ol == 2 && o[1] == 't') {
      notimeout = true;
    } else if (ol == 2 && o[1] == 'l') {
      list = true;
    } else {
      Msg(0, "%s: bindkey: invalid option %s", rc_name, o);
      return;
    }
  }
  if (dflt && edit) {
    Msg(0, "%s: bindkey: -d does not work with -m", rc_name);
    return;
  }
  if (app && !cap) {
    Msg(0, "%s: bindkey: -a only works with -k", rc_name);
    return;
  }
  if (edit) m = KeyMap::kEdit;
  if (dflt) m = KeyMap::kDefault;
  if (list || !args[i]) {
    const char* title = m == KeyMap::kEdit ? "Edit mode" : m == KeyMap::kDefault ? "Default" : "User";
    if (flayer)
      display_bindkey(title, MapTable(m));
    else
      ListKeyMap(title, m);
    return;
  }
  const char* s = args[i];
  int sl = ArgLen(call, i);
  char** cmd = args + i + 1;
  int* cmdl = call.argl ? call.argl + i + 1 : nullptr;
  int slot = -1;
  kmap_ext* x = nullptr;
  if (cap) {
    slot = sl == static_cast<int>(std::strlen(s)) ? KeySlot(s) : -1;
    if (slot < 0) {
      Msg(0, "%s: bindkey: unknown key '%s'", rc_name, s);
      return;
    }
    if (app && slot >= T_ku - T_CAPKEYS) slot += KMAP_AKEYS;
  } else {
    if (sl == 0) {
      Msg(0, "%s: bindkey: empty string makes no sense", rc_name);
      return;
    }
    // A key-sequence map record holds at most this many bytes.
    if (sl > MAXKEYSEQ) {
      Msg(0, "%s: bindkey: string longer than %d bytes", rc_name, MAXKEYSEQ);
      return;
    }
    x = FindExt(s, sl);
    if (!x && !*cmd) {
      Msg(0, "%s: bindkey: keybinding not found", rc_name);
      return;
    }
  }
  int nr = -1;
  if (*cmd) {
    nr = FindCommnr(*cmd);
    if (nr < 0) {
      Msg(0, "%s: bindkey: unknown command '%s'", rc_name, *cmd);
      return;
    }
    if (CheckArgNum(nr, cmd + 1) < 0) return;
    if (!cap && !x && !(x = FreeExt())) return;
  }
  Action* act = x ? ExtAction(*x, m) : &MapTable(m)[slot];
  ClearAction(act);
  if (*cmd) {
    SaveAction(act, nr, cmd + 1, cmdl ? cmdl + 1 : nullptr);
    if (x) {
      if (!x->str) x->str = SaveStrn(s, static_cast<size_t>(sl));
      x->fl = sl | (notimeout ? SEQ_NO_TIMEOUT : 0);
    }
  } else if (x && !ExtBound(*x)) {
    std::free(x->str);
    x->str = nullptr;
    x->fl = 0;
  }
  UpdateKeySeqMaps();
}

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

int CompileKeys(const char* s, int len, unsigned char* array) {
  if (len == 0) {
    for (int i = 0; i < 256; i++) array[i] = static_cast<unsigned char>(i);
    return 0;
  }
  int i = 0;
  while (i < len) {
    if (i + 1 >= len || s[i + 1] != '=') return -1;
    auto a = static_cast<unsigned char>(s[i]);
    i += 2;
    for (;;) {
      if (i >= len) return -1;
      array[static_cast<unsigned char>(s[i++])] = a;
      if (i >= len) return 0;
      if (s[i] == ':') break;
      if (s[i++] != '=') return -1;
    }
    i++;
  }
  return 0;
}

void CmdMarkkeys(const CmdCall& call) {
  if (CompileKeys(call.args[0], ArgLen(call, 0), mark_key_tab))
    Msg(0, "%s: markkeys: syntax error.", rc_name);
}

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
