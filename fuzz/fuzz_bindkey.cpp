// bindkey lines, then keyboard bytes through the map they made and through
// digraph prompts, on an xterm-256color display.  The map must stay sorted
// with every skip inside it, and no typed byte may leave a prompt or a
// partial match behind for good.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

#include "commands/digraph.h"
#include "commands/input.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/termcap.h"
#include "windows/window.h"

namespace {

void Take(char** buf, int* len) {
  *buf += *len;
  *len = 0;
}
const LayerFuncs TakeLf = {.Process = Take};
Window win;

// Only command keys whose effect stays inside the display.
void KeepSafeKeys() {
  for (int k = 0; k < 256; k++)
    if (k != DefaultMetaEsc && k != 026) ClearAction(&ktab[static_cast<size_t>(k)]);
  char out[] = "K";
  char* args[] = {out, nullptr};
  SaveAction(&ktab['x'], RC_STUFF, args, nullptr);
  ktab['m'].cmd_number = RC_MAPDEFAULT;
  ktab['n'].cmd_number = RC_MAPNOTNEXT;
}

Display* Setup() {
  std::freopen("/dev/null", "w", stdout);
  unsetenv("COLUMNS");
  unsetenv("LINES");
  DefaultEsc = 1;
  DefaultMetaEsc = 'a';
  InitKeytab();
  KeepSafeKeys();
  Display* d = MakeUserDisplay("fuzz", "/dev/null", "xterm-256color", -1, 0, nullptr);
  if (!d || InitTermcap(80, 24) != 0 || MakeDefaultCanvas() != 0) std::abort();
  win.layer.funcs = &TakeLf;
  win.layer.width = 80;
  win.layer.height = 24;
  d->focus_canvas->layer = &win.layer;
  win.layer.canvas_list = d->focus_canvas;
  return d;
}

void CheckMap(const Display* d) {
  const unsigned char* m = d->keyseq_map;
  const unsigned char* prev = nullptr;
  int prevlen = 0;
  for (int o = 0; o < d->keyseq_used;) {
    int len = m[o + 2];
    int size = 2 * len + 4;
    if (len == 0 || o + size > d->keyseq_used) __builtin_trap();
    const unsigned char* seq = m + o + 3;
    if (prev) {
      int c = std::memcmp(prev, seq, static_cast<size_t>(std::min(prevlen, len)));
      if (c > 0 || (c == 0 && prevlen >= len)) __builtin_trap();
    }
    for (int i = 0; i <= len; i++)
      if (o + 2 * seq[len + i] >= d->keyseq_used && seq[len + i]) __builtin_trap();
    prev = seq;
    prevlen = len;
    o += size;
  }
}

void Reset(Display* d) {
  FreeKmapExts();
  ClearUserDigraphs();
  InitKeytab();
  KeepSafeKeys();
  display = d;
  MakeKeySeqMap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Display* d = Setup();
  // Lines up to the first 0xfe are bindkey (or, starting with '%',
  // digraph) arguments; the rest is typed, split into reads at 0xff.
  size_t i = 0;
  int lines = 0;
  std::string line;
  for (; i < size && data[i] != 0xfe && lines <= 32; i++) {
    if (data[i] != '\n') {
      line += static_cast<char>(data[i]);
      continue;
    }
    lines++;
    std::string cmd = line[0] == '%' ? "digraph " + line.substr(1) : "bindkey " + line;
    cmd.resize(std::min<size_t>(cmd.size(), 1000));
    cmd.resize(2048, '\0');
    display = nullptr;
    RcLine(cmd.data(), static_cast<int>(cmd.size()));
    CheckMap(d);
    line.clear();
  }
  std::string chunk;
  for (i++; i <= size; i++) {
    if (i >= size || data[i] == 0xff) {
      display = d;
      ProcessInput(chunk.data(), static_cast<int>(chunk.size()));
      if (display != d) __builtin_trap();
      chunk.clear();
      if (i >= size) break;
      continue;
    }
    chunk += static_cast<char>(data[i]);
  }
  for (int n = 0; d->match_len > 0; n++) {
    if (n > 300) __builtin_trap();
    display = d;
    KeySeqTimeout();
  }
  // A prompt still open takes no more than its entry.
  flayer = d->focus_canvas->layer;
  for (int n = 0; flayer && flayer->funcs == &InpLf; n++) {
    if (n > 100) __builtin_trap();
    InpProcess(nullptr, nullptr);
  }
  d->input_keytab = nullptr;
  d->skip_map_once = d->default_map_once = 0;
  Reset(d);
  return 0;
}
