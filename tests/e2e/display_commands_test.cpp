// Region, display and settings commands as a user meets them: a
// full-screen program leaves the window as it was with altscreen on,
// regions change size with resize, the terminal switches to 132 columns
// and back, and an idle display blanks until a key is pressed.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"

using e2e::Ms;

namespace {

// Starts plexer with a small configuration file and a shell, gives it commands on the colon line,
// and checks what the terminal then shows. Region layouts are read from the screen as the rows of
// reversed captions, and window sizes come from stty in the shell, so both sides of a size change
// are seen. StartWith must come before Colon, which needs a running session. A test finishes with
// End, if the shell has the focus, or with Quit, which does not need a shell.
class DisplayCommands : public ::testing::Test {
 protected:
  DisplayCommands() : s({.env = {"PS1=$ ", "ENV", "PLEXERRC", "SYSPLEXERRC=/nonexistent/sysrc"}}) {}

  // The stream is closed before chmod, so the file is complete and has exactly this mode whatever
  // the umask is.
  std::string WriteHomeFile(const std::string& name, const std::string& text, int mode = 0644) {
    std::string path = s.Home() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), static_cast<mode_t>(mode));
    return path;
  }
  // A failed ASSERT in this helper or in Colon returns from the helper alone; the test body
  // carries on, and its later waits fail as well. With no argument the file is empty, which still
  // keeps the start independent of other configuration.
  void StartWith(const std::string& rc = "") {
    std::string path = WriteHomeFile("rc", rc);
    ASSERT_TRUE(s.Start({PLEXER_BIN, "-c", path, "/bin/sh"}));
    ASSERT_TRUE(s.WaitForText("$ "));
  }
  // A line on the colon command line.
  void Colon(const std::string& line) {
    // The first character is C-a, the command character, so these helpers do not work after a
    // configuration that changes it.
    s.Type("\x01:");
    ASSERT_TRUE(s.WaitFor([&] { return PromptRow(":") >= 0; }, "the colon prompt"));
    s.Type(line + "\r");
    ASSERT_TRUE(s.WaitFor([&] { return PromptRow(":") < 0; }, "the colon prompt to close"));
  }
  // The row must equal the text in full, so output that merely contains a colon is not taken for
  // the prompt. Gives -1 if no row matches.
  int PromptRow(const std::string& text) const {
    for (int y = 0; y < s.Rows(); y++)
      if (s.Row(y) == text) return y;
    return -1;
  }
  // The caption rows: drawn in reverse across the whole width.
  std::vector<int> Captions() const {
    // Both the first and the last cell must be reversed, so a highlighted word inside a row is not
    // counted. Rows are collected from the top down, which lets callers compare the whole list.
    std::vector<int> rows;
    for (int y = 0; y < s.Rows(); y++)
      if (s.CellAt(0, y).reverse && s.CellAt(s.Cols() - 1, y).reverse) rows.push_back(y);
    return rows;
  }
  static std::string Text(const std::vector<int>& rows) {
    std::string t;
    for (int y : rows) t += std::to_string(y) + " ";
    return t;
  }
  bool CaptionsAre(const std::vector<int>& want) {
    return s.WaitFor([&] { return Captions() == want; }, "captions on rows " + Text(want));
  }
  bool Running(const std::string& name) const {
    // A process may end between the listing and the open; its file then cannot be read and it is
    // passed over. Linux cuts comm to 15 characters, so longer names would not match.
    for (pid_t pid : s.Processes()) {
      std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
      std::string comm;
      if (std::getline(in, comm) && comm == name) return true;
    }
    return false;
  }
  void End() {
    s.Type("exit\r");
    EXPECT_EQ(s.WaitExit(), 0);
  }
  // Ends the session from whatever region has the focus.
  void Quit() {
    Colon("quit");
    EXPECT_EQ(s.WaitExit(), 0);
  }

  e2e::Session s;
};

TEST_F(DisplayCommands, AltscreenGivesTheWindowBackAfterAFullScreenProgram) {
  struct Case {
    const char* setting;
    bool restored;
  };
  for (const Case& c : {Case{"on", true}, Case{"off", false}}) {
    SCOPED_TRACE(c.setting);
    // Each setting gets a sandbox of its own; the session of the fixture is never started here.
    e2e::Session t({.env = {"PS1=$ ", "ENV", "PLEXERRC", "SYSPLEXERRC=/nonexistent/sysrc"}});
    std::string prog = t.Home() + "/full.sh";
    // The read holds the program on the alternate screen until the test presses Enter, so the
    // screen can be checked before it is left.
    std::ofstream(prog) << "printf '\\033[?1049h\\033[H\\033[2JFULL SCREEN'\nread x\nprintf '\\033[?1049l'\n";
    std::string rc = t.Home() + "/rc";
    std::ofstream(rc) << "altscreen " << c.setting << "\n";
    ASSERT_TRUE(t.Start({PLEXER_BIN, "-c", rc, "/bin/sh"}));
    ASSERT_TRUE(t.WaitForText("$ "));
    t.Type("echo before-1\r");
    ASSERT_TRUE(t.WaitForRow(1, "before-1"));
    t.Type("sh " + prog + "\r");
    ASSERT_TRUE(t.WaitFor([&] { return t.HasText("FULL SCREEN") && !t.HasText("before-1"); }, "the full screen"));
    t.Type("\r");
    if (c.restored) {
      ASSERT_TRUE(t.WaitFor([&] { return t.HasText("before-1") && !t.HasText("FULL SCREEN"); }, "the screen back"));
      EXPECT_EQ(t.Row(0), "$ echo before-1");
      EXPECT_EQ(t.Row(1), "before-1");
    } else {
      // The program wrote its text on row 0 after homing the cursor, and the echoed Enter moved
      // down to row 1, where the prompt now appears.
      ASSERT_TRUE(t.WaitFor([&] { return t.Row(1) == "$"; }, "the prompt after the program"));
      EXPECT_TRUE(t.HasText("FULL SCREEN")) << t.Dump();
      EXPECT_FALSE(t.HasText("before-1")) << t.Dump();
    }
    t.Type("exit\r");
    EXPECT_EQ(t.WaitExit(), 0);
  }
}

TEST_F(DisplayCommands, ResizeTwoRegions) {
  StartWith();
  Colon("split");
  // Of 24 rows two are captions, which leaves 11 for each region: text on rows 0 to 10, caption on
  // 11, text on 12 to 22, caption on 23.
  ASSERT_TRUE(CaptionsAre({11, 23}));
  struct Step {
    const char* line;
    std::vector<int> captions;
  };
  const Step steps[] = {
      {"resize 5", {5, 23}},   {"resize +3", {8, 23}},  {"resize -2", {6, 23}}, {"resize =", {11, 23}},
      {"resize max", {21, 23}}, {"resize min", {1, 23}}, {"resize 0", {1, 23}},  {"resize 40", {21, 23}},
      {"resize =", {11, 23}},
  };
  // Each step starts from the layout the one before it left: 5, then 5 + 3 = 8, then 8 - 2 = 6. A
  // region keeps at least one row, so 0 gives 1, and 40 gives 21, the 22 text rows less one for
  // the other region.
  for (const Step& st : steps) {
    Colon(st.line);
    EXPECT_TRUE(CaptionsAre(st.captions)) << st.line;
  }
  // The window follows its region.
  Colon("resize 6");
  s.Type("stty size\r");
  EXPECT_TRUE(s.WaitForText("6 80"));
  // Junk changes nothing.
  Colon("resize lots");
  EXPECT_TRUE(s.WaitForText("resize: invalid argument 'lots'. Give [+|-]lines, =, min or max."));
  EXPECT_TRUE(CaptionsAre({6, 23}));
  // The last region shrinks by growing the one above it.
  Colon("focus");
  Colon("resize -3");
  // The upper region takes the three rows: 6 + 3 = 9.
  EXPECT_TRUE(CaptionsAre({9, 23}));
  Colon("only");
  Colon("resize 5");
  EXPECT_TRUE(s.WaitForText("resize: need more than one region"));
  Quit();
}

TEST_F(DisplayCommands, ResizeThreeRegionsTakesFromBelowFirstAndAsksWithoutArgument) {
  StartWith();
  Colon("split");
  Colon("split");
  // Three captions leave 21 rows, seven for each region.
  ASSERT_TRUE(CaptionsAre({7, 15, 23}));
  Colon("focus");
  Colon("resize +2");
  EXPECT_TRUE(CaptionsAre({7, 17, 23}));
  // The region below has four rows to give, the one above the other two.
  Colon("resize +6");
  // The middle region grows from 9 to 15 rows. The lower one falls from 5 to 1 and the upper one
  // from 7 to 5, giving 4 + 2 = 6.
  EXPECT_TRUE(CaptionsAre({5, 21, 23}));
  s.Type("\x01:resize\r");
  ASSERT_TRUE(s.WaitFor([&] { return PromptRow("resize # lines:") >= 0; }, "the resize prompt"));
  s.Type("7\r");
  // The middle region shrinks from 15 rows to 7, and the eight it gives up go to the region below;
  // the upper caption stays on row 5.
  EXPECT_TRUE(CaptionsAre({5, 13, 23}));
  Colon("resize =");
  EXPECT_TRUE(CaptionsAre({7, 15, 23}));
  Quit();
}

TEST_F(DisplayCommands, WidthSwitchesTheTerminalTo132ColumnsAndBack) {
  // Z0 and Z1 are the strings that switch the terminal to 132 columns and back. The test looks for
  // them in the raw output because they leave no text on the screen.
  StartWith("termcapinfo xterm* Z0=\\E[?3h:Z1=\\E[?3l\n");
  Colon("width 132");
  ASSERT_TRUE(s.WaitFor([&] { return s.Output().find("\033[?3h") != std::string::npos; }, "132 columns asked for"));
  s.Type("stty size\r");
  EXPECT_TRUE(s.WaitForText("24 132"));
  Colon("width");
  ASSERT_TRUE(s.WaitFor([&] { return s.Output().find("\033[?3l") != std::string::npos; }, "80 columns asked for"));
  s.Type("clear; stty size\r");
  EXPECT_TRUE(s.WaitForText("24 80"));
  End();
}

TEST_F(DisplayCommands, WindowSizeByItselfAndFitBack) {
  StartWith();
  // With -w only the window changes and the terminal keeps its 80 columns; fit later brings the
  // window back to the size of its region.
  Colon("width -w 40");
  s.Type("stty size\r");
  EXPECT_TRUE(s.WaitForText("24 40"));
  Colon("height -w 10 50");
  s.Type("clear; stty size\r");
  EXPECT_TRUE(s.WaitForText("10 50"));
  Colon("fit");
  s.Type("clear; stty size\r");
  EXPECT_TRUE(s.WaitForText("24 80"));
  End();
}

TEST_F(DisplayCommands, WidthOnATerminalThatCannotSwitchSaysSo) {
  StartWith();
  Colon("width 132");
  EXPECT_TRUE(s.WaitForText("Your termcap does not specify how to change the terminal's width to 132."));
  // The refusal must also send nothing: the switching sequence is absent from the whole output so
  // far.
  EXPECT_EQ(s.Output().find("\033[?3h"), std::string::npos);
  Colon("height 40");
  EXPECT_TRUE(s.WaitForText("Your termcap does not specify how to change the terminal's height to 40."));
  s.Type("stty size\r");
  EXPECT_TRUE(s.WaitForText("24 80"));
  End();
}

TEST_F(DisplayCommands, IdleBlanksTheDisplayUntilAKeyWhichGoesNowhere) {
  StartWith();
  s.Type("echo before-1\r");
  ASSERT_TRUE(s.WaitForText("before-1"));
  Colon("idle 1");
  // An empty screen alone could be a moment of redrawing, so the cursor must be hidden too. Five
  // seconds leave ample room for the one-second idle time.
  ASSERT_TRUE(s.WaitFor([&] { return s.ScreenText().empty() && !s.CursorVisible(); }, "the blank", Ms(5000)));
  // Window output while blank is not drawn.
  s.Type("x");
  ASSERT_TRUE(s.WaitForText("before-1"));
  EXPECT_TRUE(s.CursorVisible());
  s.Type("echo after-2\r");
  ASSERT_TRUE(s.WaitForText("after-2"));
  // Had the x that ended the blank reached the shell, this row would read "$ xecho after-2".
  EXPECT_TRUE(s.HasText("$ echo after-2")) << s.Dump();
  // Blanking again after the next idle second.
  ASSERT_TRUE(s.WaitFor([&] { return s.ScreenText().empty(); }, "the second blank", Ms(5000)));
  s.Type(" ");
  ASSERT_TRUE(s.WaitForText("after-2"));
  // Without this the display could blank again while the test is ending the session.
  Colon("idle off");
  End();
}

TEST_F(DisplayCommands, BlankerProgramRunsOnTheTerminalWhileIdle) {
  std::string prg = WriteHomeFile("blank.sh",
                                  "printf '\\033]0;stolen\\007\\033[3;5HBLANKER %s %s' \"$TERM\" \"$(stty size)\"\n"
                                  "exec sleep 1000\n",
                                  0755);
  StartWith("blankerprg /bin/sh " + prg + "\nidle 1\n");
  s.Type("echo before-1\r");
  ASSERT_TRUE(s.WaitForText("before-1"));
  // The script moves to row 3, column 5, counted from 1, hence row 2 here and four leading blanks.
  // The type and size show that the program has a terminal of the same measure as the user's.
  ASSERT_TRUE(s.WaitForRow(2, "    BLANKER xterm-256color 24 80", Ms(5000)));
  EXPECT_FALSE(s.HasText("before-1"));
  // The script ends in exec, so its process now goes by the name sleep.
  EXPECT_TRUE(Running("sleep"));
  // Strings for the terminal itself are not passed on.
  EXPECT_NE(s.Title(), "stolen");
  s.Type("q");
  ASSERT_TRUE(s.WaitForText("before-1"));
  EXPECT_FALSE(s.HasText("BLANKER"));
  // The window may be redrawn before the program is gone, so its end is waited for.
  EXPECT_TRUE(s.WaitFor([&] { return !Running("sleep"); }, "the blanker program to end"));
  Colon("idle off");
  s.Type("echo after-2\r");
  EXPECT_TRUE(s.WaitForText("$ echo after-2"));
  End();
}

TEST_F(DisplayCommands, BlankerProgramThatCannotRunIsReportedAndTheDisplayStaysUsable) {
  StartWith("blankerprg /nonexistent/blanker -x\n");
  s.Type("echo before-1\r");
  ASSERT_TRUE(s.WaitForText("before-1"));
  // This starts the program at once, with no idle time set, so the error can be seen without
  // waiting for a blank.
  Colon("blanker");
  EXPECT_TRUE(s.WaitForText("/nonexistent/blanker: No such file or directory"));
  EXPECT_TRUE(s.HasText("before-1"));
  s.Type("echo after-2\r");
  EXPECT_TRUE(s.WaitForText("after-2"));
  End();
}

}  // namespace
