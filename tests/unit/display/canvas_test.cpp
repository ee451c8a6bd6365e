/*
 * Splits, removes, resizes and refocuses the regions of an 80-column test display and compares the
 * resulting row ranges with hand-computed ones. Tests build a display with Make, which the helpers
 * then reach through the global display pointer, so Make has to come first. Layout and FocusIndex
 * turn the linked canvas list into plain values, and ExpectSoundLayout checks the geometry that
 * must hold whatever the split. The parameterized suites run one body over tables of sizes and
 * arguments.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/globals.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "unit/display/fixture.h"

namespace {

using Rows = std::vector<std::pair<int, int>>;

// Row ranges from top to bottom, both ends inclusive: {0, 10} is eleven rows. Caption rows show up
// as the gaps between ranges.
Rows Layout() {
  Rows r;
  for (Canvas* cv = display->canvas_list; cv; cv = cv->next) r.emplace_back(cv->ys, cv->ye);
  return r;
}

// Position of the focused canvas counted from the top, or -1 when the focus points at nothing in
// the list.
int FocusIndex() {
  int i = 0;
  for (Canvas* cv = display->canvas_list; cv; cv = cv->next, i++)
    if (cv == display->focus_canvas) return i;
  return -1;
}

// The index must name an existing region, since the walk does not check for the end of the list.
void FocusOn(int index) {
  Canvas* cv = display->canvas_list;
  while (index-- > 0) cv = cv->next;
  SetFocusCanvas(cv);
}

// Every canvas spans the width, its viewport copies it, and the offsets of
// a blank layer are the canvas origin.
void ExpectSoundLayout() {
  for (Canvas* cv = display->canvas_list; cv; cv = cv->next) {
    EXPECT_EQ(cv->xs, 0);
    EXPECT_EQ(cv->xe, display->width - 1);
    // The checks below dereference the viewport. A failed ASSERT leaves just this helper, so the
    // calling test still runs on.
    ASSERT_TRUE(cv->viewports);
    EXPECT_EQ(cv->viewports->ys, cv->ys);
    EXPECT_EQ(cv->viewports->ye, cv->ye);
    EXPECT_EQ(cv->viewports->yoff, cv->yoff);
    EXPECT_EQ(cv->viewports->next, nullptr);
    EXPECT_EQ(cv->layer->canvas_list, cv) << "a blank layer shows only in its canvas";
  }
  EXPECT_EQ(display->canvas_xmin, 0);
  EXPECT_EQ(display->canvas_xmax, display->width - 1);
}

class CanvasTest : public DisplayTest {
 protected:
  void TearDown() override {
    // This global outlives the display; left set, it would cost a lone region its caption row in
    // later tests.
    captionalways = 0;
    DisplayTest::TearDown();
  }
};

struct SplitCase {
  // Becomes part of the gtest name, so it must be unique within its table and alphanumeric.
  const char* name;
  int height;
  int hstatus_mode;
  int captions;  // captionalways
  int splits;
  Rows want;
};

class SplitTest : public CanvasTest, public ::testing::WithParamInterface<SplitCase> {};

TEST_P(SplitTest, RowsAreSharedWithCaptionRows) {
  const SplitCase& c = GetParam();
  // Set before Make so that the first layout already counts the caption row.
  captionalways = c.captions;
  ASSERT_TRUE(Make("xterm-256color", nullptr, 80, c.height));
  display->hstatus_mode = c.hstatus_mode;
  // The size is unchanged; the call lays the regions out again now that hstatus_mode is set.
  ChangeScreenSize(80, c.height, 0);
  int made = 0;
  // Splits that find no room are counted out rather than failing, so a case may ask for more than
  // fit.
  for (int i = 0; i < c.splits; i++)
    if (AddCanvas() == 0) made++;
  EXPECT_EQ(Layout(), c.want);
  EXPECT_EQ(made, static_cast<int>(c.want.size()) - 1) << "splits that had room";
  EXPECT_EQ(FocusIndex(), 0) << "splitting does not move the focus";
  ExpectSoundLayout();
}

// A region needs at least one row, plus a caption row once there are two. Three on 24 rows get 24
// / 3 = 8 each, seven and a caption; on 25 the last one takes the spare row and ends at 23. A hard
// status line takes one row first, so 25 becomes 24 again. Five rows hold two regions (1+1 and
// 2+1), but three would need six.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SplitTest,
    ::testing::Values(
        SplitCase{"Single", 24, 0, 0, 0, {{0, 23}}},
        SplitCase{"SingleAboveHardStatus", 24, 1, 0, 0, {{0, 22}}},
        SplitCase{"SingleWithCaption", 24, 0, 1, 0, {{0, 22}}},
        SplitCase{"Two", 24, 0, 0, 1, {{0, 10}, {12, 22}}},
        SplitCase{"Three", 24, 0, 0, 2, {{0, 6}, {8, 14}, {16, 22}}},
        SplitCase{"ThreeOn25", 25, 0, 0, 2, {{0, 6}, {8, 14}, {16, 23}}},
        SplitCase{"ThreeAboveHardStatus", 25, 1, 0, 2, {{0, 6}, {8, 14}, {16, 22}}},
        SplitCase{"NoRoomLeft", 5, 0, 0, 3, {{0, 0}, {2, 3}}}),
    [](const ::testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

TEST_F(CanvasTest, RemovingMovesTheFocusDownOrToTheTop) {
  ASSERT_TRUE(Make("xterm-256color", nullptr, 80, 24));
  AddCanvas();
  AddCanvas();
  FocusOn(2);
  RemCanvas();
  EXPECT_EQ(FocusIndex(), 0) << "removing the bottom region focuses the top one";
  EXPECT_EQ(Layout(), (Rows{{0, 10}, {12, 22}}));
  AddCanvas();
  FocusOn(1);
  // Fetched before the removal, after which the focused canvas can no longer be followed to its
  // neighbour.
  Canvas* below = display->focus_canvas->next;
  RemCanvas();
  EXPECT_EQ(display->focus_canvas, below) << "removing another focuses the one below";
  RemCanvas();
  EXPECT_EQ(Layout(), (Rows{{0, 23}})) << "a lone region has no caption row";
  RemCanvas();
  EXPECT_EQ(Layout(), (Rows{{0, 23}})) << "the last region stays";
  ExpectSoundLayout();
}

TEST_F(CanvasTest, OnlyKeepsTheFocusedRegion) {
  captionalways = 1;
  ASSERT_TRUE(Make("xterm-256color", nullptr, 80, 24));
  AddCanvas();
  AddCanvas();
  FocusOn(1);
  // Comparing the pointer shows that the focused canvas itself survives, not a new one in its
  // place.
  Canvas* keep = display->focus_canvas;
  OneCanvas();
  EXPECT_EQ(display->canvas_list, keep);
  EXPECT_EQ(Layout(), (Rows{{0, 22}})) << "with captions always on the caption row stays";
  ExpectSoundLayout();
}

struct ResizeCase {
  const char* name;
  int focus;
  const char* arg;
  Rows want;
};

class ResizeTest : public CanvasTest, public ::testing::WithParamInterface<ResizeCase> {};

// Three regions of seven rows on 24 rows; the focused one is resized.
TEST_P(ResizeTest, FocusedRegionChangesSize) {
  const ResizeCase& c = GetParam();
  ASSERT_TRUE(Make("xterm-256color", nullptr, 80, 24));
  AddCanvas();
  AddCanvas();
  ASSERT_EQ(Layout(), (Rows{{0, 6}, {8, 14}, {16, 22}}));
  FocusOn(c.focus);
  ResizeRegions(c.arg);
  EXPECT_EQ(Layout(), c.want);
  ExpectSoundLayout();
}

// Three captions leave 21 rows to share, and no region goes below one row, so the largest possible
// is 19. Growing by 8 from the top takes six rows from the region below (7 to 1) and two from the
// last (7 to 5). Growing the middle by 10 takes six from below, then four from above (7 to 3).
// Shrinking hands the freed rows to the region below, or above when the last one shrinks.
INSTANTIATE_TEST_SUITE_P(
    Args, ResizeTest,
    ::testing::Values(
        ResizeCase{"Max", 0, "max", {{0, 18}, {20, 20}, {22, 22}}},
        ResizeCase{"Min", 1, "min", {{0, 6}, {8, 8}, {10, 22}}},
        ResizeCase{"ZeroIsOne", 0, "0", {{0, 0}, {2, 14}, {16, 22}}},
        ResizeCase{"ShrinkLastGivesAbove", 2, "-3", {{0, 6}, {8, 17}, {19, 22}}},
        ResizeCase{"ShrinkOtherGivesBelow", 0, "-2", {{0, 4}, {6, 14}, {16, 22}}},
        ResizeCase{"GrowTakesBelowFirst", 0, "+8", {{0, 14}, {16, 16}, {18, 22}}},
        ResizeCase{"GrowTakesAboveLast", 1, "+10", {{0, 2}, {4, 20}, {22, 22}}},
        ResizeCase{"Equal", 0, "=", {{0, 6}, {8, 14}, {16, 22}}},
        ResizeCase{"Absolute", 2, "3", {{0, 6}, {8, 18}, {20, 22}}},
        ResizeCase{"BeyondLimits", 1, "+100", {{0, 0}, {2, 20}, {22, 22}}}),
    [](const ::testing::TestParamInfo<ResizeCase>& i) { return std::string(i.param.name); });

TEST_F(CanvasTest, ResizeNeedsTwoRegions) {
  ASSERT_TRUE(Make("xterm-256color", nullptr, 80, 24));
  ResizeRegions("+2");
  EXPECT_EQ(Layout(), (Rows{{0, 23}}));
  // The refusal is reported as a message on the display, with the layout untouched.
  ASSERT_TRUE(display->last_message);
  EXPECT_STREQ(display->last_message, "resize: need more than one region");
}

struct ScreenCase {
  const char* name;
  int height;
  Rows want;
};

class ScreenSizeTest : public CanvasTest, public ::testing::WithParamInterface<ScreenCase> {};

// Three regions of seven rows on 24 rows; the terminal changes its height.
TEST_P(ScreenSizeTest, RegionsScaleAndTheFirstStays) {
  const ScreenCase& c = GetParam();
  ASSERT_TRUE(Make("xterm-256color", nullptr, 80, 24));
  AddCanvas();
  AddCanvas();
  // Focus starts on the last region, so the short heights also check that it is still set when
  // fewer regions remain.
  FocusOn(2);
  ChangeScreenSize(60, c.height, 0);
  EXPECT_EQ(Layout(), c.want);
  EXPECT_EQ(display->width, 60);
  ASSERT_TRUE(display->focus_canvas);
  ExpectSoundLayout();
}

// At 48 rows the first two double from 7 to 14, and the last gets what is left: 48 - 2 * 15 - 1 =
// 17. Four rows fit two regions of one row with captions; three rows fit one, which needs no
// caption.
INSTANTIATE_TEST_SUITE_P(
    Heights, ScreenSizeTest,
    ::testing::Values(ScreenCase{"Same", 24, {{0, 6}, {8, 14}, {16, 22}}},
                      ScreenCase{"Taller", 48, {{0, 13}, {15, 28}, {30, 46}}},
                      ScreenCase{"FourRows", 4, {{0, 0}, {2, 2}}},
                      ScreenCase{"ThreeRows", 3, {{0, 2}}}),
    [](const ::testing::TestParamInfo<ScreenCase>& i) { return std::string(i.param.name); });

TEST_F(CanvasTest, FocusMovesAndWraps) {
  ASSERT_TRUE(Make("xterm-256color", nullptr, 80, 24));
  AddCanvas();
  AddCanvas();
  struct Step {
    const char* arg;
    int want;
  };
  // Each step starts where the previous one ended, beginning at region 0. No argument acts like
  // "down", and the third and fourth steps wrap at the bottom and the top.
  const Step steps[] = {{"down", 1}, {nullptr, 2}, {"down", 0}, {"up", 2}, {"up", 1},
                        {"top", 0},  {"bottom", 2}};
  for (const Step& s : steps) {
    EXPECT_EQ(FocusCanvas(s.arg), 0);
    EXPECT_EQ(FocusIndex(), s.want) << (s.arg ? s.arg : "(none)");
    // The global flayer must follow the focus to the new region's layer.
    EXPECT_EQ(flayer, display->focus_canvas->layer);
  }
  EXPECT_EQ(FocusCanvas("sideways"), -1);
  EXPECT_EQ(FocusIndex(), 2) << "a bad argument changes nothing";
}

}  // namespace
