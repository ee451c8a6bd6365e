// Output cost of typical screen changes: bytes sent to the terminal per
// change (counter "bytes"), on an 80x24 display of a few terminal types.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "commands/process.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/termcap.h"

namespace {

// A display whose output stays in its buffer; the buffer is emptied after
// every change and the bytes are counted.
struct BenchDisplay {
  explicit BenchDisplay(const char* term) {
    unsetenv("COLUMNS");
    unsetenv("LINES");
    d = MakeUserDisplay("bench", "/dev/null", term, -1, 0, nullptr);
    ok = d && InitTermcap(80, 24) == 0 && MakeDefaultCanvas() == 0;
    if (!ok) return;
    d->top = 0;
    d->bot = 23;
    d->x = d->y = 0;
    Take();
  }
  ~BenchDisplay() {
    display = d;
    FreeDisplay();
  }
  size_t Take() {
    size_t n = static_cast<size_t>(Pending(d));
    d->out_free += Pending(d);
    d->out_ptr = d->out_buf;
    return n;
  }
  void Line(int y, int seed) {
    for (int x = 0; x < 80; x++)
      PutChar(mchar{static_cast<unsigned char>('!' + (x * 7 + seed) % 90), 0, 0, 0, 0}, x, y);
  }
  Display* d = nullptr;
  bool ok = false;
};

const char* const kTerms[] = {"xterm-256color", "vt100", "linux"};

template <class F>
void Run(benchmark::State& state, F change) {
  BenchDisplay b(kTerms[state.range(0)]);
  if (!b.ok) {
    state.SkipWithError("terminal type not usable");
    return;
  }
  state.SetLabel(kTerms[state.range(0)]);
  size_t bytes = 0, changes = 0;
  int seed = 0;
  for (auto _ : state) {
    change(b, seed++);
    bytes += b.Take();
    changes++;
  }
  state.counters["bytes"] = static_cast<double>(bytes) / static_cast<double>(changes);
}

// The screen is full of text; one line scrolls in at the bottom.
void BM_ScrollFullScreenByOneLine(benchmark::State& state) {
  Run(state, [](BenchDisplay& b, int seed) {
    ScrollV(0, 0, 79, 23, 1, 0);
    b.Line(23, seed);
  });
}

// One character changes in the middle; the cursor comes from the prompt
// at the bottom left and goes back there.
void BM_OneCharacterEditInTheMiddle(benchmark::State& state) {
  Run(state, [](BenchDisplay&, int seed) {
    PutChar(mchar{static_cast<unsigned char>('a' + seed % 26), 0, 0, 0, 0}, 40, 12);
    GotoPos(2, 23);
  });
}

// Everything is drawn again after a clear.
void BM_FullScreenRedraw(benchmark::State& state) {
  Run(state, [](BenchDisplay& b, int seed) {
    ClearAll();
    for (int y = 0; y < 24; y++) b.Line(y, seed + y);
  });
}

// A line of coloured, bold and plain words, as a syntax-highlighting
// editor writes it.
void BM_ColouredLine(benchmark::State& state) {
  Run(state, [](BenchDisplay&, int seed) {
    for (int x = 0; x < 80; x++) {
      int word = (x + seed) / 6;
      mchar c{static_cast<unsigned char>('a' + x % 26), static_cast<unsigned char>(word % 3 == 0 ? A_BD : 0), 0,
              static_cast<unsigned char>(word % 4 == 1 ? ((word % 8) ^ 9) : 0), 0};
      PutChar(c, x, 5);
    }
  });
}

}  // namespace

BENCHMARK(BM_ScrollFullScreenByOneLine)->DenseRange(0, 2);
BENCHMARK(BM_OneCharacterEditInTheMiddle)->DenseRange(0, 2);
BENCHMARK(BM_FullScreenRedraw)->DenseRange(0, 2);
BENCHMARK(BM_ColouredLine)->DenseRange(0, 2);
