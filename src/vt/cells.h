// Cells and stored lines: the types every layer of the program draws with.
#pragma once

#include <cstdint>

// One cell.  fontx, attrx, fgx and bgx carry what the 16-colour seed
// format cannot: characters above U+FFFF, italic/strikethrough/underline
// styles, 256 and 24-bit colours.
struct mchar {
  unsigned char image = ' ';
  unsigned char attr = 0;
  unsigned char font = 0;
  unsigned char color = 0;
  unsigned char dw_second = 0;
  unsigned char fontx = 0;  // bits 16..23 of a UTF-8 window's character
  unsigned char attrx = 0;  // AX_* bits
  uint32_t fgx = 0;         // CX_* colour; `color` holds its 16-colour fold
  uint32_t bgx = 0;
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

// Bits of mchar::attrx.  An underline of any style also sets A_US, so a
// display without styles draws it as a plain underline.
inline constexpr unsigned char AX_IT = 0x01;     // italic
inline constexpr unsigned char AX_ST = 0x02;     // strikethrough
inline constexpr unsigned char AX_UL = 0x1c;     // underline style 2..5 (0: single)
inline constexpr int AX_UL_SHIFT = 2;

// Extended colours: 0 means the 16-colour value in `color` stands alone.
inline constexpr uint32_t CX_256 = 1u << 24;  // low byte: palette index 16..255
inline constexpr uint32_t CX_RGB = 2u << 24;  // low 24 bits: 0xRRGGBB
inline constexpr uint32_t CX_KIND = 3u << 24;
inline constexpr uint32_t CX_VALUE = 0xffffff;

// One stored line: parallel planes of width+1 cells; the last cell is the
// wrap marker.  Every plane but image points to a shared zero array (`null`,
// `nullx` for colorx) until the line needs its own.  colorx holds two values
// per cell: foreground, background.
struct mline {
  unsigned char* image = nullptr;
  unsigned char* attr = nullptr;
  unsigned char* font = nullptr;
  unsigned char* color = nullptr;
  unsigned char* fontx = nullptr;
  unsigned char* attrx = nullptr;
  uint32_t* colorx = nullptr;
};

// The byte planes besides image, for code that treats them alike.
inline unsigned char* mline::* const kBytePlanes[] = {&mline::attr, &mline::font, &mline::color,
                                                      &mline::fontx, &mline::attrx};

// Shared cells: a blank, a blank in standout (overlays' inverse text) and
// all zeros (the wrap marker of a continued line).
extern mchar mchar_blank;
extern mchar mchar_so;
extern mchar mchar_null;

// Shared arrays of maxwidth cells: spaces, and the zero planes that lines
// without their own planes point to.
extern unsigned char* blank;
extern unsigned char* null;
extern uint32_t* nullx;
extern int maxwidth;

extern mline mline_blank;  // blank image, zero planes: a blank line for drawing
extern mline mline_null;   // all planes zero
extern mline mline_old;    // scratch copy of a line before an in-line change
extern mline mline_zero;   // null pointers: a freed line

// Cell x of a line, every plane.
inline mchar CellAt(const mline* ml, int x) {
  mchar c;
  c.image = ml->image[x];
  c.attr = ml->attr[x];
  c.font = ml->font[x];
  c.color = ml->color[x];
  c.dw_second = 0;
  c.fontx = ml->fontx[x];
  c.attrx = ml->attrx[x];
  c.fgx = ml->colorx[2 * x];
  c.bgx = ml->colorx[2 * x + 1];
  return c;
}

// Writes every plane of cell x; for lines whose planes are all their own
// (scratch lines of the display code).
inline void PutCellAt(mline* ml, int x, const mchar& c) {
  ml->image[x] = c.image;
  ml->attr[x] = c.attr;
  ml->font[x] = c.font;
  ml->color[x] = c.color;
  ml->fontx[x] = c.fontx;
  ml->attrx[x] = c.attrx;
  ml->colorx[2 * x] = c.fgx;
  ml->colorx[2 * x + 1] = c.bgx;
}

// The rendition of two cells is the same (character aside).
inline bool SameRendition(const mchar& a, const mchar& b) {
  return a.attr == b.attr && a.color == b.color && a.attrx == b.attrx && a.fgx == b.fgx &&
         a.bgx == b.bgx;
}

// Whether cells x of two lines are equal in every plane.
inline bool SameCell(const mline* a, int ax, const mline* b, int bx) {
  return a->image[ax] == b->image[bx] && a->attr[ax] == b->attr[bx] && a->font[ax] == b->font[bx] &&
         a->color[ax] == b->color[bx] && a->fontx[ax] == b->fontx[bx] &&
         a->attrx[ax] == b->attrx[bx] && a->colorx[2 * ax] == b->colorx[2 * bx] &&
         a->colorx[2 * ax + 1] == b->colorx[2 * bx + 1];
}

// Zeroes every plane but image at cell x (shared zero planes stay as they are).
inline void ZeroCellPlanes(mline* ml, int x) {
  for (auto plane : kBytePlanes)
    if (ml->*plane != null) (ml->*plane)[x] = 0;
  if (ml->colorx != nullx) ml->colorx[2 * x] = ml->colorx[2 * x + 1] = 0;
}

// Erase backgrounds (bce arguments): bits 0..3 the background nibble of
// `color`, 0x100 bright, and an extended background packed into bits 4..7
// and 9..30.  0 is the default background.
inline int CellBce(const mchar& c) {
  return (c.color >> 4) | ((c.attr & A_BBG) ? 0x100 : 0) | int((c.bgx & 0xf) << 4) |
         int((c.bgx >> 4) << 9);
}
// The blank cell whose background is bce.
inline mchar BceCell(int bce) {
  mchar c{0, 0, 0, 0, 0};
  c.color = static_cast<unsigned char>((bce & 0x0f) << 4);
  c.attr = (bce & 0x100) ? A_BBG : 0;
  c.bgx = (uint32_t(bce >> 4) & 0xf) | (uint32_t(bce >> 9) << 4);
  return c;
}

// The character code of a UTF-8 window's cell.
inline int CellCode(const mchar& c) { return c.image | (c.font << 8) | (c.fontx << 16); }

// The nearest of the 16 basic colours to a colour of the 256-colour palette.
int color256to16(int c);
// The nearest colour of the 256-colour palette (16..255) to 0xRRGGBB.
int rgbto256(uint32_t rgb);
// The 16-colour fold of an extended colour: 0..15.
int colorxto16(uint32_t cx);
