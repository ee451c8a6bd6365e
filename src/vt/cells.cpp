#include "vt/cells.h"

#include <algorithm>

int color256to16(int c) {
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
