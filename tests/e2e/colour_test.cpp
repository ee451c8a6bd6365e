// Colours, styles and characters beyond the basic set, from a program in a
// window to the user's terminals: a true-colour terminal gets the exact
// colour, a 256-colour one the palette, both attached at once.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "session.h"

using e2e::Session;

namespace {

// The program output of the test: red as 24-bit colour, red of the
// 256-colour palette, then italic, then a wide character above the BMP.
constexpr const char* kPrintf =
    "printf '\\033[38;2;255;0;0mR\\033[38;5;196mI\\033[3mT\\033[m\\360\\237\\230\\200.'; exec cat";

class Colours : public ::testing::Test {
 protected:
  void SetUp() override {
    rc_ = s.Home() + "/colours.rc";
    // The test terminal renders 24-bit colours; its description cannot say so.
    std::ofstream(rc_, std::ios::binary) << "termcapinfo xterm-256color Tc\n";
  }
  Session s;
  std::string rc_;
};

TEST_F(Colours, TrueColourReachesATrueColourTerminalExactly) {
  ASSERT_TRUE(s.Start({PLEXER_BIN, "-U", "-c", rc_, "sh", "-c", kPrintf}));
  ASSERT_TRUE(s.WaitForText("RIT"));
  e2e::Cell r = s.CellAt(0, 0), i = s.CellAt(1, 0), t = s.CellAt(2, 0);
  EXPECT_EQ(r.fg, e2e::kRgbColor);
  EXPECT_EQ(r.fg_rgb, 0xff0000u);
  EXPECT_FALSE(r.italic);
  EXPECT_EQ(i.fg, 196);
  EXPECT_FALSE(i.italic);
  EXPECT_EQ(t.fg, 196);
  EXPECT_TRUE(t.italic);
  e2e::Cell face = s.CellAt(3, 0);
  EXPECT_EQ(face.text, "\xf0\x9f\x98\x80");
  EXPECT_EQ(face.width, 2);
  EXPECT_EQ(face.fg, e2e::kDefaultColor);
  EXPECT_FALSE(face.italic);
  EXPECT_EQ(s.CellAt(5, 0).text, ".");
}

// A second terminal of 8 colours attached to the same window draws the
// 24-bit and the palette red as bright red; the first keeps the exact ones.
TEST_F(Colours, EachTerminalGetsItsOwnBest) {
  ASSERT_TRUE(s.Start({PLEXER_BIN, "-U", "-c", rc_, "-S", "col", "sh", "-c", kPrintf}));
  ASSERT_TRUE(s.WaitForText("RIT"));
  e2e::Options o;
  o.term = "xterm";
  auto other = s.NewTerminal(o);
  ASSERT_TRUE(other->Start({PLEXER_BIN, "-U", "-x", "col"}));
  ASSERT_TRUE(other->WaitForText("RIT"));
  EXPECT_EQ(other->CellAt(0, 0).fg, 9);
  EXPECT_EQ(other->CellAt(1, 0).fg, 9);
  EXPECT_TRUE(other->CellAt(2, 0).italic) << "xterm has sitm";
  EXPECT_EQ(s.CellAt(0, 0).fg, e2e::kRgbColor);
  EXPECT_EQ(s.CellAt(0, 0).fg_rgb, 0xff0000u);
  EXPECT_EQ(s.CellAt(1, 0).fg, 196);
}

}  // namespace
