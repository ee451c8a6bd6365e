#include "core/identity.h"
#include "core/server.h"
#include "core/settings.h"
#include "windows/console.h"
#include "windows/window.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/sched.h"
#include "core/misc.h"
#include "windows/launch.h"
#include "windows/pty.h"
#include "windows/tty.h"
#include "unit/vt/test_window.h"
#include "windows_test_util.h"

namespace {

// An argument vector that owns its strings.
struct Args {
  std::vector<std::string> s;
  std::vector<char*> v;
  Args(std::initializer_list<const char*> l) {
    for (const char* a : l) s.emplace_back(a);
    for (auto& a : s) v.push_back(a.data());
    v.push_back(nullptr);
  }
  char** get() { return v.data(); }
};

class WindowTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    SchedReset();
    SockName = sockname_;
    shell_args_saved_[0] = ShellArgs[0];
    shell_args_saved_[1] = ShellArgs[1];
    ShellProg = shell_;
    ShellArgs[0] = shell_;
    ShellArgs[1] = nullptr;
    std::free(NewEnv);
    NewEnv = nullptr;
  }
  void TearDown() override {
    while (windows) {
      Window* p = windows;
      windows = p->next;
      wtab[p->number] = nullptr;
      FreeWindow(p);
    }
    ResetRegistries();
    ShellArgs[0] = shell_args_saved_[0];
    ShellArgs[1] = shell_args_saved_[1];
    SockName = nullptr;
    ShellProg = nullptr;
    SchedReset();
  }

  // Makes a window; its number, with what Msg printed in *out.
  int Make(NewWindow nw, std::string* out = nullptr) {
    int n = -2;
    std::string o = CaptureMsgs([&] { n = MakeWindow(&nw); });
    if (out) *out = o;
    return n;
  }
  static NewWindow With(char** args) {
    NewWindow nw = nwin_undef;
    nw.args = args;
    return nw;
  }

  char sockname_[32] = "4242.test";
  char shell_[16] = "/bin/sh";
  char* shell_args_saved_[2] = {};
};

std::string Row(Window* p, int y) {
  return std::string(reinterpret_cast<char*>(p->lines[y].image), static_cast<size_t>(p->layer.width));
}

TEST(NwinCompose, EachGivenFieldWinsAndEveryOtherComesFromTheDefaults) {
  using IntField = int NewWindow::*;
  using StrField = char* NewWindow::*;
  const IntField ints[] = {&NewWindow::first_number, &NewWindow::all_caps,   &NewWindow::flow,
                           &NewWindow::login,        &NewWindow::hist_height, &NewWindow::monitor,
                           &NewWindow::write_lock,   &NewWindow::silence,    &NewWindow::wrap,
                           &NewWindow::logging,      &NewWindow::paste_delay, &NewWindow::gr,
                           &NewWindow::c1,           &NewWindow::bce,        &NewWindow::encoding};
  char dstr[] = "default", gstr[] = "given";
  char* dargs[] = {dstr, nullptr};
  char* gargs[] = {gstr, nullptr};
  const StrField strs[] = {&NewWindow::title, &NewWindow::dir, &NewWindow::term, &NewWindow::hstatus,
                           &NewWindow::charset};
  NewWindow def = nwin_undef;
  for (IntField f : ints) def.*f = 7;
  for (StrField f : strs) def.*f = dstr;
  def.args = dargs;

  // Nothing given: the defaults.
  NewWindow res;
  nwin_compose(&def, &nwin_undef, &res);
  for (IntField f : ints) EXPECT_EQ(res.*f, 7);
  for (StrField f : strs) EXPECT_EQ(res.*f, dstr);
  EXPECT_EQ(res.args, dargs);

  // One field given at a time, including 0 which is a value, not "unset".
  for (size_t i = 0; i < std::size(ints); i++) {
    NewWindow given = nwin_undef;
    given.*ints[i] = 0;
    nwin_compose(&def, &given, &res);
    for (size_t j = 0; j < std::size(ints); j++) EXPECT_EQ(res.*ints[j], i == j ? 0 : 7) << i << " " << j;
  }
  for (size_t i = 0; i < std::size(strs); i++) {
    NewWindow given = nwin_undef;
    given.*strs[i] = gstr;
    nwin_compose(&def, &given, &res);
    for (size_t j = 0; j < std::size(strs); j++) EXPECT_EQ(res.*strs[j], i == j ? gstr : dstr);
  }
  NewWindow given = nwin_undef;
  given.args = gargs;
  nwin_compose(&def, &given, &res);
  EXPECT_EQ(res.args, gargs);
}

TEST_F(WindowTest, ProgramRunsOnAPseudoTerminalWithEnvironmentDirectorySizeAndTitle) {
  char tmpl[] = "/tmp/plexer-wt-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  Args a{"/bin/sh", "-c",
         "echo \"T=$TERM W=$WINDOW S=$SHELL Y=$STY C=$TERMCAP D=$(pwd) Z=$0\"; stty size; exec cat"};
  NewWindow nw = With(a.get());
  char title[] = "mytitle";
  char term[] = "vt220x";
  nw.title = title;
  nw.dir = dir.data();
  nw.term = term;
  std::string out;
  int n = Make(nw, &out);
  ASSERT_GE(n, 0) << out;
  Window* p = wtab[n];
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(windows, p);
  EXPECT_STREQ(p->title, "mytitle");
  EXPECT_EQ(p->type, 0);
  EXPECT_GT(p->pid, 0);
  EXPECT_EQ(std::string(p->tty).rfind("/dev/pts/", 0), 0u);
  EXPECT_EQ(p->layer.width, 80);
  EXPECT_EQ(p->layer.height, 24);
  EXPECT_TRUE(p->read_event.queued);
  EXPECT_EQ(p->read_event.fd, p->pty_fd);

  std::string got = ReadUntilContains(p->pty_fd, "24 80");
  std::string want = "T=vt220x W=" + std::to_string(n) + " S=/bin/sh Y=4242.test C=PL|vt220x|";
  EXPECT_NE(got.find(want), std::string::npos) << got;
  EXPECT_NE(got.find("D=" + dir + " Z=/bin/sh"), std::string::npos) << got;
  EXPECT_NE(got.find("24 80"), std::string::npos) << got;
  rmdir(dir.c_str());
}

// The program starts with no signal blocked and none of the server's
// ignored ones ignored, and the server's own mask is as it was.
TEST_F(WindowTest, ProgramStartsWithDefaultSignalsAndTheServerKeepsItsMask) {
  sigset_t usr2, before, after;
  sigemptyset(&usr2);
  sigaddset(&usr2, SIGUSR2);
  sigprocmask(SIG_BLOCK, &usr2, &before);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTTOU, SIG_IGN);
  Args a{"/bin/sh", "-c", "grep -E '^Sig(Blk|Ign)' /proc/self/status; echo done; exec cat"};
  int n = Make(With(a.get()));
  sigprocmask(SIG_SETMASK, nullptr, &after);
  signal(SIGPIPE, SIG_DFL);
  signal(SIGTTOU, SIG_DFL);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  ASSERT_GE(n, 0);
  EXPECT_TRUE(sigismember(&after, SIGUSR2));
  EXPECT_FALSE(sigismember(&after, SIGINT));
  std::string got = ReadUntilContains(wtab[n]->pty_fd, "done");
  auto field = [&got](const char* name) {
    size_t at = got.find(name);
    if (at == std::string::npos) return std::string("missing");
    at = got.find_first_not_of(" \t", at + std::strlen(name));
    return got.substr(at, 16);
  };
  EXPECT_EQ(field("SigBlk:"), "0000000000000000") << got;
  // What the test runner itself ignores is inherited; what the server
  // ignored is not.
  unsigned long long ignored = std::strtoull(field("SigIgn:").c_str(), nullptr, 16);
  EXPECT_EQ(ignored & (1ULL << (SIGPIPE - 1)), 0u) << got;
  EXPECT_EQ(ignored & (1ULL << (SIGTTOU - 1)), 0u) << got;
}

TEST_F(WindowTest, LeadingDashIsStrippedForExecButKeptInArgvZero) {
  Args a{"-/bin/sh", "-c", "echo \"zero=$0\"; exec cat"};
  int n = Make(With(a.get()));
  ASSERT_GE(n, 0);
  std::string got = ReadUntil(wtab[n]->pty_fd, [](const std::string& s) {
    size_t z = s.find("zero=");
    return z != std::string::npos && s.find('\n', z) != std::string::npos;
  });
  EXPECT_NE(got.find("zero=-/bin/sh"), std::string::npos) << got;
}

TEST_F(WindowTest, LongTermNamesAreNotGivenToTheProgram) {
  Args a{"/bin/sh", "-c", "echo \"T=$TERM.\"; exec cat"};
  NewWindow nw = With(a.get());
  char term[] = "a-terminal-name-of-32-characters!";  // 33 characters
  nw.term = term;
  int n = Make(nw);
  ASSERT_GE(n, 0);
  std::string got = ReadUntilContains(wtab[n]->pty_fd, ".");
  // The window gets the default type, or vt100 where the terminal
  // database has no entry for it.
  EXPECT_TRUE(got.find("T=plexer.") != std::string::npos || got.find("T=vt100.") != std::string::npos) << got;
  EXPECT_EQ(got.find("a-terminal-name"), std::string::npos) << got;
}

TEST_F(WindowTest, TheLowestFreeSlotFromTheRequestedNumberIsTaken) {
  Window dummy;
  struct {
    std::vector<int> used;
    int first;
    int want;
  } const cases[] = {
      {{}, -1, 0},           {{0, 1, 3}, -1, 2},  {{}, 5, 5},    {{5, 6}, 5, 7},
      {{39}, 39, 0},         {{38, 39, 0}, 38, 1}, {{}, 45, 0},  {{0}, 45, 1},
  };
  Args a{"cat"};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first);
    for (int u : c.used) wtab[u] = &dummy;
    NewWindow nw = With(a.get());
    nw.first_number = c.first;
    std::string out;
    int n = Make(nw, &out);
    EXPECT_EQ(n, c.want) << out;
    for (int u : c.used) wtab[u] = nullptr;
    if (n >= 0) {
      windows = wtab[n]->next;
      FreeWindow(wtab[n]);
      wtab[n] = nullptr;
    }
  }
}

TEST_F(WindowTest, FullTableIsRefused) {
  Window dummy;
  for (auto& w : wtab) w = &dummy;
  Args a{"cat"};
  std::string out;
  EXPECT_EQ(Make(With(a.get()), &out), -1);
  EXPECT_EQ(out, "No more windows.\r\n");
  for (auto& w : wtab) w = nullptr;
  EXPECT_EQ(windows, nullptr);
}

TEST_F(WindowTest, FailuresBeforeTheProgramRunsAreReportedAndLeaveNoWindow) {
  Args missing{"no-such-program-plexer"};
  Args sh{"/bin/sh", "-c", "exec cat"};
  Args blank{""};
  std::string enoent = std::string(": ") + std::strerror(ENOENT) + "\r\n";
  char gone[] = "/nonexistent/plexer-dir";
  struct {
    char** args;
    char* dir;
    bool no_shell;
    std::string msg;
  } const cases[] = {
      {missing.get(), nullptr, false, "Cannot exec 'no-such-program-plexer'" + enoent},
      {sh.get(), gone, false, "Cannot chdir to /nonexistent/plexer-dir" + enoent},
      {blank.get(), nullptr, true, "No command to run.\r\n"},
      {nullptr, nullptr, true, "No command to run.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    if (c.no_shell) ShellArgs[0] = nullptr;
    NewWindow nw = With(c.args);
    nw.dir = c.dir;
    std::string out;
    EXPECT_EQ(Make(nw, &out), -1);
    EXPECT_EQ(out, c.msg);
    EXPECT_EQ(windows, nullptr);
    for (Window* w : wtab) EXPECT_EQ(w, nullptr);
    ShellArgs[0] = shell_;
  }
  // Nothing was left behind: no child to reap.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(WindowTest, NoPseudoTerminalIsReported) {
  char saved[MAXPTYNAME];
  std::memcpy(saved, PtyName, sizeof saved);
  std::snprintf(PtyName, sizeof PtyName, "%s", "/nonexistent/ptmx");
  Args a{"cat"};
  std::string out;
  EXPECT_EQ(Make(With(a.get()), &out), -1);
  std::memcpy(PtyName, saved, sizeof saved);
  EXPECT_EQ(out, "No more PTYs.\r\n");
  EXPECT_EQ(windows, nullptr);
}

TEST_F(WindowTest, APreopenedTerminalBecomesTheProgramsControllingTerminal) {
  pty_preopen = 1;
  Args a{"/bin/sh", "-c", "stty size; : </dev/tty && echo ctty:$(tty); exec cat"};
  std::string out;
  int n = Make(With(a.get()), &out);
  pty_preopen = 0;
  ASSERT_GE(n, 0) << out;
  std::string want = std::string("ctty:") + wtab[n]->tty;
  std::string got = ReadUntilContains(wtab[n]->pty_fd, want);
  EXPECT_NE(got.find("24 80"), std::string::npos) << got;
  EXPECT_NE(got.find(want), std::string::npos) << got;
  // The program got the hang-up of its controlling terminal: it is gone.
  Window* p = wtab[n];
  pid_t pid = p->pid;
  windows = p->next;
  wtab[n] = nullptr;
  FreeWindow(p);
  EXPECT_EQ(kill(pid, 0), -1);
}

TEST_F(WindowTest, VerboseCreationShowsTheCommandFirst) {
  VerboseCreate = 1;
  Args a{"/bin/echo", "one", "two"};
  NewWindow nw = With(a.get());
  char title[] = "t1";
  nw.title = title;
  int n = Make(nw);
  VerboseCreate = 0;
  ASSERT_GE(n, 0);
  EXPECT_EQ(Row(wtab[n], 0).substr(0, 30), ":plexer (t1): /bin/echo one tw");
  EXPECT_EQ(wtab[n]->layer.y, 1);
}

TEST_F(WindowTest, ProgramOutputReachesTheWindowThroughItsReadEvent) {
  Args a{"/bin/sh", "-c", "printf 'abc\\r\\ndef'; exec cat"};
  int n = Make(With(a.get()));
  ASSERT_GE(n, 0);
  Window* p = wtab[n];
  for (int i = 0; i < 500 && Row(p, 1).substr(0, 3) != "def"; i++) {
    pollfd fd{p->pty_fd, POLLIN, 0};
    if (poll(&fd, 1, 5000) <= 0) break;
    win_readev_fn(&p->read_event, p);
  }
  EXPECT_EQ(Row(p, 0).substr(0, 4), "abc ");
  EXPECT_EQ(Row(p, 1).substr(0, 4), "def ");
}

// A window with a long scrollback holds history lines only for the output
// that reached it.
TEST_F(WindowTest, ScrollbackHoldsOnlyTheLinesOutputReached) {
  Args a{"/bin/sh", "-c", "i=1; while [ $i -le 30 ]; do printf 'line%d\\r\\n' $i; i=$((i+1)); done; exec cat"};
  NewWindow nw = With(a.get());
  nw.hist_height = 10000;
  int n = Make(nw);
  ASSERT_GE(n, 0);
  Window* p = wtab[n];
  ASSERT_EQ(p->hist_height, 10000);
  EXPECT_EQ(HistBlocksMade(p), 0);
  for (int i = 0; i < 500 && Row(p, 22).substr(0, 6) != "line30"; i++) {
    pollfd fd{p->pty_fd, POLLIN, 0};
    if (poll(&fd, 1, 5000) <= 0) break;
    win_readev_fn(&p->read_event, p);
  }
  ASSERT_EQ(Row(p, 22).substr(0, 7), "line30 ");
  // Lines 1..7 left the 24-row screen.
  EXPECT_EQ(HistLinesStored(p), 7);
  EXPECT_EQ(HistBlocksMade(p), 1);
  for (int k = 1; k <= 7; k++) {
    const mline* ml = ReadCombinedLine(p, 10000 - 8 + k);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ml->image), 6), "line" + std::to_string(k) + " ");
  }
  EXPECT_EQ(ReadCombinedLine(p, 0)->image, blank);
}

TEST_F(WindowTest, NoArgumentsRunTheShell) {
  int n = Make(nwin_undef);
  ASSERT_GE(n, 0);
  EXPECT_STREQ(wtab[n]->cmd_args[0], "/bin/sh");
  EXPECT_STREQ(wtab[n]->title, "sh");
}

TEST_F(WindowTest, TitlesKeepAPromptPatternBeforeTheLastBarAndAreCutAt255) {
  std::string longt(300, 'x');
  struct {
    std::string title;
    std::string shown;
    std::string pattern;  // empty: none
  } const cases[] = {
      {"plain", "plain", ""},
      {"$ |bash", "bash", "$ "},
      {"a|b|c", "c", "a|b"},
      {longt, std::string(255, 'x'), ""},
  };
  Args a{"cat"};
  for (const auto& c : cases) {
    NewWindow nw = With(a.get());
    std::string t = c.title;
    nw.title = t.data();
    int n = Make(nw);
    ASSERT_GE(n, 0);
    Window* p = wtab[n];
    EXPECT_EQ(std::string(p->title), c.shown);
    EXPECT_EQ(p->title_tail, p->title + (c.pattern.empty() ? 0 : c.shown.size()));
    if (!c.pattern.empty()) {
      EXPECT_EQ(std::string(p->title_buf), c.pattern);
    }
    windows = p->next;
    wtab[n] = nullptr;
    FreeWindow(p);
  }
}

int OpenFds() {
  int n = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') n++;
  closedir(d);
  return n;
}

TEST_F(WindowTest, CreateFreeCyclesLeakNoDescriptorsAndNoChildren) {
  // A program slower to die than freeing waits for is left to the child
  // handling; the test stands in for it below, so it must hear SIGCHLD.
  sigset_t chld, old;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  sigprocmask(SIG_BLOCK, &chld, &old);
  ScopeExit restore([&] { sigprocmask(SIG_SETMASK, &old, nullptr); });
  Args a{"cat"};
  int before = OpenFds();
  for (int i = 0; i < 100; i++) {
    int n = Make(With(a.get()));
    ASSERT_GE(n, 0) << i;
    Window* p = wtab[n];
    windows = p->next;
    wtab[n] = nullptr;
    FreeWindow(p);
  }
  EXPECT_EQ(OpenFds(), before);
  // Every program ends after its hang-up: reap the late ones, bounded.
  const timespec bound{30, 0};
  pid_t r;
  while ((r = waitpid(-1, nullptr, WNOHANG)) >= 0)
    if (r == 0 && sigtimedwait(&chld, nullptr, &bound) < 0 && errno != EINTR) break;
  EXPECT_EQ(r, -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(WindowTest, FilterReadsTheProgramDirectlyWithBang) {
  Args a{"/bin/sh", "-c", "echo hello; exec cat"};
  int n = Make(With(a.get()));
  ASSERT_GE(n, 0);
  Window* p = wtab[n];
  fore = p;
  Args f{"!", "tr", "a-z", "A-Z"};
  int pid = 0;
  std::string out = CaptureMsgs([&] { pid = winexec(f.get()); });
  ASSERT_GT(pid, 0) << out;
  ASSERT_NE(p->pseudo, nullptr);
  EXPECT_STREQ(p->pseudo->cmd, "!.. tr a-z A-Z");
  EXPECT_EQ(p->pseudo->fd_routing, 2 | (1 << 2) | (1 << 4));  // input still goes to the program
  EXPECT_FALSE(p->read_event.queued);  // the filter reads the program itself
  EXPECT_TRUE(p->pseudo->read_event.queued);
  std::string got = ReadUntilContains(p->pseudo->pty_fd, "HELLO");
  EXPECT_NE(got.find("HELLO"), std::string::npos) << got;

  // A second filter is refused while one runs.
  out = CaptureMsgs([&] { EXPECT_EQ(winexec(f.get()), -1); });
  EXPECT_EQ(out, "Filter running: !.. tr a-z A-Z\r\n");
  FreePseudowin(p);
  EXPECT_EQ(p->pseudo, nullptr);
  EXPECT_TRUE(p->read_event.queued);
  EXPECT_NE(fcntl(p->pty_fd, F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(WindowTest, FilterReadingWithColonSeesTheWindowOutputAndAnswersOnItsTerminal) {
  Args a{"/bin/sh", "-c", "echo hello; exec cat"};
  int n = Make(With(a.get()));
  ASSERT_GE(n, 0);
  Window* p = wtab[n];
  fore = p;
  Args f{":", "tr", "a-z", "A-Z"};
  ASSERT_GT(winexec(f.get()), 0);
  Pseudowin* pw = p->pseudo;
  EXPECT_STREQ(pw->cmd, ":.. tr a-z A-Z");
  EXPECT_EQ(pw->fd_routing, 0x17);
  // Window output goes into the filter's input, then to the filter; what
  // the filter writes on its terminal is shown in the window.
  auto shown = [&] {
    for (int y = 0; y < p->layer.height; y++)
      if (Row(p, y).find("HELLO") != std::string::npos) return true;
    return false;
  };
  for (int i = 0; i < 500 && !shown(); i++) {
    pollfd fds[2] = {{p->pty_fd, POLLIN, 0}, {pw->pty_fd, POLLIN, 0}};
    if (poll(fds, 2, 5000) <= 0) break;
    if (fds[0].revents & POLLIN) win_readev_fn(&p->read_event, p);
    if (pw->input_len > 0) pseu_writeev_fn(&pw->write_event, p);
    if (fds[1].revents & POLLIN) pseu_readev_fn(&pw->read_event, p);
  }
  EXPECT_TRUE(shown()) << Row(p, 0) << "|" << Row(p, 1);
}

TEST_F(WindowTest, FilterPatternsSetRoutingAndText) {
  struct {
    Args av;
    std::string text;
    int routing;
  } cases[] = {
      {{"|cat"}, "!..| cat", 0x1000 | 2 | (1 << 2) | (1 << 4)},
      {{"|", "cat"}, "!..| cat", 0x1000 | 2 | (1 << 2) | (1 << 4)},
      {{".!", "cat"}, ".!. cat", 0x1000 | 1 | (2 << 2) | (1 << 4)},
      {{":", "cat"}, ":.. cat", 3 | (1 << 2) | (1 << 4)},
      {{"!:cat"}, "!:. cat", 2 | (3 << 2) | (1 << 4)},
      {{"/bin/cat"}, "... /bin/cat", 0x1000 | 0x15},
  };
  Args a{"cat"};
  int n = Make(With(a.get()));
  ASSERT_GE(n, 0);
  Window* p = wtab[n];
  fore = p;
  for (auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    int pid = 0;
    out = CaptureMsgs([&] { pid = winexec(c.av.get()); });
    ASSERT_GT(pid, 0) << out;
    EXPECT_EQ(std::string(p->pseudo->cmd), c.text);
    EXPECT_EQ(p->pseudo->fd_routing, c.routing);
    FreePseudowin(p);
  }
}

TEST_F(WindowTest, ExecRefusals) {
  Args f{"cat"};
  Args none{};
  std::string out = CaptureMsgs([&] { EXPECT_EQ(winexec(f.get()), -1); });
  EXPECT_EQ(out, "");  // no window at all

  Args a{"cat"};
  int n = Make(With(a.get()));
  ASSERT_GE(n, 0);
  Window* p = wtab[n];
  fore = p;
  out = CaptureMsgs([&] { EXPECT_EQ(winexec(none.get()), -1); });
  EXPECT_EQ(out, "Filter running: (none)\r\n");
  CloseDevice(p);
  out = CaptureMsgs([&] { EXPECT_EQ(winexec(f.get()), -1); });
  EXPECT_EQ(out, "You feel dead inside.\r\n");
  EXPECT_EQ(p->pseudo, nullptr);
}

TEST_F(WindowTest, ATerminalLineCannotBeAFilter) {
  char* name = nullptr;
  UniqueFd master(OpenPTY(&name));
  ASSERT_TRUE(master.valid());
  std::string line = name;
  Args a{"cat"};
  int n = Make(With(a.get()));
  ASSERT_GE(n, 0);
  fore = wtab[n];
  int sids = separate_sids;
  separate_sids = 0;
  Args f{line.c_str()};
  std::string out = CaptureMsgs([&] { EXPECT_EQ(winexec(f.get()), -1); });
  separate_sids = sids;
  EXPECT_EQ(out, "Cannot only use commands as pseudo win.\r\n");
  EXPECT_EQ(wtab[n]->pseudo, nullptr);
  EXPECT_TRUE(wtab[n]->read_event.queued);
}

TEST_F(WindowTest, ConsoleOutputIsWrittenToTheConsoleWindowWithCarriageReturns) {
  Args a{"cat"};
  int n = Make(With(a.get()));
  ASSERT_GE(n, 0);
  Window* p = wtab[n];
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  consredirfd[0] = fds[0];
  consredirfd[1] = fds[1];
  consredir_ev = Event{};
  consredir_ev.fd = fds[0];
  consredir_ev.type = EVENT_READ;
  consredir_ev.handler = consredir_readev_fn;
  evenq(&consredir_ev);
  console_window = p;
  ASSERT_EQ(write(fds[1], "kernel: one\nkernel: two", 23), 23);
  consredir_readev_fn(&consredir_ev, nullptr);
  EXPECT_EQ(Row(p, 0).substr(0, 12), "kernel: one ");
  EXPECT_EQ(Row(p, 1).substr(0, 12), "kernel: two ");
  // Without a console window the redirection ends.
  console_window = nullptr;
  consredir_readev_fn(&consredir_ev, nullptr);
  EXPECT_EQ(consredirfd[0], -1);
  EXPECT_EQ(consredirfd[1], -1);
  EXPECT_FALSE(consredir_ev.queued);
  EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);  // closed
}

// Runs execvpe in a child from dir with env; the child's exit status, or
// 100 + errno when execvpe returned.
int ExecIn(const std::string& dir, const char* prog, std::vector<const char*> env) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(99);
    std::vector<char*> e;
    for (const char* s : env) e.push_back(const_cast<char*>(s));
    e.push_back(nullptr);
    char* argv[] = {const_cast<char*>(prog), nullptr};
    execvpe(prog, argv, e.data());
    _exit(100 + errno);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(WindowTest, WindowTerminalsBelongToTheUserAndTheTtyGroup) {
  group* g = getgrnam("tty");
  ASSERT_NE(g, nullptr);
  Args a{"cat"};
  struct {
    int login;
    mode_t perm;
  } const cases[] = {{1, 0620}, {0, 0600}};
  for (const auto& c : cases) {
    NewWindow nw = With(a.get());
    nw.login = c.login;
    int n = Make(nw);
    ASSERT_GE(n, 0);
    Window* p = wtab[n];
    struct stat st {};
    ASSERT_EQ(stat(p->tty, &st), 0);
    EXPECT_EQ(st.st_gid, g->gr_gid);
    EXPECT_EQ(st.st_uid, real_uid);
    EXPECT_EQ(st.st_mode & 0777, c.perm) << "login " << c.login;
    std::string tty = p->tty;
    CloseDevice(p);
    // Given back, never world-writable.
    if (stat(tty.c_str(), &st) == 0) {
      EXPECT_EQ(st.st_mode & 0022, 0u);
    }
    EXPECT_EQ(p->pty_fd, -1);
    EXPECT_EQ(p->tty[0], 0);
    EXPECT_FALSE(p->read_event.queued);
    windows = p->next;
    wtab[n] = nullptr;
    FreeWindow(p);
  }
}

TEST_F(WindowTest, ACharacterDeviceIsATerminalLineWithoutProgramOrLoginRecord) {
  char* name = nullptr;
  UniqueFd master(OpenPTY(&name));
  ASSERT_TRUE(master.valid());
  std::string line = name;
  int sids = separate_sids;
  separate_sids = 0;  // the test process keeps its session
  Args a{line.c_str(), "19200"};
  int n = Make(With(a.get()));
  separate_sids = sids;
  ASSERT_GE(n, 0);
  Window* p = wtab[n];
  EXPECT_EQ(p->type, 1);
  EXPECT_EQ(p->pid, 0);
  EXPECT_EQ(p->login, 0);
  EXPECT_EQ(p->utmp_slot, -1);
  EXPECT_EQ(std::string(p->tty), line);
  EXPECT_EQ(std::string(p->title), Filename(line.c_str()));
  mode m;
  ASSERT_EQ(GetTTY(p->pty_fd, &m), 0);
  EXPECT_EQ(cfgetospeed(&m.tio), speed_t(B19200));
  EXPECT_NE(fcntl(p->pty_fd, F_GETFL) & O_NONBLOCK, 0);
  // Bytes written on the line reach the other side unchanged.
  ASSERT_EQ(write(p->pty_fd, "ab\n", 3), 3);
  EXPECT_EQ(ReadUntilContains(master.get(), "\n"), "ab\n");
}

TEST_F(WindowTest, ADeadWindowIsRemadeWithANewProgram) {
  Args a{"/bin/sh", "-c", "echo \"run W=$WINDOW\"; exec cat"};
  int n = Make(With(a.get()));
  ASSERT_GE(n, 0);
  Window* p = wtab[n];
  ReadUntilContains(p->pty_fd, "run W=");
  CloseDevice(p);
  waitpid(p->pid, nullptr, 0);
  p->pid = 0;
  std::string out = CaptureMsgs([&] { EXPECT_EQ(RemakeWindow(p), n); });
  EXPECT_EQ(out, "");
  EXPECT_GE(p->pty_fd, 0);
  EXPECT_GT(p->pid, 0);
  EXPECT_TRUE(p->read_event.queued);
  EXPECT_EQ(p->read_event.fd, p->pty_fd);
  std::string got = ReadUntilContains(p->pty_fd, "run W=" + std::to_string(n));
  EXPECT_NE(got.find("run W=" + std::to_string(n)), std::string::npos) << got;
}

TEST(Execvpe, SearchesOnlyRealDirectoriesAndRunsScriptsThroughTheShell) {
  char tmpl[] = "/tmp/plexer-exec-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  std::string dir = tmpl;
  auto put = [&](const char* name, const char* text, mode_t m) {
    std::string path = dir + "/" + name;
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, m);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, text, std::strlen(text)), ssize_t(std::strlen(text)));
    close(fd);
  };
  put("here", "#!/bin/sh\nexit 42\n", 0755);
  put("noshebang", "exit 7\n", 0755);
  put("noexec", "#!/bin/sh\nexit 3\n", 0644);
  std::string pathdir = "PATH=" + dir;
  std::string withempty = "PATH=/nonexistent::" + dir + "/none";
  struct {
    const char* prog;
    std::vector<const char*> env;
    int status;
  } const cases[] = {
      {"here", {}, 100 + ENOENT},                    // default path has no "."
      {"here", {withempty.c_str()}, 100 + ENOENT},   // nor does an empty entry
      {"here", {pathdir.c_str()}, 42},
      {"./here", {}, 42},
      {"noshebang", {pathdir.c_str()}, 7},
      {"noexec", {pathdir.c_str()}, 100 + EACCES},
      {"sh", {"PATH=/nonexistent"}, 100 + ENOENT},
  };
  for (const auto& c : cases) EXPECT_EQ(ExecIn(dir, c.prog, c.env), c.status) << c.prog;
  for (const char* f : {"here", "noshebang", "noexec"}) unlink((dir + "/" + f).c_str());
  rmdir(dir.c_str());
}

TEST(MakeNewEnv, OwnVariablesComeFirstAndTheServersOnesAreFiltered) {
  setenv("TERMCAP", "old", 1);
  setenv("LINES", "3", 1);
  setenv("PLEXER_TEST_KEEP", "yes", 1);
  char name[] = "77.host";
  SockName = name;
  MakeNewEnv();
  SockName = nullptr;
  EXPECT_STREQ(NewEnv[0], "STY=77.host");
  bool keep = false;
  for (char** e = NewEnv + 5; *e; e++) {
    for (const char* s : {"TERM", "TERMCAP", "STY", "WINDOW", "PLEXERCAP", "SHELL", "LINES", "COLUMNS"})
      EXPECT_FALSE(IsSymbol(*e, s)) << *e;
    keep = keep || std::strcmp(*e, "PLEXER_TEST_KEEP=yes") == 0;
  }
  EXPECT_TRUE(keep);
  unsetenv("TERMCAP");
  unsetenv("LINES");
  unsetenv("PLEXER_TEST_KEEP");

  std::string longname(252, 'n');
  SockName = longname.data();
  MakeNewEnv();
  SockName = nullptr;
  EXPECT_STREQ(NewEnv[0], "STY=?");
}

TEST(IsSymbol, NeedsTheWholeNameAndAnEqualsSign) {
  EXPECT_TRUE(IsSymbol("TERM=vt100", "TERM"));
  EXPECT_FALSE(IsSymbol("TERMCAP=x", "TERM"));
  EXPECT_FALSE(IsSymbol("TERM", "TERM"));
  EXPECT_FALSE(IsSymbol("TER=x", "TERM"));
}

}  // namespace
