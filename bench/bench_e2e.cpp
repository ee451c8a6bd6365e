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

#include "pty_session.h"

namespace {

using namespace ptybench;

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
    // Alternating, the best of three of each: the bare terminal's own speed
    // swings with the machine's load as much as plexer's does.
    Run raw, plex;
    bool exact = true;
    for (int round = 0; round < 3; round++) {
      Run r = CatRun(false, file, lines, s);
      Run p = CatRun(true, file, lines, s);
      exact = exact && r.exact && p.exact;
      if (round == 0 || r.seconds < raw.seconds) raw = r;
      if (round == 0 || p.seconds < plex.seconds) plex = p;
    }
    plex.exact = exact;
    state.SetIterationTime(plex.seconds);
    state.counters["raw_MBps"] = mb / raw.seconds;
    state.counters["plexer_MBps"] = mb / plex.seconds;
    state.counters["ratio"] = raw.seconds / plex.seconds;
    state.counters["server_cpu_ms_per_MB"] = plex.server_cpu * 1000 / mb;
    state.counters["server_system_ms_per_MB"] = plex.server_system * 1000 / mb;
    state.counters["server_writes_per_MB"] = plex.server_writes / mb;
    state.counters["screen_exact"] = plex.exact ? 1 : 0;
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

// How a program is started on the measured terminal: on it directly,
// through the minimal relay, or in a plexer window.
enum class Via { kDirect, kRelay, kPlexer };

std::vector<std::string> Through(Via via, std::vector<std::string> argv) {
  if (via == Via::kRelay) argv.insert(argv.begin(), PTY_RELAY_BIN);
  if (via == Via::kPlexer) argv.insert(argv.begin(), PLEXER_BIN);
  return argv;
}

// Echo times of samples keys typed one after the other; a key not echoed
// within the bound counts as the bound.
std::vector<double> EchoSamples(Via via, const std::vector<std::string>& program, const Scratch& s, int samples) {
  constexpr double kBound = 2;
  Child c = Spawn(Through(via, program), s);
  TermReader term(c.fd);
  term.DrainFor(0.5);  // start-up settles
  std::vector<double> us;
  for (int i = 0; i < samples; i++) {
    double t = term.EchoUs("xyz"[i % 3], kBound);
    us.push_back(t < 0 ? kBound * 1e6 : t);
    if (i % 60 == 59) {  // a fresh line now and then
      ssize_t w = write(c.fd, "\r", 1);
      (void)w;
      term.DrainFor(0.05);
    }
  }
  // A raw-mode program takes ^D as data: end the session at its server.
  if (via == Via::kPlexer) kill(FirstChild(c.pid), SIGTERM);
  ssize_t w = write(c.fd, "\x04", 1);
  (void)w;
  kill(c.pid, SIGHUP);
  Finish(c);
  return us;
}

// Keystroke echo with the terminal's line discipline echoing (cat) and with
// the program echoing itself in raw mode (as line editors and editors do).
// The minimal relay shows what any multiplexer's extra pseudo-terminal costs.
// The three take turns in rounds, so that a change in the machine's load
// affects them alike.
void BM_EchoLatency(benchmark::State& state) {
  Scratch s;
  struct Case {
    const char* name;
    std::vector<std::string> program;
  };
  const Case cases[] = {{"line discipline (cat)", {"/bin/cat"}},
                        {"program (raw cat)", {"/bin/sh", "-c", "stty raw -echo; exec cat"}}};
  const Via vias[] = {Via::kDirect, Via::kRelay, Via::kPlexer};
  const char* const names[] = {"direct", "relay", "plexer"};
  for (auto _ : state) {
    for (const Case& k : cases) {
      std::vector<double> us[3];
      for (int round = 0; round < 3; round++) {
        for (int v = 0; v < 3; v++) {
          std::vector<double> got = EchoSamples(vias[v], k.program, s, 100);
          us[v].insert(us[v].end(), got.begin(), got.end());
        }
      }
      double median[3], p99[3];
      for (int v = 0; v < 3; v++) {
        median[v] = Quantile(us[v], 0.5);
        p99[v] = Quantile(us[v], 0.99);
      }
      const char* tag = &k == cases ? "line_" : "program_";
      for (int v = 0; v < 3; v++) {
        state.counters[std::string(tag) + names[v] + "_median_us"] = median[v];
        state.counters[std::string(tag) + names[v] + "_p99_us"] = p99[v];
      }
      state.counters[std::string(tag) + "median_vs_relay"] = median[2] / median[1];
      state.counters[std::string(tag) + "p99_vs_relay"] = p99[2] / p99[1];
      if (&k == cases) state.SetIterationTime(median[2] / 1e6);
      std::printf(
          "echo, %s: direct %.0f us (p99 %.0f), minimal relay %.0f us (p99 %.0f), plexer %.0f us (p99 %.0f); "
          "plexer/relay: median %.2f, p99 %.2f\n",
          k.name, median[0], p99[0], median[1], p99[1], median[2], p99[2], median[2] / median[1], p99[2] / p99[1]);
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
    double direct = Quantile(direct_ms, 0.5), plex = Quantile(plexer_ms, 0.5);
    state.SetIterationTime(plex / 1e3);
    state.counters["direct_ms"] = direct;
    state.counters["plexer_ms"] = plex;
    state.counters["ratio"] = plex / direct;
    std::printf("start-up: direct %.2f ms, plexer %.2f ms (median), ratio %.2f\n", direct, plex, plex / direct);
  }
}
BENCHMARK(BM_StartupToPrompt)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
