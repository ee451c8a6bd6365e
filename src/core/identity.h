// Who runs this session and where it lives.
#pragma once

#include <pwd.h>
#include <sys/types.h>

extern char version[120];
extern int nversion;

extern uid_t own_uid;  // the session owner
extern uid_t real_uid, eff_uid;
extern gid_t real_gid, eff_gid;
inline constexpr int MAXLOGINLEN = 20;
extern char LoginName[MAXLOGINLEN + 1];
extern passwd* ppp;
// Wipes the account's password hash from ppp: only the attacher's lock
// ever needs it.
void ForgetAccountHash();
extern char* home;
extern char HostName[256];
extern char SockPath[1024];
extern char* SockName;
extern pid_t MasterPid;

// A session of another user (-r user/name) and that user's identity.
extern char* multi;
extern int multiattach;
extern uid_t multi_uid;
extern char* multi_home;
