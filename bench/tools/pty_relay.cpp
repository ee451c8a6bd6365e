// The least a terminal multiplexer must do for a keystroke: a program on a
// pseudo-terminal of its own, and every byte copied between it and our
// terminal (raw) with one poll, one read and one write.  The echo benchmark
// measures it beside plexer as the floor of any such relay.
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  termios saved{};
  tcgetattr(0, &saved);
  termios raw = saved;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  winsize ws{};
  ioctl(0, TIOCGWINSZ, &ws);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return 1;
  if (pid == 0) {
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  char buf[4096];
  for (;;) {
    pollfd fds[2] = {{0, POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      ssize_t n = read(0, buf, sizeof buf);
      if (n <= 0 || write(master, buf, static_cast<size_t>(n)) != n) break;
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0 || write(1, buf, static_cast<size_t>(n)) != n) break;
    }
  }
  tcsetattr(0, TCSANOW, &saved);
  return 0;
}
