/*
 * Builds displays for tests and checks what they send. Output is either taken from the display's
 * buffer with Take or, when a display is given a VtScreen's slave descriptor, read from the master
 * side and rendered by libvterm. Make creates the display and its canvas, after which ShowText can
 * replace the canvas's layer with one drawn from a TextModel through the TextLf hooks. Much state
 * is global (display, flayer, extra_incap, the scheduler's clock), so SetUp and TearDown reset it
 * around each test. AdvanceClock runs timers in simulated time once VirtualClock and NoWait are
 * installed.
 */
#include "core/server.h"
#include "core/settings.h"
#include "unit/display/fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "acl/acls.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/misc.h"
#include "core/sched.h"
#include "display/canvas.h"
#include "display/draw.h"
#include "display/termcap.h"
#include "vt/fonttrans.h"
#include "windows/window.h"

namespace {

// Valid only while flayer is a layer prepared by ShowText, since the cast of its data is
// unchecked.
TextModel* Model() { return static_cast<TextModel*>(flayer->data); }

// Positions outside the model yield a plain blank, so rows may be shorter than the display or
// missing.
mchar CellAt(int x, int y) {
  mchar c{' ', 0, 0, 0, 0};
  TextModel* m = Model();
  if (y >= 0 && y < static_cast<int>(m->rows.size()) && x >= 0 && x < static_cast<int>(m->rows[static_cast<size_t>(y)].size()))
    c.image = static_cast<unsigned char>(m->rows[static_cast<size_t>(y)][static_cast<size_t>(x)]);
  return c;
}

void TextRedisplayLine(int y, int xs, int xe, int) {
  Model()->redisplays++;
  for (int x = xs; x <= xe; x++) PutChar(CellAt(x, y), x, y);
}

// With doit 0 this only prices the rewrite: xs 3 to xe 7 costs 5, but one cell whose rendition
// differs from rend makes it 1000, because PUTCHAR sends characters without setting a rendition.
// Only real rewrites are counted in the model.
int TextRewrite(int y, int xs, int xe, mchar* rend, int doit) {
  if (!doit) {
    for (int x = xs; x <= xe; x++) {
      mchar c = CellAt(x, y);
      if (c.attr != rend->attr || c.color != rend->color || c.font != rend->font) return 1000;
    }
    return xe - xs + 1;
  }
  Model()->rewrites++;
  for (int x = xs; x <= xe; x++) PUTCHAR(CellAt(x, y).image);
  return 0;
}

void TextClearLine(int y, int xs, int xe, int bce) { ClearLine(nullptr, y, xs, xe, bce); }

}  // namespace

const LayerFuncs TextLf = {.Process = nullptr,
                           .Abort = nullptr,
                           .RedisplayLine = TextRedisplayLine,
                           .ClearLine = TextClearLine,
                           .Rewrite = TextRewrite,
                           .Resize = nullptr,
                           .Restore = nullptr};

void DisplayTest::SetUp() {
  unsetenv("COLUMNS");
  unsetenv("LINES");
  unsetenv("PLEXERCAP");
  // What an earlier test set or loaded in this process does not leak in.
  ResetSettings();
  InitBuiltinTabs();
  ResetGlobals();
  SchedReset();
  extra_incap = nullptr;
  extra_outcap = nullptr;
  FlushStallMs = 1000;
  FlushTotalMs = 5000;
}

void DisplayTest::TearDown() {
  while (displays) {
    // FreeDisplay works on the current display, so each one is made current first; the loop relies
    // on it leaving the list.
    display = displays;
    FreeDisplay();
  }
  // Bindings some tests install point at their own static text.
  for (auto* t : {&umtab, &dmtab, &mmtab}) t->fill(Action{});
  ResetRegistries();
  std::free(extra_incap);
  std::free(extra_outcap);
  extra_incap = extra_outcap = nullptr;
  SchedReset();
  SetSchedClock(nullptr);
  SetSchedWait(nullptr);
  ResetGlobals();
}

Display* DisplayTest::Make(const char* term, const char* incap, int w, int h, int fd) {
  // The override string is owned here and replaced on each call; it has to be in place before
  // InitTermcap runs.
  std::free(extra_incap);
  extra_incap = incap ? SaveStr(incap) : nullptr;
  Display* d = MakeUserDisplay("tester", "/dev/pts/test", term, fd, 0, nullptr);
  if (!d) {
    ADD_FAILURE() << "MakeDisplay failed";
    return nullptr;
  }
  if (InitTermcap(w, h) != 0) {
    ADD_FAILURE() << "InitTermcap(" << term << ") failed";
    return d;
  }
  MakeDefaultCanvas();
  d->top = 0;
  d->bot = d->height - 1;
  d->x = d->y = 0;
  // Drops the bytes sent during setup, so a test's first Take holds only its own output.
  Take();
  return d;
}

std::string DisplayTest::Take() {
  std::string s(display->out_buf, static_cast<size_t>(Pending(display)));
  // The space is given back before out_ptr is rewound, because rewinding empties the buffer.
  display->out_free += Pending(display);
  display->out_ptr = display->out_buf;
  return s;
}

// Only links the layer and draws nothing. The model is not copied, so it must outlive its use by
// the display.
void DisplayTest::ShowText(TextModel* m) {
  Canvas* cv = display->canvas_list;
  text_layer_ = Layer{};
  text_layer_.width = display->width;
  text_layer_.height = display->height;
  text_layer_.funcs = &TextLf;
  text_layer_.data = m;
  text_layer_.canvas_list = cv;
  cv->layer = &text_layer_;
  cv->blank.canvas_list = nullptr;
}

std::string Visible(const std::string& s) { return AddXChars(s, 4096); }

VtScreen::VtScreen(int cols, int rows) : cols_(cols), rows_(rows) {
  winsize ws{};
  ws.ws_col = static_cast<unsigned short>(cols);
  ws.ws_row = static_cast<unsigned short>(rows);
  if (openpty(&master_, &slave_, nullptr, nullptr, &ws) != 0) {
    ADD_FAILURE() << "openpty";
    return;
  }
  termios t{};
  tcgetattr(slave_, &t);
  // Raw mode keeps the terminal driver from altering output, such as turning "\n" into "\r\n", or
  // echoing input.
  cfmakeraw(&t);
  tcsetattr(slave_, TCSANOW, &t);
  // The drain loop in WaitFor ends only because an empty master returns at once.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  vt_ = vterm_new(rows, cols);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

VtScreen::~VtScreen() {
  if (vt_) vterm_free(vt_);
  if (master_ >= 0) close(master_);
  // After ReleaseSlave this is -1, so the display's descriptor is not closed twice.
  if (slave_ >= 0) close(slave_);
}

bool VtScreen::ReadUntil(const std::string& marker, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  // Bytes from before the call cannot complete the marker.
  size_t start = received_.size();
  auto done = [&] {
    return received_.size() - start >= marker.size() &&
           received_.compare(received_.size() - marker.size(), marker.size(), marker) == 0;
  };
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    ssize_t r = read(master_, buf, sizeof buf);
    if (r <= 0) continue;
    vterm_input_write(vt_, buf, static_cast<size_t>(r));
    received_.append(buf, static_cast<size_t>(r));
  }
  return true;
}

bool VtScreen::WaitFor(const std::function<bool()>& cond, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[4096];
  for (;;) {
    ssize_t r;
    while ((r = read(master_, buf, sizeof buf)) > 0) {
      vterm_input_write(vt_, buf, static_cast<size_t>(r));
      received_.append(buf, static_cast<size_t>(r));
    }
    if (cond()) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) return false;
    pollfd p{master_, POLLIN, 0};
    // Waits at most 50 ms at a time, so cond is tried again even when no output arrives.
    poll(&p, 1, static_cast<int>(std::min<long>(left, 50)));
  }
}

VTermScreenCell VtScreen::Cell(int x, int y) const {
  VTermScreenCell c{};
  vterm_screen_get_cell(screen_, VTermPos{y, x}, &c);
  return c;
}

std::string VtScreen::Row(int y) const {
  std::string s;
  for (int x = 0; x < cols_; x++) {
    VTermScreenCell c = Cell(x, y);
    uint32_t ch = c.chars[0];
    if (c.width == 0) continue;
    if (ch == 0) {
      // An empty cell becomes a space, so trailing blanks stay in the row.
      s.push_back(' ');
    } else if (ch < 0x80) {
      s.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
      // Two-byte UTF-8: U+00E9 gives c3 a9.
      s.push_back(static_cast<char>(0xc0 | (ch >> 6)));
      s.push_back(static_cast<char>(0x80 | (ch & 0x3f)));
    } else {
      // Three-byte UTF-8: U+2500 gives e2 94 80.
      s.push_back(static_cast<char>(0xe0 | (ch >> 12)));
      s.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3f)));
      s.push_back(static_cast<char>(0x80 | (ch & 0x3f)));
    }
  }
  return s;
}

VTermPos VtScreen::Cursor() const {
  VTermPos p{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return p;
}

// The terminal library keeps every entry it has read for good.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtinfo.so\nleak:libncurses.so\n"; }

EvTime test_now{1797757507, 0};  // 09:05:07 UTC
EvTime VirtualClock() { return test_now; }
int NoWait(pollfd*, unsigned long, const timespec*) { return 0; }

namespace {
bool Later(const EvTime& a, const EvTime& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec > b.tv_usec);
}
}  // namespace

void AdvanceClock(int ms) {
  EvTime target = test_now;
  target.tv_sec += ms / 1000;
  target.tv_usec += static_cast<int64_t>(ms % 1000) * 1000;
  // From 900000 microseconds, 1250 ms gives 1150000, carried to 150000 and two seconds later in
  // all.
  if (target.tv_usec >= 1000000) {
    target.tv_usec -= 1000000;
    target.tv_sec++;
  }
  // Asks for the next timer on each pass, so one set by a handler also fires if due by target, a
  // timer due exactly then included. The guard bounds timers that keep rearming without moving
  // time on.
  for (int guard = 0; guard < 100000; guard++) {
    Event* ev = calctimo();
    if (!ev || Later(ev->timeout, target)) break;
    // The clock stops at each timer's due time, and an overdue timer never moves it back.
    if (Later(ev->timeout, test_now)) test_now = ev->timeout;
    SchedPass();
  }
  test_now = target;
}
