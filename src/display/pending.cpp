/*
 * Reduces a 256-colour index to 16 colours by arithmetic alone.
 */
#include "display/pending.h"

// Until the drawing primitives land.
int color256to16(int c) {
  if (c < 16) return c;
  if (c >= 232) {
    constexpr int grey[4] = {0, 8, 7, 15};
    return grey[(c - 232) / 6];
  }
  c -= 16;
  int r = c / 36, g = (c / 6) % 6, b = c % 6;
  if (r == g && g == b) return r == 0 ? 0 : r <= 2 ? 8 : r <= 4 ? 7 : 15;
  int m = r > g ? (r > b ? r : b) : (g > b ? g : b);
  // Index 208: r, g, b are 5, 2, 0, so out is 1, then 9.
  int out = (r == m ? 1 : 0) | (g == m ? 2 : 0) | (b == m ? 4 : 0);
  return m > 3 ? out + 8 : out;
}
