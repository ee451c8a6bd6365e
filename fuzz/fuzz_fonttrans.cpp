// Translation files of any content: loading either takes whole sections or
// fails, and every table it leaves is usable both ways.
//
// Input: one byte for the font asked for (0: any), then the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vt/fonttrans.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  InitBuiltinTabs();
  int font = data[0] ? data[0] : -1;
  int rc = ParseFontTranslation(font, reinterpret_cast<const char*>(data + 1), size - 1);
  if (rc != 0 && rc != -1) __builtin_trap();
  for (int f = 1; f < 256; f++) {
    const recodetab& rt = recodetabs[f];
    if (rt.flags != RECODE_LOADED) continue;
    if (font > 0 && f != font) __builtin_trap();  // only the font asked for
    // These fonts are looked up in the tables of '5', '6' and '7'.
    if (f == 'C' || f == 'E' || f == 'H') continue;
    // A sample of the entries keeps the runs fast.
    size_t step = rt.by_code.size() / 256 + 1;
    for (size_t i = 0; i < rt.by_code.size(); i += step) {
      int code = int(rt.by_code[i] >> 16), u = int(rt.by_code[i] & 0xffff);
      if (FontToUnicode(f, code) != u) __builtin_trap();
    }
    for (size_t i = 0; i < rt.by_unicode.size(); i += step)
      if (UnicodeToFont(f, int(rt.by_unicode[i] >> 16)) < 0) __builtin_trap();
  }
  return 0;
}
