// A program for the end-to-end tests: asks its terminal for SGR mouse
// reports and focus events, then prints every read as one line "got ..."
// with ESC shown as \e and other unprintable bytes as \xNN, after a line
// "size COLSxROWS" whenever its size changed.  Ends at 'q'.
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

void Put(const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    ssize_t n = write(1, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

int main() {
  termios saved{};
  bool tty = tcgetattr(0, &saved) == 0;
  if (tty) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSANOW, &raw);
  }
  Put("\033[?1000h\033[?1006h\033[?1004hprobe ready\r\n");
  char buf[256];
  bool quit = false;
  winsize shown{};
  while (!quit) {
    ssize_t n = read(0, buf, sizeof buf);
    if (n <= 0) break;
    winsize ws{};
    if (ioctl(0, TIOCGWINSZ, &ws) == 0 && (ws.ws_col != shown.ws_col || ws.ws_row != shown.ws_row)) {
      shown = ws;
      Put("size " + std::to_string(ws.ws_col) + "x" + std::to_string(ws.ws_row) + "\r\n");
    }
    std::string line = "got ";
    for (ssize_t i = 0; i < n; i++) {
      unsigned char c = static_cast<unsigned char>(buf[i]);
      if (c == 'q') quit = true;
      char hex[8];
      if (c == 033) {
        line += "\\e";
      } else if (c >= 0x20 && c < 0x7f) {
        line += static_cast<char>(c);
      } else {
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        line += hex;
      }
    }
    Put(line + "\r\n");
  }
  Put("\033[?1004l\033[?1006l\033[?1000l");
  if (tty) tcsetattr(0, TCSANOW, &saved);
  return 0;
}
