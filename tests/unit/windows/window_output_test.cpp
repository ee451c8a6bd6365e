// Program output through a window onto a display's terminal: a burst far
// larger than a read and than the display's buffer arrives whole and in
// order, and the display's output limit still holds the window back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>

#include "core/sched.h"
#include "windows/window.h"
#include "display/canvas.h"
#include "display/display.h"
#include "unit/display/fanout_fixture.h"
#include "windows/winio.h"

namespace {

class WindowOutputTest : public FanoutTest {
 protected:
  void TearDown() override {
    for (int fd : pipe_)
      if (fd >= 0) close(fd);
    FanoutTest::TearDown();
  }
  int Waiting() const {
    int n = 0;
    EXPECT_EQ(ioctl(pipe_[0], FIONREAD, &n), 0);
    return n;
  }
  // w, shown on d, reads its program's output from pipe_.
  void ReadFromPipe(Display* d, Window* w) {
    Show(d, d->canvas_list, w);
    Settle();
    ASSERT_EQ(pipe2(pipe_, O_NONBLOCK), 0);
    w->pty_fd = pipe_[0];
    InitEvent(&w->read_event, EVENT_READ, pipe_[0], win_readev_fn, w);
    evenq(&w->read_event);
  }
  int pipe_[2] = {-1, -1};
};

// Lines of numbered text, at least size bytes.
std::string Lines(size_t size) {
  std::string text;
  for (int i = 0; text.size() < size; i++) {
    char line[64];
    std::snprintf(line, sizeof line, "%06d the quick brown fox jumps over the lazy dog\r\n", i);
    text += line;
  }
  return text;
}

// What the terminal got after skip bytes, without the markers of pumping.
std::string Got(const TermScreen* term, size_t skip) {
  return std::regex_replace(term->Received().substr(skip), std::regex("\033\\]0;m[0-9]+\007"), "");
}

TEST_F(WindowOutputTest, BurstIsRenderedWholeAndInOrder) {
  Display* d = AddDisplay(80, 24);
  TestWin tw(80, 24, 0, 0, "out");
  ASSERT_NO_FATAL_FAILURE(ReadFromPipe(d, tw.w));
  TermScreen* term = Term(d);
  const size_t drawn_before = term->Received().size();

  const std::string text = Lines(150000);
  size_t sent = 0;
  int passes = 0;
  for (int guard = 0; guard < 100000 && (sent < text.size() || Waiting() > 0); guard++) {
    if (sent < text.size()) {
      ssize_t n = write(pipe_[1], text.data() + sent, std::min<size_t>(text.size() - sent, 16384));
      if (n > 0) sent += static_cast<size_t>(n);
    }
    int before = Waiting();
    win_readev_fn(&tw.w->read_event, tw.w);
    if (Waiting() < before) passes++;
    ASSERT_TRUE(term->Pump(d));
  }
  ASSERT_EQ(sent, text.size());
  EXPECT_EQ(Waiting(), 0);
  // Reads of a whole buffer go on in the same pass while more waits.
  EXPECT_LT(passes, static_cast<int>(text.size() / IOSIZE / 2));

  // Plain lines scrolling at the bottom need nothing but themselves.
  std::string got = Got(term, drawn_before);
  size_t at = 0;
  while (at < got.size() && at < text.size() && got[at] == text[at]) at++;
  EXPECT_TRUE(got == text) << "output lost, reordered or changed at byte " << at << " of " << text.size();
  ExpectConsistent(tw.w, "after the burst");
  evdeq(&tw.w->read_event);
}

// A terminal that does not keep up: its display holds the window back once
// more than obuflimit bytes wait, and nothing is lost meanwhile.
TEST_F(WindowOutputTest, TheOutputLimitHoldsTheWindowBackWhileTheTerminalLags) {
  Display* d = AddDisplay(80, 24);
  d->nonblock = -1;
  TestWin tw(80, 24, 0, 0, "out");
  ASSERT_NO_FATAL_FAILURE(ReadFromPipe(d, tw.w));
  TermScreen* term = Term(d);
  const size_t drawn_before = term->Received().size();

  const std::string text = Lines(300000);
  size_t sent = 0;
  int held = 0;
  bool lagging = true;
  for (int guard = 0; guard < 100000 && (sent < text.size() || Waiting() > 0 || Pending(d) > 0); guard++) {
    if (sent < text.size()) {
      ssize_t n = write(pipe_[1], text.data() + sent, std::min<size_t>(text.size() - sent, 16384));
      if (n > 0) sent += static_cast<size_t>(n);
    }
    int before = Waiting();
    win_readev_fn(&tw.w->read_event, tw.w);
    ASSERT_LE(Pending(d), d->obuflimit + 2 * IOSIZE) << "read on past the limit";
    if (Pending(d) > d->obuflimit && before > 0) {
      held++;
      before = Waiting();
      win_readev_fn(&tw.w->read_event, tw.w);
      EXPECT_EQ(Waiting(), before) << "read past the output limit";
      EXPECT_EQ(tw.w->read_event.cond_limit, &d->out_free);
      EXPECT_EQ(tw.w->read_event.cond_level, &d->out_max_pending);
      EXPECT_FALSE(d->blocked) << "a blocking display is never marked blocked";
    }
    // The terminal reads nothing for a while, then catches up.
    if (held >= 20) lagging = false;
    if (!lagging) {
      disp_writeev_fn(&d->write_event, d);
      ASSERT_TRUE(term->Pump(d));
    }
  }
  ASSERT_EQ(sent, text.size());
  EXPECT_GE(held, 20) << "the terminal never fell behind";
  EXPECT_TRUE(Got(term, drawn_before) == text) << "output lost, reordered or changed";
  ExpectConsistent(tw.w, "after the lag");
  evdeq(&tw.w->read_event);
}

// Moves within one read are not sent one by one: the cursor goes once to
// where the read left it, and the screen is what every move would give.
TEST_F(WindowOutputTest, TheCursorGoesOncePerReadToWhereTheReadLeftIt) {
  Display* d = AddDisplay(80, 24);
  TestWin tw(80, 24, 0, 0, "out");
  ASSERT_NO_FATAL_FAILURE(ReadFromPipe(d, tw.w));
  TermScreen* term = Term(d);
  struct {
    const char* out;
    int row, col;  // where the terminal's cursor is after the read
  } const cases[] = {
      {"\033[5;10H\033[12;3H\033[20;70H", 19, 69},       // only moves: the last counts
      {"\033[3;1Habc\033[7;1H\033[A\033[2C", 5, 2},      // text, then moves
      {"\033[2;1Hxy\r\033[Bz", 2, 1},                     // a move, then text
      {"\033[10;5H\0337\033[1;1Hq\0338", 9, 4},           // save, write elsewhere, restore
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    const size_t before = term->Received().size();
    ASSERT_EQ(write(pipe_[1], c.out, std::strlen(c.out)), static_cast<ssize_t>(std::strlen(c.out)));
    win_readev_fn(&tw.w->read_event, tw.w);
    ASSERT_TRUE(term->Pump(d));
    EXPECT_EQ(term->Cursor().row, c.row);
    EXPECT_EQ(term->Cursor().col, c.col);
    ExpectConsistent(tw.w, c.out);
    // One move for the whole read where there was nothing but moves.
    if (&c == cases) EXPECT_EQ(std::count(term->Received().begin() + static_cast<long>(before), term->Received().end(), 'H'), 1);
  }
  evdeq(&tw.w->read_event);
}

}  // namespace
