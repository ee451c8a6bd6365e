// Regions side by side as a user meets them: two shells next to each other
// each show their own output and size, the separator stays between them,
// focus moves left and right, resize changes widths, remove gives the room
// back, and impossible requests are told.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "session.h"

namespace {

class SideBySide : public ::testing::Test {
 protected:
  SideBySide() : s({.env = {"PS1=$ ", "ENV", "PLEXERRC", "SYSPLEXERRC=/nonexistent/sysrc"}}) {}

  void Start(const std::string& config = "") {
    std::string rc = s.Home() + "/rc";
    std::ofstream(rc) << config;
    ASSERT_TRUE(s.Start({PLEXER_BIN, "-c", rc, "/bin/sh"}));
    ASSERT_TRUE(s.WaitForText("$ "));
  }
  void Colon(const std::string& line) {
    s.Type("\x01:");
    ASSERT_TRUE(s.WaitFor([&] { return PromptRow() >= 0; }, "the colon prompt"));
    s.Type(line + "\r");
    ASSERT_TRUE(s.WaitFor([&] { return PromptRow() < 0; }, "the colon prompt to close"));
  }
  // The colon prompt: an empty ':' line at the left edge of a region.
  int PromptRow() const {
    for (int y = 0; y < s.Rows(); y++) {
      std::string row = s.FullRow(y) + " ";
      for (size_t x = 0; x + 1 < row.size(); x++) {
        if (row[x] != ':' || (x > 0 && row[x - 1] != '|')) continue;
        size_t end = row.find('|', x);
        if (end == std::string::npos) end = row.size();
        if (row.find_first_not_of(' ', x + 1) >= end) return y;
      }
    }
    return -1;
  }
  // Columns [from, to) of row y.
  std::string Part(int y, int from, int to) const {
    return s.FullRow(y).substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
  }
  bool PartHas(int from, int to, const std::string& text) const {
    for (int y = 0; y < s.Rows() - 1; y++)
      if (Part(y, from, to).find(text) != std::string::npos) return true;
    return false;
  }
  // A reverse '|' on every content row of column x.
  bool SeparatorAt(int x) const {
    for (int y = 0; y < s.Rows() - 1; y++) {
      e2e::Cell c = s.CellAt(x, y);
      if (c.text != "|" || !c.reverse) return false;
    }
    return true;
  }
  bool WaitPart(int from, int to, const std::string& text) {
    return s.WaitFor([&] { return PartHas(from, to, text); }, "'" + text + "' in columns " + std::to_string(from) + ".." + std::to_string(to - 1));
  }

  e2e::Session s;
};

TEST_F(SideBySide, TwoShellsSideBySide) {
  Start();
  s.Type("echo left-$((2+3))\r");
  ASSERT_TRUE(s.WaitForText("left-5"));
  Colon("split -v");
  ASSERT_TRUE(s.WaitFor([&] { return SeparatorAt(39); }, "the separator in column 39"));
  // The new region is right of the old one; a new shell in it.
  Colon("focus right");
  s.Type("\x01" "c");
  ASSERT_TRUE(WaitPart(40, 80, "$ "));
  s.Type("echo right-$((1+1)); stty size\r");
  ASSERT_TRUE(WaitPart(40, 80, "right-2"));
  ASSERT_TRUE(WaitPart(40, 80, "23 40")) << s.Dump();
  EXPECT_FALSE(PartHas(0, 39, "right-2")) << "the right shell's output stays right";
  EXPECT_TRUE(PartHas(0, 39, "left-5")) << "the left region keeps its window";

  // Output scrolling in the right region leaves the left one alone.
  s.Type("seq 1 60\r");
  ASSERT_TRUE(s.WaitFor([&] { return Part(21, 40, 80).find("60") == 0; }, "60 at the bottom right"));
  EXPECT_TRUE(PartHas(0, 39, "left-5"));
  EXPECT_TRUE(SeparatorAt(39));

  // Back to the left with the keys, which wraps around.
  s.Type("\x01\t");
  s.Type("stty size\r");
  ASSERT_TRUE(WaitPart(0, 39, "23 39")) << s.Dump();
  Colon("resize -h +10");
  ASSERT_TRUE(s.WaitFor([&] { return SeparatorAt(49); }, "the separator in column 49"));
  s.Type("stty size\r");
  ASSERT_TRUE(WaitPart(0, 49, "23 49")) << s.Dump();
  EXPECT_TRUE(WaitPart(50, 80, "60")) << "the right region shows the end of its window";

  // Remove the left region: the right one takes the whole display.
  Colon("remove");
  ASSERT_TRUE(s.WaitFor([&] { return !s.CellAt(49, 0).reverse && s.Row(23).find('|') == std::string::npos; },
                        "the separator to go"));
  s.Type("stty size\r");
  ASSERT_TRUE(s.WaitForText("24 80"));
  Colon("quit");
  EXPECT_EQ(s.WaitExit(), 0);
}

// A terminal described as having left and right margins: output scrolling
// in the right region scrolls between them, the left region and the
// separator stay, and the right region shows its lines in order.
TEST_F(SideBySide, ScrollingBetweenMarginsLeavesTheNeighbour) {
  Start("termcapinfo xterm* DECSLRM\n");
  s.Type("echo left-$((2+3))\r");
  ASSERT_TRUE(s.WaitForText("left-5"));
  Colon("split -v");
  Colon("focus right");
  s.Type("\x01" "c");
  ASSERT_TRUE(WaitPart(40, 80, "$ "));
  s.Type("seq 1 300\r");
  ASSERT_TRUE(s.WaitFor([&] { return Part(21, 40, 80).find("300") == 0; }, "300 at the bottom right")) << s.Dump();
  for (int y = 0; y < 21; y++)
    EXPECT_EQ(Part(y, 40, 80).substr(0, 4), std::to_string(279 + y) + " ") << "right row " << y << "\n" << s.Dump();
  EXPECT_TRUE(PartHas(0, 39, "left-5")) << s.Dump();
  EXPECT_TRUE(SeparatorAt(39)) << s.Dump();
  // Output on the left scrolls only the left.
  s.Type("\x01\t");
  s.Type("seq 1 100\r");
  ASSERT_TRUE(s.WaitFor([&] { return Part(21, 0, 39).find("100") == 0; }, "100 at the bottom left")) << s.Dump();
  EXPECT_EQ(Part(20, 0, 39).substr(0, 3), "99 ") << s.Dump();
  EXPECT_EQ(Part(20, 40, 80).substr(0, 4), "299 ") << s.Dump();
  EXPECT_TRUE(SeparatorAt(39)) << s.Dump();
  Colon("quit");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(SideBySide, ImpossibleRequestsAreTold) {
  Start();
  Colon("resize -h +3");
  EXPECT_TRUE(s.WaitForText("resize: need more than one region"));
  Colon("remove");
  EXPECT_TRUE(s.WaitForText("remove: this is the only region"));
  Colon("split -v");
  Colon("resize -v +3");
  EXPECT_TRUE(s.WaitForText("resize: no region above or below this one"));
  Colon("resize -h +100");
  EXPECT_TRUE(s.WaitForText("resize: limited to 78 columns"));
  ASSERT_TRUE(s.WaitFor([&] { return SeparatorAt(78); }, "the separator in column 78"));
  // The one-column region on the right, split in two one above the other:
  // no room to put anything beside either, nor for the command line.
  Colon("focus right");
  s.Type("\x01S");
  ASSERT_TRUE(s.WaitFor([&] { return s.CellAt(79, 11).reverse && !s.CellAt(79, 10).reverse; }, "a caption at row 11"));
  s.Type("\x01|");
  EXPECT_TRUE(s.WaitForText("split: this region is too narrow to split"));
  EXPECT_TRUE(SeparatorAt(78)) << "the layout stays";
  s.Type("\x01:");
  EXPECT_TRUE(s.WaitForText("Width 1 chars too small"));
  s.Type("\x01\t\x01\t");
  Colon("split -x");
  EXPECT_TRUE(s.WaitForText("usage: split [-h|-v]"));
  Colon("focus sideways");
  EXPECT_TRUE(s.WaitForText("usage: focus [next|prev|up|down|left|right|top|bottom]"));
  // The session goes on: the left shell still answers.
  s.Type("echo still-$((3*3))\r");
  EXPECT_TRUE(WaitPart(0, 78, "still-9"));
  Colon("quit");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
