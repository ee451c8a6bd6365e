// Several windows flooding at once: four windows each print the same 20 MB
// of text while the user types into a fifth.  The terminal is split in two
// regions: the upper one shows the first flooding window (its text is drawn
// as it comes), the lower one, which has the focus, shows the fifth window,
// a program echoing in raw mode, so every key's echo can be seen arriving
// among the drawn flood.  The other three floods run hidden.  The flood's
// time (from the moment all four start to the last one's end) is given as
// a ratio to the time a bare pseudo-terminal takes for the same 80 MB, and
// the echo times of the keys typed meanwhile as median, p99 and maximum.
// The server's processor time is that of the fastest run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "pty_session.h"

namespace {

using namespace ptybench;

constexpr int kFloods = 4;
constexpr int kMb = 20;

double BareSeconds(const std::string& file, const Scratch& s) {
  std::string script = "cat";
  for (int i = 0; i < kFloods; i++) script += " '" + file + "'";
  script += std::string("; printf ") + kEnd + "; read x";
  auto t0 = Clock::now();
  Child c = Spawn({"/bin/sh", "-c", script}, s);
  DrainUntil(c.fd, kEnd, nullptr, 600);
  double t = Seconds(Clock::now() - t0);
  ssize_t w = write(c.fd, "\r", 1);
  (void)w;
  Finish(c);
  return t;
}

double RealNow() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// When the file was last written, on the clock RealNow reads; 0 while it
// does not exist.
double WrittenAt(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return 0;
  return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

// Opens the FIFO for writing once its flood reads it; -1 past the bound.
int OpenWhenRead(const std::string& path, TermReader& term) {
  for (int tries = 0; tries < 1000; tries++) {
    int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0 || errno != ENXIO) return fd;
    term.DrainFor(0.01);
  }
  return -1;
}

struct Flood {
  double seconds = 0;
  double server_cpu = 0;
  std::vector<double> echo_us;
  int lost_keys = 0;
  bool complete = false;
};

// Flood i waits for its start FIFO, prints the file and leaves a file
// saying when it was done; the window stays open afterwards.
Flood PlexerFlood(const std::string& file, const Scratch& s) {
  std::ofstream rc(s.dir + "/.plexerrc");
  rc << "startup_message off\n";
  for (int i = 1; i <= kFloods; i++) {
    std::string go = s.dir + "/go" + std::to_string(i), done = s.dir + "/done" + std::to_string(i);
    unlink(done.c_str());
    unlink(go.c_str());
    mkfifo(go.c_str(), 0600);
    rc << "plexer -t flood" << i << ' ' << i << " /bin/sh -c \"cat " << go << " >/dev/null; cat " << file
       << "; : >" << done << "; exec sleep 1000\"\n";
  }
  rc << "plexer -t echo 0 /bin/sh -c \"stty raw -echo; exec cat\"\n";
  rc.close();

  Flood r;
  Child c = Spawn({PLEXER_BIN}, s);
  TermReader term(c.fd);
  term.DrainFor(0.3);
  const char layout[] = "\x01:split\r\x01:select 1\r\x01:focus\r\x01:select 0\r";
  ssize_t w = write(c.fd, layout, sizeof layout - 1);
  (void)w;
  bool ready = term.EchoUs('Q', 10) >= 0;  // the layout is in place once the echo window answers

  std::vector<int> go;
  for (int i = 1; ready && i <= kFloods; i++) {
    int fd = OpenWhenRead(s.dir + "/go" + std::to_string(i), term);
    if (fd < 0) ready = false;
    go.push_back(fd);
  }
  double t0 = RealNow();
  for (int fd : go)
    if (fd >= 0) close(fd);

  auto bound = Clock::now() + std::chrono::seconds(600);
  const char keys[] = "QVW";  // never in the text, and never a sequence's last byte here
  for (int i = 0; ready && Clock::now() < bound; i++) {
    double last = t0;
    int done = 0;
    for (int f = 1; f <= kFloods; f++) {
      double at = WrittenAt(s.dir + "/done" + std::to_string(f));
      if (at > 0) done++;
      last = std::max(last, at);
    }
    if (done == kFloods) {
      r.seconds = last - t0;
      r.complete = true;
      break;
    }
    double us = term.EchoUs(keys[i % 3], 2);
    if (us < 0)
      r.lost_keys++;
    else
      r.echo_us.push_back(us);
    if (i % 60 == 59) {
      w = write(c.fd, "\r\n", 2);
      (void)w;
    }
    term.DrainFor(0.01);  // typing speed: about 100 keys a second at most
  }
  pid_t server = FirstChild(c.pid);
  Cpu cpu = CpuSeconds(server);
  r.server_cpu = cpu.user + cpu.system;
  kill(server, SIGTERM);
  kill(c.pid, SIGHUP);
  Finish(c);
  return r;
}

void BM_FloodWindows(benchmark::State& state) {
  Scratch s;
  std::string file = s.dir + "/text";
  MakeFile(file, kMb);
  for (auto _ : state) {
    // Bare and plexer runs alternate and the best of each counts, so that a
    // change in the machine's load affects both alike; the echo times of
    // all runs are taken together.
    double bare = 1e30;
    Flood f;
    f.seconds = 1e30;
    f.complete = true;
    for (int round = 0; round < 3; round++) {
      bare = std::min(bare, BareSeconds(file, s));
      Flood one = PlexerFlood(file, s);
      if (one.complete && one.seconds < f.seconds) {
        f.seconds = one.seconds;
        f.server_cpu = one.server_cpu;
      }
      f.echo_us.insert(f.echo_us.end(), one.echo_us.begin(), one.echo_us.end());
      f.lost_keys += one.lost_keys;
      f.complete = f.complete && one.complete;
    }
    if (!f.complete) f.seconds = 0;
    double median = Quantile(f.echo_us, 0.5), p99 = Quantile(f.echo_us, 0.99), max = Quantile(f.echo_us, 1);
    state.SetIterationTime(f.seconds);
    state.counters["bare_s"] = bare;
    state.counters["plexer_s"] = f.seconds;
    state.counters["ratio"] = f.seconds / bare;
    state.counters["server_cpu_ms_per_MB"] = f.server_cpu * 1000 / (kFloods * kMb);
    state.counters["echo_median_ms"] = median / 1000;
    state.counters["echo_p99_ms"] = p99 / 1000;
    state.counters["echo_max_ms"] = max / 1000;
    state.counters["keys"] = static_cast<double>(f.echo_us.size());
    state.counters["keys_lost"] = f.lost_keys;
    state.counters["complete"] = f.complete ? 1 : 0;
    std::printf(
        "flood: %d windows x %d MB: bare pty %.2f s, plexer %.2f s, ratio %.2f, server CPU %.1f ms/MB%s\n"
        "flood: echo of %zu keys meanwhile: median %.1f ms, p99 %.1f ms, max %.1f ms, %d not echoed within 2 s\n",
        kFloods, kMb, bare, f.seconds, f.seconds / bare, f.server_cpu * 1000 / (kFloods * kMb),
        f.complete ? "" : " (INCOMPLETE)", f.echo_us.size(), median / 1000, p99 / 1000, max / 1000, f.lost_keys);
  }
}
BENCHMARK(BM_FloodWindows)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
