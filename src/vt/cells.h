// Cells and stored lines: the types every layer of the program draws with.
#pragma once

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

// The nearest of the 16 basic colours to a colour of the 256-colour palette.
int color256to16(int c);
