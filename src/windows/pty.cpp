/*
 * Allocates a pseudo-terminal pair and prepares its slave side. OpenPTY opens the master, has the
 * slave granted and unlocked, and publishes the slave's name in a shared buffer that the next
 * successful call overwrites. InitPTY pushes STREAMS modules where the system has them; on Linux
 * it returns its descriptor unchanged.
 */
#include "windows/pty.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#if defined(__has_include)
#if __has_include(<stropts.h>)
#include <stropts.h>
#endif
#endif

#include "core/misc.h"
#include "core/report.h"

char PtyName[MAXPTYNAME] = "/dev/ptmx";
char PtySlaveName[MAXPTYNAME];

void initmaster(int fd) { tcflush(fd, TCIOFLUSH); }

int OpenPTY(char** ttyn) {
  UniqueFd f(open(PtyName, O_RDWR | O_NOCTTY));
  if (!f.valid()) return -1;

  // The grant helper may be a child of ours; its exit is not a window's.
  struct sigaction dfl {}, saved {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(SIGCHLD, &dfl, &saved);
  // Covers the early returns below; the success path dismisses it and restores the handler itself.
  ScopeExit restore([&] { sigaction(SIGCHLD, &saved, nullptr); });

  char name[MAXPTYNAME];
  // A name that does not fit is refused rather than cut.
  if (ptsname_r(f.get(), name, sizeof name) != 0) return -1;
  if (std::memchr(name, 0, sizeof name) == nullptr) return -1;
  if (grantpt(f.get()) != 0 || unlockpt(f.get()) != 0) return -1;
  restore.dismiss();
  sigaction(SIGCHLD, &saved, nullptr);

  // Copied only after the steps above succeeded, so a failed call keeps the previous name.
  std::memcpy(PtySlaveName, name, sizeof name);
  initmaster(f.get());
  *ttyn = PtySlaveName;
  return f.release();
}

int InitPTY(int fd) {
  if (fd < 0) return fd;
#if defined(I_PUSH) && !defined(__linux__)
  static const char* const modules[] = {"ptem", "ldterm", "ttcompat"};
  for (const char* m : modules) {
    if (ioctl(fd, I_PUSH, m) != 0) Panic(errno, "InitPTY: cannot I_PUSH %s", m);
  }
#endif
  return fd;
}
