// Mouse and focus reports between terminals and windows: how terminal
// reports are recognised, what each window's program gets in the form it
// asked for, what each terminal is asked for, and the round trip through a
// libvterm terminal with regions side by side.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vterm.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "acl/acls.h"
#include "core/globals.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/mouse.h"
#include "unit/display/fanout_fixture.h"
#include "vt/ansi.h"
#include "windows/tty.h"
#include "windows/window.h"

namespace {

std::string Esc(const std::string& s) { return Visible(s); }

// ---- recognising what a terminal sends ----

struct ScanCase {
  std::string in;
  bool mouse_on, focus_on;
  ReportKind kind;
  int len;
  int code = 0, x = 0, y = 0;
  bool release = false;
  bool sure = false;
};

TEST(MouseScan, ReportsKeysAndBrokenReports) {
  const ScanCase cases[] = {
      // SGR: press, release, drag, wheel, modifiers, far columns.
      {"\033[<0;12;5M", true, false, REPORT_MOUSE, 10, 0, 11, 4},
      {"\033[<2;12;5mrest", true, false, REPORT_MOUSE, 10, 2, 11, 4, true},
      {"\033[<32;13;5M", true, false, REPORT_MOUSE, 11, 32, 12, 4},
      {"\033[<65;1;1M", true, false, REPORT_MOUSE, 10, 65, 0, 0},
      {"\033[<20;3;4M", true, false, REPORT_MOUSE, 10, 20, 2, 3},
      {"\033[<0;300;2M", true, false, REPORT_MOUSE, 11, 0, 299, 1},
      // X10 bytes: value + 32, cells from 1; a release says no button.
      {"\033[M !!", true, false, REPORT_MOUSE, 6, 0, 0, 0},
      {"\033[M#%'", true, false, REPORT_MOUSE, 6, 3, 4, 6, true},
      {"\033[Ma!!", true, false, REPORT_MOUSE, 6, 65, 0, 0},
      {"\033[M@\xff!", true, false, REPORT_MOUSE, 6, 32, 222, 0},
      // The 1015 form: ESC [ b+32 ; x ; y M.
      {"\033[32;5;7M", true, false, REPORT_MOUSE, 9, 0, 4, 6},
      {"\033[35;5;7M", true, false, REPORT_MOUSE, 9, 3, 4, 6, true},
      // Keys that share the beginnings stay keys.
      {"\033[2~", true, false, REPORT_NONE, 0},
      {"\033[1;5A", true, false, REPORT_NONE, 0},
      {"\033[1;2;3A", true, false, REPORT_NONE, 0},
      {"\033[5;7M", true, false, REPORT_NONE, 0},
      {"\033OA", true, false, REPORT_NONE, 0},
      {"\033[A", true, false, REPORT_NONE, 0},
      {"\033x", true, true, REPORT_NONE, 0},
      // Cut by the end of the bytes: held; the mouse's own starts for sure.
      {"\033[<0;1", true, false, REPORT_PARTIAL, 6, 0, 0, 0, false, true},
      {"\033[<", true, false, REPORT_PARTIAL, 3, 0, 0, 0, false, true},
      {"\033[M ", true, false, REPORT_PARTIAL, 4, 0, 0, 0, false, true},
      {"\033[12;3", true, false, REPORT_PARTIAL, 6},
      {"\033[", true, false, REPORT_PARTIAL, 2},
      {"\033", true, false, REPORT_PARTIAL, 1},
      // Broken reports end before the byte that cannot belong to them.
      {"\033[<0;1M", true, false, REPORT_MALFORMED, 7},
      {"\033[<0;1;1;1M", true, false, REPORT_MALFORMED, 11},
      {"\033[<0;1;1x", true, false, REPORT_MALFORMED, 9},
      {"\033[<0;1\r", true, false, REPORT_MALFORMED, 6},
      {"\033[<0;1\033[A", true, false, REPORT_MALFORMED, 6},
      {"\033[<0;0;1M", true, false, REPORT_MALFORMED, 9},
      {"\033[<0;;1M", true, false, REPORT_MALFORMED, 8},
      {"\033[<999999999;1;1M", true, false, REPORT_MALFORMED, 17},
      {"\033[<0;1:2;3M", true, false, REPORT_MALFORMED, 11},
      {"\033[<" + std::string(40, '1'), true, false, REPORT_MALFORMED, 43},
      {"\033[M \r", true, false, REPORT_MALFORMED, 4},
      {"\033[M\001!!", true, false, REPORT_MALFORMED, 3},
      // Focus reports only while asked for; mouse reports only while on.
      {"\033[I", false, true, REPORT_FOCUS_IN, 3},
      {"\033[Ox", true, true, REPORT_FOCUS_OUT, 3},
      {"\033[I", true, false, REPORT_NONE, 0},
      {"\033[<0;12;5M", false, true, REPORT_NONE, 0},
      {"\033[M !!", false, true, REPORT_NONE, 0},
  };
  for (const ScanCase& c : cases) {
    ReportScan r = ScanReport(c.in.data(), static_cast<int>(c.in.size()), false, c.mouse_on, c.focus_on);
    SCOPED_TRACE(Esc(c.in));
    EXPECT_EQ(r.kind, c.kind);
    if (c.kind == REPORT_NONE) continue;
    EXPECT_EQ(r.len, c.len);
    if (c.kind == REPORT_PARTIAL) {
      EXPECT_EQ(r.sure, c.sure);
    }
    if (c.kind != REPORT_MOUSE) continue;
    EXPECT_EQ(r.mouse.code, c.code);
    EXPECT_EQ(r.mouse.x, c.x);
    EXPECT_EQ(r.mouse.y, c.y);
    EXPECT_EQ(r.mouse.release, c.release);
  }
}

TEST(MouseScan, EightBitIntroducerOnlyWhereItCannotBeUtf8) {
  std::string x10 = "\x9bM !!";
  EXPECT_EQ(ScanReport(x10.data(), 5, true, true, false).kind, REPORT_MOUSE);
  EXPECT_EQ(ScanReport(x10.data(), 5, true, true, false).len, 5);
  EXPECT_EQ(ScanReport(x10.data(), 5, false, true, false).kind, REPORT_NONE);
}

// ---- what a window's program gets ----

struct EncodeCase {
  int mode, form;
  MouseReport r;
  std::string out;
};

TEST(MouseEncode, EveryModeAndForm) {
  const MouseReport press{0, 4, 2, false}, release{0, 4, 2, true};
  const MouseReport ctrl{16, 4, 2, false}, drag{32, 4, 2, false}, hover{35, 4, 2, false};
  const MouseReport wheel{65, 4, 2, false}, wheel_up{65, 4, 2, true}, far{0, 300, 2, false};
  const EncodeCase cases[] = {
      {1000, 0, press, "\033[M %#"},
      {1000, 0, release, "\033[M#%#"},
      {1000, 0, ctrl, "\033[M0%#"},
      {1000, 0, drag, ""},
      {1000, 1006, press, "\033[<0;5;3M"},
      {1000, 1006, release, "\033[<0;5;3m"},
      {1000, 1006, ctrl, "\033[<16;5;3M"},
      {1000, 1006, wheel, "\033[<65;5;3M"},
      {1000, 1006, wheel_up, ""},
      {1000, 1015, press, "\033[32;5;3M"},
      {1000, 1015, release, "\033[35;5;3M"},
      // X10 compatibility: presses only, no modifiers.
      {9, 0, ctrl, "\033[M %#"},
      {9, 0, release, ""},
      {9, 1006, drag, ""},
      // Motion: with a button held from 1002, any from 1003.
      {1002, 1006, drag, "\033[<32;5;3M"},
      {1002, 1006, hover, ""},
      {1003, 1006, hover, "\033[<35;5;3M"},
      {1003, 0, hover, "\033[MC%#"},
      // Far columns: the byte form stops at 223, SGR and 1015 do not,
      // UTF-8 at 2015.
      {1000, 0, far, "\033[M \xff#"},
      {1000, 1006, far, "\033[<0;301;3M"},
      {1000, 1015, far, "\033[32;301;3M"},
      {1000, 1005, far, "\033[M \xc5\x8d#"},
      {1000, 1005, MouseReport{0, 3000, 2, false}, "\033[M \xdf\xbf#"},
      {0, 1006, press, ""},
  };
  for (const EncodeCase& c : cases) {
    Window w;
    w.mouse = c.mode;
    w.mouse_encoding = c.form;
    EXPECT_EQ(Esc(EncodeMouse(&w, c.r)), Esc(c.out))
        << "mode " << c.mode << " form " << c.form << " code " << c.r.code << " x " << c.r.x
        << (c.r.release ? " release" : "");
  }
}

// ---- displays and windows ----

// What a libvterm terminal sends for the mouse, in the modes it was put in.
class MouseScreen : public TermScreen {
 public:
  using TermScreen::TermScreen;
  std::string Button(int row, int col, int button, bool pressed, VTermModifier mod = VTERM_MOD_NONE) {
    vterm_mouse_move(vt_, row, col, mod);
    vterm_mouse_button(vt_, button, pressed, mod);
    return Output();
  }
  // Press and release of the first button.
  std::string Click(int row, int col) {
    std::string s = Button(row, col, 1, true);
    return s + Button(row, col, 1, false);
  }
  std::string Move(int row, int col) {
    vterm_mouse_move(vt_, row, col, VTERM_MOD_NONE);
    return Output();
  }
  std::string Focus(bool in) {
    VTermState* st = vterm_obtain_state(vt_);
    in ? vterm_state_focus_in(st) : vterm_state_focus_out(st);
    return Output();
  }

 private:
  std::string Output() {
    char buf[256];
    size_t n = vterm_output_read(vt_, buf, sizeof buf);
    return std::string(buf, n);
  }
};

std::string typed;
void Record(char* buf, int len) { typed.append(buf, static_cast<size_t>(len)); }

class MouseTest : public FanoutTest {
 protected:
  void TearDown() override {
    wins_.clear();
    if (null_fd_ >= 0) close(null_fd_);
    FanoutTest::TearDown();
  }

  // A display on a libvterm terminal; typed bytes are recorded.
  Display* Screen(int cols, int rows, const char* term = "xterm-256color", const char* incap = "") {
    screens_.push_back(std::make_unique<MouseScreen>(cols, rows));
    std::string caps = std::string("dc@:DC@:ic@:IC@:") + incap;
    Display* d = Make(term, caps.c_str(), cols, rows, screens_.back()->ReleaseSlave());
    if (!d) return nullptr;
    owners_.emplace_back(d, screens_.back().get());
    GetTTY(d->tty_fd, &d->old_mode);
    d->new_mode = d->old_mode;
    InitTerm(1);
    d->process_input = Record;
    typed.clear();
    return d;
  }
  MouseScreen* ScreenOf(Display* d) {
    for (auto& [disp, screen] : owners_)
      if (disp == d) return screen;
    return nullptr;
  }
  // A window with a program that takes input (its bytes stay in input_buf).
  Window* Win(int wi, int he, const std::string& modes = "") {
    if (null_fd_ < 0) null_fd_ = open("/dev/null", O_WRONLY);
    wins_.push_back(std::make_unique<TestWin>(wi, he, 0, static_cast<int>(wins_.size()), "w"));
    Window* w = wins_.back()->w;
    w->pty_fd = null_fd_;
    if (!modes.empty()) wins_.back()->Feed(modes);
    return w;
  }
  void Feed(Window* w, const std::string& s) { WriteString(w, s.data(), static_cast<int>(s.size())); }
  // What the program has been given since the last call.
  std::string Given(Window* w) {
    std::string s(w->input_buf, static_cast<size_t>(w->input_len));
    w->input_len = 0;
    return s;
  }
  // Side by side: 80x24 split into columns 0..38 and 40..79, rows 0..22.
  Display* SideBySide(Window* left, Window* right) {
    Display* d = Screen(80, 24);
    if (!d) return nullptr;
    Canvas* l = d->canvas_list;
    SplitCanvas(true);
    Canvas* r = l->next;
    Show(d, r, right);
    Show(d, l, left);
    display = d;
    SetFocusCanvas(l);
    Pass(d);
    return d;
  }
  // One scheduler pass's mode and focus work; what it sent the terminal.
  std::string Pass(Display* d) {
    SyncMouseAndFocus();
    std::string sent(d->out_buf, static_cast<size_t>(Pending(d)));
    EXPECT_TRUE(ScreenOf(d)->Pump(d));
    return sent;
  }
  // Bytes from the terminal, read by the display in one read.
  void Send(Display* d, const std::string& bytes) {
    ASSERT_EQ(write(ScreenOf(d)->master_fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{d->tty_fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    disp_readev_fn(&d->read_event, d);
    if (displays) SyncMouseAndFocus();
  }

  std::vector<std::unique_ptr<MouseScreen>> screens_;
  std::vector<std::pair<Display*, MouseScreen*>> owners_;
  std::vector<std::unique_ptr<TestWin>> wins_;
  int null_fd_ = -1;
};

// The modes a window asks for, and what terminals of each description are
// asked for while it is focused.
TEST_F(MouseTest, TerminalsGetTheRichestModeTheyHave) {
  struct Term {
    const char* name;
    const char* incap;
    const char* sgr;      // sent for the window's 1000 with or without 1006
    const char* x10;
  };
  const Term terms[] = {
      {"xterm-256color", "", "\033[?1006h\033[?1000h", "\033[?1006h\033[?1000h"},
      {"xterm-256color", "Km=\\E[M:", "\033[?1000h", "\033[?1000h"},
      {"xterm-256color", "Km@:", "", ""},
      {"vt100", "", "", ""},
      {"vt100", "Km=\\E[<:", "\033[?1006h\033[?1000h", "\033[?1006h\033[?1000h"},
  };
  for (const Term& t : terms) {
    for (bool sgr : {true, false}) {
      Display* d = Screen(40, 10, t.name, t.incap);
      ASSERT_TRUE(d);
      Window* w = Win(40, 9);
      Show(d, d->canvas_list, w);
      Take();
      Feed(w, sgr ? "\033[?1006h\033[?1000h" : "\033[?1000h");
      EXPECT_EQ(Esc(Take()), Esc(sgr ? t.sgr : t.x10)) << t.name << " " << t.incap;
      Feed(w, "\033[?1000l");
      std::string off = Take();
      EXPECT_EQ(d->mouse, 0);
      EXPECT_EQ(off.find("h"), std::string::npos) << Esc(off);
      display = d;
      FreeDisplay();
      owners_.clear();
    }
  }
}

TEST_F(MouseTest, TrackingFollowsTheWindowsShownAndTheirModes) {
  Window* left = Win(39, 23);
  Window* right = Win(40, 23);
  Display* d = SideBySide(left, right);
  ASSERT_TRUE(d);
  struct Step {
    Window* w;
    const char* seq;
    int mouse;  // the terminal's tracking afterwards
  };
  const Step steps[] = {
      {right, "\033[?1003h", 0},     // not focused: nothing asked yet
      {left, "\033[?9h", 1003},      // the focused one asks; right needs motion
      {right, "\033[?1003l", 1000},
      {right, "\033[?1002h", 1002},
      {left, "\033[?9l", 0},
      {left, "\033[?1000h", 1002},
      {left, "\033c", 0},            // a reset ends it
  };
  for (const Step& s : steps) {
    Feed(s.w, s.seq);
    Pass(d);
    EXPECT_EQ(d->mouse, s.mouse) << Esc(s.seq);
  }
  // Copy mode and the pages take the mouse back while they are open.
  Feed(left, "\033[?1000h");
  Pass(d);
  EXPECT_EQ(d->mouse, 1002);
  static const LayerFuncs page = {.Process = DefProcess, .Abort = nullptr, .RedisplayLine = DefRedisplayLine,
                                  .ClearLine = DefClearLine, .Rewrite = DefRewrite, .Resize = DefResize,
                                  .Restore = DefRestore};
  display = d;
  flayer = d->focus_canvas->layer;
  ASSERT_EQ(InitOverlayPage(8, &page, 0), 0);
  Pass(d);
  EXPECT_EQ(d->mouse, 0);
  ExitOverlayPage();
  Pass(d);
  EXPECT_EQ(d->mouse, 1002);
}

// The round trip: libvterm in the modes the display set sends clicks,
// drags and wheel turns; each reaches the window under the pointer in the
// window's own form, at its coordinates.
TEST_F(MouseTest, ClicksReachTheWindowUnderThePointer) {
  Window* left = Win(39, 23, "\033[?1000h");
  Window* right = Win(40, 23, "\033[?1002h\033[?1006h");
  Display* d = SideBySide(left, right);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->mouse, 1002);
  MouseScreen* t = ScreenOf(d);
  ASSERT_TRUE(t);

  Send(d, t->Button(5, 50, 1, true));
  EXPECT_EQ(Esc(Given(right)), Esc("\033[<0;11;6M")) << "right region starts at column 40";
  EXPECT_EQ(Given(left), "");
  Send(d, t->Move(5, 60));
  EXPECT_EQ(Esc(Given(right)), Esc("\033[<32;21;6M"));
  // A drag past the region's edge stays with the window, at its edge.
  Send(d, t->Move(7, 10));
  EXPECT_EQ(Esc(Given(right)), Esc("\033[<32;1;8M"));
  Send(d, t->Button(7, 10, 1, false));
  EXPECT_EQ(Esc(Given(right)), Esc("\033[<0;1;8m"));
  EXPECT_EQ(Given(left), "");

  // The left window asked for the X10 form.
  Send(d, t->Button(2, 3, 3, true));
  EXPECT_EQ(Esc(Given(left)), Esc("\033[M\"$#"));
  Send(d, t->Button(2, 3, 3, false));
  EXPECT_EQ(Esc(Given(left)), Esc("\033[M#$#"));
  // Motion without 1002 is not passed on.
  std::string stroke = t->Button(2, 3, 1, true);
  stroke += t->Move(2, 8);
  stroke += t->Button(2, 8, 1, false);
  Send(d, stroke);
  EXPECT_EQ(Esc(Given(left)), Esc("\033[M $#\033[M#)#"));
  Send(d, t->Button(9, 45, 5, true));
  EXPECT_EQ(Esc(Given(right)), Esc("\033[<65;6;10M"));

  // The separator, the captions and the message line belong to no window.
  for (auto [row, col] : {std::pair{4, 39}, std::pair{23, 10}, std::pair{23, 60}}) {
    Send(d, t->Click(row, col));
    EXPECT_EQ(Given(left) + Given(right), "") << row << "," << col;
  }
  EXPECT_EQ(typed, "") << "reports are never typed";
  EXPECT_EQ(d->focus_canvas, d->canvas_list) << "without mousetrack a click does not move the focus";
}

TEST_F(MouseTest, BrokenAndSplitReportsLoseNoKeys) {
  Window* left = Win(39, 23, "\033[?1000h\033[?1006h");
  Window* right = Win(40, 23, "\033[?1000h\033[?1006h");
  Display* d = SideBySide(left, right);
  ASSERT_TRUE(d);
  struct Case {
    std::vector<std::string> reads;
    std::string typed, left, right;
  };
  const Case cases[] = {
      {{"a\033[<0;5", "1;6Mb"}, "ab", "", "\033[<0;11;6M"},
      {{"\033[<0;51;6", "m"}, "", "", "\033[<0;11;6m"},
      {{"\033[<0;5\r"}, "\r", "", ""},
      {{"q\033[<0;5;6;7Mw"}, "qw", "", ""},
      {{"\033[<0;5\033[A"}, "\033[A", "", ""},
      {{"\033[M \033OB"}, "\033OB", "", ""},
      {{"\033[<0;5;6xz"}, "z", "", ""},
      {{"\033[<" + std::string(60, '9') + "M!"}, "!", "", ""},
      {{"\033[<0;0;0M\033[<0;999;999M"}, "", "", ""},
      {{"\033[2~\033[1;5A\033"}, "\033[2~\033[1;5A\033", "", ""},
      {{"\033[<0;3;3M\033[<0;3;3m"}, "", "\033[<0;3;3M\033[<0;3;3m", ""},
  };
  for (const Case& c : cases) {
    typed.clear();
    for (const std::string& r : c.reads) Send(d, r);
    SCOPED_TRACE(Esc(c.reads[0]));
    EXPECT_EQ(Esc(typed), Esc(c.typed));
    EXPECT_EQ(Esc(Given(left)), Esc(c.left));
    EXPECT_EQ(Esc(Given(right)), Esc(c.right));
    EXPECT_EQ(d->report_held, "");
  }
  // A read that filled its buffer may have cut any sequence: its last
  // ESC [ waits for the next read.
  left->input_len = IOSIZE - 3;
  typed.clear();
  Send(d, "x\033[");
  EXPECT_EQ(typed, "x");
  left->input_len = 0;
  Send(d, "<0;42;2M");
  EXPECT_EQ(typed, "x");
  EXPECT_EQ(Esc(Given(right)), Esc("\033[<0;2;2M"));
  // Not cut: ESC [ was typed as it is.
  Send(d, "\033[");
  EXPECT_EQ(Esc(typed), Esc("x\033["));
  // Once the programs are done with the mouse, reports still on their way
  // are not typed either.
  typed.clear();
  Feed(left, "\033[?1000l");
  Feed(right, "\033[?1000l");
  Pass(d);
  ASSERT_EQ(d->mouse, 0);
  Send(d, "\033[<35;3;3Mk\033[<0;60;3m");
  EXPECT_EQ(typed, "k");
  EXPECT_EQ(Given(left) + Given(right), "");
}

TEST_F(MouseTest, MousetrackSelectsTheRegionClicked) {
  Window* left = Win(39, 23);
  Window* right = Win(40, 23, "\033[?1000h\033[?1006h");
  Display* d = SideBySide(left, right);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->mouse, 0) << "the focused window does not ask";
  d->mousetrack = 1;
  Pass(d);
  EXPECT_EQ(d->mouse, 1000) << "asked for the clicks that select regions";
  MouseScreen* t = ScreenOf(d);
  Canvas* lcv = d->canvas_list;
  Canvas* rcv = lcv->next;

  Send(d, t->Click(3, 45));
  EXPECT_EQ(d->focus_canvas, rcv);
  EXPECT_EQ(d->fore, right);
  EXPECT_EQ(Esc(Given(right)), Esc("\033[<0;6;4M\033[<0;6;4m")) << "the click goes on to a window that asked";
  Send(d, t->Click(3, 10));
  EXPECT_EQ(d->focus_canvas, lcv);
  EXPECT_EQ(Given(left), "") << "a window that did not ask gets nothing";
  EXPECT_EQ(d->mouse, 1000);
  // A caption selects its region too.
  Send(d, t->Click(23, 60));
  EXPECT_EQ(d->focus_canvas, rcv);
  EXPECT_EQ(Given(right), "");
  EXPECT_EQ(typed, "");

  d->mousetrack = 0;
  display = d;
  SetFocusCanvas(lcv);
  Pass(d);
  EXPECT_EQ(d->mouse, 0);
}

TEST_F(MouseTest, ReportsFollowTheWindowToAnotherDisplay) {
  Window* w = Win(300, 23, "\033[?1002h\033[?1006h");
  Display* wide = Screen(300, 24);
  ASSERT_TRUE(wide);
  Show(wide, wide->canvas_list, w);
  Display* old = Screen(80, 24, "xterm-256color", "Km=\\E[M:");
  ASSERT_TRUE(old);
  Show(old, old->canvas_list, w);
  std::string sent = Pass(wide);
  EXPECT_NE(sent.find("\033[?1006h\033[?1002h"), std::string::npos) << Esc(sent);
  sent = Pass(old);
  EXPECT_NE(sent.find("\033[?1002h"), std::string::npos) << Esc(sent);
  EXPECT_EQ(sent.find("\033[?1006h"), std::string::npos) << Esc(sent);
  // Each terminal reports in its own form; the window gets its own.
  Send(old, ScreenOf(old)->Button(4, 70, 1, true));
  EXPECT_EQ(Esc(Given(w)), Esc("\033[<0;71;5M"));
  Send(old, ScreenOf(old)->Button(4, 70, 1, false));
  EXPECT_EQ(Esc(Given(w)), Esc("\033[<0;71;5m"));
  // SGR has no column limit.
  Send(wide, ScreenOf(wide)->Button(4, 250, 1, true));
  EXPECT_EQ(Esc(Given(w)), Esc("\033[<0;251;5M"));
}

TEST_F(MouseTest, NoClicksFromAUserTheWriteLockKeepsOut) {
  Window* w = Win(80, 23, "\033[?1000h\033[?1006h");
  Display* d = Screen(80, 24);
  ASSERT_TRUE(d);
  Show(d, d->canvas_list, w);
  Pass(d);
  AclUser other{};
  w->write_lock = 2;
  w->write_lock_user = &other;
  Send(d, ScreenOf(d)->Button(1, 1, 1, true));
  EXPECT_EQ(Given(w), "");
  w->write_lock_user = d->user;
  Send(d, ScreenOf(d)->Button(1, 1, 1, false));
  EXPECT_EQ(Esc(Given(w)), Esc("\033[<0;2;2m"));
  w->write_lock = 0;
  w->write_lock_user = nullptr;
}

TEST_F(MouseTest, FocusEventsForRegionsAndTerminal) {
  Window* left = Win(39, 23);
  Window* right = Win(40, 23);
  Display* d = SideBySide(left, right);
  ASSERT_TRUE(d);
  MouseScreen* t = ScreenOf(d);
  EXPECT_EQ(d->focus_reports, 0);
  Feed(right, "\033[?1004h");
  EXPECT_EQ(Esc(Pass(d)), Esc("\033[?1004h")) << "a shown window asks, focused or not";
  EXPECT_EQ(Given(right), "") << "asking tells nothing yet";
  Feed(left, "\033[?1004h");

  display = d;
  SetFocusCanvas(d->canvas_list->next);
  Pass(d);
  EXPECT_EQ(Esc(Given(left)), Esc("\033[O"));
  EXPECT_EQ(Esc(Given(right)), Esc("\033[I"));

  // The terminal's own reports, in libvterm's form, are not typed.
  Send(d, "a" + t->Focus(false) + "b");  // one call: no order to keep
  EXPECT_EQ(typed, "ab");
  EXPECT_EQ(Esc(Given(right)), Esc("\033[O"));
  EXPECT_EQ(Given(left), "");
  Send(d, t->Focus(true));
  EXPECT_EQ(Esc(Given(right)), Esc("\033[I"));
  EXPECT_EQ(typed, "ab");
  // Out and back in within one read: both are told, in order.
  Send(d, "\033[Oc\033[I");
  EXPECT_EQ(Esc(Given(right)), Esc("\033[O\033[I"));
  EXPECT_EQ(typed, "abc");

  // Another window selected in the focused region.
  Window* other = Win(40, 23);
  Show(d, d->focus_canvas, other);
  Pass(d);
  EXPECT_EQ(Esc(Given(right)), Esc("\033[O"));
  Show(d, d->focus_canvas, right);
  Pass(d);
  EXPECT_EQ(Esc(Given(right)), Esc("\033[I"));

  // Windows that no longer want them: the terminal stops reporting.
  Feed(right, "\033[?1004l");
  Feed(left, "\033[?1004l");
  EXPECT_EQ(Esc(Pass(d)), Esc("\033[?1004l"));
}

TEST_F(MouseTest, FocusEventsWithoutTheCapability) {
  Display* d = Screen(80, 24, "vt100");
  ASSERT_TRUE(d);
  Window* w = Win(80, 23, "\033[?1004h");
  Show(d, d->canvas_list, w);
  Take();
  Pass(d);
  EXPECT_EQ(d->focus_reports, 0);
  EXPECT_EQ(Esc(Take()), "");
  EXPECT_EQ(Esc(Given(w)), Esc("\033[I")) << "shown in the focused region";
  // ESC [ O from a terminal never asked for it is a key like any other.
  Send(d, "\033[O");
  EXPECT_EQ(Esc(typed), Esc("\033[O"));
  // Region focus still counts: the window leaves when its display goes.
  display = d;
  FreeDisplay();
  owners_.clear();
  SyncMouseAndFocus();
  EXPECT_EQ(Esc(Given(w)), Esc("\033[O"));
}

}  // namespace
