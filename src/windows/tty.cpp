#include "windows/tty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/display.h"
#include "vt/ansi.h"
#include "windows/window.h"

#ifndef _POSIX_VDISABLE
#define _POSIX_VDISABLE 0
#endif

namespace {
constexpr cc_t VDIS = static_cast<cc_t>(_POSIX_VDISABLE);
}

const baud_values btable[] = {
    {13, 9600, B9600},     {14, 19200, B19200},   {14, 19200, B19200},   {15, 38400, B38400},
    {15, 38400, B38400},   {16, 57600, B57600},   {17, 115200, B115200}, {18, 230400, B230400},
    {19, 460800, B460800}, {12, 4800, B4800},     {11, 2400, B2400},     {10, 1800, B1800},
    {9, 1200, B1200},      {8, 600, B600},        {7, 300, B300},        {6, 200, B200},
    {5, 150, B150},        {4, 134, B134},        {3, 110, B110},        {2, 75, B75},
    {1, 50, B50},          {0, 0, B0},            {-1, -1, -1}};

int consredirfd[2] = {-1, -1};
Event consredir_ev;
Window* console_window = nullptr;

void InitTTY(mode* m, int line) {
  termios& t = m->tio;
  t = termios{};
  t.c_iflag = IXON | IGNPAR | BRKINT;
  t.c_cflag = CS8 | CREAD | CLOCAL;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  t.c_lflag = IEXTEN | ECHOE | ECHOK | ECHOCTL | ECHOKE;
  if (!line) {
    t.c_iflag |= ICRNL;
    t.c_oflag = OPOST | ONLCR | TAB3;
    t.c_lflag |= ISIG | ICANON | ECHO;
  }
  t.c_cc[VINTR] = 0x03;
  t.c_cc[VQUIT] = 0x1c;
  t.c_cc[VERASE] = 0x7f;
  t.c_cc[VKILL] = 0x15;  // ^U: a ^H-backspace terminal must not kill lines
  t.c_cc[VEOF] = 0x04;
  t.c_cc[VEOL] = 0;
  t.c_cc[VEOL2] = 0;
#ifdef VSWTC
  t.c_cc[VSWTC] = 0;
#endif
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VSUSP] = 0x1a;
#ifdef VDSUSP
  t.c_cc[VDSUSP] = 0x19;
#endif
  t.c_cc[VREPRINT] = 0x12;
  t.c_cc[VDISCARD] = 0x0f;
  t.c_cc[VWERASE] = 0x17;
  t.c_cc[VLNEXT] = 0x16;
  if (line) {
    // Where these share slots with VEOF/VEOL, a raw line wants these.
    t.c_cc[VMIN] = 100;
    t.c_cc[VTIME] = 2;
  }
}

const baud_values* lookup_baud(int baud) {
  for (const baud_values* p = btable; p->idx != -1; p++)
    if (p->bps == baud || p->sym == baud) return p;
  return nullptr;
}

int SetBaud(mode* m, int ibaud, int obaud) {
  const baud_values* ip = nullptr;
  const baud_values* op = nullptr;
  if (ibaud != -1 && !(ip = lookup_baud(ibaud))) return -1;
  if (obaud != -1 && !(op = lookup_baud(obaud))) return -1;
  if (ip) cfsetispeed(&m->tio, static_cast<speed_t>(ip->sym));
  if (op) cfsetospeed(&m->tio, static_cast<speed_t>(op->sym));
  return 0;
}

namespace {

struct SttyWord {
  const char* word;
  tcflag_t termios::*flags;
  tcflag_t clear;
  tcflag_t set;
};

const SttyWord stty_words[] = {
    {"cs7", &termios::c_cflag, CSIZE, CS7},    {"cs8", &termios::c_cflag, CSIZE, CS8},
    {"istrip", &termios::c_iflag, 0, ISTRIP},  {"-istrip", &termios::c_iflag, ISTRIP, 0},
    {"ixon", &termios::c_iflag, 0, IXON},      {"-ixon", &termios::c_iflag, IXON, 0},
    {"ixoff", &termios::c_iflag, 0, IXOFF},    {"-ixoff", &termios::c_iflag, IXOFF, 0},
    {"crtscts", &termios::c_cflag, 0, CRTSCTS}, {"-crtscts", &termios::c_cflag, CRTSCTS, 0},
};

constexpr const char* STTY_SEPARATORS = " \t:;,";

}  // namespace

int SttyMode(mode* m, const char* opt) {
  if (!opt) return 0;
  const char* p = opt;
  while (*p) {
    p += std::strspn(p, STTY_SEPARATORS);
    if (!*p) break;
    size_t len = std::strcspn(p, STTY_SEPARATORS);
    if (*p >= '0' && *p <= '9') {
      int baud = 0;
      for (size_t i = 0; i < len && p[i] >= '0' && p[i] <= '9'; i++) {
        baud = baud * 10 + (p[i] - '0');
        if (baud > 10000000) break;
      }
      if (SetBaud(m, baud, baud)) return -1;
    } else {
      const SttyWord* w = nullptr;
      for (const SttyWord& cand : stty_words) {
        if (std::strncmp(p, cand.word, std::strlen(cand.word)) == 0) {
          w = &cand;
          break;
        }
      }
      if (!w) return -1;
      tcflag_t& f = m->tio.*(w->flags);
      f = (f & ~w->clear) | w->set;
    }
    p += len;
  }
  return 0;
}

int SetTTY(int fd, const mode* mp) {
  errno = 0;
  if (tcsetattr(fd, TCSADRAIN, &mp->tio) != 0 || errno) {
    Msg(errno, "SetTTY (fd %d): ioctl failed", fd);
    return -1;
  }
  return 0;
}

int GetTTY(int fd, mode* mp) {
  errno = 0;
  if (tcgetattr(fd, &mp->tio) != 0 || errno) {
    Msg(errno, "GetTTY (fd %d): ioctl failed", fd);
    return -1;
  }
  return 0;
}

void SetMode(const mode* op, mode* np, int flow, int interrupt) {
  *np = *op;
  termios& t = np->tio;
  t.c_oflag &= ~ONLCR;
  t.c_iflag &= ~(ICRNL | ISTRIP);
  t.c_lflag &= ~(ICANON | ECHO | IEXTEN);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  for (int c : {VQUIT, VERASE, VKILL, VSUSP, VREPRINT, VDISCARD, VWERASE, VLNEXT}) t.c_cc[c] = VDIS;
#ifdef VDSUSP
  t.c_cc[VDSUSP] = VDIS;
#endif
  if (interrupt) {
    t.c_lflag |= ISIG;
  } else {
    t.c_lflag &= ~ISIG;
    t.c_cc[VINTR] = VDIS;
  }
  if (!flow) {
    if (interrupt) t.c_cc[VINTR] = VDIS;
    t.c_cc[VSTART] = VDIS;
    t.c_cc[VSTOP] = VDIS;
    t.c_iflag &= ~IXON;
  }
}

void FlowMode(const mode* op, mode* np, int on, int intr) {
  termios& t = np->tio;
  if (on) {
    t.c_cc[VINTR] = intr ? op->tio.c_cc[VINTR] : VDIS;
    t.c_cc[VSTART] = op->tio.c_cc[VSTART];
    t.c_cc[VSTOP] = op->tio.c_cc[VSTOP];
    if (op->tio.c_iflag & IXON) t.c_iflag |= IXON;
  } else {
    t.c_cc[VINTR] = VDIS;
    t.c_cc[VSTART] = VDIS;
    t.c_cc[VSTOP] = VDIS;
    t.c_iflag &= ~IXON;
  }
}

void SetFlow(int on) {
  if (!display || display->flow == on) return;
  FlowMode(&display->old_mode, &display->new_mode, on, iflag);
  if (display->tty_fd >= 0 && tcsetattr(display->tty_fd, TCSANOW, &display->new_mode.tio) != 0)
    Msg(errno, "SetTTY (fd %d): ioctl failed", display->tty_fd);
  display->flow = on;
}

namespace {

void DummyAlarm(int) {}

// Bounds a blocking device call with an alarm; the previous alarm handler
// and pending alarm are given back on every path.
class AlarmGuard {
 public:
  explicit AlarmGuard(unsigned secs) {
    struct sigaction sa {};
    sa.sa_handler = DummyAlarm;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, &saved_);
    prev_ = alarm(secs);
  }
  ~AlarmGuard() {
    alarm(0);
    sigaction(SIGALRM, &saved_, nullptr);
    if (prev_) alarm(prev_);
  }
  AlarmGuard(const AlarmGuard&) = delete;
  AlarmGuard& operator=(const AlarmGuard&) = delete;

 private:
  struct sigaction saved_ {};
  unsigned prev_ = 0;
};

}  // namespace

int OpenTTY(const char* line, const char* opt) {
  UniqueFd f;
  {
    AlarmGuard a(2);
    int fd;
    {
      // The line is the user's choice: open it as the user, not as us.
      AsRealUser u;
      fd = open(line, O_RDWR | O_NONBLOCK | O_NOCTTY);
    }
    if (fd < 0) {
      if (errno == EINTR)
        Msg(0, "Cannot open line '%s' for R/W: open() blocked, aborted.", line);
      else
        Msg(errno, "Cannot open line '%s' for R/W", line);
      return -1;
    }
    f.reset(fd);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || !isatty(fd)) {
      Msg(0, "'%s' is not a tty", line);
      return -1;
    }
    if (ioctl(fd, TIOCEXCL, 0) != 0) Msg(errno, "%s: ioctl TIOCEXCL failed", line);
    mode m;
    InitTTY(&m, 1);
    if (SttyMode(&m, opt)) Msg(0, "%s: bad line settings '%s'", line, opt);
    SetTTY(fd, &m);
    brktty(fd);
  }
  return f.release();
}

void brktty(int fd) {
  (void)fd;
  if (separate_sids) setsid();
}

int fgtty(int fd) {
  if (separate_sids && tcsetpgrp(fd, getpgrp()) != 0) return -1;
  return 0;
}

void DoSendBreak(int fd, int n, int type) {
  n = std::min(n, MAXBREAKCOUNT);
  switch (type) {
    case 2:
      if (n < 0) return;
      if (n == 0) n = 1;
      while (n--) {
        if (tcsendbreak(fd, 0) != 0) {
          Msg(errno, "cannot send BREAK (tcsendbreak SVR4)");
          return;
        }
      }
      return;
    case 1:
      if (n < 0) return;
      if (n == 0) n = 1;
      while (n--) {
        if (ioctl(fd, TCSBRK, 0) != 0) {
          Msg(errno, "Cannot send BREAK (TCSBRK)");
          return;
        }
      }
      return;
    case 0:
      if (ioctl(fd, TIOCSBRK, 0) != 0) {
        Msg(errno, "Can't send BREAK (TIOCSBRK)");
        return;
      }
      sleep1000(n > 0 ? n * 250 : 250);
      if (ioctl(fd, TIOCCBRK, 0) != 0) Msg(errno, "BREAK stuck!!! -- HELP! (TIOCCBRK)");
      return;
    default:
      Msg(0, "Internal SendBreak error: method %d unknown", type);
      return;
  }
}

void SendBreak(Window* wp, int n, int closeopen) {
  if (wp->type != 1 || wp->pty_fd < 0) return;
  n = std::min(n, MAXBREAKCOUNT);
  tcflush(wp->pty_fd, TCIOFLUSH);
  if (closeopen) {
    bool rq = wp->read_event.queued, wq = wp->write_event.queued;
    evdeq(&wp->read_event);
    evdeq(&wp->write_event);
    close(wp->pty_fd);
    wp->pty_fd = wp->read_event.fd = wp->write_event.fd = -1;
    sleep1000(n > 0 ? n * 250 : 250);
    int fd = OpenTTY(wp->tty, wp->cmd_args[1]);
    if (fd < 0) {
      Msg(0, "Ouch, cannot reopen line %s, please try harder", wp->tty);
      return;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    wp->pty_fd = wp->read_event.fd = wp->write_event.fd = fd;
    if (rq) evenq(&wp->read_event);
    if (wq) evenq(&wp->write_event);
    return;
  }
  AlarmGuard a(15);
  DoSendBreak(wp->pty_fd, n, breaktype);
}

char* TtyGetModemStatus(int fd, char* buf) {
  std::string s;
  termios t{};
  bool clocal = tcgetattr(fd, &t) == 0 && (t.c_cflag & CLOCAL);
  bool crtscts = (t.c_cflag & CRTSCTS) != 0;
  int softcar = 0;
#ifdef TIOCGSOFTCAR
  if (ioctl(fd, TIOCGSOFTCAR, &softcar) != 0) softcar = 0;
#endif
  if (clocal) s += '{';
  int mflags = 0;
  if (ioctl(fd, TIOCMGET, &mflags) != 0) {
    s += "NO-TTY? ";
    s += softcar ? "(CD)" : "CD";
  } else {
    auto flag = [&](bool on, const char* name, bool paren) {
      if (paren) s += '(';
      if (!on) s += '!';
      s += name;
      if (paren) s += ')';
      s += ' ';
    };
    flag(mflags & TIOCM_RTS, "RTS", false);
    flag(mflags & TIOCM_CTS, "CTS", !crtscts);
    flag(mflags & TIOCM_DTR, "DTR", false);
    flag(mflags & TIOCM_DSR, "DSR", false);
    flag(mflags & TIOCM_CD, "CD", softcar != 0);
    if (mflags & TIOCM_RI) s += "RI ";
    if (!s.empty() && s.back() == ' ') s.pop_back();
  }
  if (clocal) s += '}';
  size_t n = std::min(s.size(), MODEMSTATUS_SIZE - 1);
  std::memcpy(buf, s.data(), n);
  buf[n] = 0;
  return buf;
}

namespace {

void StopConsoleRedirect() {
  if (consredirfd[0] < 0 && consredirfd[1] < 0) return;
  evdeq(&consredir_ev);
  for (int& fd : consredirfd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// -1 with the message when no display may take the console.
int ConsoleDisplaysOk() {
  if (!displays) {
    Msg(0, "I need a display");
    return -1;
  }
  for (Display* d = displays; d; d = d->next) {
    if (std::strcmp(d->tty_path, "/dev/console") == 0) {
      Msg(0, "too dangerous - plexer is running on /dev/console");
      return -1;
    }
  }
  return 0;
}

// Console output goes to the window as program output, CR before NL.
void ConsoleToWindow(Window* wp, const char* buf, int len) { WriteString(wp, buf, len); }

}  // namespace

int TtyGrabConsole(int fd, int on, const char* rc_name) {
  (void)fd;
  (void)rc_name;
  if (on <= 0) {
    StopConsoleRedirect();
    return 0;
  }
  if (ConsoleDisplaysOk()) return -1;
  StopConsoleRedirect();

  UniqueFd cfd;
  {
    // Only someone who may open the console as themselves gets its output.
    AsRealUser u;
    cfd.reset(open("/dev/console", O_RDWR | O_NOCTTY));
  }
  if (!cfd.valid()) {
    Msg(errno, "/dev/console");
    return -1;
  }
  struct stat st {};
  if (fstat(cfd.get(), &st) != 0 || (st.st_uid != real_uid && real_uid != 0)) {
    Msg(EACCES, "/dev/console");
    return -1;
  }
  // The kernel redirects the console to a terminal, not to a pipe: a
  // pseudo-terminal pair stands in, its master being the read end.
  UniqueFd rd(posix_openpt(O_RDWR | O_NOCTTY));
  UniqueFd wr;
  char name[MAXSTR];
  if (rd.valid() && grantpt(rd.get()) == 0 && unlockpt(rd.get()) == 0 &&
      ptsname_r(rd.get(), name, sizeof name) == 0)
    wr.reset(open(name, O_RDWR | O_NOCTTY));
  if (!wr.valid()) {
    Msg(errno, "pipe");
    return -1;
  }
  termios raw{};
  if (tcgetattr(wr.get(), &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(wr.get(), TCSANOW, &raw);
  }
  if (ioctl(wr.get(), TIOCCONS, 0) != 0) {
    Msg(errno, "SRIOCSREDIR ioctl");
    return -1;
  }
  fcntl(rd.get(), F_SETFL, fcntl(rd.get(), F_GETFL) | O_NONBLOCK);
  consredirfd[0] = rd.release();
  consredirfd[1] = wr.release();
  consredir_ev = Event{};
  consredir_ev.fd = consredirfd[0];
  consredir_ev.type = EVENT_READ;
  consredir_ev.handler = consredir_readev_fn;
  evenq(&consredir_ev);
  return 0;
}

void consredir_readev_fn(Event* ev, void* data) {
  (void)ev;
  (void)data;
  char buf[256];
  ssize_t n = -1;
  if (console_window) n = read(consredirfd[0], buf, sizeof buf);
  if (n < 0 && console_window && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    StopConsoleRedirect();
    return;
  }
  const char* p = buf;
  const char* end = buf + n;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = nl ? nl : end;
    if (stop > p) ConsoleToWindow(console_window, p, static_cast<int>(stop - p));
    if (!nl) break;
    ConsoleToWindow(console_window, "\r\n", 2);
    p = nl + 1;
  }
}
