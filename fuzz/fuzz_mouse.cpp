// Terminal input with mouse and focus reports, in reads of any length, on
// a display split side by side whose windows ask for every mode and form,
// with mousetrack on or off.
#include <fcntl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "commands/process.h"
#include "core/globals.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/mouse.h"
#include "display/termcap.h"
#include "vt/resize.h"
#include "windows/winlayer.h"
#include "windows/window.h"

namespace {

std::string typed;
bool Typed(Display*, char* buf, int len) {
  typed.append(buf, static_cast<size_t>(len));
  return true;
}

Window wins[2];

Display* Setup() {
  std::freopen("/dev/null", "w", stdout);
  unsetenv("COLUMNS");
  unsetenv("LINES");
  Display* d = MakeUserDisplay("fuzz", "/dev/null", "xterm-256color", -1, 0, nullptr);
  if (!d || InitTermcap(80, 24) != 0 || MakeDefaultCanvas() != 0 || SplitCanvas(true) != 0) std::abort();
  int sink = open("/dev/null", O_WRONLY);
  Canvas* cv = d->canvas_list;
  for (Window& w : wins) {
    w.layer.funcs = &WinLf;
    w.layer.data = &w;
    w.layer.bottom = &w.layer;
    w.saved_layer = &w.layer;
    w.pty_fd = sink;
    w.next = windows;
    windows = &w;
    ChangeWindowSize(&w, cv->xe - cv->xs + 1, cv->ye - cv->ys + 1, 0);
    SetCanvasWindow(cv, &w);
    cv = cv->next;
  }
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Display* d = Setup();
  // The first two bytes choose the windows' modes and forms and
  // mousetrack; the rest is split into reads at every 0xff byte.
  if (size < 2) return 0;
  static const int modes[] = {0, 9, 1000, 1002, 1003};
  static const int forms[] = {0, 1005, 1006, 1015};
  for (int i = 0; i < 2; i++) {
    wins[i].mouse = modes[(data[i] & 7) % 5];
    wins[i].mouse_encoding = forms[(data[i] >> 3) & 3];
    wins[i].focus_events = (data[i] >> 5) & 1;
    wins[i].input_len = 0;
  }
  d->mousetrack = data[0] >> 7;
  display = d;
  RethinkMouse(d);
  typed.clear();
  size_t plain = 0;
  bool any_escape = false;
  std::string chunk;
  for (size_t i = 2; i <= size; i++) {
    if (i == size || data[i] == 0xff) {
      display = d;
      FilterReports(d, chunk.data(), static_cast<int>(chunk.size()), (data[1] & 0x80) != 0, Typed);
      if (d->report_held.size() > 40) __builtin_trap();
      chunk.clear();
      continue;
    }
    any_escape |= data[i] == 033 || data[i] == 0x9b;
    plain++;
    chunk += static_cast<char>(data[i]);
  }
  // Without a sequence introducer every byte is typed as it came.
  if (!any_escape && typed.size() != plain) __builtin_trap();
  d->report_held.clear();
  d->out_free += Pending(d);
  d->out_ptr = d->out_buf;
  return 0;
}
