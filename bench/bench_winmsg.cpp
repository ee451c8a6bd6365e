// Expanding status templates as the hard status and captions do on every
// redraw: a busy hard status with window lists and the clock, a caption,
// and a plain text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/globals.h"
#include "core/winmsg.h"
#include "display/display.h"
#include "windows/window.h"

namespace {

// The vector owns the windows while wtab and display only borrow them. The destructor body runs
// before the members are destroyed, so both globals are cleared while their targets still exist.
struct Session {
  std::vector<std::unique_ptr<Window>> wins;
  Display disp;
  explicit Session(int n) {
    for (int i = 0; i < n; i++) {
      auto w = std::make_unique<Window>();
      w->number = i;
      // The title points into the record itself. Each Window has its own heap allocation, so this
      // pointer and the one in wtab stay valid when wins grows.
      w->title = w->title_buf;
      std::snprintf(w->title_buf, sizeof w->title_buf, "shell-%d", i);
      w->pty_fd = 3;
      wtab[i] = w.get();
      wins.push_back(std::move(w));
    }
    // The middle window is in front (3 windows give index 1, 40 give 20), leaving others on both
    // sides of it. n must be at least 1.
    disp.fore = wins[static_cast<size_t>(n / 2)].get();
    disp.other = wins[0].get();
    display = &disp;
  }
  ~Session() {
    for (auto& w : wins) wtab[w->number] = nullptr;
    display = nullptr;
  }
};

void Expand(benchmark::State& state, const char* tmpl, int width) {
  Session s(static_cast<int>(state.range(0)));
  Window* w = s.disp.fore;
  for (auto _ : state) {
    // The global count goes back to zero so that no pass starts with what the last one left.
    winmsg_numrend = 0;
    benchmark::DoNotOptimize(MakeWinMsgEv(tmpl, w, '%', width, nullptr, 0));
  }
  state.SetLabel(winmsg_buf);
}

void BM_HardStatus(benchmark::State& state) {
  Expand(state,
         "%{= kG}[ %H ][%= %{= kw}%?%-Lw%?%{r}(%{W}%n*%f%t%?(%u)%?%{r})%{w}%?%+Lw%?%?%= "
         "%{g}][%{B} %d/%m %{W}%c %{g}]",
         160);
}
void BM_Caption(benchmark::State& state) { Expand(state, "%?%F%{= Bk}%:%{= wk}%?%3n %t%=%h", 80); }
void BM_Plain(benchmark::State& state) { Expand(state, "plexer: window list and such", 0); }

BENCHMARK(BM_HardStatus)->Arg(3)->Arg(40);
BENCHMARK(BM_Caption)->Arg(3);
BENCHMARK(BM_Plain)->Arg(3);

}  // namespace
