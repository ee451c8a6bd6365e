// Program output fanned out to the terminal: bytes sent per MB of window
// output (counter "term_bytes_per_MB") and time per MB (bytes/s of program
// output), for a window shown in one region, in two regions at once, and
// in the left one of two regions side by side (the right one blank), the
// last on a terminal without and with left and right margins.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>

#include "commands/process.h"
#include "core/globals.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/redisplay.h"
#include "display/termcap.h"
#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/resize.h"
#include "windows/window.h"
#include "windows/winlayer.h"

namespace {

// A shell-like stream: lines of text with colours, some cursor motion and
// clearing, scrolling off the bottom.
std::string MakeOutput(size_t size) {
  std::mt19937 rng(42);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::string s;
  while (s.size() < size) {
    switch (pick(0, 9)) {
      case 0: s += "\033[" + std::to_string(pick(31, 37)) + "m"; break;
      case 1: s += "\033[0m"; break;
      case 2: s += "\033[" + std::to_string(pick(1, 24)) + ";" + std::to_string(pick(1, 80)) + "H"; break;
      case 3: s += "\033[K"; break;
      default: {
        int n = pick(5, 78);
        for (int i = 0; i < n; i++) s += static_cast<char>(pick(0, 5) ? 'a' + pick(0, 25) : ' ');
        s += "\r\n";
      }
    }
  }
  return s;
}

struct FanoutBench {
  // regions: 1, 2 (one above the other, both showing the window) or 3 (two
  // side by side, the window in the left one); margins: the terminal says
  // it has left and right margins.
  FanoutBench(int regions, bool margins) {
    unsetenv("COLUMNS");
    unsetenv("LINES");
    d = MakeUserDisplay("bench", "/dev/null", "xterm-256color", -1, 0, nullptr);
    char* saved_incap = extra_incap;
    char with_margins[] = "DECSLRM:";
    if (margins) extra_incap = with_margins;
    ok = d && InitTermcap(80, 24) == 0 && MakeDefaultCanvas() == 0;
    extra_incap = saved_incap;
    if (!ok) return;
    if (regions == 2 && AddCanvas() != 0) ok = false;
    if (regions == 3 && SplitCanvas(true) != 0) ok = false;
    w = new Window;
    w->layer.funcs = &WinLf;
    w->layer.data = w;
    w->layer.bottom = &w->layer;
    w->saved_layer = &w->layer;
    w->next = windows;
    windows = w;
    ChangeWindowSize(w, 80, 24, 100);
    ResetWindow(w);
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
      display = d;
      SetCanvasWindow(cv, w);
      if (regions == 3) break;
    }
    display = d;
    Activate(0);
    Take();
  }
  ~FanoutBench() {
    display = d;
    if (d) FreeDisplay();
    if (w) {
      windows = w->next;
      ChangeWindowSize(w, 0, 0, 0);
      delete w;
    }
  }
  size_t Take() {
    size_t n = static_cast<size_t>(Pending(d));
    d->out_free += Pending(d);
    d->out_ptr = d->out_buf;
    return n;
  }
  Display* d = nullptr;
  Window* w = nullptr;
  bool ok = false;
};

void BM_Fanout(benchmark::State& state) {
  static const std::string out = MakeOutput(1 << 20);
  FanoutBench b(static_cast<int>(state.range(0)), state.range(1) != 0);
  if (!b.ok) {
    state.SkipWithError("display not usable");
    return;
  }
  size_t term_bytes = 0, fed = 0;
  for (auto _ : state) {
    // As the server does: output in reads of at most 4096 bytes, the
    // cursor rule after each pass, the terminal drained in between.
    for (size_t off = 0; off < out.size(); off += 4096) {
      size_t n = std::min<size_t>(4096, out.size() - off);
      WriteString(b.w, out.data() + off, static_cast<int>(n));
      KeepCursorsInView();
      term_bytes += b.Take();
    }
    fed += out.size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(fed));
  state.counters["term_bytes_per_MB"] =
      benchmark::Counter(static_cast<double>(term_bytes) / (static_cast<double>(fed) / (1 << 20)));
  static const char* const labels[] = {"", "one region", "two regions", "left of two side by side"};
  state.SetLabel(std::string(labels[state.range(0)]) + (state.range(1) ? ", margins" : ""));
}

BENCHMARK(BM_Fanout)
    ->Args({1, 0})
    ->Args({2, 0})
    ->Args({3, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({3, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
