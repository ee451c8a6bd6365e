// Session users and access control: the user list, the rights of every
// user on every window and command as bit arrays, groups, the umask, the
// permission checks and switching a display's user.
#pragma once

#include "acl/aclbits.h"
#include "copy/mark.h"

inline constexpr int MAXUSERNAMELEN = 20;

struct comm;

// Kept for the callers' old spelling.
inline constexpr int ACL_EXEC = PERM_EXEC;
inline constexpr int ACL_WRITE = PERM_WRITE;
inline constexpr int ACL_READ = PERM_READ;

struct AclGroupLink {
  AclUser* member = nullptr;
  AclGroupLink* next = nullptr;
};

struct AclUser {
  AclUser* u_next = nullptr;
  char u_name[MAXUSERNAMELEN + 1] = {};
  int u_Esc = -1;      // the user's command character
  int u_MetaEsc = -1;  // the user's literal-command character
  PasteRegister copybuffer;  // the paste buffer
  char* u_password = nullptr;  // hash; null or empty: none
  int u_detachwin = -1;        // window shown at the last detach
  int u_detachotherwin = -1;   // and the one before it
  int u_id = 0;                // the user's number: his bit in every array
  AclBits u_umask_w_bits[PERM_COUNT];  // what others get on windows he makes
  AclGroupLink* u_group = nullptr;     // users whose rights he also holds
};

// Creation order; the first user is the session owner.
extern AclUser* users;

// The user a command acts for: the current display's, else the owner.
AclUser* InvokingUser();
// Length in bits of every bit array; only grows.
extern int maxusercount;
// Rights a user gets where nothing more specific decides: on windows
// (execute, write, read) and on commands.
extern char default_w_bit[PERM_COUNT];
extern char default_c_bit[1];

// The user's slot in the user list, or the null slot at its end.
AclUser** FindUserPtr(const char* name);
// Adds a user at the place up (found by name when null).  A known user
// only takes the password when one is given.  0 made, 1 already known,
// -1 failure (also for the name "none").
int UserAdd(const char* name, const char* pass, AclUser** up);
// Removes a user: his displays are detached, his number gets the default
// rights back, and the session ends with the last user.  0, or -1 when
// there is no such user.
int UserDel(const char* name, AclUser** up);

// Empties the user's paste buffer, first stopping every paste that reads
// from inside it; 1 when there was no buffer.
int UserFreeCopyBuffer(AclUser* u);

// The place of the link naming u in a group list, searched through the
// members' own groups when depth > 0; the null place at the end otherwise.
AclGroupLink** FindGroupPtr(AclGroupLink** gp, const AclUser* u, int depth);
// Joins user to group (both made when unknown): 0 joined, 1 refused (a
// cycle), 2 already a direct member, -1 failure.
int AclLinkUser(const char* user, const char* group);
// Leaves every group.
void AclUnlinkAll(AclUser* u);

// Permission strings ("+rw-x", letters a e r w x) on one command, one
// window or, with a umask owner uu, on uu's umask (cmdsel: the command
// selector).  0, or -1 for a letter that does not apply.
int AclSetPermCmd(AclUser* u, const char* mode, int cmdnr);
int AclSetPermWin(AclUser* uu, AclUser* u, const char* mode, Window* w, bool cmdsel = false);
// The string on a target list: "#" windows, "?" commands, "*" both, or
// names of commands and windows separated by blanks or commas.
int AclSetPerm(AclUser* uu, AclUser* u, const char* mode, const char* targets);

// One user of a user-list operation; kind is the argument count (1-4),
// args the arguments after the user list.  0, 1 when the user could not
// be made or the rights failed, -1 refused.
int UserAcl(AclUser* uu, AclUser** up, const char* name, int kind, char** args);
// Copies the source's rights on every window and command to the target.
int UserAclCopy(AclUser** to, AclUser** from);
// The user-list operations of acladd, aclchg and umask; -1 stops them.
int UsersAcl(AclUser* uu, int argc, char** argv);
// Applies "[user[,user...]{+|-}rwxn" to u's umask; -1 with *err set.
int AclUmask(AclUser* u, const char* mask, const char** err);

// May the user use the command?  0 permitted, 1 refused, -1 for a right
// other than 0.  The check is made for EffectiveAclUser when one is set.
int AclCheckPermCmd(AclUser* u, int right, const comm* c);
// (AclCheckPermWin is declared with the bit arrays.)

// A new window's rights: copies of the creator's umask, or the defaults.
int NewWindowAcl(Window* w, AclUser* u);
void FreeWindowAcl(Window* w);
// Rights travel with the window records when numbers change.
void AclWinSwap(int a, int b);

// Commands that change who may do what; acladd with a user alone does not
// grant them.
bool AclAdminCommand(int cmdnr);

// Switches the display's user (the place *up) to name when both passwords
// are right; pw is the session password, syspw the system's, each "not
// given" when empty or the byte 0xFF.  Null on success, else "Sorry.".
const char* DoSu(AclUser** up, const char* name, const char* pw, const char* syspw);

// Frees every user and puts the rights back to their start.
void ResetAcl();
