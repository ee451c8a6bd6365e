// Switching user and setting the session password.  Typed passwords live
// only in the dialogues' private records and are wiped on every way out;
// a new password is kept only as its hash and never copied anywhere else.
#include "commands/cmd_user.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "acl/acls.h"
#include "acl/passhash.h"
#include "commands/cmd_session.h"
#include "commands/input.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "display/display.h"

namespace {

constexpr char kNotGiven[] = "\xff";

struct SuState {
  AclUser** up = nullptr;
  char name[MAXSUNAME + 1] = {};
  char pw1[MAXSUPASS + 1] = {};  // the system password
  char pw2[MAXSUPASS + 1] = {};  // the session password
};

void FreeSu(SuState* s) {
  WipeSecret(s, sizeof *s);
  delete s;
}

// Stores an answer, or the marker for an empty one.
void Keep(char* to, size_t size, const char* buf, int len) {
  if (len <= 0 || !buf || !*buf)
    std::snprintf(to, size, "%s", kNotGiven);
  else
    std::snprintf(to, size, "%.*s", len, buf);
}

struct PassState {
  AclUser* user = nullptr;
  char first[MAXNEWPASS + 1] = {};
};

void FreePass(PassState* s) {
  WipeSecret(s, sizeof *s);
  delete s;
}

void DropSu(char* data) { FreeSu(reinterpret_cast<SuState*>(data)); }
void DropPass(char* data) { FreePass(reinterpret_cast<PassState*>(data)); }

void SetPassword(AclUser* u, const char* hash) {
  if (u->u_password) WipeSecret(u->u_password, std::strlen(u->u_password));
  std::free(u->u_password);
  u->u_password = hash ? SaveStr(hash) : nullptr;
}

}  // namespace

void InputSu(Window*, AclUser** up, const char* name) {
  if (!flayer) return;
  auto* s = new (std::nothrow) SuState;
  if (!s) {
    Msg(0, "Out of memory.");
    return;
  }
  s->up = up;
  if (name) std::snprintf(s->name, sizeof s->name, "%s", name);
  su_fin(nullptr, 0, reinterpret_cast<char*>(s));
}

void su_fin(char* buf, int len, char* data) {
  auto* s = reinterpret_cast<SuState*>(data);
  if (!s->name[0]) {
    // Nothing typed for the name ends the dialogue: asking again would
    // leave no way out.
    if (buf && len > 0 && *buf) {
      std::snprintf(s->name, sizeof s->name, "%.*s", len, buf);
    } else if (buf) {
      FreeSu(s);
      return;
    }
  } else if (!s->pw1[0]) {
    Keep(s->pw1, sizeof s->pw1, buf, len);
  } else if (!s->pw2[0]) {
    Keep(s->pw2, sizeof s->pw2, buf, len);
  }
  if (buf) WipeSecret(buf, static_cast<size_t>(len > 0 ? len : 0));
  if (!flayer) {
    FreeSu(s);
    return;
  }
  if (!s->name[0]) {
    Input("Plexer User: ", MAXSUNAME, INP_COOKED, su_fin, data, DropSu);
  } else if (!s->pw1[0]) {
    Input("User's UNIX Password: ", MAXSUPASS, INP_NOECHO, su_fin, data, DropSu);
  } else if (!s->pw2[0]) {
    Input("User's Plexer Password: ", MAXSUPASS, INP_NOECHO, su_fin, data, DropSu);
  } else {
    if (const char* answer = DoSu(s->up, s->name, s->pw2, s->pw1)) Msg(0, "%s", answer);
    FreeSu(s);
  }
}

void CmdSu(const CmdCall& call) {
  AclUser** up = &display->user;
  if (call.argc == 0) {
    Msg(0, "%s:%s plexer login", HostName, SockPath);
    InputSu(fore, up, nullptr);
  } else if (call.argc == 1) {
    InputSu(fore, up, call.args[0]);
  } else {
    // Passwords as command words would show in process lists, key
    // bindings and histories: they are only ever typed at the prompts.
    Msg(0, "%s: su: passwords are not taken as arguments; use \"su %s\" and answer the prompts", rc_name,
        call.args[0]);
    CmdFailed();
  }
}

void pass1(char* buf, int len, char* data) {
  auto* s = reinterpret_cast<PassState*>(data);
  if (len <= 0 || !*buf) {
    FreePass(s);
    return;
  }
  std::snprintf(s->first, sizeof s->first, "%.*s", len, buf);
  WipeSecret(buf, static_cast<size_t>(len));
  if (!flayer) {
    FreePass(s);
    return;
  }
  Input("Retype new password:", MAXNEWPASS, INP_NOECHO, pass2, data, DropPass);
}

void pass2(char* buf, int len, char* data) {
  auto* s = reinterpret_cast<PassState*>(data);
  AclUser* u = s->user;
  bool same = buf && len > 0 && std::strcmp(s->first, buf) == 0;
  if (buf) WipeSecret(buf, static_cast<size_t>(len > 0 ? len : 0));
  if (!same) {
    Msg(0, "[ Passwords don't match - checking turned off ]");
    SetPassword(u, nullptr);
  } else if (!s->first[0]) {
    Msg(0, "[ No password - no secure ]");
    SetPassword(u, nullptr);
  } else {
    char hash[256];
    if (MakePasswordHash(s->first, hash, sizeof hash) != 0) {
      Msg(0, "[ Could not encrypt the password - it is not changed ]");
    } else {
      SetPassword(u, hash);
      Msg(0, "[ Password set ]");
    }
    WipeSecret(hash, sizeof hash);
  }
  FreePass(s);
}

void CmdPassword(const CmdCall& call) {
  AclUser* u = InvokingUser();
  if (!u) return;
  if (call.argc == 1) {
    const char* arg = call.args[0];
    if (std::strcmp(arg, "none") == 0) {
      bool had = u->u_password && *u->u_password;
      SetPassword(u, nullptr);
      if (had) Msg(0, "Password checking disabled");
      return;
    }
    // A text that is no hash would lock every attach and -X out.  Only
    // the "$id$" methods are taken: an unquoted hash loses its "$" parts
    // to variable expansion and what is left may pass for an old one.
    if (arg[0] != '$' || !UsableHash(arg)) {
      Msg(0, "%s: password: not an encrypted password (give the hash in single quotes)", rc_name);
      return;
    }
    SetPassword(u, arg);
    return;
  }
  if (!fore || !flayer) {
    Msg(0, "%s: password: window required", rc_name);
    return;
  }
  auto* s = new (std::nothrow) PassState;
  if (!s) {
    Msg(0, "Out of memory.");
    return;
  }
  s->user = u;
  Input("New plexer password:", MAXNEWPASS, INP_NOECHO, pass1, reinterpret_cast<char*>(s), DropPass);
}
