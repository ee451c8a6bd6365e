// Screen memory: cells, stored lines, the scrollback ring, resizing and
// the alternate screen.
#pragma once

#include <cstddef>

struct Window;

// One cell.
struct mchar {
  unsigned char image = ' ';
  unsigned char attr = 0;
  unsigned char font = 0;
  unsigned char color = 0;
  unsigned char dw_second = 0;
};

// Attribute bits of mchar::attr.
inline constexpr unsigned char A_DI = 0x01;  // dim
inline constexpr unsigned char A_US = 0x02;  // underline
inline constexpr unsigned char A_BD = 0x04;  // bold
inline constexpr unsigned char A_RV = 0x08;  // reverse
inline constexpr unsigned char A_SO = 0x10;  // standout
inline constexpr unsigned char A_BL = 0x20;  // blink
inline constexpr unsigned char A_BFG = 0x40; // bright foreground
inline constexpr unsigned char A_BBG = 0x80; // bright background

// One stored line: four parallel planes of width+1 bytes; the last cell is
// the wrap marker.  attr, font and color point to the shared `null` array
// until the line needs its own.
struct mline {
  unsigned char* image = nullptr;
  unsigned char* attr = nullptr;
  unsigned char* font = nullptr;
  unsigned char* color = nullptr;
};

// Shared cells: a blank, a blank in standout (overlays' inverse text) and
// all zeros (the wrap marker of a continued line).
extern mchar mchar_blank;
extern mchar mchar_so;
extern mchar mchar_null;

// Shared arrays of maxwidth bytes: spaces, and the zero plane that lines
// without their own attr/font/color point to.
extern unsigned char* blank;
extern unsigned char* null;
extern int maxwidth;

extern mline mline_blank;  // blank image, zero planes: a blank line for drawing
extern mline mline_null;   // four zero planes
extern mline mline_old;    // scratch copy of a line before an in-line change
extern mline mline_zero;   // four null pointers: a freed line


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
void MakeBlankLine(unsigned char* p, int n);
// realloc that allocates for a null p and frees p when it fails.
void* xrealloc(void* p, size_t n);
// Grows the shared arrays for a window of width w; "Out of memory." is fatal.
void CheckMaxSize(int w);

// Moves a line about to leave the screen into the history ring; the line
// gets the slot's old image buffer and `null` planes.
void WAddLineToHist(Window* p, mline* ml);
// Bottom-most non-blank row of ys..ye, ys-1 when all are blank.
int MFindUsedLine(Window* p, int ye, int ys);
// Line n of the combined numbering: history oldest first, then the screen.
mline* CombinedLine(Window* p, int n);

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
