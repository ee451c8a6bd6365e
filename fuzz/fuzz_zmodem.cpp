// Window output in pieces of any size through the zmodem scanner, in every
// mode, on a window shown on a display: pass-throughs start and end, offers
// open and are answered.  Besides the sanitizers it checks that the scanner
// takes a read only when a header completed in it or a pass-through runs,
// so that ordinary output is never swallowed.
//
// Input: 1 header byte (mode), then records of one opcode byte:
//   0..223  feed the next (op % 32) + 1 bytes
//   224..255 answer an open offer ('y' from 240 on, else 'n'), switch the
//           mode to (op & 3)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/input.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/status.h"
#include "display/termcap.h"
#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/resize.h"
#include "windows/window.h"
#include "windows/winlayer.h"
#include "windows/zmodem.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

Window* win;
Display* disp;

void Setup() {
  std::freopen("/dev/null", "w", stdout);
  unsetenv("COLUMNS");
  unsetenv("LINES");
  disp = MakeUserDisplay("fuzz", "/dev/null", "vt100", -1, 0, nullptr);
  if (!disp || InitTermcap(80, 24) != 0 || MakeDefaultCanvas() != 0) std::abort();
  win = new Window{};
  win->number = 0;
  win->layer.funcs = &WinLf;
  win->layer.data = win;
  win->layer.bottom = &win->layer;
  win->saved_layer = &win->layer;
  if (ChangeWindowSize(win, 80, 23, 0) != 0) std::abort();
  ResetWindow(win);
  windows = wtab[0] = win;
  SetCanvasWindow(disp->canvas_list, win);
  disp->fore = win;
  // Harmless commands, should an offer be accepted.
  std::free(zmodem_recvcmd);
  zmodem_recvcmd = strdup("title got");
  std::free(zmodem_sendcmd);
  zmodem_sendcmd = strdup("title ");
}

// A terminal that takes everything at once and never keeps a message.
void Drain() {
  SaveDisplay keep(display, disp);
  if (disp->status) RemoveStatus();
  disp->out_free += Pending(disp);
  disp->out_ptr = disp->out_buf;
  win->input_len = 0;
}

Layer* Offer() {
  Layer* top = disp->canvas_list->layer;
  return top && top->funcs == &InpLf ? top : nullptr;
}

void Answer(char key) {
  for (int guard = 0; guard < 3; guard++) {
    Layer* l = Offer();
    if (!l) return;
    SaveLayer keep(flayer, l);
    char buf[2] = {key, '\r'};
    char* b = buf;
    int len = 2;
    l->funcs->Process(&b, &len);
  }
}

bool HasHeader(const std::string& s) {
  for (size_t at = s.find("**\030B0"); at != std::string::npos; at = s.find("**\030B0", at + 1))
    if (at + 5 < s.size() && (s[at + 5] == '0' || s[at + 5] == '1')) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size < 1) return 0;
  display = disp;
  zmodem_mode = data[0] & 3;
  // The bytes since the last header or pass-through: a header may span reads.
  std::string since;
  size_t i = 1;
  while (i < size) {
    int op = data[i++];
    if (op >= 224) {
      Answer(op >= 240 ? 'y' : 'n');
      zmodem_mode = op & 3;
      if (zmodem_mode == ZMODEM_OFF && (win->zmodem_display || win->zmodem_state)) zmodem_abort(win, nullptr);
      since.clear();
      Drain();
      continue;
    }
    size_t n = static_cast<size_t>(op % 32) + 1;
    if (n > size - i) n = size - i;
    char buf[64];
    std::memcpy(buf, data + i, n);
    i += n;
    bool passing = win->zmodem_display != nullptr;
    std::string tail = since.size() > 5 ? since.substr(since.size() - 5) : since;
    int took = zmodem_mode ? zmodem_parse(win, buf, static_cast<int>(n)) : 0;
    if (!took) WriteString(win, buf, static_cast<int>(n));
    since = tail + std::string(buf, n);
    if (took && !passing && !win->zmodem_display) Check(HasHeader(since), "a read without a header was taken");
    if (!took && !passing) Check(!HasHeader(tail + std::string(buf, n)) || zmodem_mode == ZMODEM_OFF,
                                 "a complete header was missed");
    if (took) since.clear();
    Check(win->zmodem_state >= 0 && win->zmodem_state <= 6, "scanner state");
    Check(!win->zmodem_display || win->zmodem_display == disp, "pass-through display");
    Check(ZmodemBlocked(disp) == (win->zmodem_display != nullptr), "display blocked while passing");
    Drain();
  }
  Answer('n');
  if (win->zmodem_display || win->zmodem_state) zmodem_abort(win, nullptr);
  Drain();
  return 0;
}
