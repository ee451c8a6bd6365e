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
