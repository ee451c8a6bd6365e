/*
 * Keeps the session's users in a linked list and their rights in bit arrays, where a user's number
 * picks the same bit everywhere: per command, per window and in each user's umask for windows to
 * come. UserAdd hands out the lowest free number and grows the arrays when none is left; UserDel
 * puts the number's bits back to the defaults. User-list operations run from UsersAcl through
 * UserAcl to AclSetPerm, which changes the bits. The checks try the owner, the user's own bit and
 * then his groups.
 */
#include "acl/acls.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <pwd.h>
#include <shadow.h>
#include <syslog.h>

#include <cctype>
#include <string>

#include "acl/passhash.h"
#include "commands/comm.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/display.h"
#include "windows/window.h"

AclUser* users = nullptr;
int maxusercount = 0;
// Least privilege: a user holds nothing he was not given.
char default_w_bit[PERM_COUNT] = {0, 0, 0};
char default_c_bit[1] = {0};

namespace {

// The numbers in use; a set bit keeps UserAdd from handing that number out again.
AclBits userbits;
// Indexed by command number; bit n is user n's right to execute that command.
std::array<AclBits, NCOMMS> cmd_bits;

// Deeper group chains than this are not followed (links never form a
// cycle, but a check must end whatever the lists hold).
inline constexpr int kMaxGroupDepth = 64;

bool IsNobody(const AclUser* u) { return std::strcmp(u->u_name, "nobody") == 0; }

// Does no hashing: DoSu later hands the stored text to PasswordMatches as the hash. The old text
// is wiped and freed before pass is read, so pass must not point into it.
void SetPassword(AclUser* u, const char* pass) {
  if (u->u_password) {
    WipeSecret(u->u_password, std::strlen(u->u_password));
    std::free(u->u_password);
  }
  u->u_password = pass ? SaveStr(pass) : nullptr;
}

// Frees only what the user owns. Links in other users' groups may still point at him, so UserDel
// removes those first.
void FreeUser(AclUser* u) {
  AclUnlinkAll(u);
  UserFreeCopyBuffer(u);
  SetPassword(u, nullptr);
  delete u;
}

// Grows every array of the session by 8 users.
int GrowAll() {
  int n = maxusercount;
  if (GrowBitfield(&userbits, n, 8, 0)) return -1;
  for (AclBits& b : cmd_bits)
    if (GrowBitfield(&b, n, 8, default_c_bit[0])) return -1;
  // A user whom UserAdd is still building is already in the list with empty umask arrays; they are
  // skipped here and sized after this call.
  for (AclUser* u = users; u; u = u->u_next)
    for (int i = 0; i < PERM_COUNT; i++)
      if (!u->u_umask_w_bits[i].empty() && GrowBitfield(&u->u_umask_w_bits[i], n, 8, default_w_bit[i])) return -1;
  for (Window* w = windows; w; w = w->next) {
    for (int i = 0; i < PERM_COUNT; i++)
      if (GrowBitfield(&w->acl_bits[i], n, 8, default_w_bit[i])) return -1;
    if (GrowBitfield(&w->activity_notify, n, 8, 0) || GrowBitfield(&w->silence_notify, n, 8, 0)) return -1;
  }
  // Raised last: after a failure partway, a later attempt starts from the same n and rebuilds
  // arrays that had already grown to the same n + 8 bits.
  maxusercount += 8;
  return 0;
}

void Unlink(AclUser* u) {
  for (AclUser** up = &users; *up; up = &(*up)->u_next)
    if (*up == u) {
      *up = u->u_next;
      return;
    }
}

void ReleaseWriteLock(Window* w, const AclUser* u) {
  if (w->write_lock_user != u) return;
  w->write_lock_user = nullptr;
  if (w->write_lock == 2) w->write_lock = 1;
}

// Whether a member of u's groups (or of theirs) passes the check.
template <typename Check>
bool GroupPermits(AclUser* u, int depth, Check check) {
  if (depth > kMaxGroupDepth) return false;
  // The checks put EffectiveAclUser in place of the user they are handed, so it must be null here
  // or they would test him again instead of the member.
  ScopedCurrent<AclUser> none(EffectiveAclUser, nullptr);
  // The owner passes every valid check, so whoever has the owner among his groups passes too.
  for (AclGroupLink* g = u->u_group; g; g = g->next)
    if (check(g->member) || GroupPermits(g->member, depth + 1, check)) return true;
  return false;
}

bool Separator(char c) { return c == ' ' || c == '\t' || c == ','; }
bool ListSeparator(char c) { return Separator(c) || c == '='; }

// Calls fn for each name of a user list ("*": every user but "nobody");
// stops at the first negative result and returns it.
template <typename Fn>
int ForEachListed(const char* list, Fn fn) {
  if (std::strcmp(list, "*") == 0) {
    // Walks the slots, not the users: once fn has removed a user, the slot already holds the one
    // after him.
    for (AclUser** up = &users; *up;) {
      AclUser* u = *up;
      int r = IsNobody(u) ? 0 : fn(up, u->u_name);
      if (r < 0) return r;
      // The user may have been removed by then ("?" in a umask).
      if (*up == u) up = &u->u_next;
    }
    return 0;
  }
  for (const char* s = list; *s;) {
    while (*s && ListSeparator(*s)) s++;
    const char* e = s;
    while (*e && !ListSeparator(*e)) e++;
    if (e > s) {
      char name[MAXUSERNAMELEN + 1];
      // Names are cut to 20 characters just as UserAdd cuts them, so an overlong name still finds
      // the user made from it.
      std::snprintf(name, sizeof name, "%.*s", static_cast<int>(e - s), s);
      // The slot is looked up afresh for each name, because fn may add or remove users and so move
      // the end of the list.
      int r = fn(FindUserPtr(name), name);
      if (r < 0) return r;
    }
    s = e;
  }
  return 0;
}

}  // namespace

int AclUserIndex(const AclUser* u) { return u ? u->u_id : -1; }

AclUser* AclInvokingUser() {
  if (EffectiveAclUser) return EffectiveAclUser;
  return display && display->user ? display->user : users;
}

void AclNotify(AclBits* b, const AclUser* u, bool on) {
  if (!u) return;
  size_t need = static_cast<size_t>(u->u_id / 8 + 1);
  // Only switching on needs room: user 8 takes 8 / 8 + 1 = 2 bytes. A bit beyond the end already
  // reads as unset.
  if (on && b->size() < need) b->resize(need, 0);
  AclBitSet(*b, u->u_id, on);
}

void AclNotifyAllUsers(AclBits* b, bool on) {
  for (AclUser* u = users; u; u = u->u_next) AclNotify(b, u, on);
}

bool AclNotifyEmpty(const AclBits& b) {
  for (unsigned char c : b)
    if (c) return false;
  return true;
}

AclUser* InvokingUser() { return display && display->user ? display->user : users; }

// The slot lies inside the preceding user's record (or is the list head), so it is good only until
// that user is freed.
AclUser** FindUserPtr(const char* name) {
  AclUser** up = &users;
  for (; *up; up = &(*up)->u_next)
    if (std::strcmp((*up)->u_name, name) == 0) break;
  return up;
}

// A given up is not checked against the name: it must be the name's own slot or the null slot at
// the end, since the new user is written there with a null u_next.
int UserAdd(const char* name, const char* pass, AclUser** up) {
  if (!up) up = FindUserPtr(name);
  if (*up) {
    if (pass) SetPassword(*up, pass);
    return 1;
  }
  if (std::strcmp(name, "none") == 0) return -1;
  auto* u = new (std::nothrow) AclUser;
  if (!u) return -1;
  std::snprintf(u->u_name, sizeof u->u_name, "%.*s", MAXUSERNAMELEN, name);
  u->u_Esc = DefaultEsc;
  u->u_MetaEsc = DefaultMetaEsc;
  if (pass) SetPassword(u, pass);
  *up = u;

  // Gaps left by UserDel are filled first. With 0 to 7 in use, n stops at 8, equal to
  // maxusercount, and GrowAll makes room for 8 to 15.
  int n = 0;
  while (n < maxusercount && AclBitIsSet(userbits, n)) n++;
  if (n == maxusercount && GrowAll()) {
    Unlink(u);
    FreeUser(u);
    return -1;
  }
  // Must be set before the AclSetPerm calls below, which find the user's bits by it.
  u->u_id = n;
  AclBitSet(userbits, n, true);

  if (n == 0) AclSetPerm(nullptr, u, "+a", "#?");
  if (IsNobody(u)) {
    // The order matters: this clears every window and command right, and the calls after it give
    // back execution of four commands.
    AclSetPerm(nullptr, u, "-rwx", "#?");
    AclSetPerm(nullptr, u, "+x", "su");
    AclSetPerm(nullptr, u, "+x", "detach");
    AclSetPerm(nullptr, u, "+x", "displays");
    AclSetPerm(nullptr, u, "+x", "version");
  }
  try {
    for (int i = 0; i < PERM_COUNT; i++) {
      u->u_umask_w_bits[i].assign(static_cast<size_t>(maxusercount / 8), default_w_bit[i] ? 0xff : 0);
      // Whatever the defaults, the user starts with all rights on the windows he makes, as
      // NewWindowAcl copies these arrays.
      AclBitSet(u->u_umask_w_bits[i], n, true);
    }
  } catch (const std::bad_alloc&) {
    Unlink(u);
    // Gives the number back; the earlier failure path had not marked one yet.
    AclBitSet(userbits, n, false);
    FreeUser(u);
    return -1;
  }
  return 0;
}

int UserDel(const char* name, AclUser** up) {
  if (!up) up = FindUserPtr(name);
  AclUser* u = *up;
  if (!u) return -1;
  Display* old = display;
  bool old_gone = false;
  for (Display* d = displays; d;) {
    // Read first, so the walk does not depend on d outliving Detach.
    Display* next = d->next;
    if (d->user == u) {
      if (d == old) old_gone = true;
      display = d;
      Detach(DETACH_REMOTE);
    }
    d = next;
  }
  display = old_gone ? nullptr : old;

  Unlink(u);
  // Links to the user must go before he is freed, or group checks would follow a dangling member.
  // His own links go in FreeUser.
  for (AclUser* o = users; o; o = o->u_next)
    for (AclGroupLink** gp = &o->u_group; *gp;) {
      if ((*gp)->member == u) {
        AclGroupLink* g = *gp;
        *gp = g->next;
        delete g;
      } else {
        gp = &(*gp)->next;
      }
    }

  int n = u->u_id;
  AclBitSet(userbits, n, false);
  // With uu null, AclSetPerm gives the name "?" no special treatment, so deleting "?" does not
  // lead back into UserDel.
  AclSetPerm(nullptr, u, default_w_bit[PERM_READ] ? "+r" : "-r", "#");
  AclSetPerm(nullptr, u, default_w_bit[PERM_WRITE] ? "+w" : "-w", "#");
  AclSetPerm(nullptr, u, default_w_bit[PERM_EXEC] ? "+x" : "-x", "#");
  AclSetPerm(nullptr, u, default_c_bit[0] ? "+x" : "-x", "?");
  // Whoever gets the number next starts clean: no notices, no locks, and
  // only the default rights on windows made later.
  for (Window* w = windows; w; w = w->next) {
    ReleaseWriteLock(w, u);
    AclBitSet(w->activity_notify, n, false);
    AclBitSet(w->silence_notify, n, false);
  }
  for (AclUser* o = users; o; o = o->u_next)
    for (int i = 0; i < PERM_COUNT; i++) AclBitSet(o->u_umask_w_bits[i], n, default_w_bit[i]);
  if (EffectiveAclUser == u) EffectiveAclUser = nullptr;
  FreeUser(u);
  if (!users) Finit(0);
  return 0;
}

int UserFreeCopyBuffer(AclUser* u) {
  PasteRegister& b = u->copybuffer;
  if (!b.buf) return 1;
  for (Window* p = windows; p; p = p->next) {
    Paster& pa = p->paster;
    // The upper bound is included: a paste that has read all 5 bytes of a 5-byte buffer stands at
    // buf + 5 and still counts. Pasters must be stopped before the buffer is freed.
    if (pa.next_byte && pa.next_byte >= b.buf && pa.next_byte <= b.buf + b.len) FreePaster(&pa);
  }
  std::free(b.buf);
  b.buf = nullptr;
  b.len = 0;
  return 0;
}

// Depth 0 searches this list alone. From depth 1 the members' groups are searched too, so the slot
// found may lie in another user's list.
AclGroupLink** FindGroupPtr(AclGroupLink** gp, const AclUser* u, int depth) {
  for (; *gp; gp = &(*gp)->next) {
    if ((*gp)->member == u) return gp;
    if (depth > 0 && depth <= kMaxGroupDepth) {
      AclGroupLink** found = FindGroupPtr(&(*gp)->member->u_group, u, depth + 1);
      if (*found) return found;
    }
  }
  return gp;
}

int AclLinkUser(const char* user, const char* group) {
  AclUser** up = FindUserPtr(user);
  if (!*up && UserAdd(user, nullptr, up) < 0) return -1;
  AclUser* u = *up;
  // Looked up only now: if both names are new, adding the user has just filled the old end slot,
  // and the group needs the new one.
  AclUser** gp = FindUserPtr(group);
  if (!*gp && UserAdd(group, nullptr, gp) < 0) return -1;
  AclUser* g = *gp;
  // If a is already in group b, joining b to a is refused, because b is found among a's groups.
  if (u == g || *FindGroupPtr(&g->u_group, u, 1)) return 1;
  // Depth 0 looks for a direct link only, so a user may join a group he already reaches through
  // another one. The null slot returned otherwise is where the link goes.
  AclGroupLink** place = FindGroupPtr(&u->u_group, g, 0);
  if (*place) return 2;
  auto* link = new (std::nothrow) AclGroupLink;
  if (!link) return -1;
  link->member = g;
  *place = link;
  return 0;
}

void AclUnlinkAll(AclUser* u) {
  while (AclGroupLink* g = u->u_group) {
    u->u_group = g->next;
    delete g;
  }
}

int AclSetPermCmd(AclUser* u, const char* mode, int cmdnr) {
  if (cmdnr < 0 || cmdnr >= NCOMMS) return -1;
  bool add = true;
  for (const char* m = mode; *m; m++) {
    switch (*m) {
      case '+': add = true; break;
      case '-': add = false; break;
      case 'a':
      case 'e':
      case 'x': AclBitSet(cmd_bits[static_cast<size_t>(cmdnr)], u->u_id, add); break;
      case 'r':
      // Accepted without effect, since AclSetPerm passes one mode string to windows and commands
      // alike.
      case 'w': break;
      // Letters before an unknown one have already taken effect.
      default: return -1;
    }
  }
  return 0;
}

int AclSetPermWin(AclUser* uu, AclUser* u, const char* mode, Window* w, bool cmdsel) {
  if (!uu && !w) return -1;
  // With uu given, w is not used: the change goes to his umask and reaches only windows he makes
  // later.
  AclBits* bits = uu ? uu->u_umask_w_bits : w->acl_bits;
  bool add = true;
  for (const char* m = mode; *m; m++) {
    int from, to;
    switch (*m) {
      case '+': add = true; continue;
      case '-': add = false; continue;
      case 'a': from = 0, to = PERM_COUNT - 1; break;
      case 'r': from = to = PERM_READ; break;
      case 'w': from = to = PERM_WRITE; break;
      case 'x': from = to = PERM_EXEC; break;
      default: return -1;
    }
    for (int i = from; i <= to; i++) {
      AclBitSet(bits[i], u->u_id, add);
      // Whoever loses the write right on a window also loses his lock on it. A umask change
      // concerns no existing window, so it releases nothing.
      if (!uu && i == PERM_WRITE && !add) ReleaseWriteLock(w, u);
    }
  }
  if (uu && std::strcmp(u->u_name, "?") == 0) {
    // The rights of users not known yet become the defaults.
    if (cmdsel) {
      default_c_bit[0] = AclBitIsSet(uu->u_umask_w_bits[PERM_EXEC], u->u_id);
    } else {
      for (int i = 0; i < PERM_COUNT; i++) default_w_bit[i] = AclBitIsSet(uu->u_umask_w_bits[i], u->u_id);
    }
    // The defaults are set before this call, so the number of "?" goes back with the new ones. It
    // frees u, and callers must not touch him afterwards.
    UserDel(u->u_name, nullptr);
  }
  return 0;
}

int AclSetPerm(AclUser* uu, AclUser* u, const char* mode, const char* s) {
  // Worked out beforehand, because u may be freed by the time the answer is needed.
  const bool question = std::strcmp(u->u_name, "?") == 0;
  while (*s) {
    switch (*s) {
      case '*':
        // Whatever follows the asterisk in the list is not read.
        return AclSetPerm(uu, u, mode, "#?");
      case '#':
        if (uu) {
          if (AclSetPermWin(uu, u, mode, nullptr, false)) return -1;
          if (question) return 0;  // "?" is gone now
        } else {
          int r = 0;
          for (Window* w = windows; w; w = w->next) r |= AclSetPermWin(nullptr, u, mode, w);
          if (r) return -1;
        }
        s++;
        break;
      case '?':
        if (uu) {
          if (AclSetPermWin(uu, u, mode, nullptr, true)) return -1;
          if (question) return 0;
        } else {
          int r = 0;
          for (int i = 0; i < NCOMMS; i++) r |= AclSetPermCmd(u, mode, i);
          if (r) return -1;
        }
        s++;
        break;
      default: {
        const char* e = s;
        while (*e && !Separator(*e)) e++;
        std::string name(s, static_cast<size_t>(e - s));
        s = *e ? e + 1 : e;
        // Commands are tried first, so a word that names a command never selects a window.
        int nr = FindCommnr(name.c_str());
        if (nr >= 0) {
          if (AclSetPermCmd(u, mode, nr)) return -1;
          break;
        }
        // An empty name is read as a number: window 0.
        int n = name.empty() ? 0 : WindowByNoN(name.c_str());
        if (n < 0 || n >= MAXWIN || !wtab[n]) return -1;
        if (AclSetPermWin(nullptr, u, mode, wtab[n])) return -1;
        break;
      }
    }
  }
  return 0;
}

bool AclAdminCommand(int nr) {
  switch (nr) {
    case RC_ACLADD:
    case RC_ACLCHG:
    case RC_ACLDEL:
    case RC_ACLGRP:
    case RC_ADDACL:
    case RC_CHACL:
    case RC_MULTIUSER:
      return true;
    default:
      return false;
  }
}

int UserAcl(AclUser* uu, AclUser** up, const char* name, int kind, char** args) {
  // The negative result also ends the list in ForEachListed, so names after "nobody" are not
  // processed.
  if (*up && IsNobody(*up)) return -1;
  if (kind >= 2 && kind <= 4 && std::strcmp(name, "nobody") == 0) return -1;
  // The kind fixes what args holds: nothing for 1, a password for 2, mode and targets for 3, and
  // password, mode and targets for 4. A user already known is accepted in each case, as UserAdd
  // then returns 1.
  switch (kind) {
    case 1: {
      if (UserAdd(name, nullptr, up) < 0) return 1;
      // Every right on every window, every command but the ones that
      // hand out rights: those only by an explicit grant.
      if (AclSetPerm(nullptr, *up, "+a", "#")) return 1;
      for (int i = 0; i < NCOMMS; i++)
        if (!AclAdminCommand(i)) AclSetPermCmd(*up, "+x", i);
      return 0;
    }
    case 2:
      return UserAdd(name, args[0], up) < 0 ? 1 : 0;
    case 3:
      if (UserAdd(name, nullptr, up) < 0) return 1;
      return AclSetPerm(uu, *up, args[0], args[1]) ? 1 : 0;
    case 4:
      if (UserAdd(name, args[0], up) < 0) return 1;
      return AclSetPerm(uu, *up, args[1], args[2]) ? 1 : 0;
    default:
      return -1;
  }
}

// Clears as well as sets: rights the target had and the source lacks are lost. Umask, groups and
// password are not copied.
int UserAclCopy(AclUser** to, AclUser** from) {
  AclUser* t = *to;
  AclUser* f = *from;
  if (!t || !f || t->u_id == f->u_id) return -1;
  for (Window* w = windows; w; w = w->next)
    for (int i = 0; i < PERM_COUNT; i++) {
      bool on = AclBitIsSet(w->acl_bits[i], f->u_id);
      AclBitSet(w->acl_bits[i], t->u_id, on);
      if (i == PERM_WRITE && !on) ReleaseWriteLock(w, t);
    }
  for (AclBits& b : cmd_bits) AclBitSet(b, t->u_id, AclBitIsSet(b, f->u_id));
  return 0;
}

int UsersAcl(AclUser* uu, int argc, char** argv) {
  const char* list = argv[0];
  // The last "=" divides the text: "ann,bob=carol" as the only argument gives ann and bob the
  // rights of carol.
  const char* eq = std::strrchr(list, '=');
  if (argc == 1 && eq) {
    AclUser** from = FindUserPtr(eq + 1);
    std::string targets(list, static_cast<size_t>(eq - list));
    return ForEachListed(targets.c_str(), [&](AclUser** up, const char*) { return UserAclCopy(up, from) ? -1 : 0; });
  }
  // The argument count becomes the kind in UserAcl. A result of 1 for one user neither stops the
  // list nor reaches the caller.
  int r = ForEachListed(list, [&](AclUser** up, const char* name) { return UserAcl(uu, up, name, argc, argv + 1); });
  return r < 0 ? -1 : 0;
}

int AclUmask(AclUser* u, const char* mask, const char** err) {
  const char* sign = std::strpbrk(mask, "+-");
  if (!sign) {
    *err = "Bad argument. Should be ``[user[,user...]{+|-}rwxn''.";
    return -1;
  }
  char mode[16];
  std::snprintf(mode, sizeof mode, "%s", sign);
  std::string given(mask, static_cast<size_t>(sign - mask));
  bool commands = given == "??";
  std::string list = commands ? std::string(1, '?') : given.empty() ? std::string(1, '*') : given;
  char selector[2] = {commands ? '?' : '#', 0};
  char* argv[] = {list.data(), mode, selector, nullptr};
  if (UsersAcl(u, 3, argv)) {
    *err = "UsersAcl failed. Hmmm.";
    return -1;
  }
  return 0;
}

int AclCheckPermWin(AclUser* u, int right, Window* w) {
  if (right < 0 || right >= PERM_COUNT) return -1;
  if (EffectiveAclUser) u = EffectiveAclUser;
  if (!u || !w) return 1;
  // The session owner cannot lock himself out of his own session.
  if (u == users) return 0;
  if (AclBitIsSet(w->acl_bits[right], u->u_id)) return 0;
  return GroupPermits(u, 0, [&](AclUser* m) { return AclCheckPermWin(m, right, w) == 0; }) ? 0 : 1;
}

int AclCheckPermCmd(AclUser* u, int right, const comm* c) {
  if (right != PERM_EXEC) return -1;
  if (EffectiveAclUser) u = EffectiveAclUser;
  // The position of c within comms picks the bit array, so c must point into that table.
  if (!u || !c || c < comms.data() || c >= comms.data() + NCOMMS) return 1;
  if (u == users) return 0;
  const AclBits& b = cmd_bits[static_cast<size_t>(c - comms.data())];
  if (AclBitIsSet(b, u->u_id)) return 0;
  return GroupPermits(u, 0, [&](AclUser* m) { return AclCheckPermCmd(m, right, c) == 0; }) ? 0 : 1;
}

int NewWindowAcl(Window* w, AclUser* u) {
  size_t bytes = static_cast<size_t>(maxusercount / 8);
  try {
    w->activity_notify.assign(bytes, 0);
    w->silence_notify.assign(bytes, 0);
    for (int i = 0; i < PERM_COUNT; i++) {
      if (u && !u->u_umask_w_bits[i].empty()) {
        // A copy, so later umask changes leave existing windows as they are.
        w->acl_bits[i] = u->u_umask_w_bits[i];
        w->acl_bits[i].resize(bytes, 0);
      } else {
        w->acl_bits[i].assign(bytes, default_w_bit[i] ? 0xff : 0);
      }
    }
  } catch (const std::bad_alloc&) {
    // Leaves the arrays empty, where each bit reads as unset.
    FreeWindowAcl(w);
    return -1;
  }
  return 0;
}

void FreeWindowAcl(Window* w) {
  // Swapping with a temporary releases the storage, which clear() need not do.
  for (AclBits& b : w->acl_bits) AclBits().swap(b);
  AclBits().swap(w->activity_notify);
  AclBits().swap(w->silence_notify);
}

// The bit arrays are members of Window, not of a table kept by window number, so there is nothing
// to exchange.
void AclWinSwap(int, int) {}

void ResetAcl() {
  while (AclUser* u = users) {
    users = u->u_next;
    FreeUser(u);
  }
  // The count must fall to 0 together with the arrays; the next UserAdd then grows from nothing
  // and gives out number 0.
  maxusercount = 0;
  AclBits().swap(userbits);
  for (AclBits& b : cmd_bits) AclBits().swap(b);
  default_w_bit[0] = default_w_bit[1] = default_w_bit[2] = 0;
  default_c_bit[0] = 0;
}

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
  // Failures are counted instead of returned at once, so both outcomes reach the log and the
  // caller gets the same answer whichever test failed.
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
    // A password field such as "x" is shorter than 13 characters, so the hash is taken from the
    // shadow entry.
    if (!CryptForm(hash)) {
      spwd* sp = getspnam(name);
      if (sp && sp->sp_pwdp)
        hash = sp->sp_pwdp;
      else
        failures++;
    }
    // A password that was given must match an existing hash; one that was not given passes only if
    // there is no hash. The session password below follows the same rule, and both must pass.
    if (Given(syspw) ? hash.empty() || !PasswordMatches(syspw, hash.c_str()) : !hash.empty()) failures++;
    bool has = u->u_password && *u->u_password;
    if (Given(pw) ? !has || !PasswordMatches(pw, u->u_password) : has) failures++;
    WipeSecret(hash.data(), hash.size());
  }
  openlog("plexer", LOG_PID, LOG_AUTH);
  // Logged before *up changes, so the entry names the user being left.
  syslog(LOG_NOTICE, "%s: \"su %s\" %s for \"%s\"", SockPath, name, failures ? "failed" : "succeded",
         *up ? (*up)->u_name : "");
  closelog();
  if (failures) return "Sorry.";
  *up = u;
  return nullptr;
}
