// Window logs and zmodem transfers from the user's side: C-a H and the log
// command write the window's output into a file the user alone can read,
// a program's title cannot move the log elsewhere, a renamed log is
// replaced, and a file sent with sz in catch mode arrives byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"
#include "shell.h"

namespace {

using e2e::Slurp;

class Logs : public e2e::ShellTest {
 protected:
  // Waits until the file holds text (the log is flushed on every write).
  bool FileHas(const std::string& path, const std::string& text) {
    return s.WaitFor([&] { return Slurp(path).find(text) != std::string::npos; }, path + " holding " + text);
  }
  std::string Home() const { return s.Home(); }
};

TEST_F(Logs, LogOnWritesTheWindowsOutputIntoAPrivateFile) {
  StartSession();
  Colon("logfile " + Home() + "/win.%n.log");
  Colon("logfile flush 0");
  std::string path = Home() + "/win.0.log";
  Cmd("H");
  ASSERT_TRUE(s.WaitForText("Creating logfile \"" + path + "\"."));
  s.Type("echo first-$((40+2))\r");
  ASSERT_TRUE(FileHas(path, "first-42"));
  struct stat sb;
  ASSERT_EQ(stat(path.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);

  Cmd("H");
  ASSERT_TRUE(s.WaitForText("Logfile \"" + path + "\" closed."));
  s.Type("echo unlogged-$((1+1))\r");
  ASSERT_TRUE(s.WaitForText("unlogged-2"));
  Colon("log on");
  ASSERT_TRUE(s.WaitForText("Appending to logfile \"" + path + "\"."));
  s.Type("echo again-$((2+3))\r");
  ASSERT_TRUE(FileHas(path, "again-5"));
  EXPECT_EQ(Slurp(path).find("unlogged-2"), std::string::npos);
}

TEST_F(Logs, ARenamedLogIsReplacedUnderItsName) {
  StartSession();
  Colon("logfile " + Home() + "/rot.log");
  Colon("logfile flush 0");
  Colon("log on");
  std::string path = Home() + "/rot.log";
  s.Type("echo before-$((3*3))\r");
  ASSERT_TRUE(FileHas(path, "before-9"));
  ASSERT_EQ(rename(path.c_str(), (path + ".1").c_str()), 0);
  s.Type("echo after-$((4*4))\r");
  ASSERT_TRUE(FileHas(path, "after-16"));
  EXPECT_EQ(Slurp(path + ".1").find("after-16"), std::string::npos);
  EXPECT_NE(Slurp(path + ".1").find("before-9"), std::string::npos);
}

TEST_F(Logs, TheLOptionLogsTheFirstWindowFromTheStart) {
  StartSession({"-L"});
  std::string path = Home() + "/plexerlog.0";
  s.Type("echo from-the-start-$((5+5))\r");
  ASSERT_TRUE(s.WaitForText("from-the-start-10"));
  Colon("logfile flush 0");
  s.Type("echo flushed\r");
  ASSERT_TRUE(FileHas(path, "from-the-start-10"));
}

TEST_F(Logs, AProgramsTitleCannotMoveTheLogOutOfItsDirectory) {
  ASSERT_EQ(mkdir((Home() + "/logs").c_str(), 0777), 0);
  ASSERT_EQ(chmod((Home() + "/logs").c_str(), 0777), 0);
  StartSession();
  s.Type("printf '\\033k../../evil\\033\\\\'; echo\r");
  Colon("logfile " + Home() + "/logs/%t");
  Colon("log on");
  std::string path = Home() + "/logs/_._.._evil";
  ASSERT_TRUE(s.WaitForText("Creating logfile \"" + path + "\"."));
  struct stat sb;
  EXPECT_EQ(stat(path.c_str(), &sb), 0);
  EXPECT_NE(stat((Home() + "/../evil").c_str(), &sb), 0);

  // A template that names a directory, or nothing, says so and logs nothing.
  Colon("log off");
  Colon("logfile " + Home() + "/logs");
  Colon("log on");
  ASSERT_TRUE(s.WaitForText("Error opening logfile \"" + Home() + "/logs\": Is a directory"));
}

TEST_F(Logs, AFileSentWithSzInCatchModeArrivesWhole) {
  if (access("/usr/bin/sz", X_OK) != 0 || access("/usr/bin/rz", X_OK) != 0) GTEST_SKIP() << "lrzsz missing";
  // Every byte value, zmodem's own control bytes among them.
  std::string data;
  std::mt19937 gen(7);
  for (int i = 0; i < 64 * 1024; i++) data += static_cast<char>(gen() & 0xff);
  data += "**\030B00000000000000\r\212\021";
  ASSERT_EQ(mkdir((Home() + "/out").c_str(), 0755), 0);
  { std::ofstream(Home() + "/out/data.bin", std::ios::binary) << data; }
  ASSERT_EQ(chmod((Home() + "/out/data.bin").c_str(), 0644), 0);

  StartSession();
  Colon("zmodem catch");
  s.Type("sz -b out/data.bin\r");
  ASSERT_TRUE(s.WaitForText("Zmodem: receive with \"!!! rz -vv -b -E\"? [y/n]"));
  s.Type("y");
  std::string got_path = Home() + "/data.bin";
  ASSERT_TRUE(s.WaitFor([&] { return Slurp(got_path).size() == data.size(); }, "the received file",
                        e2e::Ms(30000)));
  EXPECT_TRUE(Slurp(got_path) == data) << "the received file differs";
  // The window is the shell's again, its terminal modes back to normal.
  auto rz_running = [&] {
    for (pid_t pid : s.Processes()) {
      std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
      std::string c;
      if (std::getline(f, c) && c == "rz") return true;
    }
    return false;
  };
  // rz may send its last header again after sz has gone, and the shell
  // reads that as a command line: a fresh line after rz has ended.
  ASSERT_TRUE(s.WaitFor([&] { return !rz_running(); }, "rz ending", e2e::Ms(40000)));
  s.Type("\recho done-$((6*7))\r");
  EXPECT_TRUE(s.WaitForText("done-42", e2e::Ms(20000)));
}

TEST_F(Logs, AStrayEnterCancelsTheOfferedTransfer) {
  if (access("/usr/bin/sz", X_OK) != 0) GTEST_SKIP() << "lrzsz missing";
  { std::ofstream(Home() + "/small.txt") << "hello\n"; }
  StartSession();
  Colon("zmodem catch");
  s.Type("sz small.txt; echo sz-ended-$?\r");
  ASSERT_TRUE(s.WaitForText("Zmodem: receive with"));
  s.Type("\r");
  ASSERT_TRUE(s.WaitFor([&] { return s.HasText("sz-ended-") && !s.HasText("sz-ended-0"); }, "sz giving up",
                        e2e::Ms(20000)));
  struct stat sb;
  EXPECT_NE(stat((Home() + "/small.txt.0").c_str(), &sb), 0) << "nothing was received";
}

}  // namespace
