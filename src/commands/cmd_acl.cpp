// Access-control commands: they check what they are given, so that a
// malformed permission string, an unknown target or user each gets its
// own message, and hand the rest to the user-list operations.
#include "commands/cmd_acl.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "acl/acls.h"
#include "acl/passhash.h"
#include "commands/comm.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/report.h"
#include "windows/window.h"

namespace {

const char* Name(const CmdCall& call) { return comms[static_cast<size_t>(call.nr)].name; }

bool ListSeparator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '='; }

// Whether the user list names u (or means everybody with "*").
bool Names(const char* list, const char* u) {
  size_t n = std::strlen(u);
  for (const char* s = list; *s;) {
    while (*s && ListSeparator(*s)) s++;
    const char* e = s;
    while (*e && !ListSeparator(*e)) e++;
    if (static_cast<size_t>(e - s) == n && std::strncmp(s, u, n) == 0) return true;
    s = e;
  }
  return false;
}

bool GoodPermString(const char* s) {
  if (!*s) return false;
  for (; *s; s++)
    if (!std::strchr("+-aerwx", *s)) return false;
  return true;
}

// The first target of a list that is neither a command nor a window, or
// empty when all are known.
std::string BadTarget(const char* s) {
  while (*s) {
    if (*s == '*') return {};
    if (*s == '#' || *s == '?') {
      s++;
      continue;
    }
    const char* e = s;
    while (*e && *e != ' ' && *e != '\t' && *e != ',') e++;
    std::string name(s, static_cast<size_t>(e - s));
    s = *e ? e + 1 : e;
    if (FindCommnr(name.c_str()) >= 0) continue;
    int n = name.empty() ? 0 : WindowByNoN(name.c_str());
    if (n < 0 || n >= MAXWIN || !wtab[n]) return name.empty() ? std::string("\"\"") : name;
  }
  return {};
}

// acladd, addacl, aclchg and chacl.
void ChangeAcl(const CmdCall& call) {
  int argc = call.argc;
  char** args = call.args;
  const char* list = args[0];
  if (argc == 1 && std::strchr(list, '=')) {
    const char* src = std::strrchr(list, '=') + 1;
    if (!*FindUserPtr(src)) {
      Msg(0, "%s: %s: unknown user %s", rc_name, Name(call), src);
      CmdFailed();
      return;
    }
  }
  if (argc == 2 || argc == 4) {
    // Only a hash: a clear-text password never becomes a command word.
    if (args[1][0] != '$' || !UsableHash(args[1])) {
      Msg(0, "%s: %s: not an encrypted password (give the hash in single quotes)", rc_name, Name(call));
      CmdFailed();
      return;
    }
  }
  if (argc >= 3) {
    const char* perm = args[argc - 2];
    if (!GoodPermString(perm)) {
      Msg(0, "%s: %s: bad permission string '%s' (use + and - with a, e, r, w, x)", rc_name, Name(call), perm);
      CmdFailed();
      return;
    }
    std::string bad = BadTarget(args[argc - 1]);
    if (!bad.empty()) {
      Msg(0, "%s: %s: no command or window %s", rc_name, Name(call), bad.c_str());
      CmdFailed();
      return;
    }
  }
  bool nobody = Names(list, "nobody") && (argc >= 2 || *FindUserPtr("nobody"));
  if (UsersAcl(nullptr, argc, args) < 0) {
    if (nobody)
      Msg(0, "%s: %s: the user nobody cannot be changed", rc_name, Name(call));
    else
      Msg(0, "%s: %s: a user's rights cannot be copied onto himself", rc_name, Name(call));
    CmdFailed();
  }
}

}  // namespace

void CmdAcladd(const CmdCall& call) { ChangeAcl(call); }
void CmdAddacl(const CmdCall& call) { ChangeAcl(call); }
void CmdAclchg(const CmdCall& call) { ChangeAcl(call); }
void CmdChacl(const CmdCall& call) { ChangeAcl(call); }

void CmdAcldel(const CmdCall& call) {
  const char* name = call.args[0];
  AclUser** up = FindUserPtr(name);
  if (!*up) {
    Msg(0, "%s: acldel: unknown user %s", rc_name, name);
    CmdFailed();
    return;
  }
  // Removing oneself would detach the very display that asked; removing
  // the owner would leave the session to whoever comes next in the list.
  if (*up == AclInvokingUser()) {
    Msg(0, "%s: acldel: you cannot remove yourself", rc_name);
    CmdFailed();
    return;
  }
  if (*up == users) {
    Msg(0, "%s: acldel: %s owns the session and cannot be removed", rc_name, name);
    CmdFailed();
    return;
  }
  bool interactive = call.interactive;
  UserDel(name, up);
  if (interactive && display) Msg(0, "%s removed from acl database", name);
}

void CmdAclgrp(const CmdCall& call) {
  const char* name = call.args[0];
  AclUser* u = *FindUserPtr(name);
  if (call.argc == 1) {
    if (!u) {
      if (call.interactive) Msg(0, "User %s does not exist.", name);
      CmdFailed();
      return;
    }
    std::string groups;
    int n = 0;
    for (AclGroupLink* g = u->u_group; g; g = g->next, n++) {
      if (groups.size() >= 200) continue;
      if (!groups.empty()) groups += ' ';
      groups += g->member->u_name;
    }
    if (groups.size() > 200) groups.resize(200);
    Msg(0, "%s's group%s: %s.", name, n == 1 ? "" : "s", n ? groups.c_str() : "none");
    return;
  }
  const char* group = call.args[1];
  if (std::strcmp(group, "none") == 0) {
    if (u) AclUnlinkAll(u);
    return;
  }
  switch (AclLinkUser(name, group)) {
    case 0:
      if (call.interactive) Msg(0, "User %s joined acl-group %s", name, group);
      break;
    case 1:
      Msg(0, "%s: aclgrp: %s cannot join %s: the groups would form a cycle", rc_name, name, group);
      CmdFailed();
      break;
    case 2:
      Msg(0, "%s: aclgrp: %s is already in acl-group %s", rc_name, name, group);
      break;
    default:
      Msg(0, "%s: aclgrp: cannot make user %s or %s", rc_name, name, group);
      CmdFailed();
      break;
  }
}

void CmdAclumask(const CmdCall& call) {
  AclUser* u = AclInvokingUser();
  if (!u) return;
  for (int i = 0; i < call.argc; i++) {
    const char* err = nullptr;
    if (AclUmask(u, call.args[i], &err)) {
      Msg(0, "umask: %s\n", err);
      CmdFailed();
    }
  }
}

void CmdUmask(const CmdCall& call) { CmdAclumask(call); }
