// Screen memory figures: the server memory of an idle window with a long
// scrollback, bytes per stored history line of plain text, of 256-colour
// and of 24-bit colour text, and the time of a re-wrapping resize of a
// window with a full or a partly filled history.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "vt/resize.h"
#include "vt/winmem.h"
#include "windows/window.h"

namespace {

constexpr int kHist = 10000;

std::unique_ptr<Window> MakeWindow(int wi, int he, int hi) {
  auto w = std::make_unique<Window>();
  ChangeWindowSize(w.get(), wi, he, hi);
  return w;
}

void FreeWindowMemory(Window* w) { ChangeWindowSize(w, 0, 0, 0); }

size_t HeapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;  // large arrays are mmapped
}

// Window records with their memory, made as window creation makes them
// (the record, then its memory for 80x24 and 10000 lines of scrollback),
// kept idle.  The first window pays for what all windows share; the figure
// is what each further one costs.
void BM_IdleWindowBytes(benchmark::State& state) {
  CheckMaxSize(80);
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto first = MakeWindow(80, 24, kHist);
    size_t before = HeapInUse();
    std::vector<std::unique_ptr<Window>> idle;
    for (int i = 0; i < n; i++) idle.push_back(MakeWindow(80, 24, kHist));
    size_t after = HeapInUse();
    double each = static_cast<double>(after - before) / n;
    state.counters["bytes_per_idle_window"] = each;
    state.counters["record_bytes"] = sizeof(Window);
    state.counters["MB_for_50_windows"] = each * 50 / 1e6;
    for (auto& w : idle) FreeWindowMemory(w.get());
    FreeWindowMemory(first.get());
  }
  state.SetLabel("80x24, 10000 history lines");
}
BENCHMARK(BM_IdleWindowBytes)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);

// Scrolls 80-column text in the rendition through the screen until the
// history is full, the way program output gets there.
void FillThroughScroll(Window* w, const mchar& rend) {
  std::string text(80, 'x');
  for (int i = 0; i < kHist + w->layer.height; i++) {
    for (int k = 0; k < 80; k++) text[k] = static_cast<char>('!' + (i + k) % 90);
    MPutStr(w, text.data(), 80, &rend, 0, w->layer.height - 1);
    MScrollV(w, 1, 0, w->layer.height - 1, 0);
  }
}

// Plain text, 256-colour text (SGR 38;5;208), 24-bit (38;2), and the
// seed's bright red (SGR 91) to compare with.
mchar LineRendition(int kind) {
  mchar r = mchar_blank;
  if (kind == 0) return r;
  r.color = 0x08;  // bright red, the 16-colour fold of the others
  r.attr = A_BFG;
  if (kind == 1) r.fgx = CX_256 | 208;
  if (kind == 2) r.fgx = CX_RGB | 0xff8700;
  return r;
}

void BM_HistoryLineBytes(benchmark::State& state) {
  CheckMaxSize(80);  // the shared arrays are not the window's cost
  static const char* const kKinds[4] = {"plain", "256_colour", "24_bit", "16_colour"};
  state.SetLabel(kKinds[state.range(0)]);
  for (auto _ : state) {
    size_t before = HeapInUse();
    auto w = MakeWindow(80, 24, kHist);
    FillThroughScroll(w.get(), LineRendition(static_cast<int>(state.range(0))));
    size_t after = HeapInUse();
    size_t usable = 0, chunks = 0;
    for (int n = 0; n < w->hist_height + w->layer.height; n++) {
      const mline* ml = CombinedLine(w.get(), n);
      usable += malloc_usable_size(ml->image);
      chunks++;
      for (const unsigned char* pl : {ml->attr, ml->font, ml->color, ml->fontx, ml->attrx})
        if (pl != null) {
          usable += malloc_usable_size(const_cast<unsigned char*>(pl));
          chunks++;
        }
      if (ml->colorx != nullx) {
        usable += malloc_usable_size(ml->colorx);
        chunks++;
      }
    }
    double lines = w->hist_height + w->layer.height;
    state.counters["bytes_per_line_mallinfo"] = static_cast<double>(after - before) / lines;
    state.counters["bytes_per_line_usable"] =
        (static_cast<double>(usable + chunks * sizeof(size_t)) + lines * sizeof(mline)) / lines;
    state.counters["planes_per_line"] = static_cast<double>(chunks) / lines - 1;
    state.counters["MB_for_50_windows"] = static_cast<double>(after - before) * 50 / 1e6;
    FreeWindowMemory(w.get());
  }
}
BENCHMARK(BM_HistoryLineBytes)->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kMillisecond);

// History of mixed text: short lines, full lines and logical lines wrapped
// over up to four rows, some with attributes; the newest `filled` history
// lines and the screen are written, older slots are left as they are.
void FillMixed(Window* w, int filled) {
  std::mt19937 rng(42);
  int total = w->hist_height + w->layer.height;
  int n = w->hist_height - filled;
  while (n < total) {
    int len = static_cast<int>(rng() % 320);
    int rows = len / 80 + 1;
    for (int r = 0; r < rows && n < total; r++, n++) {
      mline* ml = CombinedLine(w, n);
      int cells = r == rows - 1 ? len % 80 : 80;
      for (int x = 0; x < cells; x++) ml->image[x] = static_cast<unsigned char>('a' + (x + n) % 26);
      ml->image[80] = r == rows - 1 ? ' ' : 0;
      if (n % 7 == 0 && ml->attr == null) {
        ml->attr = static_cast<unsigned char*>(calloc(81, 1));
        ml->attr[3] = A_BD;
      }
    }
  }
}

// Arg 0 times 80 -> 132 columns, arg 1 times 132 -> 80; the other
// direction runs untimed.  The second argument is how many of the 10000
// history lines were written.
void BM_ResizeRewrap(benchmark::State& state) {
  auto w = MakeWindow(80, 24, kHist);
  const int filled = static_cast<int>(state.range(1));
  FillMixed(w.get(), filled);
  bool widen = state.range(0) == 0;
  for (auto _ : state) {
    if (!widen) {
      state.PauseTiming();
      ChangeWindowSize(w.get(), 132, 24, kHist);
      state.ResumeTiming();
      ChangeWindowSize(w.get(), 80, 24, kHist);
    } else {
      ChangeWindowSize(w.get(), 132, 24, kHist);
      state.PauseTiming();
      ChangeWindowSize(w.get(), 80, 24, kHist);
      state.ResumeTiming();
    }
  }
  std::string label = widen ? "80->132, " : "132->80, ";
  if (filled < kHist) label += std::to_string(filled) + " of ";
  state.SetLabel(label + "10000 history lines");
  FreeWindowMemory(w.get());
}
BENCHMARK(BM_ResizeRewrap)->Args({0, kHist})->Args({1, kHist})->Args({0, 1000})->Args({1, 1000})->Unit(benchmark::kMillisecond);

}  // namespace
