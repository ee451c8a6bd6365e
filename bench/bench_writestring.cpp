// WriteString throughput (parser plus memory update) on five streams, and
// libvterm's (parser plus its screen) on the same streams in the same run.
// BM_WriteString and BM_Libvterm report MB/s each; BM_Ratio runs both side
// by side and reports plexer_MBps, libvterm_MBps and ratio.
#include <benchmark/benchmark.h>
#include <vterm.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/encoding.h"
#include "vt/resize.h"
#include "windows/window.h"

namespace {

constexpr int kCols = 80;
constexpr int kRows = 24;
constexpr size_t kStreamBytes = 4 << 20;
constexpr size_t kRead = 4096;  // what one pty read delivers

// Lines of plain text, as from cat or a build log.
std::string PlainLines() {
  std::mt19937 rng(1);
  std::string s;
  while (s.size() < kStreamBytes) {
    int n = 40 + static_cast<int>(rng() % 39);
    for (int i = 0; i < n; i++) s += static_cast<char>(0x20 + rng() % 95);
    s += "\r\n";
  }
  return s;
}

// Coloured output like ls --color and compiler diagnostics; with
// truecolour the same output in a 24-bit theme.
std::string SgrHeavy(bool truecolour = false) {
  std::mt19937 rng(2);
  static const char* const kBasic[] = {"\033[01;34m", "\033[01;32m", "\033[01;36m",
                                       "\033[00;33m", "\033[01;35m", "\033[40;31;01m"};
  static const char* const kTheme[] = {"\033[01;38;2;98;114;164m", "\033[01;38;2;80;250;123m",
                                       "\033[01;38;2;139;233;253m", "\033[00;38;2;241;250;140m",
                                       "\033[01;38;2;255;121;198m", "\033[48;2;40;42;54;38;2;255;85;85;01m"};
  const char* const* kColours = truecolour ? kTheme : kBasic;
  const std::string error = truecolour ? "\033[01;38;2;255;85;85m" : "\033[01;31m";
  std::string s;
  while (s.size() < kStreamBytes) {
    if (rng() % 2) {
      for (int i = 0; i < 5; i++) {
        s += kColours[rng() % 6];
        s += "name" + std::to_string(rng() % 1000);
        s += "\033[0m  ";
      }
    } else {
      s += "\033[01m\033[Ksrc/file" + std::to_string(rng() % 100) + ".cpp:" +
           std::to_string(rng() % 900) + ":" + std::to_string(rng() % 80) +
           ":\033[m\033[K " + error + "\033[Kerror: \033[m\033[Kno match for '\033[01m\033[Koperator+\033[m\033[K'";
    }
    s += "\r\n";
  }
  return s;
}

// 24-bit colours at their densest: every short token its own random
// foreground, some with a background, some italic, some in the colon form.
std::string SgrTrueColour() {
  std::mt19937 rng(4);
  auto c = [&] { return std::to_string(rng() % 256); };
  std::string s;
  while (s.size() < kStreamBytes) {
    for (int i = 0; i < 6; i++) {
      switch (rng() % 4) {
        case 0: s += "\033[38;2;" + c() + ";" + c() + ";" + c() + "m"; break;
        case 1: s += "\033[38;2;" + c() + ";" + c() + ";" + c() + ";48;2;" + c() + ";" + c() + ";" + c() + "m"; break;
        case 2: s += "\033[3;38;2;" + c() + ";" + c() + ";" + c() + "m"; break;
        default: s += "\033[38:2::" + c() + ":" + c() + ":" + c() + "m"; break;
      }
      s += "token" + std::to_string(rng() % 1000) + "\033[0m ";
    }
    s += "\r\n";
  }
  return s;
}

// Full-screen updates: cursor-addressed rows, a status line, scrolls of a
// region, as an editor or top draws.
std::string FullScreen() {
  std::mt19937 rng(3);
  std::string s;
  while (s.size() < kStreamBytes) {
    s += "\033[1;23r\033[23;1H\n\033[r";
    for (int k = 0; k < 12; k++) {
      int y = 1 + static_cast<int>(rng() % 23), x = 1 + static_cast<int>(rng() % 40);
      s += "\033[" + std::to_string(y) + ";" + std::to_string(x) + "H";
      s += (rng() % 3) ? "\033[m" : "\033[7m";
      int n = 10 + static_cast<int>(rng() % 30);
      for (int i = 0; i < n; i++) s += static_cast<char>('a' + rng() % 26);
      s += "\033[K";
    }
    s += "\033[24;1H\033[1;37;44m -- INSERT --   line " + std::to_string(rng() % 10000) +
         "\033[K\033[m\033[5;10H";
  }
  return s;
}

const std::string& Stream(int which) {
  static const std::string streams[5] = {PlainLines(), SgrHeavy(), FullScreen(), SgrHeavy(true),
                                         SgrTrueColour()};
  return streams[which];
}

const char* const kNames[5] = {"plain_lines", "sgr_heavy", "cursor_fullscreen", "sgr_heavy_24bit",
                               "sgr_24bit_dense"};

struct PlexerWindow {
  Window w;
  PlexerWindow() {
    w.layer.encoding = UTF8;
    w.next = windows;
    windows = &w;
    if (ChangeWindowSize(&w, kCols, kRows, 100) != 0) abort();
    ResetWindow(&w);
    w.title = w.title_tail = w.title_buf;
  }
  ~PlexerWindow() {
    ChangeWindowSize(&w, 0, 0, 0);
    free(w.hstatus);
    windows = w.next;
  }
  void Feed(const std::string& s) {
    for (size_t i = 0; i < s.size(); i += kRead) {
      size_t n = std::min(kRead, s.size() - i);
      WriteString(&w, s.data() + i, static_cast<int>(n));
    }
    w.input_len = 0;  // replies nobody reads
  }
};

struct VTermWindow {
  VTerm* vt = vterm_new(kRows, kCols);
  VTermWindow() {
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
  }
  ~VTermWindow() { vterm_free(vt); }
  void Feed(const std::string& s) {
    for (size_t i = 0; i < s.size(); i += kRead) vterm_input_write(vt, s.data() + i, std::min(kRead, s.size() - i));
  }
};

void BM_WriteString(benchmark::State& state) {
  const std::string& s = Stream(static_cast<int>(state.range(0)));
  PlexerWindow pw;
  for (auto _ : state) pw.Feed(s);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_WriteString)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_Libvterm(benchmark::State& state) {
  const std::string& s = Stream(static_cast<int>(state.range(0)));
  VTermWindow vw;
  for (auto _ : state) vw.Feed(s);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_Libvterm)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// Both on the same stream, alternating, so that they share the machine's
// state; the best of several rounds of each counts.
void BM_Ratio(benchmark::State& state) {
  const std::string& s = Stream(static_cast<int>(state.range(0)));
  PlexerWindow pw;
  VTermWindow vw;
  using Clock = std::chrono::steady_clock;
  double best_p = 1e30, best_v = 1e30;
  for (auto _ : state) {
    auto t0 = Clock::now();
    pw.Feed(s);
    auto t1 = Clock::now();
    vw.Feed(s);
    auto t2 = Clock::now();
    best_p = std::min(best_p, std::chrono::duration<double>(t1 - t0).count());
    best_v = std::min(best_v, std::chrono::duration<double>(t2 - t1).count());
  }
  double mb = static_cast<double>(s.size()) / 1e6;
  state.counters["plexer_MBps"] = mb / best_p;
  state.counters["libvterm_MBps"] = mb / best_v;
  state.counters["ratio"] = best_v / best_p;
  state.SetLabel(kNames[state.range(0)]);
}
BENCHMARK(BM_Ratio)->DenseRange(0, 4)->Iterations(8)->Unit(benchmark::kMillisecond);

}  // namespace
