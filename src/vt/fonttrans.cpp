/*
 * Maps the character codes of a font to Unicode and back. Each font number has a slot in
 * recodetabs, filled either from a built-in list or from a translation file, and Index turns both
 * kinds of list into sorted vectors. A lookup redirects the font through TableFont, loads the file
 * of a slot never tried, then does a binary search. Loads and lookups call Ensure first, because
 * installing the built-ins resets every slot.
 */
#include "vt/fonttrans.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/misc.h"
#include "core/settings.h"
#include "vt/encodings.h"

recodetab recodetabs[256];

namespace {

// code → Unicode pairs, each list ended by (0, 0).
constexpr uint16_t kTab0[] = {
    0x5f, 0x25AE, 0x60, 0x25C6, 0x61, 0x2592, 0x62, 0x2409, 0x63, 0x240C, 0x64, 0x240D,
    0x65, 0x240A, 0x66, 0x00B0, 0x67, 0x00B1, 0x68, 0x2424, 0x69, 0x240B, 0x6a, 0x2518,
    0x6b, 0x2510, 0x6c, 0x250C, 0x6d, 0x2514, 0x6e, 0x253C, 0x6f, 0x23BA, 0x70, 0x23BB,
    0x71, 0x2500, 0x72, 0x23BC, 0x73, 0x23BD, 0x74, 0x251C, 0x75, 0x2524, 0x76, 0x2534,
    0x77, 0x252C, 0x78, 0x2502, 0x79, 0x2264, 0x7a, 0x2265, 0x7b, 0x03C0, 0x7c, 0x2260,
    0x7d, 0x00A3, 0x7e, 0x00B7, 0, 0};
constexpr uint16_t kTab4[] = {0x23, 0x00A3, 0x40, 0x00BE, 0x5b, 0x00FF, 0x5c, 0x00BD, 0x5d, 0x007C,
                              0x7b, 0x00A8, 0x7c, 0x0066, 0x7d, 0x00BC, 0x7e, 0x00B4, 0,    0};
constexpr uint16_t kTab5[] = {0x5b, 0x00C4, 0x5c, 0x00D6, 0x5d, 0x00C5, 0x5e, 0x00DC, 0x60, 0x00E9,
                              0x7b, 0x00E4, 0x7c, 0x00F6, 0x7d, 0x00E5, 0x7e, 0x00FC, 0,    0};
constexpr uint16_t kTab6[] = {0x40, 0x00C4, 0x5b, 0x00C6, 0x5c, 0x00D8, 0x5d, 0x00C5,
                              0x5e, 0x00DC, 0x60, 0x00E4, 0x7b, 0x00E6, 0x7c, 0x00F8,
                              0x7d, 0x00E5, 0x7e, 0x00FC, 0,    0};
constexpr uint16_t kTab7[] = {0x40, 0x00C9, 0x5b, 0x00C4, 0x5c, 0x00D6, 0x5d, 0x00C5,
                              0x5e, 0x00DC, 0x60, 0x00E9, 0x7b, 0x00E4, 0x7c, 0x00F6,
                              0x7d, 0x00E5, 0x7e, 0x00FC, 0,    0};
constexpr uint16_t kTabEq[] = {0x23, 0x00F9, 0x40, 0x00E0, 0x5b, 0x00E9, 0x5c, 0x00E7, 0x5d,
                               0x00EA, 0x5e, 0x00EE, 0x5f, 0x00E8, 0x60, 0x00F4, 0x7b, 0x00E4,
                               0x7c, 0x00F6, 0x7d, 0x00FC, 0x7e, 0x00FB, 0,    0};
// A list holds only the codes that differ. Here 0x41 has no entry, the lookup gives -1, and
// recode_char keeps the code as it is.
constexpr uint16_t kTabA[] = {0x23, 0x00A3, 0, 0};
constexpr uint16_t kTabK[] = {0x40, 0x00A7, 0x5b, 0x00C4, 0x5c, 0x00D6, 0x5d, 0x00DC,
                              0x7b, 0x00E4, 0x7c, 0x00F6, 0x7d, 0x00FC, 0x7e, 0x00DF, 0, 0};
constexpr uint16_t kTabQ[] = {0x40, 0x00E0, 0x5b, 0x00E2, 0x5c, 0x00E7, 0x5d, 0x00EA,
                              0x5e, 0x00EE, 0x60, 0x00F4, 0x7b, 0x00E9, 0x7c, 0x00F9,
                              0x7d, 0x00E8, 0x7e, 0x00FB, 0,    0};
constexpr uint16_t kTabR[] = {0x23, 0x00A3, 0x40, 0x00E0, 0x5b, 0x00B0, 0x5c, 0x00E7, 0x5d, 0x00A7,
                              0x7b, 0x00E9, 0x7c, 0x00F9, 0x7d, 0x00E8, 0x7e, 0x00A8, 0,    0};
constexpr uint16_t kTabY[] = {0x23, 0x00A3, 0x40, 0x00A7, 0x5b, 0x00B0, 0x5c, 0x00E7,
                              0x5d, 0x00E9, 0x60, 0x00F9, 0x7b, 0x00E0, 0x7c, 0x00F2,
                              0x7d, 0x00E8, 0x7e, 0x00EC, 0,    0};
constexpr uint16_t kTabZ[] = {0x23, 0x00A3, 0x40, 0x00A7, 0x5b, 0x00A1, 0x5c, 0x00D1,
                              0x5d, 0x00BF, 0x7b, 0x00B0, 0x7c, 0x00F1, 0x7d, 0x00E7, 0, 0};
// These codes keep bit 7, which CellToUnicode puts back before it looks up a cell of such a font.
constexpr uint16_t kTabLatin9[] = {0xa4, 0x20AC, 0xa6, 0x0160, 0xa8, 0x0161, 0xb4, 0x017D, 0xb8,
                                   0x017E, 0xbc, 0x0152, 0xbd, 0x0153, 0xbe, 0x0178, 0,    0};
constexpr uint16_t kTabJ[] = {0x5c, 0x00A5, 0x7e, 0x203E, 0, 0};
constexpr uint16_t kTabI[] = {0x21, 0xFF61, 0x805f, 0xFF9F, 0, 0};

// The lists are static, so a slot points straight at one and its owned vector stays empty.
struct Builtin {
  int font;
  const uint16_t* tab;
};
constexpr Builtin kBuiltins[] = {
    {'0', kTab0}, {'4', kTab4}, {'5', kTab5}, {'6', kTab6}, {'7', kTab7},
    {'=', kTabEq}, {'A', kTabA}, {'K', kTabK}, {'Q', kTabQ}, {'R', kTabR},
    {'Y', kTabY}, {'Z', kTabZ}, {0xe2, kTabLatin9}, {'J', kTabJ}, {'I', kTabI},
};

// Most entries a table may spread out to: twice the code space.  Ranges
// beyond it make a table that cannot be had.
constexpr size_t kMaxEntries = 0x20000;
// Entries one file may spread out to in all its sections together, so that
// a file of many sections cannot hold the server up.
constexpr size_t kMaxFileEntries = 0x80000;

// The sorted indexes of a slot's table, ranges spread out; false when they
// would grow beyond kMaxEntries.
bool Index(recodetab& rt, size_t* budget = nullptr) {
  rt.by_code.clear();
  rt.by_unicode.clear();
  if (!rt.tab) return true;
  const uint16_t* t = rt.tab;
  // Only a pair with both halves 0 ends the list, so a code may map to 0 and code 0 may have a
  // value.
  for (int i = 0; t[2 * i] || t[2 * i + 1]; i++) {
    uint32_t code = t[2 * i], u = t[2 * i + 1];
    if ((code & 0x8000) && i > 0) {
      // A range takes its Unicode values from the opening pair; the second value of the closing
      // pair is not read. In kTabI, from is 0x21, base 0xFF61 and to 0x5f, so the loop adds 0x22
      // to 0x5f, and the last becomes 0xFF61 + 0x3e = 0xFF9F.
      uint32_t from = t[2 * i - 2], base = t[2 * i - 1];
      uint32_t to = code & 0x7fff;
      // The opening pair is already in; the range adds the rest.
      if (to > from && rt.by_code.size() + (to - from) > kMaxEntries) return false;
      // A value above 0xffff would spill into the code's half of the packed entry, so the range is
      // cut off there.
      for (uint32_t c = from + 1; c <= to && base + (c - from) <= 0xffff; c++) {
        rt.by_code.push_back(c << 16 | (base + (c - from)));
        rt.by_unicode.push_back((base + (c - from)) << 16 | c);
      }
      continue;
    }
    rt.by_code.push_back(code << 16 | u);
    rt.by_unicode.push_back(u << 16 | code);
  }
  // The first pair of a code wins, as in a scan of the list.
  auto sortkeep = [](std::vector<uint32_t>& v) {
    // Comparing only the upper half, with a stable sort, leaves entries of equal key in list
    // order, and unique then keeps the first. Comparing whole values would keep the smallest
    // instead.
    std::stable_sort(v.begin(), v.end(), [](uint32_t a, uint32_t b) { return (a >> 16) < (b >> 16); });
    v.erase(std::unique(v.begin(), v.end(), [](uint32_t a, uint32_t b) { return (a >> 16) == (b >> 16); }),
            v.end());
  };
  // The budget is charged before duplicates are dropped, so a file pays for repeated ranges too.
  if (budget) {
    if (rt.by_code.size() > *budget) return false;
    *budget -= rt.by_code.size();
  }
  sortkeep(rt.by_code);
  sortkeep(rt.by_unicode);
  return true;
}

// Entries are key << 16 | value, so key << 16 is the lowest an entry of that key can be. For 0x5f
// in kTab0 the search for 0x005f0000 lands on 0x005f25ae and returns 0x25ae.
int Find(const std::vector<uint32_t>& v, int key) {
  if (key < 0 || key > 0xffff) return -1;
  auto it = std::lower_bound(v.begin(), v.end(), uint32_t(key) << 16);
  if (it == v.end() || (*it >> 16) != uint32_t(key)) return -1;
  return int(*it & 0xffff);
}

// The contents of a file opened under the real ids: a translation directory
// named by a user must not let the server read what only it may read.
bool ReadUserFile(const char* path, std::string& out) {
  int fd;
  {
    // The scope ends right after the open: the descriptor stays readable once the ids are back.
    AsRealUser as_user;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the regular file test
    // below then turns it away.
    fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0) return false;
  struct stat st;
  // Testing the descriptor rather than the path makes sure that the file tested is the one read.
  if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode) || st.st_size > FONTTRANS_FILE_MAX) {
    close(fd);
    return false;
  }
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < out.size()) {
    ssize_t n = read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // A file that ended early, or a read error, leaves just the bytes received, and the parser
  // decides whether they make whole sections.
  out.resize(got);
  return true;
}

constexpr char kMagic[] = "PlexerI2UTF8";  // 12 bytes, then a 0 byte
constexpr size_t kMagicLen = 12;

// The caller makes sure that i + 1 is inside s. The casts keep bytes from 0x80 up from turning
// negative.
unsigned Be16(const std::string& s, size_t i) {
  return unsigned(static_cast<unsigned char>(s[i])) << 8 | static_cast<unsigned char>(s[i + 1]);
}

// Reads the sections of a file; *failed_font is the font of a section that
// broke loading, when it was read.
bool ParseSections(const std::string& s, int font, int* failed_font) {
  size_t i = 0, budget = kMaxFileEntries;
  for (;;) {
    // The 4 bytes after the magic are its 0 byte, the font and the two of the count, so the reads
    // down to the count need no further test. i never passes s.size(), so the subtraction cannot
    // wrap.
    if (s.size() - i < kMagicLen + 4 || std::memcmp(s.data() + i, kMagic, kMagicLen) != 0 ||
        s[i + kMagicLen] != 0)
      return false;
    i += kMagicLen + 1;
    int f = static_cast<unsigned char>(s[i++]);
    *failed_font = f;
    if (font >= 0 && f != font) {
      *failed_font = font;
      return false;
    }
    unsigned count = Be16(s, i);
    i += 2;
    // The name: 2-byte units up to one whose second byte is 0.
    while (s.size() - i >= 2) {
      bool last = s[i + 1] == 0;
      i += 2;
      if (last) break;
    }
    // A single byte left over cannot hold a pair and is skipped; a count above 0 then fails the
    // next test.
    if (s.size() - i < 2) i = s.size();
    // Each pair takes 4 bytes, and this test keeps every Be16 in the loop inside the data.
    if ((s.size() - i) / 4 < count) return false;
    std::vector<uint16_t> tab;
    tab.reserve(2 * size_t(count) + 2);
    for (unsigned k = 0; k < count; k++, i += 4) {
      tab.push_back(static_cast<uint16_t>(Be16(s, i)));
      tab.push_back(static_cast<uint16_t>(Be16(s, i + 2)));
    }
    // A range needs an opening pair before it, which the first pair lacks.
    if (count && (tab[0] & 0x8000)) return false;
    tab.push_back(0);
    tab.push_back(0);
    recodetab fresh;
    fresh.owned = std::move(tab);
    // tab points into owned's buffer. Moving the slot hands that buffer over, so tab stays valid;
    // a copied slot would still point into the original's.
    fresh.tab = fresh.owned.data();
    fresh.flags = RECODE_LOADED;
    if (!Index(fresh, &budget)) return false;
    // The slot changes only once its section is complete. Sections installed before a later one
    // fails stay in place.
    recodetabs[f] = std::move(fresh);
    if (i == s.size()) return true;
    if (s[i] != kMagic[0]) return false;
  }
}

bool builtins_ready = false;

void Ensure() {
  if (!builtins_ready) InitBuiltinTabs();
}

}  // namespace

// Slots without a built-in list return to untried, so failed fonts get another attempt as well.
void InitBuiltinTabs() {
  builtins_ready = true;
  for (recodetab& rt : recodetabs) rt = recodetab{};
  for (const Builtin& b : kBuiltins) {
    recodetab& rt = recodetabs[b.font];
    rt.tab = b.tab;
    rt.flags = RECODE_BUILTIN;
    Index(rt);
  }
}

int LoadFontTranslation(int font, const char* path) {
  Ensure();
  if (font == 0 || font > 255) return -1;
  std::string name;
  if (path) {
    name = path;
  } else {
    // This return does not mark the font as failed, so a lookup can still load it once
    // plexerencodings is set.
    if (font < 0 || !plexerencodings || std::strlen(plexerencodings) > FONTTRANS_DIR_MAX) return -1;
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", font);
    name = std::string(plexerencodings) + "/" + hex;
  }
  std::string data;
  if (!ReadUserFile(name.c_str(), data)) {
    // Marking the slot spares later lookups another attempt to open the file. A built-in or loaded
    // table stays in use.
    if (font > 0 && recodetabs[font].flags == RECODE_UNTRIED) recodetabs[font].flags = RECODE_FAILED;
    return -1;
  }
  return ParseFontTranslation(font, data.data(), data.size());
}

int ParseFontTranslation(int font, const char* data, size_t n) {
  Ensure();
  if (font == 0 || font > 255) return -1;
  int failed_font = font;
  if (ParseSections(std::string(data, n), font, &failed_font)) return 0;
  // With font -1, failed_font is still -1 if the data breaks before a section's font is read,
  // hence the lower bound.
  if (failed_font > 0 && failed_font < 256 && recodetabs[failed_font].flags == RECODE_UNTRIED)
    recodetabs[failed_font].flags = RECODE_FAILED;
  return -1;
}

void LoadFontTranslationsForEncoding(int e) {
  const char* fonts = EncodingFonts(e);
  if (!fonts) return;
  for (const char* f = fonts; *f; f++) {
    // Without the cast a font from 0x80 up could become a negative index.
    int font = static_cast<unsigned char>(*f);
    if (recodetabs[font].flags == RECODE_UNTRIED) LoadFontTranslation(font, nullptr);
  }
  int def = EncodingDefFont(e);
  if (def > 0 && recodetabs[def].flags == RECODE_UNTRIED) LoadFontTranslation(def, nullptr);
}

int TableFont(int f) {
  if (f == 'C') return '5';
  if (f == 'E') return '6';
  if (f == 'H') return '7';
  return f;
}

// The reference stays good across the load, which replaces the slot's contents in place. After a
// failed load the indexes are empty and the result is -1.
int FontToUnicode(int font, int code) {
  Ensure();
  font = TableFont(font);
  if (font <= 0 || font > 255) return -1;
  recodetab& rt = recodetabs[font];
  if (rt.flags == RECODE_UNTRIED) LoadFontTranslation(font, nullptr);
  return Find(rt.by_code, code);
}

// Where several codes share a Unicode value, the first in the list is returned. For font 'A',
// 0x00A3 gives 0x23.
int UnicodeToFont(int font, int u) {
  Ensure();
  font = TableFont(font);
  if (font <= 0 || font > 255) return -1;
  recodetab& rt = recodetabs[font];
  if (rt.flags == RECODE_UNTRIED) LoadFontTranslation(font, nullptr);
  return Find(rt.by_unicode, u);
}
