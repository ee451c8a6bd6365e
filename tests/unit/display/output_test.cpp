#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "commands/process.h"
#include "core/sched.h"
#include "display/canvas.h"
#include "display/draw.h"
#include "unit/display/fixture.h"
#include "display/termcap.h"
#include "windows/window.h"

namespace {

class OutputTest : public DisplayTest {};

int NoWait(pollfd* fds, unsigned long n, const timespec*) { return poll(fds, n, 0); }

EvTime fake_now{1000, 0};
EvTime FakeClock() { return fake_now; }

TEST_F(OutputTest, BufferGrowsWithoutLoss) {
  ASSERT_TRUE(Make("vt100"));
  ASSERT_EQ(display->out_size, 4096);
  std::string all;
  for (int i = 0; i < 5000; i++) all.push_back(static_cast<char>('a' + i % 26));
  AddStr(all.c_str());
  EXPECT_EQ(display->out_size, 8192);
  EXPECT_EQ(display->out_free + Pending(display), display->out_size);
  EXPECT_EQ(display->out_max_pending, display->out_size - display->obuflimit);
  EXPECT_EQ(Take(), all);
}

// One write event sends everything that waits, far more than a buffer's
// worth, in order; Flush sends what is added later.
TEST_F(OutputTest, WriteEventSendsAllThatWaitsAndFlushSendsTheRest) {
  VtScreen vt(80, 24);
  ASSERT_TRUE(Make("vt100", nullptr, 80, 24, vt.ReleaseSlave()));
  std::string text;
  for (int i = 0; text.size() < 10000; i++) text += std::to_string(i) + ' ';
  AddStr(text.c_str());
  ASSERT_GT(display->out_size, 4096);
  disp_writeev_fn(&display->write_event, display);
  EXPECT_EQ(Pending(display), 0);
  EXPECT_EQ(display->out_free, display->out_size);
  AddStr("\033]0;end\007");
  Flush();
  EXPECT_EQ(Pending(display), 0);
  ASSERT_TRUE(vt.ReadUntil("\033]0;end\007"));
  EXPECT_TRUE(vt.Received() == text + "\033]0;end\007") << "output lost or reordered";
}

TEST_F(OutputTest, FlushWithoutTerminalDropsOutput) {
  ASSERT_TRUE(Make("vt100"));
  AddStr("gone");
  Flush();
  EXPECT_EQ(Pending(display), 0);
  EXPECT_EQ(display->out_free, display->out_size);
}

// Reads what the terminal got so far into seen; waits up to ms for data.
void Collect(int master, std::string* seen, int ms) {
  pollfd p{master, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return;
  char buf[8192];
  ssize_t n;
  while ((n = read(master, buf, sizeof buf)) > 0) seen->append(buf, static_cast<size_t>(n));
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A terminal that takes nothing must not freeze the server in Flush, and
// what it did not take stays pending instead of being counted as written.
TEST_F(OutputTest, FlushToAStoppedTerminalIsBoundedAndLosesNothing) {
  VtScreen vt(80, 24);
  ASSERT_TRUE(Make("vt100", nullptr, 80, 24, vt.ReleaseSlave()));
  FlushStallMs = 50;
  std::string produced, seen;
  for (int rounds = 0; Pending(display) == 0 && rounds < 1000; rounds++) {
    std::string chunk(4000, static_cast<char>('a' + rounds % 26));
    AddStr(chunk.c_str());
    produced += chunk;
    Flush();
  }
  ASSERT_GT(Pending(display), 0) << "the pseudo-terminal never filled";

  const std::string end = "\033]0;end\007";
  AddStr(end.c_str());
  produced += end;
  for (int i = 0; i < 10000 && !EndsWith(seen, end); i++) {
    Collect(vt.master_fd(), &seen, 100);
    if (Pending(display)) Flush();
  }
  EXPECT_EQ(Pending(display), 0);
  EXPECT_EQ(seen.size(), produced.size());
  EXPECT_TRUE(seen == produced) << "output lost or reordered";
}

// A terminal that takes part of what waits: the write event keeps the rest
// pending, and it goes out later in order.
TEST_F(OutputTest, WriteEventToAFullTerminalKeepsTheRestInOrder) {
  VtScreen vt(80, 24);
  ASSERT_TRUE(Make("vt100", nullptr, 80, 24, vt.ReleaseSlave()));
  std::string produced, seen;
  for (int rounds = 0; Pending(display) == 0 && rounds < 1000; rounds++) {
    std::string chunk(4000, static_cast<char>('a' + rounds % 26));
    chunk += std::to_string(rounds);
    AddStr(chunk.c_str());
    produced += chunk;
    disp_writeev_fn(&display->write_event, display);
  }
  ASSERT_GT(Pending(display), 0) << "the pseudo-terminal never filled";
  int left = Pending(display);
  disp_writeev_fn(&display->write_event, display);
  EXPECT_EQ(Pending(display), left) << "a full terminal takes nothing and loses nothing";

  const std::string end = "\033]0;end\007";
  AddStr(end.c_str());
  produced += end;
  for (int i = 0; i < 10000 && !EndsWith(seen, end); i++) {
    Collect(vt.master_fd(), &seen, 100);
    disp_writeev_fn(&display->write_event, display);
  }
  EXPECT_EQ(Pending(display), 0);
  EXPECT_EQ(seen.size(), produced.size());
  EXPECT_TRUE(seen == produced) << "output lost or reordered";
}

// A producer that draws on the display whenever it is not blocked and keeps
// its own copy of the screen, as a window does.
struct Producer {
  TextModel model;
  int line = 0;
  void Step(Display* d, Event* ev) {
    std::string text = "line " + std::to_string(line++);
    text.resize(20, '.');
    model.rows.erase(model.rows.begin());
    model.rows.push_back(text);
    if (d->blocked || DisplayHoldsBack(d, ev)) return;
    ScrollV(0, 0, d->width - 1, d->height - 1, 1, 0);
    for (int x = 0; x < 20; x++) PutChar(mchar{static_cast<unsigned char>(text[static_cast<size_t>(x)]), 0, 0, 0, 0}, x, d->height - 1);
  }
};

TEST_F(OutputTest, BlockedDisplayDoesNotStallAndIsRedrawnWhenDrained) {
  VtScreen vt(20, 5);
  ASSERT_TRUE(Make("xterm-256color", nullptr, 20, 5, vt.ReleaseSlave()));
  InitTerm(1);
  display->nonblock = 0;
  Producer p;
  p.model.rows.assign(5, std::string(20, ' '));
  ShowText(&p.model);
  SetSchedWait(NoWait);
  Event window_read;

  // The reader has stopped: the producer goes on, the display is marked
  // blocked and no longer drawn on.
  for (int i = 0; i < 20000; i++) {
    p.Step(display, &window_read);
    SchedPass();
  }
  ASSERT_EQ(display->blocked, BLOCKED_OUTPUT);
  EXPECT_EQ(window_read.cond_limit, nullptr) << "non-blocking: the window is not held back";

  // The reader comes back: the buffer drains, and the redraw shows the
  // producer's current screen.
  const std::string end = "\033]0;end\007";
  std::string seen;
  bool marked = false;
  for (int i = 0; i < 100000 && !marked; i++) {
    Collect(vt.master_fd(), &seen, 0);
    SchedPass();
    if (display->blocked == BLOCKED_NONE && Pending(display) == 0) {
      AddStr(end.c_str());
      marked = true;
    }
  }
  ASSERT_TRUE(marked);
  EXPECT_GT(p.model.redisplays, 0);
  Flush();
  for (int i = 0; i < 100 && !EndsWith(seen, end); i++) Collect(vt.master_fd(), &seen, 100);
  ASSERT_TRUE(EndsWith(seen, end));

  // The redraw starts with a full clear; from there the screen is the model.
  size_t clear = seen.rfind(CapStr(display, T_cl));
  ASSERT_NE(clear, std::string::npos);
  VTerm* vterm = vterm_new(5, 20);
  VTermScreen* vs = vterm_obtain_screen(vterm);
  vterm_screen_reset(vs, 1);
  vterm_input_write(vterm, seen.data() + clear, seen.size() - clear);
  for (int y = 0; y < 5; y++) {
    std::string row;
    for (int x = 0; x < 20; x++) {
      VTermScreenCell c{};
      vterm_screen_get_cell(vs, VTermPos{y, x}, &c);
      row.push_back(c.chars[0] ? static_cast<char>(c.chars[0]) : ' ');
    }
    EXPECT_EQ(row, p.model.rows[static_cast<size_t>(y)]) << "row " << y;
  }
  vterm_free(vterm);
}

TEST_F(OutputTest, BlockingPolicyHoldsTheWindowBack) {
  ASSERT_TRUE(Make("vt100"));
  Event ev;
  display->nonblock = -1;
  AddStr(std::string(300, 'z').c_str());
  EXPECT_EQ(DisplayHoldsBack(display, &ev), 1);
  EXPECT_EQ(ev.cond_limit, &display->out_free);
  EXPECT_EQ(ev.cond_level, &display->out_max_pending);
  EXPECT_FALSE(display->blocked_event.queued);
  Take();
  Event ev2;
  EXPECT_EQ(DisplayHoldsBack(display, &ev2), 0) << "below the limit";
}

TEST_F(OutputTest, NonblockTimeoutMarksBlockedAndReleasesWindows) {
  ASSERT_TRUE(Make("vt100"));
  SetSchedClock(FakeClock);
  display->nonblock = 1000;
  Window w;
  windows = &w;
  AddStr(std::string(300, 'z').c_str());
  EXPECT_EQ(DisplayHoldsBack(display, &w.read_event), 1);
  ASSERT_TRUE(display->blocked_event.queued);
  EXPECT_EQ(w.read_event.cond_level, &display->out_max_pending);
  fake_now.tv_sec += 2;
  SetSchedWait(NoWait);
  SchedPass();
  EXPECT_EQ(display->blocked, BLOCKED_OUTPUT);
  EXPECT_EQ(w.read_event.cond_limit, nullptr);
  EXPECT_EQ(w.read_event.cond_level, nullptr);
  windows = nullptr;
}

// ---- keyboard input ----

std::string typed;
void Record(char* buf, int len) { typed.append(buf, static_cast<size_t>(len)); }

class InputTest : public DisplayTest {
 protected:
  VtScreen vt_{20, 5};
  void Start(int display_encoding, int layer_encoding) {
    ASSERT_TRUE(Make("xterm-256color", nullptr, 20, 5, vt_.ReleaseSlave()));
    display->encoding = display_encoding;
    display->focus_canvas->layer->encoding = layer_encoding;
    display->process_input = Record;
    typed.clear();
  }
  // Types bytes on the terminal and runs the read handler until they came.
  void Type(const std::string& s) {
    ASSERT_EQ(write(vt_.master_fd(), s.data(), s.size()), static_cast<ssize_t>(s.size()));
    pollfd p{display->tty_fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    disp_readev_fn(&display->read_event, display);
  }
};

TEST_F(InputTest, PlainBytesPassUnchanged) {
  Start(0, 0);
  Type("ls -l\r");
  EXPECT_EQ(typed, "ls -l\r");
}

TEST_F(InputTest, Utf8TerminalToPlainLayer) {
  Start(8, 0);
  Type("\xc3\xa9t\xc3");
  EXPECT_EQ(typed, "\xe9t");
  Type("\xa9\xe4\xb8\xad");  // completes e-acute; U+4E2D does not fit 8 bits
  EXPECT_EQ(typed, "\xe9t\xe9?");
  Type("\xc3" "A");
  EXPECT_EQ(typed, "\xe9t\xe9??A") << "a broken sequence gives a replacement, then the byte";
}

TEST_F(InputTest, RecodedInputIsNotCut) {
  Start(0, 8);
  std::string in(4096, '\xe9');
  Type(in);
  for (int i = 0; i < 10 && typed.size() < 8192; i++) {
    pollfd p{display->tty_fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) break;
    disp_readev_fn(&display->read_event, display);
  }
  ASSERT_EQ(typed.size(), 8192u);
  EXPECT_EQ(typed.substr(0, 4), "\xc3\xa9\xc3\xa9");
}

// Reports go to the window under the pointer (see mouse_test), never into
// the typed input; the keys around them are kept.
TEST_F(InputTest, MouseReportsAreNotTyped) {
  Start(0, 0);
  display->mouse = 1000;
  Canvas* cv = display->focus_canvas;
  cv->layer->width = 10;  // the layer covers columns 0..9 only
  Type(std::string("a\033[M ") + static_cast<char>(33 + 3) + static_cast<char>(33 + 2) + "b");
  EXPECT_EQ(typed, "ab");
  typed.clear();
  Type(std::string("\033[M ") + static_cast<char>(33 + 15) + static_cast<char>(33 + 2) + "c");
  EXPECT_EQ(typed, "c") << "outside the layer: removed";
}

TEST_F(InputTest, EndOfFileHangsUp) {
  Start(0, 0);
  Display* d = display;
  close(vt_.master_fd());
  pollfd p{d->tty_fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 5000), 1);
  disp_readev_fn(&d->read_event, d);
  EXPECT_EQ(displays, nullptr);
}

TEST_F(InputTest, KeyWhileBlankingOnlyStopsTheBlanker) {
  Start(0, 0);
  display->blocked = BLOCKED_BLANKER;
  Type("k");
  EXPECT_EQ(typed, "");
  EXPECT_EQ(display->blocked, BLOCKED_NONE);
}

}  // namespace

namespace {

class ClosedTest : public DisplayTest {};

// A terminal whose other side has gone: the write fails, the user is told,
// and the bytes stay pending.
TEST_F(ClosedTest, WriteErrorIsReportedAndNothingIsLost) {
  VtScreen vt(80, 24);
  ASSERT_TRUE(Make("vt100", nullptr, 80, 24, vt.ReleaseSlave()));
  close(vt.master_fd());
  AddStr("still here");
  testing::internal::CaptureStdout();
  disp_writeev_fn(&display->write_event, display);
  std::string out = testing::internal::GetCapturedStdout();
  // The report goes to the display's own message line.
  if (display->last_message) out += display->last_message;
  EXPECT_NE(out.find("Error writing output to display"), std::string::npos) << out;
  EXPECT_EQ(Take().rfind("still here", 0), 0u);
}

}  // namespace
