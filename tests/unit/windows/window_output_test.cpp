// Program output through a window onto a display's terminal: a burst far
// larger than a read and than the display's buffer arrives whole and in
// order, and the display's output limit still holds the window back.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>

#include "core/sched.h"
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
  int pipe_[2] = {-1, -1};
};

TEST_F(WindowOutputTest, BurstIsRenderedWholeInOrderAndTheLimitHoldsTheWindowBack) {
  Display* d = AddDisplay(80, 24);
  d->nonblock = -1;
  TestWin tw(80, 24, 0, 0, "out");
  Show(d, d->canvas_list, tw.w);
  Settle();
  ASSERT_EQ(pipe2(pipe_, O_NONBLOCK), 0);
  tw.w->pty_fd = tw.w->read_event.fd = pipe_[0];
  TermScreen* term = Term(d);
  const size_t drawn_before = term->Received().size();

  std::string text;
  for (int i = 0; text.size() < 150000; i++) {
    char line[64];
    std::snprintf(line, sizeof line, "%06d the quick brown fox jumps over the lazy dog\r\n", i);
    text += line;
  }
  size_t sent = 0;
  int reads = 0, held = 0;
  for (int guard = 0; guard < 100000 && (sent < text.size() || Waiting() > 0); guard++) {
    if (sent < text.size()) {
      ssize_t n = write(pipe_[1], text.data() + sent, std::min<size_t>(text.size() - sent, 16384));
      if (n > 0) sent += static_cast<size_t>(n);
    }
    int before = Waiting();
    win_readev_fn(&tw.w->read_event, tw.w);
    int taken = before - Waiting();
    ASSERT_LE(taken, IOSIZE);
    if (taken > 0) reads++;
    if (Pending(d) > d->obuflimit) {
      // More than the limit waits: the window reads nothing until it drained.
      held++;
      before = Waiting();
      win_readev_fn(&tw.w->read_event, tw.w);
      EXPECT_EQ(Waiting(), before) << "read past the output limit";
      EXPECT_EQ(tw.w->read_event.cond_limit, &d->out_free);
      EXPECT_EQ(tw.w->read_event.cond_level, &d->out_max_pending);
      EXPECT_FALSE(d->blocked) << "a blocking display is never marked blocked";
      disp_writeev_fn(&d->write_event, d);
      EXPECT_EQ(Pending(d), 0) << "one write event sends all that waits";
    }
    ASSERT_TRUE(term->Pump(d));
  }
  ASSERT_EQ(sent, text.size());
  EXPECT_EQ(Waiting(), 0);
  EXPECT_GT(held, 0) << "reads of several kilobytes pass the limit of 256";
  EXPECT_LT(reads, static_cast<int>(text.size() / 1000)) << "output was read in small pieces";

  // Without the markers of the test's pumping, the terminal got the text
  // exactly: plain lines scrolling at the bottom need nothing else.
  std::string got = term->Received().substr(drawn_before);
  got = std::regex_replace(got, std::regex("\033\\]0;m[0-9]+\007"), "");
  size_t at = 0;
  while (at < got.size() && at < text.size() && got[at] == text[at]) at++;
  EXPECT_TRUE(got == text) << "output lost, reordered or changed at byte " << at << " of " << text.size() << ": "
                           << testing::PrintToString(got.substr(at > 40 ? at - 40 : 0, 120));
  ExpectConsistent(tw.w, "after the burst");
}

}  // namespace
