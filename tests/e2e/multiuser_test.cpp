// A session shared between two accounts: the owner's session in the shared
// socket base, a second account attaching with -x owner/name and sending
// -X commands, first refused, then let in by acladd in multiuser mode, and
// put out again by acldel.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "session.h"

namespace {

constexpr const char* kOwner = "plexertest";
constexpr const char* kGuest = "plexertest2";

class MultiUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "a second account exists only when the tests run as root";
    name_ = "mu" + std::to_string(getpid()) + "x" + std::to_string(counter_++);
    // Sessions of other accounts are found in the shared socket base, never
    // in a private PLEXERDIR.
    owner_ = std::make_unique<e2e::Session>(e2e::Options{.env = {"PS1=$ ", "ENV", "PLEXERDIR"}});
  }
  void TearDown() override {
    // The shared directory goes back to private with the session's mode.
    if (owner_ && !owner_->Exited() && !name_.empty()) Owner({"-X", "multiuser", "off"});
    guest_.reset();
    owner_.reset();
    // A killed server leaves its socket behind.
    std::string dir = std::string("/tmp/uplexers/S-") + kOwner;
    if (DIR* d = opendir(dir.c_str())) {
      std::string tail = "." + name_;
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
          unlink((dir + "/" + n).c_str());
      }
      closedir(d);
    }
  }
  void StartOwner() {
    ASSERT_TRUE(owner_->Start({PLEXER_BIN, "-S", name_, "/bin/sh"}));
    ASSERT_TRUE(owner_->WaitForText("$ "));
  }
  e2e::RunResult Owner(std::vector<std::string> args) {
    args.insert(args.begin(), {PLEXER_BIN, "-S", name_});
    return owner_->Run(args);
  }
  // A new terminal of the second account attaching to the owner's session.
  void GuestAttach() {
    guest_ = std::make_unique<e2e::Session>(
        e2e::Options{.env = {"PS1=# ", "ENV", "PLEXERDIR"}, .test_user = kGuest});
    ASSERT_TRUE(guest_->Start({PLEXER_BIN, "-x", std::string(kOwner) + "/" + name_}));
  }
  e2e::RunResult Guest(std::vector<std::string> args) {
    if (!guest_) guest_ = std::make_unique<e2e::Session>(e2e::Options{.env = {"PLEXERDIR"}, .test_user = kGuest});
    args.insert(args.begin(), {PLEXER_BIN, "-S", std::string(kOwner) + "/" + name_});
    return guest_->Run(args);
  }
  // The mode of this test's session socket, 0 when there is none.
  mode_t SockMode() const { return ModeOf(SocketPath()); }
  std::string SocketPath() const {
    std::string dir = std::string("/tmp/uplexers/S-") + kOwner;
    std::string found;
    if (DIR* d = opendir(dir.c_str())) {
      std::string tail = "." + name_;
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0) found = dir + "/" + n;
      }
      closedir(d);
    }
    return found;
  }
  static mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }
  // Whether a session of another test in the directory is shared.
  bool OtherSharedSession() const {
    std::string dir = std::string("/tmp/uplexers/S-") + kOwner;
    bool shared = false;
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string p = dir + "/" + e->d_name;
        if (e->d_name[0] != '.' && p != SocketPath() && (ModeOf(p) & 0001)) shared = true;
      }
      closedir(d);
    }
    return shared;
  }
  mode_t DirMode() const {
    struct stat st {};
    std::string dir = std::string("/tmp/uplexers/S-") + kOwner;
    return stat(dir.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
  }

  static inline int counter_ = 0;
  std::string name_;
  std::unique_ptr<e2e::Session> owner_;
  std::unique_ptr<e2e::Session> guest_;
};

TEST_F(MultiUser, AStrangerGetsNothingUntilAddedAndLosesItOnAcldel) {
  ASSERT_NO_FATAL_FAILURE(StartOwner());
  // Not in multiuser mode: the owner's directory is closed to others; while
  // another session of his in it is shared, this one is listed as private.
  ASSERT_NO_FATAL_FAILURE(GuestAttach());
  EXPECT_GE(guest_->WaitExit(), 0);
  EXPECT_TRUE(guest_->HasText("has no session open to other users") ||
              (guest_->HasText("(Private)") && guest_->HasText("There is no plexer to be attached")))
      << guest_->Dump();
  EXPECT_EQ(SockMode() & 0007, 0u) << "others may not even connect";

  ASSERT_EQ(Owner({"-X", "multiuser", "on"}).status, 0);
  EXPECT_EQ(DirMode(), 0755u);
  // Multiuser mode alone lets nobody in: the server refuses, and learns
  // nothing from the stranger's claims.
  ASSERT_NO_FATAL_FAILURE(GuestAttach());
  EXPECT_TRUE(guest_->WaitForText("Access to session denied."));
  EXPECT_GE(guest_->WaitExit(), 0);
  e2e::RunResult x = Guest({"-X", "title", "stolen"});
  EXPECT_EQ(x.status, 1) << x.output;
  EXPECT_TRUE(owner_->WaitFor([&] { return owner_->HasText("Unknown user plexertest2 tried to send a command!"); },
                              "the refusal on the owner's display"));
  // Nor does a detach from him reach the owner's display.
  Guest({"-d"});
  owner_->Type("echo still-$((3*3))\r");
  EXPECT_TRUE(owner_->WaitForText("still-9"));

  // Added: the guest attaches, sees the owner's window and types into it.
  ASSERT_EQ(Owner({"-X", "acladd", kGuest}).status, 0);
  ASSERT_NO_FATAL_FAILURE(GuestAttach());
  ASSERT_TRUE(guest_->WaitForText("$ "));
  guest_->Type("echo shared-$((6*7))\r");
  EXPECT_TRUE(guest_->WaitForText("shared-42"));
  EXPECT_TRUE(owner_->WaitForText("shared-42"));
  // A window the owner makes later follows the owner's umask: closed to
  // the guest until granted.
  ASSERT_EQ(Owner({"-X", "plexer"}).status, 0);
  ASSERT_TRUE(owner_->WaitFor([&] { return owner_->Row(0) == "$"; }, "the owner's new window"));
  owner_->Type("echo w1-$((4*4))\r");
  ASSERT_TRUE(owner_->WaitForText("w1-16"));
  guest_->Type("\x01" "1");
  EXPECT_TRUE(guest_->WaitForText("Access to window 1 denied."));
  EXPECT_FALSE(guest_->HasText("w1-16"));
  ASSERT_EQ(Owner({"-X", "aclchg", kGuest, "+r", "1"}).status, 0);
  guest_->Type("\x01" "1");
  EXPECT_TRUE(guest_->WaitForText("w1-16"));
  guest_->Type("\x01" "0");
  ASSERT_TRUE(guest_->WaitForText("shared-42"));
  owner_->Type("\x01" "0");
  ASSERT_TRUE(owner_->WaitForText("shared-42"));
  // Rights taken: his keys no longer reach the program.
  ASSERT_EQ(Owner({"-X", "aclchg", kGuest, "-w", "#"}).status, 0);
  guest_->Type("echo typed-by-guest\r");
  owner_->Type("echo owner-$((2*3))\r");
  ASSERT_TRUE(owner_->WaitForText("owner-6"));
  EXPECT_FALSE(owner_->HasText("typed-by-guest"));
  // Commands the owner did not grant stay refused for the guest.
  e2e::RunResult add = Guest({"-X", "acladd", "intruder"});
  EXPECT_EQ(add.status, 1);
  EXPECT_NE(add.output.find("acladd: permission denied (user plexertest2)"), std::string::npos) << add.output;

  // Removed: his display is detached and his attacher ends.
  ASSERT_EQ(Owner({"-X", "acldel", kGuest}).status, 0);
  EXPECT_TRUE(guest_->WaitForText("remote detached"));
  EXPECT_GE(guest_->WaitExit(), 0);
  ASSERT_NO_FATAL_FAILURE(GuestAttach());
  EXPECT_TRUE(guest_->WaitForText("Access to session denied."));

  // Multiuser off: the socket goes back to the owner alone, and so does
  // the directory unless another session in it is shared.
  EXPECT_EQ(SockMode(), 0703u);
  ASSERT_EQ(Owner({"-X", "multiuser", "off"}).status, 0);
  EXPECT_EQ(SockMode(), 0700u);
  EXPECT_TRUE(DirMode() == 0700u || OtherSharedSession()) << std::oct << DirMode();
}

// The second account's own session password guards his later attaches;
// a wrong one is refused after a delay and reported to the owner.
TEST_F(MultiUser, TheSecondAccountsPasswordGuardsHisAttach) {
  ASSERT_NO_FATAL_FAILURE(StartOwner());
  ASSERT_EQ(Owner({"-X", "multiuser", "on"}).status, 0);
  ASSERT_EQ(Owner({"-X", "acladd", kGuest}).status, 0);
  ASSERT_NO_FATAL_FAILURE(GuestAttach());
  ASSERT_TRUE(guest_->WaitForText("$ "));
  guest_->Type("\x01:");
  ASSERT_TRUE(guest_->WaitFor([&] { return guest_->Row(guest_->Rows() - 1) == ":"; }, "the colon prompt"));
  guest_->Type("password\r");
  ASSERT_TRUE(guest_->WaitForText("New plexer password:"));
  guest_->Type("guest-pw\r");
  ASSERT_TRUE(guest_->WaitForText("Retype new password:"));
  guest_->Type("guest-pw\r");
  ASSERT_TRUE(guest_->WaitForText("[ Password set ]"));
  guest_->Type("\x01" "d");
  EXPECT_GE(guest_->WaitExit(), 0);

  ASSERT_NO_FATAL_FAILURE(GuestAttach());
  ASSERT_TRUE(guest_->WaitForText("Plexer password: "));
  guest_->Type("wrong\r");
  ASSERT_TRUE(guest_->WaitForText("Password incorrect."));
  EXPECT_GE(guest_->WaitExit(), 0);
  EXPECT_TRUE(owner_->WaitForText("Illegal reattach attempt from terminal"));

  ASSERT_NO_FATAL_FAILURE(GuestAttach());
  ASSERT_TRUE(guest_->WaitForText("Plexer password: "));
  guest_->Type("guest-pw\r");
  EXPECT_TRUE(guest_->WaitForText("$ "));
  guest_->Type("echo back-$((5*5))\r");
  EXPECT_TRUE(guest_->WaitForText("back-25"));
}

}  // namespace
