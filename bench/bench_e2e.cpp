// The whole program on a pseudo-terminal: output throughput of a window
// against the same program straight on a pseudo-terminal, keystroke echo
// latency (also through a minimal relay), and the time to the first prompt.  Every figure is measured
// against its direct counterpart in the same run; the screen plexer leaves
// is checked against the file's last lines.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kCols = 80;
constexpr int kRows = 24;
constexpr const char* kPrompt = "plx$ ";
constexpr const char* kEnd = "END-OF-RUN";

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Scratch {
  std::string dir;
  Scratch() {
    char tmpl[] = "/tmp/plexer-bench-XXXXXX";
    dir = mkdtemp(tmpl) ? tmpl : "/tmp";
    mkdir((dir + "/sock").c_str(), 0700);
  }
  ~Scratch() {
    std::string cmd = "rm -rf '" + dir + "'";
    int r = std::system(cmd.c_str());
    (void)r;
  }
};

struct Child {
  pid_t pid = -1;
  int fd = -1;
};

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
    execve(av[0], av.data(), ev.data());
    _exit(127);
  }
  fcntl(c.fd, F_SETFL, fcntl(c.fd, F_GETFL) | O_NONBLOCK);
  return c;
}

// Reads until marker appears (in the raw stream), the terminal closes or
// the bound passes; the bytes are appended to keep when it is given.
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

// The first child of pid (the server of a new session is the attacher's).
pid_t FirstChild(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = -1;
  in >> child;
  return child;
}

struct Cpu {
  double user = 0, system = 0;
};

Cpu CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t close_paren = stat.rfind(')');
  if (close_paren == std::string::npos) return {};
  std::istringstream rest(stat.substr(close_paren + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; i++) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  auto tck = static_cast<double>(sysconf(_SC_CLK_TCK));
  return {static_cast<double>(utime) / tck, static_cast<double>(stime) / tck};
}

// Write system calls of pid and the bytes they wrote.
void WriteCalls(pid_t pid, double* calls, double* bytes) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/io");
  std::string key;
  double value = 0;
  while (in >> key >> value) {
    if (key == "syscw:") *calls = value;
    if (key == "wchar:") *bytes = value;
  }
}

// The screen a terminal shows after bytes.
std::vector<std::string> Render(const std::string& bytes) {
  VTerm* vt = vterm_new(kRows, kCols);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  for (size_t off = 0; off < bytes.size(); off += 4096)
    vterm_input_write(vt, bytes.data() + off, std::min<size_t>(4096, bytes.size() - off));
  std::vector<std::string> rows;
  for (int y = 0; y < kRows; y++) {
    std::string row;
    for (int x = 0; x < kCols; x++) {
      VTermScreenCell cell;
      vterm_screen_get_cell(screen, VTermPos{y, x}, &cell);
      row += cell.chars[0] ? static_cast<char>(cell.chars[0]) : ' ';
    }
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  vterm_free(vt);
  return rows;
}

std::string Line(int i) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%08d the quick brown fox jumps over the lazy dog %08d", i, i * 7);
  return buf;
}

// A text file of about mb megabytes; the number of lines.
int MakeFile(const std::string& path, int mb) {
  std::ofstream out(path);
  int lines = 0;
  for (size_t size = 0; size < static_cast<size_t>(mb) << 20; lines++) {
    std::string l = Line(lines);
    out << l << '\n';
    size += l.size() + 1;
  }
  return lines;
}

struct Run {
  double seconds = 0;
  double server_cpu = 0;
  double server_system = 0;  // of server_cpu, in the kernel
  double server_writes = 0, server_written = 0;
  bool exact = false;
};

// options go to plexer before the program.
Run CatRun(bool through_plexer, const std::string& file, int lines, const Scratch& s,
           const std::vector<std::string>& options = {}) {
  std::string script = "cat '" + file + "'; printf " + kEnd + "; read x";
  std::vector<std::string> argv = {"/bin/sh", "-c", script};
  if (through_plexer) {
    argv.insert(argv.begin(), options.begin(), options.end());
    argv.insert(argv.begin(), PLEXER_BIN);
  }
  std::string out;
  out.reserve(size_t{120} << 20);
  Run r;
  auto t0 = Clock::now();
  Child c = Spawn(argv, s);
  bool done = DrainUntil(c.fd, kEnd, &out, 600);
  r.seconds = Seconds(Clock::now() - t0);
  if (through_plexer) {
    pid_t server = FirstChild(c.pid);
    Cpu cpu = CpuSeconds(server);
    WriteCalls(server, &r.server_writes, &r.server_written);
    r.server_cpu = cpu.user + cpu.system;
    r.server_system = cpu.system;
  }
  std::vector<std::string> screen = Render(out);
  r.exact = done;
  for (int y = 0; y < kRows - 1 && r.exact; y++)
    if (screen[static_cast<size_t>(y)] != Line(lines - (kRows - 1) + y)) r.exact = false;
  if (screen[kRows - 1] != kEnd) r.exact = false;
  ssize_t w = write(c.fd, "\r", 1);
  (void)w;
  Finish(c);
  return r;
}

void BM_OutputThroughput(benchmark::State& state) {
  Scratch s;
  std::string file = s.dir + "/text";
  const int mb = 50;
  int lines = MakeFile(file, mb);
  for (auto _ : state) {
    Run raw = CatRun(false, file, lines, s);
    Run plex = CatRun(true, file, lines, s);
    state.SetIterationTime(plex.seconds);
    state.counters["raw_MBps"] = mb / raw.seconds;
    state.counters["plexer_MBps"] = mb / plex.seconds;
    state.counters["ratio"] = raw.seconds / plex.seconds;
    state.counters["server_cpu_ms_per_MB"] = plex.server_cpu * 1000 / mb;
    state.counters["server_system_ms_per_MB"] = plex.server_system * 1000 / mb;
    state.counters["server_writes_per_MB"] = plex.server_writes / mb;
    state.counters["screen_exact"] = plex.exact && raw.exact ? 1 : 0;
    std::printf(
        "output: raw %.1f MB/s, plexer %.1f MB/s, ratio %.2f, server CPU %.1f ms/MB (%.1f in the kernel), screen %s\n",
        mb / raw.seconds, mb / plex.seconds, raw.seconds / plex.seconds, plex.server_cpu * 1000 / mb,
        plex.server_system * 1000 / mb, plex.exact ? "exact" : "WRONG");
    std::printf("output: server %.0f writes/MB of %.0f bytes each on average\n", plex.server_writes / mb,
                plex.server_writes > 0 ? plex.server_written / plex.server_writes : 0.0);
  }
}
BENCHMARK(BM_OutputThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same output with the window's log off and on (-L, into the scratch
// directory), alternating; the best of three runs of each counts.
void BM_LogThroughput(benchmark::State& state) {
  Scratch s;
  std::string file = s.dir + "/text";
  const int mb = 50;
  int lines = MakeFile(file, mb);
  std::ofstream(s.dir + "/.plexerrc") << "logfile " << s.dir << "/window.log\n";
  for (auto _ : state) {
    double off = 1e30, on = 1e30;
    bool exact = true;
    for (int round = 0; round < 3; round++) {
      Run a = CatRun(true, file, lines, s);
      Run b = CatRun(true, file, lines, s, {"-L"});
      off = std::min(off, a.seconds);
      on = std::min(on, b.seconds);
      exact = exact && a.exact && b.exact;
      struct stat sb;
      if (stat((s.dir + "/window.log").c_str(), &sb) != 0 || sb.st_size < (off_t{mb} << 20)) exact = false;
      unlink((s.dir + "/window.log").c_str());
    }
    state.SetIterationTime(on);
    state.counters["off_MBps"] = mb / off;
    state.counters["on_MBps"] = mb / on;
    state.counters["cost_percent"] = 100 * (on - off) / off;
    state.counters["log_complete"] = exact ? 1 : 0;
    std::printf("logging: off %.1f MB/s, on %.1f MB/s, cost %.1f%%, log %s\n", mb / off, mb / on,
                100 * (on - off) / off, exact ? "complete" : "INCOMPLETE");
  }
}
BENCHMARK(BM_LogThroughput)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Strips control sequences so that a typed letter is not found inside one.
std::string Printable(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i < bytes.size(); i++) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b) {
      if (i + 1 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == ']')) {
        i += 2;
        while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e) && bytes[i] != 0x07) i++;
      } else {
        i++;
      }
      continue;
    }
    if (c >= 0x20) out += static_cast<char>(c);
  }
  return out;
}

// How a program is started on the measured terminal: on it directly,
// through the minimal relay, or in a plexer window.
enum class Via { kDirect, kRelay, kPlexer };

std::vector<std::string> Through(Via via, std::vector<std::string> argv) {
  if (via == Via::kRelay) argv.insert(argv.begin(), PTY_RELAY_BIN);
  if (via == Via::kPlexer) argv.insert(argv.begin(), PLEXER_BIN);
  return argv;
}

double MedianEchoUs(Via via, const std::vector<std::string>& program, const Scratch& s, int samples) {
  Child c = Spawn(Through(via, program), s);
  DrainUntil(c.fd, "\x01never", nullptr, 0.5);  // start-up settles
  std::vector<double> us;
  for (int i = 0; i < samples; i++) {
    char key = "xyz"[i % 3];
    auto t0 = Clock::now();
    ssize_t w = write(c.fd, &key, 1);
    (void)w;
    std::string got;
    auto end = t0 + std::chrono::seconds(2);
    while (Clock::now() < end && Printable(got).find(key) == std::string::npos) {
      pollfd p{c.fd, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = read(c.fd, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (i % 60 == 59) {  // a fresh line now and then
      w = write(c.fd, "\r", 1);
      DrainUntil(c.fd, "\x01never", nullptr, 0.05);
    }
  }
  // A raw-mode program takes ^D as data: end the session at its server.
  if (via == Via::kPlexer) kill(FirstChild(c.pid), SIGTERM);
  ssize_t w = write(c.fd, "\x04", 1);
  (void)w;
  kill(c.pid, SIGHUP);
  Finish(c);
  std::sort(us.begin(), us.end());
  return us[us.size() / 2];
}

// Keystroke echo with the terminal's line discipline echoing (cat) and with
// the program echoing itself in raw mode (as line editors and editors do).
// The minimal relay shows what any multiplexer's extra pseudo-terminal costs.
void BM_EchoLatency(benchmark::State& state) {
  Scratch s;
  struct Case {
    const char* name;
    std::vector<std::string> program;
  };
  const Case cases[] = {{"line discipline (cat)", {"/bin/cat"}},
                        {"program (raw cat)", {"/bin/sh", "-c", "stty raw -echo; exec cat"}}};
  for (auto _ : state) {
    for (const Case& k : cases) {
      double direct = MedianEchoUs(Via::kDirect, k.program, s, 300);
      double relay = MedianEchoUs(Via::kRelay, k.program, s, 300);
      double plex = MedianEchoUs(Via::kPlexer, k.program, s, 300);
      if (&k == cases) {
        state.SetIterationTime(plex / 1e6);
        state.counters["direct_median_us"] = direct;
        state.counters["relay_median_us"] = relay;
        state.counters["plexer_median_us"] = plex;
        state.counters["ratio"] = plex / direct;
      }
      std::printf("echo, %s: direct %.0f us, minimal relay %.0f us (%.2f), plexer %.0f us (%.2f) (medians)\n", k.name,
                  direct, relay, relay / direct, plex, plex / direct);
    }
  }
}
BENCHMARK(BM_EchoLatency)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

double StartMs(bool through_plexer, const Scratch& s) {
  std::vector<std::string> argv = {"/bin/sh"};
  if (through_plexer) argv.insert(argv.begin(), PLEXER_BIN);
  auto t0 = Clock::now();
  Child c = Spawn(argv, s);
  DrainUntil(c.fd, kPrompt, nullptr, 10);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  ssize_t w = write(c.fd, "exit\r", 5);
  (void)w;
  Finish(c);
  return ms;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Direct and plexer starts alternate, so that a change in the machine's load
// affects both alike.
void BM_StartupToPrompt(benchmark::State& state) {
  Scratch s;
  for (auto _ : state) {
    std::vector<double> direct_ms, plexer_ms;
    for (int i = 0; i < 25; i++) {
      direct_ms.push_back(StartMs(false, s));
      plexer_ms.push_back(StartMs(true, s));
    }
    double direct = Median(direct_ms), plex = Median(plexer_ms);
    state.SetIterationTime(plex / 1e3);
    state.counters["direct_ms"] = direct;
    state.counters["plexer_ms"] = plex;
    state.counters["ratio"] = plex / direct;
    std::printf("start-up: direct %.2f ms, plexer %.2f ms (median), ratio %.2f\n", direct, plex, plex / direct);
  }
}
BENCHMARK(BM_StartupToPrompt)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
