// Users and their rights: bit arrays, permission strings and target lists,
// groups, umasks, the user-list operations and the access commands, with
// the users and windows of a session but nothing attached.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acl/acls.h"
#include "acl/passhash.h"
#include "commands/comm.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/server.h"
#include "core/settings.h"
#include "windows/window.h"

namespace {

// Gives each test a session that holds one user, alice, and no windows. Being the first user,
// alice owns the session and has number 0, so the next users added get 1, 2 and so on, which
// several tests rely on. Tests make users with User and windows with Win, then look at the outcome
// through Rights and Runs, or go through the command parser with Run.
class Acl : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    ResetRegistries();
    ResetSettings();
    rc_name = "";
    ASSERT_EQ(UserAdd("alice", nullptr, nullptr), 0);
    owner_ = users;
  }
  void TearDown() override {
    // Each window leaves the list and its slot in wtab before it is freed, so neither is left
    // pointing at a freed record. This comes before the resets, while the list is still there to
    // walk.
    while (Window* p = windows) {
      windows = p->next;
      wtab[p->number] = nullptr;
      FreeWindow(p);
    }
    ResetRegistries();
    ResetGlobals();
    rc_name = "";
  }
  // A window record without a program in slot n, made by creator.
  static Window* Win(int n, AclUser* creator) {
    auto* p = new Window{};
    p->number = n;
    std::snprintf(p->title_buf, sizeof p->title_buf, "w%d", n);
    // The title and the layer pointers lead back into the record itself, so it must stay where it
    // was allocated and not be copied.
    p->title = p->title_buf;
    p->layer.data = p;
    p->layer.bottom = &p->layer;
    p->silence_event.type = EVENT_TIMEOUT;
    // The rights are settled here, when the window is made: users, umasks and defaults that should
    // count for it must be set up before Win is called.
    EXPECT_EQ(NewWindowAcl(p, creator), 0);
    p->next = windows;
    windows = p;
    wtab[n] = p;
    return p;
  }
  static AclUser* User(const char* name) {
    // UserAdd gives 0 for a new user, 1 for a name that exists already and -1 for a refused one.
    // Accepting 0 and 1 lets a test call this for a user it already has.
    EXPECT_GE(UserAdd(name, nullptr, nullptr), 0);
    return *FindUserPtr(name);
  }
  // The rights of u on w as letters ("rwx", "-" for none).
  static std::string Rights(AclUser* u, Window* w) {
    // A check answers 0 when the right is held, so the letters are added on 0. They come in the
    // fixed order r, w, x, which lets tests compare whole strings.
    std::string s;
    if (AclCheckPermWin(u, PERM_READ, w) == 0) s += 'r';
    if (AclCheckPermWin(u, PERM_WRITE, w) == 0) s += 'w';
    if (AclCheckPermWin(u, PERM_EXEC, w) == 0) s += 'x';
    return s.empty() ? "-" : s;
  }
  static bool Runs(AclUser* u, const char* cmd) {
    // The number indexes comms, so cmd has to be the name of an existing command.
    int nr = FindCommnr(cmd);
    EXPECT_GE(nr, 0) << cmd;
    return AclCheckPermCmd(u, PERM_EXEC, &comms[static_cast<size_t>(nr)]) == 0;
  }
  // Runs a command line for user u (no display) and returns its messages.
  static std::string Run(AclUser* u, const std::string& line) {
    std::vector<char> buf(line.begin(), line.end());
    // The zeroed tail ends the string and leaves Parse, which is given a writable buffer and its
    // size, room beyond the text of the line.
    buf.resize(line.size() + 256, 0);
    testing::internal::CaptureStdout();
    {
      // The command runs with u as the effective user, and the end of the block puts the former
      // one back, so one Run does not affect the rights of the next.
      ScopedCurrent<AclUser> eu(EffectiveAclUser, u);
      char* args[MAXARGS];
      int argl[MAXARGS];
      if (Parse(buf.data(), static_cast<int>(buf.size()), args, argl) > 0) DoCommand(args, argl);
    }
    std::string out = testing::internal::GetCapturedStdout();
    std::string r;
    // Carriage returns and trailing newlines are dropped so that the tables can hold bare
    // messages; a command that says nothing returns "".
    for (char c : out)
      if (c != '\r') r += c;
    while (!r.empty() && r.back() == '\n') r.pop_back();
    return r;
  }

  AclUser* owner_ = nullptr;
};

TEST(AclBits, GrowthKeepsOldBitsFillsNewOnesMostSignificantFirst) {
  // Bit 0 is the top bit of the first byte, so setting it gives 0x80. Growing from 8 bits by 8
  // more with a default of 1 adds 0xff, and clearing bit 8, the top bit of that new byte, leaves
  // 0x7f. Reading past either end answers false.
  AclBits b;
  ASSERT_EQ(GrowBitfield(&b, 0, 8, 0), 0);
  AclBitSet(b, 0, true);
  AclBitSet(b, 9, true);  // beyond the array: nothing happens
  EXPECT_EQ(b, AclBits{0x80});
  ASSERT_EQ(GrowBitfield(&b, 8, 8, 1), 0);
  EXPECT_EQ(b, (AclBits{0x80, 0xff}));
  AclBitSet(b, 8, false);
  EXPECT_EQ(b, (AclBits{0x80, 0x7f}));
  EXPECT_FALSE(AclBitIsSet(b, 16));
  EXPECT_FALSE(AclBitIsSet(b, -1));
}

TEST_F(Acl, OwnerHoldsEverythingNewUsersNothingByDefault) {
  Window* w = Win(0, owner_);
  AclUser* bob = User("bob");
  EXPECT_EQ(Rights(owner_, w), "rwx");
  EXPECT_TRUE(Runs(owner_, "acladd"));
  EXPECT_EQ(Rights(bob, w), "-");
  EXPECT_FALSE(Runs(bob, "select"));
  EXPECT_EQ(AclCheckPermWin(bob, 3, w), -1);
  EXPECT_EQ(AclCheckPermCmd(bob, 1, &comms[0]), -1);
  // The name "none" is refused because aclgrp takes it to mean leaving all groups.
  EXPECT_EQ(UserAdd("none", nullptr, nullptr), -1);
  EXPECT_EQ(UserAdd("bob", nullptr, nullptr), 1);
}

TEST_F(Acl, NobodyRunsFourCommandsAndSeesOnlyWhatTheUmaskGives) {
  Window* before = Win(0, owner_);
  AclUser* nobody = User("nobody");
  for (const char* c : {"su", "detach", "displays", "version"}) EXPECT_TRUE(Runs(nobody, c)) << c;
  for (const char* c : {"select", "exec", "acladd", "quit"}) EXPECT_FALSE(Runs(nobody, c)) << c;
  EXPECT_EQ(Rights(nobody, before), "-");
  const char* err = nullptr;
  ASSERT_EQ(AclUmask(owner_, "nobody+r", &err), -1) << "nobody is never changed";
  // Every list operation naming an existing nobody fails.
  char* acladd[] = {const_cast<char*>("nobody"), nullptr};
  EXPECT_EQ(UsersAcl(nullptr, 1, acladd), -1);
  // This window is made after the refused umask, so it would show the r right if the failed call
  // had stored anything for nobody.
  EXPECT_EQ(Rights(nobody, Win(1, owner_)), "-");
}

TEST_F(Acl, ANinthUserGrowsEveryArrayWithTheDefaults) {
  Window* w = Win(0, owner_);
  // With alice as number 0, u1 to u7 take 1 to 7 and fill the first 8 places exactly, so the next
  // user is the one that forces growth.
  for (int i = 1; i < 8; i++) User(("u" + std::to_string(i)).c_str());
  EXPECT_EQ(maxusercount, 8);
  // The defaults must change before the ninth user is added, since growth fills the new bits from
  // them. The 8 bits in use are left alone, so u3 still has no r while the ninth user gets it, and
  // the window's array goes from one byte to two.
  default_w_bit[PERM_READ] = 1;
  default_c_bit[0] = 1;
  AclUser* ninth = User("ninth");
  EXPECT_EQ(ninth->u_id, 8);
  EXPECT_EQ(maxusercount, 16);
  EXPECT_EQ(w->acl_bits[PERM_READ].size(), 2u);
  EXPECT_EQ(Rights(ninth, w), "r");
  EXPECT_TRUE(Runs(ninth, "select"));
  EXPECT_EQ(Rights(*FindUserPtr("u3"), w), "-") << "old bits are kept";
}

TEST_F(Acl, ThreeHundredUsersStayInsideTheirArrays) {
  Window* w = Win(0, owner_);
  for (int i = 1; i < 300; i++) ASSERT_EQ(UserAdd(("user" + std::to_string(i)).c_str(), nullptr, nullptr), 0);
  // Places are added 8 at a time: 300 users need 38 bytes, which is 304 bits. The window made
  // further down gets its 38-byte arrays at once instead of growing into them.
  EXPECT_EQ(maxusercount, 304);
  AclUser* last = *FindUserPtr("user299");
  EXPECT_EQ(last->u_id, 299);
  EXPECT_EQ(AclSetPerm(nullptr, last, "+rw", "#"), 0);
  EXPECT_EQ(Rights(last, w), "rw");
  EXPECT_EQ(Rights(*FindUserPtr("user298"), w), "-");
  Window* later = Win(1, last);
  EXPECT_EQ(later->activity_notify.size(), 38u);
  // A deleted user's number goes to the next user, with default rights.
  ASSERT_EQ(UserDel("user7", nullptr), 0);
  AclUser* again = User("again");
  EXPECT_EQ(again->u_id, 7);
  EXPECT_EQ(Rights(again, w), "-");
}

TEST_F(Acl, PermissionStringsOnTargetLists) {
  Window* w0 = Win(0, owner_);
  Window* w1 = Win(1, owner_);
  // on0 and on1 are the rights expected on windows 0 and 1, spelt as Rights returns them, and
  // select tells whether bob may run that command. In target lists "#" stands for all windows, "?"
  // for all commands and "*" for both. A mode string is applied from left to right: "+rw-r" gives
  // r and w, then takes r back and leaves "w".
  struct {
    const char* mode;
    const char* targets;
    int result;
    const char* on0;
    const char* on1;
    bool select;
  } const cases[] = {
      {"+r", "#", 0, "r", "r", false},
      {"+rw", "1", 0, "-", "rw", false},
      {"+x", "select", 0, "-", "-", true},
      {"+a", "w1", 0, "-", "rwx", false},          // a window by title
      {"+a", "*,select", 0, "rwx", "rwx", true},    // "*" ends the list
      {"+r", ",1", 0, "r", "r", false},             // an empty name is window 0
      {"+r", "7,1", -1, "-", "-", false},           // unknown target: the rest is skipped
      {"+rq", "#", -1, "r", "r", false},            // letters before a bad one apply
      {"+e", "#", -1, "-", "-", false},             // no e on windows
      {"+e", "?", 0, "-", "-", true},               // but on commands
      {"+rw-r", "0", 0, "w", "-", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " on " + c.targets);
    // Each case gets a newly made bob, who is deleted at its end, so no rights carry over from one
    // row to the next.
    ASSERT_EQ(UserAdd("bob", nullptr, nullptr), 0);
    AclUser* bob = *FindUserPtr("bob");
    EXPECT_EQ(AclSetPerm(nullptr, bob, c.mode, c.targets), c.result);
    EXPECT_EQ(Rights(bob, w0), c.on0);
    EXPECT_EQ(Rights(bob, w1), c.on1);
    EXPECT_EQ(Runs(bob, "select"), c.select);
    ASSERT_EQ(UserDel("bob", nullptr), 0);
  }
}

TEST_F(Acl, TakingWriteFromTheLockHolderReleasesTheLock) {
  Window* w = Win(0, owner_);
  AclUser* bob = User("bob");
  AclSetPerm(nullptr, bob, "+w", "#");
  // Lock 1 is the automatic kind and 2 the one switched on. In both cases losing w clears the
  // holder and leaves 1, so the window is not kept locked by a user who can no longer write to it.
  for (int lock : {1, 2}) {
    w->write_lock = lock;
    w->write_lock_user = bob;
    AclSetPerm(nullptr, bob, "-w", "0");
    EXPECT_EQ(w->write_lock_user, nullptr);
    EXPECT_EQ(w->write_lock, 1) << "an on lock becomes automatic";
    // Gives w back so that bob can be a valid holder in the next round and in the copy below.
    AclSetPerm(nullptr, bob, "+w", "0");
  }
  // Copying rights that have no write does the same.
  AclUser* carol = User("carol");
  w->write_lock_user = bob;
  // The first argument is the user who is changed and the second the one copied from: bob ends up
  // with carol's empty rights and so loses the lock.
  EXPECT_EQ(UserAclCopy(FindUserPtr("bob"), FindUserPtr("carol")), 0);
  EXPECT_EQ(w->write_lock_user, nullptr);
  EXPECT_EQ(Rights(bob, w), Rights(carol, w));
}

TEST_F(Acl, GroupsGiveTheirMembersRightsAndNeverFormACycle) {
  Window* w = Win(0, owner_);
  AclUser* bob = User("bob");
  AclUser* carol = User("carol");
  AclUser* dave = User("dave");
  AclSetPerm(nullptr, dave, "+rw", "#");
  AclSetPerm(nullptr, dave, "+x", "select");
  // AclLinkUser puts the first user into the group of the second. It answers 0 when the link is
  // made, 1 when it would close a cycle and 2 when it exists already. The links here build the
  // chain bob, carol, dave, which the search for rights follows to its end; a cycle would leave it
  // without one.
  EXPECT_EQ(AclLinkUser("bob", "bob"), 1);
  EXPECT_EQ(AclLinkUser("bob", "carol"), 0);
  EXPECT_EQ(AclLinkUser("bob", "carol"), 2);
  EXPECT_EQ(AclLinkUser("carol", "bob"), 1) << "a cycle of two";
  EXPECT_EQ(AclLinkUser("carol", "dave"), 0);
  EXPECT_EQ(AclLinkUser("dave", "bob"), 1) << "a cycle of three";
  AclSetPerm(nullptr, bob, "-a", "#");
  EXPECT_EQ(Rights(bob, w), "rw") << "through carol, from dave";
  EXPECT_TRUE(Runs(bob, "select"));
  // The override holds for the asked user only, not inside the search.
  {
    // With bob as the effective user the check is made for him, although owner_ is passed. His r
    // comes from dave by way of carol, so the search has to look at those two as themselves, and
    // must then put the override back for the caller.
    ScopedCurrent<AclUser> eu(EffectiveAclUser, bob);
    EXPECT_EQ(AclCheckPermWin(owner_, PERM_READ, w), 0);
    EXPECT_EQ(EffectiveAclUser, bob);
  }
  EXPECT_EQ(AclLinkUser("erin", "frank"), 0) << "both are made";
  ASSERT_NE(*FindUserPtr("frank"), nullptr);
  // A removed group member leaves every group list.
  ASSERT_EQ(UserDel("dave", nullptr), 0);
  // Deleting dave cuts the end of the chain: carol is left without a group, and bob, who is still
  // linked to her, finds no rights there any more.
  EXPECT_EQ(carol->u_group, nullptr);
  EXPECT_EQ(Rights(bob, w), "-");
}

TEST_F(Acl, UmaskDecidesWhatOthersGetOnNewWindows) {
  AclUser* bob = User("bob");
  AclUser* carol = User("carol");
  const char* err = nullptr;
  ASSERT_EQ(AclUmask(owner_, "bob+rw", &err), 0);
  // A umask works on windows made after it, so this one has to follow the call above. Carol was
  // not named and gets nothing.
  Window* w = Win(0, owner_);
  EXPECT_EQ(Rights(bob, w), "rw");
  EXPECT_EQ(Rights(carol, w), "-");
  // An empty list means every user but nobody.
  ASSERT_EQ(AclUmask(owner_, "+r", &err), 0);
  EXPECT_EQ(Rights(carol, Win(1, owner_)), "r");
  // "?" sets the defaults and is gone afterwards.
  ASSERT_EQ(AclUmask(owner_, "?+rw", &err), 0);
  EXPECT_EQ(default_w_bit[PERM_READ], 1);
  EXPECT_EQ(default_w_bit[PERM_WRITE], 1);
  EXPECT_EQ(default_w_bit[PERM_EXEC], 0);
  ASSERT_EQ(AclUmask(owner_, "?-w", &err), 0);
  EXPECT_EQ(default_w_bit[PERM_WRITE], 0);
  ASSERT_EQ(AclUmask(owner_, "??+x", &err), 0);
  EXPECT_EQ(default_c_bit[0], 1);
  EXPECT_EQ(*FindUserPtr("?"), nullptr);
  EXPECT_TRUE(Runs(User("newcomer"), "select"));
  EXPECT_EQ(AclUmask(owner_, "bob", &err), -1);
  EXPECT_STREQ(err, "Bad argument. Should be ``[user[,user...]{+|-}rwxn''.");
  EXPECT_EQ(AclUmask(owner_, "bob+q", &err), 0) << "a bad letter only fails that user";
}

TEST_F(Acl, UserListKindsAndCopies) {
  Window* w = Win(0, owner_);
  char hash[256];
  // The two-argument form stores the password as given, so it needs a finished hash. The acladd
  // command turns down plain text, as the table of bad inputs shows.
  ASSERT_EQ(MakePasswordHash("secret", hash, sizeof hash), 0);
  // One argument: every right on windows, the commands that give rights
  // only by an explicit grant.
  char* one[] = {const_cast<char*>("bob,carol"), nullptr};
  // The number of arguments picks the kind of operation, and each array ends with a null pointer
  // after the counted ones.
  ASSERT_EQ(UsersAcl(nullptr, 1, one), 0);
  AclUser* bob = *FindUserPtr("bob");
  EXPECT_EQ(Rights(bob, w), "rwx");
  EXPECT_TRUE(Runs(bob, "select"));
  for (const char* c : {"acladd", "aclchg", "acldel", "aclgrp", "multiuser"}) EXPECT_FALSE(Runs(bob, c)) << c;
  // Two: the password only.
  char* two[] = {const_cast<char*>("dave"), hash, nullptr};
  ASSERT_EQ(UsersAcl(nullptr, 2, two), 0);
  AclUser* dave = *FindUserPtr("dave");
  EXPECT_STREQ(dave->u_password, hash);
  EXPECT_EQ(Rights(dave, w), "-");
  // Three: a string on a target list.
  char* three[] = {const_cast<char*>("dave"), const_cast<char*>("+r"), const_cast<char*>("0"), nullptr};
  ASSERT_EQ(UsersAcl(nullptr, 3, three), 0);
  EXPECT_EQ(Rights(dave, w), "r");
  // Copies: onto every user up to the source itself, which fails.
  char* copy[] = {const_cast<char*>("*=bob"), nullptr};
  EXPECT_EQ(UsersAcl(nullptr, 1, copy), -1);
  EXPECT_EQ(Rights(dave, w), "r") << "after bob: not reached";
  char* copy2[] = {const_cast<char*>("dave=carol"), nullptr};
  // Carol still has the full rights she got together with bob, so the copy takes dave from "r" to
  // "rwx".
  ASSERT_EQ(UsersAcl(nullptr, 1, copy2), 0);
  EXPECT_EQ(Rights(dave, w), "rwx");
}

TEST_F(Acl, RightsTableForASecondUser) {
  Window* w = Win(0, owner_);
  struct {
    const char* grant;  // run by the owner; "" for none
    const char* action;  // run by bob
    const char* message;  // what bob is told ("" when it ran)
  } const cases[] = {
      {"", "defscrollback 50", ": defscrollback: permission denied (user bob)"},
      {"aclchg bob +x defscrollback", "defscrollback 50", ""},
      {"acladd bob", "defscrollback 50", ""},
      {"acladd bob", "acladd carol", ": acladd: permission denied (user bob)"},
      {"aclchg bob +x acladd", "acladd carol", ""},
      {"acladd bob", "acldel bob", ": acldel: permission denied (user bob)"},
      {"aclchg bob +x acldel", "acldel bob", ": acldel: you cannot remove yourself"},
      {"aclchg bob +x acldel", "acldel alice", ": acldel: alice owns the session and cannot be removed"},
  };
  // The owner's grant must run silently before bob tries his action. Bob is made anew for each
  // row, so the rows do not depend on their order.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.grant) + " / " + c.action);
    AclUser* bob = User("bob");
    if (*c.grant) {
      EXPECT_EQ(Run(owner_, c.grant), "");
    }
    EXPECT_EQ(Run(bob, c.action), c.message);
    // One row lets bob create carol, and removing her keeps the rows independent. In the others
    // she does not exist, so the output of this command is ignored.
    Run(owner_, "acldel carol");
    // A result of 0 also proves that bob was still there, so the refused acldel rows did not
    // remove him.
    ASSERT_EQ(UserDel("bob", nullptr), 0);
  }
  EXPECT_EQ(Rights(User("bob"), w), "-");
}

TEST_F(Acl, CommandsTellEachBadInput) {
  Win(0, owner_);
  // These rows share one session and depend on their order. The link made by "aclgrp bob carol" is
  // what the repeated line and the listing after it report, until "none" removes it; likewise
  // nobody has to be added before aclchg can refuse to change that user. Window 0 is the only one,
  // so target 5 is unknown.
  struct {
    const char* line;
    const char* message;
  } const cases[] = {
      {"aclchg bob +q \"#\"", ": aclchg: bad permission string '+q' (use + and - with a, e, r, w, x)"},
      {"aclchg bob +r 5", ": aclchg: no command or window 5"},
      {"aclchg bob +r nosuch,0", ": aclchg: no command or window nosuch"},
      {"acladd bob plaintext", ": acladd: not an encrypted password (give the hash in single quotes)"},
      {"acladd bob=carol", ": acladd: unknown user carol"},
      {"acladd nobody", ""},
      {"aclchg nobody +r \"#\"", ": aclchg: the user nobody cannot be changed"},
      {"acldel zed", ": acldel: unknown user zed"},
      {"aclgrp zed", ""},
      {"aclgrp bob bob", ": aclgrp: bob cannot join bob: the groups would form a cycle"},
      {"aclgrp bob carol", ""},
      {"aclgrp bob carol", ": aclgrp: bob is already in acl-group carol"},
      {"aclgrp bob", "bob's group: carol."},
      {"aclgrp carol", "carol's groups: none."},
      {"aclgrp bob none", ""},
      {"aclgrp bob", "bob's groups: none."},
      {"umask bob", "umask: Bad argument. Should be ``[user[,user...]{+|-}rwxn''."},
      {"umask bob+rw carol-x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(owner_, c.line), c.message) << c.line;
}

// Without a display every user is told; with none left the window is
// no longer watched.
TEST_F(Acl, NotifyListsOfMonitorAndSilence) {
  Window* w = Win(0, owner_);
  AclUser* bob = User("bob");
  // The two commands name no window and act on this one.
  fore = w;
  EXPECT_EQ(Run(owner_, "monitor on"), "Window 0 (w0) is now being monitored for all activity.");
  EXPECT_TRUE(AclNotified(w->activity_notify, owner_));
  EXPECT_TRUE(AclNotified(w->activity_notify, bob));
  EXPECT_EQ(w->monitor, 1);
  Run(owner_, "monitor off");
  EXPECT_FALSE(AclNotified(w->activity_notify, bob));
  EXPECT_EQ(w->monitor, 0);
  Run(owner_, "silence 30");
  EXPECT_TRUE(AclNotified(w->silence_notify, bob));
  // The field only says that silence is watched for; it does not hold the 30 from the command.
  EXPECT_EQ(w->silence, 1);
  // A removed user's number is nobody's to be told about.
  ASSERT_EQ(UserDel("bob", nullptr), 0);
  // Bob's record is gone, so his bit is looked up by number: alice has 0 and he had 1. Left set,
  // it would pass to the next user who is given that number.
  EXPECT_FALSE(AclBitIsSet(w->silence_notify, 1));
  Run(owner_, "silence off");
  EXPECT_EQ(w->silence, 0);
  // TearDown frees the window, so fore must not go on pointing at it.
  fore = nullptr;
}

}  // namespace
