/*
 * Checks the terminal side of windows: building termios modes, changing them by flow control,
 * setting words or speeds, opening a line and sending a BREAK on it. The mode tests start from
 * InitTTY, whose second argument picks a cooked window (0) or a raw serial line (1), and inspect
 * the termios inside the mode. The device tests need no hardware: a pipe gives the failures of a
 * descriptor that is no terminal, and the slave of a pseudo-terminal plays the serial line.
 * Reports to the user are collected by CaptureMsgs and compared as text. Tests that open a line
 * first clear separate_sids through a guard that puts it back.
 */
#include "core/settings.h"
#include "windows/console.h"
#include "windows/tty.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "core/misc.h"
#include "windows/pty.h"
#include "windows/window.h"
#include "windows_test_util.h"

namespace {

constexpr cc_t DIS = 0;  // _POSIX_VDISABLE on Linux

TEST(InitTTY, WindowModeIsCookedWithUsualControlCharacters) {
  mode m;
  InitTTY(&m, 0);
  const termios& t = m.tio;
  EXPECT_EQ(t.c_iflag, tcflag_t(IXON | IGNPAR | BRKINT | ICRNL));
  EXPECT_EQ(t.c_oflag, tcflag_t(OPOST | ONLCR | TAB3));
  // Linux keeps the speed bits inside c_cflag, so they are masked out here and read through
  // cfgetispeed and cfgetospeed below.
  EXPECT_EQ(t.c_cflag & ~CBAUD, tcflag_t(CS8 | CREAD | CLOCAL));
  EXPECT_EQ(t.c_lflag, tcflag_t(IEXTEN | ECHOE | ECHOK | ECHOCTL | ECHOKE | ISIG | ICANON | ECHO));
  EXPECT_EQ(cfgetispeed(&t), speed_t(B9600));
  EXPECT_EQ(cfgetospeed(&t), speed_t(B9600));
  // The values are ASCII control codes, the letter's code with only its low five bits kept: C is
  // 0x43, so ^C is 3, and U is 0x55, so ^U is 0x15. Erase is DEL, 0x7f, and the two zero entries
  // are switched off.
  struct {
    int slot;
    cc_t value;
  } const chars[] = {{VINTR, 3},       {VQUIT, 0x1c},   {VERASE, 0x7f},   {VKILL, 0x15},
                     {VEOF, 4},        {VEOL, 0},       {VEOL2, 0},       {VSTART, 0x11},
                     {VSTOP, 0x13},    {VSUSP, 0x1a},   {VREPRINT, 0x12}, {VDISCARD, 0x0f},
                     {VWERASE, 0x17},  {VLNEXT, 0x16}};
  for (const auto& c : chars) EXPECT_EQ(t.c_cc[c.slot], c.value) << "slot " << c.slot;
}

TEST(InitTTY, SerialLineIsRawAndWaitsForAHundredBytes) {
  mode m;
  InitTTY(&m, 1);
  const termios& t = m.tio;
  EXPECT_EQ(t.c_iflag, tcflag_t(IXON | IGNPAR | BRKINT));
  EXPECT_EQ(t.c_oflag, 0u);
  EXPECT_EQ(t.c_lflag & (ISIG | ICANON | ECHO), 0u);
  // With ICANON off, VMIN and VTIME steer read: it returns once 100 bytes are there, or when 2
  // tenths of a second pass without another byte after the first one.
  EXPECT_EQ(t.c_cc[VMIN], 100);
  EXPECT_EQ(t.c_cc[VTIME], 2);
  EXPECT_EQ(t.c_cc[VINTR], 3);
  EXPECT_EQ(t.c_cc[VKILL], 0x15);
}

TEST(SetMode, InterruptAndFlowDecideSignalsAndFlowCharacters) {
  mode old;
  InitTTY(&old, 0);
  // InitTTY leaves ISTRIP off, so it is set by hand; otherwise the check below that SetMode clears
  // it could not fail.
  old.tio.c_iflag |= ISTRIP;
  // ISIG follows interrupt alone and IXON follows flow alone, but the interrupt character needs
  // both. In the second row (flow 0, interrupt 1) ISIG is on and VINTR is still disabled.
  struct {
    int flow, interrupt;
    bool isig, ixon;
    cc_t intr, start, stop;
  } const cases[] = {
      {1, 1, true, true, 3, 0x11, 0x13},
      {0, 1, true, false, DIS, DIS, DIS},
      {1, 0, false, true, DIS, 0x11, 0x13},
      {0, 0, false, false, DIS, DIS, DIS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "flow " << c.flow << " interrupt " << c.interrupt);
    mode nw;
    SetMode(&old, &nw, c.flow, c.interrupt);
    const termios& t = nw.tio;
    EXPECT_EQ((t.c_lflag & ISIG) != 0, c.isig);
    EXPECT_EQ((t.c_iflag & IXON) != 0, c.ixon);
    EXPECT_EQ(t.c_cc[VINTR], c.intr);
    EXPECT_EQ(t.c_cc[VSTART], c.start);
    EXPECT_EQ(t.c_cc[VSTOP], c.stop);
    // Common to every case: raw input, output as written.
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | IEXTEN), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & (OPOST | ONLCR), 0u);
    // One byte is enough to end a read and no timer runs, so single keys arrive at once.
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    for (int slot : {VQUIT, VERASE, VKILL, VSUSP, VREPRINT, VDISCARD, VWERASE, VLNEXT})
      EXPECT_EQ(t.c_cc[slot], DIS) << "slot " << slot;
    // VEOF is carried over from the old mode. On Linux it has a slot apart from VMIN, so this does
    // not disturb the 1 checked above.
    EXPECT_EQ(t.c_cc[VEOF], old.tio.c_cc[VEOF]);
  }
}

TEST(FlowMode, SwitchingOnRestoresTheOldCharactersAndInterruptOnlyWithIflag) {
  mode old;
  InitTTY(&old, 0);
  mode nw;
  // Starting with flow off leaves all three characters disabled, so whatever appears later was put
  // there by FlowMode from the old mode.
  SetMode(&old, &nw, 0, 1);
  FlowMode(&old, &nw, 1, 0);
  EXPECT_EQ(nw.tio.c_cc[VINTR], DIS);
  EXPECT_EQ(nw.tio.c_cc[VSTART], 0x11);
  EXPECT_EQ(nw.tio.c_cc[VSTOP], 0x13);
  EXPECT_NE(nw.tio.c_iflag & IXON, 0u);
  FlowMode(&old, &nw, 1, 1);
  EXPECT_EQ(nw.tio.c_cc[VINTR], 3);
  // Switching off disables the interrupt character as well, even though the last argument is 1.
  FlowMode(&old, &nw, 0, 1);
  EXPECT_EQ(nw.tio.c_cc[VINTR], DIS);
  EXPECT_EQ(nw.tio.c_cc[VSTART], DIS);
  EXPECT_EQ(nw.tio.c_cc[VSTOP], DIS);
  EXPECT_EQ(nw.tio.c_iflag & IXON, 0u);

  // IXON is not invented when the old mode lacked it.
  old.tio.c_iflag &= ~IXON;
  // The previous call left IXON clear in nw, so a set bit here could only come from this call.
  FlowMode(&old, &nw, 1, 1);
  EXPECT_EQ(nw.tio.c_iflag & IXON, 0u);
}

// Words take effect one by one and nothing is rolled back: "cs7 foo cs8" returns -1 with CS7 set,
// because cs8 is never reached. Blanks, tabs, commas, semicolons and colons all separate words,
// and a null, empty or separator-only string succeeds without a change. A number must be a known
// speed, so 123 fails, as does 99999999999, which does not fit an int.
TEST(SttyMode, WordsAreAppliedUntilTheFirstUnknownOne) {
  struct {
    const char* opt;
    int result;
    speed_t speed;
    tcflag_t csize;
    bool ixon, ixoff, istrip, crtscts;
  } const cases[] = {
      {"19200 cs7 -ixon", 0, B19200, CS7, false, false, false, false},
      {"19200 foo", -1, B19200, CS8, true, false, false, false},
      {"cs7 foo cs8", -1, B9600, CS7, true, false, false, false},
      {"9600,", 0, B9600, CS8, true, false, false, false},
      {"38400;ixoff:istrip\tcrtscts", 0, B38400, CS8, true, true, true, true},
      {"crtscts,-crtscts", 0, B9600, CS8, true, false, false, false},
      {"istrip -istrip", 0, B9600, CS8, true, false, false, false},
      {"115200", 0, B115200, CS8, true, false, false, false},
      {"123", -1, B9600, CS8, true, false, false, false},
      {"2400 99999999999", -1, B2400, CS8, true, false, false, false},
      {"", 0, B9600, CS8, true, false, false, false},
      {" ,;:\t", 0, B9600, CS8, true, false, false, false},
      {nullptr, 0, B9600, CS8, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opt ? c.opt : "(null)");
    mode m;
    // Every case starts from the serial defaults, which is why untouched columns expect 9600, CS8
    // and IXON on.
    InitTTY(&m, 1);
    EXPECT_EQ(SttyMode(&m, c.opt), c.result);
    EXPECT_EQ(cfgetispeed(&m.tio), c.speed);
    EXPECT_EQ(cfgetospeed(&m.tio), c.speed);
    EXPECT_EQ(m.tio.c_cflag & CSIZE, c.csize);
    EXPECT_EQ((m.tio.c_iflag & IXON) != 0, c.ixon);
    EXPECT_EQ((m.tio.c_iflag & IXOFF) != 0, c.ixoff);
    EXPECT_EQ((m.tio.c_iflag & ISTRIP) != 0, c.istrip);
    EXPECT_EQ((m.tio.c_cflag & CRTSCTS) != 0, c.crtscts);
  }
}

TEST(LookupBaud, FindsTheFirstRowBySpeedOrByCode) {
  // One number may be a speed or a system code. 14 gives 19200 because the Linux code B19200 is
  // octal 16, while 50 is found as a speed. The end marker of the table must not be returned for
  // -1.
  struct {
    int n;
    int bps;  // -1: not found
  } const cases[] = {{14, 19200},   {9600, 9600},     {B9600, 9600},     {57600, 57600},
                     {B57600, 57600}, {460800, 460800}, {B460800, 460800}, {0, 0},
                     {50, 50},      {123, -1},        {-1, -1},          {1000000, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const baud_values* p = lookup_baud(c.n);
    if (c.bps < 0) {
      EXPECT_EQ(p, nullptr);
    } else {
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(p->bps, c.bps);
    }
  }
}

TEST(LookupBaud, CodesAreTheSystemsSpeedConstants) {
  // Every row's code must round-trip through the system's speed setter.
  for (const baud_values* p = btable; p->idx != -1; p++) {
    // A fresh zeroed termios for each row keeps the speed of the row before from hiding a setter
    // that did nothing.
    termios t{};
    ASSERT_EQ(cfsetospeed(&t, static_cast<speed_t>(p->sym)), 0) << p->bps;
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(p->sym));
  }
  EXPECT_EQ(lookup_baud(115200)->sym, static_cast<int>(B115200));
  EXPECT_EQ(lookup_baud(230400)->sym, static_cast<int>(B230400));
}

TEST(SetBaud, UnknownSpeedsChangeNothing) {
  // Linux keeps one speed for both directions: the output speed is set last.
  struct {
    int i, o, result;
    speed_t ospeed;
  } const cases[] = {
      {-1, -1, 0, B9600},     {123, -1, -1, B9600},  {9600, 123, -1, B9600},
      {-1, 123, -1, B9600},   {19200, 38400, 0, B38400}, {-1, 2400, 0, B2400},
      {B1200, B1200, 0, B1200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.i << " " << c.o);
    mode m;
    InitTTY(&m, 0);
    const mode before = m;
    EXPECT_EQ(SetBaud(&m, c.i, c.o), c.result);
    EXPECT_EQ(cfgetospeed(&m.tio), c.ospeed);
    // The whole structure is compared, since the output speed alone would not show a changed input
    // speed or flag.
    if (c.result < 0 || (c.i == -1 && c.o == -1)) {
      EXPECT_EQ(std::memcmp(&m, &before, sizeof m), 0);
    }
  }
}

TEST(GetSetTTY, FailuresOnANonTerminalAreReported) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  UniqueFd r(p[0]), w(p[1]);
  mode m;
  std::string out = CaptureMsgs([&] { EXPECT_EQ(GetTTY(r.get(), &m), -1); });
  // A pipe has no terminal settings, so the call fails with ENOTTY. The report names the function,
  // the descriptor and the system's error text.
  EXPECT_EQ(out, "GetTTY (fd " + std::to_string(r.get()) + "): ioctl failed: " + std::strerror(ENOTTY) + "\r\n");
  out = CaptureMsgs([&] { EXPECT_EQ(SetTTY(r.get(), &m), -1); });
  EXPECT_EQ(out, "SetTTY (fd " + std::to_string(r.get()) + "): ioctl failed: " + std::strerror(ENOTTY) + "\r\n");
}

// A pseudo-terminal whose slave stands in for a serial line.
struct PtyPair {
  UniqueFd master;
  std::string slave;
  PtyPair() {
    char* name = nullptr;
    master.reset(OpenPTY(&name));
    // If no name was handed back, slave stays empty, since a string must not be built from a null
    // pointer. Tests check master before using either.
    if (name) slave = name;
  }
};

// The destructor restores the global even when a failed ASSERT leaves the test early.
struct SidsOff {
  int saved = separate_sids;
  SidsOff() { separate_sids = 0; }  // the test process keeps its session
  ~SidsOff() { separate_sids = saved; }
};

// Never meant to run: its address is what the test recognises after OpenTTY has returned.
void MarkerAlarm(int) {}

TEST(OpenTTY, OpensATerminalWithLineModesAndGivesTheAlarmBack) {
  PtyPair p;
  ASSERT_TRUE(p.master.valid());
  SidsOff s;
  struct sigaction marker {}, before {}, after {};
  marker.sa_handler = MarkerAlarm;
  sigaction(SIGALRM, &marker, &before);

  std::string out;
  int fd = -1;
  out = CaptureMsgs([&] { fd = OpenTTY(p.slave.c_str(), "19200 -ixon istrip"); });
  UniqueFd f(fd);
  ASSERT_TRUE(f.valid()) << out;
  EXPECT_EQ(out, "");
  // One call does two jobs: it reinstalls the handler from before the test and reports the one
  // OpenTTY left in force.
  sigaction(SIGALRM, &before, &after);
  EXPECT_EQ(after.sa_handler, &MarkerAlarm);
  // alarm(0) returns the seconds left on a pending alarm, so 0 means that none was left running.
  EXPECT_EQ(alarm(0), 0u);

  mode m;
  ASSERT_EQ(GetTTY(f.get(), &m), 0);
  EXPECT_EQ(cfgetospeed(&m.tio), speed_t(B19200));
  // Masking two bits and expecting one shows both that istrip was applied and that -ixon removed
  // the default.
  EXPECT_EQ(m.tio.c_iflag & (IXON | ISTRIP), tcflag_t(ISTRIP));
  EXPECT_NE(m.tio.c_cflag & CLOCAL, 0u);
  EXPECT_EQ(m.tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(m.tio.c_cc[VMIN], 100);
  EXPECT_NE(fcntl(f.get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(OpenTTY, RefusesWhatIsNotATerminalLine) {
  SidsOff s;
  struct {
    const char* line;
    std::string msg;
  } const cases[] = {
      {"/dev/null", "'/dev/null' is not a tty\r\n"},
      {"/nonexistent/line", std::string("Cannot open line '/nonexistent/line' for R/W: ") + std::strerror(ENOENT) + "\r\n"},
  };
  for (const auto& c : cases) {
    int fd = 0;
    std::string out = CaptureMsgs([&] { fd = OpenTTY(c.line, nullptr); });
    EXPECT_EQ(fd, -1);
    EXPECT_EQ(out, c.msg);
  }
}

TEST(OpenTTY, BadSettingsAreReportedButTheLineOpens) {
  PtyPair p;
  ASSERT_TRUE(p.master.valid());
  SidsOff s;
  int fd = -1;
  std::string out = CaptureMsgs([&] { fd = OpenTTY(p.slave.c_str(), "4800 bogus"); });
  UniqueFd f(fd);
  ASSERT_TRUE(f.valid());
  EXPECT_EQ(out, p.slave + ": bad line settings '4800 bogus'\r\n");
  mode m;
  ASSERT_EQ(GetTTY(f.get(), &m), 0);
  // 4800 stands before the unknown word, so it has already been applied when the settings are
  // refused.
  EXPECT_EQ(cfgetospeed(&m.tio), speed_t(B4800));
}

TEST(DoSendBreak, EveryMethodReportsItsOwnFailure) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  UniqueFd r(p[0]), w(p[1]);
  std::string notty = std::string(": ") + std::strerror(ENOTTY) + "\r\n";
  struct {
    int type;
    std::string msg;
  } const cases[] = {
      {2, "cannot send BREAK (tcsendbreak SVR4)" + notty},
      {1, "Cannot send BREAK (TCSBRK)" + notty},
      {0, "Can't send BREAK (TIOCSBRK)" + notty},
      {7, "Internal SendBreak error: method 7 unknown\r\n"},
  };
  for (const auto& c : cases) {
    std::string out = CaptureMsgs([&] { DoSendBreak(r.get(), 1, c.type); });
    EXPECT_EQ(out, c.msg) << "type " << c.type;
  }
  // A negative count sends nothing, so nothing can fail.
  EXPECT_EQ(CaptureMsgs([&] { DoSendBreak(r.get(), -1, 2); }), "");
}

TEST(SendBreak, OnlyTerminalLineWindowsAndAFailedReopenIsReported) {
  PtyPair p;
  ASSERT_TRUE(p.master.valid());
  SidsOff s;
  Window w;
  w.type = 0;
  w.pty_fd = p.master.get();
  EXPECT_EQ(CaptureMsgs([&] { SendBreak(&w, 1, 1); }), "");
  EXPECT_EQ(w.pty_fd, p.master.get());

  w.type = 1;
  w.pty_fd = open(p.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(w.pty_fd, 0);
  std::snprintf(w.tty, sizeof w.tty, "%s", "/nonexistent/line");
  std::string out = CaptureMsgs([&] { SendBreak(&w, 0, 1); });
  // A search and not an exact match, as the failed open may add a message of its own.
  EXPECT_NE(out.find("Ouch, cannot reopen line /nonexistent/line, please try harder\r\n"), std::string::npos) << out;
  EXPECT_EQ(w.pty_fd, -1);
  EXPECT_EQ(w.read_event.fd, -1);
}

TEST(SendBreak, ReopeningTheLineKeepsTheWindowsEventsOnTheNewDescriptor) {
  PtyPair p;
  ASSERT_TRUE(p.master.valid());
  SidsOff s;
  SchedReset();
  Window w;
  w.type = 1;
  w.pty_fd = open(p.slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(w.pty_fd, 0);
  std::snprintf(w.tty, sizeof w.tty, "%s", p.slave.c_str());
  char opts[] = "2400";
  w.cmd_args[0] = w.tty;
  w.cmd_args[1] = opts;
  // The event is queued on the old descriptor first, so the checks below show that it was carried
  // over to the reopened line.
  w.read_event.fd = w.pty_fd;
  w.read_event.type = EVENT_READ;
  evenq(&w.read_event);
  std::string out = CaptureMsgs([&] { SendBreak(&w, 1, 1); });
  EXPECT_EQ(out, "");
  ASSERT_GE(w.pty_fd, 0);
  EXPECT_EQ(w.read_event.fd, w.pty_fd);
  EXPECT_TRUE(w.read_event.queued);
  EXPECT_FALSE(w.write_event.queued);
  mode m;
  ASSERT_EQ(GetTTY(w.pty_fd, &m), 0);
  EXPECT_EQ(cfgetospeed(&m.tio), speed_t(B2400));  // the stored settings again
  EXPECT_NE(fcntl(w.pty_fd, F_GETFL) & O_NONBLOCK, 0);
  // The event lives inside w, a local, so it must leave the scheduler's queue before w is gone.
  evdeq(&w.read_event);
  close(w.pty_fd);
  // These pointers borrow w.tty and the local opts, so they are cleared before that storage ends.
  w.cmd_args[0] = w.cmd_args[1] = nullptr;
}

TEST(TtyGetModemStatus, PseudoTerminalsHaveNoModemSignals) {
  PtyPair p;
  ASSERT_TRUE(p.master.valid());
  UniqueFd sl(open(p.slave.c_str(), O_RDWR | O_NOCTTY));
  ASSERT_TRUE(sl.valid());
  termios t{};
  ASSERT_EQ(tcgetattr(sl.get(), &t), 0);
  // CLOCAL decides the form of the text: without it CD stands plain, with it CD is in parentheses
  // and the whole in braces.
  t.c_cflag &= ~CLOCAL;
  ASSERT_EQ(tcsetattr(sl.get(), TCSANOW, &t), 0);
  char buf[MODEMSTATUS_SIZE];
  EXPECT_STREQ(TtyGetModemStatus(sl.get(), buf), "NO-TTY? CD");
  t.c_cflag |= CLOCAL;  // also soft carrier on a pseudo-terminal
  ASSERT_EQ(tcsetattr(sl.get(), TCSANOW, &t), 0);
  EXPECT_STREQ(TtyGetModemStatus(sl.get(), buf), "{NO-TTY? (CD)}");
}

TEST(TtyGrabConsole, SwitchingOffWithoutRedirectionSucceeds) {
  EXPECT_EQ(TtyGrabConsole(-1, 0, ""), 0);
  EXPECT_EQ(consredirfd[0], -1);
  EXPECT_EQ(consredirfd[1], -1);
}

}  // namespace
