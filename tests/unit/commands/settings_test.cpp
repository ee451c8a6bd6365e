// Settings commands read back: each command line either changes the
// setting to what it says, or reports the error and changes nothing.
// Without a display for the session-wide settings; with one for the
// display's own settings and its size.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "cmdtest.h"
#include "commands/attrcolor.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/sched.h"
#include "display/canvas.h"
#include "display/draw.h"
#include "display/status.h"
#include "display/termcap.h"
#include "vt/ansi.h"
#include "vt/resize.h"

namespace {

std::string Num(int v) { return std::to_string(v); }
std::string Str(const char* s) { return s ? s : "(none)"; }
// Joins a null-terminated argument vector with single spaces, as in "cmatrix -b -s"; a null vector
// gives "(none)".
std::string Argv(char** v) {
  if (!v) return "(none)";
  std::string s;
  for (; *v; v++) s += (s.empty() ? "" : " ") + std::string(*v);
  return s;
}

// One command line and what it must do. The wanted value is optional because an empty string is
// something a reader can return; nullopt means the reader must give the same text before and
// after. An empty msg means the command must print nothing.
struct Case {
  const char* line;
  std::function<std::string()> read;
  std::optional<std::string> want;  // none: unchanged
  std::string msg;                  // what the command printed
};

// Fixture for table-driven checks: RunAll runs the rows in order without a reset between them, so
// one row can report or toggle what the row before it set.
class Settings : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    ShellProg = ShellArgs[0] = nullptr;
  }
  void TearDown() override {
    ResetSettings();
    mchar_so = saved_so_;
    // The idle rows leave a command stored in idleaction, which would otherwise carry over to
    // later tests.
    ClearAction(&idleaction);
    CmdTest::TearDown();
  }
  static void RunAll(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; i++) {
      const Case& c = cases[i];
      std::string before = c.read();
      std::string msg = Messages([&] { RunLine(c.line); });
      EXPECT_EQ(c.read(), c.want.value_or(before)) << c.line;
      EXPECT_EQ(msg, c.msg) << c.line;
    }
  }
  // Copied when the fixture object is built, which is before SetUp and anew for each test, so
  // TearDown puts back the value the test began with.
  mchar saved_so_ = mchar_so;
};

TEST_F(Settings, DefaultsOfNewWindows) {
  // Builds a reader from a pointer to member: f(&NewWindow::gr) returns a function that reads
  // nwin_default.gr when called, not when the table is built. The inner lambda captures field by
  // value because the outer call has returned by then.
  auto f = [](int NewWindow::*field) { return [field] { return Num(nwin_default.*field); }; };
  // Some commands store more than on and off: defwritelock auto, on and off give 1, 2 and 0, and
  // deflogin always gives 3. The argument of defmode is octal, so 600 is stored as 6*64 = 384,
  // which Num(0600) also gives; 1000 is octal but refused as a mode, while 9 is not an octal
  // digit.
  const Case cases[] = {
      {"defbce on", f(&NewWindow::bce), "1", ""},
      {"defbce yes", f(&NewWindow::bce), std::nullopt, ": defbce: invalid argument. Give 'on' or 'off'"},
      {"defc1 off", f(&NewWindow::c1), "0", ""},
      {"defgr on", f(&NewWindow::gr), "1", ""},
      {"deflog on", f(&NewWindow::logging), "1", ""},
      {"defwrap off", f(&NewWindow::wrap), "0", ""},
      {"defmonitor on", f(&NewWindow::monitor), "1", ""},
      {"defsilence on", f(&NewWindow::silence), "1", ""},
      {"defscrollback 1000", f(&NewWindow::hist_height), "1000", ""},
      {"defscrollback 10x", f(&NewWindow::hist_height), std::nullopt,
       ": defscrollback: invalid argument. Give numeric argument."},
      {"defslowpaste 20", f(&NewWindow::paste_delay), "20", ""},
      {"defwritelock auto", f(&NewWindow::write_lock), "1", ""},
      {"defwritelock on", f(&NewWindow::write_lock), "2", ""},
      {"defwritelock off", f(&NewWindow::write_lock), "0", ""},
      {"defwritelock never", f(&NewWindow::write_lock), std::nullopt,
       ": defwritelock: invalid argument. Give 'on' or 'off'"},
      {"deflogin on", f(&NewWindow::login), "1", ""},
      {"deflogin always", f(&NewWindow::login), "3", ""},
      {"deflogin attached", f(&NewWindow::login), "1", ""},
      {"deflogin off", f(&NewWindow::login), "0", ""},
      {"deflogin sometimes", f(&NewWindow::login), std::nullopt, ": deflogin: invalid argument. Give 'on' or 'off'"},
      {"defflow auto", f(&NewWindow::flow), "4", ""},
      {"defflow off", f(&NewWindow::flow), "0", ""},
      {"defflow on", f(&NewWindow::flow), "1", ""},
      {"defflow maybe interrupt", f(&NewWindow::flow), std::nullopt, ": defflow: invalid argument. Give 'on' or 'off'"},
      {"defutf8 on", f(&NewWindow::encoding), "8", ""},
      {"defutf8 off", f(&NewWindow::encoding), "0", ""},
      {"defutf8 both", f(&NewWindow::encoding), std::nullopt, ": defutf8: invalid argument. Give 'on' or 'off'"},
      {"defhstatus 'job %n'", [] { return Str(nwin_default.hstatus); }, "job %n", ""},
      {"defhstatus", [] { return Str(nwin_default.hstatus); }, std::nullopt, "default hstatus is 'job %n'"},
      {"defhstatus ''", [] { return Str(nwin_default.hstatus); }, "(none)", ""},
      {"defcharset BBBB02", [] { return Str(nwin_default.charset); }, "BBBB02", ""},
      {"defcharset", [] { return Str(nwin_default.charset); }, std::nullopt, "default charset is 'BBBB02'"},
      {"defcharset BBBBBBB", [] { return Str(nwin_default.charset); }, std::nullopt,
       ": defcharset: string has illegal size."},
      {"defcharset BBBB9", [] { return Str(nwin_default.charset); }, std::nullopt,
       ": defcharset: illegal mapping number."},
      {"defmode 600", [] { return Num(TtyMode); }, Num(0600), ""},
      {"defmode 1000", [] { return Num(TtyMode); }, std::nullopt, ": mode: Invalid tty mode 1000"},
      {"defmode 9", [] { return Num(TtyMode); }, std::nullopt, ": defmode: argument is not octal."},
      {"defshell /bin/zsh", [] { return Str(ShellProg) + " " + Str(ShellArgs[0]); }, "/bin/zsh /bin/zsh", ""},
  };
  RunAll(cases, std::size(cases));
}

TEST_F(Settings, SessionSettings) {
  // Shows the idle timeout in milliseconds and the name of the command it runs, found by using
  // cmd_number as an index into comms. After "idle 10 windows" it reads "10000 windows".
  auto idle = [] { return Num(idletimo) + " " + comms[static_cast<size_t>(idleaction.cmd_number)].name; };
  // A bare altscreen or clipboard flips the switch, while a bare printcmd or idle reports. Seconds
  // given to defnonblock become milliseconds, so 2.5 gives 2500; off gives -1. An idle line that
  // is refused must leave both parts alone, so "idle 3 select 1 2" keeps 10000 and windows. "idle
  // 0" and "idle off" clear the timeout but keep the command.
  const Case cases[] = {
      {"altscreen on", [] { return Num(use_altscreen); }, "1", ""},
      {"altscreen", [] { return Num(use_altscreen); }, "0", ""},
      {"altscreen both", [] { return Num(use_altscreen); }, std::nullopt, ": altscreen: invalid argument. Give 'on' or 'off'"},
      {"clipboard off", [] { return Num(use_clipboard); }, "0", ""},
      {"clipboard", [] { return Num(use_clipboard); }, "1", ""},
      {"clipboard maybe", [] { return Num(use_clipboard); }, std::nullopt, ": clipboard: invalid argument. Give 'on' or 'off'"},
      {"compacthist on", [] { return Num(compacthist); }, "1", ""},
      {"compacthist off", [] { return Num(compacthist); }, "0", ""},
      {"printcmd", [] { return Str(printcmd); }, std::nullopt, "using termcap entries for printing"},
      {"printcmd 'lpr -h'", [] { return Str(printcmd); }, "lpr -h", ""},
      {"printcmd", [] { return Str(printcmd); }, std::nullopt, "using 'lpr -h' as print command"},
      {"printcmd ''", [] { return Str(printcmd); }, "(none)", ""},
      {"defnonblock 2.5", [] { return Num(defnonblock); }, "2500", ""},
      {"defnonblock off", [] { return Num(defnonblock); }, "-1", ""},
      {"defnonblock on", [] { return Num(defnonblock); }, "1000", ""},
      {"defnonblock soon", [] { return Num(defnonblock); }, std::nullopt, ": defnonblock: invalid argument. Give 'on' or 'off'"},
      {"defnonblock 1.x", [] { return Num(defnonblock); }, std::nullopt,
       ": defnonblock: invalid argument. Give floating point argument."},
      {"defobuflimit 1024", [] { return Num(defobuflimit); }, "1024", ""},
      {"defobuflimit lots", [] { return Num(defobuflimit); }, std::nullopt,
       ": defobuflimit: invalid argument. Give numeric argument."},
      {"defautonuke on", [] { return Num(defautonuke); }, "1", ""},
      {"defautonuke 1", [] { return Num(defautonuke); }, std::nullopt, ": defautonuke: invalid argument. Give 'on' or 'off'"},
      {"defmousetrack on", [] { return Num(defmousetrack); }, "1", ""},
      {"defmousetrack", [] { return Num(defmousetrack); }, std::nullopt, ": defmousetrack: one argument required"},
      {"blankerprg cmatrix -b -s", [] { return Argv(blankerprg); }, "cmatrix -b -s", ""},
      {"blankerprg ''", [] { return Argv(blankerprg); }, "(none)", ""},
      {"idle", idle, std::nullopt, "idle off"},
      {"idle 10 windows", idle, "10000 windows", ""},
      {"idle", idle, std::nullopt, "idle timeout 10s, windows"},
      {"idle 3 frobnicate", idle, std::nullopt, ": idle: unknown command 'frobnicate'"},
      {"idle 3 select 1 2", idle, std::nullopt, ": select: no or one argument required"},
      {"idle 0", idle, "0 windows", ""},
      {"idle 20 blanker", idle, "20000 blanker", ""},
      {"idle off", idle, "0 blanker", ""},
      {"version", [] { return std::string(); }, "", "plexer 4.1.00 (test)"},
  };
  std::snprintf(version, sizeof version, "%s", "4.1.00 (test)");
  RunAll(cases, std::size(cases));
}

TEST_F(Settings, AttributeColours) {
  // The rows check exact slots and the exact mask, so the table and nattr2color both start from
  // zero.
  for (auto& a : attr2color)
    for (int& v : a) v = 0;
  nattr2color = 0;
  auto slot = [](int bit, int variant) {
    return [=] { return Num(attr2color[bit][variant]) + " " + Num(nattr2color); };
  };
  const int red = ParseAttrColor("R", nullptr, 0);
  ASSERT_NE(red, -1);
  const std::string r = Num(red);
  // A colour in slot n turns on bit n of the mask: b is slot 2 and gives 4, u is slot 1 and gives
  // 2, and slot 7 adds 128, which makes 130. The two places after the letter choose the variant:
  // "d." is 1, ".d" is 2, "dd" is 3 and nothing is 0. Without a colour the slot is cleared and its
  // mask bit goes off.
  const Case cases[] = {
      {"attrcolor b R", slot(2, 0), r + " 4", ""},
      {"attrcolor b", slot(2, 0), "0 0", ""},
      {"attrcolor ud. R", slot(1, 1), r + " 2", ""},
      {"attrcolor u.d R", slot(1, 2), r + " 2", ""},
      {"attrcolor 7dd R", slot(7, 3), r + " 130", ""},
      {"attrcolor I R", slot(7, 0), r + " 130", ""},
      {"attrcolor q R", slot(2, 0), std::nullopt, ": attrcolor: unknown attribute 'q'."},
      {"attrcolor bx. R", slot(2, 0), std::nullopt, ": attrcolor: unknown attribute 'bx.'."},
      {"attrcolor b Z", slot(2, 0), std::nullopt, "illegal color descriptor: 'Z'"},
  };
  RunAll(cases, std::size(cases));

  // A bold cell drawn with "b R": bright red foreground, background kept.
  mchar c{'x', A_BD, 0, 0x99 ^ 0x40, 0};  // foreground 9 (default), background 4
  ApplyAttrColor(red, &c);
  // Colours are stored XORed with 0x99. Decoded, the cell goes from 0x40 to 0x41: the high digit,
  // the background, stays 4 and the low digit, the foreground, becomes 1. The brightness is in the
  // A_BFG attribute, not in the colour byte.
  EXPECT_EQ(c.color ^ 0x99, 0x41);
  EXPECT_TRUE(c.attr & A_BFG);

  EXPECT_EQ(Messages([] { RunLine("sorendition =b kw"); }), "");
  EXPECT_EQ(mchar_so.attr, A_BD);
  // The equals sign replaces the attributes and b is bold. In kw the first letter is the
  // background and the second the foreground, so black and white decode to 0x07.
  EXPECT_EQ(mchar_so.color ^ 0x99, 0x07);
  EXPECT_EQ(Messages([] { RunLine("sorendition"); }), "Standout attributes 0x04  color 0x07");
  EXPECT_EQ(Messages([] { RunLine("sorendition +Q"); }), "Illegal attribute specifier 'Q'");
  EXPECT_EQ(mchar_so.attr, A_BD);
}

// A display without a terminal: its output stays in the buffer.
class DisplaySettings : public Settings {
 protected:
  void SetUp() override {
    Settings::SetUp();
    SchedReset();
    // Sizes and capabilities must come from the arguments of Make, so values inherited from the
    // shell are removed.
    unsetenv("COLUMNS");
    unsetenv("LINES");
    unsetenv("PLEXERCAP");
    MsgMinWait = 0;
  }
  void TearDown() override {
    // FreeDisplay works on the global display, so the head of the list is made current on each
    // turn, until the list is empty.
    while (displays) {
      display = displays;
      FreeDisplay();
    }
    std::free(extra_incap);
    extra_incap = nullptr;
    SchedReset();
    Settings::TearDown();
  }
  // Builds a display of w columns and h lines, with the capabilities in incap added to the
  // terminal type, or none for null. The order counts: extra_incap must be in place before
  // InitTermcap, and the canvas is made once the size is known. The caller frees extra_incap
  // before making another display that has its own.
  Display* Make(const char* incap, int w, int h) {
    extra_incap = incap ? SaveStr(incap) : nullptr;
    Display* d = MakeDisplay(&owner, "/dev/pts/test", "xterm-256color", -1, 0, nullptr);
    EXPECT_NE(d, nullptr);
    EXPECT_EQ(InitTermcap(w, h), 0);
    EXPECT_EQ(MakeDefaultCanvas(), 0);
    return d;
  }
  // The message the line showed on the display, "" for none.
  static std::string Shown(const std::string& line) {
    Display* d = display;
    if (d->status) RemoveStatus();
    // Emptied so that the text of an earlier command is not taken for the answer to this one.
    if (d->last_message) d->last_message[0] = 0;
    RunLine(line);
    display = d;
    return d->last_message ? d->last_message : "";
  }
};

TEST_F(DisplaySettings, SizeCommands) {
  // WS sets the window size, with the height as first number and the width as second. Z0 and Z1
  // switch the terminal to 132 and to 80 columns.
  const char* resizable = "WS=\\E[8;%d;%dt:Z0=\\E[?3h:Z1=\\E[?3l";
  struct SizeCase {
    const char* caps;
    int w, h;
    const char* line;
    int want_w, want_h;
    const char* msg;
  };
  // A bare command picks between 24 and 42 lines, or 80 and 132 columns. From one of the two it
  // goes to the other, and from a size between them to the nearer: 30 lines are 6 from 24 and 12
  // from 42, so 24 wins, while 34 gives 42. The first number belongs to the named side, so "height
  // 50 100" means 100x50. With -d the size changes even without a capability.
  const SizeCase cases[] = {
      {resizable, 80, 30, "height", 80, 24, ""},
      {resizable, 80, 34, "height", 80, 42, ""},
      {resizable, 80, 24, "height", 80, 42, ""},
      {resizable, 80, 42, "height", 80, 24, ""},
      {resizable, 80, 24, "height 50 100", 100, 50, ""},
      {resizable, 80, 24, "width", 132, 24, ""},
      {resizable, 132, 24, "width", 80, 24, ""},
      {resizable, 100, 24, "width", 80, 24, ""},
      {resizable, 120, 24, "width", 132, 24, ""},
      {resizable, 80, 24, "width 100 30", 100, 30, ""},
      {"Z0=\\E[?3h:Z1=\\E[?3l", 80, 24, "width 132", 132, 24, ""},
      {nullptr, 80, 24, "width 132", 80, 24, "Your termcap does not specify how to change the terminal's width to 132."},
      {nullptr, 80, 24, "height 30", 80, 24, "Your termcap does not specify how to change the terminal's height to 30."},
      {nullptr, 80, 24, "width 100 30", 80, 24,
       "Your termcap does not specify how to change the terminal's resolution to 100x30."},
      {nullptr, 80, 24, "width -d 100 30", 100, 30, ""},
      {resizable, 80, 24, "width 0", 80, 24, "Illegal width"},
      {resizable, 80, 24, "height 20 x", 80, 24, "Illegal width"},
      {resizable, 80, 24, "height 99999", 80, 24, "Illegal height"},
      {resizable, 80, 24, "width -x", 80, 24, ": width: unknown option -x"},
      {resizable, 80, 24, "width 1 2 3", 80, 24, ": width: too many arguments"},
  };
  for (const SizeCase& c : cases) {
    Display* d = Make(c.caps, c.w, c.h);
    EXPECT_EQ(Shown(c.line), c.msg) << c.line << " on " << c.w << "x" << c.h;
    EXPECT_EQ(d->width, c.want_w) << c.line << " on " << c.w << "x" << c.h;
    EXPECT_EQ(d->height, c.want_h) << c.line << " on " << c.w << "x" << c.h;
    display = d;
    FreeDisplay();
    std::free(extra_incap);
    extra_incap = nullptr;
  }
}

TEST_F(DisplaySettings, OutputPolicyOfTheDisplay) {
  Display* d = Make(nullptr, 80, 24);
  d->encoding = 0;
  auto nb = [d] { return Num(d->nonblock); };
  auto limit = [d] { return Num(d->obuflimit) + " " + Num(d->out_max_pending); };
  auto nuke = [d] { return Num(d->auto_nuke); };
  auto track = [d] { return Num(d->mousetrack); };
  struct DCase {
    const char* line;
    std::function<std::string()> read;
    std::string want;  // empty: unchanged
    std::string msg;
  };
  const std::string size = Num(d->out_size);
  // A bare nonblock toggles between a timeout of 1000 ms and blocking mode, stored as -1; 0 is
  // nonblocking without a timeout. Setting obuflimit also sets out_max_pending, to the buffer size
  // minus the limit.
  const DCase cases[] = {
      {"nonblock", nb, "1000", "display set to nonblocking mode, 1s timeout"},
      {"nonblock", nb, "-1", "display set to blocking mode"},
      {"nonblock 0", nb, "0", "display set to nonblocking mode, no timeout"},
      {"nonblock 2.5", nb, "2500", "display set to nonblocking mode, 2.5s timeout"},
      {"nonblock later", nb, "", ": nonblock: invalid argument. Give 'on' or 'off'"},
      {"obuflimit", limit, "", "Limit is 256, current buffer size is " + size},
      {"obuflimit 1000", limit, "1000 " + Num(d->out_size - 1000), "Limit set to 1000"},
      {"obuflimit -5", limit, "", ": obuflimit: invalid argument. Give numeric argument."},
      {"autonuke on", nuke, "1", "Autonuke turned on"},
      {"autonuke maybe", nuke, "", ": autonuke: invalid argument. Give 'on' or 'off'"},
      {"mousetrack", track, "", "Mouse tracking is off"},
      {"mousetrack on", track, "1", "Mouse tracking is on"},
      {"mousetrack sometimes", track, "", ": mousetrack: invalid argument. Give 'on' or 'off'"},
      {"mousetrack", track, "", "Mouse tracking is on"},
  };
  for (const DCase& c : cases) {
    std::string before = c.read();
    EXPECT_EQ(Shown(c.line), c.msg) << c.line;
    EXPECT_EQ(c.read(), c.want.empty() ? before : c.want) << c.line;
  }
  // The limit holds against the real buffer while a message parks it.
  Msg(0, "%s", "a message");
  ASSERT_EQ(d->out_size, 0);
  Shown("obuflimit 700");
  RemoveStatus();
  // The command ran while the buffer size was 0, which would give 0 - 700. The value must follow
  // the real size, which is back once the message is removed.
  EXPECT_EQ(d->out_max_pending, d->out_size - 700);
  Shown("obuflimit 1000");
  // Defaults reach the display only from a configuration file or -X.
  EXPECT_EQ(Shown("defobuflimit 512"), "Default limit set to 512");
  EXPECT_EQ(d->obuflimit, 1000);
  rc_name = "-X";
  Shown("defobuflimit 600");
  Shown("defnonblock 3");
  Shown("defautonuke off");
  Shown("defmousetrack off");
  rc_name = "";
  EXPECT_EQ(d->obuflimit, 600);
  EXPECT_EQ(d->out_max_pending, d->out_size - 600);
  EXPECT_EQ(d->nonblock, 3000);
  EXPECT_EQ(d->auto_nuke, 0);
  EXPECT_EQ(d->mousetrack, 0);
}

// Lives outside the fixture because Process is a plain function without access to it; the test
// clears it before use.
std::string typed;
void TypedProcess(char** buf, int* len) {
  typed.append(*buf, static_cast<size_t>(*len));
  *buf += *len;
  *len = 0;
}

TEST_F(DisplaySettings, XonAndXoffAreTypedIntoTheFocusedLayer) {
  Display* d = Make(nullptr, 80, 24);
  const LayerFuncs typed_lf = {.Process = TypedProcess};
  Layer l;
  l.funcs = &typed_lf;
  d->focus_canvas->layer = &l;
  typed.clear();
  RunLine("xoff");
  RunLine("xon");
  // xoff sends Ctrl-S, 0x13, and xon sends Ctrl-Q, 0x11, in the order of the commands.
  EXPECT_EQ(typed, "\x13\x11");
  // The layer l is a local, so the canvas gets its own blank layer back before the test returns
  // and TearDown frees the display.
  d->focus_canvas->layer = &d->focus_canvas->blank;
}

TEST_F(DisplaySettings, DefflowInterruptGivesFlowControlledTerminalsTheirInterruptKey) {
  Display* on = Make(nullptr, 80, 24);
  Display* off = Make(nullptr, 80, 24);
  for (Display* d : {on, off}) {
    // The original mode has Ctrl-C as interrupt key, while the mode in use has the key disabled
    // and ISIG off.
    d->old_mode.tio.c_cc[VINTR] = 3;
    d->new_mode.tio.c_cc[VINTR] = _POSIX_VDISABLE;
    d->new_mode.tio.c_lflag &= ~ISIG;
  }
  on->flow = 1;
  off->flow = 0;
  iflag = 0;
  // With no current display, the command must find both through the list of displays.
  display = nullptr;
  EXPECT_EQ(Messages([] { RunLine("defflow auto interrupt"); }), "");
  EXPECT_EQ(iflag, 1);
  EXPECT_EQ(nwin_default.flow, 4);
  // The key comes from old_mode, and the display with flow control on gets it; the other must stay
  // untouched.
  EXPECT_EQ(on->new_mode.tio.c_cc[VINTR], 3);
  EXPECT_TRUE(on->new_mode.tio.c_lflag & ISIG);
  EXPECT_EQ(off->new_mode.tio.c_cc[VINTR], _POSIX_VDISABLE);
  EXPECT_FALSE(off->new_mode.tio.c_lflag & ISIG);
}

TEST_F(DisplaySettings, DisplayInformation) {
  struct InfoCase {
    const char* caps;
    int encoding;
    const char* msg;
  };
  // With G0 the line ends in iso2022, with @G0 in altchar. The third row has @G0, an empty ac and
  // encoding 8, the value "defutf8 on" stores, and shows UTF-8 with no charset word.
  const InfoCase cases[] = {
      {"G0", 0, "(80,24) xterm color iso2022"},
      {"@G0", 0, "(80,24) xterm color altchar"},
      {"@G0:ac=", 8, "(80,24) UTF-8 xterm color"},
  };
  for (const InfoCase& c : cases) {
    Display* d = Make(c.caps, 80, 24);
    d->encoding = c.encoding;
    EXPECT_EQ(Shown("dinfo"), c.msg) << c.caps;
    display = d;
    FreeDisplay();
    std::free(extra_incap);
    extra_incap = nullptr;
  }
}

}  // namespace
