#include "link/attacher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cmdline.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "link/lock.h"
#include "link/message.h"
#include "link/socket.h"
#include "windows/tty.h"

namespace {

// Each handler only notes the signal; the loop acts on it.
volatile sig_atomic_t SuspendPlease, LockPlease, SigWinchPlease, HangupPlease, ByePlease, InterruptPlease;
volatile sig_atomic_t AttacherPanic;

// The connection a server of another account signals us through, or -1.
int SignalSock = -1;

void OnHup(int) { HangupPlease = 1; }
void OnUsr1(int) { ByePlease = 1; }
void OnUsr2(int) { LockPlease = 1; }
void OnInt(int) { InterruptPlease = 1; }
void OnTstp(int) { SuspendPlease = 1; }
void OnWinch(int) { SigWinchPlease = 1; }
void OnAlarm(int) {}

const int kSignals[] = {SIGHUP, SIGUSR1, SIGUSR2, SIGINT, SIGTSTP, SIGWINCH, SIGALRM, SIGCHLD};

// A record on the signal connection: the signal it carries is taken as
// if it had come; the connection's end is a hang-up.
void TakeSignalRecord() {
  Message m;
  ssize_t n = recv(SignalSock, &m, sizeof m, MSG_WAITALL);
  if (n != static_cast<ssize_t>(sizeof m)) {
    close(SignalSock);
    SignalSock = -1;
    HangupPlease = 1;
    return;
  }
  switch (SignalOfMsg(&m)) {
    case SIGHUP: HangupPlease = 1; break;
    case SIGUSR1: ByePlease = 1; break;
    case SIGUSR2: LockPlease = 1; break;
    case SIGTSTP: SuspendPlease = 1; break;
    default: break;
  }
}

void SetBlocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
}

}  // namespace

namespace {

bool SockAttached(const struct stat& st) { return (st.st_mode & 0700) == 0700; }

// Fills the attach payload of m from the start-up state.
void FillAttach(Message* m) {
  auto& a = m->m.attach;
  std::snprintf(a.term, sizeof a.term, "%s", attach_term);
  std::snprintf(a.user, sizeof a.user, "%s", LoginName);
  a.esc = DefaultEsc;
  a.meta_esc = DefaultMetaEsc;
  std::snprintf(a.preselect, sizeof a.preselect, "%s", preselect ? preselect : "");
  a.pid = getpid();
  a.adapt = adaptflag;
  const char* s = getenv("LINES");
  a.lines = s ? std::atoi(s) : 0;
  s = getenv("COLUMNS");
  a.columns = s ? std::atoi(s) : 0;
  int enc = nwin_options.encoding;
  a.encoding = enc > 0 ? enc + 1 : 0;
}

// Waits a little for a detach asked for to show in the socket's bits.
void WaitDetached() {
  for (int i = 0; i < 50; i++) {
    struct stat st {};
    if (stat(SockPath, &st) != 0 || !SockAttached(st)) return;
    sleep1000(20);
  }
}

}  // namespace

int Attach(int how) {
  Message m;
  std::memset(&m, 0, sizeof m);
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
  int s = -1;
  if (how == MESSAGE_CONT) {
    s = MakeClientSocket(0);
    if (s < 0) Panic(0, "Sorry, cannot contact session \"%s\" again.\r\n", SockName);
  } else {
    int found = FindSocket(&s, nullptr, nullptr, SockMatch);
    if (found == 0) {
      if (rflag == 2 || rflag == 4) return 0;
      if (quietflag) eexit(10);
      const char* what = xflag ? "attach" : dflag ? "detach" : "resum";
      if (SockMatch && *SockMatch)
        Panic(0, "There is no plexer to be %sed matching %s.", what, SockMatch);
      Panic(0, "There is no plexer to be %sed.", what);
    }
    if (found > 1 && rflag < 3) {
      if (s >= 0) close(s);
      if (quietflag) eexit(10 + found);
      Panic(0, "Type \"plexer [-d] -r [pid.]tty.host\" to resume one of them.");
    }
  }
  UniqueFd sock(s);

  // The server learns who we are from the kernel, so nothing is gained by
  // keeping privileges from here on.
  if (setresgid(real_gid, real_gid, real_gid) != 0) Panic(errno, "setregid");
  if (setresuid(real_uid, real_uid, real_uid) != 0) Panic(errno, "setreuid");
  MasterPid = static_cast<pid_t>(std::atoi(SockName));

  struct stat st {};
  if (stat(SockPath, &st) != 0) Panic(errno, "stat %s", SockPath);
  if ((st.st_mode & 0600) != 0600) Panic(0, "Socket is in wrong mode (%03o)", static_cast<int>(st.st_mode & 0777));

  if (how != MESSAGE_CONT) {
    bool attached = SockAttached(st);
    if (xflag) {
      if (dflag && !attached) dflag = 0;
    } else if (rflag) {
      if (!attached)
        dflag = 0;
      else if (!dflag)
        Panic(0, "That plexer is %sdetached.", "not ");
    } else if (!attached) {
      Panic(0, "That plexer is %sdetached.", "already ");
    }
    if (dflag && (how == MESSAGE_ATTACH || how == MESSAGE_DETACH || how == MESSAGE_POWDETACH)) {
      Message dm;
      std::memset(&dm, 0, sizeof dm);
      dm.magic = MESSAGE_MAGIC;
      dm.type = dflag == 2 ? MESSAGE_POWDETACH : MESSAGE_DETACH;
      std::snprintf(dm.tty, sizeof dm.tty, "%s", attach_tty);
      std::snprintf(dm.m.detach.user, sizeof dm.m.detach.user, "%s", LoginName);
      dm.m.detach.pid = getpid();
      if (SendMessageConfirmed(sock.get(), &dm, -1) != 0) Panic(errno, "WriteMessage");
      sock.reset();
      if (how != MESSAGE_ATTACH) return 0;
      WaitDetached();
      sock.reset(MakeClientSocket(0));
      if (!sock.valid()) Panic(0, "Cannot contact plexer again. Sigh.");
      m.type = MESSAGE_ATTACH;
    }
  }
  FillAttach(&m);
  // The server drives our terminal through this very descriptor.
  Message answer;
  if (SendMessageConfirmed(sock.get(), &m, 0, &answer) != 0) Panic(errno, "WriteMessage");
  int sig = SignalOfMsg(&answer);
  if (sig == 0) {
    if (SignalSock >= 0) close(SignalSock);
    SignalSock = sock.release();
  } else if (sig > 0) {
    HangupPlease = 1;  // refused; the server told the terminal why
  } else if (multiattach) {
    Panic(0, "The session of %s did not take the attach.", multi);
  }
  rflag = 0;
  return 1;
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
      // Once the server took it, it has let go of the terminal.
      SendMessageConfirmed(s, &m, -1);
      close(s);
    }
  }
  // However the display ended, the terminal gets the modes it came with.
  SetBlocking(0);
  SetTTY(0, &attach_Mode);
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
    LockTerminal();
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
    // A refusal may have come with the attach's confirmation already.
    if (HangupPlease && AttacherPass()) break;
    if (SignalSock >= 0) {
      pollfd p{SignalSock, POLLIN, 0};
      timespec t{15, 0};
      if (ppoll(&p, 1, &t, &wait_mask) > 0) TakeSignalRecord();
    } else {
      alarm(15);
      sigsuspend(&wait_mask);
      alarm(0);
    }
    if (AttacherPass()) break;
  }
  SetBlocking(0);
  SetTTY(0, &attach_Mode);
  std::printf("\nSuddenly the Dungeon collapses!! - You die...\n");
  std::fflush(stdout);
  eexit(1);
}
