// Window commands without a display: window order and lookup, numbering,
// killing, monitoring and per-window settings, and the plexer command's
// options on real windows.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "cmdtest.h"
#include "core/misc.h"
#include "core/nethack.h"
#include "core/sched.h"
#include "core/server.h"
#include "core/settings.h"
#include "vt/resize.h"
#include "windows/logfile.h"
#include "windows/winselect.h"

namespace {

class WinCmd : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    SchedReset();
    // ShellArgs[0] points into the fixture from here on, so TearDown must put the old pointer back
    // before the fixture is destroyed.
    shell_saved_ = ShellArgs[0];
    ShellArgs[0] = shell_;
  }
  void TearDown() override {
    while (windows) {
      Window* p = windows;
      // The head is unlinked and its slot cleared before the record is freed, so neither the list
      // nor wtab points at freed memory.
      windows = p->next;
      if (p->number >= 0 && p->number < MAXWIN) wtab[p->number] = nullptr;
      FreeWindow(p);
    }
    ShellArgs[0] = shell_saved_;
    nethackflag = 0;
    SchedReset();
    CmdTest::TearDown();
  }
  // A window record without program or memory in slot n.
  static Window* Fake(int n, const char* title) {
    auto* p = new Window{};
    p->number = n;
    std::snprintf(p->title_buf, sizeof p->title_buf, "%s", title);
    p->title = p->title_buf;
    p->layer.data = p;
    p->layer.bottom = &p->layer;
    p->silence_event.type = EVENT_TIMEOUT;
    // New windows go to the front of the list, so windows is the one made last.
    p->next = windows;
    windows = p;
    wtab[n] = p;
    return p;
  }
  // Runs one command line and returns the messages it showed, joined by newlines; an empty string
  // means it ran silently.
  static std::string Run(const std::string& line) {
    return Messages([&] { RunLine(line); });
  }

  char shell_[8] = "/bin/sh";
  char* shell_saved_ = nullptr;
};

TEST_F(WinCmd, NextAndPreviousGoRoundTheOccupiedSlots) {
  Fake(1, "a");
  Fake(5, "b");
  Fake(39, "c");
  struct Case {
    int current, next, prev;
  };
  // With slots 1, 5 and 39 taken the search wraps at both ends: after 39 comes 1, before 1 comes
  // 39.
  for (const Case& c : {Case{5, 39, 1}, Case{39, 1, 5}, Case{1, 5, 39}}) {
    fore = wtab[c.current];
    EXPECT_EQ(NextWindow(), c.next) << c.current;
    EXPECT_EQ(PreviousWindow(), c.prev) << c.current;
  }
  fore = nullptr;
  EXPECT_EQ(NextWindow(), 1);
}

TEST_F(WinCmd, MoreWindowsSaysWhyNot) {
  bool more = true;
  EXPECT_EQ(Messages([&] { more = MoreWindows(); }), "No window available");
  EXPECT_FALSE(more);
  fore = Fake(5, "only");
  EXPECT_EQ(Messages([&] { more = MoreWindows(); }), "No other window.");
  EXPECT_FALSE(more);
  // The nethack text names the window.
  nethackflag = 1;
  EXPECT_EQ(Messages([&] { more = MoreWindows(); }), "You cannot escape from window 5!");
  nethackflag = 0;
  // With no current window, a single window is already one to go to.
  fore = nullptr;
  EXPECT_EQ(Messages([&] { more = MoreWindows(); }), "");
  EXPECT_TRUE(more);
  fore = Fake(2, "second");
  EXPECT_EQ(Messages([&] { more = MoreWindows(); }), "");
  EXPECT_TRUE(more);
  EXPECT_EQ(Run("next"), "");
  EXPECT_EQ(fore, wtab[5]);
}

TEST_F(WinCmd, SelectWithoutADisplayMakesTheWindowCurrent) {
  Window* a = Fake(0, "alpha");
  Window* b = Fake(3, "beta");
  fore = a;
  EXPECT_EQ(Run("select beta"), "");
  EXPECT_EQ(fore, b);
  EXPECT_EQ(Run("select 0"), "");
  EXPECT_EQ(fore, a);
  EXPECT_EQ(Run("select gamma"), ": select: invalid argument. Give window number or name.");
  EXPECT_EQ(fore, a);
  // Numbers out of range or unused list the windows (there is no display
  // to list them on) and switch nothing.
  EXPECT_EQ(Run("select 7"), "");
  EXPECT_EQ(Run("select 45"), "");
  EXPECT_EQ(fore, a);
}

TEST_F(WinCmd, NumberMovesOrSwapsWindows) {
  Window* a = Fake(1, "one");
  Window* b = Fake(5, "five");
  fore = a;
  EXPECT_EQ(Run("number"), "This is window 1 (one).");
  // Slot 5 is taken, so the two windows swap: wtab and both number fields must change together.
  EXPECT_EQ(Run("number 5"), "");
  EXPECT_EQ(wtab[5], a);
  EXPECT_EQ(wtab[1], b);
  EXPECT_EQ(a->number, 5);
  EXPECT_EQ(b->number, 1);
  EXPECT_EQ(Run("number 9"), "");
  EXPECT_EQ(wtab[9], a);
  EXPECT_EQ(wtab[5], nullptr);
  // At or above maxwin: nothing happens.
  maxwin = 20;
  EXPECT_EQ(Run("number 25"), "");
  EXPECT_EQ(Run("number 40"), "");
  EXPECT_EQ(a->number, 9);
  EXPECT_EQ(Run("number x"), ": number: invalid argument. Give numeric argument.");
}

TEST_F(WinCmd, KillWindowTakesItOutOfTheListsOnce) {
  Window* a = Fake(0, "a");
  Window* b = Fake(4, "b");
  fore = b;
  EXPECT_EQ(Run("kill"), "Window 4 (b) killed.");
  EXPECT_EQ(wtab[4], nullptr);
  EXPECT_EQ(windows, a);
  EXPECT_EQ(a->next, nullptr);
  EXPECT_EQ(fore, nullptr);

  // A window still being made is not in the lists: its maker frees it.
  auto* p = new Window{};
  ASSERT_EQ(ChangeWindowSize(p, 10, 3, 5), 0);
  // KillWindow releases the memory ChangeWindowSize made but not the record, which is why
  // FreeWindow still follows and windows stays as it was.
  KillWindow(p);
  EXPECT_EQ(p->lines, nullptr);
  EXPECT_EQ(windows, a);
  FreeWindow(p);
}

TEST_F(WinCmd, FlowCyclesAndSwitches) {
  Window* p = fore = Fake(0, "w");
  struct Case {
    int from;
    const char* line;
    int to;
  };
  // The values are sums of bits: 4 is automatic, 1 is on, and 2 is the configured state, which
  // stays as it is in each row. From 7 (4+2+1) flow goes to 3 (2+1), to 2 and back to 7; without
  // the 2 it goes from 4 to 1, to 0 and back to 4. Returning to automatic sets 1 just when 2 is
  // set.
  const Case cases[] = {
      {7, "flow", 3}, {3, "flow", 2}, {2, "flow", 7},      // automatic, on, off, automatic
      {4, "flow", 1}, {1, "flow", 0}, {0, "flow", 4},      // without a configured state
      {2, "flow auto", 7}, {0, "flow a", 4},               // automatic keeps bit 2
      {4, "flow on", 1}, {7, "flow off", 2}, {6, "flow on", 3},
  };
  for (const Case& c : cases) {
    p->flow = c.from;
    EXPECT_EQ(Run(c.line), "") << c.line;
    EXPECT_EQ(p->flow, c.to) << c.from << " " << c.line;
  }
  p->flow = 7;
  EXPECT_EQ(Run("flow maybe"), ": flow: invalid argument. Give 'on' or 'off'");
  EXPECT_EQ(p->flow, 7);
}

TEST_F(WinCmd, MonitoringAndSilence) {
  Window* p = fore = Fake(2, "mon");
  EXPECT_EQ(Run("monitor"), "Window 2 (mon) is now being monitored for all activity.");
  EXPECT_EQ(p->monitor, 1);
  EXPECT_EQ(Run("monitor"), "Window 2 (mon) is no longer being monitored for activity.");
  EXPECT_EQ(p->monitor, 0);
  EXPECT_EQ(Run("monitor sometimes"), ": monitor: invalid argument. Give 'on' or 'off'");

  EXPECT_EQ(Run("silence 30"), "");
  EXPECT_EQ(p->silence, 1);
  EXPECT_EQ(p->silence_wait, 30);
  EXPECT_TRUE(p->silence_event.queued);
  // Zero switches the watch off and takes the timer out of the queue; silence on then comes up
  // with 30 seconds again.
  EXPECT_EQ(Run("silence 0"), "");
  EXPECT_EQ(p->silence, 0);
  EXPECT_FALSE(p->silence_event.queued);
  EXPECT_EQ(Run("silence on"), "");
  EXPECT_EQ(p->silence, 1);
  EXPECT_EQ(p->silence_wait, 30);
  EXPECT_EQ(Run("silence"), "");
  EXPECT_EQ(p->silence, 0);
  EXPECT_EQ(Run("silence -3"), ": silence: invalid argument. Give numeric argument.");

  Fake(3, "other");
  // A wait of 0 is raised to 1 second, and the new value reaches the existing windows as well as
  // the default.
  EXPECT_EQ(Run("silencewait 0"), "");
  EXPECT_EQ(SilenceWait, 1);
  EXPECT_EQ(wtab[3]->silence_wait, 1);
  EXPECT_EQ(Run("silencewait 15"), "");
  EXPECT_EQ(p->silence_wait, 15);
}

TEST_F(WinCmd, MessagesAndSettingsOfTheTable) {
  fore = Fake(0, "w");
  struct Case {
    const char* line;
    const char* message;
  };
  // The rows run in order on the same settings, so a later row can read what an earlier one set:
  // breaktype starts at 2, becomes 1 through tcsb and 0 through defbreaktype, and logtstamp after
  // reports the 30 given one row before.
  const Case cases[] = {
      {"bell_msg \"Bell in %n\\007\"", ""},
      {"bell_msg", "bell_msg is 'Bell in %n^G'"},
      {"bell", "bell_msg is 'Bell in %n^G'"},
      {"vbell_msg", "vbell_msg is 'Wuff, Wuff!!'"},
      {"charset ABCDEFG", ": charset: string has illegal size."},
      {"charset BBBB4", ": charset: illegal mapping number."},
      {"zombie abc", ":zombie: one or two characters expected."},
      {"breaktype", "breaktype is (2) tcsendbreak"},
      // A name is tried after the number parser has said its piece.
      {"breaktype tcsb", ": breaktype: invalid argument. Give numeric argument.\nbreaktype set to (1) TCSBRK"},
      {"defbreaktype 0", "breaktype set to (0) TIOCSBRK"},
      {"breaktype bogus", ": breaktype: invalid argument. Give numeric argument.\nbogus invalid, chose one of TIOCSBRK, TCSBRK or tcsendbreak"},
      {"logtstamp sideways", "usage: logtstamp [after [n]|string [str]|on|off]"},
      {"logtstamp after 30", ""},
      {"logtstamp after", "timestamp printed after 30s"},
      {"logfile flush 5", ""},
      {"logfile", "logfile is 'plexerlog.%n'"},
      {"slowpaste", "Slowpaste in window 0 is unset."},
      {"slowpaste 20", ""},
      {"slowpaste", "Slowpaste in window 0 is 20 milliseconds."},
      {"writelock on", "writelock on"},
      {"writelock auto", "writelock auto"},
      {"number 1 2", ": number: no or one argument required"},
  };
  // Both strings are heap memory, so the old ones are freed and SaveStr copies put in their place;
  // the expected messages then do not hang on the defaults.
  std::free(VisualBellString);
  VisualBellString = SaveStr("Wuff, Wuff!!");
  std::free(plexerlogfile);
  plexerlogfile = SaveStr("plexerlog.%n");
  breaktype = 2;
  for (const Case& c : cases) EXPECT_EQ(Run(c.line), c.message) << c.line;
  EXPECT_EQ(ZombieKey_destroy, 0);
  EXPECT_EQ(Run("zombie qr"), "");
  EXPECT_EQ(ZombieKey_destroy, 'q');
  EXPECT_EQ(ZombieKey_resurrect, 'r');
  EXPECT_EQ(Run("zombie"), "");
  EXPECT_EQ(ZombieKey_destroy, 0);
  EXPECT_EQ(log_flush, 5);
}

TEST_F(WinCmd, Utf8SwitchesTheWindowsEncoding) {
  Window* p = fore = Fake(0, "w");
  EXPECT_EQ(Run("utf8"), "");
  EXPECT_EQ(p->layer.encoding, 8);
  EXPECT_EQ(Run("utf8"), "");
  EXPECT_EQ(p->layer.encoding, 0);
  EXPECT_EQ(Run("utf8 on"), "");
  EXPECT_EQ(p->layer.encoding, 8);
  EXPECT_EQ(Run("utf8 maybe"), "utf8: illegal argument (maybe)");
  // The bad second argument stops the whole command: the valid off before it is not applied, and
  // the encoding stays 8.
  EXPECT_EQ(Run("utf8 off never"), "utf8: illegal argument (never)");
  EXPECT_EQ(p->layer.encoding, 8);
}

TEST_F(WinCmd, PlexerOptionsNumbersAndTitles) {
  EXPECT_EQ(Run("plexer -t top -h 1000 5 /bin/true"), "");
  ASSERT_NE(wtab[5], nullptr);
  EXPECT_STREQ(wtab[5]->title, "top");
  EXPECT_EQ(wtab[5]->hist_height, 1000);

  EXPECT_EQ(Run("plexer 7:build /bin/true"), "");
  ASSERT_NE(wtab[7], nullptr);
  EXPECT_STREQ(wtab[7]->title, "build");

  // Option values may be attached, as in -Tvt100, and -h may stand last without a number. No
  // window number is given, so the first free slot, 0, is used.
  EXPECT_EQ(Run("plexer -M -a -ln -Tvt100 -h"), "");
  Window* p = windows;
  EXPECT_EQ(p->number, 0);
  EXPECT_EQ(p->monitor, 1);
  EXPECT_EQ(p->all_caps, 1);
  EXPECT_EQ(p->login, 0);
  EXPECT_STREQ(p->term, "vt100");
  EXPECT_STREQ(p->title, "sh");  // the default shell's name

  // A bad option and a bad number are each reported, yet the window is still made, in the next
  // free slot and named after its program.
  EXPECT_EQ(Run("plexer -q 77 /bin/true"), "key: plexer: invalid option -q.\nkey: illegal plexer number 77.");
  EXPECT_STREQ(windows->title, "true");
  EXPECT_EQ(windows->number, 1);  // 0 was taken

  // A key binding's arguments stay as they were bound.
  char a0[] = "9:bound", a1[] = "/bin/true";
  char* args[] = {a0, a1, nullptr};
  Action act;
  // The same action runs twice. Splitting 9:bound at the colon must not cut the saved string, or
  // the second run would lose the title; slot 9 is taken by then, so that window gets 10.
  SaveAction(&act, RC_PLEXER, args, nullptr);
  DoAction(&act, 'c');
  DoAction(&act, 'c');
  EXPECT_STREQ(act.args[0], "9:bound");
  ASSERT_NE(wtab[9], nullptr);
  EXPECT_STREQ(wtab[9]->title, "bound");
  EXPECT_STREQ(windows->title, "bound");
  EXPECT_EQ(windows->number, 10);
  ClearAction(&act);
}

}  // namespace

namespace {

TEST_F(WinCmd, ALongWindowListIsCentredOnTheMarkedEntry) {
  for (int i = 0; i < 10; i++) Fake(i, ("window-" + std::to_string(i)).c_str());
  // A display not set up yet writes its messages as plain lines.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Display d;
  d.width = 30;
  d.height = 5;
  d.tty_fd = fds[1];
  displays = display = &d;
  // Shows the list with entry n marked and returns the line without its line end; a single read
  // takes it, and it would block if nothing had been written.
  auto shown = [&](int n) {
    ShowWindows(n);
    char buf[256];
    ssize_t got = read(fds[0], buf, sizeof buf);
    std::string line(buf, got > 0 ? static_cast<size_t>(got) : 0);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  };
  // Fake windows have no terminal: each shows the Z flag.
  EXPECT_EQ(shown(0).rfind("0Z window-0", 0), 0u);
  std::string mid = shown(5);
  // An entry is 11 characters long, so one that starts between columns 10 and 15 covers the middle
  // of the 30 columns, column 15.
  size_t at = mid.find("5Z window-5");
  ASSERT_NE(at, std::string::npos) << mid;
  EXPECT_GE(at, 10u) << mid;
  EXPECT_LE(at, 15u) << mid;
  // Near the end the list ends flush with the display's width.
  std::string end = shown(9);
  EXPECT_EQ(end.size(), 30u);
  EXPECT_EQ(end.substr(end.size() - 11), "9Z window-9");
  // An unused number is centred where it would stand.
  Window* gone = wtab[5];
  // Only the slot is emptied; the record stays in windows, and the slot is refilled below. If the
  // entry were not found, npos would fail the comparison too.
  wtab[5] = nullptr;
  EXPECT_LT(shown(5).find("6Z window-6"), 20u);
  wtab[5] = gone;
  std::free(d.last_message);
  d.last_message = nullptr;
  std::free(d.out_buf);
  d.out_buf = nullptr;
  // d is a local variable, and TearDown runs after it is gone, so the globals must let go of it
  // here.
  displays = display = nullptr;
  close(fds[0]);
  close(fds[1]);
}

}  // namespace
