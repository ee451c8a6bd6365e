/*
 * Runs a program behind a pseudo-terminal and measures it from outside. Spawn returns the master
 * descriptor, which DrainUntil or a TermReader then empties, and Finish drains, hangs up and
 * reaps. Bytes taken by one reader are gone for the other, so they should take turns on a
 * descriptor. CPU time and child pids come from /proc, which ties this code to Linux.
 */
#include "pty_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace ptybench {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

Scratch::Scratch() {
  char tmpl[] = "/tmp/plexer-bench-XXXXXX";
  dir = mkdtemp(tmpl) ? tmpl : "/tmp";
  mkdir((dir + "/sock").c_str(), 0700);
}

Scratch::~Scratch() {
  std::string cmd = "rm -rf '" + dir + "'";
  int r = std::system(cmd.c_str());
  (void)r;
}

// argv[0] must be a path, since execve does not search PATH. The child gets only the environment
// listed here, nothing of the caller's.
Child Spawn(const std::vector<std::string>& argv, const Scratch& s) {
  std::vector<std::string> env = {"HOME=" + s.dir,          "PLEXERDIR=" + s.dir + "/sock",
                                  "TERM=xterm-256color",    "SHELL=/bin/sh",
                                  std::string("PS1=") + kPrompt, "PATH=/usr/local/bin:/usr/bin:/bin",
                                  "LANG=C.UTF-8",
                                  // Login records go to a private file, never the system's.
                                  "PLEXERUTMP=" + s.dir + "/utmp"};
  winsize ws{};
  ws.ws_col = kCols;
  ws.ws_row = kRows;
  Child c;
  c.pid = forkpty(&c.fd, nullptr, nullptr, &ws);
  if (c.pid == 0) {
    std::vector<char*> av, ev;
    for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
    av.push_back(nullptr);
    for (auto& e : env) ev.push_back(const_cast<char*>(e.c_str()));
    ev.push_back(nullptr);
    // Finish ends programs with a hang-up, which a caller under nohup ignores.
    signal(SIGHUP, SIG_DFL);
    execve(av[0], av.data(), ev.data());
    _exit(127);
  }
  fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK);
  return c;
}

// With an empty marker this reads until the terminal closes and then returns true; with a marker,
// a close before it appears gives false. The bound is checked between polls, so it can be passed
// by about 100 ms.
bool DrainUntil(int fd, std::string_view marker, std::string* keep, double bound_s) {
  auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bound_s));
  std::string tail;
  static char buf[1 << 16];
  while (Clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return marker.empty();
    if (keep) keep->append(buf, static_cast<size_t>(n));
    if (marker.empty()) continue;
    tail.append(buf, static_cast<size_t>(n));
    if (tail.find(marker) != std::string::npos) return true;
    // Keeps just enough of the end to find a marker split over two reads: "END-O" stays in tail
    // and matches once "F-RUN" arrives.
    if (tail.size() > marker.size()) tail.erase(0, tail.size() - marker.size());
  }
  return false;
}

void Finish(Child& c) {
  DrainUntil(c.fd, "", nullptr, 5);
  kill(c.pid, SIGHUP);
  int st = 0;
  waitpid(c.pid, &st, 0);
  close(c.fd);
}

// Gives -1 when the process is gone or has no children, because a read that finds nothing leaves
// child unchanged.
pid_t FirstChild(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = -1;
  in >> child;
  return child;
}

Cpu CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name in parentheses may itself contain spaces or parentheses, so fields are
  // counted from the last one. Skipping ") " makes the next field number 3.
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return {};
  std::istringstream rest(stat.substr(close_paren + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; i++) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  // The fields count clock ticks: at 100 ticks a second, 250 ticks are 2.5 seconds.
  auto tck = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {static_cast<double>(utime) / tck, static_cast<double>(stime) / tck};
}

std::string Line(int i) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%08d the quick brown fox jumps over the lazy dog %08d", i, i * 7);
  return buf;
}

int MakeFile(const std::string& path, int mb) {
  std::ofstream out(path);
  int lines = 0;
  // The line that reaches the size is still written. Lines take 62 bytes with the newline, so 1 MB
  // (1,048,576 bytes) becomes 16913 lines and 1,048,606 bytes.
  for (size_t size = 0; size < static_cast<size_t>(mb) << 20; lines++) {
    std::string l = Line(lines);
    out << l << '\n';
    size += l.size() + 1;
  }
  return lines;
}

// A wait that runs out returns true with nothing appended, so callers keep their own deadline.
// state_ outlives the call, which lets a sequence cut by the end of a read go on in the next.
bool TermReader::ReadSome(int wait_ms, std::string* printed) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return true;
  static char buf[1 << 16];
  ssize_t n = read(fd_, buf, sizeof buf);
  if (n <= 0) return n < 0;
  for (ssize_t i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(buf[i]);
    switch (state_) {
      case State::kText:
        if (c == 0x1b)
          state_ = State::kEsc;
        else if (c >= 0x20 && printed)
          printed->push_back(static_cast<char>(c));
        break;
      // In ESC ( B the parenthesis leads to kEscInter and B ends the sequence there, so B is not
      // taken for printed text.
      case State::kEsc:
        if (c == '[')
          state_ = State::kCsi;
        else if (c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X')
          state_ = State::kString;
        else if (c >= 0x20 && c <= 0x2f)
          state_ = State::kEscInter;
        else
          state_ = State::kText;
        break;
      case State::kEscInter:
        if (c < 0x20 || c > 0x2f) state_ = State::kText;
        break;
      case State::kCsi:
        if (c >= 0x40 && c <= 0x7e) state_ = State::kText;
        break;
      case State::kString:  // up to BEL or ESC backslash
        if (c == 0x07) state_ = State::kText;
        if (c == 0x1b) state_ = State::kStringEsc;
        break;
      case State::kStringEsc:
        state_ = c == '\\' ? State::kText : State::kString;
        break;
    }
  }
  return true;
}

void TermReader::DrainFor(double seconds) {
  auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
    // Rounded up, because a remainder of 0.3 ms cut to 0 would make poll return at once and the
    // loop spin until the end.
    int ms = static_cast<int>(std::ceil(std::chrono::duration<double, std::milli>(end - now).count()));
    if (!ReadSome(ms, nullptr)) return;
  }
}

// The first printed occurrence of key counts as its echo, so earlier output should be drained
// beforehand and key should not occur in other text the program prints. The time includes the
// write.
double TermReader::EchoUs(char key, double bound_s) {
  auto t0 = Clock::now();
  auto end = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bound_s));
  if (write(fd_, &key, 1) != 1) return -1;
  std::string printed;
  while (printed.find(key) == std::string::npos) {
    if (Clock::now() >= end) return -1;
    printed.clear();
    if (!ReadSome(50, &printed)) return -1;
  }
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// Takes the nearest sample without interpolating: for 4 samples and q = 0.5, 1.5 + 0.5 gives index
// 2. No samples give 0. The vector is a copy, so the caller's order is kept.
double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
  return v[std::min(i, v.size() - 1)];
}

}  // namespace ptybench
