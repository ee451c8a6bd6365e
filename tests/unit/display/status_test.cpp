// Messages, the hard status in its modes and captions, on a terminal
// rendered by libvterm, with the scheduler driven by a virtual clock.
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/process.h"
#include "core/backtick.h"
#include "core/misc.h"
#include "core/sched.h"
#include "core/settings.h"
#include "core/winmsg.h"
#include "display/canvas.h"
#include "display/draw.h"
#include "display/redisplay.h"
#include "display/status.h"
#include "display/termcap.h"
#include "unit/display/fixture.h"
#include "vt/notice.h"
#include "windows/window.h"

namespace {

// Rows are compared at full width, so leftovers to the right of the expected text fail too. Text
// longer than w is cut.
std::string Pad(std::string s, int w) {
  s.resize(static_cast<size_t>(w), ' ');
  return s;
}

// Goes on behind each match, so matches do not overlap. The needle must not be empty, or the
// search would not move forward.
size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) n++;
  return n;
}

class StatusTest : public DisplayTest {
 protected:
  // Several tests call TearDown and SetUp between their cases, so everything a case may change has
  // to be set again here. Settings that differ from these must be made before Start, where the
  // display takes them up.
  void SetUp() override {
    DisplayTest::SetUp();
    saved_hs_ = hstatusstring;
    saved_cap_ = captionstring;
    hstatusstring = const_cast<char*>("");
    captionstring = const_cast<char*>("%3n %t");
    MsgWait = 5000;
    MsgMinWait = 1000;
    use_hardstatus = 1;
    hardstatusemu = HSTATUS_IGNORE;
    captionalways = 0;
    // With TZ set to UTC below, this is 09:05:07, the base of the "9:05" and "07" expected in the
    // tests.
    test_now = EvTime{1797757507, 0};
    SetSchedClock(VirtualClock);
    SetSchedWait(NoWait);
    // Without a fixed zone the expected clock texts would depend on the machine; tzset makes the C
    // library take the change.
    setenv("TZ", "UTC0", 1);
    tzset();
  }
  void TearDown() override {
    DisplayTest::TearDown();
    hstatusstring = saved_hs_;
    captionstring = saved_cap_;
    hardstatusemu = HSTATUS_IGNORE;
    captionalways = 0;
    use_hardstatus = 1;
  }

  // A 20-column display whose canvas shows "row0".."rowN".
  void Start(const char* term = "vt100", const char* incap = nullptr, int w = 20, int h = 5) {
    vt_ = std::make_unique<VtScreen>(w, h);
    w_ = w;
    ASSERT_TRUE(Make(term, incap, w, h, vt_->ReleaseSlave()));
    InitTerm(1);
    model_.rows.clear();
    for (int y = 0; y < h; y++) model_.rows.push_back("row" + std::to_string(y));
    ShowText(&model_);
    // A hard status or caption row shortens the canvas, so the layer follows ye: a canvas that
    // ends at row 3 gives a height of 4.
    text_layer_.height = display->canvas_list->ye + 1;
    Redisplay(0);
    Flush();
    // Waits until the first drawing has arrived, so that later marks in the received bytes start
    // behind it.
    ASSERT_TRUE(Shows(0, "row0"));
  }

  // Sends what is pending (nothing while a removal is parked) and waits
  // until row y reads text.
  bool Shows(int y, const std::string& text) {
    Flush();
    bool ok = vt_->WaitFor([&] { return vt_->Row(y) == Pad(text, w_); });
    // Reports the difference as a non-fatal failure and returns false, so a caller can go on or
    // stop by wrapping the call in ASSERT_TRUE.
    if (!ok) ADD_FAILURE() << "row " << y << " is '" << vt_->Row(y) << "', want '" << text << "'";
    return ok;
  }
  // Everything the terminal has received so far.
  const std::string& Sent() {
    Flush();
    // The condition holds at once and the time limit is 0: the call serves to read in what has
    // arrived, not to wait. Tests remember size() as a mark and look at the bytes behind it.
    vt_->WaitFor([] { return true; }, 0);
    return vt_->Received();
  }
  void Message(const char* text) {
    // MakeStatus takes a writable buffer, so a literal cannot be handed over directly.
    std::string copy = text;
    MakeStatus(copy.data());
  }

  std::unique_ptr<VtScreen> vt_;
  TextModel model_;
  int w_ = 20;
  char* saved_hs_ = nullptr;
  char* saved_cap_ = nullptr;
};

TEST_F(StatusTest, MessageCoversTheLastRowUntilMsgWait) {
  Start();
  // A cursor away from the origin shows later that removing the message puts it back at the
  // layer's position.
  text_layer_.x = 3;
  text_layer_.y = 1;
  Message("hello");
  ASSERT_TRUE(Shows(4, "hello"));
  EXPECT_TRUE(vt_->Cell(0, 4).attrs.reverse);
  EXPECT_FALSE(vt_->Cell(5, 4).attrs.reverse) << "the blanks after the text are plain";
  EXPECT_EQ(display->status, STATUS_LASTROW);
  // Five letters and two blanks make 7.
  EXPECT_EQ(display->status_len, 7) << "text and two blank columns";
  EXPECT_GE(display->parked_out_free, 0) << "the removal waits in the buffer";
  EXPECT_STREQ(display->last_message, "hello");

  // 4999 ms is just short of MsgWait, and the next 2 ms pass it.
  AdvanceClock(4999);
  EXPECT_EQ(display->status, STATUS_LASTROW);
  ASSERT_TRUE(Shows(4, "hello"));
  AdvanceClock(2);
  EXPECT_EQ(display->status, STATUS_NONE);
  EXPECT_FALSE(display->status_event.queued);
  ASSERT_TRUE(Shows(4, "row4"));
  EXPECT_FALSE(vt_->Cell(0, 4).attrs.reverse);
  EXPECT_EQ(vt_->Cursor().row, 1) << "back at the layer's cursor";
  EXPECT_EQ(vt_->Cursor().col, 3);
  EXPECT_STREQ(display->last_message, "hello") << "kept for lastmsg";
}

// Output that waits behind a message takes over once the message has
// stood MsgMinWait; without waiting output it stays its MsgWait (above).
TEST_F(StatusTest, WaitingOutputEndsTheMessageAfterMsgMinWait) {
  Start();
  Message("hello");
  AdvanceClock(400);
  // The call is more than a question: it also notes that output is waiting, which makes the timer
  // end the message at MsgMinWait instead of MsgWait.
  EXPECT_TRUE(MessageHoldsOutput());
  EXPECT_EQ(display->status, 1);
  // 400 + 599 gives 999 ms, one short of MsgMinWait; the next step reaches 1001.
  AdvanceClock(599);
  EXPECT_EQ(display->status, 1) << "MsgMinWait is not over yet";
  AdvanceClock(2);
  EXPECT_EQ(display->status, 0) << "the message timer ended it for the output";
  ASSERT_TRUE(Shows(4, "row4"));
  EXPECT_FALSE(MessageHoldsOutput());

  // Asked only after MsgMinWait, the message goes at once.
  Message("again");
  // Nobody has asked to write yet, so the message outlives MsgMinWait.
  AdvanceClock(1500);
  EXPECT_EQ(display->status, 1);
  // Here the call itself takes the message away, which the status on the next line shows.
  EXPECT_FALSE(MessageHoldsOutput());
  EXPECT_EQ(display->status, 0);
  ASSERT_TRUE(Shows(4, "row4"));

  // A bell's message never holds output back.
  display->status_bell = 1;
  Message("bell");
  EXPECT_FALSE(MessageHoldsOutput());
}

// A message from start-up is shown once the first window is drawn and
// holds output back for its whole msgwait.
TEST_F(StatusTest, AStartUpMessageWaitsForTheFirstDrawAndStaysItsMsgWait) {
  Start();
  HoldNewMessages(true);
  Message("boot error");
  EXPECT_EQ(display->status, 0) << "not drawn before the first window";
  HoldNewMessages(false);
  // Lets the scheduler run without time passing; the held message is drawn from there and not by
  // HoldNewMessages itself.
  AdvanceClock(0);
  ASSERT_TRUE(Shows(4, "boot error"));
  AdvanceClock(1500);
  // 1500 ms is past MsgMinWait, yet this message does not give way. Its end comes at 1500 + 3499 +
  // 2 = 5001 ms.
  EXPECT_TRUE(MessageHoldsOutput());
  EXPECT_EQ(display->status, 1);
  AdvanceClock(3499);
  EXPECT_EQ(display->status, 1);
  AdvanceClock(2);
  EXPECT_EQ(display->status, 0);
  // Later messages give way to output after MsgMinWait again.
  Message("later");
  AdvanceClock(1001);
  EXPECT_FALSE(MessageHoldsOutput());
}

TEST_F(StatusTest, TheSameMessageAgainOnlyStaysLonger) {
  Start();
  Message("same");
  ASSERT_TRUE(Shows(4, "same"));
  AdvanceClock(3000);
  // Taken after the first message has arrived, so any redraw by the repeat would make the total
  // grow.
  size_t before = Sent().size();
  Message("same");
  EXPECT_EQ(Sent().size(), before) << "nothing redrawn";
  AdvanceClock(3000);
  EXPECT_EQ(display->status, STATUS_LASTROW) << "6 s after the first, 3 s after the repeat";
  // The time counts from the repeat: 3000 + 2001 = 5001 ms.
  AdvanceClock(2001);
  EXPECT_EQ(display->status, STATUS_NONE);
}

TEST_F(StatusTest, ANewMessageWaitsForMsgMinWaitUnlessTheOldOneWasABell) {
  struct Case {
    bool bell;
    // 800 is what remains of MsgMinWait when the second message comes 200 ms after the first.
    int wait_ms;  // after the second message arrived, until it shows
  };
  for (Case c : {Case{false, 800}, Case{true, 0}}) {
    SCOPED_TRACE(c.bell ? "after a bell message" : "after a plain message");
    Start();
    Message("first");
    // Set after the message is up, so it marks the one on display and not the next.
    display->status_bell = c.bell;
    AdvanceClock(200);
    Message("second");
    if (c.wait_ms) {
      EXPECT_STREQ(display->last_message, "first");
      // 200 + 799 = 999 ms since the first message; the single millisecond below completes
      // MsgMinWait.
      AdvanceClock(c.wait_ms - 1);
      EXPECT_STREQ(display->last_message, "first") << "the first has been shown 999 ms";
      ASSERT_TRUE(Shows(4, "first"));
      AdvanceClock(1);
    }
    EXPECT_STREQ(display->last_message, "second");
    ASSERT_TRUE(Shows(4, "second"));
    EXPECT_TRUE(display->held_messages.empty());
    // MsgWait runs from the moment the second message is shown, not from its arrival.
    AdvanceClock(4999);
    EXPECT_EQ(display->status, STATUS_LASTROW) << "the last one stays MsgWait";
    AdvanceClock(2);
    EXPECT_EQ(display->status, STATUS_NONE);
    // Gives the next case a fresh display. The closing SetUp also leaves the fixture in the state
    // that the framework's own TearDown expects.
    TearDown();
    SetUp();
  }
}

TEST_F(StatusTest, MessagesThatCrowdInShowInTurnWithABoundedQueue) {
  Start();
  Message("m0");
  // Sends four more than the queue can hold while m0 is on display, so m1 to m4 are dropped and m5
  // is the first to wait.
  for (int i = 1; i <= MAX_HELD_MESSAGES + 4; i++) Message(("m" + std::to_string(i)).c_str());
  EXPECT_EQ(static_cast<int>(display->held_messages.size()), MAX_HELD_MESSAGES);
  EXPECT_EQ(display->held_messages.front(), "m5") << "the oldest waiting ones go";
  AdvanceClock(1000);
  EXPECT_STREQ(display->last_message, "m5");
  AdvanceClock(1000);
  EXPECT_STREQ(display->last_message, "m6");
  // m6 came up after 2 s and one more follows each second, so m20, the last in the queue, is
  // reached after 16 s. One call has to work through all the timers that fall due on the way.
  AdvanceClock(1000 * (MAX_HELD_MESSAGES - 2));
  EXPECT_STREQ(display->last_message, "m20");
  ASSERT_TRUE(Shows(4, "m20"));
  AdvanceClock(4999);
  EXPECT_EQ(display->status, STATUS_LASTROW);
  AdvanceClock(2);
  EXPECT_EQ(display->status, STATUS_NONE);
}

TEST_F(StatusTest, KeyInputTakesTheMessageAwayAndTheNextWaitingOneFollows) {
  Start();
  Message("first");
  Message("second");
  RemoveStatus();  // as a key press does
  ASSERT_TRUE(Shows(4, "row4"));
  // The waiting message is brought up by the scheduler and not by RemoveStatus, so the restored
  // row can be seen in between.
  AdvanceClock(0);
  ASSERT_TRUE(Shows(4, "second"));
}

TEST_F(StatusTest, MessagesAreCutToTheMessageWidth) {
  // The blank columns after the text are written as blanks and taken back
  // with a backspace each; without LP the last column would scroll and is
  // never written.
  struct Case {
    // len is the length of the message, shown the letters that reach the terminal, and blanks the
    // columns cleared after them.
    const char* incap;
    int len;
    int shown;
    int blanks;
  };
  // The limit is 20 columns with LP and 19 without. At most two blanks follow, as far as the limit
  // allows: 18 letters without LP leave room for 1, 2 letters for both, and 30 are cut to 19 with
  // none.
  const Case cases[] = {
      {"xn@:", 30, 19, 0},
      {"xn@:", 18, 18, 1},
      {"xn@:", 2, 2, 2},
      {nullptr, 30, 20, 0},
      {nullptr, 19, 19, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.len) + (c.incap ? " without LP" : " with LP"));
    Start("vt100", c.incap);
    // Leaves the start-up output out of the counts.
    size_t mark = Sent().size();
    Message(std::string(static_cast<size_t>(c.len), 'a').c_str());
    std::string sent = Sent().substr(mark);
    EXPECT_EQ(Count(sent, "a"), static_cast<size_t>(c.shown)) << Visible(sent);
    EXPECT_EQ(Count(sent, "\b"), static_cast<size_t>(c.blanks)) << Visible(sent);
    EXPECT_EQ(display->status_len, c.shown + c.blanks);
    // The display remembers the text as cut, not as given.
    EXPECT_EQ(std::strlen(display->last_message), static_cast<size_t>(c.shown));
    // libvterm always defers the wrap, so only terminals with LP render alike.
    if (!c.incap) {
      EXPECT_TRUE(Shows(4, std::string(static_cast<size_t>(c.shown), 'a')));
    }
    TearDown();
    SetUp();
  }
}

TEST_F(StatusTest, BellsRingAndControlsNeverReachTheTerminal) {
  Start();
  // The start-up output may hold bells of its own, so just the increase is checked.
  size_t bells = Count(Sent(), "\a");
  // Control characters drop out one by one, so an escape sequence loses its ESC and the harmless
  // rest "[31m" stays as plain text. The two BELs ring but take no column.
  Message("a\ab\a\033[31mc\177d\233e\x01");
  ASSERT_TRUE(Shows(4, "ab[31mcde"));
  std::string sent = Sent();
  EXPECT_EQ(Count(sent, "\a"), bells + 2) << "one bell per BEL";
  EXPECT_EQ(sent.find("\033[31m"), std::string::npos);
  EXPECT_EQ(sent.find('\177'), std::string::npos);
  EXPECT_EQ(sent.find('\233'), std::string::npos);
}

TEST_F(StatusTest, MessagesAreDroppedOnBlockedDisplaysAndPrintedBeforeTheTerminalIsReady) {
  Start();
  // A message for a blocked display is dropped and not queued, so "lost" must not come up later.
  display->blocked = BLOCKED_OUTPUT;
  Message("lost");
  EXPECT_EQ(display->status, STATUS_NONE);
  display->blocked = BLOCKED_NONE;
  // Until the capabilities are ready there is no row to place a message on; the text goes out as a
  // simple line with CR and LF, its ESC left out.
  display->caps_ready = 0;
  Message("early\033x");
  EXPECT_EQ(display->status, STATUS_NONE);
  EXPECT_NE(Sent().find("earlyx\r\n"), std::string::npos) << Visible(Sent());
  display->caps_ready = 1;
}

TEST_F(StatusTest, OutputAfterAMessageFollowsTheRestoredRow) {
  Start();
  Message("note");
  size_t shown = Sent().size();
  // Sent has just flushed, so what still waits is the parked removal, which a flush holds back
  // while the message stands.
  EXPECT_EQ(Pending(display) > 0, true) << "the removal is prepared";
  // Column 10 is six blanks behind "row0", which gives the text expected below.
  PutChar(mchar{'Z', 0, 0, 0, 0}, 10, 0);
  EXPECT_EQ(display->status, STATUS_NONE) << "output takes the message away";
  ASSERT_TRUE(Shows(4, "row4"));
  ASSERT_TRUE(Shows(0, "row0      Z"));
  std::string after = Sent().substr(shown);
  // The parked removal has to go out ahead of the new cell; in the other order the restored row
  // would be drawn over later output.
  size_t row = after.find("row4"), z = after.find('Z');
  ASSERT_NE(row, std::string::npos) << Visible(after);
  EXPECT_LT(row, z) << Visible(after);
}

TEST_F(StatusTest, HardStatusOnTheLastRow) {
  // Has to be set before Start: the mode decides whether the canvas gets the last row.
  hardstatusemu = HSTATUS_LASTLINE;
  hstatusstring = const_cast<char*>("HS %c");
  Start("vt100", nullptr, 20, 9);
  EXPECT_EQ(display->hstatus_mode, HSTATUS_LASTLINE);
  EXPECT_EQ(display->canvas_list->ye, 7) << "the last row is not a canvas's";
  // The hour is padded to two places, hence the two blanks after "HS".
  ASSERT_TRUE(Shows(8, "HS  9:05"));
  for (int x : {0, 7, 19}) EXPECT_TRUE(vt_->Cell(x, 8).attrs.reverse) << "a full standout bar, column " << x;
  EXPECT_EQ(display->hstatus_shown, 1);

  // The split brings in captions, which take over the standout look from the hard status.
  ASSERT_EQ(AddCanvas(), 0);
  Redisplay(0);
  ASSERT_TRUE(Shows(8, "HS  9:05"));
  EXPECT_FALSE(vt_->Cell(0, 8).attrs.reverse) << "with captions the hard status is plain";
  EXPECT_FALSE(vt_->Cell(19, 8).attrs.reverse);
}

TEST_F(StatusTest, HardStatusFollowsTheClockAndIsRedrawnOnlyWhenItChanges) {
  hardstatusemu = HSTATUS_LASTLINE;
  hstatusstring = const_cast<char*>("%c");
  Start();
  ASSERT_TRUE(Shows(4, " 9:05"));
  ASSERT_TRUE(display->hstatus_event.queued);
  // The event aims at the next full minute: from 09:05:07 to 09:06:00, 53 s later.
  EXPECT_EQ(display->hstatus_event.timeout.tv_sec, (test_now.tv_sec / 60 + 1) * 60);

  // A timer that fires before the minute changes sends nothing.
  size_t before = Sent().size();
  AdvanceClock(20000);
  // Calls the handler by hand at 09:05:27, when the text is still the same; it must send nothing
  // and yet stay queued, or the clock would stop.
  disp_hstatus_fn(&display->hstatus_event, display);
  EXPECT_EQ(Sent().size(), before);
  EXPECT_TRUE(display->hstatus_event.queued) << "still waiting for the minute";

  // 7 + 20 + 34 s is past the full minute, so now the text differs and the row is sent.
  AdvanceClock(34000);  // 09:06:00.1 has passed
  ASSERT_TRUE(Shows(4, " 9:06"));
  EXPECT_GT(Sent().size(), before);
}

// In both settings the message covers row 4; the difference is the recorded status, which decides
// what has to be restored afterwards.
TEST_F(StatusTest, MessagesTakeTheHardStatusRowAndGiveItBack) {
  struct Case {
    int use;
    int status;  // where the message goes
  };
  for (Case c : {Case{1, STATUS_HARDSTATUS}, Case{0, STATUS_LASTROW}}) {
    SCOPED_TRACE(c.use ? "messages in the hard status" : "messages on the last row");
    hardstatusemu = HSTATUS_LASTLINE;
    hstatusstring = const_cast<char*>("HS");
    use_hardstatus = c.use;
    Start();
    ASSERT_TRUE(Shows(4, "HS"));
    Message("msg");
    EXPECT_EQ(display->status, c.status);
    ASSERT_TRUE(Shows(4, "msg"));
    EXPECT_TRUE(vt_->Cell(0, 4).attrs.reverse);
    // A redraw of the row (a title change updates the caption row, which
    // is this one) leaves the message standing.
    RefreshLine(4, 0, w_ - 1, 0);
    ASSERT_TRUE(Shows(4, "msg"));
    AdvanceClock(5001);
    EXPECT_EQ(display->status, STATUS_NONE);
    ASSERT_TRUE(Shows(4, "HS"));
    // Column 10 lies behind the text "HS", so the standout has to cover the row's blanks as well.
    EXPECT_TRUE(vt_->Cell(10, 4).attrs.reverse) << "the bar is back";
    TearDown();
    SetUp();
  }
}

TEST_F(StatusTest, TerminalStatusLineShowsTheHardStatusAndMessages) {
  hstatusstring = const_cast<char*>("HS");
  // Adds a status line to the terminal: 30 columns wide, written between ts and fs and erased with
  // ds. In termcap notation \E is ESC and ^G is BEL.
  Start("vt100", "hs:ws#30:ts=\\E]2;:fs=^G:ds=\\E]2;^G:");
  ASSERT_EQ(display->hstatus_mode, HSTATUS_HS);
  EXPECT_EQ(display->canvas_list->ye, 4) << "the whole screen is the canvas's";
  RefreshHStatus();
  std::string sent = Sent();
  EXPECT_NE(sent.find("\033]2;HS\a"), std::string::npos) << Visible(sent);
  EXPECT_EQ(display->hstatus_shown, 1);

  size_t mark = sent.size();
  // Longer than the 30 columns of the status line, so the cut must come from ws and not from the
  // 20-column screen.
  Message(std::string(40, 'm').c_str());
  EXPECT_EQ(display->status, STATUS_HARDSTATUS);
  sent = Sent().substr(mark);
  EXPECT_NE(sent.find("\033]2;\a\033]2;" + std::string(30, 'm') + "\a"), std::string::npos)
      << "erased, then the message cut to ws: " << Visible(sent);
  EXPECT_TRUE(Shows(4, "row4")) << "the screen is not touched";

  mark = Sent().size();
  AdvanceClock(5001);
  EXPECT_EQ(display->status, STATUS_NONE);
  sent = Sent().substr(mark);
  EXPECT_NE(sent.find("\033]2;HS\a"), std::string::npos) << Visible(sent);

  // A null text erases the line; the five bytes at the end of the output are the ds sequence.
  ShowHStatus(nullptr);
  EXPECT_EQ(display->hstatus_shown, 0);
  EXPECT_EQ(Sent().substr(Sent().size() - 5), "\033]2;\a");
}

TEST_F(StatusTest, HardStatusTextsNeverCarryControlsButCtrlEEscapesWork) {
  hardstatusemu = HSTATUS_LASTLINE;
  // %h puts in the window's own hard status. The caret forms stand for BEL and ESC, which have to
  // drop out while "[2J" stays as text.
  hstatusstring = const_cast<char*>("%h^G^[[2J");
  Window w;
  // The byte \005 introduces an attribute change: the first makes "B" bold, the second takes it
  // back before "x".
  w.hstatus = const_cast<char*>("\005{+b}B\005{-}x");
  Start();
  display->fore = &w;
  size_t bells = Count(Sent(), "\a");
  RefreshHStatus();
  ASSERT_TRUE(Shows(4, "Bx[2J"));
  EXPECT_TRUE(vt_->Cell(0, 4).attrs.bold);
  EXPECT_FALSE(vt_->Cell(1, 4).attrs.bold);
  std::string sent = Sent();
  EXPECT_EQ(Count(sent, "\a"), bells);
  EXPECT_EQ(sent.find("\033[2J"), std::string::npos);
  // w lives on the stack and its hstatus is a literal, so both references are cleared before w
  // goes away.
  display->fore = nullptr;
  w.hstatus = nullptr;
}

TEST_F(StatusTest, ACaptionUnderEachRegion) {
  // The part between the %? marks depends on %F: the region with the focus gets the text before %:
  // and the others the text after it.
  captionstring = const_cast<char*>("%?%F[focus]%:[other]%? cap");
  Start("vt100", nullptr, 20, 9);
  ASSERT_EQ(AddCanvas(), 0);
  Redisplay(0);
  Canvas* top = display->canvas_list;
  Canvas* bottom = top->next;
  ASSERT_NE(bottom, nullptr);
  ASSERT_LT(bottom->ye + 1, 9);
  ASSERT_TRUE(Shows(top->ye + 1, "[focus] cap"));
  ASSERT_TRUE(Shows(bottom->ye + 1, "[other] cap"));
  for (int x : {0, 19}) {
    EXPECT_TRUE(vt_->Cell(x, top->ye + 1).attrs.reverse);
    EXPECT_TRUE(vt_->Cell(x, bottom->ye + 1).attrs.reverse);
  }

  // A refresh that finds the same text sends nothing.
  size_t before = Sent().size();
  // Runs the caption handlers directly; without a change in the text they must not write the row
  // again.
  cv_winid_fn(&top->caption_event, top);
  cv_winid_fn(&bottom->caption_event, bottom);
  EXPECT_EQ(Sent().size(), before);

  SetFocusCanvas(bottom);
  // Tells the captions that something shown by %F has changed, so both are made anew, the one that
  // lost the focus and the one that gained it.
  WindowChanged(nullptr, 'F');
  ASSERT_TRUE(Shows(top->ye + 1, "[other] cap"));
  ASSERT_TRUE(Shows(bottom->ye + 1, "[focus] cap"));
}

TEST_F(StatusTest, CaptionsWaitWhileAMessageCoversTheLastRow) {
  // The seconds change the caption every second, so there is always an update due while the
  // message stands.
  captionstring = const_cast<char*>("%s");
  captionalways = 1;
  Start();
  Canvas* cv = display->canvas_list;
  ASSERT_EQ(cv->ye, 3);
  ASSERT_TRUE(Shows(4, "07"));
  Message("msg");
  AdvanceClock(1000);
  EXPECT_EQ(display->status, STATUS_LASTROW) << "the caption did not take the message away";
  ASSERT_TRUE(Shows(4, "msg"));
  AdvanceClock(4001);
  EXPECT_EQ(display->status, STATUS_NONE);
  // Start at :07 plus 5 s gives 12: the caption catches up with the current time and does not
  // replay the seconds it missed.
  AdvanceClock(2);
  ASSERT_TRUE(Shows(4, "12"));
}

TEST_F(StatusTest, BacktickLinesUpdateTheCaptionAndTheLastOneStays) {
  captionstring = const_cast<char*>("bt %1`");
  captionalways = 1;
  // The pauses keep the lines apart, so that each can be seen in the caption before the next one
  // replaces it.
  const char* argv[] = {"/bin/sh", "-c", "echo one; sleep 0.2; echo two; sleep 0.2; echo three", nullptr};
  ASSERT_EQ(setbacktick(1, 0, 0, CopyArgv(argv)), 0);
  backtick* bt = FindBacktick(1);
  ASSERT_NE(bt, nullptr);
  Start();
  std::vector<std::string> seen;
  // The command's output is fed the way the loop would, until it ends.
  for (int i = 0; i < 1000 && bt->ev.fd >= 0; i++) {
    pollfd p{bt->ev.fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    // Called by hand once data is there, as the real output does not follow the virtual clock.
    backtick_fn(&bt->ev, bt);
    Flush();
    vt_->WaitFor([] { return true; }, 0);
    if (seen.empty() || seen.back() != vt_->Row(4)) seen.push_back(vt_->Row(4));
  }
  EXPECT_EQ(bt->ev.fd, -1) << "the command ended";
  EXPECT_NE(std::find(seen.begin(), seen.end(), Pad("bt one", 20)), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), Pad("bt two", 20)), seen.end());
  ASSERT_TRUE(Shows(4, "bt three"));
  Redisplay(0);
  ASSERT_TRUE(Shows(4, "bt three")) << "the last line stays";
  // A null command removes the entry, which is global and would otherwise reach other tests.
  setbacktick(1, 0, 0, nullptr);
}

}  // namespace

namespace {

// The commands of the status lines, on the same kind of display.
class StatusCommandTest : public StatusTest {
 protected:
  void SetUp() override {
    StatusTest::SetUp();
    MsgMinWait = 0;  // each command's report replaces the previous one at once
    // The commands replace these with copies of their own.
    hstatusstring = SaveStr("");
    captionstring = SaveStr("%3n %t");
  }
  void TearDown() override {
    std::free(hstatusstring);
    std::free(captionstring);
    setbacktick(7, 0, 0, nullptr);
    StatusTest::TearDown();
  }
  void RunLine(const std::string& line) {
    std::vector<char> buf(line.begin(), line.end());
    // RcLine gets a writable buffer and its full size, not the length of the line, so short lines
    // still come with spare room; the zeros end the text.
    buf.resize(std::max<size_t>(buf.size() + 1, 256), 0);
    RcLine(buf.data(), static_cast<int>(buf.size()));
  }
  // The message a command line left on the display.
  std::string Said(const std::string& line) {
    // Blanks the old message first, so an empty result means that the command said nothing.
    if (display->last_message) display->last_message[0] = 0;
    RunLine(line);
    return display->last_message ? display->last_message : "";
  }
};

TEST_F(StatusCommandTest, HardstatusModesTakeAndGiveBackTheLastRow) {
  Start("vt100", nullptr, 80, 9);
  EXPECT_EQ(Said("hardstatus alwayslastline \"HS %n\""), "");
  EXPECT_EQ(display->hstatus_mode, HSTATUS_LASTLINE);
  // The "always" is kept as a flag in the setting, while the display's own mode is the plain
  // last-line mode.
  EXPECT_EQ(hardstatusemu, HSTATUS_LASTLINE | HSTATUS_ALWAYS);
  EXPECT_EQ(display->canvas_list->ye, 7);
  // No window is in front here, so %n shows a dash.
  ASSERT_TRUE(Shows(8, "HS -"));
  EXPECT_EQ(Said("hardstatus string"), "hardstatus string is 'HS %n'");

  Said("hardstatus ignore");
  EXPECT_EQ(display->hstatus_mode, HSTATUS_IGNORE);
  EXPECT_EQ(display->canvas_list->ye, 8) << "the row is the canvas's again";
  EXPECT_EQ(display->hstatus_shown, 0);

  // As a message: every refresh shows the text the way messages go.
  Said("hardstatus message \"HSM\"");
  EXPECT_EQ(display->hstatus_mode, HSTATUS_MESSAGE);
  EXPECT_EQ(display->status, STATUS_LASTROW);
  EXPECT_STREQ(display->last_message, "HSM");
  ASSERT_TRUE(Shows(8, "HSM"));

  EXPECT_EQ(Said("hardstatus sideways"), ": usage: hardstatus [always]lastline|ignore|message|string [string]");
  EXPECT_EQ(Said("hardstatus off"), "messages displayed on window");
  EXPECT_EQ(use_hardstatus, 0);
  // After "off" the bare command switches back to the hard status line.
  EXPECT_EQ(Said("hardstatus"), "messages displayed on hardstatus line");
}

TEST_F(StatusCommandTest, HardstatusOnATerminalWithAStatusLine) {
  Start("vt100", "hs:ws#30:ts=\\E]2;:fs=^G:ds=\\E]2;^G:", 80, 5);
  Said("hardstatus lastline \"HS\"");
  // Plain "lastline" is a fallback for terminals without a status line; the "always" form below
  // takes the last row even though this one has its own.
  EXPECT_EQ(display->hstatus_mode, HSTATUS_HS) << "the terminal's own line wins";
  EXPECT_NE(Sent().find("\033]2;HS\a"), std::string::npos);
  Said("hardstatus alwayslastline");
  EXPECT_EQ(display->hstatus_mode, HSTATUS_LASTLINE);
  EXPECT_EQ(display->canvas_list->ye, 3);
  ASSERT_TRUE(Shows(4, "HS"));
}

TEST_F(StatusCommandTest, CaptionSettings) {
  Start("vt100", nullptr, 80, 5);
  Said("caption always \"[%n]\"");
  EXPECT_EQ(captionalways, 1);
  EXPECT_EQ(display->canvas_list->ye, 3) << "a caption row under the only region";
  ASSERT_TRUE(Shows(4, "[-]"));
  EXPECT_EQ(Said("caption string"), "caption string is '[%n]'");
  // The caret form is stored as a control character and turned back into ^G when the string is
  // reported.
  Said("caption string \"x^Gy\"");
  EXPECT_EQ(Said("caption string"), "caption string is 'x^Gy'");
  Said("caption splitonly");
  EXPECT_EQ(captionalways, 0);
  EXPECT_EQ(display->canvas_list->ye, 4);
  EXPECT_EQ(Said("caption sometimes"), ": usage: caption always|splitonly|string <string>");
}

TEST_F(StatusCommandTest, BacktickArgumentsAndMessageTimes) {
  Start("vt100", nullptr, 80, 5);
  // A number, a lifespan and a tick without a command are refused, and no entry is made; a number
  // alone, as used further down, removes one.
  EXPECT_EQ(Said("backtick 7 0 0"), ": usage: backtick num [lifespan tick cmd args...]");
  EXPECT_EQ(FindBacktick(7), nullptr);
  EXPECT_NE(Said("backtick x7"), "");
  EXPECT_EQ(Said("backtick 7 60 0 /bin/echo hi"), "");
  ASSERT_NE(FindBacktick(7), nullptr);
  EXPECT_EQ(FindBacktick(7)->lifespan, 60);
  Said("backtick 7");
  EXPECT_EQ(FindBacktick(7), nullptr);

  EXPECT_EQ(Said("msgwait 2.5"), "msgwait set to 2.5 seconds");
  // Given in seconds, kept in milliseconds.
  EXPECT_EQ(MsgWait, 2500);
  // The new time applies at once, even to the command's own report, which has to wait behind the
  // msgwait report.
  Said("msgminwait 0.25");
  EXPECT_EQ(MsgMinWait, 250);
  AdvanceClock(250);  // the report waits for the one before to have been shown that long
  EXPECT_STREQ(display->last_message, "msgminwait set to 0.25 seconds");
  // Back to 0 so that the next message replaces the report without waiting.
  MsgMinWait = 0;
  Message("remember me");
  // Longer than the 2500 ms set above, so the message has gone before it is asked for again.
  AdvanceClock(3000);
  EXPECT_EQ(display->status, STATUS_NONE);
  // Not through Said, which would blank the stored message that this command is to show.
  RunLine("lastmsg");
  EXPECT_EQ(display->status, STATUS_LASTROW);
  ASSERT_TRUE(Shows(4, "remember me"));
}

}  // namespace
