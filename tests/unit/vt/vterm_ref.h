// libvterm as the reference screen for emulator tests, and the readers
// that put a window's cells and cursor in the same terms.
#pragma once

#include <vterm.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vt/cells.h"
#include "vt/encoding.h"
#include "vt_fixture.h"

class VTermScreenRef {
 public:
  VTermScreenRef(int rows, int cols) : vt_(vterm_new(rows, cols)), cols_(cols) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~VTermScreenRef() { vterm_free(vt_); }
  VTermScreenRef(const VTermScreenRef&) = delete;
  VTermScreenRef& operator=(const VTermScreenRef&) = delete;

  void Feed(const std::string& s) { vterm_input_write(vt_, s.data(), s.size()); }
  // The characters of cell (x, y), base first; empty for the right half of
  // a wide character.
  std::vector<uint32_t> Cell(int x, int y) {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{y, x}, &c);
    std::vector<uint32_t> v;
    // A wide character is only whole with its right half beside it; a
    // leftover of either half reads as a blank.
    if (c.chars[0] == static_cast<uint32_t>(-1)) {
      if (x > 0 && utf8_isdouble(static_cast<int>(Raw(x - 1, y)))) return v;
      return {' '};
    }
    if (utf8_isdouble(static_cast<int>(c.chars[0])) &&
        (x + 1 >= cols_ || Raw(x + 1, y) != static_cast<uint32_t>(-1)))
      return {' '};
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; i++) v.push_back(c.chars[i]);
    if (v.empty()) v.push_back(' ');
    return v;
  }
  uint32_t Raw(int x, int y) {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{y, x}, &c);
    return c.chars[0];
  }
  Pos Cursor() {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return {p.col, p.row};
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_ = nullptr;
  int cols_;
};

// Expands a stored character (possibly combined) into its code points.
inline void ExpandCell(int c, std::vector<uint32_t>* out) {
  if (c >= 0xd800 && c < 0xe000 && combchars && combchars->slot[c - 0xd800].c1) {
    const combchar& cc = combchars->slot[c - 0xd800];
    ExpandCell(static_cast<int>(cc.c1), out);
    out->push_back(cc.c2);
    return;
  }
  out->push_back(static_cast<uint32_t>(c));
}

inline std::vector<uint32_t> OurCell(VtWindow& w, int x, int y) {
  const mline& ml = w->lines[y];
  std::vector<uint32_t> v;
  if (ml.image[x] == 0xff && ml.font[x] == 0xff) return v;
  ExpandCell(CellCode(CellAt(&ml, x)), &v);
  return v;
}

inline std::string ShowCell(const std::vector<uint32_t>& v) {
  std::string s;
  for (uint32_t c : v) {
    char b[16];
    snprintf(b, sizeof b, c >= 0x20 && c < 0x7f ? "%c" : "U+%04X", c);
    s += b;
  }
  return s;
}

// The cursor as libvterm shows it: at the pending-wrap column (the width)
// it keeps the cursor on the last column, or on the left half of a
// double-width character that filled the last two.
inline Pos ShownCursor(VtWindow& w) {
  Pos c = w.Cursor();
  const int cols = w->layer.width;
  if (c.x == cols) {
    const mline& ml = w->lines[c.y];
    c.x = (ml.image[cols - 1] == 0xff && ml.font[cols - 1] == 0xff) ? cols - 2 : cols - 1;
  }
  return c;
}

// Where the window and libvterm, each fed the same bytes, differ: one line
// per cell and one for the cursor; empty when they agree.
inline std::string DiffFromVTerm(VtWindow& w, VTermScreenRef& ref, int max_cells = 5) {
  std::string out;
  int n = 0;
  for (int y = 0; y < w->layer.height && n < max_cells; y++)
    for (int x = 0; x < w->layer.width && n < max_cells; x++) {
      auto ours = OurCell(w, x, y), theirs = ref.Cell(x, y);
      if (ours == theirs) continue;
      out += "cell " + std::to_string(x) + "," + std::to_string(y) + ": here \"" +
             ShowCell(ours) + "\", libvterm \"" + ShowCell(theirs) + "\"\n";
      n++;
    }
  Pos c = ShownCursor(w), r = ref.Cursor();
  if (!(c == r))
    out += "cursor here " + std::to_string(c.x) + "," + std::to_string(c.y) + ", libvterm " +
           std::to_string(r.x) + "," + std::to_string(r.y) + "\n";
  return out;
}
