#include "windows/pty.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/misc.h"
#include "windows/tty.h"
#include "windows_test_util.h"

namespace {

TEST(OpenPTY, GivesAMasterAndAnOpenableSlave) {
  char* name = nullptr;
  UniqueFd m(OpenPTY(&name));
  ASSERT_TRUE(m.valid());
  ASSERT_EQ(name, PtySlaveName);
  EXPECT_EQ(std::string(name).rfind("/dev/pts/", 0), 0u) << name;
  UniqueFd s(open(name, O_RDWR | O_NOCTTY));
  EXPECT_TRUE(s.valid());
  EXPECT_TRUE(isatty(s.get()));
}

TEST(OpenPTY, GivesTheChildExitHandlerBack) {
  struct sigaction mine {}, before {}, after {};
  mine.sa_handler = [](int) {};
  sigaction(SIGCHLD, &mine, &before);
  char* name = nullptr;
  UniqueFd m(OpenPTY(&name));
  sigaction(SIGCHLD, &before, &after);
  EXPECT_TRUE(m.valid());
  EXPECT_EQ(after.sa_handler, mine.sa_handler);
}

// The child side of a window: a new session on the slave with the given
// mode; it reports every byte it reads, in hex, on the report pipe.
pid_t StartReader(const std::string& slave, const mode& m, int report) {
  pid_t pid = fork();
  if (pid != 0) return pid;
  setsid();
  int fd = open(slave.c_str(), O_RDWR);
  if (fd < 0) _exit(2);
  InitPTY(fd);
  if (fgtty(fd) != 0) _exit(3);
  if (tcsetattr(fd, TCSANOW, &m.tio) != 0) _exit(4);
  if (write(report, "R", 1) != 1) _exit(5);
  char c;
  while (read(fd, &c, 1) == 1) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x ", static_cast<unsigned char>(c));
    if (write(report, hex, 3) != 3) _exit(6);
  }
  _exit(0);
}

struct Reader {
  UniqueFd master;
  UniqueFd report;
  pid_t pid = -1;
  explicit Reader(const mode& m) {
    char* name = nullptr;
    master.reset(OpenPTY(&name));
    if (!master.valid()) return;
    std::string slave = name;
    int p[2];
    if (pipe(p) != 0) return;
    pid = StartReader(slave, m, p[1]);
    close(p[1]);
    report.reset(p[0]);
    ReadUntilContains(report.get(), "R");
  }
  ~Reader() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  void Send(const char* bytes) { ASSERT_EQ(write(master.get(), bytes, std::strlen(bytes)), ssize_t(std::strlen(bytes))); }
  // Waits for the child's end; its wait status or -1.
  int Status() {
    int st = 0;
    for (int i = 0; i < 500; i++) {
      pid_t r = waitpid(pid, &st, 0);
      if (r == pid) {
        pid = -1;
        return st;
      }
      if (r < 0 && errno != EINTR) break;
    }
    return -1;
  }
};

TEST(PtyRoundTrip, WindowModeEditsLinesAndEchoes) {
  mode m;
  InitTTY(&m, 0);
  Reader r(m);
  ASSERT_TRUE(r.master.valid());
  ASSERT_GT(r.pid, 0);
  // ^U kills the line, DEL erases, CR becomes NL.
  r.Send("junk\x15" "okx\x7f\r");
  EXPECT_EQ(ReadUntilContains(r.report.get(), "0a "), "6f 6b 0a ");
  // Echo with visual erase (ECHOKE, ECHOE) and NL mapped to CR NL.
  std::string echo = ReadUntilContains(r.master.get(), "\r\n");
  EXPECT_EQ(echo, "junk\b \b\b \b\b \b\b \bokx\b \b\r\n");
  // Interrupt is a signal in a window.
  r.Send("\x03");
  int st = r.Status();
  ASSERT_TRUE(WIFSIGNALED(st)) << st;
  EXPECT_EQ(WTERMSIG(st), SIGINT);
}

TEST(PtyRoundTrip, RawModeWithoutFlowPassesInterruptAndFlowCharacters) {
  mode old, raw;
  InitTTY(&old, 0);
  SetMode(&old, &raw, 0, 1);
  Reader r(raw);
  ASSERT_TRUE(r.master.valid());
  r.Send("\x03\x13\x11\r\x15x");
  EXPECT_EQ(ReadUntilContains(r.report.get(), "78 "), "03 13 11 0d 15 78 ");
  // The child has read everything, so any echo would be waiting by now.
  pollfd p{r.master.get(), POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0);
}

TEST(PtyRoundTrip, RawModeWithInterruptAndFlowStillSignals) {
  mode old, raw;
  InitTTY(&old, 0);
  SetMode(&old, &raw, 1, 1);
  Reader r(raw);
  ASSERT_TRUE(r.master.valid());
  r.Send("a");
  EXPECT_EQ(ReadUntilContains(r.report.get(), "61 "), "61 ");
  r.Send("\x03");
  int st = r.Status();
  ASSERT_TRUE(WIFSIGNALED(st)) << st;
  EXPECT_EQ(WTERMSIG(st), SIGINT);
}

}  // namespace
