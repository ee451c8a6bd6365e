#include "acl/acls.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/globals.h"
#include "core/settings.h"
#include "windows/window.h"

AclUser* users = nullptr;

AclUser** FindUserPtr(const char* name) {
  AclUser** up = &users;
  for (; *up; up = &(*up)->u_next)
    if (std::strcmp((*up)->u_name, name) == 0) break;
  return up;
}

int UserAdd(const char* name, AclUser** up) {
  if (!up) up = FindUserPtr(name);
  if (*up) return 0;
  if (std::strlen(name) > static_cast<size_t>(MAXUSERNAMELEN)) return -1;
  auto* u = new (std::nothrow) AclUser;
  if (!u) return -1;
  std::snprintf(u->u_name, sizeof u->u_name, "%s", name);
  u->u_Esc = DefaultEsc;
  u->u_MetaEsc = DefaultMetaEsc;
  *up = u;
  return 0;
}

// Until per-command rights exist only the session owner may run commands.
int AclCheckPermCmd(AclUser* u, int right, const comm* c) {
  (void)c;
  if (right != 0) return -1;
  if (EffectiveAclUser) u = EffectiveAclUser;
  return u && u == users ? 0 : 1;
}

void UserFreeCopyBuffer(AclUser* u) {
  PasteRegister& b = u->copybuffer;
  if (!b.buf) return;
  for (Window* p = windows; p; p = p->next) {
    Paster& pa = p->paster;
    if (pa.next_byte && pa.next_byte >= b.buf && pa.next_byte <= b.buf + b.len) FreePaster(&pa);
  }
  std::free(b.buf);
  b.buf = nullptr;
  b.len = 0;
}

// Every user may use every window: there are no per-window rights.
int NewWindowAcl(Window*, AclUser*) { return 0; }
void FreeWindowAcl(Window*) {}

int AclCheckPermWin(AclUser*, int, Window*) { return 0; }
