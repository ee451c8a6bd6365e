// Writes the font translation files from the system's character maps: each
// code of a font is converted to Unicode with iconv, and the pairs go into
// one section of the file named by the font number.
//
// Usage: mkencodings <directory>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The kind decides which byte sequences are tried and how the stored code is formed from them.
enum class Kind { Euc2, Euc3, Wide, High, Gr };

// The number becomes both the file name in hex and one byte of the header, so it must be unique
// and below 256.
struct Font {
  int number;
  const char* charset;
  Kind kind;
  const char* name;
};

// Wide: first byte stored without bit 7, second byte as it is (Big5, GBK).
constexpr Font kFonts[] = {
    {1, "EUC-CN", Kind::Euc2, "GB2312"},
    {2, "EUC-JP", Kind::Euc2, "JIS X 0208"},
    {3, "EUC-KR", Kind::Euc2, "KS C 5601"},
    {4, "EUC-JP", Kind::Euc3, "JIS X 0212"},
    {24, "BIG5", Kind::Wide, "Big5"},
    {25, "GBK", Kind::Wide, "GBK"},
    {161, "KOI8-R", Kind::High, "KOI8-R"},
    {191, "CP1251", Kind::High, "CP1251"},
    {0xc2, "ISO-8859-2", Kind::Gr, "ISO8859-2"},
    {0xc3, "ISO-8859-3", Kind::Gr, "ISO8859-3"},
    {0xc4, "ISO-8859-4", Kind::Gr, "ISO8859-4"},
    {0xcc, "ISO-8859-5", Kind::Gr, "ISO8859-5"},
    {0xc7, "ISO-8859-6", Kind::Gr, "ISO8859-6"},
    {0xc6, "ISO-8859-7", Kind::Gr, "ISO8859-7"},
    {0xc8, "ISO-8859-8", Kind::Gr, "ISO8859-8"},
    {0xcd, "ISO-8859-9", Kind::Gr, "ISO8859-9"},
    {0xd6, "ISO-8859-10", Kind::Gr, "ISO8859-10"},
};

// The one Unicode value the bytes stand for, or -1.
long ToUnicode(iconv_t cd, const unsigned char* bytes, size_t n) {
  // Resets the converter, so a sequence that failed before can't affect this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char in[4], out[16];
  std::memcpy(in, bytes, n);
  char* ip = in;
  char* op = out;
  size_t il = n, ol = sizeof out;
  if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return -1;
  // Exactly one UTF-32 unit is accepted; a code that converts to several characters is dropped.
  if (op - out != 4) return -1;
  const auto* u = reinterpret_cast<const unsigned char*>(out);
  long v = long(u[0]) << 24 | long(u[1]) << 16 | long(u[2]) << 8 | u[3];
  // Values must fit the 16-bit fields of the file, so anything above 0xfffd is left out, as is
  // zero.
  return v > 0 && v <= 0xfffd ? v : -1;
}

void Put16(std::string& s, unsigned v) {
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v & 0xff));
}

// Codes are tried in ascending order, so the pairs come out sorted by code. Codes without a usable
// value are skipped.
bool Write(const std::string& dir, const Font& f) {
  iconv_t cd = iconv_open("UTF-32BE", f.charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fprintf(stderr, "mkencodings: %s: no such character map\n", f.charset);
    return false;
  }
  std::vector<std::pair<unsigned, unsigned>> pairs;
  auto add = [&](unsigned code, const unsigned char* b, size_t n) {
    long u = ToUnicode(cd, b, n);
    if (u >= 0) pairs.emplace_back(code, unsigned(u));
  };
  unsigned char b[3];
  switch (f.kind) {
    case Kind::Euc2:
    case Kind::Euc3:
      for (unsigned hi = 0x21; hi <= 0x7e; hi++)
        for (unsigned lo = 0x21; lo <= 0x7e; lo++) {
          size_t n = 0;
          if (f.kind == Kind::Euc3) b[n++] = 0x8f;
          b[n++] = static_cast<unsigned char>(hi | 0x80);
          b[n++] = static_cast<unsigned char>(lo | 0x80);
          // The code is stored without the high bits: GB2312 0x3021 is converted from bytes b0 a1
          // and gives U+554A.
          add(hi << 8 | lo, b, n);
        }
      break;
    case Kind::Wide:
      for (unsigned hi = 0x81; hi <= 0xfe; hi++)
        for (unsigned lo = 0x40; lo <= 0xfe; lo++) {
          if (lo == 0x7f) continue;
          b[0] = static_cast<unsigned char>(hi);
          b[1] = static_cast<unsigned char>(lo);
          // Big5 a4 40 is stored as 0x2440 with U+4E00. At most 126 * 190 = 23940 pairs arise,
          // which fits the 16-bit count.
          add((hi & 0x7f) << 8 | lo, b, 2);
        }
      break;
    case Kind::High:
    case Kind::Gr:
      // Gr starts at 0xa0 because 0x80 to 0x9f are control codes in the ISO 8859 sets; both kinds
      // keep bit 7 in the stored code.
      for (unsigned c = f.kind == Kind::Gr ? 0xa0 : 0x80; c <= 0xff; c++) {
        b[0] = static_cast<unsigned char>(c);
        add(c, b, 1);
      }
      break;
  }
  iconv_close(cd);

  std::string s = "PlexerI2UTF8";
  s.push_back(0);
  s.push_back(static_cast<char>(f.number));
  Put16(s, static_cast<unsigned>(pairs.size()));
  std::string name = f.name;
  name.push_back(0);
  // Pads the name to an even length: "GB2312" with its zero is 7 bytes and becomes 8, so after the
  // 16-byte header the pairs start at offset 24.
  if (name.size() % 2) name.push_back(0);
  s += name;
  for (auto [code, u] : pairs) {
    Put16(s, code);
    Put16(s, u);
  }
  char file[16];
  // Font 1 goes to "/01" and font 161 to "/a1".
  std::snprintf(file, sizeof file, "/%02x", f.number);
  std::string path = dir + file;
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (!fp) {
    std::perror(path.c_str());
    return false;
  }
  bool ok = std::fwrite(s.data(), 1, s.size(), fp) == s.size();
  // fclose stands first so that it runs even after a short write; it also reports errors of data
  // still buffered.
  ok = std::fclose(fp) == 0 && ok;
  if (!ok) std::perror(path.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkencodings <directory>\n");
    return 2;
  }
  bool ok = true;
  // Write stands before ok, so one failed font doesn't stop the rest; the exit status still
  // becomes 1.
  for (const Font& f : kFonts) ok = Write(argv[1], f) && ok;
  return ok ? 0 : 1;
}
