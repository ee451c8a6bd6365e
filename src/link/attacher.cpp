#include "link/attacher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/misc.h"
#include "core/plexer.h"
#include "link/message.h"
#include "link/socket.h"
#include "windows/tty.h"

namespace {

// Each handler only notes the signal; the loop acts on it.
volatile sig_atomic_t SuspendPlease, LockPlease, SigWinchPlease, HangupPlease, ByePlease, InterruptPlease;
volatile sig_atomic_t AttacherPanic;

void OnHup(int) { HangupPlease = 1; }
void OnUsr1(int) { ByePlease = 1; }
void OnUsr2(int) { LockPlease = 1; }
void OnInt(int) { InterruptPlease = 1; }
void OnTstp(int) { SuspendPlease = 1; }
void OnWinch(int) { SigWinchPlease = 1; }
void OnAlarm(int) {}

const int kSignals[] = {SIGHUP, SIGUSR1, SIGUSR2, SIGINT, SIGTSTP, SIGWINCH, SIGALRM, SIGCHLD};

void SetBlocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
}

}  // namespace

int Attach(int how) {
  Message m{};
  m.magic = MESSAGE_MAGIC;
  m.type = how;
  std::snprintf(m.tty, sizeof m.tty, "%s", attach_tty);
  if (how == MESSAGE_WINCH) {
    int s = MakeClientSocket(0);
    if (s < 0) return 0;
    SockSendRecord(s, &m, sizeof m, -1);
    close(s);
    return 0;
  }
  if (how == MESSAGE_CONT) {
    int s = MakeClientSocket(0);
    if (s < 0) Panic(0, "Sorry, cannot contact session \"%s\" again.\r\n", SockName);
    m.m.attach.pid = getpid();
    SockSendRecord(s, &m, sizeof m, -1);
    close(s);
    rflag = 0;
    return 1;
  }
  // Searching for a session and attaching to it come with the message
  // protocol.
  Panic(0, "plexer: attaching to a session is not available in this build yet.");
}

void AttacherFinit() {
  signal(SIGHUP, SIG_IGN);
  struct stat st {};
  if (SockPath[0] && stat(SockPath, &st) == 0 && (st.st_mode & 0777) != 0600) {
    int s = MakeClientSocket(0);
    if (s >= 0) {
      Message m{};
      m.magic = MESSAGE_MAGIC;
      m.type = MESSAGE_HANGUP;
      std::snprintf(m.tty, sizeof m.tty, "%s", attach_tty);
      m.m.detach.pid = getpid();
      SockSendRecord(s, &m, sizeof m, -1);
      close(s);
    }
  }
  if (tty_oldmode >= 0) {
    if (setuid(own_uid) != 0) {
    }
    chmod(attach_tty, static_cast<mode_t>(tty_oldmode));
  }
  std::exit(0);
}

void AttacherFinitBye() {
  if (setgid(real_gid) != 0 || setuid(own_uid) != 0) {
  }
  pid_t ppid = getppid();
  if (ppid > 1) Kill(ppid, SIGHUP);
  std::exit(0);
}

int AttacherPass() {
  if (HangupPlease) AttacherFinit();
  if (ByePlease) AttacherFinitBye();
  if (InterruptPlease) {
    InterruptPlease = 0;
    Kill(MasterPid, SIGINT);
  }
  // A new session's server is this process's child: once it died it only
  // answers the test after it was reaped.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  if (kill(MasterPid, 0) != 0 && errno != EPERM) AttacherPanic = AttacherPanic + 1;
  if (AttacherPanic) return -1;
  if (SuspendPlease) {
    SuspendPlease = 0;
    signal(SIGTSTP, SIG_DFL);
    sigset_t ts;
    sigemptyset(&ts);
    sigaddset(&ts, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &ts, nullptr);
    kill(getpid(), SIGTSTP);
    sigprocmask(SIG_BLOCK, &ts, nullptr);
    xsignal(SIGTSTP, OnTstp);
    Attach(MESSAGE_CONT);
  }
  if (LockPlease) {
    LockPlease = 0;
    // The terminal lock comes with the lock command.
    Attach(MESSAGE_CONT);
  }
  if (SigWinchPlease) {
    SigWinchPlease = 0;
    Attach(MESSAGE_WINCH);
  }
  return 0;
}

void Attacher() {
  // The signals are blocked except while waiting, so none is missed
  // between a check and the wait.
  sigset_t block, wait_mask;
  sigemptyset(&block);
  for (int s : kSignals) sigaddset(&block, s);
  sigprocmask(SIG_BLOCK, &block, &wait_mask);
  for (int s : kSignals) sigdelset(&wait_mask, s);
  xsignal(SIGHUP, OnHup);
  xsignal(SIGUSR1, OnUsr1);
  xsignal(SIGUSR2, OnUsr2);
  xsignal(SIGINT, OnInt);
  xsignal(SIGTSTP, OnTstp);
  xsignal(SIGWINCH, OnWinch);
  xsignal(SIGALRM, OnAlarm);
  xsignal(SIGCHLD, OnAlarm);
  dflag = 0;
  xflag = 1;
  for (;;) {
    alarm(15);
    sigsuspend(&wait_mask);
    alarm(0);
    if (AttacherPass()) break;
  }
  SetBlocking(0);
  SetTTY(0, &attach_Mode);
  std::printf("\nSuddenly the Dungeon collapses!! - You die...\n");
  std::fflush(stdout);
  eexit(1);
}
