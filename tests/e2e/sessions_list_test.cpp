// Listing and wiping sessions from the command line: what "plexer -ls" and
// "plexer -wipe" print about the sockets in the user's socket directory, and
// the exit statuses of their quiet forms.  The sessions are stand-in sockets
// made by the test (a listening socket is a live session, one nobody listens
// on any more is a dead one), owned by the user the program runs as.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "session.h"

namespace {

class SessionList : public ::testing::Test {
 protected:
  void TearDown() override {
    for (int fd : listeners) close(fd);
  }
  std::string Dir() const { return s.PlexerDir(); }
  std::string At(const std::string& name) const { return Dir() + "/" + name; }

  // A socket in the directory, owned by the directory's owner.
  int MakeSocket(const std::string& name, mode_t bits) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::string path = At(name);
    EXPECT_LT(path.size(), sizeof a.sun_path);
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    struct stat dir {};
    EXPECT_EQ(stat(Dir().c_str(), &dir), 0);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << path;
    EXPECT_EQ(listen(fd, 8), 0);
    EXPECT_EQ(chmod(path.c_str(), bits), 0);
    if (geteuid() == 0) {
      EXPECT_EQ(lchown(path.c_str(), dir.st_uid, dir.st_gid), 0);
    }
    return fd;
  }
  void Live(const std::string& name, mode_t bits) { listeners.push_back(MakeSocket(name, bits)); }
  void Dead(const std::string& name) { close(MakeSocket(name, 0600)); }
  bool Exists(const std::string& name) const {
    struct stat st {};
    return lstat(At(name).c_str(), &st) == 0;
  }

  e2e::RunResult Plexer(std::vector<std::string> args) {
    args.insert(args.begin(), PLEXER_BIN);
    return s.Run(args);
  }

  e2e::Session s;
  std::vector<int> listeners;
};

TEST_F(SessionList, NoSessions) {
  for (const char* mode : {"-ls", "-list", "-wipe"}) {
    SCOPED_TRACE(mode);
    e2e::RunResult r = Plexer({mode});
    EXPECT_EQ(r.output, "No Sockets found in " + Dir() + ".\n");
    EXPECT_EQ(r.status, 1);
  }
  EXPECT_EQ(Plexer({"-q", "-ls"}).status, 8);
}

TEST_F(SessionList, LiveSessionsWithTheirStates) {
  Live("1234.pts-1.host", 0600);
  Live("5678.work", 0700);
  e2e::RunResult r = Plexer({"-ls"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output.rfind("There are plexers on:\r\n", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("\t1234.pts-1.host\t(Detached)\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\t5678.work\t(Attached)\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\n2 Sockets in " + Dir() + ".\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("Dead"), std::string::npos);

  // Nothing is suitable for a plain listing; with -r the detached one is.
  EXPECT_EQ(Plexer({"-q", "-ls"}).status, 10);
  EXPECT_EQ(Plexer({"-r", "-q", "-ls"}).status, 11);
  EXPECT_EQ(Plexer({"-x", "-q", "-ls"}).status, 12);
}

TEST_F(SessionList, OneSessionAndAMatch) {
  Live("1234.pts-1.host", 0600);
  Live("99.other", 0600);
  e2e::RunResult r = Plexer({"-ls", "pts-1"});
  EXPECT_EQ(r.output, "There is a plexer on:\r\n\t1234.pts-1.host\t(Detached)\n1 Socket in " + Dir() + ".\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(SessionList, DeadSessionIsListedAndWiped) {
  Live("1234.alive", 0600);
  Dead("4321.gone");
  e2e::RunResult r = Plexer({"-ls"});
  EXPECT_NE(r.output.find("\t4321.gone\t(Dead ?\?\?)\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\t1234.alive\t(Detached)\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Remove dead plexers with 'plexer -wipe'.\r\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("2 Sockets in "), std::string::npos) << r.output;
  EXPECT_TRUE(Exists("4321.gone"));

  r = Plexer({"-wipe"});
  EXPECT_NE(r.output.find("\t4321.gone\t(Removed)\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("\t1234.alive\t(Detached)\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("1 socket wiped out.\r\n"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("1 Socket in " + Dir() + ".\n"), std::string::npos) << r.output;
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(Exists("4321.gone"));
  EXPECT_TRUE(Exists("1234.alive"));
}

TEST_F(SessionList, QuietStatusesWithDeadSessions) {
  Dead("1.gone");
  EXPECT_EQ(Plexer({"-q", "-ls"}).status, 9);  // only dead sessions
  e2e::RunResult r = Plexer({"-q", "-wipe"});
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.status, 8);  // wiped: none left
  EXPECT_FALSE(Exists("1.gone"));
}

TEST(SessionListNethack, EmptyRoom) {
  e2e::Session s({.env = {"NETHACKOPTIONS=1"}});
  e2e::RunResult r = s.Run({PLEXER_BIN, "-ls"});
  EXPECT_EQ(r.output, "This room is empty (" + s.PlexerDir() + ").\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(SessionList, UnfitSocketDirectoryIsRefused) {
  ASSERT_EQ(chmod(Dir().c_str(), 0755), 0);
  e2e::RunResult r = Plexer({"-ls"});
  EXPECT_EQ(r.output, "Directory " + Dir() + " must have mode 700.\r\n");
  EXPECT_EQ(r.status, 1);
}

}  // namespace
