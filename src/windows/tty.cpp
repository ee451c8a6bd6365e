/*
 * Builds and applies terminal attributes and carries out device requests on serial lines. Settings
 * are prepared in a mode record by InitTTY, adjusted by SttyMode, and reach the device only
 * through SetTTY; OpenTTY runs that sequence for a line. SetMode derives a raw mode from a saved
 * one, and FlowMode switches flow control in such a record, taking the characters from the saved
 * one.
 */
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

#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"

#ifndef _POSIX_VDISABLE
#define _POSIX_VDISABLE 0
#endif

namespace {
constexpr cc_t VDIS = static_cast<cc_t>(_POSIX_VDISABLE);
}

// The row with index -1 ends the search and must stay last; speed 0 is an ordinary entry.
const baud_values btable[] = {
    {13, 9600, B9600},     {14, 19200, B19200},   {14, 19200, B19200},   {15, 38400, B38400},
    {15, 38400, B38400},   {16, 57600, B57600},   {17, 115200, B115200}, {18, 230400, B230400},
    {19, 460800, B460800}, {12, 4800, B4800},     {11, 2400, B2400},     {10, 1800, B1800},
    {9, 1200, B1200},      {8, 600, B600},        {7, 300, B300},        {6, 200, B200},
    {5, 150, B150},        {4, 134, B134},        {3, 110, B110},        {2, 75, B75},
    {1, 50, B50},          {0, 0, B0},            {-1, -1, -1}};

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
    // A blocking read returns after 100 bytes, or once 0.2 seconds pass without another byte after
    // the first, so bursts tend to arrive together.
    t.c_cc[VTIME] = 2;
  }
}

const baud_values* lookup_baud(int baud) {
  for (const baud_values* p = btable; p->idx != -1; p++)
    if (p->bps == baud || p->sym == baud) return p;
  return nullptr;
}

// Both speeds are looked up before either is set, so an unknown one returns -1 with the record
// untouched. An argument of -1 keeps that direction's speed.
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
  // Removed before set is added: a field of several bits such as CSIZE must be emptied first, or
  // old bits would mix with the new.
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

// Applies the words from left to right and returns -1 at the first unknown one; earlier words stay
// applied. "9600 cs7" sets both speeds to B9600, then replaces the size bits with CS7.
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
        // Stops before the int can overflow: the value was at most 10000000 before this digit, so
        // it is at most 100000009 now, and SetBaud then rejects it.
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

// errno is cleared first because a nonzero value also counts as failure. TCSADRAIN lets output
// already written leave before the change.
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

// Starts from a full copy of op, so speeds, character size and other settings not touched below
// carry over.
void SetMode(const mode* op, mode* np, int flow, int interrupt) {
  *np = *op;
  termios& t = np->tio;
  // Output goes out as written: plexer places every byte itself, and the
  // kernel's per-byte output pass would only cost time or (with tab
  // expansion or case mapping left on) move the cursor behind its back.
  t.c_oflag &= ~(OPOST | ONLCR);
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

// Switching off overwrites the characters in np, so switching on has to fetch them from op. IXON
// comes back only if op had it, and ISIG is left as it was.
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

int OpenTTY(const char* line, const char* opt) {
  UniqueFd f;
  {
    // Bounds the open and the setup below: after two seconds the signal interrupts a blocked open,
    // which then fails with EINTR.
    AlarmGuard a(2);
    int fd;
    {
      // The line is the user's choice: open it as the user, not as us.
      AsRealUser u;
      // O_NONBLOCK keeps the open from waiting for carrier, and O_NOCTTY keeps the line from
      // becoming the controlling terminal.
      fd = open(line, O_RDWR | O_NONBLOCK | O_NOCTTY);
    }
    if (fd < 0) {
      if (errno == EINTR)
        Msg(0, "Cannot open line '%s' for R/W: open() blocked, aborted.", line);
      else
        Msg(errno, "Cannot open line '%s' for R/W", line);
      return -1;
    }
    // From here on, f closes the descriptor on an early return.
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

// Puts the caller's process group in the foreground on fd; without separate_sids nothing is tried
// and the result is 0.
int fgtty(int fd) {
  if (separate_sids && tcsetpgrp(fd, getpgrp()) != 0) return -1;
  return 0;
}

// Types 1 and 2 send n separate breaks; type 0 holds one break for n quarter seconds, so n = 20 is
// cut to 16 and lasts 16 * 250 = 4000 ms. Zero counts as one. A negative n sends nothing for types
// 1 and 2, but type 0 still holds for 250 ms.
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

// Braces mark CLOCAL, an exclamation mark a signal that is off, and parentheses CTS without
// CRTSCTS or CD under soft carrier. With CLOCAL set, CRTSCTS clear, no soft carrier and only RTS
// and DTR on, the text is "{RTS (!CTS) DTR !DSR !CD}".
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
