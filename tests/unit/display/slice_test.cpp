/*
 * Runs short layout scripts on a display and compares the resulting regions and focus with tables.
 * RunStep turns each text step into a call of the canvas functions, Regions and FocusIndex read
 * the outcome back from the canvas list, and ExpectTiled checks that no cell is lost or claimed
 * twice. LayoutTest covers layouts given as rectangles, BadLayoutTest covers requests answered
 * with a message. Everything works on the global display, so Make has to succeed before the first
 * step.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "unit/display/fixture.h"

namespace {

// Edges are inclusive: xs 0 and xe 38 make 39 columns.
struct Rect {
  int xs, ys, xe, ye;
  bool operator==(const Rect&) const = default;
};

// Lets a failed comparison of region lists print the coordinates; the caption row and separator
// column next to a region are not part of its rectangle.
std::ostream& operator<<(std::ostream& o, const Rect& r) {
  return o << "{" << r.xs << "," << r.ys << "," << r.xe << "," << r.ye << "}";
}

// Keeps the order of the canvas list, so a position here is the same number that FocusIndex
// returns.
std::vector<Rect> Regions() {
  std::vector<Rect> r;
  for (Canvas* cv = display->canvas_list; cv; cv = cv->next) r.push_back({cv->xs, cv->ys, cv->xe, cv->ye});
  return r;
}

// Gives -1 when the focus canvas is not in the list, which matches no expected index.
int FocusIndex() {
  int i = 0;
  for (Canvas* cv = display->canvas_list; cv; cv = cv->next, i++)
    if (cv == display->focus_canvas) return i;
  return -1;
}

// One step of a layout script: "split", "split -v", "focus <dir>",
// "resize [-h|-v] <arg>", "remove", "only", "size <w> <h>".
void RunStep(const std::string& step) {
  // The width 15 in the format leaves room for the terminating zero in each 16-byte array; n tells
  // how many words the step really had.
  char word[16] = {}, a[16] = {}, b[16] = {};
  int n = std::sscanf(step.c_str(), "%15s %15s %15s", word, a, b);
  std::string w = word;
  if (w == "split") {
    // A plain "split" stacks the regions, "-v" puts them side by side.
    SplitCanvas(n > 1 && !std::strcmp(a, "-v"));
  } else if (w == "focus") {
    FocusCanvas(n > 1 ? a : nullptr);
  } else if (w == "resize" && n == 3) {
    // Three words name the axis, taken from the second character: "resize -h +10" works on
    // columns. "resize +3" has two words and falls to the next branch, where the axis follows from
    // the layout.
    ResizeRegionsAlong(a[1] == 'h' ? SLICE_COLS : SLICE_ROWS, b);
  } else if (w == "resize") {
    ResizeRegions(a);
  } else if (w == "remove") {
    RemCanvas();
  } else if (w == "only") {
    OneCanvas();
  } else if (w == "size") {
    ChangeScreenSize(std::atoi(a), std::atoi(b), 1);
  } else {
    ADD_FAILURE() << "unknown step " << step;
  }
}

// The regions tile the canvas area: every cell above the hard status is in
// exactly one region, its caption row or a separator column; no region is
// empty, and each viewport copies its canvas.
void ExpectTiled(const std::string& context) {
  Display* d = display;
  int rows = d->hstatus_mode == 1 ? d->height - 1 : d->height;
  // With more than one region each has a caption row at ye + 1, which the count below gives to
  // that region; a single region has one just with captionalways.
  bool many = d->canvas_list && d->canvas_list->next;
  for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
    EXPECT_LE(cv->xs, cv->xe) << context;
    EXPECT_LE(cv->ys, cv->ye) << context;
    EXPECT_GE(cv->xs, 0) << context;
    EXPECT_LT(cv->xe, d->width) << context;
    EXPECT_LT(cv->ye, rows) << context;
    ASSERT_TRUE(cv->viewports) << context;
    EXPECT_EQ(cv->viewports->xs, cv->xs) << context;
    EXPECT_EQ(cv->viewports->xe, cv->xe) << context;
    EXPECT_EQ(cv->viewports->ys, cv->ys) << context;
    EXPECT_EQ(cv->viewports->ye, cv->ye) << context;
  }
  for (int y = 0; y < rows; y++)
    for (int x = 0; x < d->width; x++) {
      // Counts the regions that claim the cell. Separators are asked about just when there is
      // none, so two overlapping regions still give 2 and fail.
      int owners = 0;
      for (Canvas* cv = d->canvas_list; cv; cv = cv->next)
        if (x >= cv->xs && x <= cv->xe && y >= cv->ys && y <= cv->ye + (many || captionalways ? 1 : 0))
          owners++;
      if (owners == 0 && SeparatorCell(d, x, y)) owners = 1;
      // Stops at the first bad cell, as one wrong edge would otherwise report a whole row or
      // column of failures.
      ASSERT_EQ(owners, 1) << context << ": cell (" << x << "," << y << ")";
    }
}

class SliceTest : public DisplayTest {
 protected:
  void TearDown() override {
    // captionalways is a global and would add a caption row to the layouts of later tests.
    captionalways = 0;
    DisplayTest::TearDown();
  }
};

// want lists the regions in canvas order, and focus is an index into that list after the last
// step.
struct LayoutCase {
  const char* name;
  int width, height;
  std::vector<std::string> script;
  std::vector<Rect> want;
  int focus;
};

class LayoutTest : public SliceTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(LayoutTest, ScriptGivesRegions) {
  const LayoutCase& c = GetParam();
  ASSERT_TRUE(Make("xterm-256color", nullptr, c.width, c.height));
  for (const std::string& s : c.script) {
    RunStep(s);
    // Checking after each step names the step that broke the layout, even if a later one would
    // repair it.
    ExpectTiled(s);
  }
  EXPECT_EQ(Regions(), c.want);
  EXPECT_EQ(FocusIndex(), c.focus);
}

// Leaves a full-height left region 0 and a right column split into 1 over 2, with the focus on 1.
const std::vector<std::string> kLeftAndRightPair = {"split -v", "focus right", "split"};

std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

// Separators and captions explain the numbers. Of 80 columns one is the separator, so 79 are
// shared as 39 and 40: 0..38 and 40..79. Of 24 rows two captions leave 22, so stacked regions get
// 11 each: 0..10 and 12..22. A region keeps at least one column, so "max" among three columns
// gives 80 - 2 - 2 = 76, or 0..75. Three columns need 5 cells, so a width of 4 drops one. A single
// region has no caption and reaches row 23.
INSTANTIATE_TEST_SUITE_P(
    Scripts, LayoutTest,
    ::testing::Values(
        LayoutCase{"SideBySide", 80, 24, {"split -v"}, {{0, 0, 38, 22}, {40, 0, 79, 22}}, 0},
        LayoutCase{"ThreeColumns", 80, 24, {"split -v", "split -v"},
                   {{0, 0, 25, 22}, {27, 0, 52, 22}, {54, 0, 79, 22}}, 0},
        LayoutCase{"RightColumnSplit", 80, 24, kLeftAndRightPair,
                   {{0, 0, 38, 22}, {40, 0, 79, 10}, {40, 12, 79, 22}}, 1},
        LayoutCase{"WiderLeft", 80, 24, With(kLeftAndRightPair, {"focus left", "resize -h +10"}),
                   {{0, 0, 48, 22}, {50, 0, 79, 10}, {50, 12, 79, 22}}, 0},
        LayoutCase{"NarrowerFromTheRight", 80, 24, With(kLeftAndRightPair, {"resize -h -5"}),
                   {{0, 0, 43, 22}, {45, 0, 79, 10}, {45, 12, 79, 22}}, 1},
        LayoutCase{"LowerTopRight", 80, 24, With(kLeftAndRightPair, {"resize -v -3"}),
                   {{0, 0, 38, 22}, {40, 0, 79, 7}, {40, 9, 79, 22}}, 1},
        LayoutCase{"ResizeFollowsTheSlice", 80, 24, With(kLeftAndRightPair, {"resize +3"}),
                   {{0, 0, 38, 22}, {40, 0, 79, 13}, {40, 15, 79, 22}}, 1},
        LayoutCase{"ResizeLeftAlongColumns", 80, 24, {"split -v", "resize 20"},
                   {{0, 0, 19, 22}, {21, 0, 79, 22}}, 0},
        LayoutCase{"WidthMax", 80, 24, {"split -v", "split -v", "resize max"},
                   {{0, 0, 75, 22}, {77, 0, 77, 22}, {79, 0, 79, 22}}, 0},
        LayoutCase{"PastTheEdgeIsLimited", 80, 24, {"split -v", "focus right", "resize +200"},
                   {{0, 0, 0, 22}, {2, 0, 79, 22}}, 1},
        LayoutCase{"RemoveCollapses", 80, 24, With(kLeftAndRightPair, {"remove"}),
                   {{0, 0, 38, 22}, {40, 0, 79, 22}}, 1},
        LayoutCase{"RemoveLeftGivesTheColumn", 80, 24, With(kLeftAndRightPair, {"focus left", "remove"}),
                   {{0, 0, 79, 10}, {0, 12, 79, 22}}, 0},
        LayoutCase{"RemoveToOne", 80, 24, {"split -v", "remove"}, {{0, 0, 79, 23}}, 0},
        LayoutCase{"Only", 80, 24, With(kLeftAndRightPair, {"only"}), {{0, 0, 79, 23}}, 0},
        LayoutCase{"EqualColumns", 80, 24, {"split -v", "resize -h -20", "resize -h ="},
                   {{0, 0, 38, 22}, {40, 0, 79, 22}}, 0},
        LayoutCase{"TooNarrowToSplit", 4, 24, {"split -v", "split -v"}, {{0, 0, 0, 22}, {2, 0, 3, 22}}, 0},
        LayoutCase{"ScaledWithTheTerminal", 80, 24, With(kLeftAndRightPair, {"size 40 12"}),
                   {{0, 0, 18, 10}, {20, 0, 39, 4}, {20, 6, 39, 10}}, 1},
        LayoutCase{"NarrowTerminalDropsColumns", 80, 24, {"split -v", "split -v", "focus right", "size 4 24"},
                   {{0, 0, 0, 22}, {2, 0, 3, 22}}, 1},
        LayoutCase{"TinyTerminalKeepsOne", 80, 24, With(kLeftAndRightPair, {"size 1 1"}), {{0, 0, 0, 0}}, 0},
        LayoutCase{"GridOfFour", 80, 24, {"split", "split -v", "focus down", "split -v"},
                   {{0, 0, 38, 10}, {40, 0, 79, 10}, {0, 12, 38, 22}, {40, 12, 79, 22}}, 2}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// Focus moves by geometry in four directions and wraps at the edges; next
// and prev follow the order of the regions.
TEST_F(SliceTest, FocusMovesInFourDirections) {
  ASSERT_TRUE(Make("xterm-256color", nullptr, 80, 24));
  // A tall left region, two on the right: 0 | 1 over 2.
  for (const char* s : {"split -v", "focus right", "split", "focus left"}) RunStep(s);
  ASSERT_EQ(FocusIndex(), 0);
  // Each move starts where the one before ended. "down" from 2 wraps to 1 and "up" from 1 wraps to
  // 2; "up" on the full-height region 0 has nowhere to go and stays. No argument steps on like
  // "next", here from 2 around to 0.
  struct Step {
    const char* arg;
    int want;
  } const steps[] = {{"right", 1}, {"down", 2}, {"down", 1}, {"up", 2}, {"left", 0}, {"left", 1},
                     {"right", 0}, {"up", 0},   {"next", 1}, {"prev", 0}, {"prev", 2}, {nullptr, 0},
                     {"bottom", 2}, {"top", 0}};
  for (const Step& s : steps) {
    int from = FocusIndex();
    // A move that leaves the focus in place also returns 0.
    EXPECT_EQ(FocusCanvas(s.arg), 0);
    EXPECT_EQ(FocusIndex(), s.want) << (s.arg ? s.arg : "(none)") << " from " << from;
    // Input goes by flayer, so it has to change together with the focus.
    EXPECT_EQ(flayer, display->focus_canvas->layer);
  }
}

// The last step of the script is the one that must produce the message; the steps before it just
// build the layout.
struct BadCase {
  const char* name;
  std::vector<std::string> script;
  const char* message;
};

class BadLayoutTest : public SliceTest, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadLayoutTest, RefusedWithMessageAndUnchanged) {
  const BadCase& c = GetParam();
  ASSERT_TRUE(Make("xterm-256color", nullptr, 80, 24));
  for (size_t i = 0; i + 1 < c.script.size(); i++) RunStep(c.script[i]);
  std::vector<Rect> before = Regions();
  // The display owns this string. Clearing it makes sure that the message found below comes from
  // the last step and not from the preparation.
  free(display->last_message);
  display->last_message = nullptr;
  RunStep(c.script.back());
  ASSERT_TRUE(display->last_message);
  EXPECT_STREQ(display->last_message, c.message);
  // A "limited" request is still carried out as far as it goes, so the regions may change; after
  // other messages they must be as before.
  if (std::string(c.message).find("limited") == std::string::npos) {
    EXPECT_EQ(Regions(), before);
  }
  ExpectTiled(c.name);
}

// The limit of 78 is 80 columns less one separator and the one column the neighbour keeps; the
// lower limit is a single column.
INSTANTIATE_TEST_SUITE_P(
    Inputs, BadLayoutTest,
    ::testing::Values(
        BadCase{"NoRegionBeside", {"split", "resize -h +3"}, "resize: no region beside this one"},
        BadCase{"NoRegionAbove", {"split -v", "resize -v +3"}, "resize: no region above or below this one"},
        BadCase{"Junk", {"split -v", "resize -h wide"},
                "resize: invalid argument 'wide'. Give [+|-]columns, =, min or max."},
        BadCase{"PastTheEdge", {"split -v", "resize -h +100"}, "resize: limited to 78 columns"},
        BadCase{"BelowOneColumn", {"split -v", "resize -h -100"}, "resize: limited to 1 columns"}),
    [](const ::testing::TestParamInfo<BadCase>& i) { return std::string(i.param.name); });

}  // namespace
