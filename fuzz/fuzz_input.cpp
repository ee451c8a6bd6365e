// Keyboard bytes through key-sequence matching, the command character and
// string bindings that share prefixes, on an xterm-256color display.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/process.h"
#include "core/globals.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/termcap.h"
#include "windows/window.h"

namespace {

size_t taken;
void Take(char** buf, int* len) {
  taken += static_cast<size_t>(*len);
  *buf += *len;
  *len = 0;
}
const LayerFuncs TakeLf = {.Process = Take};
Window win;

Display* Setup() {
  std::freopen("/dev/null", "w", stdout);
  unsetenv("COLUMNS");
  unsetenv("LINES");
  DefaultEsc = 1;
  DefaultMetaEsc = 'a';
  InitKeytab();
  // Only bindings whose effect stays inside the layer.
  for (int k = 0; k < 256; k++)
    if (k != DefaultMetaEsc) ClearAction(&ktab[static_cast<size_t>(k)]);
  {
    char out[] = "K";
    char* args[] = {out, nullptr};
    SaveAction(&ktab['x'], RC_STUFF, args, nullptr);
    ktab['m'].cmd_number = RC_MAPDEFAULT;
    ktab['n'].cmd_number = RC_MAPNOTNEXT;
  }
  Display* d = MakeUserDisplay("fuzz", "/dev/null", "xterm-256color", -1, 0, nullptr);
  if (!d || InitTermcap(80, 24) != 0 || MakeDefaultCanvas() != 0) std::abort();
  // Sequences with shared prefixes, one of them never timing out.
  static char s0[] = "ab", s1[] = "abc", s2[] = "\033Ox";
  static char* strs[] = {s0, s1, s2};
  kmap_exts = new kmap_ext[8];
  kmap_extn = 8;
  for (int i = 0; i < 3; i++) {
    kmap_exts[i].str = strs[i];
    kmap_exts[i].fl = static_cast<int>(std::string(strs[i]).size()) | (i == 2 ? SEQ_NO_TIMEOUT : 0);
    char out[] = "S";
    char* args[] = {out, nullptr};
    SaveAction(&kmap_exts[i].um, RC_STUFF, args, nullptr);
    remap(KMAPSIZE + i, 1);
  }
  win.layer.funcs = &TakeLf;
  d->focus_canvas->layer = &win.layer;
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Display* d = Setup();
  // The first byte chooses the window's key modes; the rest is split into
  // reads at every 0xff byte.
  if (size == 0) return 0;
  d->cursorkeys = data[0] & 1;
  d->keypad = (data[0] >> 1) & 1;
  std::string chunk;
  for (size_t i = 1; i <= size; i++) {
    if (i == size || data[i] == 0xff) {
      display = d;
      ProcessInput(chunk.data(), static_cast<int>(chunk.size()));
      if (display != d) __builtin_trap();
      chunk.clear();
      continue;
    }
    chunk += static_cast<char>(data[i]);
  }
  // Each timeout resolves at least one byte.
  for (int i = 0; d->match_len > 0; i++) {
    if (i > 300) __builtin_trap();
    display = d;
    KeySeqTimeout();
  }
  d->input_keytab = nullptr;
  d->skip_map_once = d->default_map_once = 0;
  return 0;
}
