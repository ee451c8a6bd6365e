/*
 * Formats the load averages as text; before InitLoadav, or when the lookup fails, the text is
 * empty.
 */
#include "windows/loadav.h"

#include <cstdio>
#include <cstdlib>

int loadok = 0;
double loadav[3] = {};

void InitLoadav() { loadok = 1; }

int GetLoadav() { return getloadavg(loadav, 3); }

int AddLoadav(char* buf, size_t size) {
  if (size) *buf = 0;
  int n = loadok ? GetLoadav() : 0;
  size_t used = 0;
  for (int i = 0; i < n; i++) {
    int r = std::snprintf(buf + used, size - used, i ? " %2.2f" : "%2.2f", loadav[i]);
    // A value that does not fit is dropped whole: size 8 keeps 0.50 without a following 0.45.
    if (r < 0 || static_cast<size_t>(r) >= size - used) {
      buf[used] = 0;
      break;
    }
    used += static_cast<size_t>(r);
  }
  return static_cast<int>(used);
}
