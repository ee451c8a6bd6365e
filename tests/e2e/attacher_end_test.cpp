// However the attacher ends, its terminal goes back to the user's shell as
// it was: the modes it had, and no server still reading it.
#include <gtest/gtest.h>
#include <dirent.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"

namespace {

// The shell stands for the user's login shell: it records the terminal's
// modes before and after plexer, then reads a line typed at it.  The
// shell may run on before the server has noticed that a killed attacher
// is gone, so it gives the modes up to five seconds to come back.
const std::string kScript = "stty -g > \"$HOME/before\"; " + std::string(PLEXER_BIN) +
                            " /bin/sh; for i in $(seq 50); do [ \"$(stty -g)\" = \"$(cat \"$HOME/before\")\" ] "
                            "&& break; sleep 0.1; done; stty -g > \"$HOME/after\"; echo shell-back; read line; "
                            "echo \"got:$line.\"";

class AttacherEnd : public ::testing::Test {
 protected:
  AttacherEnd() : s({.env = {"PS1=$ ", "ENV"}}) {}

  pid_t ServerPid() const {
    pid_t pid = -1;
    if (DIR* d = opendir(s.PlexerDir().c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') pid = std::atoi(e->d_name);
      closedir(d);
    }
    return pid;
  }
  // The attacher of a new session is its server's parent.
  pid_t AttacherPid() const {
    std::ifstream st("/proc/" + std::to_string(ServerPid()) + "/stat");
    std::string all((std::istreambuf_iterator<char>(st)), std::istreambuf_iterator<char>());
    std::istringstream rest(all.substr(all.rfind(')') + 2));
    std::string state;
    pid_t ppid = -1;
    rest >> state >> ppid;
    return ppid;
  }
  std::string Slurp(const std::string& name) const {
    std::ifstream in(s.Home() + "/" + name);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void EndAttacherBy(int sig) {
    ASSERT_TRUE(s.Start({"/bin/sh", "-c", kScript}));
    ASSERT_TRUE(s.WaitForText("$ "));
    pid_t attacher = AttacherPid();
    ASSERT_GT(attacher, 1);
    ASSERT_EQ(kill(attacher, sig), 0);
    ASSERT_TRUE(s.WaitForText("shell-back"));
    EXPECT_EQ(Slurp("after"), Slurp("before"));
    EXPECT_FALSE(Slurp("before").empty());
    // The whole line reaches the shell: the server reads the terminal no more.
    s.Type("hello world\r");
    EXPECT_TRUE(s.WaitForText("got:hello world."));
    EXPECT_EQ(s.WaitExit(), 0);
    e2e::RunResult ls = s.Run({PLEXER_BIN, "-ls"});
    EXPECT_NE(ls.output.find("(Detached)"), std::string::npos) << ls.output;
  }

  e2e::Session s;
};

TEST_F(AttacherEnd, KilledAttacherLeavesNoGhostDisplay) { EndAttacherBy(SIGKILL); }

TEST_F(AttacherEnd, HungUpAttacherRestoresTheModes) { EndAttacherBy(SIGHUP); }

// The neighbour: a detach by key gives the shell the same modes back.
TEST_F(AttacherEnd, DetachByKeyRestoresTheModes) {
  ASSERT_TRUE(s.Start({"/bin/sh", "-c", kScript}));
  ASSERT_TRUE(s.WaitForText("$ "));
  s.Type("\x01" "d");
  ASSERT_TRUE(s.WaitForText("shell-back"));
  EXPECT_EQ(Slurp("after"), Slurp("before"));
  s.Type("x\r");
  EXPECT_TRUE(s.WaitForText("got:x."));
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
