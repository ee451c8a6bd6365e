// A new session as a user meets it: plexer starts in the terminal, shows
// the shell of its first window, passes keys and output, follows the
// terminal's size, lists itself, survives the loss of its socket, and ends
// with the shell, giving the terminal back.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "session.h"

using e2e::Ms;
using e2e::Session;

namespace {

constexpr const char* kPrompt = "plx$ ";

e2e::Options WithPrompt(int cols = 80, int rows = 24) {
  e2e::Options o;
  o.cols = cols;
  o.rows = rows;
  o.env = {std::string("PS1=") + kPrompt, "ENV"};
  return o;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The server: the process of the sandbox whose name was changed to PLEXER.
pid_t ServerPid(const Session& s) {
  for (pid_t pid : s.Processes()) {
    std::string cmd = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    if (cmd.find("PLEXER") != std::string::npos) return pid;
  }
  return -1;
}

// Names in the socket directory.
std::vector<std::string> Sockets(const Session& s) {
  std::vector<std::string> out;
  if (DIR* d = opendir(s.PlexerDir().c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
  }
  return out;
}

class LiveSession : public ::testing::Test {
 protected:
  void StartShell() {
    ASSERT_TRUE(s.Start({PLEXER_BIN, "/bin/sh"}));
    ASSERT_TRUE(s.WaitForText(kPrompt));
  }
  e2e::RunResult Plexer(std::vector<std::string> args) {
    args.insert(args.begin(), PLEXER_BIN);
    return s.Run(args);
  }
  Session s{WithPrompt()};
};

TEST_F(LiveSession, ShellRunsTypedCommandsAndItsExitEndsTheSession) {
  StartShell();
  s.Type("echo answer-$((6*7))\r");
  ASSERT_TRUE(s.WaitForText("answer-42"));
  // The command line echoes the expression; only the output has the value.
  EXPECT_TRUE(s.HasText("echo answer-$((6*7))"));
  s.Type("exit\r");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_TRUE(s.HasText("[plexer is terminating]")) << s.Dump();
  // The terminal is back on its normal screen: the shell's lines are gone.
  EXPECT_FALSE(s.HasText(kPrompt)) << s.Dump();
  EXPECT_TRUE(s.Processes().empty());
}

TEST_F(LiveSession, AProgramEndingEndsTheSessionWithItsLastOutput) {
  ASSERT_TRUE(s.Start({PLEXER_BIN, "/bin/sh", "-c", "echo last words; sleep 0.2"}));
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_NE(s.Output().find("last words"), std::string::npos);
  EXPECT_TRUE(s.Processes().empty());
}

TEST_F(LiveSession, ResizeReachesTheWindow) {
  StartShell();
  s.Type("stty size\r");
  ASSERT_TRUE(s.WaitForText("24 80"));
  // The size travels from the attacher to the server while keys go straight
  // to it, so the shell asks until the new size has arrived.
  for (auto [cols, rows] : {std::pair{100, 30}, std::pair{60, 20}}) {
    s.Resize(cols, rows);
    std::string want = std::to_string(rows) + " " + std::to_string(cols);
    s.Type("clear; until [ \"$(stty size)\" = \"" + want + "\" ]; do sleep 0.05; done; echo now $(stty size)\r");
    EXPECT_TRUE(s.WaitForText("now " + want));
  }
  s.Type("exit\r");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(LiveSession, ListingShowsTheSessionAttached) {
  StartShell();
  e2e::RunResult r = Plexer({"-ls"});
  EXPECT_NE(r.output.find("(Attached)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("1 Socket in " + s.PlexerDir()), std::string::npos) << r.output;
  s.Type("exit\r");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_TRUE(Sockets(s).empty());
}

TEST_F(LiveSession, KilledServerLeavesADeadSocketThatWipeRemoves) {
  StartShell();
  pid_t server = ServerPid(s);
  ASSERT_GT(server, 0);
  ASSERT_EQ(Sockets(s).size(), 1u);
  ASSERT_EQ(kill(server, SIGKILL), 0);
  EXPECT_EQ(s.WaitExit(Ms(25000)), 1);
  EXPECT_NE(s.Output().find("Suddenly the Dungeon collapses!! - You die..."), std::string::npos);
  e2e::RunResult r = Plexer({"-ls"});
  EXPECT_NE(r.output.find("(Dead ?\?\?)"), std::string::npos) << r.output;
  r = Plexer({"-wipe"});
  EXPECT_NE(r.output.find("(Removed)"), std::string::npos) << r.output;
  EXPECT_TRUE(Sockets(s).empty());
}

TEST_F(LiveSession, ChildSignalRecreatesARemovedSocket) {
  StartShell();
  std::vector<std::string> names = Sockets(s);
  ASSERT_EQ(names.size(), 1u);
  std::string path = s.PlexerDir() + "/" + names[0];
  ASSERT_EQ(unlink(path.c_str()), 0);
  pid_t server = ServerPid(s);
  ASSERT_GT(server, 0);
  ASSERT_EQ(kill(server, SIGCHLD), 0);
  struct stat st {};
  EXPECT_TRUE(s.WaitFor([&] { return lstat(path.c_str(), &st) == 0; }, "the socket back"));
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "attached";
  // The session still works through it.
  e2e::RunResult r = Plexer({"-ls"});
  EXPECT_NE(r.output.find("(Attached)"), std::string::npos) << r.output;
  s.Type("exit\r");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(LiveSession, BellInTheWindowRingsTheTerminal) {
  StartShell();
  int before = s.Bells();
  s.Type("printf 'ring\\007\\n'\r");
  ASSERT_TRUE(s.WaitForText("ring"));
  EXPECT_TRUE(s.WaitFor([&] { return s.Bells() > before; }, "a bell"));
  s.Type("exit\r");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(LiveSession, StoppedProgramIsContinued) {
  StartShell();
  s.Type("echo pid=$$\r");
  ASSERT_TRUE(s.WaitForText("pid="));
  s.Type("kill -STOP $$\r");
  EXPECT_TRUE(s.WaitForText("Child has been stopped, restarting."));
  s.Type("echo alive\r");
  EXPECT_TRUE(s.WaitForText("alive"));
  s.Type("exit\r");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(LiveSession, HangupDetachesAndTerminationEndsTheDetachedSession) {
  StartShell();
  pid_t server = ServerPid(s);
  ASSERT_GT(server, 0);
  ASSERT_EQ(kill(server, SIGHUP), 0);
  // The attacher is told and leaves; the session goes on without a display.
  EXPECT_EQ(s.WaitExit(), 0);
  e2e::RunResult r = Plexer({"-ls"});
  EXPECT_NE(r.output.find("(Detached)"), std::string::npos) << r.output;
  EXPECT_EQ(kill(server, 0), 0);
  ASSERT_EQ(kill(server, SIGTERM), 0);
  EXPECT_TRUE(s.WaitFor([&] { return s.Processes().empty(); }, "the session and its shell to end"));
  EXPECT_TRUE(Sockets(s).empty());
}

TEST_F(LiveSession, InterruptOfTheAttacherReachesTheForegroundWindow) {
  StartShell();
  s.Type("cat\r");
  ASSERT_TRUE(s.WaitForText("plx$ cat"));
  // The attacher passes the interrupt to the server, which types the
  // terminal's interrupt character into the window: its echo shows it.
  ASSERT_EQ(kill(s.Pid(), SIGINT), 0);
  EXPECT_TRUE(s.WaitForText("^C"));
  s.Type("\004");  // ends cat if it is still there, else the shell
  s.Type("exit\r");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(LiveSession, FloodingWindowStillTakesKeys) {
  StartShell();
  s.Type("yes flood\r");
  ASSERT_TRUE(s.WaitForText("flood"));
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(10) == "flood" && s.Row(20) == "flood"; }, "a screen of output"));
  s.Type("\003");
  s.Type("echo calm-$((1+1))\r");
  EXPECT_TRUE(s.WaitForText("calm-2"));
  s.Type("exit\r");
  EXPECT_EQ(s.WaitExit(), 0);
}

// Keys typed into one region are answered while windows flood, one of them
// shown in the other region and the others hidden; the floods never end,
// so an answer that waited for them would never come.
TEST_F(LiveSession, KeysAreAnsweredWhileOtherWindowsFlood) {
  std::string rc = s.Home() + "/flood.rc";
  std::ofstream out(rc);
  for (int i = 1; i <= 3; i++) out << "plexer -t flood " << i << " /bin/sh -c \"exec yes flood-" << i << "\"\n";
  out << "plexer -t sh 0 /bin/sh\n";
  out.close();
  ASSERT_TRUE(s.Start({PLEXER_BIN, "-c", rc}));
  ASSERT_TRUE(s.WaitForText(kPrompt));
  s.Type("\x01:split\r\x01:select 1\r\x01:focus\r\x01:select 0\r");
  ASSERT_TRUE(s.WaitFor([&] { return s.HasText("flood-1") && s.HasText(kPrompt); }, "the flood above the shell"));
  for (int i = 0; i < 3; i++) {
    std::string answer = "calm-" + std::to_string(i + 2);
    s.Type("echo calm-$((" + std::to_string(i) + "+2))\r");
    EXPECT_TRUE(s.WaitForText(answer)) << answer;
  }
  s.Type("\x01:quit\r");
  EXPECT_EQ(s.WaitExit(), 0);
}

// A full-screen program draws the same screen through plexer as it does
// straight on the terminal.
TEST_F(LiveSession, FullScreenProgramLooksTheSameAsWithoutPlexer) {
  std::string file = s.Home() + "/text";
  {
    std::ofstream out(file);
    for (int i = 1; i <= 200; i++) {
      out << "line " << i << ":";
      for (int j = 0; j < i % 13; j++) out << " word" << j;
      out << "\n";
    }
  }
  chmod(file.c_str(), 0644);
  chmod(s.Home().c_str(), 0755);
  const std::vector<std::string> viewer = {"less", "-S", "+20", file};

  auto direct = s.NewTerminal(WithPrompt());
  ASSERT_TRUE(direct->Start(viewer));
  ASSERT_TRUE(direct->WaitForText("line 20:"));
  ASSERT_TRUE(direct->WaitFor([&] { return direct->Row(23).find(':') == 0 || !direct->Row(23).empty(); }));

  std::vector<std::string> argv = {PLEXER_BIN};
  argv.insert(argv.end(), viewer.begin(), viewer.end());
  ASSERT_TRUE(s.Start(argv));
  ASSERT_TRUE(s.WaitForText("line 20:"));
  EXPECT_TRUE(s.WaitFor(
      [&] {
        for (int y = 0; y < 24; y++)
          if (s.Row(y) != direct->Row(y)) return false;
        return true;
      },
      "the same screen"))
      << "direct:\n"
      << direct->ScreenText() << "\nthrough plexer:\n"
      << s.ScreenText();
  s.Type("40j");
  direct->Type("40j");
  EXPECT_TRUE(s.WaitForText("line 60:"));
  EXPECT_TRUE(direct->WaitForText("line 60:"));
  EXPECT_TRUE(s.WaitFor([&] { return s.ScreenText() == direct->ScreenText(); }, "the same screen after moving"))
      << "direct:\n"
      << direct->ScreenText() << "\nthrough plexer:\n"
      << s.ScreenText();
  s.Type("q");
  direct->Type("q");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(direct->WaitExit(), 0);
}

}  // namespace
