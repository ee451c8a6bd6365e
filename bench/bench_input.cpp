// Keyboard input through key-sequence matching and the command character,
// on an xterm-256color display: typed text, and text full of cursor keys.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "acl/acls.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/termcap.h"
#include "windows/window.h"

namespace {

// Feeds ready-made chunks of about 4096 bytes to ProcessInput over and over and reports bytes per
// second. InputDisplay sets up a display and points its focus canvas at a layer whose handler is
// Take, so input that gets that far is counted and dropped. The benchmarks differ only in the
// chunk they pass to Run.
size_t taken;
void Take(char** buf, int* len) {
  taken += static_cast<size_t>(*len);
  *buf += *len;
  *len = 0;
}
const LayerFuncs TakeLf = {.Process = Take};

struct InputDisplay {
  InputDisplay() {
    unsetenv("COLUMNS");
    unsetenv("LINES");
    DefaultEsc = 1;
    DefaultMetaEsc = 'a';
    InitKeytab();
    d = MakeUserDisplay("bench", "/dev/null", "xterm-256color", -1, 0, nullptr);
    ok = d && InitTermcap(80, 24) == 0 && MakeDefaultCanvas() == 0;
    if (ok) d->focus_canvas->layer = &win.layer;
    win.layer.funcs = &TakeLf;
  }
  ~InputDisplay() {
    if (!d) return;
    // win is a member of this struct, so the canvas goes back to its own blank layer before
    // FreeDisplay.
    d->focus_canvas->layer = &d->focus_canvas->blank;
    display = d;
    FreeDisplay();
  }
  Display* d = nullptr;
  bool ok = false;
  Window win;
};

void Run(benchmark::State& state, const std::string& chunk) {
  InputDisplay in;
  if (!in.ok) {
    state.SkipWithError("xterm-256color unusable");
    return;
  }
  std::string buf;
  for (auto _ : state) {
    // ProcessInput gets a writable buffer, so each pass starts from a fresh copy; the copying is
    // timed too.
    buf = chunk;
    display = in.d;
    ProcessInput(buf.data(), static_cast<int>(buf.size()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(chunk.size()));
}

void BM_PlainText(benchmark::State& state) {
  std::string chunk;
  while (chunk.size() < 4096) chunk += "the quick brown fox jumps over the lazy dog ";
  Run(state, chunk.substr(0, 4096));
}

void BM_CursorKeys(benchmark::State& state) {
  std::string chunk;
  while (chunk.size() < 4096) chunk += "\033OA\033OB\033[3~ab\033OH";
  // Not cut to 4096, which would split a key sequence: 274 repeats of 15 bytes make 4110.
  Run(state, chunk);
}

void BM_CommandKeys(benchmark::State& state) {
  std::string chunk;
  while (chunk.size() < 4096) chunk += "ab\001a";
  Run(state, chunk);
}

BENCHMARK(BM_PlainText);
BENCHMARK(BM_CursorKeys);
BENCHMARK(BM_CommandKeys);

}  // namespace
