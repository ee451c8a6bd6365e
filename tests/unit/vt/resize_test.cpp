/*
 * Checks what a window's cell memory holds after its width, height or history length changes, and
 * the line operations that such a rebuild rests on. Most tests fill a MemWindow by combined line
 * number, history first and screen rows after it, call ChangeWindowSize, and read back text,
 * markers and cursor. Others push single lines into the history ring, swap the alternate screen in
 * and out, or look at which planes are shared and which are owned. The last test feeds escape
 * sequences through a VtWindow, so that colours and styles arrive as program output would.
 * MemFailAfter is global: a test that arms it must set it back to 0 before anything else
 * allocates.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "test_window.h"
#include "unit/vt/vt_fixture.h"
#include "vt/encoding.h"
#include "vt/resize.h"

namespace {

// Width, screen rows and history lines, in the order the MemWindow constructor and
// ChangeWindowSize take them.
struct Geometry {
  int wi, he, hi;
};

// One resize with the memory before and after it. lines and expect hold hi + he entries, each
// ending in its marker: '|' ends a line, '+' continues it on the next row. expect is padded to the
// new width. Cursor rows count from the top of the screen, not from the oldest history line.
struct RewrapCase {
  const char* name;
  Geometry from;
  std::vector<std::string> lines;  // combined numbering, oldest first
  Pos cursor;
  Geometry to;
  std::vector<std::string> expect;
  Pos expect_cursor;
};

// A cursor column equal to the width means a pending wrap: column 10 of a full row of 10 becomes
// plain column 10 at width 15, but column 5 of the second piece at width 5, still pending. In
// SpacesLeftOfCursorKept the cursor at column 7 keeps the blanks before it alive: at width 4, 7 is
// 4 + 3, so it lands in column 3 of the line's second row.
const RewrapCase kRewrapCases[] = {
    {"NarrowSplitsWrappedLine",
     {10, 3, 0},
     {"abcdefghij+", "klm|", "|"},
     {0, 2},
     {5, 4, 0},
     {"abcde+", "fghij+", "klm  |", "     |"},
     {0, 3}},
    {"WidenJoinsWrappedPieces",
     {5, 4, 0},
     {"abcde+", "fghij+", "klm|", "|"},
     {0, 3},
     {10, 3, 0},
     {"abcdefghij+", "klm       |", "          |"},
     {0, 2}},
    {"EndedLinesAreNeverJoined",
     {5, 3, 0},
     {"abc|", "def|", "|"},
     {0, 2},
     {10, 3, 0},
     {"abc       |", "def       |", "          |"},
     {0, 2}},
    {"TrailingPlainSpacesDropped",
     {10, 2, 0},
     {"ab        |", "|"},
     {0, 1},
     {4, 2, 0},
     {"ab  |", "    |"},
     {0, 1}},
    {"SpacesLeftOfCursorKept",
     {10, 2, 0},
     {"|", "ab|"},
     {7, 1},
     {4, 3, 0},
     {"    |", "ab  +", "    |"},
     {3, 2}},
    {"PendingWrapSameWidth",
     {10, 3, 0},
     {"|", "abcdefghij|", "|"},
     {10, 1},
     {10, 5, 0},
     {"          |", "          |", "          |", "abcdefghij|", "          |"},
     {10, 3}},
    {"PendingWrapWidenLandsAfterText",
     {10, 2, 0},
     {"abcdefghij|", "|"},
     {10, 0},
     {15, 2, 0},
     {"abcdefghij     |", "               |"},
     {10, 0}},
    {"PendingWrapNarrowStaysPending",
     {10, 2, 0},
     {"|", "abcdefghij|"},
     {10, 1},
     {5, 2, 0},
     {"abcde+", "fghij|"},
     {5, 1}},
    {"HeightCutKeepsCursorLineAndPredecessors",
     {5, 4, 0},
     {"aaaaa+", "bbbbb+", "cc|", "|"},
     {2, 2},
     {5, 2, 0},
     {"bbbbb+", "cc   |"},
     {2, 1}},
    {"HeightCutMovesTopIntoHistory",
     {5, 4, 0},
     {"aaaaa+", "bbbbb+", "cc|", "|"},
     {2, 2},
     {5, 2, 2},
     {"     |", "aaaaa+", "bbbbb+", "cc   |"},
     {2, 1}},
    {"HeightCutOneRowKeepsCursorLine",
     {5, 3, 0},
     {"aaaaa+", "bb|", "|"},
     {1, 1},
     {5, 1, 0},
     {"bb   |"},
     {1, 0}},
    {"NarrowAndShorterKeepsCursorLine",
     {10, 3, 0},
     {"abcdefghij+", "klm|", "x|"},
     {1, 1},
     {5, 2, 0},
     {"fghij+", "klm  |"},
     {1, 1}},
    {"HeightGrowPullsHistoryBack",
     {5, 2, 2},
     {"h1|", "h2|", "s1|", "s2|"},
     {0, 1},
     {5, 4, 0},
     {"h1   |", "h2   |", "s1   |", "s2   |"},
     {0, 3}},
    {"NarrowWithHistoryKeepsOrder",
     {6, 2, 2},
     {"|", "abcdef+", "gh|", "|"},
     {0, 1},
     {3, 2, 3},
     {"   |", "abc+", "def+", "gh |", "   |"},
     {0, 1}},
};

// gtest finds this overload by argument type and prints the case name instead of the struct's
// bytes.
void PrintTo(const RewrapCase& c, std::ostream* os) { *os << c.name; }

class Rewrap : public ::testing::TestWithParam<RewrapCase> {};

TEST_P(Rewrap, Case) {
  const RewrapCase& c = GetParam();
  MemWindow w(c.from.wi, c.from.he, c.from.hi);
  ASSERT_TRUE(w.ok());
  w.SetLines(c.lines);
  w.SetCursor(c.cursor.x, c.cursor.y);
  // Taken now because the resize replaces the memory it describes.
  std::string before = w.Dump();
  ASSERT_EQ(ChangeWindowSize(w.get(), c.to.wi, c.to.he, c.to.hi), 0);
  SCOPED_TRACE("before:\n" + before + "after:\n" + w.Dump());
  EXPECT_EQ(w->layer.width, c.to.wi);
  EXPECT_EQ(w->layer.height, c.to.he);
  EXPECT_EQ(w->hist_height, c.to.hi);
  EXPECT_EQ(w.Lines(), c.expect);
  EXPECT_EQ(w.Cursor(), c.expect_cursor);
  // A resize sets the scroll region back to the whole new screen.
  EXPECT_EQ(w->top, 0);
  EXPECT_EQ(w->bottom, c.to.he - 1);
}

// The case names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Resize, Rewrap, ::testing::ValuesIn(kRewrapCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Narrowing then widening must give back the same lines.
TEST(Resize, RoundTripRestoresLines) {
  MemWindow w(12, 4, 4);
  std::vector<std::string> lines = {"|",
                                    "|",
                                    "one two thre+",
                                    "e four|",
                                    "xy|",
                                    "abcdefghijkl+",
                                    "mnopqrstuvwx+",
                                    "yz|"};
  w.SetLines(lines);
  w.SetCursor(2, 3);
  // The 18 and 26 character lines take 4 and 6 rows at width 5, and "xy" one more. These 11 rows
  // fit the 12 that 4 screen rows and 8 history lines give, so no text is lost; with only 4
  // history lines the oldest text would fall out.
  ASSERT_EQ(ChangeWindowSize(w.get(), 5, 4, 8), 0);
  std::string mid = w.Dump();
  ASSERT_EQ(ChangeWindowSize(w.get(), 12, 4, 4), 0);
  SCOPED_TRACE(mid + w.Dump());
  auto expect = lines;
  // Pads before the marker: "xy|" gets 10 spaces at index 2, which makes 12 cells and the marker.
  for (auto& s : expect) s.insert(s.size() - 1, 12 - (s.size() - 1), ' ');
  EXPECT_EQ(w.Lines(), expect);
  EXPECT_EQ(w.Cursor(), (Pos{2, 3}));
}

// A trailing space that carries an attribute is part of the text.
TEST(Resize, AttributedTrailingSpaceIsCarried) {
  MemWindow w(10, 2, 0);
  w.SetLines({"ab|", "|"});
  w.SetCursor(0, 1);
  mline* ml = &w->lines[0];
  unsigned char attr[11] = {};
  // Column 5 lies beyond "ab", so the text now counts as 6 cells. At width 4 that makes two rows,
  // and the attribute lands in column 5 - 4 = 1 of the second.
  attr[5] = A_RV;
  // The line owns this plane from here on. It has 11 bytes, one for each column and one for the
  // marker position.
  ml->attr = static_cast<unsigned char*>(std::malloc(11));
  std::memcpy(ml->attr, attr, sizeof attr);
  ASSERT_EQ(ChangeWindowSize(w.get(), 4, 3, 0), 0);
  SCOPED_TRACE(w.Dump());
  EXPECT_EQ(w.Lines(), (std::vector<std::string>{"ab  +", "    |", "    |"}));
  ASSERT_NE(w->lines[1].attr, null);
  EXPECT_EQ(w->lines[1].attr[1], A_RV);
  EXPECT_EQ(w->lines[0].attr, null);  // no attributes there: still shared
}

// A rebuild would renumber the ring from 0 and replace the line array, so an index still at 2 and
// an unchanged lines pointer show that nothing was rebuilt.
TEST(Resize, SameSizeReturnsAtOnce) {
  MemWindow w(10, 3, 5);
  mline ml;
  ASSERT_EQ(AllocMline(&ml, 11), 0);
  MakeBlankLine(ml.image, 11);
  WAddLineToHist(w.get(), &ml);
  WAddLineToHist(w.get(), &ml);
  FreeMline(&ml);
  mline* lines = w->lines;
  ASSERT_EQ(ChangeWindowSize(w.get(), 10, 3, 5), 0);
  EXPECT_EQ(w->hist_index, 2);
  EXPECT_EQ(w->lines, lines);
}

// Losing two rows moves the cursor from row 4 to row 2, and the saved row ends there too. The
// saved column may equal the new width, like a pending wrap, so 9 becomes 4 and not 3.
TEST(Resize, SavedCursorFollowsAndIsClamped) {
  MemWindow w(10, 5, 0);
  w.SetCursor(3, 4);
  w->saved_x = 9;
  w->saved_y = 4;
  ASSERT_EQ(ChangeWindowSize(w.get(), 10, 3, 0), 0);
  EXPECT_EQ(w.Cursor(), (Pos{3, 2}));
  EXPECT_EQ(w->saved_y, 2);
  ASSERT_EQ(ChangeWindowSize(w.get(), 4, 3, 0), 0);
  EXPECT_EQ(w->saved_x, 4);
}

// Default stops stand at multiples of 8, without column 0 and without the extra entry at the width
// itself. Widening keeps the user's changes in the old columns, here 3 set and 8 cleared, and
// gives only the new columns default stops, here 24.
TEST(Resize, TabStopsKeptAndExtended) {
  MemWindow w(20, 2, 0);
  for (int x = 0; x <= 20; x++) EXPECT_EQ(w->tabs[x], x && x < 20 && x % 8 == 0) << x;
  w->tabs[8] = 0;
  w->tabs[3] = 1;
  ASSERT_EQ(ChangeWindowSize(w.get(), 30, 2, 0), 0);
  EXPECT_EQ(w->tabs[3], 1);
  EXPECT_EQ(w->tabs[8], 0);
  EXPECT_EQ(w->tabs[16], 1);
  EXPECT_EQ(w->tabs[24], 1);
  EXPECT_EQ(w->tabs[30], 0);
}

TEST(Resize, BadSizesAreClampedOrRefused) {
  MemWindow w(10, 3, 0);
  w.SetLines({"keep|", "|", "|"});
  // A negative size is ignored but still returns 0, so the return value does not tell whether
  // anything changed.
  EXPECT_EQ(ChangeWindowSize(w.get(), -1, 3, 0), 0);
  EXPECT_EQ(ChangeWindowSize(w.get(), 10, -5, 0), 0);
  EXPECT_EQ(w->layer.width, 10);
  EXPECT_EQ(w.Line(0), "keep      |");
  ASSERT_EQ(ChangeWindowSize(w.get(), 100000, 100000, 1 << 30), 0);
  EXPECT_EQ(w->layer.width, MAXWINWIDTH);
  EXPECT_EQ(w->layer.height, MAXWINHEIGHT);
  // The cell limit counts the marker column too, hence width + 1. At full width it cuts the
  // history; at width 10 below, the line limit MAXHISTHEIGHT is reached instead.
  EXPECT_LE(static_cast<size_t>(w->hist_height + w->layer.height) * (MAXWINWIDTH + 1), MAXWINCELLS);
  EXPECT_GT(w->hist_height, 0);
  ASSERT_EQ(ChangeWindowSize(w.get(), 10, 3, 1 << 30), 0);
  EXPECT_EQ(w->hist_height, MAXHISTHEIGHT);
  EXPECT_GE(maxwidth, MAXWINWIDTH + 1);
  // Height 0 is raised to 1, but width 0 gives up all the memory, whatever height and history are
  // asked for with it.
  ASSERT_EQ(ChangeWindowSize(w.get(), 8, 0, 0), 0);
  EXPECT_EQ(w->layer.height, 1);
  EXPECT_EQ(w.Cursor().y, 0);
  ASSERT_EQ(ChangeWindowSize(w.get(), 0, 7, 9), 0);
  EXPECT_EQ(w->layer.height, 0);
  EXPECT_EQ(w->hist_height, 0);
  EXPECT_EQ(w->lines, nullptr);
  EXPECT_EQ(w->tabs, nullptr);
}

// Every allocation of a rebuild may fail: the window then ends up with no
// memory at all (it is killed) and nothing leaks or is freed twice.
TEST(Resize, AllocationFailureAtEveryStepKillsCleanly) {
  // Fails the first allocation, then the second, and so on, until a rebuild finishes without
  // reaching the one that was to fail.
  for (long n = 1;; n++) {
    MemWindow w(10, 4, 3);
    // Unlisted, as a window still being made: a failure frees only its
    // memory instead of killing the window (and with it the session).
    w.Unlist();
    w.SetLines({"h1|", "abcdefghij+", "klm|", "x|", "|", "|", "|"});
    // A plane of its own makes the rebuild allocate planes as well as images, so those failures
    // are met too.
    w->lines[1].attr = static_cast<unsigned char*>(std::calloc(11, 1));
    w->lines[1].attr[2] = A_BD;
    MemFailAfter = n;
    int r = ChangeWindowSize(w.get(), 4, 6, 2);
    // The counter reads 0 once the chosen allocation has failed. Anything else means the rebuild
    // made fewer than n allocations.
    bool failed = MemFailAfter == 0;
    MemFailAfter = 0;
    if (!failed) {
      EXPECT_EQ(r, 0);
      EXPECT_GT(n, 1) << "no allocation was made to fail";
      break;
    }
    SCOPED_TRACE("failing allocation " + std::to_string(n));
    if (r == 0) {
      // Only the history could not be had.
      EXPECT_EQ(w->hist_height, 0);
      EXPECT_EQ(w->layer.width, 4);
    } else {
      EXPECT_EQ(r, -1);
      EXPECT_EQ(w->layer.width, 0);
      EXPECT_EQ(w->lines, nullptr);
      EXPECT_EQ(w->hist_lines, nullptr);
    }
  }
}

// Five pushes into three slots leave the index at 5 % 3 = 2, the slot to be written next, which
// also holds the oldest line, "c".
TEST(History, RingWrapsAroundOldestFirst) {
  MemWindow w(4, 2, 3);
  std::vector<std::string> pushed;
  for (int i = 0; i < 5; i++) {
    mline ml;
    ASSERT_EQ(AllocMline(&ml, 5), 0);
    MakeBlankLine(ml.image, 5);
    ml.image[0] = static_cast<unsigned char>('a' + i);
    unsigned char* own_image = ml.image;
    WAddLineToHist(w.get(), &ml);
    // The leaving line got the slot's buffer: no copy was made.
    EXPECT_NE(ml.image, own_image);
    EXPECT_EQ(ml.attr, null);
    // Frees the buffer received in exchange; the pushed one belongs to the ring now.
    FreeMline(&ml);
  }
  EXPECT_EQ(w->hist_index, 2);
  EXPECT_EQ(w.Line(0), "c   |");
  EXPECT_EQ(w.Line(1), "d   |");
  EXPECT_EQ(w.Line(2), "e   |");
  // Rebuilding the ring renumbers it from 0, newest lines kept.
  ASSERT_EQ(ChangeWindowSize(w.get(), 4, 2, 2), 0);
  EXPECT_EQ(w->hist_index, 0);
  EXPECT_EQ(w.Line(0), "d   |");
  EXPECT_EQ(w.Line(1), "e   |");
}

// The same color pointer turns up in the slot, so the plane was handed over and not copied. The
// pushed line falls back to the shared zero plane, and freeing it leaves the ring's plane alone.
TEST(History, PlanesMoveWithTheLine) {
  MemWindow w(4, 2, 2);
  mline ml;
  ASSERT_EQ(AllocMline(&ml, 5), 0);
  MakeBlankLine(ml.image, 5);
  ml.color = static_cast<unsigned char*>(std::calloc(5, 1));
  ml.color[1] = 0x9;
  unsigned char* color = ml.color;
  WAddLineToHist(w.get(), &ml);
  EXPECT_EQ(ml.color, null);
  EXPECT_EQ(HistSlot(w->hist_lines, 0)->color, color);
  FreeMline(&ml);
}

// Without slots the line is left untouched, so its image still belongs to the caller, who frees
// it.
TEST(History, ZeroHistoryStoresNothing) {
  MemWindow w(4, 2, 0);
  mline ml;
  ASSERT_EQ(AllocMline(&ml, 5), 0);
  unsigned char* image = ml.image;
  WAddLineToHist(w.get(), &ml);
  EXPECT_EQ(ml.image, image);
  EXPECT_EQ(w->hist_index, 0);
  FreeMline(&ml);
}

TEST(Memory, FindUsedLineIgnoresFontOnly) {
  MemWindow w(4, 4, 0);
  w.SetLines({"a|", "|", "|", "|"});
  EXPECT_EQ(MFindUsedLine(w.get(), 3, 0), 0);
  // Rows 1 to 3 are unused here, and the result is 0, the row just above the range.
  EXPECT_EQ(MFindUsedLine(w.get(), 3, 1), 0);
  w->lines[2].font = static_cast<unsigned char*>(std::calloc(5, 1));
  w->lines[2].font[0] = 1;
  EXPECT_EQ(MFindUsedLine(w.get(), 3, 1), 0);
  w->lines[3].color = static_cast<unsigned char*>(std::calloc(5, 1));
  EXPECT_EQ(MFindUsedLine(w.get(), 3, 1), 0);  // an all-zero own plane is blank
  w->lines[3].color[2] = 0x90;
  EXPECT_EQ(MFindUsedLine(w.get(), 3, 1), 3);
}

TEST(Memory, BcopyGivesDestinationItsOwnPlane) {
  // The shared blank and zero arrays must reach the line width before lines rely on them, and no
  // window is made here that would grow them.
  CheckMaxSize(10);
  mline a, b;
  ASSERT_EQ(AllocMline(&a, 11), 0);
  ASSERT_EQ(AllocMline(&b, 11), 0);
  MakeBlankLine(a.image, 11);
  MakeBlankLine(b.image, 11);
  a.attr = static_cast<unsigned char*>(std::calloc(11, 1));
  a.attr[3] = A_US;
  // Copies 3 cells from column 2 to column 0, so the attribute of column 3 arrives in column 1.
  EXPECT_EQ(BcopyMline(&a, 2, &b, 0, 3, 11), 0);
  ASSERT_NE(b.attr, null);
  EXPECT_EQ(b.attr[1], A_US);
  EXPECT_EQ(b.font, null);
  FreeMline(&b);
  ASSERT_EQ(AllocMline(&b, 11), 0);
  // The destination plane is the first allocation of the copy. When it fails, b must keep the
  // shared plane and not a half-made one.
  MemFailAfter = 1;
  EXPECT_EQ(BcopyMline(&a, 2, &b, 0, 3, 11), -1);
  MemFailAfter = 0;
  EXPECT_EQ(b.attr, null);
  FreeMline(&a);
  FreeMline(&b);
  EXPECT_EQ(a.image, nullptr);
}

TEST(AltScreen, EnterGivesBlankScreenAndKeepsCursor) {
  MemWindow w(10, 3, 4);
  w.SetLines({"|", "|", "|", "old|", "normal|", "|", "|"});
  w.SetCursor(4, 1);
  EnterAltScreen(w.get());
  EXPECT_EQ(w->layer.width, 10);
  EXPECT_EQ(w->hist_height, 4);
  EXPECT_EQ(w.Row(0), "          |");
  EXPECT_EQ(w.Line(3), "          |");
  EXPECT_EQ(w.Cursor(), (Pos{4, 1}));
  w.SetLine(4, "fullscreen|");
  LeaveAltScreen(w.get());
  EXPECT_EQ(w.Row(0), "normal    |");
  EXPECT_EQ(w.Line(3), "old       |");
  EXPECT_EQ(w->alt_lines, nullptr);
  EXPECT_EQ(w->alt_width, 0);
}

TEST(AltScreen, ResizeWhileAlternateRewrapsNormalScreen) {
  MemWindow w(10, 3, 0);
  w.SetLines({"abcdefghij+", "klm|", "|"});
  w.SetCursor(0, 2);
  EnterAltScreen(w.get());
  ASSERT_EQ(ChangeWindowSize(w.get(), 5, 4, 0), 0);
  EXPECT_EQ(w->alt_width, 10);  // the parked screen is untouched
  // The parked lines are still 10 wide, so leaving has to re-wrap them to the current 5 by 4. The
  // result equals that of NarrowSplitsWrappedLine, cursor included.
  LeaveAltScreen(w.get());
  SCOPED_TRACE(w.Dump());
  EXPECT_EQ(w->layer.width, 5);
  EXPECT_EQ(w->layer.height, 4);
  EXPECT_EQ(w.Lines(), (std::vector<std::string>{"abcde+", "fghij+", "klm  |", "     |"}));
  EXPECT_EQ(w.Cursor(), (Pos{0, 3}));
  EXPECT_EQ(w->alt_lines, nullptr);
}

// Swapping anyway would put the empty parked memory in place of the live screen.
TEST(AltScreen, LeaveWithNothingParkedDoesNothing) {
  MemWindow w(10, 3, 0);
  w.SetLines({"x|", "|", "|"});
  w.SetCursor(2, 2);
  LeaveAltScreen(w.get());
  EXPECT_EQ(w.Row(0), "x         |");
  EXPECT_EQ(w.Cursor(), (Pos{2, 2}));
}

// Growing the shared arrays must keep every line that shares the zero plane
// pointing at a valid zero plane.
TEST(Memory, SharedPlanesSurviveGrowth) {
  MemWindow w(10, 2, 1);
  w.SetLine(0, "history|");
  EXPECT_EQ(w->lines[0].attr, null);
  CheckMaxSize(maxwidth + 10);
  // null is read again after the call, so the comparison holds only if lines follow the array when
  // growing moves it.
  EXPECT_EQ(w->lines[0].attr, null);
  EXPECT_EQ(HistSlot(w->hist_lines, 0)->color, null);
  EXPECT_EQ(mline_blank.image, blank);
  EXPECT_EQ(blank[maxwidth - 1], ' ');
  EXPECT_EQ(null[maxwidth - 1], 0);
}

}  // namespace

// The planes of 24-bit colours, styles and characters above the BMP follow
// their cells through re-wrapping and into the history; lines without such
// cells keep sharing the zero planes.
// The combined line number of the first line starting with text, or -1.
int FindLine(VtWindow& w, const std::string& text) {
  // Searches oldest first and matches only at the start of a line, since rfind with position 0
  // looks nowhere else.
  for (int n = 0; n < w.mem().total(); n++)
    if (w.mem().Line(n).rfind(text, 0) == 0) return n;
  return -1;
}

// colorx holds two entries for each cell, foreground at 2 * x and background at 2 * x + 1. At
// width 3 the text splits into "abc", "def" and "g" with the two-column emoji: the foreground
// starts at "c", column 2 of the first row, and the background at "e", column 1 of the second.
TEST(Resize, ExtendedPlanesRewrapWithTheirCells) {
  VtWindow w(6, 3, 4, UTF8);
  ASSERT_TRUE(w.ok());
  w.Feed("ab\033[38;2;1;2;3;3mcd\033[48;5;99mef\033[mg\xf0\x9f\x98\x80");
  ASSERT_EQ(ChangeWindowSize(w.get(), 3, 3, 4), 0);
  SCOPED_TRACE(w.Dump());
  int n = FindLine(w, "abc");
  ASSERT_GE(n, 0);
  const mline* l0 = CombinedLine(w.get(), n);
  const mline* l1 = CombinedLine(w.get(), n + 1);
  const mline* l2 = CombinedLine(w.get(), n + 2);
  EXPECT_EQ(l0->colorx[2 * 1], 0u);
  EXPECT_EQ(l0->colorx[2 * 2], CX_RGB | 0x010203);
  EXPECT_EQ(l0->attrx[2], AX_IT);
  EXPECT_EQ(l1->colorx[2 * 0], CX_RGB | 0x010203);
  EXPECT_EQ(l1->colorx[2 * 1 + 1], CX_256 | 99);
  EXPECT_EQ(l1->attrx[2], AX_IT);
  EXPECT_EQ(w.Char(l2, 1), 0x1f600);
  EXPECT_EQ(l2->colorx, nullx) << "nothing coloured on the last line";
  EXPECT_EQ(l2->attrx, null);
  // Into the history and back out at the old width.
  w.Feed("\r\n\r\n\r\n");
  // Joined again at width 6, "f" is back in column 5, so its background is entry 2 * 5 + 1.
  ASSERT_EQ(ChangeWindowSize(w.get(), 6, 3, 4), 0);
  n = FindLine(w, "abcdef");
  ASSERT_GE(n, 0);
  ASSERT_LT(n + 1, w->hist_height) << "the lines are in the history";
  const mline* h = CombinedLine(w.get(), n);
  EXPECT_EQ(h->colorx[2 * 2], CX_RGB | 0x010203);
  EXPECT_EQ(h->colorx[2 * 5 + 1], CX_256 | 99);
  EXPECT_EQ(h->attrx[3], AX_IT);
  EXPECT_EQ(w.Char(CombinedLine(w.get(), n + 1), 1), 0x1f600);
}
