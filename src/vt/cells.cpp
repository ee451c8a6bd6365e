#include "vt/cells.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr int Fold(int c) {
  if (c < 16) return c;
  if (c >= 232) {
    constexpr int grey[4] = {0, 8, 7, 15};
    return grey[(c - 232) / 6];
  }
  c -= 16;
  int r = c / 36, g = (c / 6) % 6, b = c % 6;
  if (r == g && g == b) {
    if (r == 0) return 0;
    if (r <= 2) return 8;
    if (r <= 4) return 7;
    return 15;
  }
  int m = std::max({r, g, b});
  int out = (r == m ? 1 : 0) | (g == m ? 2 : 0) | (b == m ? 4 : 0);
  if (m > 3) out += 8;
  return out;
}

// Folding runs for every extended colour a program sets: tables.
struct FoldTables {
  unsigned char fold[256] = {};
  unsigned char step[256] = {};  // nearest cube level of a component
  constexpr FoldTables() {
    for (int c = 0; c < 256; c++) {
      fold[c] = static_cast<unsigned char>(Fold(c));
      step[c] = static_cast<unsigned char>(c < 48 ? 0 : c < 115 ? 1 : (c - 35) / 40);
    }
  }
};
constexpr FoldTables kTables;

}  // namespace

int color256to16(int c) { return c >= 0 && c < 256 ? kTables.fold[c] : 0; }

namespace {
// Levels of the 6x6x6 cube of the 256-colour palette.
constexpr int kCube[6] = {0, 95, 135, 175, 215, 255};

int Sq(int v) { return v * v; }

// The nearest cube level to v (0..255): the midpoints are 48, 115, 155,
// 195, 235.
int CubeStep(int v) { return kTables.step[v]; }
}  // namespace

int rgbto256(uint32_t rgb) {
  int r = int(rgb >> 16 & 0xff), g = int(rgb >> 8 & 0xff), b = int(rgb & 0xff);
  int ri = CubeStep(r), gi = CubeStep(g), bi = CubeStep(b);
  int cube = 16 + 36 * ri + 6 * gi + bi;
  int cube_d = Sq(kCube[ri] - r) + Sq(kCube[gi] - g) + Sq(kCube[bi] - b);
  // The grey ramp 232..255 runs 8, 18, ..., 238.
  int avg = (r + g + b) / 3;
  int gi2 = avg < 8 ? 0 : avg > 238 ? 23 : (avg - 3) / 10;
  int grey = 8 + 10 * gi2;
  int grey_d = Sq(grey - r) + Sq(grey - g) + Sq(grey - b);
  return grey_d < cube_d ? 232 + gi2 : cube;
}

int colorxto16(uint32_t cx) {
  if ((cx & CX_KIND) == CX_256) return color256to16(int(cx & 0xff));
  // The cube colour is near enough for 16: the grey ramp folds the same way.
  int r = CubeStep(int(cx >> 16 & 0xff)), g = CubeStep(int(cx >> 8 & 0xff)), b = CubeStep(int(cx & 0xff));
  return kTables.fold[16 + 36 * r + 6 * g + b];
}
