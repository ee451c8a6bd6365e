// Minimal user list: names only.  The access-control code replaces this.
#include "acl/acls.h"

#include <cstdio>
#include <cstring>
#include <new>

AclUser* users = nullptr;

AclUser** FindUserPtr(const char* name) {
  AclUser** u = &users;
  for (; *u; u = &(*u)->u_next)
    if (!std::strcmp((*u)->u_name, name)) break;
  return u;
}

int UserAdd(const char* name, AclUser** up) {
  if (!up) up = FindUserPtr(name);
  if (*up) return 0;
  AclUser* u = new (std::nothrow) AclUser;
  if (!u) return -1;
  snprintf(u->u_name, sizeof u->u_name, "%s", name);
  *up = u;
  return 0;
}
