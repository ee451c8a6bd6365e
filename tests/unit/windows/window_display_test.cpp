// Windows, flow control and the console with a display attached.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/misc.h"
#include "core/sched.h"
#include "core/server.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "windows/console.h"
#include "windows/launch.h"
#include "windows/pty.h"
#include "windows/tty.h"
#include "windows/window.h"
#include "windows_test_util.h"

namespace {

// The value that switches a control character slot off on Linux.
constexpr cc_t DIS = 0;

// A display record on a pseudo-terminal, with one canvas; nothing drawn.
class WithDisplay : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    SchedReset();
    char* name = nullptr;
    master_.reset(OpenPTY(&name));
    ASSERT_TRUE(master_.valid());
    slave_.reset(open(name, O_RDWR | O_NOCTTY));
    ASSERT_TRUE(slave_.valid());
    d_.tty_fd = slave_.get();
    std::snprintf(d_.tty_path, sizeof d_.tty_path, "%s", name);
    InitTTY(&d_.old_mode, 0);
    d_.old_mode.tio.c_cc[VKILL] = 0x18;  // the user's own kill character
    // Flow and interrupt both on, to agree with the flow field set next: SetFlow does nothing when
    // the asked state equals that field.
    SetMode(&d_.old_mode, &d_.new_mode, 1, 1);
    d_.flow = 1;
    cv_.display = &d_;
    cv_.xs = 0;
    // Both ends belong to the canvas, so 0 to 99 and 0 to 29 make 100 columns by 30 rows.
    cv_.xe = 99;
    cv_.ys = 0;
    cv_.ye = 29;
    cv_.layer = &cv_.blank;
    // Canvas and blank layer must point at each other: the canvas names the layer it shows, and
    // the layer lists the canvases showing it.
    cv_.blank.canvas_list = &cv_;
    d_.canvas_list = d_.focus_canvas = &cv_;
    displays = display = &d_;
    ShellArgs[0] = shell_;
  }
  // Windows go first, while d_ is still the current display, because FreeWindow also updates the
  // display and its canvases. The next pointer is read before its window is freed. Only then are
  // the globals reset and the display's own buffers released.
  void TearDown() override {
    while (windows) {
      Window* p = windows;
      windows = p->next;
      wtab[p->number] = nullptr;
      FreeWindow(p);
    }
    ResetRegistries();
    ResetGlobals();
    std::free(d_.last_message);
    d_.last_message = nullptr;
    std::free(d_.out_buf);
    // out_ptr points into out_buf, so both are cleared once the buffer is freed.
    d_.out_buf = d_.out_ptr = nullptr;
    ShellArgs[0] = nullptr;
    SchedReset();
  }
  int Make(char** args) {
    // A copy of the undefined template with only args filled in, so every other setting falls to
    // the defaults.
    NewWindow nw = nwin_undef;
    nw.args = args;
    // A negative start value makes the callers' check for n >= 0 fail unless MakeWindow delivers a
    // window number.
    int n = -2;
    std::string out = CaptureMsgs([&] { n = MakeWindow(&nw); });
    EXPECT_EQ(out, "");
    return n;
  }
  // Takes p out of the window list and table, as the kill command does.
  static void Unlink(Window* p) {
    // Walking the links and not the windows lets the first entry be removed like any other, by
    // overwriting the pointer that led to it.
    for (Window** pp = &windows; *pp; pp = &(*pp)->next) {
      if (*pp == p) {
        *pp = p->next;
        break;
      }
    }
    wtab[p->number] = nullptr;
  }
  UniqueFd master_, slave_;
  Display d_;
  Canvas cv_;
  char shell_[16] = "/bin/sh";
};

TEST_F(WithDisplay, SetFlowSwitchesTheTerminalAtOnce) {
  int saved_iflag = iflag;
  struct {
    int on, iflag;
    cc_t intr, start;
    bool ixon;
  } const cases[] = {{0, 1, DIS, DIS, false}, {1, 0, DIS, 0x11, true}, {0, 0, DIS, DIS, false}, {1, 1, 3, 0x11, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "on " << c.on << " iflag " << c.iflag);
    iflag = c.iflag;
    SetFlow(c.on);
    EXPECT_EQ(d_.flow, c.on);
    // The settings are read back from the slave, not from new_mode, which proves that they reached
    // the terminal.
    termios t{};
    ASSERT_EQ(tcgetattr(slave_.get(), &t), 0);
    EXPECT_EQ(t.c_cc[VINTR], c.intr);
    EXPECT_EQ(t.c_cc[VSTART], c.start);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.ixon);
  }
  // The same state again changes nothing, not even a changed mode record.
  d_.new_mode.tio.c_cc[VINTR] = 7;
  // Flow is already 1 after the last row. Had the record been written out again, the terminal
  // would now hold 7 and not 3.
  SetFlow(1);
  termios t{};
  ASSERT_EQ(tcgetattr(slave_.get(), &t), 0);
  EXPECT_EQ(t.c_cc[VINTR], 3);
  iflag = saved_iflag;
}

TEST_F(WithDisplay, ConsoleNeedsADisplayThatIsNotTheConsole) {
  // Never redirect the real console from a test: only the refusals.
  std::snprintf(d_.tty_path, sizeof d_.tty_path, "%s", "/dev/console");
  std::string out = CaptureMsgs([&] { EXPECT_EQ(TtyGrabConsole(-1, 1, "console"), -1); });
  EXPECT_EQ(out, "too dangerous - plexer is running on /dev/console\r\n");
  // Without a display the request is refused for a different reason, and again no redirection is
  // left open.
  displays = display = nullptr;
  out = CaptureMsgs([&] { EXPECT_EQ(TtyGrabConsole(-1, 1, "console"), -1); });
  EXPECT_EQ(out, "I need a display\r\n");
  EXPECT_EQ(consredirfd[0], -1);
}

TEST_F(WithDisplay, NewWindowsTakeTheCanvasSizeAndTheUsersModes) {
  // stty reports from inside the window. Its settings are split at the semicolons so that grep
  // finds the kill entry on a line of its own, and the final cat keeps the window's process alive
  // while the test reads.
  std::vector<char*> args = {shell_, const_cast<char*>("-c"),
                             const_cast<char*>("stty size; stty -a | tr ';' '\\n' | grep -w kill; exec cat"), nullptr};
  int n = Make(args.data());
  ASSERT_GE(n, 0);
  Window* p = wtab[n];
  EXPECT_EQ(p->layer.width, 100);
  EXPECT_EQ(p->layer.height, 30);
  std::string got = ReadUntilContains(p->pty_fd, "kill");
  // The first read may stop right after the word itself, so reading goes on to a line end to get
  // its value.
  got += ReadUntilContains(p->pty_fd, "\n");
  // stty size prints rows before columns, so a canvas 100 wide and 30 high reads "30 100".
  EXPECT_NE(got.find("30 100"), std::string::npos) << got;
  // ^X is 0x18, the character put into old_mode by the fixture. InitTTY alone would have given ^U,
  // so this shows that the user's mode was used.
  EXPECT_NE(got.find("kill = ^X"), std::string::npos) << got;
}

TEST_F(WithDisplay, NewWindowsAreShownAndFreeingForgetsThem) {
  std::vector<char*> args = {const_cast<char*>("cat"), nullptr};
  int a = Make(args.data());
  ASSERT_GE(a, 0);
  Window* wa = wtab[a];
  EXPECT_EQ(d_.fore, wa);
  EXPECT_EQ(fore, wa);
  EXPECT_EQ(cv_.layer, &wa->layer);
  int b = Make(args.data());
  ASSERT_GE(b, 0);
  Window* wb = wtab[b];
  EXPECT_EQ(d_.fore, wb);
  EXPECT_EQ(d_.other, wa);
  EXPECT_EQ(cv_.layer, &wb->layer);
  // The canvas moved to the new window's layer, so the old layer must no longer list it.
  EXPECT_EQ(wa->layer.canvas_list, nullptr);

  // Freeing the window shown: the canvas goes blank and the display has no
  // current window; the other window stays.
  Unlink(wb);
  FreeWindow(wb);
  EXPECT_EQ(d_.fore, nullptr);
  EXPECT_EQ(fore, nullptr);
  EXPECT_EQ(d_.other, wa);
  EXPECT_EQ(cv_.layer, &cv_.blank);
  EXPECT_EQ(cv_.blank.canvas_list, &cv_);

  // Freeing the other window: with no current window the one after it
  // (none) becomes the other window.
  Unlink(wa);
  FreeWindow(wa);
  EXPECT_EQ(d_.other, nullptr);
  EXPECT_EQ(cv_.layer, &cv_.blank);
}

// The overlay in this test keeps nothing that needs releasing, so there is nothing to do when it
// is closed.
void OverlayAbort() {}
const LayerFuncs OverlayLf{.Process = DefProcess,
                           .Abort = OverlayAbort,
                           .RedisplayLine = DefRedisplayLine,
                           .ClearLine = DefClearLine,
                           .Rewrite = DefRewrite,
                           .Resize = DefResize,
                           .Restore = DefRestore};

TEST_F(WithDisplay, FreeingAWindowClosesTheOverlaysOnIt) {
  std::vector<char*> args = {const_cast<char*>("cat"), nullptr};
  int a = Make(args.data());
  ASSERT_GE(a, 0);
  Window* wa = wtab[a];
  // InitOverlayPage works on the layer in flayer, so this must be set first. The overlay then
  // becomes the canvas's layer, with next leading down to the window, which counts as blocked.
  flayer = cv_.layer;
  ASSERT_EQ(InitOverlayPage(16, &OverlayLf, 1), 0);
  Layer* overlay = cv_.layer;
  ASSERT_NE(overlay, &wa->layer);
  EXPECT_EQ(overlay->next, &wa->layer);
  EXPECT_EQ(wa->blocked, 1);
  Unlink(wa);
  FreeWindow(wa);  // the sanitizer sees the overlay freed, not leaked
  EXPECT_EQ(cv_.layer, &cv_.blank);
  EXPECT_EQ(d_.fore, nullptr);
  // flayer pointed into the closed stack, so it must not be left on the freed overlay.
  EXPECT_NE(flayer, overlay);
}

TEST_F(WithDisplay, ExecFiltersTheDisplaysWindow) {
  std::vector<char*> args = {const_cast<char*>("cat"), nullptr};
  int a = Make(args.data());
  int b = Make(args.data());
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Window b was made last and is the one shown. Switching the canvas back to a shows that winexec
  // follows the display and not the order of creation: the filter lands on a, and b stays without
  // one.
  SetCanvasWindow(&cv_, wtab[a]);  // not the newest window
  std::vector<char*> f = {const_cast<char*>("cat"), nullptr};
  ASSERT_GT(winexec(f.data()), 0);
  EXPECT_NE(wtab[a]->pseudo, nullptr);
  EXPECT_EQ(wtab[b]->pseudo, nullptr);
}

}  // namespace
