// The idle blanker: what of a blanker program's output reaches the
// terminal, the idle timer and its action, the built-in blank, and a
// blanker program started, read and stopped on a display.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "commands/comm.h"
#include "commands/process.h"
#include "core/settings.h"
#include "core/sched.h"
#include "display/blanker.h"
#include "display/draw.h"
#include "display/termcap.h"
#include "unit/display/fixture.h"

namespace {

TEST(BlankerFilterTest, OnlyDrawingReachesTheTerminal) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"stars * .", "stars * ."},
      {"a\r\n\tb\b", "a\r\n\tb\b"},
      {"\033[5;10H\033[2J\033[1;31mred\033[m", "\033[5;10H\033[2J\033[1;31mred\033[m"},
      {"\033[?25l\033[?25h", "\033[?25l\033[?25h"},
      {"\0337\033M\0338\033(0q\033(B", "\0337\033M\0338\033(0q\033(B"},
      // Titles, clipboard and device strings, with either terminator.
      {"a\033]0;title\007b\033]52;c;ZXZpbA==\033\\c\033Pq#0\033\\d", "abcd"},
      // Reports and answer-back requests would come back as typed keys.
      {"x\033[6n\033[c\033[>c\033[21t\033Z\005y", "xy"},
      // Modes that would outlive the blanker: mouse, alternate screen, keypad.
      {"\033[?1000h\033[?1049h\033=\033[4h.", "."},
      {"\016\017\033c.", "."},
      {"\033#8\033 G\033%G.", "."},
      // A parameter list too long to be drawing.
      {"\033[" + std::string(40, '1') + "m.", "."},
      // UTF-8 passes; lone eight-bit controls do not.
      {"\xe2\x96\x88 \xc3\xa9", "\xe2\x96\x88 \xc3\xa9"},
      {"\x9b" "6n\x9d" "0;t\x07.", "6n0;t."},
      // A control byte inside a sequence cancels it and is itself judged.
      {"\033[1\n2m", "\n2m"},
  };
  for (const Case& c : cases) {
    BlankerFilter f;
    std::string out;
    FilterBlankerOutput(&f, c.in, &out);
    EXPECT_EQ(Visible(out), Visible(c.out)) << Visible(c.in);
    // The same bytes one at a time: sequences split across reads.
    BlankerFilter g;
    std::string split;
    for (char ch : c.in) FilterBlankerOutput(&g, std::string_view(&ch, 1), &split);
    EXPECT_EQ(Visible(split), Visible(c.out)) << "byte by byte: " << Visible(c.in);
  }
}

class Blanker : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    SetSchedClock(VirtualClock);
    SetSchedWait(NoWait);
    ClearAction(&idleaction);
    idleaction.cmd_number = RC_BLANKER;
    d_ = Make("xterm-256color");
  }
  void TearDown() override {
    display = d_;
    KillBlanker();
    ResetSettings();
    ClearAction(&idleaction);
    DisplayTest::TearDown();
  }
  // Reads what the blanker program wrote until text arrived.
  bool ReadBlanker(const std::string& text) {
    std::string seen;
    for (int i = 0; i < 200 && seen.find(text) == std::string::npos; i++) {
      pollfd p{d_->blanker_event.fd, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      disp_blanker_fn(&d_->blanker_event, d_);
      seen += Take();
      if (d_->blanker_event.fd < 0) break;
    }
    return seen.find(text) != std::string::npos;
  }
  Display* d_ = nullptr;
};

TEST_F(Blanker, IdleTimerRunsTheBuiltinBlankOnceAndOtherActionsAgain) {
  idletimo = 1000;
  ResetIdle();
  ASSERT_TRUE(d_->idle_event.queued);
  EXPECT_EQ(d_->idle_event.timeout.tv_sec, test_now.tv_sec + 1);

  AdvanceClock(999);
  EXPECT_EQ(d_->blocked, BLOCKED_NONE);
  AdvanceClock(1);
  EXPECT_EQ(d_->blocked, BLOCKED_BLANKER);
  EXPECT_EQ(d_->cursor_visibility, -1);
  // The timer stays off until the blank ends.
  EXPECT_FALSE(d_->idle_event.queued);
  std::string out = Take();
  EXPECT_NE(out.find(CapStr(d_, T_cl)), std::string::npos) << Visible(out);
  EXPECT_NE(out.find(CapStr(d_, T_vi)), std::string::npos) << Visible(out);
  d_->blocked = BLOCKED_NONE;

  // Another action repeats every idle period.
  ClearAction(&idleaction);
  idleaction.cmd_number = RC_REDISPLAY;
  display = d_;
  ResetIdle();
  AdvanceClock(1000);
  EXPECT_TRUE(d_->idle_event.queued);
  EXPECT_EQ(d_->blocked, BLOCKED_NONE);
  EXPECT_EQ(d_->idle_event.timeout.tv_sec, test_now.tv_sec + 1);

  // A zmodem transfer through the terminal is not blanked.
  d_->blocked = BLOCKED_ZMODEM_RECV;
  display = d_;
  StartBlanker();
  EXPECT_EQ(d_->blocked, BLOCKED_ZMODEM_RECV);
  d_->blocked = BLOCKED_NONE;

  // Off: nothing runs and the timer is taken away.
  idletimo = 0;
  display = d_;
  ResetIdle();
  EXPECT_FALSE(d_->idle_event.queued);
}

TEST_F(Blanker, ProgramOutputReachesTheTerminalUntilAKillPutsTheStateBack) {
  char sh[] = "/bin/sh", c[] = "-c";
  char script[] = "printf 'size %s\\033]0;t\\007 term %s\\n' \"$(stty size)\" \"$TERM\"; exec sleep 30";
  char* argv[] = {sh, c, script, nullptr};
  display = d_;
  RunBlanker(argv);
  ASSERT_GE(d_->blanker_event.fd, 0);
  ASSERT_GT(d_->blanker_pid, 0);
  EXPECT_EQ(d_->blocked, BLOCKED_BLANKER);
  pid_t pid = d_->blanker_pid;
  ASSERT_TRUE(ReadBlanker("size 24 80 term xterm-256color"));

  // What the display had set before; the program may have changed anything.
  display = d_;
  ChangeScrollRegion(2, 20);
  SetRendition(mchar{' ', A_US, 0, 0, 0});
  Take();
  KillBlanker();
  EXPECT_EQ(d_->blocked, BLOCKED_NONE);
  EXPECT_EQ(d_->blanker_event.fd, -1);
  EXPECT_FALSE(d_->blanker_event.queued);
  EXPECT_EQ(d_->top, 2);
  EXPECT_EQ(d_->bot, 20);
  EXPECT_EQ(d_->cursor_visibility, 0);
  // Reset, then the scrolling region and rendition sent again, then cleared.
  std::string out = Take();
  size_t reset = out.find(CapStr(d_, T_me));
  size_t region = out.find("\033[3;21r");
  size_t underline = out.find(CapStr(d_, T_us), region);
  size_t clear = out.find(CapStr(d_, T_cl), underline);
  EXPECT_TRUE(reset < region && region < underline && underline < clear && clear != std::string::npos)
      << Visible(out);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP);
}

TEST_F(Blanker, StartedTwiceTheFirstProgramIsHungUp) {
  char sh[] = "/bin/sh", c[] = "-c", first[] = "echo one; exec sleep 30", second[] = "echo two; exec sleep 30";
  char* argv1[] = {sh, c, first, nullptr};
  char* argv2[] = {sh, c, second, nullptr};
  display = d_;
  RunBlanker(argv1);
  pid_t pid = d_->blanker_pid;
  ASSERT_TRUE(ReadBlanker("one"));
  display = d_;
  RunBlanker(argv2);
  ASSERT_NE(d_->blanker_pid, pid);
  EXPECT_EQ(d_->blocked, BLOCKED_BLANKER);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP);
  EXPECT_TRUE(ReadBlanker("two"));
  pid = d_->blanker_pid;
  display = d_;
  KillBlanker();
  waitpid(pid, nullptr, 0);
}

TEST_F(Blanker, AProgramThatEndsLeavesTheDisplayBlankAndOneThatCannotRunLeavesItUsable) {
  char sh[] = "/bin/sh", c[] = "-c", script[] = "printf bye";
  char* argv[] = {sh, c, script, nullptr};
  display = d_;
  RunBlanker(argv);
  pid_t pid = d_->blanker_pid;
  ASSERT_TRUE(ReadBlanker("bye"));
  for (int i = 0; i < 100 && d_->blanker_event.fd >= 0; i++) {
    pollfd p{d_->blanker_event.fd, POLLIN, 0};
    poll(&p, 1, 50);
    disp_blanker_fn(&d_->blanker_event, d_);
  }
  EXPECT_EQ(d_->blanker_event.fd, -1);
  EXPECT_EQ(d_->blocked, BLOCKED_BLANKER);
  waitpid(pid, nullptr, 0);
  d_->blocked = BLOCKED_NONE;

  char missing[] = "/nonexistent/blanker";
  char* bad[] = {missing, nullptr};
  display = d_;
  RunBlanker(bad);
  EXPECT_EQ(d_->blanker_event.fd, -1);
  EXPECT_EQ(d_->blanker_pid, -1);
  EXPECT_EQ(d_->blocked, BLOCKED_NONE);
  ASSERT_NE(d_->last_message, nullptr);
  EXPECT_EQ(std::string(d_->last_message), "/nonexistent/blanker: No such file or directory");
}

}  // namespace
