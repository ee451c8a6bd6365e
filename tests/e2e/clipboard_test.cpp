// A program's clipboard write and cursor shape reaching the user's
// terminal: through the terminal's own description or a termcapinfo line,
// never as a reply, and the terminal's own shape back on detach.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "session.h"
#include "shell.h"

namespace {

const std::string kWrite = "\033]52;c;aGVsbG8=\a";

class Clipboard : public e2e::ShellTest {
 protected:
  explicit Clipboard(const char* term = "xterm-256color")
      : e2e::ShellTest({.term = term, .env = e2e::kShellEnv}) {}
  // plexer reading the configuration lines.
  void StartWith(const std::string& rc) {
    std::string path = s.Home() + "/rc";
    std::ofstream(path) << rc;
    StartSession({"-c", path});
  }
  // Runs a shell command line and waits for the marker it prints after.
  void Run(const std::string& line, const std::string& marker) {
    s.Type(line + "; echo " + marker + "\r");
    ASSERT_TRUE(s.WaitFor([&] { return PromptRow(marker) >= 0; }, marker));
  }
  size_t Count(const std::string& what, size_t from = 0) const {
    size_t n = 0;
    for (size_t at = s.Output().find(what, from); at != std::string::npos; at = s.Output().find(what, at + 1)) n++;
    return n;
  }
};

class ClipboardOnVt100 : public Clipboard {
 protected:
  ClipboardOnVt100() : Clipboard("vt100") {}
};

TEST_F(Clipboard, AProgramsWriteReachesTheTerminalAndAReadIsNotAnswered) {
  StartWith("");
  Run("printf '\\033]52;c;aGVsbG8=\\007'", "written");
  EXPECT_EQ(Count(kWrite), 1u);
  size_t before = s.Output().size();
  // An answer would come back as typed input, in front of the next line.
  Run("printf '\\033]52;c;?\\007'", "asked");
  Run("true", "next");
  EXPECT_EQ(s.Row(PromptRow("next") - 1), "$ true; echo next");
  EXPECT_EQ(Count("\033]52", before), 0u);
  Colon("clipboard off");
  Run("printf '\\033]52;c;aGVsbG8=\\007'", "again");
  EXPECT_EQ(Count(kWrite), 1u) << "clipboard off";
}

TEST_F(Clipboard, CopyModesCopyReachesTheTerminal) {
  StartWith("");
  Run("echo copyme", "echoed");
  Cmd("[");
  ASSERT_TRUE(MessageShows("Copy mode - Column"));
  s.Type("kk0 $ ");  // the line "copyme"
  ASSERT_TRUE(MessageShows("Copied 6 characters into buffer"));
  EXPECT_EQ(Count("\033]52;c;Y29weW1l\a"), 1u);
}

TEST_F(ClipboardOnVt100, ATermcapinfoLineGivesTheTerminalAClipboard) {
  StartWith("termcapinfo vt100 'Ms=\\E]52;%p1%s;%p2%s\\007'\n");
  Run("printf '\\033]52;c;aGVsbG8=\\007'", "written");
  EXPECT_EQ(Count(kWrite), 1u);
}

TEST_F(ClipboardOnVt100, ATerminalWithoutAClipboardGetsNothing) {
  StartWith("");
  Run("printf '\\033]52;c;aGVsbG8=\\007'", "written");
  EXPECT_EQ(Count("\033]52"), 0u);
}

TEST_F(Clipboard, TheCursorShapeReachesTheTerminalAndIsTakenBackOnDetach) {
  StartWith("");
  Run("printf '\\033[5 q'", "shaped");
  EXPECT_EQ(Count("\033[5 q"), 1u);
  size_t before = s.Output().size();
  Cmd("d");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_NE(s.Output().find("\033[2 q", before), std::string::npos) << "Se on detach";
}

}  // namespace
