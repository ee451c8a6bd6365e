/*
 * Drives random and scripted program output through windows shown in one or more regions and
 * terminals, and checks that the regions show their windows' memory. OutputGenerator turns a seed
 * into text and escape sequences; the session and side-by-side tests feed its chunks step by step
 * and resize windows on the way. Scripted tests pin down single cases such as margin scrolling,
 * split double-width characters and captions. The overlay test looks at the links between
 * canvases, layers and windows instead. Screen checks need a fixed order: feed, then Settle, then
 * compare, because only Settle brings the terminals up to date.
 */
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/settings.h"
#include "core/winmsg.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/layer.h"
#include "display/redisplay.h"
#include "unit/display/fanout_fixture.h"
#include "windows/window.h"

namespace {

// Program output a shell session produces: text, line ends, cursor
// motion, erasing, insert/delete, scrolling regions, renditions, the
// alternate screen, insert mode and saved cursors.
class OutputGenerator {
 public:
  // A seed replays the same session in the same build, so a failing case can be run again.
  OutputGenerator(unsigned seed, bool utf8) : rng_(seed), utf8_(utf8) {}

  // The size limits the positions and scrolling regions drawn, so callers pass the layer's present
  // size, read after any resize.
  std::string Chunk(int wi, int he) {
    std::string s;
    int ops = Pick(1, 8);
    for (int i = 0; i < ops; i++) s += Op(wi, he);
    return s;
  }

 private:
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  std::string Num(int lo, int hi) { return std::to_string(Pick(lo, hi)); }

  std::string Text() {
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789 .,:;-_/=+#ABCXYZ";
    std::string t;
    // Up to 70 characters, more than the widest window the tests make (50 columns), so one run can
    // wrap.
    int n = Pick(1, 70);
    // Accented letters and double-width characters in UTF-8 windows; later
    // writes, inserts, deletes and clears split the pairs.
    static const char* const kAccented[] = {"\xc3\xa9", "\xc3\xa4", "\xc3\xb6", "\xc3\xbc",
                                            "\xc3\x9f"};
    static const char* const kWide[] = {"\xe4\xb8\xad", "\xe6\x97\xa5", "\xed\x95\x9c",
                                        "\xef\xbc\xa1"};
    for (int i = 0; i < n; i++) {
      // In UTF-8 about one character in ten is accented and one in ten is wide. Otherwise k is 9
      // without a draw and the text stays ASCII.
      int k = utf8_ ? Pick(0, 9) : 9;
      if (k == 0)
        t += kAccented[Pick(0, 4)];
      else if (k == 1)
        t += kWide[Pick(0, 3)];
      else
        t += kChars[Pick(0, sizeof kChars - 2)];
    }
    return t;
  }

  std::string Sgr() {
    static const int kCodes[] = {0, 1, 4, 5, 7, 22, 24, 27, 30, 31, 32, 33, 34, 35, 36, 37, 39,
                                 40, 41, 42, 43, 44, 45, 46, 47, 49, 90, 93, 96, 101, 104};
    std::string s = "\033[";
    int n = Pick(1, 3);
    for (int i = 0; i < n; i++) {
      if (i) s += ';';
      s += std::to_string(kCodes[Pick(0, sizeof kCodes / sizeof kCodes[0] - 1)]);
    }
    return s + "m";
  }

  std::string Op(int wi, int he) {
    // There are 28 equal chances: text takes six, line ends three, and the default only 27, which
    // clears the screen and homes the cursor.
    switch (Pick(0, 27)) {
      case 0: case 1: case 2: case 3: case 4: case 5: return Text();
      case 6: case 7: return "\r\n";
      case 8: return "\n";
      case 9: return Pick(0, 1) ? "\b" : "\t";
      // Positions reach two past the edges, so clamping to the last row and column is exercised: a
      // 14-row window can get row 16.
      case 10: return "\033[" + Num(1, he + 2) + ";" + Num(1, wi + 2) + "H";
      case 11: return "\033[" + Num(1, 5) + "ABCD"[Pick(0, 3)];
      case 12: return "\033[" + Num(0, 2) + "J";
      case 13: return "\033[" + Num(0, 2) + "K";
      case 14: return "\033[" + Num(1, 4) + (Pick(0, 1) ? "L" : "M");
      case 15: return "\033[" + Num(1, 6) + (Pick(0, 1) ? "@" : "P");
      case 16: return "\033[" + Num(1, 6) + "X";
      case 17: {
        // bot is drawn from top upwards, so the region is never upside down, though it may be a
        // single row.
        int top = Pick(1, he), bot = Pick(top, he);
        return "\033[" + std::to_string(top) + ";" + std::to_string(bot) + "r";
      }
      case 18: return "\033[r";
      case 19: case 20: return Sgr();
      case 21: return Pick(0, 1) ? "\0337" : "\0338";
      case 22: return Pick(0, 1) ? "\033M" : "\033D";
      case 23: return Pick(0, 1) ? "\033[?1049h" : "\033[?1049l";
      case 24: return Pick(0, 1) ? "\033[4h" : "\033[4l";
      case 25: return Pick(0, 1) ? "\033[?7l" : "\033[?7h";
      case 26: return "\033[" + Num(1, 3) + (Pick(0, 1) ? "S" : "T");
      default: return "\033[2J\033[H";
    }
  }

  std::mt19937 rng_;
  bool utf8_;
};

enum class Layout : unsigned char { OneRegion, TwoRegions, TwoDisplays };

constexpr int kUtf8 = 8;

struct SessionCase {
  const char* name;
  Layout layout;
  unsigned seed;
  int steps;  // chunks of output
  int encoding = 0;  // of the window and the displays
};

class SessionTest : public FanoutTest, public ::testing::WithParamInterface<SessionCase> {
 protected:
  // Shows w as the case's layout says.
  void Arrange(const SessionCase& c, Window* w) {
    // Display and window use one encoding, because ExpectConsistent decides how to read cells from
    // the window's alone.
    auto add = [&](int cols, int rows) {
      Display* d = AddDisplay(cols, rows);
      if (d) d->encoding = c.encoding;
      return d;
    };
    switch (c.layout) {
      case Layout::OneRegion: {
        Display* d = add(40, 12);
        ASSERT_TRUE(d);
        Show(d, d->focus_canvas, w);
        break;
      }
      case Layout::TwoRegions: {
        Display* d = add(40, 20);
        ASSERT_TRUE(d);
        ASSERT_EQ(AddCanvas(), 0);
        // Moving the boundary by three rows makes the heights differ, so the same window is seen
        // through two views of unequal size.
        ResizeRegions("+3");
        Canvas* a = d->canvas_list;
        Canvas* b = a->next;
        ASSERT_NE(a->ye - a->ys, b->ye - b->ys) << "regions of different heights";
        Show(d, b, w);
        Show(d, a, w);
        break;
      }
      case Layout::TwoDisplays: {
        Display* big = add(40, 12);
        Display* small = add(30, 10);
        ASSERT_TRUE(big && small);
        Show(big, big->focus_canvas, w);
        Show(small, small->focus_canvas, w);
        break;
      }
    }
    Settle();
    ExpectConsistent(w, "start");
  }
};

// Long generated sessions, with the window resized now and then; after
// every chunk of output every terminal must show the window's memory.
TEST_P(SessionTest, EveryDisplayStaysConsistent) {
  const SessionCase& c = GetParam();
  TestWin win(40, 14, 50, 0, "shell", c.encoding);
  Window* w = win.w;
  // An ASSERT inside Arrange returns only from Arrange; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(Arrange(c, w));

  OutputGenerator gen(c.seed, c.encoding == kUtf8);
  // Sizes come from a second generator with another seed (case seed 3 gives 22), so they do not
  // shift the output stream.
  std::mt19937 rng(c.seed * 7 + 1);
  // Stops at the first failure: a terminal that has gone wrong once may report the same difference
  // at every later step.
  for (int step = 0; step < c.steps && !HasFailure(); step++) {
    if (step % 97 == 96) {
      int wi = std::uniform_int_distribution<int>(20, 50)(rng);
      int he = std::uniform_int_distribution<int>(6, 18)(rng);
      ResizeLayer(&w->layer, wi, he, nullptr);
    }
    std::string out = gen.Chunk(w->layer.width, w->layer.height);
    win.Feed(out);
    Settle();
    ExpectConsistent(w, "step " + std::to_string(step) + " after \"" + Visible(out) + "\"");
  }
}

// The same sessions cut into synchronized-output frames at random points,
// some ended by their timeout: while a frame is open every terminal shows
// the screen it began with (unless a resize repaints it), after it the
// window's memory.
TEST_P(SessionTest, FramesShowTheScreenTheyBeganWithThenTheWindow) {
  const SessionCase& c = GetParam();
  // Frame timeouts are to run on the virtual clock, so AdvanceClock can end a frame without real
  // waiting.
  SetSchedClock(VirtualClock);
  SetSchedWait(NoWait);
  TestWin win(40, 14, 50, 0, "shell", c.encoding);
  Window* w = win.w;
  ASSERT_NO_FATAL_FAILURE(Arrange(c, w));

  OutputGenerator gen(c.seed + 100, c.encoding == kUtf8);
  std::mt19937 rng(c.seed * 11 + 3);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  std::unique_ptr<ScreenCopy> shown;
  bool resized = false;
  for (int step = 0; step < c.steps / 2 && !HasFailure(); step++) {
    if (!shown && pick(3) == 0) {
      win.Feed("\033[?2026h");
      // Copied after the frame opens and before any output goes into it, so it holds the screen
      // the frame began with.
      shown = std::make_unique<ScreenCopy>(w);
      resized = false;
    }
    if (step % 61 == 60) {
      ResizeLayer(&w->layer, 20 + pick(31), 6 + pick(13), nullptr);
      resized = true;
    }
    std::string out = gen.Chunk(w->layer.width, w->layer.height);
    win.Feed(out);
    Settle();
    std::string context = "step " + std::to_string(step) + " after \"" + Visible(out) + "\"";
    if (shown) {
      // After a resize the copy has the wrong size and the frame may be repainted, so nothing is
      // compared until it ends.
      if (!resized) ExpectConsistent(w, context + " in a frame", shown->lines());
      // One chance in four ends the frame by its sequence and one in four by time. The other half
      // leaves it open, and the loop goes on without comparing against memory the terminals do not
      // show yet.
      int end = pick(4);
      if (end == 0) win.Feed("\033[?2026l");
      if (end == 1) AdvanceClock(200);
      if (end > 1) continue;
      shown.reset();
      Settle();
    }
    ExpectConsistent(w, context);
  }
}

// Each case has its own seed, so two cases of one layout run different sessions. The last argument
// builds the test name, which googletest requires to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SessionTest,
    ::testing::Values(SessionCase{"OneRegion", Layout::OneRegion, 1, 500},
                      SessionCase{"OneRegionAgain", Layout::OneRegion, 2, 500},
                      SessionCase{"TwoRegions", Layout::TwoRegions, 3, 500},
                      SessionCase{"TwoRegionsAgain", Layout::TwoRegions, 4, 500},
                      SessionCase{"TwoDisplays", Layout::TwoDisplays, 5, 500},
                      SessionCase{"TwoDisplaysAgain", Layout::TwoDisplays, 6, 500},
                      SessionCase{"Utf8OneRegion", Layout::OneRegion, 7, 500, kUtf8},
                      SessionCase{"Utf8TwoRegions", Layout::TwoRegions, 8, 500, kUtf8},
                      SessionCase{"Utf8TwoDisplays", Layout::TwoDisplays, 9, 500, kUtf8},
                      SessionCase{"Utf8TwoDisplaysAgain", Layout::TwoDisplays, 10, 500, kUtf8}),
    [](const ::testing::TestParamInfo<SessionCase>& i) { return std::string(i.param.name); });

// Regions side by side: windows in the left and right halves (and in a
// grid) get random output in the same steps; each terminal must show each
// window's memory clipped to its region, with the separator column and the
// captions intact.
enum class Sides : unsigned char { LeftAndRight, SameWindowTwoWidths, Grid };

constexpr const char* kMargins = "DECSLRM:";

struct SidesCase {
  const char* name;
  Sides layout;
  unsigned seed;
  int steps;
  int encoding = 0;
  const char* incap = "";  // "DECSLRM:": regions scroll between margins
};

class SideBySideTest : public FanoutTest, public ::testing::WithParamInterface<SidesCase> {
 protected:
  // The separator column and every caption row are drawn as such.
  void ExpectFrame(Display* d, const std::string& context) {
    TermScreen* t = Term(d);
    for (int y = 0; y < d->height; y++)
      for (int x = 0; x < d->width; x++)
        if (SeparatorCell(d, x, y)) {
          VTermScreenCell c = t->Cell(x, y);
          ASSERT_EQ(c.chars[0], static_cast<uint32_t>('|')) << context << ": separator (" << x << "," << y << ")";
          ASSERT_TRUE(c.attrs.reverse) << context << ": separator rendition";
        }
    // The expected caption is built by the same CaptionText, then padded to the region's width; it
    // sits in the row under the region and starts at the region's first column.
    // CaptionsShowBelowEachRegion checks the wording itself against a literal.
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
      char text[256];
      CaptionText(cv, text, sizeof text, CaptionWidth(cv));
      std::string want = text;
      want.resize(static_cast<size_t>(cv->xe - cv->xs + 1), ' ');
      ASSERT_EQ(t->Row(cv->ye + 1).substr(static_cast<size_t>(cv->xs), want.size()), want)
          << context << ": caption of the region at column " << cv->xs;
    }
  }
};

TEST_P(SideBySideTest, EveryRegionShowsItsWindow) {
  const SidesCase& c = GetParam();
  // 61 columns make two halves of 30 and a separator; 20 rows make 19 and a caption, or in the
  // grid twice 9 and a caption each.
  Display* d = AddDisplay(61, 20, "xterm-256color", c.incap);
  ASSERT_TRUE(d);
  d->encoding = c.encoding;
  std::vector<std::unique_ptr<TestWin>> wins;
  auto win = [&](int wi, int he, const char* title) {
    // The window's number is the count before it is added, so windows are numbered from 0.
    // unique_ptr keeps each TestWin in place while the vector grows.
    wins.push_back(std::make_unique<TestWin>(wi, he, 20, static_cast<int>(wins.size()), title, c.encoding));
    return wins.back()->w;
  };
  ASSERT_EQ(SplitCanvas(true), 0);
  Canvas* left = d->canvas_list;
  switch (c.layout) {
    case Sides::LeftAndRight:
      Show(d, left->next, win(30, 19, "right"));
      Show(d, left, win(30, 19, "left"));
      break;
    case Sides::SameWindowTwoWidths: {
      // Moves the boundary so that one window is seen at two widths; the assertion below keeps the
      // case from passing with equal halves.
      ResizeRegionsAlong(SLICE_COLS, "+10");
      ASSERT_NE(left->xe - left->xs, left->next->xe - left->next->xs);
      Window* w = win(40, 19, "both");
      Show(d, left->next, w);
      Show(d, left, w);
      break;
    }
    case Sides::Grid:
      // Splitting acts on the focused region, so each half is focused before it is split, giving
      // four regions.
      ASSERT_EQ(FocusCanvas("right"), 0);
      ASSERT_EQ(SplitCanvas(false), 0);
      ASSERT_EQ(FocusCanvas("left"), 0);
      ASSERT_EQ(SplitCanvas(false), 0);
      for (Canvas* cv = d->canvas_list; cv; cv = cv->next) Show(d, cv, win(30, 9, "cell"));
      SetFocusCanvas(d->canvas_list);
      break;
  }
  Settle();
  for (auto& tw : wins) ExpectConsistent(tw->w, "start");
  ExpectFrame(d, "start");

  std::vector<OutputGenerator> gens;
  // Each window gets its own stream: seed 14 gives 434 to 437 for the four grid windows.
  for (size_t i = 0; i < wins.size(); i++) gens.emplace_back(c.seed * 31 + static_cast<unsigned>(i), c.encoding == kUtf8);
  std::mt19937 rng(c.seed);
  for (int step = 0; step < c.steps && !HasFailure(); step++) {
    // Happens at steps 88, 177, 266 and, in the 400-step cases, 355, each time to one window
    // chosen at random.
    if (step % 89 == 88) {
      // A window larger or smaller than its region: a clipped view.
      size_t i = std::uniform_int_distribution<size_t>(0, wins.size() - 1)(rng);
      int wi = std::uniform_int_distribution<int>(10, 45)(rng);
      int he = std::uniform_int_distribution<int>(4, 19)(rng);
      ResizeLayer(&wins[i]->w->layer, wi, he, nullptr);
    }
    std::string all;
    // All windows get output before the one Settle, so the terminal receives the changes of
    // neighbouring regions in a single pass.
    for (size_t i = 0; i < wins.size(); i++) {
      Window* w = wins[i]->w;
      std::string out = gens[i].Chunk(w->layer.width, w->layer.height);
      wins[i]->Feed(out);
      all += Visible(out) + " | ";
    }
    Settle();
    for (auto& tw : wins) ExpectConsistent(tw->w, "step " + std::to_string(step) + " after \"" + all + "\"");
    ExpectFrame(d, "step " + std::to_string(step));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SideBySideTest,
    ::testing::Values(SidesCase{"LeftAndRight", Sides::LeftAndRight, 11, 400},
                      SidesCase{"LeftAndRightAgain", Sides::LeftAndRight, 12, 400},
                      SidesCase{"SameWindowTwoWidths", Sides::SameWindowTwoWidths, 13, 400},
                      SidesCase{"Grid", Sides::Grid, 14, 300},
                      SidesCase{"Utf8LeftAndRight", Sides::LeftAndRight, 15, 400, kUtf8},
                      SidesCase{"Utf8SameWindowTwoWidths", Sides::SameWindowTwoWidths, 16, 400, kUtf8},
                      SidesCase{"MarginsLeftAndRight", Sides::LeftAndRight, 17, 400, 0, kMargins},
                      SidesCase{"MarginsSameWindowTwoWidths", Sides::SameWindowTwoWidths, 18, 400, 0, kMargins},
                      SidesCase{"MarginsGrid", Sides::Grid, 19, 300, 0, kMargins},
                      SidesCase{"Utf8MarginsLeftAndRight", Sides::LeftAndRight, 20, 400, kUtf8, kMargins}),
    [](const ::testing::TestParamInfo<SidesCase>& i) { return std::string(i.param.name); });

// Lines scrolling out at the bottom of a left and a right region at once:
// neither region's scroll may move the other's rows, with or without
// margins on the terminal.
class ScrollTogetherTest : public FanoutTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ScrollTogetherTest, LeftAndRightScrollTogether) {
  Display* d = AddDisplay(41, 8, "xterm-256color", GetParam());
  ASSERT_TRUE(d);
  ASSERT_EQ(SplitCanvas(true), 0);
  Canvas* left = d->canvas_list;
  TestWin a(20, 7, 0, 1, "a"), b(20, 7, 0, 2, "b");
  Show(d, left->next, b.w);
  Show(d, left, a.w);
  // Nothing is settled inside the loop, so both regions have scrolled several times before any of
  // the output is pumped.
  for (int i = 0; i < 12; i++) {
    a.Feed("left" + std::to_string(i) + "\r\n");
    b.Feed("right" + std::to_string(i) + "\r\n");
  }
  Settle();
  TermScreen* t = Term(d);
  // Seven rows each: lines 6..11 and the empty cursor row.
  for (int r = 0; r < 6; r++) {
    std::string l = "left" + std::to_string(6 + r), rt = "right" + std::to_string(6 + r);
    l.resize(20, ' ');
    rt.resize(20, ' ');
    EXPECT_EQ(t->Row(r), l + "|" + rt) << "row " << r;
  }
  ExpectConsistent(a.w, "left");
  ExpectConsistent(b.w, "right");
}

INSTANTIATE_TEST_SUITE_P(Terminals, ScrollTogetherTest, ::testing::Values("", kMargins),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(*i.param ? "Margins" : "NoMargins");
                         });

// A region scrolling between margins leaves its neighbour's cells as they
// were, and sends a few bytes per line instead of the region again: the
// same windows on a terminal without and one with margins.
TEST_F(FanoutTest, MarginScrollLeavesTheNeighbourAlone) {
  TestWin a(20, 11, 0, 1, "a"), b(20, 11, 0, 2, "b");
  Display* plain = AddDisplay(41, 12);
  Display* margins = AddDisplay(41, 12, "xterm-256color", kMargins);
  ASSERT_TRUE(plain && margins);
  for (Display* d : {plain, margins}) {
    display = d;
    ASSERT_EQ(SplitCanvas(true), 0);
    Show(d, d->canvas_list->next, b.w);
    Show(d, d->canvas_list, a.w);
  }
  // Marks rows 0, 1 and 10 of the right window, its top and bottom, where a scroll over the full
  // width would move them.
  b.Feed("\033[1;1Hkeep0\r\nkeep1\033[11;1Hkeep10");
  Settle();
  size_t before[2] = {Term(plain)->bytes(), Term(margins)->bytes()};
  // A line per pass, as a program writes them one by one.
  for (int i = 0; i < 40; i++) {
    a.Feed("line" + std::to_string(i) + "\r\n");
    Settle();
  }
  for (Display* d : {plain, margins}) {
    const char* which = d == margins ? " with margins" : " without margins";
    TermScreen* t = Term(d);
    for (int r = 0; r < 11; r++) {
      std::string want = r == 0 ? "keep0" : r == 1 ? "keep1" : r == 10 ? "keep10" : "";
      want.resize(20, ' ');
      EXPECT_EQ(t->Row(r).substr(21), want) << "right region row " << r << which;
      EXPECT_EQ(t->Cell(20, r).chars[0], static_cast<uint32_t>('|')) << "separator row " << r << which;
    }
  }
  ExpectConsistent(a.w, "left");
  ExpectConsistent(b.w, "right");
  size_t drawn = Term(plain)->bytes() - before[0], scrolled = Term(margins)->bytes() - before[1];
  // bytes() counts everything written, Pump's markers too, which both terminals get alike.
  // Scrolling has to cost less than a quarter: with 8000 bytes drawn, fewer than 2000.
  EXPECT_LT(scrolled * 4, drawn) << "with margins " << scrolled << " bytes, drawing again " << drawn;
}

// A write, insert, delete or clear that splits a double-width character:
// the other half is blank in memory and must be blank on the terminal too.
struct SplitCase {
  // before puts the pair on the screen and split cuts it; the two are checked separately, so a
  // failure tells which one went wrong.
  const char* name;
  const char* before;
  const char* split;
};

class SplitPairTest : public FanoutTest, public ::testing::WithParamInterface<SplitCase> {};

// A macro, since adjacent literals join at compile time. Each literal's escapes end with it, so in
// WIDE "b" the b is not taken as another hex digit.
#define WIDE "\xe4\xb8\xad"  // U+4E2D, two cells

TEST_P(SplitPairTest, TerminalShowsTheBlankedHalf) {
  const SplitCase& c = GetParam();
  TestWin win(40, 12, 0, 0, "wide", kUtf8);
  Display* d = AddDisplay(40, 12);
  ASSERT_TRUE(d);
  d->encoding = kUtf8;
  Show(d, d->focus_canvas, win.w);
  win.Feed(c.before);
  Settle();
  ExpectConsistent(win.w, std::string(c.name) + " before");
  win.Feed(c.split);
  Settle();
  ExpectConsistent(win.w, c.name);
}

// Columns count from 1. In WideOverRightAndLeftHalves the a is in 1 and the pairs in 2-3 and 4-5;
// the new character covers 3-4 and leaves 2 and 5 blank. In TextRunOverBothEnds ab covers 2 and 3,
// leaving 1 and 4 blank. In InsertPushesPairOffTheLine the pair in 39-40 moves right by one, so
// its right half leaves the line and column 40 goes blank.
INSTANTIATE_TEST_SUITE_P(
    Ops, SplitPairTest,
    ::testing::Values(
        SplitCase{"CharOverRightHalf", WIDE, "\033[1;2Hx"},
        SplitCase{"CharOverLeftHalf", WIDE, "\033[1;1H\xc3\xa9"},
        SplitCase{"WideOverRightAndLeftHalves", "a" WIDE WIDE, "\033[1;3H" WIDE},
        SplitCase{"TextRunOverBothEnds", WIDE WIDE WIDE, "\033[1;2Hab"},
        SplitCase{"InsertModeSplits", WIDE, "\033[4h\033[1;2Hx"},
        SplitCase{"InsertPushesPairOffTheLine", "\033[1;39H" WIDE, "\033[4h\033[1;1Hx"},
        SplitCase{"WrapOntoLeftHalf", "\033[2;1H" WIDE, "\033[1;40Hxy"},
        SplitCase{"InsertCharsAtRightHalf", WIDE "b", "\033[1;2H\033[@"},
        SplitCase{"InsertCharsPushPairOff", "\033[1;39H" WIDE, "\033[1;1H\033[2@"},
        SplitCase{"DeleteCharsAtRightHalf", WIDE "bc", "\033[1;2H\033[P"},
        SplitCase{"DeleteCharsIntoPair", "a" WIDE "c", "\033[1;1H\033[2P"},
        SplitCase{"EraseToEndFromRightHalf", WIDE WIDE, "\033[1;2H\033[K"},
        SplitCase{"EraseToStartOnLeftHalf", "a" WIDE, "\033[1;2H\033[1K"},
        SplitCase{"EraseCharsAtRightHalf", WIDE "b", "\033[1;2H\033[X"},
        SplitCase{"EraseBelowFromRightHalf", WIDE WIDE, "\033[1;4H\033[J"},
        SplitCase{"EraseAboveOnLeftHalf", "\033[2;1H" WIDE, "\033[2;1H\033[1J"}),
    [](const ::testing::TestParamInfo<SplitCase>& i) { return std::string(i.param.name); });

#undef WIDE

TEST_F(FanoutTest, CursorInViewScrollsTheRegion) {
  TestWin win(40, 12, 0, 1, "tall");
  Window* w = win.w;
  Display* d = AddDisplay(40, 12);
  ASSERT_TRUE(d);
  // Twelve rows give two regions of five rows and a caption each, so a 12-row window fits neither.
  ASSERT_EQ(AddCanvas(), 0);
  Canvas* top = d->canvas_list;
  Show(d, top->next, w);
  Show(d, top, w);
  ASSERT_EQ(w->layer.height, 12) << "a window shown twice keeps its size";
  // The last line has no line end: line11 stays on row 11 and nothing scrolls in the window, so
  // only the regions' views move.
  for (int i = 0; i < 12; i++) win.Feed("line" + std::to_string(i) + (i < 11 ? "\r\n" : ""));
  Settle();
  EXPECT_EQ(d->status, STATUS_NONE) << "no message covers the last row: " << (d->last_message ? d->last_message : "");
  // The cursor is on row 11: both five-row regions show rows 7..11.
  TermScreen* t = Term(d);
  for (int r = 0; r < 5; r++) {
    std::string want = "line" + std::to_string(7 + r);
    want.resize(40, ' ');
    EXPECT_EQ(t->Row(top->ys + r), want) << "top region row " << r;
    EXPECT_EQ(t->Row(top->next->ys + r), want) << "bottom region row " << r;
  }
  ExpectConsistent(w, "scrolled down");
  // The cursor goes back to row 0, which neither region shows, so both have to scroll up again.
  win.Feed("\033[1;1Hfirst");
  Settle();
  EXPECT_EQ(t->Row(top->ys).substr(0, 5), "first");
  ExpectConsistent(w, "scrolled back up");
}

TEST_F(FanoutTest, CaptionsShowBelowEachRegion) {
  TestWin win(40, 9, 0, 3, "editor");
  Display* d = AddDisplay(40, 20);
  ASSERT_TRUE(d);
  ASSERT_EQ(AddCanvas(), 0);
  Canvas* top = d->canvas_list;
  Show(d, top, win.w);
  Settle();
  TermScreen* t = Term(d);
  ASSERT_EQ(top->ye + 1, 9);
  ASSERT_EQ(top->next->ye + 1, 19);
  // The number padded to three places, a space and the title, the form that %3n %t gives.
  std::string want = "  3 editor";
  want.resize(40, ' ');
  EXPECT_EQ(t->Row(9), want);
  EXPECT_TRUE(t->Cell(0, 9).attrs.reverse);
  EXPECT_TRUE(t->Cell(30, 9).attrs.reverse) << "the caption is padded to the full width";
  std::string none = MakeWinMsg(captionstring ? captionstring : "%3n %t", nullptr, '%');
  none.resize(40, ' ');
  EXPECT_EQ(t->Row(19), none) << "a region without a window has the template's text for none";
  EXPECT_TRUE(t->Cell(5, 19).attrs.reverse);
  // A lone region has no caption row.
  RemCanvas();
  // With one region left, its last row is 19, the row that held the caption.
  Activate(-1);
  Settle();
  EXPECT_EQ(d->canvas_list->ye, 19);
}

TEST_F(FanoutTest, WindowSmallerThanItsRegionShowsDashesBelow) {
  TestWin win(20, 3, 0, 0, "small");
  Display* d = AddDisplay(30, 10);
  ASSERT_TRUE(d);
  ASSERT_EQ(AddCanvas(), 0);
  Canvas* top = d->canvas_list;
  // Shown in both regions, as a window shown twice keeps its size and so stays 20x3.
  Show(d, top->next, win.w);
  Show(d, top, win.w);
  win.Feed("abc\r\ndef");
  Settle();
  TermScreen* t = Term(d);
  // The layer ends at row 2, so row 3 has dashes under its 20 columns and blanks in the other 10.
  EXPECT_EQ(t->Row(3), std::string(20, '-') + std::string(10, ' '));
  ExpectConsistent(win.w, "small window");
}

// A display removed while its window goes on drawing, and one added while
// another draws, leave nothing dangling.
TEST_F(FanoutTest, DisplayRemovedWhileWindowDraws) {
  TestWin win(30, 8, 10, 0, "w");
  Display* a = AddDisplay(30, 8);
  Display* b = AddDisplay(30, 8);
  ASSERT_TRUE(a && b);
  Show(a, a->focus_canvas, win.w);
  Show(b, b->focus_canvas, win.w);
  win.Feed("hello\r\n");
  display = a;
  FreeDisplay();
  // Nulled, not erased, so terms_ and disps_ stay paired by index and a later display at the same
  // address cannot find the old terminal.
  for (size_t i = 0; i < disps_.size(); i++)
    if (disps_[i] == a) disps_[i] = nullptr;
  // Draws after the display is gone; a canvas of it still linked to the layer would be used here.
  win.Feed("world\r\n\033[2J\033[3;3Hafter");
  EXPECT_EQ(win.w->layer.canvas_list, b->canvas_list);
  EXPECT_EQ(b->canvas_list->next_on_layer, nullptr);
  Settle();
  ExpectConsistent(win.w, "after the other display went");
}

// Overlays drawn by the layer code: every row shows the layer's name.
void OverlayRedisplayLine(int y, int xs, int xe, int isblank) {
  if (y < 0) return;
  static const char kText[] = "overlay";
  // x is a layer column, so the name fills columns 0 to 6 and anything to the right is blank.
  // LPutChar writes to flayer, the layer being redrawn.
  for (int x = xs; x <= xe; x++) {
    mchar c = mchar_blank;
    if (x < 7) c.image = static_cast<unsigned char>(kText[x]);
    LPutChar(flayer, &c, x, y);
  }
  (void)isblank;
}

const LayerFuncs OverlayLf = {.Process = DefProcess,
                              .Abort = nullptr,
                              .RedisplayLine = OverlayRedisplayLine,
                              .ClearLine = DefClearLine,
                              .Rewrite = DefRewrite,
                              .Resize = DefResize,
                              .Restore = DefRestore};

bool InChain(const Layer* l, const Canvas* cv) {
  for (Canvas* c = l->canvas_list; c; c = c->next_on_layer)
    if (c == cv) return true;
  return false;
}

// Canvases and layers point at each other consistently, and each window's
// count of blocking overlays matches its stacks.
void ExpectLinksSound(const std::vector<Window*>& wins, int step) {
  for (Display* d = displays; d; d = d->next) {
    bool focus_found = false;
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
      ASSERT_TRUE(cv->layer) << "step " << step;
      ASSERT_TRUE(InChain(cv->layer, cv)) << "step " << step;
      ASSERT_EQ(cv->display, d);
      if (cv == d->focus_canvas) focus_found = true;
    }
    EXPECT_TRUE(focus_found) << "step " << step;
  }
  for (Window* w : wins) {
    // Blocking overlays come from two places: the window's stack from saved_layer down, and the
    // stacks of canvases whose top layer differs from it. One blocking overlay in the window's
    // stack and one on a single canvas make 2.
    int blocking = 0;
    for (Layer* l = w->saved_layer; l && l != &w->layer; l = l->next) blocking += l->blocking;
    // The test against saved_layer keeps the window's stack from being counted once more for each
    // canvas that shows it.
    for (Display* d = displays; d; d = d->next)
      for (Canvas* cv = d->canvas_list; cv; cv = cv->next)
        if (cv->layer != w->saved_layer && CanvasWindow(cv) == w)
          for (Layer* l = cv->layer; l && l != &w->layer; l = l->next) blocking += l->blocking;
    EXPECT_EQ(w->blocked, blocking) << "step " << step;
    for (Canvas* cv = w->layer.canvas_list; cv; cv = cv->next_on_layer)
      EXPECT_EQ(cv->layer, &w->layer) << "step " << step;
  }
}

// Overlays opened and closed in any order, regions split and removed while
// they show overlays, windows switched and displays coming and going.
TEST_F(FanoutTest, OverlaysAndRegionsInAnyOrder) {
  TestWin w1(30, 8, 10, 0, "one");
  TestWin w2(30, 8, 10, 1, "two");
  std::vector<Window*> wins{w1.w, w2.w};
  AddDisplay(30, 10);
  AddDisplay(24, 8);
  Show(displays, displays->focus_canvas, w1.w);
  std::mt19937 rng(11);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  // Screens are not compared and, apart from the pump of a new display, output is not sent; the
  // test is about links staying valid over 1500 steps.
  for (int step = 0; step < 1500 && !HasFailure(); step++) {
    Display* d = displays;
    for (int i = pick(2); i > 0 && d && d->next; i--) d = d->next;
    if (!d) {
      AddDisplay(30, 10);
      continue;
    }
    display = d;
    Canvas* cv = d->focus_canvas;
    switch (pick(10)) {
      case 0:
      case 1:
        flayer = cv->layer;
        InitOverlayPage(16, &OverlayLf, pick(2));
        LRefreshAll(flayer, 0);
        break;
      case 2:
      case 3: {
        Canvas* any = d->canvas_list;
        for (int i = pick(3); i > 0 && any->next; i--) any = any->next;
        // layer->next is null on a bottom layer, which has no overlay to leave.
        if (any->layer->next) {
          flayer = any->layer;
          ExitOverlayPage();
          if (flayer) LRefreshAll(flayer, 0);
        }
        break;
      }
      case 4:
        if (AddCanvas() == 0) Activate(-1);
        break;
      case 5:
        RemCanvas();
        Activate(-1);
        break;
      case 6:
        SetCanvasWindow(cv, pick(3) == 0 ? nullptr : wins[static_cast<size_t>(pick(2))]);
        Activate(0);
        break;
      case 7:
        FocusCanvas(pick(2) ? "down" : "up");
        break;
      case 8: {
        const TestWin* tw = pick(2) ? &w1 : &w2;
        tw->Feed("output " + std::to_string(step) + "\r\n");
        break;
      }
      case 9:
        if (pick(4) == 0) {
          // Happens about once in forty steps. The entry is cleared while d is still valid; after
          // FreeDisplay neither d nor cv may be used, and the next step picks from displays anew.
          for (size_t i = 0; i < disps_.size(); i++)
            if (disps_[i] == d) disps_[i] = nullptr;
          FreeDisplay();
        }
        break;
    }
    ExpectLinksSound(wins, step);
  }
  // Everything the session still holds goes before the windows do.
  while (displays) {
    display = displays;
    FreeDisplay();
  }
  for (Window* w : wins) {
    // With no canvas left, removing the window's stack must bring the blocking count to 0; a
    // remainder would mean an overlay was counted and not given back.
    KillLayerChain(w->saved_layer);
    EXPECT_EQ(w->blocked, 0);
    EXPECT_EQ(w->layer.canvas_list, nullptr);
  }
}

}  // namespace
// Insert mode on, the bottom line full up to its last column in a
// coloured background, then a double-width character: the terminal's own
// wrap scrolls and takes it to the new line; moving the cursor first
// would cancel that wrap.
TEST_F(FanoutTest, WideCharWrapsInInsertModeAtTheBottom) {
  TestWin win(40, 12, 50, 0, "shell", kUtf8);
  Display* d = AddDisplay(40, 12);
  ASSERT_TRUE(d);
  d->encoding = kUtf8;
  Show(d, d->focus_canvas, win.w);
  win.Feed("top\r\n");
  Settle();
  // The a's fill columns 1 to 39 and b takes column 40, so the wrap is pending when the wide
  // character comes. The literal is split before c, which would otherwise be read as one more hex
  // digit of the escape.
  win.Feed("\033[12;1H\033[41m" + std::string(39, 'a') + "\033[4hb\xed\x95\x9c" "c");
  Settle();
  ExpectConsistent(win.w, "after the wrap");
  // Row 11 is the last one: after the scroll the wide character holds cells 0 and 1, and c follows
  // in 2.
  EXPECT_EQ(Term(d)->Cell(0, 11).chars[0], 0xd55cu);
  EXPECT_EQ(Term(d)->Cell(2, 11).chars[0], static_cast<uint32_t>('c'));
}
