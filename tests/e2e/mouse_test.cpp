// The mouse as a user meets it: a program in the right one of two regions
// side by side asks for SGR reports and focus events; a click on it
// arrives at its own coordinates, a click on the left shell reaches
// nobody, and moving the focus away and back is told to the program.
#include <gtest/gtest.h>

#include <string>

#include "shell.h"

namespace {

class Mouse : public e2e::ShellTest {
 protected:
  // Columns [from, to) of some row show text.
  bool PartHas(int from, int to, const std::string& text) const {
    for (int y = 0; y < s.Rows(); y++)
      if (s.FullRow(y).substr(static_cast<size_t>(from), static_cast<size_t>(to - from)).find(text) != std::string::npos)
        return true;
    return false;
  }
  bool WaitRight(const std::string& text) {
    return s.WaitFor([&] { return PartHas(40, 80, text); }, "'" + text + "' in the right region");
  }
  bool Asked(const std::string& seq) const { return s.Output().find(seq) != std::string::npos; }
};

TEST_F(Mouse, SgrClickReachesTheProgramInTheRightRegion) {
  StartSession();
  Cmd("|");
  Cmd("\t");
  Cmd("c");
  ASSERT_TRUE(WaitRight("$ "));
  s.Type(std::string("exec ") + MOUSEPROBE_BIN + "\r");
  ASSERT_TRUE(WaitRight("probe ready"));
  // The terminal was asked for SGR reports and focus events.
  ASSERT_TRUE(s.WaitFor([&] { return Asked("\033[?1006h") && Asked("\033[?1000h") && Asked("\033[?1004h"); },
                        "mouse and focus modes sent to the terminal"));

  // Column 51, row 6 of the terminal is column 11 of the right region.
  s.Type("\033[<0;51;6M\033[<0;51;6m");
  ASSERT_TRUE(WaitRight("\\e[<0;11;6m"));
  EXPECT_TRUE(PartHas(40, 80, "\\e[<0;11;6M"));

  // The left shell did not ask: the click reaches nobody, and no garbage
  // shows anywhere.  A later click on the right proves it was read.
  s.Type("\033[<0;5;3M\033[<0;5;3m");
  s.Type("\033[<2;80;1M");
  ASSERT_TRUE(WaitRight("\\e[<2;40;1M"));
  EXPECT_FALSE(PartHas(0, 80, "5;3")) << s.Dump();

  // Far columns: SGR has no 223-column limit.
  s.Resize(520, 24);
  int sep = -1;
  ASSERT_TRUE(s.WaitFor(
      [&] {
        sep = -1;
        for (int x = 0; x < 520 && sep < 0; x++)
          if (s.CellAt(x, 0).text == "|") sep = x;
        return sep > 100 && sep < 520 - 241;
      },
      "the separator of the 520-column layout"));
  s.Type("\033[<0;" + std::to_string(sep + 1 + 240) + ";2M");
  ASSERT_TRUE(s.WaitFor([&] { return PartHas(0, 520, "\\e[<0;240;2M"); }, "the far click")) << s.Dump();

  // Focus: leaving the region and coming back; then the terminal's own
  // reports, which are taken as focus and never typed.
  auto count = [&](const std::string& text) {
    int n = 0;
    for (int y = 0; y < s.Rows(); y++) n += s.FullRow(y).find(text) != std::string::npos;
    return n;
  };
  Cmd("\t");
  ASSERT_TRUE(s.WaitFor([&] { return count("\\e[O") == 1; }, "focus out"));
  Cmd("\t");
  ASSERT_TRUE(s.WaitFor([&] { return count("\\e[I") == 1; }, "focus in"));
  s.Type("\033[I");  // the terminal has the focus already: nothing to tell
  s.Type("y");
  ASSERT_TRUE(s.WaitFor([&] { return count("got y") == 1; }, "the key after the report"));
  EXPECT_EQ(count("\\e[I"), 1);
  s.Type("\033[O");
  ASSERT_TRUE(s.WaitFor([&] { return count("\\e[O") == 2; }, "focus out from the terminal"));
}

}  // namespace
