// Copy mode on a window with 100,000 lines of history: entering it with
// the first full redraw of the view, and searches that miss across the
// whole memory (the line search backward from the bottom, and the
// incremental search's string search over history and screen as one text).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/process.h"
#include "copy/mark.h"
#include "copy/search.h"
#include "core/globals.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/redisplay.h"
#include "display/termcap.h"
#include "vt/emulate.h"
#include "vt/resize.h"
#include "windows/window.h"
#include "windows/winlayer.h"

namespace {

constexpr int kHist = 100000;

// Holds one display and one window, both reached through globals as well. When setup fails, ok
// stays false and w null, so a benchmark must test ok before it calls Open.
struct CopyBench {
  CopyBench() {
    unsetenv("COLUMNS");
    unsetenv("LINES");
    d = MakeUserDisplay("bench", "/dev/null", "xterm-256color", -1, 0, nullptr);
    ok = d && InitTermcap(80, 24) == 0 && MakeDefaultCanvas() == 0;
    if (!ok) return;
    w = new Window;
    w->layer.funcs = &WinLf;
    w->layer.data = w;
    w->layer.bottom = &w->layer;
    w->saved_layer = &w->layer;
    w->next = windows;
    windows = w;
    ChangeWindowSize(w, 80, 24, kHist);
    ResetWindow(w);
    // Text lines of varying length, as a build log or a listing leaves them.
    for (int n = 0; n < kHist + 24; n++) {
      // n runs over history and screen as one sequence: 0 to 99999 are history, the last 24 the
      // screen rows.
      mline* ml = CombinedLine(w, n);
      char text[96];
      int len = std::snprintf(text, sizeof text, "%06d compiling src/module_%d/file_%d.cpp -O2 -Wall", n,
                              n % 97, n % 13);
      // The limit runs from 40 to 79 and the text is about 50 long, so n = 5 is cut to 45
      // characters while n = 39 keeps its full length.
      len = std::min(len, 40 + n % 40);
      std::memset(ml->image, ' ', 80);
      std::memcpy(ml->image, text, static_cast<size_t>(len));
      // Index 80 lies past the last column. A blank there ends the logical line with this row,
      // where a zero would join it to the next.
      ml->image[80] = ' ';
    }
    w->layer.x = 0;
    w->layer.y = 23;
    display = d;
    SetCanvasWindow(d->canvas_list, w);
    display = d;
    Activate(0);
    Take();
  }
  // The layers go while display and window still exist, and the window's memory is released before
  // its record. Unlinking through w->next relies on w still being the head of windows.
  ~CopyBench() {
    display = d;
    if (w) KillLayerChain(w->saved_layer);
    if (d) FreeDisplay();
    if (w) {
      windows = w->next;
      ChangeWindowSize(w, 0, 0, 0);
      delete w;
    }
  }
  // Discards the pending output by handing its space back and rewinding the pointer. The count
  // must be taken before the pointer moves.
  void Take() {
    d->out_free += Pending(d);
    d->out_ptr = d->out_buf;
  }
  void Open() {
    display = d;
    fore = w;
    flayer = d->focus_canvas->layer;
    MarkRoutine();
  }
  // The layer is fetched from the canvas again, since entering copy mode can change which one is
  // on top.
  void Close() {
    display = d;
    flayer = d->focus_canvas->layer;
    if (InMark()) MarkAbort();
    Take();
  }
  Display* d = nullptr;
  Window* w = nullptr;
  bool ok = false;
};

void BM_CopyModeEnterAndFirstRedraw(benchmark::State& state) {
  CopyBench b;
  if (!b.ok) {
    state.SkipWithError("display not usable");
    return;
  }
  for (auto _ : state) {
    b.Open();
    LRefreshAll(flayer, 0);
    state.PauseTiming();
    // Leaving copy mode is untimed, but it has to happen in each pass so that the next Open enters
    // it afresh.
    b.Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CopyModeEnterAndFirstRedraw)->Unit(benchmark::kMillisecond);

void BM_CopyModeLineSearchMiss(benchmark::State& state) {
  CopyBench b;
  if (!b.ok) {
    state.SkipWithError("display not usable");
    return;
  }
  b.Open();
  char pattern[] = "no such text";
  for (auto _ : state) {
    backsearchend(pattern, static_cast<int>(std::strlen(pattern)), nullptr);
    state.PauseTiming();
    // Output is dropped after each search so that it doesn't pile up in the buffer over the
    // passes.
    b.Take();
    state.ResumeTiming();
  }
  state.counters["lines"] = kHist + 24;
  b.Close();
}
BENCHMARK(BM_CopyModeLineSearchMiss)->Unit(benchmark::kMillisecond);

void BM_CopyModeIncrementalMiss(benchmark::State& state) {
  CopyBench b;
  if (!b.ok) {
    state.SkipWithError("display not usable");
    return;
  }
  b.Open();
  const char pattern[] = "no such text";
  int end = 80 * (kHist + 24);
  int found = 0;
  for (auto _ : state) {
    // 12 is the pattern's length and must change with it. The search starts at cell 8,001,907 of
    // 8,001,920 and goes backward. A hit would end it early and spoil the timing, so hits are
    // counted and reported as an error.
    found += is_bm(pattern, static_cast<int>(std::strlen(pattern)), end - 1 - 12, end, -1) >= 0;
  }
  if (found) state.SkipWithError("the pattern was found");
  b.Close();
}
BENCHMARK(BM_CopyModeIncrementalMiss)->Unit(benchmark::kMillisecond);

}  // namespace
