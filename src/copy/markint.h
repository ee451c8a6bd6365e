// What the parts of copy mode share: the window memory as copy mode reads
// it, and the region test.
#pragma once

#include <algorithm>

#include "copy/mark.h"
#include "core/globals.h"
#include "display/layer.h"
#include "vt/encoding.h"
#include "vt/resize.h"
#include "windows/window.h"

namespace mark {

inline Window* Win() { return markdata->window; }
inline int Width() { return Win()->layer.width; }
inline int Height() { return Win()->layer.height; }
inline int HistHeight() { return Win()->hist_height; }
// Lines in history and screen together.
inline int Lines() { return HistHeight() + Height(); }
// Never-written history lines read as blanks.
inline const mline* Line(int n) { return ReadCombinedLine(Win(), n); }
inline bool Utf8() { return Win()->layer.encoding == UTF8; }

inline bool RightHalf(const mline* ml, int x) {
  if (Utf8()) return ml->image[x] == 0xff && ml->font[x] == 0xff;
  return ml->font[x] >= 0x80 && ml->font[x] <= 0x9f;
}
// Within the line (x + 1 < width for the UTF-8 test).
inline bool LeftHalf(const mline* ml, int x) {
  if (Utf8()) return x + 1 < Width() && ml->image[x + 1] == 0xff && ml->font[x + 1] == 0xff;
  return ml->font[x] >= 1 && ml->font[x] <= 31;
}
// The line continues on the next one.
inline bool Wraps(const mline* ml) { return ml->image[Width()] != ' '; }

// The last column that is not a space, scanning from the wrap-marker
// column (which is the answer for a wrapped line); -1 for a blank line.
inline int TextEnd(const mline* ml) {
  int x = Width();
  while (x >= 0 && ml->image[x] == ' ') x--;
  return x;
}

// Sets markdata from the current layer and the current window from it.
// The window's memory may have changed size under the overlay (the
// scrollback command, a program's resize): every position is brought back
// inside it, so that no operation reads outside the memory.
void Enter();

// Cell (x, y) lies in the region from the mark to the cursor (cx, cy),
// inside the margins and not beyond the line's text.
bool InRegion(int x, int y, int cx, int cy);

// Puts the overlay's cursor on the copy-mode cursor.
void PlaceCursor();

// A cell as it is stored, with the right half's byte for a pair.
mchar StoredCell(const mline* ml, int x);
// The highlighted form of that cell.
mchar Highlight(const mline* ml, int x);

}  // namespace mark
