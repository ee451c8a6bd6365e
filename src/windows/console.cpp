/*
 * Sends breaks on terminal-line windows and copies the system console's output into
 * console_window. TtyGrabConsole checks the user's right to the console, points its output at a
 * pseudo-terminal and queues consredir_ev on the master; consredir_readev_fn then feeds what
 * arrives to the window. The two descriptors and the event belong together, and
 * StopConsoleRedirect ends them.
 */
#include "windows/console.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/display.h"
#include "vt/ansi.h"
#include "windows/tty.h"
#include "windows/window.h"

int consredirfd[2] = {-1, -1};
Event consredir_ev;
Window* console_window = nullptr;

void SendBreak(Window* wp, int n, int closeopen) {
  if (wp->type != 1 || wp->pty_fd < 0) return;
  n = std::min(n, MAXBREAKCOUNT);
  tcflush(wp->pty_fd, TCIOFLUSH);
  if (closeopen) {
    // The events carry the descriptor number, so both leave the queue before the close and return
    // with the new one, if they were queued. When reopening fails they stay out and pty_fd stays
    // -1, which makes a later call return at once.
    bool rq = wp->read_event.queued, wq = wp->write_event.queued;
    evdeq(&wp->read_event);
    evdeq(&wp->write_event);
    close(wp->pty_fd);
    wp->pty_fd = wp->read_event.fd = wp->write_event.fd = -1;
    // n = 3 passes 750 here; zero or less passes 250.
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
  // A refusal above leaves a running redirect alone; from here on the old one is gone, even if a
  // later step fails.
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
  // Being able to open the console is not enough: unless the real user is root, they must also own
  // it.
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
    // Raw mode keeps the terminal from turning NL into CR NL itself; the reader adds the CR.
    cfmakeraw(&raw);
    tcsetattr(wr.get(), TCSANOW, &raw);
  }
  if (ioctl(wr.get(), TIOCCONS, 0) != 0) {
    Msg(errno, "SRIOCSREDIR ioctl");
    return -1;
  }
  fcntl(rd.get(), F_SETFL, fcntl(rd.get(), F_GETFL) | O_NONBLOCK);
  // Until this point an early return closes both ends; now the globals own them.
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
  // With no window set, n stays -1 and the redirect is stopped, as on end of file or a lasting
  // error.
  if (console_window) n = read(consredirfd[0], buf, sizeof buf);
  if (n < 0 && console_window && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    StopConsoleRedirect();
    return;
  }
  const char* p = buf;
  const char* end = buf + n;
  // Reading ab, NL, cd writes ab, CR NL, cd; an empty line writes just CR NL.
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = nl ? nl : end;
    if (stop > p) ConsoleToWindow(console_window, p, static_cast<int>(stop - p));
    if (!nl) break;
    ConsoleToWindow(console_window, "\r\n", 2);
    p = nl + 1;
  }
}
