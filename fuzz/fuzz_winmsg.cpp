// Status templates over arbitrary text, with a few windows whose titles and
// hard status (program texts) come from the input too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/backtick.h"
#include "core/globals.h"
#include "core/winmsg.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "windows/window.h"

namespace {

// These objects outlive a run: a title stays in its window until a later input picks the same
// window again.
Window wins[3];
Display disp;
Canvas canvas;
backtick bt;
char hstatus[300];

void Setup() {
  static bool done = false;
  if (done) return;
  done = true;
  for (int i = 0; i < 3; i++) {
    // The numbers 0, 7 and 14 leave empty slots between the windows in wtab.
    wins[i].number = i * 7;
    wins[i].title = wins[i].title_buf;
    wins[i].pty_fd = i ? 3 : -1;
    wtab[i * 7] = &wins[i];
  }
  // The window points at the static array, so a run changes its hard status by rewriting the array
  // alone.
  wins[1].hstatus = hstatus;
  disp.fore = &wins[1];
  disp.other = &wins[0];
  disp.focus_canvas = &canvas;
  canvas.display = &disp;
  bt.id = 1;
  backticks = &bt;
}

// Takes the next NUL- or newline-terminated piece of the input.
std::string Piece(const uint8_t*& p, const uint8_t* end) {
  std::string s;
  while (p < end && *p != '\n' && *p) s += static_cast<char>(*p++);
  // Stepping over the terminator makes the next call start on the next piece; once the input is
  // used up, further calls return empty strings.
  if (p < end) p++;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  if (size < 3) return 0;
  int width = data[0];
  int sel = data[1];
  // This choice also decides whether the check for control characters at the end runs.
  int esc = data[2] & 1 ? '%' : WINMSG_CTRLE;
  const uint8_t* p = data + 3;
  const uint8_t* end = data + size;
  std::string tmpl = Piece(p, end);
  std::string title = Piece(p, end);
  std::string hs = Piece(p, end);
  std::string btr = Piece(p, end);
  std::snprintf(wins[sel % 3].title_buf, sizeof wins[0].title_buf, "%s", title.c_str());
  std::snprintf(hstatus, sizeof hstatus, "%s", hs.c_str());
  std::snprintf(bt.result, sizeof bt.result, "%s", btr.c_str());
  wins[2].layer.encoding = sel & 8 ? 8 : 0;
  display = sel & 16 ? &disp : nullptr;
  // The fields of sel overlap: 20 puts the title in window 20 % 3 = 2, formats for window 5 % 3 =
  // 2 and sets the display, with encoding 0 and no event.
  Window* w = sel & 32 ? nullptr : &wins[(sel >> 2) % 3];
  Event* ev = sel & 64 ? &canvas.caption_event : nullptr;
  winmsg_numrend = 0;
  const char* out = (sel & 128) ? MakeWinMsgName(tmpl.c_str(), w, esc)
                                : MakeWinMsgEv(tmpl.c_str(), w, esc, width, ev, 0);
  size_t len = std::strlen(out);
  if (out != winmsg_buf || len > 255) __builtin_trap();
  if (winmsg_numrend < 0 || winmsg_numrend > MAXWINMSGREND) __builtin_trap();
  // A position equal to the length is valid: it lies just after the last character.
  for (int i = 0; i < winmsg_numrend; i++)
    if (winmsg_rendpos[i] < 0 || static_cast<size_t>(winmsg_rendpos[i]) > len) __builtin_trap();
  if (std::memchr(out, WINMSG_PAD, len)) __builtin_trap();
  if (winmsg_refresh < 0 || winmsg_refresh > 3600) __builtin_trap();
  // A program text never puts control characters on the screen.
  if (esc != '%')
    for (size_t i = 0; i < len; i++)
      if (static_cast<unsigned char>(out[i]) < 32) __builtin_trap();
  return 0;
}
