// The server's child handling and its process name; the attacher's check
// that its server still lives.
#include "core/identity.h"
#include "core/server.h"
#include "core/settings.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/globals.h"
#include "core/sched.h"
#include "core/startup.h"
#include "link/attacher.h"
#include "vt/resize.h"
#include "windows/window.h"

namespace {

std::string Captured(void (*fn)()) {
  testing::internal::CaptureStdout();
  fn();
  return testing::internal::GetCapturedStdout();
}

// A child in a process group of its own, so that the terminal stop signals
// stop it (they are discarded in orphaned groups).
pid_t StoppingChild(int sig) {
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    raise(sig);
    for (;;) pause();
  }
  setpgid(pid, pid);
  return pid;
}

class ChildTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    SchedReset();
    p_ = new Window{};
    p_->number = 0;
    ASSERT_EQ(ChangeWindowSize(p_, 40, 3, 0), 0);
    windows = wtab[0] = p_;
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    while (Window* w = windows) {
      windows = w->next;
      wtab[w->number] = nullptr;
      w->pid = 0;
      FreeWindow(w);
    }
    ResetRegistries();
    ResetSettings();
  }
  // Waits until the child reports the state, then lets DoWait handle it.
  std::string WaitFor(int options) {
    siginfo_t si{};
    EXPECT_EQ(waitid(P_PID, static_cast<id_t>(pid_), &si, options | WNOWAIT), 0);
    return Captured(DoWait);
  }
  Window* p_ = nullptr;
  pid_t pid_ = -1;
};

TEST_F(ChildTest, StoppedProgramsAreReportedAndOnlyOthersContinued) {
  struct {
    int sig;
    const char* text;
    bool continued;
  } const cases[] = {
      {SIGTTOU, "Suspended (tty output)\r\n", false},
      {SIGTTIN, "Suspended (tty input)\r\n", false},
      {SIGSTOP, "Child has been stopped, restarting.\r\n", true},
      {SIGTSTP, "Child has been stopped, restarting.\r\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(strsignal(c.sig));
    pid_ = StoppingChild(c.sig);
    p_->pid = pid_;
    EXPECT_EQ(WaitFor(WSTOPPED), c.text);
    siginfo_t si{};
    if (c.continued) {
      // The continue arrives at once; wait for it without a bound on time.
      EXPECT_EQ(waitid(P_PID, static_cast<id_t>(pid_), &si, WCONTINUED), 0);
      EXPECT_EQ(si.si_code, CLD_CONTINUED);
    } else {
      EXPECT_EQ(waitid(P_PID, static_cast<id_t>(pid_), &si, WCONTINUED | WNOHANG), 0);
      EXPECT_EQ(si.si_pid, 0) << "stays stopped";
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

TEST_F(ChildTest, AnEndedProgramLeavesADeadWindowWithZombiesOn) {
  ZombieKey_destroy = 'x';
  pid_ = fork();
  if (pid_ == 0) _exit(3);
  p_->pid = pid_;
  WaitFor(WEXITED);
  pid_ = -1;
  EXPECT_EQ(p_->pid, 0);
  EXPECT_EQ(windows, p_) << "the window stays";
  std::string screen;
  for (int y = 0; y < p_->layer.height; y++)
    screen += std::string(reinterpret_cast<char*>(p_->lines[y].image), static_cast<size_t>(p_->layer.width));
  EXPECT_NE(screen.find("=== Window terminated ("), std::string::npos) << screen;
}

TEST_F(ChildTest, AnEndedProgramKillsItsWindowWithoutZombies) {
  Window* other = new Window{};
  other->number = 1;
  p_->next = other;
  wtab[1] = other;
  pid_ = fork();
  if (pid_ == 0) _exit(0);
  p_->pid = pid_;
  WaitFor(WEXITED);
  pid_ = -1;
  EXPECT_EQ(windows, other);
  EXPECT_EQ(wtab[0], nullptr);
}

TEST(ServerProcessName, LastPlexerBecomesUpperCase) {
  struct {
    const char* in;
    const char* out;
  } const cases[] = {
      {"plexer", "PLEXER"},
      {"/usr/local/bin/plexer", "/usr/local/bin/PLEXER"},
      {"/plexer/bin/plexer-4", "/plexer/bin/PLEXER-4"},
      {"px", "Px"},
      {"./px", "P/px"},  // the first character, whatever it is
  };
  for (const auto& c : cases) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", c.in);
    ServerProcessName(buf);
    EXPECT_STREQ(buf, c.out);
  }
}

TEST(AttacherPass, ServerGoneEndsTheLoop) {
  MasterPid = getpid();
  EXPECT_EQ(AttacherPass(), 0);
  pid_t server = fork();
  if (server == 0) _exit(0);
  MasterPid = server;
  siginfo_t si{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(server), &si, WEXITED | WNOWAIT), 0);
  // Dead but not reaped: the pass reaps it and then sees it gone.
  EXPECT_EQ(AttacherPass(), -1);
  MasterPid = 0;
}

}  // namespace
