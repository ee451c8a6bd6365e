#include "acl/acls.h"

#include <pwd.h>
#include <shadow.h>
#include <syslog.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "acl/passhash.h"
#include "core/globals.h"
#include "core/identity.h"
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

namespace {

// A password given to su: present, not empty and not the 0xFF marker.
bool Given(const char* pw) { return pw && *pw && static_cast<unsigned char>(*pw) != 0xff; }

// The first 13 characters all from the traditional crypt alphabet.
bool CryptForm(const std::string& h) {
  if (h.size() < 13) return false;
  for (size_t i = 0; i < 13; i++) {
    unsigned char c = static_cast<unsigned char>(h[i]);
    if (!std::isalnum(c) && c != '.' && c != '/') return false;
  }
  return true;
}

}  // namespace

const char* DoSu(AclUser** up, const char* name, const char* pw, const char* syspw) {
  int failures = 0;
  AclUser* u = *FindUserPtr(name);
  if (!u) {
    failures++;
  } else {
    std::string hash;
    if (passwd* p = getpwnam(name))
      hash = p->pw_passwd ? p->pw_passwd : "";
    else if (!Given(pw))
      failures++;
    if (!CryptForm(hash)) {
      spwd* sp = getspnam(name);
      if (sp && sp->sp_pwdp)
        hash = sp->sp_pwdp;
      else
        failures++;
    }
    if (Given(syspw) ? hash.empty() || !PasswordMatches(syspw, hash.c_str()) : !hash.empty()) failures++;
    bool has = u->u_password && *u->u_password;
    if (Given(pw) ? !has || !PasswordMatches(pw, u->u_password) : has) failures++;
  }
  openlog("plexer", LOG_PID, LOG_AUTH);
  syslog(LOG_NOTICE, "%s: \"su %s\" %s for \"%s\"", SockPath, name, failures ? "failed" : "succeded",
         *up ? (*up)->u_name : "");
  closelog();
  if (failures) return "Sorry.";
  *up = u;
  return nullptr;
}
