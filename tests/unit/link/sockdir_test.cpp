// Choosing and checking the socket directory, and socket names.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "link/socket.h"
#include "link_test_util.h"

namespace {

// PLEXERDIR points at "run" below a temporary directory. It does not exist yet, so each test
// decides what SelectSockDir finds there.
class SockDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSockGlobals();
    ASSERT_FALSE(tmp.path.empty());
    dir = tmp.path + "/run";
    setenv("PLEXERDIR", dir.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("PLEXERDIR");
    ServerSocket = -1;
  }
  TempDir tmp;
  std::string dir;
};

TEST_F(SockDirTest, MissingPlexerDirIsCreatedPrivate) {
  SelectSockDir();
  EXPECT_EQ(std::string(SockPath), dir);
  EXPECT_EQ(ModeOf(dir), 0700u);
  // SockName waits one past the directory, so that appending makes it the name.
  EXPECT_EQ(SockName, SockPath + dir.size() + 1);
  // SockPath ends with a NUL at index dir.size(), and the byte after it must be NUL too for
  // SockName to read as empty.
  EXPECT_STREQ(SockName, "");
}

TEST_F(SockDirTest, UnfitDirectoriesAreRefused) {
  // The messages are patterns, hence the escaped dots and the ".*" in place of the temporary path.
  struct Case {
    const char* what;
    std::function<void(const std::string& dir)> prepare;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"wrong mode", [](const std::string& d) { mkdir(d.c_str(), 0755); },
       "Directory .*/run must have mode 700\\."},
      {"group bits", [](const std::string& d) { mkdir(d.c_str(), 0700); chmod(d.c_str(), 0710); },
       "Directory .*/run must have mode 700\\."},
      {"not owned", [](const std::string& d) { mkdir(d.c_str(), 0700); (void)chown(d.c_str(), 12345, 12345); },
       "You are not the owner of .*/run\\."},
      {"a symbolic link to a good directory",
       [](const std::string& d) { mkdir((d + "-real").c_str(), 0700); (void)symlink((d + "-real").c_str(), d.c_str()); },
       ".*/run is not a directory\\."},
      {"a regular file", [](const std::string& d) { close(open(d.c_str(), O_CREAT | O_WRONLY, 0700)); },
       ".*/run is not a directory\\."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous case left, be it a directory, a file or a link. Removing a link
    // leaves its target, so "-real" is removed separately.
    std::filesystem::remove_all(dir);
    std::filesystem::remove_all(dir + "-real");
    c.prepare(dir);
    // Without root the chown fails and leaves an owned directory of mode 0700, which is
    // acceptable, so there would be no refusal to expect.
    if (std::string(c.what) == "not owned" && getuid() != 0) continue;  // chown needs root
    EXPECT_FATAL(SelectSockDir(), c.message);
  }
}

TEST_F(SockDirTest, SessionNamesThatLeaveTheDirectoryAreRefused) {
  // "x..y" has no slash and is refused all the same: two dots in a row are enough. Single dots
  // pass, as the second list shows.
  for (const char* name : {"a/b", "..", "x..y", "../S-bob"}) {
    SCOPED_TRACE(name);
    SockMatch = const_cast<char*>(name);
    EXPECT_FATAL(SelectSockDir(), "Bad session name '");
  }
  for (const char* name : {"foo", "a.b", "123.pts-3.host"}) {
    EXPECT_FALSE(BadSessionName(name)) << name;
  }
}

TEST_F(SockDirTest, PlexerDirLimits) {
  std::string longdir(1023, 'x');
  // One slash plus 1022 letters gives a path of 1023 characters.
  setenv("PLEXERDIR", ("/" + longdir.substr(1)).c_str(), 1);
  EXPECT_FATAL(SelectSockDir(), "Ridiculously long \\$PLEXERDIR - try again\\.");
  setenv("PLEXERDIR", dir.c_str(), 1);
  // PLEXERDIR is back to a usable value here, so the refusal comes from combining it with multi.
  multi = const_cast<char*>("alice");
  EXPECT_FATAL(SelectSockDir(), "No \\$PLEXERDIR with multi plexers, please\\.");
  // A missing directory that cannot be made.
  setenv("PLEXERDIR", (tmp.path + "/no/such/dir").c_str(), 1);
  // Cleared again, or the multi refusal could come in place of the mkdir failure. The parents "no"
  // and "such" are missing as well.
  multi = nullptr;
  EXPECT_FATAL(SelectSockDir(), "Cannot make directory '.*/no/such/dir'\\.");
}

// The shared base directory, examined on a private stand-in path.
class SockBaseTest : public SockDirTest {
 protected:
  std::string base() const { return tmp.path + "/base"; }
};

TEST_F(SockBaseTest, CreatedWithTheStickyBit) {
  // The ids go into the eff_ and real_ globals only. The process keeps its own credentials, so
  // these cases need no root.
  struct Case {
    uid_t euid, ruid;
    gid_t egid, rgid;
    mode_t want;
  };
  // Differing group ids give 01775, but effective root with an ordinary real user gives 01755 even
  // though groups 0 and 100 differ.
  const std::vector<Case> cases = {
      {1000, 1000, 100, 100, 01777},  // plain user
      {1000, 1000, 50, 100, 01775},   // set-gid installation
      {0, 1000, 0, 100, 01755},       // set-uid root, ordinary user
      {0, 0, 0, 0, 01755},            // root
      {0, 0, 50, 0, 01775},           // root, set-gid
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "euid " << c.euid << " egid " << c.egid << " rgid " << c.rgid);
    // Each case must create the base afresh, otherwise the mode of the previous one would be
    // examined. On the first round there is nothing to remove.
    rmdir(base().c_str());
    eff_uid = c.euid;
    real_uid = c.ruid;
    eff_gid = c.egid;
    real_gid = c.rgid;
    CheckSockBaseDir(base().c_str());
    EXPECT_EQ(ModeOf(base()), c.want);
  }
}

TEST_F(SockBaseTest, ExistingBaseMustBeStickyDirectoryOfTheRightOwner) {
  struct Case {
    const char* what;
    uid_t euid, ruid;
    mode_t mode;
    uid_t owner;
    const char* message;  // null: accepted
  };
  const uid_t me = getuid();
  // In the last row both uids are 0 and the groups match, yet the group write bit makes 1777 the
  // required mode instead of 1755.
  const std::vector<Case> cases = {
      {"user, sticky 1777", 1000, 1000, 01777, me, nullptr},
      {"user, 0777 without sticky bit", 1000, 1000, 0777, me, "Directory '.*/base' must have mode 1777\\."},
      {"user, 1755", 1000, 1000, 01755, me, "Directory '.*/base' must have mode 1777\\."},
      {"set-uid, root owned 1755", 0, 1000, 01755, 0, nullptr},
      {"set-uid, 1777", 0, 1000, 01777, 0, "Directory '.*/base' must have mode 1755\\."},
      {"set-uid, owned by a user", 0, 1000, 01755, 12345, "Directory '.*/base' must be owned by root\\."},
      {"root, group-writable base falls to the shared rule", 0, 0, 01775, 0,
       "Directory '.*/base' must have mode 1777\\."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Giving the directory to someone else needs root. An ordinary user runs just the rows owned
    // by me.
    if ((c.owner != me) && getuid() != 0) continue;
    rmdir(base().c_str());
    ASSERT_EQ(mkdir(base().c_str(), 0700), 0);
    // mkdir's mode is filtered by the umask, chmod's is not, so the exact mode is set in a second
    // step. The chown after it leaves the group unchanged.
    ASSERT_EQ(chmod(base().c_str(), c.mode), 0);
    ASSERT_EQ(chown(base().c_str(), c.owner, static_cast<gid_t>(-1)), 0);
    eff_uid = c.euid;
    real_uid = c.ruid;
    // Equal group ids keep the set-gid rule out of these cases.
    eff_gid = real_gid = getgid();
    if (c.message)
      EXPECT_FATAL(CheckSockBaseDir(base().c_str()), c.message);
    else
      CheckSockBaseDir(base().c_str());
  }
}

TEST_F(SockBaseTest, SymbolicLinkIsNotFollowed) {
  std::string real = tmp.path + "/elsewhere";
  ASSERT_EQ(mkdir(real.c_str(), 01777), 0);
  // The target gets exactly 01777 whatever the umask, a mode that uid 1000 would accept, so the
  // link itself is the reason for the refusal.
  chmod(real.c_str(), 01777);
  ASSERT_EQ(symlink(real.c_str(), base().c_str()), 0);
  eff_uid = real_uid = 1000;
  EXPECT_FATAL(CheckSockBaseDir(base().c_str()), "'.*/base' must be a directory\\.");
}

TEST_F(SockDirTest, SocketNames) {
  SelectSockDir();
  char name[600];
  ASSERT_EQ(MakeSockName(name, sizeof name, 123), 0);
  EXPECT_STREQ(name, "123.pts-3.host");
  // An empty tty drops out of the name but both dots stay.
  attach_tty[0] = 0;
  ASSERT_EQ(MakeSockName(name, sizeof name, 123), 0);
  EXPECT_STREQ(name, "123..host");
  // SockMatch replaces the tty and host parts together; the pid prefix remains.
  SockMatch = const_cast<char*>("foo");
  ASSERT_EQ(MakeSockName(name, sizeof name, 42), 0);
  EXPECT_STREQ(name, "42.foo");
  // "42.foo" needs 7 bytes with its NUL, so a size of 5 must fail rather than cut the name.
  EXPECT_EQ(MakeSockName(name, 5, 42), -1);

  ASSERT_EQ(SetSockName("42.foo"), 0);
  EXPECT_EQ(std::string(SockPath), dir + "/42.foo");
  EXPECT_STREQ(SockName, "42.foo");
  ASSERT_EQ(SetSockName("43.bar"), 0);  // replaces, never appends twice
  EXPECT_EQ(std::string(SockPath), dir + "/43.bar");
  // Returns to the state SelectSockDir left: the bare directory, with an empty name.
  ClearSockName();
  EXPECT_EQ(std::string(SockPath), dir);
  EXPECT_STREQ(SockName, "");

  // A name that does not fit leaves the path alone instead of cutting it.
  std::string huge(sizeof SockPath, 'n');
  // The name alone is as long as the whole SockPath array, so it cannot fit even before the
  // directory is counted.
  EXPECT_EQ(SetSockName(huge.c_str()), -1);
  EXPECT_EQ(std::string(SockPath), dir);
}

}  // namespace
