// Synchronized output: what the displays receive while a window holds a
// frame open, when it ends and when its timeout passes.
#include <memory>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/sched.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/layer.h"
#include "display/redisplay.h"
#include "display/status.h"
#include "unit/display/fanout_fixture.h"
#include "vt/frame.h"
#include "windows/window.h"

namespace {

const std::string kOpen = "\033[?2026h";
const std::string kClose = "\033[?2026l";
const std::string kQuery = "\033[?2026$p";

// Rows that tell each other apart.
std::string Filled(const char* who, int rows) {
  std::string s = "\033[H";
  for (int y = 0; y < rows; y++) {
    s += std::string(who) + " row " + std::to_string(y) + " .....";
    if (y + 1 < rows) s += "\r\n";
  }
  return s;
}

class FrameTest : public FanoutTest {
 protected:
  void SetUp() override {
    FanoutTest::SetUp();
    SetSchedClock(VirtualClock);
    SetSchedWait(NoWait);
  }

  // A display split in two: a's region above with the focus, b's below.
  Display* Split(Window* a, Window* b) {
    Display* d = AddDisplay(40, 20);
    if (!d || AddCanvas() != 0) return nullptr;
    Show(d, d->canvas_list->next, b);
    Show(d, d->canvas_list, a);
    SetFocusCanvas(d->canvas_list);
    Settle();
    return d;
  }

  void TearDown() override {
    a_.reset();
    b_.reset();
    FanoutTest::TearDown();
  }

  // Windows a, filled, and b on a display split in two.
  Display* Two() {
    a_ = std::make_unique<TestWin>(40, 9, 20, 0, "a");
    b_ = std::make_unique<TestWin>(40, 9, 20, 1, "b");
    a_->Feed(Filled("a", 9));
    return Split(a_->w, b_->w);
  }

  // The replies the window's program got, taken away.
  static std::string Replies(Window* w) {
    std::string r(w->input_buf, static_cast<size_t>(w->input_len));
    w->input_len = 0;
    return r;
  }

  std::unique_ptr<TestWin> a_, b_;
};

struct HeldCase {
  const char* name;
  const char* before;  // outside the frame
  const char* inside;
};

class HeldTest : public FrameTest, public ::testing::WithParamInterface<HeldCase> {};

// Whatever the window does inside the frame, nothing of it reaches the
// display while the other region goes on drawing; the frame's end brings
// the display to the window's exact screen, modes and cursor.
TEST_P(HeldTest, NothingReachesTheDisplayUntilTheEndThenTheExactScreen) {
  const HeldCase& c = GetParam();
  TestWin a(40, 9, 20, 0, "a"), b(40, 9, 20, 1, "b");
  a.Feed(Filled("a", 9));
  b.Feed(Filled("b", 9));
  Display* d = Split(a.w, b.w);
  ASSERT_TRUE(d);
  a.Feed(c.before);
  Settle();
  ScreenCopy shown(a.w);

  a.Feed(kOpen + c.inside);
  EXPECT_EQ(Pending(d), 0) << "output of the held window: " << Visible(Take());
  b.Feed("\r\nb goes on");
  EXPECT_GT(Pending(d), 0);
  Settle();
  ExpectConsistent(a.w, "during the frame", shown.lines());
  ExpectConsistent(b.w, "the other region during the frame");

  a.Feed(kClose);
  Settle();
  ExpectConsistent(a.w, "after the frame");
  ExpectConsistent(b.w, "the other region after the frame");
  EXPECT_EQ(d->cursorkeys, a.w->cursorkeys);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, HeldTest,
    ::testing::Values(HeldCase{"TextAndCursor", "", "\033[3;5Hhello\033[6;2H"},
                      HeldCase{"ScrollingInARegion", "\033[2;5r", "\033[5;1H\nnew1\nnew2\n\033[1;1Htop"},
                      HeldCase{"ScrollingTheWholeScreen", "", "\033[9;1H\n\n\nend"},
                      HeldCase{"InsertedAndDeletedLines", "", "\033[2;1H\033[2L\033[5;1H\033[3Mx"},
                      HeldCase{"CharactersShifted", "", "\033[1;3H\033[4@ins\033[2;1H\033[5P"},
                      HeldCase{"ErasedAndWrittenAgain", "", "\033[2J\033[Hfresh\r\nscreen"},
                      HeldCase{"AlternateScreen", "", "\033[?1049h\033[2;2Halt"},
                      HeldCase{"Renditions", "", "\033[1;31m\033[4;4Hred\033[0m \033[7mrev\033[0m"},
                      HeldCase{"ModesAndAHiddenCursor", "", "\033[?1h\033[?25l\033[4;4Hx\033[?25h"}),
    [](const ::testing::TestParamInfo<HeldCase>& i) { return std::string(i.param.name); });

// The end of a frame sends what differs from the screen it began with,
// not a repaint: the redraw of a whole screen with one character changed
// costs the display that character.
TEST_F(FrameTest, TheEndSendsOnlyTheDifference) {
  Display* d = Two();
  ASSERT_TRUE(d);
  TestWin& a = *a_;
  std::string redraw = "\033[2J" + Filled("a", 9);
  std::string changed = redraw + "\033[5;3HX\033[9;14H";

  a.Feed(kOpen + kClose);
  EXPECT_EQ(Pending(d), 0) << "an empty frame: " << Visible(Take());
  a.Feed(kOpen + redraw + kClose);
  EXPECT_EQ(Pending(d), 0) << "the same screen again: " << Visible(Take());
  a.Feed(kOpen + changed + kClose);
  int framed = Pending(d);
  Settle();
  ExpectConsistent(a.w, "one cell changed in a frame");
  EXPECT_GT(framed, 0);
  EXPECT_LT(framed, 24) << "more than one cell and a cursor move";

  a.Feed(changed);
  EXPECT_GT(Pending(d), 9 * 13) << "without a frame the redraw goes out as it comes";
  Settle();
}

TEST_F(FrameTest, AFrameThatNeverEndsIsDrawnByTheTimeout) {
  Display* d = Two();
  ASSERT_TRUE(d);
  TestWin& a = *a_;
  ScreenCopy shown(a.w);
  a.Feed(kOpen + "\033[2;2Hstuck");
  AdvanceClock(FRAME_TIMEOUT_MS - 1);
  Settle();
  ExpectConsistent(a.w, "before the timeout", shown.lines());
  a.Feed(kQuery);
  EXPECT_EQ(Replies(a.w), "\033[?2026;1$y");

  AdvanceClock(1);
  Settle();
  ExpectConsistent(a.w, "at the timeout");
  a.Feed(kQuery);
  EXPECT_EQ(Replies(a.w), "\033[?2026;2$y") << "the timeout ends the frame";
  a.Feed("more");
  EXPECT_GT(Pending(d), 0) << "after the timeout output is drawn as it comes";
  a.Feed(kClose);
  Settle();
  ExpectConsistent(a.w, "a late end");
}

// A reset (RIS) ends the frame: what it held is drawn with the reset, and
// what follows is drawn as it comes.
TEST_F(FrameTest, AResetEndsTheFrame) {
  Display* d = Two();
  ASSERT_TRUE(d);
  TestWin& a = *a_;
  a.Feed(kOpen + "\033[4;4Hheld\033c");
  Settle();
  ExpectConsistent(a.w, "the reset");
  a.Feed("\033[2;2Hafter the reset");
  EXPECT_GT(Pending(d), 0);
  Settle();
  ExpectConsistent(a.w, "after the reset");
}

// Opening an open frame keeps its deadline: a program that opens again and
// again is still drawn every 200 ms; an end without a frame does nothing.
TEST_F(FrameTest, OpeningAgainKeepsTheFirstDeadline) {
  Display* d = Two();
  ASSERT_TRUE(d);
  TestWin& a = *a_;
  a.Feed(kClose + kClose);
  EXPECT_EQ(Pending(d), 0);
  ScreenCopy shown(a.w);
  a.Feed(kOpen + "\033[1;1Hfirst");
  AdvanceClock(150);
  a.Feed(kOpen + "\033[2;1Hsecond" + kOpen);
  AdvanceClock(FRAME_TIMEOUT_MS - 151);
  Settle();
  ExpectConsistent(a.w, "reopened", shown.lines());
  AdvanceClock(1);
  Settle();
  ExpectConsistent(a.w, "at the first deadline");
}

// DECRQM for private modes, answered 1 (set), 2 (reset) or 0 (unknown).
TEST_F(FrameTest, ModeQueriesAreAnswered) {
  struct {
    const char* sequence;
    const char* reply;
  } const cases[] = {
      {"\033[?2026$p", "\033[?2026;2$y"},
      {"\033[?2026h\033[?2026$p\033[?2026l", "\033[?2026;1$y"},
      {"\033[?2026h\033[?2026l\033[?2026$p", "\033[?2026;2$y"},
      {"\033[?2026h\033c\033[?2026$p", "\033[?2026;2$y"},  // a reset ends the frame
      {"\033[?7$p", "\033[?7;1$y"},
      {"\033[?7l\033[?7$p\033[?7h", "\033[?7;2$y"},
      {"\033[?1h\033[?1$p\033[?1l", "\033[?1;1$y"},
      {"\033[?25l\033[?25$p\033[?25h", "\033[?25;2$y"},
      {"\033[?2004$p", "\033[?2004;2$y"},
      {"\033[?1002h\033[?1002$p\033[?1000$p\033[?1002l", "\033[?1002;1$y\033[?1000;2$y"},
      {"\033[?1006h\033[?1006$p\033[?1015$p\033[?1006l", "\033[?1006;1$y\033[?1015;2$y"},
      {"\033[?1004h\033[?1004$p\033[?1004l\033[?1004$p", "\033[?1004;1$y\033[?1004;2$y"},
      {"\033[?9999$p", "\033[?9999;0$y"},
      {"\033[?$p", "\033[?0;0$y"},
      {"\033[?2026$q\033[2026$p", ""},  // other finals and forms go unanswered
  };
  TestWin a(40, 9, 20, 0, "a");
  for (const auto& c : cases) {
    a.Feed(c.sequence);
    EXPECT_EQ(Replies(a.w), c.reply) << Visible(c.sequence);
  }
}

// A window on two displays, one of which redraws everything during the
// frame: the redraw shows the screen the frame began with, and the end
// brings both to the window's screen.
TEST_F(FrameTest, RedrawsDuringAFrameShowTheScreenItBeganWith) {
  Display* d1 = Two();
  ASSERT_TRUE(d1);
  TestWin& a = *a_;
  Display* d2 = AddDisplay(30, 12);
  ASSERT_TRUE(d2);
  Show(d2, d2->focus_canvas, a.w);
  Settle();
  ScreenCopy shown(a.w);

  a.Feed(kOpen + "\033[2J\033[3;3Hhalf a frame");
  display = d1;
  Redisplay(0);
  display = d2;
  Redisplay(0);
  Settle();
  ExpectConsistent(a.w, "redrawn during the frame", shown.lines());
  a.Feed(" and the rest" + kClose);
  Settle();
  ExpectConsistent(a.w, "after the frame");
}

// A resize during a frame: the end repaints the window whole.
TEST_F(FrameTest, AResizeDuringAFrameIsRepaintedAtItsEnd) {
  Display* d = Two();
  ASSERT_TRUE(d);
  TestWin& a = *a_;
  a.Feed(kOpen + "\033[4;4Hbefore");
  ResizeLayer(&a.w->layer, 30, 7, nullptr);
  a.Feed("\033[2;2Hafter");
  Settle();
  a.Feed(kClose);
  Settle();
  ExpectConsistent(a.w, "after the frame");
  a.Feed(kOpen + "\033[1;1Hnext frame" + kClose);
  Settle();
  ExpectConsistent(a.w, "the next frame");
}

// A window killed with its frame open takes its timeout along; one switched
// away is drawn from its memory when it comes back.
TEST_F(FrameTest, AWindowKilledOrSwitchedAwayWithAFrameOpen) {
  TestWin a(40, 9, 20, 0, "a"), b(40, 9, 20, 1, "b");
  auto c = std::make_unique<TestWin>(40, 9, 20, 2, "c");
  Display* d = Split(c->w, b.w);
  ASSERT_TRUE(d);
  c->Feed(kOpen + "going");
  c.reset();
  AdvanceClock(2 * FRAME_TIMEOUT_MS);
  b.Feed("still here");
  Settle();
  ExpectConsistent(b.w, "the other window");

  Canvas* top = d->canvas_list;
  Show(d, top, a.w);
  a.Feed(kOpen + "\033[2;2Hbehind");
  Show(d, top, b.w);
  AdvanceClock(FRAME_TIMEOUT_MS);
  a.Feed("\033[3;3Hhidden");
  Show(d, top, a.w);
  Settle();
  ExpectConsistent(a.w, "back in its region");
}

// Output that opens and ends frames without end: each costs no repaint.
TEST_F(FrameTest, AFloodOfTogglesSendsNothing) {
  Display* d = Two();
  ASSERT_TRUE(d);
  TestWin& a = *a_;
  std::string flood;
  for (int i = 0; i < 5000; i++) flood += kOpen + kClose;
  a.Feed(flood);
  EXPECT_EQ(Pending(d), 0) << Visible(Take());
  flood.clear();
  for (int i = 0; i < 500; i++) flood += kOpen + "\r" + std::to_string(i % 10) + kClose;
  a.Feed(flood);
  EXPECT_LT(Pending(d), 500 * 12) << "a cell and a cursor move per frame at most";
  Settle();
  ExpectConsistent(a.w, "after the flood");
}

}  // namespace

namespace {

// An overlay that shows '#' everywhere.
void HashRedisplayLine(int y, int xs, int xe, int) {
  static const std::string hashes(DISPLAY_MAX_DIM, '#');
  if (y >= 0) LPutStr(flayer, hashes.data(), xe - xs + 1, &mchar_blank, xs, y);
}

const LayerFuncs kHashLf = {.Process = DefProcess,
                            .Abort = nullptr,
                            .RedisplayLine = HashRedisplayLine,
                            .ClearLine = DefClearLine,
                            .Rewrite = DefRewrite,
                            .Resize = DefResize,
                            .Restore = DefRestore};

// Closes the overlay as copy mode does: the window's layer redraws itself
// through the overlay's canvases first.
void CloseOverlay() {
  LRefreshBelow();
  ExitOverlayPage();
}

// An overlay above the window stays whole through the window's frames; one
// closed during a frame uncovers the screen the frame began with.
TEST_F(FrameTest, AnOverlayAboveTheWindowStaysWholeAndUncoversTheShownScreen) {
  Display* d = Two();
  ASSERT_TRUE(d);
  TestWin& a = *a_;
  Canvas* top = d->canvas_list;
  auto covered = [&](const std::string& context) {
    for (int y = top->ys; y <= top->ye; y++)
      EXPECT_EQ(Term(d)->Row(y), std::string(40, '#')) << context << ", row " << y;
  };
  flayer = top->layer;
  ASSERT_EQ(InitOverlayPage(0, &kHashLf, 0), 0);
  LRefreshAll(flayer, 0);
  Settle();
  covered("the overlay");

  a.Feed(kOpen + "\033[2J\033[1;1Hunder the overlay" + kClose);
  Settle();
  covered("a frame under the overlay");
  ScreenCopy shown(a.w);
  a.Feed(kOpen + "\033[3;1Hheld");
  Settle();
  covered("during the next frame");
  flayer = top->layer;
  CloseOverlay();
  Settle();
  ExpectConsistent(a.w, "the overlay closed during the frame", shown.lines());
  a.Feed(kClose);
  Settle();
  ExpectConsistent(a.w, "after the frame");
}

// A message in its minimum time holds the timeout back as it holds output;
// past that time the frame is drawn and the message goes.
TEST_F(FrameTest, AMessageHoldsTheTimeoutBackForItsMinimumTime) {
  TestWin a(40, 10, 20, 0, "a");
  a.Feed(Filled("a", 10));
  Display* d = AddDisplay(40, 10);
  ASSERT_TRUE(d);
  Show(d, d->focus_canvas, a.w);
  Settle();
  a.Feed(kOpen + "\033[10;1Hthe last row\033[1;1Hthe first");
  char text[] = "a message";
  display = d;
  MakeStatus(text);
  AdvanceClock(FRAME_TIMEOUT_MS);
  EXPECT_EQ(d->status, STATUS_LASTROW) << "the timeout took the message away";
  EXPECT_TRUE(FrameOpen(a.w));
  AdvanceClock(MsgMinWait + FRAME_TIMEOUT_MS);
  EXPECT_FALSE(FrameOpen(a.w));
  Settle();
  ExpectConsistent(a.w, "after the message");
}

}  // namespace
