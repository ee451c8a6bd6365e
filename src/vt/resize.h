// Screen memory: cells, stored lines, the scrollback ring, resizing and
// the alternate screen.
#pragma once

#include <cstddef>

#include "vt/cells.h"
#include "vt/history.h"

struct Window;

// Largest window the memory accepts; bigger requests are cut down to it so
// that a program or a client asking for absurd sizes cannot exhaust memory.
inline constexpr int MAXWINWIDTH = 4096;
inline constexpr int MAXWINHEIGHT = 4096;
inline constexpr int MAXHISTHEIGHT = 1000000;
// Cells of screen and history together; the history is cut to fit.
inline constexpr size_t MAXWINCELLS = size_t{64} << 20;

// image gets w bytes of undefined contents, the other planes `null`.
int AllocMline(mline* ml, int w);
// Frees every owned plane; ml becomes mline_zero.
void FreeMline(mline* ml);
// Copies l cells, all planes; a destination plane still `null` first gets
// its own zeroed plane of w bytes.  -1 when such a plane could not be made.
int BcopyMline(const mline* mlf, int xf, mline* mlt, int xt, int l, int w);
// A zeroed colorx plane for a line of w cells, or null.
uint32_t* AllocColorx(int w);
void MakeBlankLine(unsigned char* p, int n);
// realloc that allocates for a null p and frees p when it fails.
void* xrealloc(void* p, size_t n);
// Grows the shared arrays for a window of width w; "Out of memory." is fatal.
void CheckMaxSize(int w);

// Bottom-most non-blank row of ys..ye, ys-1 when all are blank.
int MFindUsedLine(Window* p, int ye, int ys);

// Rebuilds the memory for a new size, re-wrapping wrapped lines.  Returns
// 0, or -1 after the window has been killed for lack of memory.
int ChangeWindowSize(Window* p, int wi, int he, int hi);

void EnterAltScreen(Window* p);
void LeaveAltScreen(Window* p);
void FreeAltScreen(Window* p);
void SwapAltScreen(Window* p);

// Every allocation of line memory (images, planes, line arrays).
void* LineAlloc(size_t n);
// Tests: when set to n > 0, the n-th allocation of line memory from now on
// fails (0 = never).
extern long MemFailAfter;
