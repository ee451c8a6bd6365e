// Copy mode from the user's side: reading back through a thousand lines,
// searching, marking and copying, with the program's output held back
// meanwhile and delivered in full afterwards; and the history key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"
#include "shell.h"

namespace {

using e2e::Slurp;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

class CopyMode : public e2e::ShellTest {
 protected:
  // A long scrollback for the thousand-line tests.
  void StartSession() { ShellTest::StartSession({"-h", "3000"}); }
};

TEST_F(CopyMode, SearchMarkCopyAndHeldBackOutput) {
  StartSession();
  std::string h = s.Home();
  // A thousand numbered lines; then, once the test says so, five hundred
  // more while copy mode is open.
  s.Type("seq -f 'line %g' 1000; while [ ! -e " + h + "/go ]; do sleep 0.05; done; touch " + h +
         "/started; seq -f 'after %g' 500\r");
  ASSERT_TRUE(s.WaitForText("line 1000"));
  Cmd("[");
  ASSERT_TRUE(MessageShows("Copy mode - Column"));
  {
    std::ofstream go(h + "/go");
  }
  ASSERT_TRUE(s.WaitFor([&] { return Exists(h + "/started"); }, "the program to start writing"));

  s.Type("?line 123\r");
  ASSERT_TRUE(s.WaitFor([&] { return s.Cursor().x == 0 && s.Row(s.Cursor().y) == "line 123"; },
                        "the cursor on line 123"));
  int y = s.Cursor().y;
  s.Type(" 2j$");
  ASSERT_TRUE(s.WaitForCursor({7, y + 2}));
  // The region is shown in reverse, and nothing of the new output yet.
  ASSERT_TRUE(s.WaitFor([&] { return s.CellAt(0, y).reverse && s.CellAt(7, y + 2).reverse; }, "the highlight"));
  EXPECT_FALSE(s.CellAt(0, y + 3).reverse);
  EXPECT_FALSE(s.HasText("after")) << "output appeared while copy mode was open";
  s.Type(" ");
  ASSERT_TRUE(MessageShows("Copied 26 characters into buffer"));

  // Everything the program wrote meanwhile arrives.
  ASSERT_TRUE(s.WaitForText("after 500"));
  ASSERT_TRUE(s.WaitForText("$ "));
  Colon("writebuf " + h + "/copied");
  ASSERT_TRUE(s.WaitFor([&] { return Slurp(h + "/copied").size() == 26; }, "the buffer file"));
  // The buffer ends its lines with carriage returns; the exchange file
  // gets line feeds.
  EXPECT_EQ(Slurp(h + "/copied"), "line 123\nline 124\nline 125");

  Colon("hardcopy -h " + h + "/all");
  ASSERT_TRUE(s.WaitFor([&] { return Slurp(h + "/all").find("after 500") != std::string::npos; }, "the hard copy"));
  std::string all = Slurp(h + "/all");
  size_t at = all.find("line 1000\n");
  ASSERT_NE(at, std::string::npos);
  for (int i = 1; i <= 500; i++) {
    std::string want = "\nafter " + std::to_string(i) + "\n";
    size_t next = all.find(want, at);
    ASSERT_NE(next, std::string::npos) << "missing " << want;
    at = next + 1;
  }
}

TEST_F(CopyMode, HistoryCompletesFromAnEarlierLine) {
  StartSession();
  s.Type("echo alpha\r");
  ASSERT_TRUE(s.WaitForRow(1, "alpha"));
  s.Type("echo beta\r");
  ASSERT_TRUE(s.WaitForRow(3, "beta"));
  s.Type("ech");
  ASSERT_TRUE(s.WaitForRow(4, "$ ech"));
  Cmd("{");
  ASSERT_TRUE(s.WaitForRow(4, "$ echo beta"));
  s.Type("\r");
  ASSERT_TRUE(s.WaitForRow(5, "beta"));
}

TEST_F(CopyMode, AbortKeyAndKeysOfTheCopyModeMap) {
  StartSession();
  s.Type("printf 'one two three\\n'\r");
  ASSERT_TRUE(s.WaitForRow(1, "one two three"));
  Cmd("\x1b");  // C-a Esc
  ASSERT_TRUE(MessageShows("Copy mode - Column"));
  s.TypeKey("Up");
  ASSERT_TRUE(s.WaitForCursor({2, 1}));
  s.TypeKey("Left");
  s.TypeKey("Left");
  ASSERT_TRUE(s.WaitForCursor({0, 1}));
  s.Type("w");
  ASSERT_TRUE(s.WaitForCursor({4, 1}));
  s.TypeKey("Right");
  ASSERT_TRUE(s.WaitForCursor({5, 1}));
  s.Type("Q");
  ASSERT_TRUE(MessageShows("Copy mode aborted"));
  s.Type("echo done\r");
  ASSERT_TRUE(s.WaitForText("done"));
}

// After a copy from deep in the history the screen shows the window again,
// cell for cell (the terminal's cheap cursor moves rewrite cells of the
// window, not of the view that was shown).
TEST_F(CopyMode, ScreenComesBackAfterACopyFromTheHistory) {
  s.Resize(50, 12);
  StartSession();
  s.Type("seq -f 'line %g of the test' 300\r");
  ASSERT_TRUE(s.WaitForText("line 300 of the test"));
  ASSERT_TRUE(s.WaitForText("$ "));
  Cmd("[");
  ASSERT_TRUE(MessageShows("Copy mode - Column"));
  s.Type("?line 42 o\r");
  ASSERT_TRUE(s.WaitForRow(0, "line 42 of the test"));
  s.Type(" jj$ ");
  ASSERT_TRUE(MessageShows("Copied 59 characters into buffer"));
  for (int y = 0; y < 11; y++) {
    std::string want = "line " + std::to_string(290 + y) + " of the test";
    EXPECT_TRUE(s.WaitForRow(y, want)) << "row " << y;
  }
}

// Copy mode held back a program whose user detached: the program goes
// on, and the session comes back without copy mode and with all output.
TEST_F(CopyMode, DetachingMidSelectionLetsTheProgramGoOn) {
  StartSession();
  std::string h = s.Home();
  s.Type("while [ ! -e " + h + "/go ]; do sleep 0.05; done; seq -f 'after %g' 300\r");
  Cmd("[");
  ASSERT_TRUE(MessageShows("Copy mode - Column"));
  s.Type("k ");
  ASSERT_TRUE(MessageShows("First mark set"));
  {
    std::ofstream go(h + "/go");
  }
  Cmd("d");
  ASSERT_TRUE(s.WaitForText("[detached]"));
  EXPECT_EQ(s.WaitExit(), 0);
  auto t = s.NewTerminal({.env = e2e::kShellEnv});
  ASSERT_TRUE(t->Start({PLEXER_BIN, "-r"}));
  ASSERT_TRUE(t->WaitForText("after 300"));
  t->Type("echo back\r");
  ASSERT_TRUE(t->WaitForText("back"));
  t->Type("\x01" "d");
  EXPECT_TRUE(t->WaitForText("[detached]"));
}

TEST_F(CopyMode, TerminalSizeChangeEndsCopyMode) {
  StartSession();
  Cmd("[");
  ASSERT_TRUE(MessageShows("Copy mode - Column"));
  s.Type("k");
  s.Resize(60, 20);
  ASSERT_TRUE(MessageShows("Aborted because of window size change."));
  s.Type("echo resized\r");
  ASSERT_TRUE(s.WaitForText("resized"));
}

// The program of the window in copy mode ends meanwhile.
TEST_F(CopyMode, WindowDyingUnderCopyMode) {
  StartSession();
  std::string h = s.Home();
  Cmd("c");
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(0) == "$"; }, "the second window"));
  s.Type("exec sh -c 'while [ ! -e " + h + "/die ]; do sleep 0.05; done'\r");
  Cmd("[");
  ASSERT_TRUE(MessageShows("Copy mode - Column"));
  s.Type("k ");
  {
    std::ofstream die(h + "/die");
  }
  // The window goes; the first window is shown and takes keys.
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(0) == "$" && !s.HasText("exec"); }, "the first window"));
  s.Type("echo alive\r");
  ASSERT_TRUE(s.WaitForText("alive"));
}

}  // namespace
