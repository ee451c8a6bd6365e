// Session users and access control.
#pragma once

#include "copy/mark.h"

inline constexpr int MAXUSERNAMELEN = 20;

struct comm;
struct Window;

// The rights a user can have on a window.
inline constexpr int ACL_EXEC = 0;
inline constexpr int ACL_WRITE = 1;
inline constexpr int ACL_READ = 2;

struct AclUser {
  AclUser* u_next = nullptr;
  char u_name[MAXUSERNAMELEN + 1] = {};
  int u_Esc = -1;      // the user's command character
  int u_MetaEsc = -1;  // the user's literal-command character
  PasteRegister copybuffer;  // the paste buffer
  char* u_password = nullptr;  // hash; null or empty: none
  int u_detachwin = -1;        // window shown at the last detach
  int u_detachotherwin = -1;   // and the one before it
};

// Creation order; the first user is the session owner.
extern AclUser* users;

// The user's slot in the user list, or the null slot at its end.
AclUser** FindUserPtr(const char* name);
// Adds a user (nothing when it exists); 0 or -1.
int UserAdd(const char* name, AclUser** up);

// Empties the user's paste buffer, first stopping every paste that reads
// from inside it.
void UserFreeCopyBuffer(AclUser* u);

// Switches the display's user (the place *up) to name when both passwords
// are right; pw is the session password, syspw the system's, each "not
// given" when empty or the byte 0xFF.  Null on success, else "Sorry.".
const char* DoSu(AclUser** up, const char* name, const char* pw, const char* syspw);

// May the user use the command?  0 permitted, 1 refused, -1 for a right
// other than 0.  The check is made for EffectiveAclUser when one is set.
int AclCheckPermCmd(AclUser* u, int right, const comm* c);

// May the user use the window in that way?  0 permitted, 1 refused.
int AclCheckPermWin(AclUser* u, int mode, Window* w);
