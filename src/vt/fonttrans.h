// Translation tables between fonts and Unicode: the built-in ones and the
// translation files loaded from the encodings directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// States of a font's slot in recodetabs.
inline constexpr int RECODE_UNTRIED = 0;
inline constexpr int RECODE_LOADED = 1;   // from a translation file
inline constexpr int RECODE_BUILTIN = 2;
inline constexpr int RECODE_FAILED = 4;   // not tried again

// Longest directory name that still gives a file name.
inline constexpr int FONTTRANS_DIR_MAX = 1014;
// Translation files larger than this are refused unread.
inline constexpr long FONTTRANS_FILE_MAX = 4L << 20;

// One slot per font number.  tab is a list of (code, Unicode) pairs ended
// by (0, 0); a code with bit 15 set closes a range opened by the pair
// before it.  The sorted indexes are made from it for the lookups.
struct recodetab {
  const uint16_t* tab = nullptr;
  int flags = RECODE_UNTRIED;
  std::vector<uint16_t> owned;                  // a loaded table
  std::vector<uint32_t> by_code, by_unicode;    // code << 16 | u, u << 16 | code
};
extern recodetab recodetabs[256];

// Installs the built-in tables (state 2) and forgets every loaded one.
void InitBuiltinTabs();

// Loads a translation file: the file of font (two hex digits in the
// encodings directory) or, with a path, that file, whose sections may then
// be of any font when font is -1.  0 on success, -1 on failure.
int LoadFontTranslation(int font, const char* path);
// The same for the contents of such a file.
int ParseFontTranslation(int font, const char* data, size_t n);
// The fonts of encoding e that were never tried.
void LoadFontTranslationsForEncoding(int e);

// The font whose table serves f ('C', 'E' and 'H' are read as '5', '6', '7').
int TableFont(int f);
// The Unicode value of code in font, or -1 (a missing file is loaded first).
int FontToUnicode(int font, int code);
// The code of Unicode value u in font, or -1.
int UnicodeToFont(int font, int u);
