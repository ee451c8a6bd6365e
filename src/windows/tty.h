// Terminal modes of windows, serial lines and the user's terminal, and the
// device requests on terminal lines.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <csignal>

#include <cstddef>

// One terminal-attribute record.
struct mode {
  termios tio{};
};

// One row of the speed table: padding index for the terminal-output code,
// bits per second, and the system's speed code.
struct baud_values {
  int idx;
  int bps;
  int sym;
};
extern const baud_values btable[];

// A `break N` request waits N quarter seconds in the server; more than this
// is refused as a count.
inline constexpr int MAXBREAKCOUNT = 16;
inline constexpr size_t MODEMSTATUS_SIZE = 64;

// Defaults for a window's terminal (line 0) or a serial line (line 1).
void InitTTY(mode* m, int line);
// stty-like words: speeds, cs7, cs8, [-]istrip, [-]ixon, [-]ixoff, [-]crtscts.
int SttyMode(mode* m, const char* opt);
int SetTTY(int fd, const mode* mp);
int GetTTY(int fd, mode* mp);
// The raw mode of a user's terminal while a display is attached.
void SetMode(const mode* op, mode* np, int flow, int interrupt);
// The flow switch on a display's raw mode, given the mode it had before.
void FlowMode(const mode* op, mode* np, int on, int intr);

const baud_values* lookup_baud(int baud);
int SetBaud(mode* m, int ibaud, int obaud);

int OpenTTY(const char* line, const char* opt);
void brktty(int fd);
int fgtty(int fd);

void DoSendBreak(int fd, int n, int type);

// Writes the modem-signal text into buf (MODEMSTATUS_SIZE bytes).
char* TtyGetModemStatus(int fd, char* buf);

// Bounds a blocking device call with an alarm; the previous alarm handler
// and pending alarm are given back on every path.
class AlarmGuard {
 public:
  explicit AlarmGuard(unsigned secs) {
    struct sigaction sa {};
    sa.sa_handler = [](int) {};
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
