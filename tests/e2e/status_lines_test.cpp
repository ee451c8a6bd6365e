// What a user sees of messages, the hard status and captions in a running
// session: a message on the last row that goes by itself, a hard status
// that follows the clock, a caption under each region, and captions fed by
// commands that print lines, misbehave or cannot start.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"

using e2e::Ms;
using e2e::Session;

namespace {

constexpr const char* kPrompt = "plx$ ";
constexpr int kCols = 40;
constexpr int kRows = 10;

e2e::Options Small() {
  e2e::Options o;
  o.cols = kCols;
  o.rows = kRows;
  o.env = {std::string("PS1=") + kPrompt, "ENV"};
  return o;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class StatusLines : public ::testing::Test {
 protected:
  std::string WriteHomeFile(const std::string& name, const std::string& text) {
    std::string path = s.Home() + "/" + name;
    {
      std::ofstream out(path);
      out << text;
    }
    chmod(path.c_str(), 0755);
    return path;
  }
  void StartWith(const std::string& rc) {
    std::string path = WriteHomeFile("statusrc", rc);
    ASSERT_TRUE(s.Start({PLEXER_BIN, "-c", path, "/bin/sh"}));
    ASSERT_TRUE(s.WaitForText(kPrompt));
  }
  void End() {
    s.Type("exit\r");
    EXPECT_EQ(s.WaitExit(), 0);
  }
  // Whether some live process of the sandbox runs a command line containing text.
  bool Running(const std::string& text) const {
    for (pid_t pid : s.Processes()) {
      std::string cmd = ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
      for (char& c : cmd)
        if (c == 0) c = ' ';
      if (cmd.find(text) != std::string::npos) return true;
    }
    return false;
  }
  Session s{Small()};
};

TEST_F(StatusLines, AMessageShowsOnTheLastRowAndGoesAfterMsgwait) {
  StartWith("msgwait 1\n");
  // A privacy message from the program becomes a message of the display.
  s.Type("printf '\\033^note for you\\033\\\\'\r");
  ASSERT_TRUE(s.WaitForRow(kRows - 1, "note for you"));
  EXPECT_TRUE(s.CellAt(0, kRows - 1).reverse) << s.Dump();
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(kRows - 1).find("note for you") == std::string::npos; },
                        "the message to go", Ms(5000)));
  // The shell went on: its next prompt follows the command.
  s.Type("echo after\r");
  ASSERT_TRUE(s.WaitForText("after"));
  End();
}

TEST_F(StatusLines, HardStatusOnTheLastRowFollowsTheClock) {
  StartWith("hardstatus alwayslastline \"HS %c:%s end\"\n");
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(kRows - 1).rfind("HS ", 0) == 0; }, "the hard status"));
  std::string first = s.Row(kRows - 1);
  EXPECT_NE(first.find(" end"), std::string::npos) << first;
  EXPECT_TRUE(s.CellAt(kCols - 1, kRows - 1).reverse) << "a full standout bar: " << s.Dump();
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(kRows - 1) != first && s.Row(kRows - 1).rfind("HS ", 0) == 0; },
                        "the seconds to change", Ms(5000)));
  // The window lost the last row to the hard status.
  s.Type("stty size\r");
  ASSERT_TRUE(s.WaitForText(std::to_string(kRows - 1) + " " + std::to_string(kCols)));
  End();
}

TEST_F(StatusLines, ACaptionUnderEachRegion) {
  StartWith("caption string \"%?%F[focus]%:[other]%? cap\"\n");
  s.TypeKey("C-a");
  s.Type("S");
  ASSERT_TRUE(s.WaitForText("[focus] cap"));
  ASSERT_TRUE(s.WaitForText("[other] cap"));
  int focus_row = -1, other_row = -1;
  for (int y = 0; y < kRows; y++) {
    if (s.Row(y).rfind("[focus] cap", 0) == 0) focus_row = y;
    if (s.Row(y).rfind("[other] cap", 0) == 0) other_row = y;
  }
  EXPECT_LT(focus_row, other_row) << "the window's region is the upper one: " << s.Dump();
  EXPECT_EQ(other_row, kRows - 1) << s.Dump();
  EXPECT_TRUE(s.CellAt(kCols - 1, focus_row).reverse);
  // Moving the focus moves the mark.
  s.TypeKey("C-a");
  s.TypeKey("Tab");
  ASSERT_TRUE(s.WaitForRow(focus_row, "[other] cap"));
  ASSERT_TRUE(s.WaitForRow(other_row, "[focus] cap"));
  s.TypeKey("C-a");
  s.TypeKey("Tab");
  ASSERT_TRUE(s.WaitForRow(focus_row, "[focus] cap"));
  End();
}

TEST_F(StatusLines, ABacktickThatPrintsALineASecondUpdatesTheCaptionAndKeepsItsLastLine) {
  WriteHomeFile("ticker.sh", "for i in 1 2 3; do echo tick$i; sleep 1; done\n");
  StartWith("backtick 1 0 0 /bin/sh " + s.Home() + "/ticker.sh\ncaption always \"bt %1`\"\n");
  for (const char* want : {"bt tick1", "bt tick2", "bt tick3"})
    ASSERT_TRUE(s.WaitForRow(kRows - 1, want, Ms(5000)));
  ASSERT_TRUE(s.WaitFor([&] { return !Running("ticker.sh"); }, "the command to end", Ms(5000)));
  s.TypeKey("C-a");
  s.Type("l");  // redraw everything
  s.Type("echo redrawn\r");
  ASSERT_TRUE(s.WaitForText("redrawn"));
  EXPECT_EQ(s.Row(kRows - 1), "bt tick3") << s.Dump();
  End();
}

TEST_F(StatusLines, BacktickCommandsThatMisbehaveLeaveTheSessionWorking) {
  // Random bytes, then a last line with a title sequence inside it.
  WriteHomeFile("garbage.sh", "head -c 600 /dev/urandom; printf '\\no\\033]0;pwned\\007k\\n'\n");
  StartWith(
      "backtick 1 0 0 /nonexistent/command\n"
      "backtick 2 0 0 /bin/true\n"
      "backtick 3 0 0 /bin/sh " + s.Home() + "/garbage.sh\n"
      "backtick 4 1 0 /bin/sleep 1000\n"
      "caption always \"B%2`C%3`D%4`E|%1`\"\n");
  // Nothing printed, garbage filtered to its last line, a command that
  // never ends, one that cannot start and says why: the caption still
  // shows, the shell still runs.
  const std::string want = "BCo]0;pwnedkDE|/nonexistent/command";
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(kRows - 1).rfind(want, 0) == 0; }, want, Ms(5000)));
  s.Type("echo still-here\r");
  ASSERT_TRUE(s.WaitForText("still-here"));
  EXPECT_EQ(s.Output().find("\033]0;pwned"), std::string::npos) << "the sequence never reached the terminal";
  EXPECT_NE(s.Title(), "pwned");
  End();
}

}  // namespace
