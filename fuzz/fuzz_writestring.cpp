// Program output of any kind into windows of any size, with resizes and
// alternate-screen switches in between.  Besides the sanitizers, the
// window's invariants are checked after every step.
//
// Input: 4 header bytes (width, height, history, flags), then records of
// one opcode byte and its operands:
//   0..191  feed the next (op % 64) + 1 bytes
//   192..223 resize to the next two bytes (width, height)
//   224..239 alternate screen on / off (with the setting on or off)
//   240..255 toggle c1, gr, wrap, bce or compacthist
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/settings.h"
#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/encoding.h"
#include "vt/resize.h"
#include "windows/window.h"

namespace {

void Check(bool ok, const char* what) {
  if (ok) return;
  fprintf(stderr, "invariant broken: %s\n", what);
  abort();
}

// The size is read afresh from the layer, so the bounds follow each resize.
void CheckWindow(Window* w) {
  int wi = w->layer.width, he = w->layer.height;
  Check(wi > 0 && he > 0 && w->lines, "window has its memory");
  // The column may equal the width, one past the last cell, while the row must stay below the
  // height.
  Check(w->layer.x >= 0 && w->layer.x <= wi, "cursor column");
  Check(w->layer.y >= 0 && w->layer.y < he, "cursor row");
  Check(w->top >= 0 && w->top <= w->bottom && w->bottom < he, "scrolling region");
  Check(w->state >= 0 && w->state <= 8, "parser state");
  Check(w->string_type >= 0 && w->string_type <= 7, "string type");
  Check(w->nargs >= 0 && w->nargs <= MAXARGS, "argument count");
  // When set, the pointer must leave room for at least one more byte in the string buffer.
  Check(!w->string_ptr || (w->string_ptr >= w->string && w->string_ptr < w->string + MAXSTR),
        "string pointer");
  Check(w->input_len >= 0 && w->input_len <= IOSIZE, "input buffer");
  Check(w->held_len >= 0 && w->held_len <= IOSIZE, "held buffer");
  Check(w->clip_state >= CLIP_NONE && w->clip_state <= CLIP_DROP, "clipboard state");
  Check(w->clip_text.size() <= CLIP_TEXT_MAX, "clipboard text bounded");
  Check(w->clip_state == CLIP_COLLECT || w->clip_text.empty(), "clipboard text only while collected");
  Check(w->gl_set >= 0 && w->gl_set < 4 && w->gr_set >= 0 && w->gr_set < 4, "charset numbers");
  for (int y = 0; y < he; y++) {
    const mline& ml = w->lines[y];
    Check(ml.image && ml.attr && ml.font && ml.color && ml.fontx && ml.attrx && ml.colorx, "line planes");
    // Each image row has one cell beyond the last column: at width 80, image[80] holds the wrap
    // marker.
    unsigned char m = ml.image[wi];
    Check(m == ' ' || m == 0, "wrap marker");
  }
  Check(!w->title || (w->title >= w->title_buf && w->title < w->title_buf + MAXSTR), "title");
  Check(memchr(w->title_buf, 0, MAXSTR) != nullptr, "title terminated");
}

// Owns the window for one run and keeps it on the global list meanwhile; the destructor undoes
// both on every return path.
struct FuzzWindow {
  std::unique_ptr<Window> w = std::make_unique<Window>();
  FuzzWindow(int wi, int he, int hi, int enc) {
    w->layer.encoding = enc;
    w->next = windows;
    windows = w.get();
    ok = ChangeWindowSize(w.get(), wi, he, hi) == 0;
    if (!ok) return;
    ResetWindow(w.get());
    static const char kTitle[] = "$ |sh:";
    // The buffer ends up as "$ ", a NUL at index 2, then "sh:" from index 3, so the title starts
    // inside title_buf and title_tail points at the final NUL, index 6.
    memcpy(w->title_buf, kTitle, sizeof kTitle);
    w->title_buf[2] = 0;
    w->title = w->title_buf + 3;
    w->title_tail = w->title + strlen(w->title);
  }
  ~FuzzWindow() {
    FreeAltScreen(w.get());
    ChangeWindowSize(w.get(), 0, 0, 0);
    free(w->hstatus);
    // Walking by the address of each link removes the window wherever it stands in the list,
    // before its memory is freed.
    for (Window** pp = &windows; *pp; pp = &(*pp)->next)
      if (*pp == w.get()) {
        *pp = w->next;
        break;
      }
  }
  bool ok = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int wi = 1 + data[0] % 160, he = 1 + data[1] % 60, hi = data[2] % 40;
  int flags = data[3];
  // These settings are global, and a run that returns early can leave compacthist toggled, so each
  // run sets its own start.
  use_altscreen = 1;
  compacthist = 0;
  FuzzWindow fw(wi, he, hi, (flags & 1) ? UTF8 : 0);
  if (!fw.ok) return 0;
  Window* w = fw.w.get();
  w->c1 = (flags >> 1) & 1;
  w->gr = (flags >> 2) & 1;
  w->bce = (flags >> 3) & 1;
  size_t i = 4;
  while (i < size) {
    int op = data[i++];
    if (op < 192) {
      // An opcode of 130 asks for 130 % 64 + 1 = 3 bytes; a record cut short by the end of the
      // input feeds what is left.
      size_t n = static_cast<size_t>(op % 64) + 1;
      if (n > size - i) n = size - i;
      WriteString(w, reinterpret_cast<const char*>(data + i), static_cast<int>(n));
      i += n;
    } else if (op < 224) {
      if (size - i < 2) break;
      int nw = 1 + data[i] % 160, nh = 1 + data[i + 1] % 60;
      i += 2;
      if (ChangeWindowSize(w, nw, nh, w->hist_height) < 0) return 0;
    } else if (op < 240) {
      // Bit 0 is the setting, bit 1 the direction: 226 asks for the alternate screen with the
      // setting off. The setting is on again for the records that follow.
      use_altscreen = op & 1;
      const char* seq = (op & 2) ? "\033[?1049h" : "\033[?1049l";
      WriteString(w, seq, static_cast<int>(strlen(seq)));
      use_altscreen = 1;
    } else {
      switch (op & 7) {
        case 0: w->c1 ^= 1; break;
        case 1: w->gr ^= 1; break;
        case 2: w->wrap ^= 1; break;
        case 3: w->bce ^= 1; break;
        case 4: compacthist ^= 1; break;
        // The values 5 to 7 toggle nothing and empty the window's input buffer instead.
        default: w->input_len = 0; break;
      }
    }
    if (!w->lines) return 0;
    CheckWindow(w);
  }
  compacthist = 0;
  return 0;
}
