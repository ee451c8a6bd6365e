// Keys typed on a real terminal description, read by the display's own
// read handler from a pseudo-terminal, as far as the window layer.
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "acl/acls.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/sched.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/termcap.h"
#include "windows/window.h"

#include <gtest/gtest.h>

namespace {

std::string typed;

void TypedProcess(char** buf, int* len) {
  typed.append(*buf, static_cast<size_t>(*len));
  *buf += *len;
  *len = 0;
}
const LayerFuncs TypedLf = {.Process = TypedProcess};

EvTime now{5000, 0};
EvTime Clock() { return now; }
// Replaces the real wait: the timeout is added to now and no descriptor is reported ready, so
// timers fall due without the test sleeping.
int NothingReady(pollfd*, unsigned long, const timespec* t) {
  if (t) {
    now.tv_sec += t->tv_sec;
    now.tv_usec += t->tv_nsec / 1000;
    // One carry is enough for a timeout whose nanoseconds are below a second: 700000 + 500000 us
    // becomes 1 s and 200000 us.
    if (now.tv_usec >= 1000000) {
      now.tv_usec -= 1000000;
      now.tv_sec++;
    }
  }
  return 0;
}

class TerminalKeys : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    SchedReset();
    unsetenv("COLUMNS");
    unsetenv("LINES");
    unsetenv("PLEXERCAP");
    DefaultEsc = 1;
    DefaultMetaEsc = 'a';
    InitKeytab();
    typed.clear();
    int slave = -1;
    ASSERT_EQ(openpty(&master_, &slave, nullptr, nullptr, nullptr), 0);
    termios t{};
    tcgetattr(slave, &t);
    // Without raw mode the terminal driver would hold input back until a line end, turn \r into \n
    // and act on control bytes.
    cfmakeraw(&t);
    tcsetattr(slave, TCSANOW, &t);
    d_ = MakeUserDisplay("tester", "/dev/pts/test", "xterm-256color", slave, 0, nullptr);
    ASSERT_NE(d_, nullptr);
    ASSERT_EQ(InitTermcap(80, 24), 0);
    ASSERT_EQ(MakeDefaultCanvas(), 0);
    win_.layer.funcs = &TypedLf;
    d_->focus_canvas->layer = &win_.layer;
  }
  void TearDown() override {
    if (d_) {
      // The window belongs to the fixture, so the canvas goes back to its own blank layer before
      // the display is freed.
      d_->focus_canvas->layer = &d_->focus_canvas->blank;
      display = d_;
      FreeDisplay();
    }
    ResetAcl();
    if (master_ >= 0) close(master_);
    SchedReset();
    SetSchedClock(nullptr);
    SetSchedWait(nullptr);
    ResetGlobals();
  }
  // Types bytes on the terminal and lets the display read them.
  void Type(const std::string& s) {
    ASSERT_EQ(write(master_, s.data(), s.size()), static_cast<ssize_t>(s.size()));
    pollfd p{d_->tty_fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    disp_readev_fn(&d_->read_event, d_);
  }
  // Looks the key's string up by capability name in the display's own table; the last match with a
  // string wins, and none fails the test.
  std::string Key(const char* cap) {
    std::string s;
    for (int i = 0; i < T_CAPS; i++)
      if (std::string(term[static_cast<size_t>(i)].tcname) == cap && CapStr(d_, i)) s = CapStr(d_, i);
    EXPECT_FALSE(s.empty()) << cap;
    return s;
  }

  int master_ = -1;
  Display* d_ = nullptr;
  Window win_;
};

TEST_F(TerminalKeys, CursorAndFunctionKeysInNormalAndApplicationMode) {
  struct Case {
    const char* cap;
    const char* normal;
    const char* app;
  };
  // Only the four cursor keys change with the mode, from \033[ to \033O; the others send the same
  // bytes in both.
  const Case cases[] = {
      {"ku", "\033[A", "\033OA"}, {"kd", "\033[B", "\033OB"}, {"kr", "\033[C", "\033OC"},
      {"kl", "\033[D", "\033OD"}, {"k1", "\033OP", "\033OP"}, {"k4", "\033OS", "\033OS"},
      {"k5", "\033[15~", "\033[15~"}, {"k9", "\033[20~", "\033[20~"}, {"kh", "\033[1~", "\033[1~"},
      {"kI", "\033[2~", "\033[2~"}, {"kD", "\033[3~", "\033[3~"}, {"kN", "\033[6~", "\033[6~"},
      {"kP", "\033[5~", "\033[5~"},
  };
  for (int app = 0; app < 2; app++) {
    d_->cursorkeys = app;
    for (const Case& c : cases) {
      typed.clear();
      // The x and y around the key show whether matching swallows or delays its neighbours.
      Type("x" + Key(c.cap) + "y");
      EXPECT_EQ(typed, std::string("x") + (app ? c.app : c.normal) + "y") << c.cap << " app " << app;
    }
  }
}

TEST_F(TerminalKeys, CommandCharacterAndMeta) {
  Type("ls\001a\r");
  EXPECT_EQ(typed, "ls\001\r");
}

TEST_F(TerminalKeys, LoneEscapeArrivesAfterTheTimeout) {
  SetSchedClock(Clock);
  SetSchedWait(NothingReady);
  Type("q\033");
  // The escape could begin a key sequence, so it is held back and the timer decides.
  EXPECT_EQ(typed, "q");
  ASSERT_TRUE(d_->keyseq_timer.queued);
  // Each pass lets the fake wait move the clock; the limit of 10 turns a timer that never fires
  // into a failure instead of a hang.
  for (int i = 0; i < 10 && typed == "q"; i++) SchedPass();
  EXPECT_EQ(typed, "q\033");
  EXPECT_EQ(d_->match_len, 0);
}

}  // namespace
