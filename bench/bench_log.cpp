// What logging costs a window: program output through WriteString in pty
// sized reads with the window's log off and on, alternating in the same
// run.  BM_LogCost reports off_MBps, on_MBps and cost_percent (the slowdown
// with the log on; the best round of each counts).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "core/settings.h"
#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/encoding.h"
#include "vt/resize.h"
#include "windows/logfile.h"
#include "windows/window.h"

namespace {

constexpr size_t kBytes = 4 << 20;
constexpr size_t kChunk = 4096;

// A build log: words of varying length, some coloured, CR LF line ends.
std::string BuildLog() {
  std::mt19937 rng(11);
  std::string s;
  while (s.size() < kBytes) {
    if (rng() % 8 == 0) s += "\033[01;33mwarning:\033[m ";
    for (int words = 3 + static_cast<int>(rng() % 9); words > 0; words--) {
      for (int n = 2 + static_cast<int>(rng() % 8); n > 0; n--) s += static_cast<char>('a' + rng() % 26);
      s += ' ';
    }
    s += "\r\n";
  }
  return s;
}

void BM_LogCost(benchmark::State& state) {
  static const std::string out = BuildLog();
  char dir[] = "/tmp/plexer-logbench.XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("mkdtemp");
    return;
  }
  std::string path = std::string(dir) + "/window.log";
  std::free(plexerlogfile);
  plexerlogfile = strdup(path.c_str());
  log_flush = 10;

  Window w;
  w.layer.encoding = UTF8;
  w.next = windows;
  windows = &w;
  if (ChangeWindowSize(&w, 80, 24, 100) != 0) abort();
  ResetWindow(&w);
  w.title = w.title_tail = w.title_buf;
  auto feed = [&] {
    for (size_t i = 0; i < out.size(); i += kChunk)
      WriteString(&w, out.data() + i, static_cast<int>(std::min(kChunk, out.size() - i)));
    w.input_len = 0;
  };

  using Clock = std::chrono::steady_clock;
  double best_off = 1e30, best_on = 1e30;
  for (auto _ : state) {
    auto t0 = Clock::now();
    feed();
    auto t1 = Clock::now();
    char name[1024];
    if (DoStartLog(&w, name, sizeof name) != 0) {
      state.SkipWithError("DoStartLog");
      break;
    }
    auto t2 = Clock::now();
    feed();
    logfflush(w.log);
    auto t3 = Clock::now();
    CloseWindowLog(&w);
    best_off = std::min(best_off, std::chrono::duration<double>(t1 - t0).count());
    best_on = std::min(best_on, std::chrono::duration<double>(t3 - t2).count());
  }
  double mb = static_cast<double>(out.size()) / 1e6;
  state.counters["off_MBps"] = mb / best_off;
  state.counters["on_MBps"] = mb / best_on;
  state.counters["cost_percent"] = 100.0 * (best_on - best_off) / best_off;

  CloseWindowLog(&w);
  ChangeWindowSize(&w, 0, 0, 0);
  free(w.hstatus);
  windows = w.next;
  unlink(path.c_str());
  rmdir(dir);
}
BENCHMARK(BM_LogCost)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
