// Window memory operations: every change the emulator makes to a window's
// cells, keeping double-width pairs, wrap markers, lazy planes and
// background-colour erase consistent.  The layer side follows separately.
#pragma once

#include "vt/cells.h"

struct Window;

// Gives row y its own attr/font/color plane where c needs a non-zero value.
void MFixLine(Window* p, int y, mchar* c);
// The writes, shifts and clears below return true when they separated a
// double-width pair and blanked both halves: the layer side must then draw
// the blanked neighbours as well.
bool MPutChar(Window* p, mchar* c, int x, int y);
bool MPutStr(Window* p, const char* s, int n, const mchar* r, int x, int y);
bool MInsChar(Window* p, mchar* c, int x, int y);
// Marks row y continued, moves to the next row (scrolling top..bot at the
// bottom) and writes c at its column 0.
bool MWrapChar(Window* p, mchar* c, int y, int top, int bot, int ins);
void MScrollV(Window* p, int n, int ys, int ye, int bce);  // n>0 up, n<0 down
bool MScrollH(Window* p, int n, int y, int xs, int xe, int bce);
bool MClearArea(Window* p, int xs, int ys, int xe, int ye, int bce);
// Gives columns xs..xe of row y the erase background bce.
void MBceLine(Window* p, int y, int xs, int xe, int bce);

// A message on the displays showing the window.
void WMsg(Window* p, int err, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
