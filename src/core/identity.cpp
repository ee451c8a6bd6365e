/*
 * Holds the session's identity as plain globals and can wipe the account's password hash from
 * memory.
 */
#include "core/identity.h"

#include <unistd.h>

#include <cstring>

char version[120];
int nversion;

uid_t own_uid;
// The ids of this process until start-up decides which to keep.
uid_t real_uid = getuid(), eff_uid = geteuid();
gid_t real_gid = getgid(), eff_gid = getegid();
char LoginName[MAXLOGINLEN + 1];
passwd* ppp;
char* home;
char HostName[256];
char SockPath[1024];
char* SockName;
pid_t MasterPid;

char* multi;
int multiattach;
uid_t multi_uid;
char* multi_home;

void ForgetAccountHash() {
  if (!ppp || !ppp->pw_passwd) return;
  // A plain memset could be optimised away here. The null pointer makes a second call return
  // early.
  explicit_bzero(ppp->pw_passwd, std::strlen(ppp->pw_passwd));
  ppp->pw_passwd = nullptr;
}
