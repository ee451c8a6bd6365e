// Emulation operations: memory first (M...), then the window's layer (L...).
#include "vt/emulate.h"

#include <cstdio>
#include <cstring>

#include "core/globals.h"
#include "core/misc.h"
#include "core/settings.h"
#include "display/layer.h"
#include "vt/ansi.h"
#include "vt/cells.h"
#include "vt/encoding.h"
#include "vt/frame.h"
#include "vt/notice.h"
#include "vt/winmem.h"
#include "windows/window.h"

namespace {

// These shorthands read curr on each call, and X() and Y() return references, so assigning to them
// moves the window's own cursor and Goto() then passes that position to the layer. X() may equal
// cols, one past the last column: the last cell has been written and the wrap is still pending.
// Code that uses X() as a cell index has to bring it back to cols - 1 first.
inline Layer* L() { return &curr->layer; }
inline int& X() { return curr->layer.x; }
inline int& Y() { return curr->layer.y; }
inline void Goto() { LGotoPos(L(), X(), Y()); }

// Ending a single shift gives GL and GR their invoked sets back.
void SingleShiftOff(Window* p) {
  if (!p->single_shift) return;
  p->single_shift = 0;
  p->font_gl = static_cast<unsigned char>(p->charsets[p->gl_set]);
  p->font_gr = static_cast<unsigned char>(p->charsets[p->gr_set]);
}

}  // namespace

// Must run before the line is changed in memory: ShiftChars hands this copy to LScrollH as the
// line's earlier content. Only the cols visible cells are copied, not the wrap marker, and colorx
// takes twice as many entries because it holds two values per cell.
void SaveLineToOld(int y) {
  const mline& ml = curr->lines[y];
  memcpy(mline_old.image, ml.image, cols);
  memcpy(mline_old.attr, ml.attr, cols);
  memcpy(mline_old.font, ml.font, cols);
  memcpy(mline_old.color, ml.color, cols);
  memcpy(mline_old.fontx, ml.fontx, cols);
  memcpy(mline_old.attrx, ml.attrx, cols);
  memcpy(mline_old.colorx, ml.colorx, 2 * static_cast<size_t>(cols) * sizeof(uint32_t));
}

// Draws from curr->lines, so the memory change has to come first. Callers may pass columns just
// outside the row, such as p - 1 with p at 0, because both ends are clamped here.
void RedrawSplit(int y, int xs, int xe) {
  // One column more so that a pair ending the span is drawn whole; the row
  // update steps back over a right half at its start by itself.
  xs = xs < 0 ? 0 : xs;
  xe = xe + 1 > cols - 1 ? cols - 1 : xe + 1;
  if (xs <= xe) LCDisplayLine(L(), &curr->lines[y], y, xs, xe, 0);
}

// Without bce, erased cells get the default background, 0. With it they take the background of the
// current rendition, extended colours included.
int CurrentBce() {
  if (!curr->bce) return 0;
  return CellBce(curr->rend);
}

namespace {
// Motion from the pending-wrap column starts from the last column.
void LeavePendingWrap() {
  if (X() == cols) X() = cols - 1;
}
}  // namespace

// From a pending wrap the cursor ends two below cols: with 80 columns, 80 becomes 79 and then 78.
// At column 0 it climbs to the end of the row above only in wrap mode, and at the top left corner
// it stays put.
void BackSpace() {
  LeavePendingWrap();
  if (X() > 0) {
    X()--;
  } else if (curr->wrap && Y() > 0) {
    X() = cols - 1;
    Y()--;
  }
  Goto();
}

void Return() {
  if (X() == 0) return;
  X() = 0;
  Goto();
}

void LineFeed(int out_mode) {
  if (out_mode) X() = 0;
  // Only the bottom margin itself scrolls. A cursor below the region just moves down and stops at
  // the last row.
  if (Y() == curr->bottom) {
    // aka_line is a row number counted from 1, so it follows its text up as the region scrolls. It
    // stops at 1 because 0 would end the title search.
    if (curr->aka_line > 1) curr->aka_line--;
    int bce = CurrentBce();
    MScrollV(curr, 1, curr->top, curr->bottom, bce);
    LScrollV(L(), 1, curr->top, curr->bottom, bce);
  } else if (Y() < rows - 1) {
    Y()++;
  }
  Goto();
}

void ReverseLineFeed() {
  if (Y() == curr->top) {
    int bce = CurrentBce();
    MScrollV(curr, -1, curr->top, curr->bottom, bce);
    LScrollV(L(), -1, curr->top, curr->bottom, bce);
    Goto();
  } else if (Y() > 0) {
    CursorUp(1);
  }
}

void CursorUp(int n) {
  // A cursor already above the region may go up to row 0, while one inside or below it stops at
  // the top margin. With top 5, row 7 and n 4, the target 3 is raised to 5.
  int lim = Y() < curr->top ? 0 : curr->top;
  Y() = Y() - n < lim ? lim : Y() - n;
  Goto();
}

void CursorDown(int n) {
  int lim = Y() > curr->bottom ? rows - 1 : curr->bottom;
  // Comparing n with the distance left, rather than adding first, keeps a huge count from
  // overflowing. CursorRight does the same.
  Y() = n > lim - Y() ? lim : Y() + n;
  Goto();
}

void CursorRight(int n) {
  LeavePendingWrap();
  X() = n > cols - 1 - X() ? cols - 1 : X() + n;
  Goto();
}

void CursorLeft(int n) {
  LeavePendingWrap();
  X() = n > X() ? 0 : X() - n;
  Goto();
}

void ForwardTab() {
  // A tab in the pending-wrap column first completes the wrap, then moves on from column 0 of the
  // new row.
  if (X() == cols) LineFeed(1);
  int x = X();
  // The step comes before the test, so a stop under the cursor is passed over: with stops every 8
  // columns, 8 goes to 16. With no stop left, the cursor lands in the last column.
  do {
    x++;
  } while (x < cols - 1 && !curr->tabs[x]);
  X() = x > cols - 1 ? cols - 1 : x;
  Goto();
}

void BackwardTab() {
  int x = X();
  while (x > 0) {
    x--;
    if (curr->tabs[x]) break;
  }
  X() = x;
  Goto();
}

void ScrollRegion(int n) {
  int h = curr->bottom - curr->top + 1;
  // A positive n moves the text up and a negative one down; more than the region's height would
  // only clear it, so n is limited to that height either way.
  if (n > h) n = h;
  if (n < -h) n = -h;
  int bce = CurrentBce();
  MScrollV(curr, n, curr->top, curr->bottom, bce);
  LScrollV(L(), n, curr->top, curr->bottom, bce);
  Goto();
}

void InsertLine(int n) {
  // Outside the scroll region the request is ignored. Inside it, the rows from the cursor to the
  // bottom margin move as a region of their own, so with the cursor on row 20 and bottom 23 at
  // most 4 rows count.
  if (Y() < curr->top || Y() > curr->bottom) return;
  if (n > curr->bottom - Y() + 1) n = curr->bottom - Y() + 1;
  int bce = CurrentBce();
  MScrollV(curr, -n, Y(), curr->bottom, bce);
  LScrollV(L(), -n, Y(), curr->bottom, bce);
  Goto();
}

void DeleteLine(int n) {
  if (Y() < curr->top || Y() > curr->bottom) return;
  if (n > curr->bottom - Y() + 1) n = curr->bottom - Y() + 1;
  int bce = CurrentBce();
  MScrollV(curr, n, Y(), curr->bottom, bce);
  LScrollV(L(), n, Y(), curr->bottom, bce);
  Goto();
}

namespace {
// Shifts the cells right of the cursor: n > 0 deletes, n < 0 inserts.
void ShiftChars(int n) {
  int y = Y();
  // In the pending-wrap column the shift applies to the last cell. The limits below keep n within
  // the cols - p cells from there to the end of the row.
  int p = X() == cols ? cols - 1 : X();
  if (n > cols - p) n = cols - p;
  if (n < p - cols) n = p - cols;
  SaveLineToOld(y);
  int bce = CurrentBce();
  bool split = MScrollH(curr, n, y, p, cols - 1, bce);
  LScrollH(L(), n, y, p, cols - 1, bce, &mline_old);
  if (split) RedrawSplit(y, p - 1, cols - 1);
  LGotoPos(L(), p, y);
}
}  // namespace

void InsertChar(int n) {
  // A count below 1 is dropped here, since its sign would turn the insertion into a deletion.
  if (n < 1) return;
  ShiftChars(-n);
}

void DeleteChar(int n) {
  if (n < 1) return;
  ShiftChars(n);
}

void ClearScreen() {
  int bce = CurrentBce();
  // The layer is cleared before memory here, the reverse of the other clears. Memory is emptied by
  // scrolling all rows out by the full height, whatever the scroll region is. The cursor and
  // rendition are not restored, so ClearToEOS does that itself.
  LClearArea(L(), 0, 0, cols - 1, rows - 1, bce, 1);
  MScrollV(curr, rows, 0, rows - 1, bce);
}

void ClearFromBOS() {
  int bce = CurrentBce();
  // The cursor's own cell is part of the cleared area, so a pending wrap is taken as the last
  // column.
  int x = X() > cols - 1 ? cols - 1 : X();
  bool split = MClearArea(curr, 0, 0, x, Y(), bce);
  LClearArea(L(), 0, 0, x, Y(), bce, 1);
  if (split) RedrawSplit(Y(), x, x + 1);
  RestorePosRendition();
}

void ClearToEOS() {
  if (X() == 0 && Y() == 0) {
    ClearScreen();
    RestorePosRendition();
    return;
  }
  int bce = CurrentBce();
  int x = X() > cols - 1 ? cols - 1 : X();
  bool split = MClearArea(curr, x, Y(), cols - 1, rows - 1, bce);
  LClearArea(L(), x, Y(), cols - 1, rows - 1, bce, 1);
  if (split) RedrawSplit(Y(), x - 1, x);
  RestorePosRendition();
}

void ClearLineRegion(int from, int to) {
  // Both ends are inclusive. A from of cols, the pending wrap, still clears the last cell, while a
  // to below from clears nothing but restores the position and rendition all the same.
  if (to > cols - 1) to = cols - 1;
  if (from > cols - 1) from = cols - 1;
  if (from < 0) from = 0;
  if (from <= to) {
    int bce = CurrentBce();
    bool split = MClearArea(curr, from, Y(), to, Y(), bce);
    LClearArea(L(), from, Y(), to, Y(), bce, 1);
    if (split) RedrawSplit(Y(), from - 1, to + 1);
  }
  RestorePosRendition();
}

void FillWithEs() {
  LClearAll(L(), 1);
  X() = Y() = 0;
  for (int y = 0; y < rows; y++) {
    mline& ml = curr->lines[y];
    // cols + 1 bytes are set so that the wrap marker becomes a space, not the zero of a continued
    // line. The second memset then covers the visible cells only.
    memset(ml.image, ' ', cols + 1);
    memset(ml.image, 'E', cols);
    for (int x = 0; x <= cols; x++) ZeroCellPlanes(&ml, x);
  }
  if (!FrameOpen(curr)) LRefreshAll(L(), 1);
}

namespace {

// The sub-parameters of args[i]: those that follow it after ':'.
int ColonRun(int i) {
  // Bit k of arg_colon says that args[k] followed a colon. For 4:3 the arguments are 4 and 3 with
  // bit 1 set, so the run at index 0 is 1. The limit of 64 keeps the shift within the mask.
  if (!curr->arg_colon) return 0;
  int n = 0;
  while (i + 1 + n < curr->nargs && i + 1 + n < 64 && (curr->arg_colon >> (i + 1 + n) & 1)) n++;
  return n;
}

// An extended colour of SGR 38/48/58 at args[i]: sets *out (CX_* form) and
// returns how many arguments after args[i] it used.  *out stays 0 when the
// colour is incomplete or out of range, as xterm ignores it then.
int ExtendedColor(int i, uint32_t* out) {
  *out = 0;
  const int* a = curr->args;
  int subs = ColonRun(i);
  if (subs > 0) {
    // 38:5:n, 38:2:r:g:b and 38:2:<colour space>:r:g:b.
    if (a[i + 1] == 5 && subs >= 2 && a[i + 2] <= 255) *out = CX_256 | uint32_t(a[i + 2]);
    if (a[i + 1] == 2 && subs >= 4) {
      // Five or more sub-parameters mean that a colour space comes before red. 38:2:0:10:20:30 has
      // subs 5, so k is i + 3 and points to 10; 38:2:10:20:30 has subs 4 and starts at i + 2.
      int k = subs >= 5 ? i + 3 : i + 2;
      if (a[k] <= 255 && a[k + 1] <= 255 && a[k + 2] <= 255)
        *out = CX_RGB | uint32_t(a[k] << 16 | a[k + 1] << 8 | a[k + 2]);
    }
    // The whole run counts as used even when no colour came out of it, so its numbers are never
    // read as attributes.
    return subs;
  }
  // The semicolon form has no marked end, so the kind decides how many arguments belong to it. A
  // colour cut short uses up the rest: 38;2;10;20 leaves 3 of the 4 needed, and all 3 are skipped.
  int left = curr->nargs - i - 1;
  if (left < 1) return 0;
  if (a[i + 1] == 5) {
    if (left < 2) return left;
    if (a[i + 2] <= 255) *out = CX_256 | uint32_t(a[i + 2]);
    return 2;
  }
  if (a[i + 1] == 2) {
    if (left < 4) return left;
    if (a[i + 2] <= 255 && a[i + 3] <= 255 && a[i + 4] <= 255)
      *out = CX_RGB | uint32_t(a[i + 2] << 16 | a[i + 3] << 8 | a[i + 4]);
    return 4;
  }
  return 1;
}

// Sets the foreground (bg false) or background to colour 0..15 of the
// basic set, or to -1 for the default.
void SetBasicColor(mchar* r, bool bg, int c) {
  unsigned char bright = bg ? A_BBG : A_BFG;
  // The XOR with 9 keeps nibble 0 free for the default colour: colour 0 is stored as 9, colour 1
  // as 8 and colour 7 as 14. Colours 8 to 15 use the same nibbles plus the bright attribute.
  int nibble = c < 0 ? 0 : (c & 7) ^ 9;
  r->attr = static_cast<unsigned char>((r->attr & ~bright) | (c >= 8 ? bright : 0));
  r->color = static_cast<unsigned char>(bg ? (r->color & 0x0f) | (nibble << 4) : (r->color & 0xf0) | nibble);
  (bg ? r->bgx : r->fgx) = 0;
}

void SetExtendedColor(mchar* r, bool bg, uint32_t cx) {
  // Palette entries below 16 are the basic colours, so they are stored without an extended value.
  if ((cx & CX_KIND) == CX_256 && (cx & 0xff) < 16) {
    SetBasicColor(r, bg, int(cx & 0xff));
    return;
  }
  // The fold goes first because SetBasicColor zeroes the extended value, which is then set to cx.
  // Palette index 196 folds to 9, so the cell also carries bright colour 1 for use without
  // extended colours.
  SetBasicColor(r, bg, colorxto16(cx));
  (bg ? r->bgx : r->fgx) = cx;
}

void SetUnderline(mchar* r, int style) {
  // The old style bits go first, so a plain underline after a styled one is single again. Style 3
  // is stored as 0x0c; styles outside 2 to 5 fall back to a single underline.
  r->attrx = static_cast<unsigned char>(r->attrx & ~AX_UL);
  if (style == 0) {
    r->attr = static_cast<unsigned char>(r->attr & ~A_US);
    return;
  }
  r->attr |= A_US;
  if (style >= 2 && style <= 5) r->attrx = static_cast<unsigned char>(r->attrx | style << AX_UL_SHIFT);
}

}  // namespace

void SelectRendition() {
  mchar& r = curr->rend;
  int n = curr->nargs;
  // Arguments apply from left to right on top of the current rendition, and the layer is told
  // once, after the last one.
  for (int i = 0; i < n; i++) {
    int j = curr->args[i];
    int subs = ColonRun(i);
    auto clear = [&r](unsigned char bits) { r.attr = static_cast<unsigned char>(r.attr & ~bits); };
    auto clearx = [&r](unsigned char bits) { r.attrx = static_cast<unsigned char>(r.attrx & ~bits); };
    switch (j) {
      case 0:
        // The font is left alone, since it belongs to the character set in GL and not to SGR.
        r.attr = r.color = r.attrx = 0;
        r.fgx = r.bgx = 0;
        break;
      case 1: r.attr |= A_BD; break;
      case 2: r.attr |= A_DI; break;
      case 3: r.attrx |= AX_IT; break;
      // 4:3 passes style 3 and 4:0 removes the underline, while a bare 4 means a single one.
      case 4: SetUnderline(&r, subs ? curr->args[i + 1] : 1); break;
      case 5: r.attr |= A_BL; break;
      case 7: r.attr |= A_RV; break;
      case 9: r.attrx |= AX_ST; break;
      case 21: SetUnderline(&r, 2); break;
      case 22: clear(A_BD | A_DI); break;
      case 23:
        clear(A_SO);
        clearx(AX_IT);
        break;
      case 24: SetUnderline(&r, 0); break;
      case 25: clear(A_BL); break;
      case 27: clear(A_RV); break;
      case 29: clearx(AX_ST); break;
      case 39: SetBasicColor(&r, false, -1); break;
      case 49: SetBasicColor(&r, true, -1); break;
      case 38:
      case 48:
      case 58: {
        uint32_t cx;
        int used = ExtendedColor(i, &cx);
        // The colour after 58 is parsed only to skip its arguments; nothing is stored for it.
        if (cx && j != 58) SetExtendedColor(&r, j == 48, cx);
        i += used;
        // Skips the step over subs at the loop's end, because used already includes the colon run.
        continue;
      }
      default:
        if (j >= 30 && j <= 37) SetBasicColor(&r, false, j - 30);
        if (j >= 40 && j <= 47) SetBasicColor(&r, true, j - 40);
        if (j >= 90 && j <= 97) SetBasicColor(&r, false, j - 90 + 8);
        if (j >= 100 && j <= 107) SetBasicColor(&r, true, j - 100 + 8);
        break;
    }
    i += subs;
  }
  LSetRendition(L(), &curr->rend);
}

void ASetMode(int on) {
  for (int i = 0; i < curr->nargs; i++) {
    switch (curr->args[i]) {
      case 4: {  // IRM, on every terminal that shows the window
        curr->insert = on;
        WInsertMode(curr, on);
        break;
      }
      case 20:  // LNM
        curr->autolf = on;
        break;
      case 34:
        // The sense is inverted: setting mode 34 turns the very visible cursor off. An invisible
        // cursor still takes precedence, reported as -1.
        curr->cursor_very_visible = !on;
        LCursorVisibility(L(), curr->cursor_invisible ? -1 : curr->cursor_very_visible);
        break;
      default:
        break;
    }
  }
}

void WNewAutoFlow(Window* win, int on) {
  // Bit 4 marks automatic flow. With it the switch takes effect at once, giving 7 or 4. Without it
  // only bit 2 records the request and the layer keeps the setting in bit 1: flow 1 switched on
  // becomes 3, and the layer still gets 1.
  if (win->flow & 4) {
    win->flow = 4 + (on ? 3 : 0);
    LSetFlow(&win->layer, on);
  } else {
    win->flow = (win->flow & ~2) | (on ? 2 : 0);
    LSetFlow(&win->layer, win->flow & 1);
  }
}

void DesignateCharset(int c, int n) {
  SingleShiftOff(curr);
  // Zero has to be replaced before 'B' is turned into 0; in the other order 'B' would end up as 2.
  if (c == 0) c = 2;
  if (c == 'B') c = 0;
  if (curr->charsets[n] == c) return;
  curr->charsets[n] = c;
  if (n == curr->gl_set) {
    curr->font_gl = static_cast<unsigned char>(c);
    curr->rend.font = curr->font_gl;
    LSetRendition(L(), &curr->rend);
  }
  if (n == curr->gr_set) curr->font_gr = static_cast<unsigned char>(c);
}

void MapCharset(int n) {
  // This comes before the early return, so a pending single shift ends even when the set is
  // already in GL.
  SingleShiftOff(curr);
  if (n == curr->gl_set) return;
  curr->gl_set = n;
  curr->font_gl = static_cast<unsigned char>(curr->charsets[n]);
  curr->rend.font = curr->font_gl;
  LSetRendition(L(), &curr->rend);
}

void MapCharsetR(int n) {
  SingleShiftOff(curr);
  if (n != curr->gr_set) {
    curr->gr_set = n;
    curr->font_gr = static_cast<unsigned char>(curr->charsets[n]);
  }
  // Set even if the same set was already in GR, since GR use may have been off.
  curr->gr = 1;
}

void SetCharsets(Window* p, const char* s) {
  if (!s) return;
  int i = 0;
  // Up to four characters name the sets, with '.' keeping the present one; then a digit each
  // selects GL and GR. "BBBB02" puts 0 in all four sets, GL on set 0 and GR on set 2. A shorter
  // string changes only the sets it reaches.
  for (; i < 4 && s[i]; i++) {
    if (s[i] == '.') continue;
    p->charsets[i] = s[i] == 'B' ? 0 : static_cast<unsigned char>(s[i]);
  }
  if (i == 4 && s[4]) {
    if (s[4] >= '0' && s[4] <= '3') p->gl_set = s[4] - '0';
    if (s[5] >= '0' && s[5] <= '3') p->gr_set = s[5] - '0';
  }
  p->single_shift = 0;
  p->font_gl = static_cast<unsigned char>(p->charsets[p->gl_set]);
  p->font_gr = static_cast<unsigned char>(p->charsets[p->gr_set]);
}

void ResetCharsets(Window* p) {
  p->gr = nwin_default.gr;
  p->c1 = nwin_default.c1;
  // The built-in sets go first, so that a '.' or a short string in the configured default leaves
  // known values.
  SetCharsets(p, "BBBB02");
  if (nwin_default.charset) SetCharsets(p, nwin_default.charset);
  ResetEncoding(p);
}

void SaveCursor() {
  curr->saved_on = 1;
  curr->saved_x = X();
  curr->saved_y = Y();
  curr->saved_rend = curr->rend;
  curr->saved_gl_set = curr->gl_set;
  curr->saved_gr_set = curr->gr_set;
  memcpy(curr->saved_charsets, curr->charsets, sizeof curr->charsets);
  curr->saved_origin = curr->origin;
}

void RestoreCursor() {
  if (!curr->saved_on) return;
  // The window may have shrunk since the save. A column of cols is allowed, which keeps a saved
  // pending wrap.
  int x = curr->saved_x > cols ? cols : curr->saved_x;
  int y = curr->saved_y > rows - 1 ? rows - 1 : curr->saved_y;
  LGotoPos(L(), x, y);
  X() = x;
  Y() = y;
  curr->rend = curr->saved_rend;
  memcpy(curr->charsets, curr->saved_charsets, sizeof curr->charsets);
  curr->gl_set = curr->saved_gl_set;
  curr->gr_set = curr->saved_gr_set;
  curr->origin = curr->saved_origin;
  curr->single_shift = 0;
  curr->font_gl = static_cast<unsigned char>(curr->charsets[curr->gl_set]);
  curr->font_gr = static_cast<unsigned char>(curr->charsets[curr->gr_set]);
  LSetRendition(L(), &curr->rend);
}

void RestorePosRendition() {
  Goto();
  LSetRendition(L(), &curr->rend);
}

void Report(const char* fmt, int n1, int n2) {
  char buf[41];
  int len = snprintf(buf, sizeof buf, fmt, n1, n2);
  if (len < 0) return;
  // snprintf returns the untruncated length, so it is cut to the 40 bytes buf can hold besides the
  // terminator.
  if (len > 40) len = 40;
  // A reply is queued whole or not at all, so the program never reads half an escape sequence.
  if (curr->input_len + len > IOSIZE) {
    WMsg(curr, 0, "Window %d: reply to the program dropped, its input buffer is full",
         curr->number);
    return;
  }
  memcpy(curr->input_buf + curr->input_len, buf, len);
  curr->input_len += len;
}

void ChangeAKA(Window* p, const char* s, int l) {
  if (!p->title_tail) p->title = p->title_tail = p->title_buf;
  char* t = p->title_tail;
  int room = int(p->title_buf + MAXSTR - t);
  if (room < 1) return;
  StripControls(s, l, p->layer.encoding == UTF8, t, room);
  // title_buf can hold two strings: the pattern FindAKA searches for and, after its NUL, the
  // title. When title_tail follows a colon, the title starts at the second string and keeps its
  // fixed part: with "$ ", NUL, "sh:" and new text "vi", it reads "sh:vi".
  if (p->title_tail != p->title_buf && (!*t || p->title_tail[-1] == ':'))
    p->title = p->title_buf + strlen(p->title_buf) + 1;
  else
    p->title = p->title_tail;
  WindowChanged(p, 't');
  WindowChanged(nullptr, 'w');
  WindowChanged(nullptr, 'W');
}

namespace {
// Finds pattern pat (length pl) in row y at start positions 0..cols-pl-1;
// returns the column after it or -1.
int FindInRow(int y, const char* pat, int pl) {
  const unsigned char* img = curr->lines[y].image;
  // Stopping at cols - pl - 1 leaves at least one column after a match, so the returned column is
  // still inside the row.
  for (int x = 0; x <= cols - pl - 1; x++)
    if (!memcmp(img + x, pat, pl)) return x + pl;
  return -1;
}
}  // namespace

void FindAKA() {
  int y = (curr->aka_line >= 1 && curr->aka_line <= rows) ? curr->aka_line - 1 : Y();
  // A title that starts at title_buf means there is no separate pattern, and the search is
  // skipped.
  const char* pat = curr->title != curr->title_buf && curr->title ? curr->title_buf : "";
  int pl = int(strlen(pat));
  int x = 0;
  if (curr->aka_line > 0 && pl) {
    x = FindInRow(y, pat, pl);
    // If the pattern is not on the expected row, the row below is tried once. When both fail,
    // aka_line stays set, so a later call can search again.
    if (x < 0 && y + 1 == curr->aka_line && y + 1 < rows) {
      y++;
      x = FindInRow(y, pat, pl);
    }
    if (x < 0) return;
  }
  const unsigned char* img = curr->lines[y].image;
  while (x < cols && img[x] == ' ') x++;
  if (x >= cols) {
    curr->aka_line = 0;
    return;
  }
  // A word starting with '!', '%' or '^' sets aka_line to -1. A following call then reads the
  // cursor's row without looking for the pattern, and sets it back to 0.
  if (curr->aka_line < 1)
    curr->aka_line = 0;
  else if (img[x] == '!' || img[x] == '%' || img[x] == '^')
    curr->aka_line = -1;
  else
    curr->aka_line = 0;
  int e = x;
  while (e < cols && img[e] != ' ') e++;
  int w = x;
  // Only the part after the last slash becomes the title: "/usr/bin/vi" gives "vi".
  for (int i = x; i < e; i++)
    if (img[i] == '/') w = i + 1;
  ChangeAKA(curr, reinterpret_cast<const char*>(img + w), e - w);
}

void ResetWindow(Window* p) {
  EndFrame(p);
  p->wrap = nwin_default.wrap;
  p->origin = p->insert = p->reverse_video = p->mouse = 0;
  p->bracketed_paste = p->mouse_encoding = p->focus_events = p->cursor_shape = 0;
  p->cursor_invisible = p->cursor_very_visible = p->autolf = 0;
  p->keypad = p->cursorkeys = 0;
  p->top = 0;
  p->bottom = p->layer.height - 1;
  p->saved_on = 0;
  p->saved_origin = 0;
  p->layer.x = p->layer.y = 0;
  p->mbcs = 0;
  p->last_char = -1;
  ResetAnsiState(p);
  if (p->tabs) {
    // Stops go at 8, 16 and so on, but not at column 0. The array has one entry more than the
    // width, for the pending-wrap column, and that one stays clear.
    for (int i = 0; i < p->layer.width; i++) p->tabs[i] = (i && i % 8 == 0) ? 1 : 0;
    p->tabs[p->layer.width] = 0;
  }
  p->rend = mchar_null;
  ResetCharsets(p);
  p->bce = nwin_default.bce;
}

// Writes the state's name, then any intermediates, then the string type if a string is open, and
// returns the length, 0 in the LIT state. No size is passed, so the caller must supply a buffer
// with room for all three parts.
int GetAnsiStatus(Window* w, char* buf) {
  char* p = buf;
  *p = 0;
  AnsiState st = AnsiState(w->state);
  if (st == AnsiState::LIT) return 0;
  int si = w->state;
  if (si < 0 || si > 8) return 0;
  p += snprintf(p, 16, "%s", state_t_string[si]);
  if (w->intermediate) {
    *p++ = '-';
    // Two intermediates share the value, the earlier one in the high byte: 0x3f24 prints '?' and
    // then '$'.
    if (w->intermediate > 0xff) p += AddXChar(p, (w->intermediate >> 8) & 0xff);
    p += AddXChar(p, w->intermediate & 0xff);
    *p = 0;
  }
  if (st == AnsiState::ASTR || st == AnsiState::STRESC) {
    int t = w->string_type;
    if (t >= 0 && t < 8) p += snprintf(p, 16, "-%s", string_t_string[t]);
  }
  return int(p - buf);
}
