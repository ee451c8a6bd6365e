// The encoding table, decoding and encoding in every encoding against
// iconv, window memory recoded between encodings, and translation files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/misc.h"
#include "core/settings.h"
#include "unit/vt/iconv_oracle.h"
#include "vt/encoding.h"
#include "vt/encodings.h"
#include "vt/fonttrans.h"
#include "vt_fixture.h"

namespace {

// Checks conversion between encodings through name lookup, buffer recoding, byte-by-byte decoding
// and live windows, with iconv as the reference for most of the text. The translation tables and
// the directory they load from are global, so the fixture resets the settings, sets the directory
// and then rebuilds the tables, in that order, before a test. Recode carries the buffer tests,
// while the window tests feed bytes to a VtWindow and inspect its cells before and after
// WinSwitchEncoding. The later tests build translation files with Section, write them to a
// temporary directory and check what LoadFontTranslation leaves in the tables.
class EncTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetSettings();
    // The setting owns a heap string, so the old one is freed and the new one must be an allocated
    // copy.
    std::free(plexerencodings);
    plexerencodings = SaveStr(TEST_ENCODINGS_DIR);
    InitBuiltinTabs();
  }
  void TearDown() override {
    ResetSettings();
    // Drops tables loaded or marked failed by the test, which would otherwise reach the next one.
    InitBuiltinTabs();
  }
};

// Returns nullptr for an encoding that kIconvNames does not list; callers pass the result straight
// to Iconv, so the encodings they use must have an entry.
const char* Charset(int e) {
  for (const IconvName& n : kIconvNames)
    if (n.encoding == e) return n.charset;
  return nullptr;
}

// Runs RecodeBuf twice: a null output only measures, then the same call fills a string of exactly
// that size. Both passes must therefore agree on the length.
std::string Recode(const std::string& in, int from, int to) {
  const char* b = in.data();
  int n = RecodeBuf(b, static_cast<int>(in.size()), from, to, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  EXPECT_EQ(RecodeBuf(b, static_cast<int>(in.size()), from, to, out.data()), n) << "measure and write agree";
  return out;
}

struct NameCase {
  const char* name;
  int encoding;
};

TEST_F(EncTest, NamesSelectTheirEncodings) {
  // Case and punctuation do not matter and short forms are accepted, but a longer number must not
  // match its beginning: ISO8859-10 is 17, not the 0 of iso8859-1. Since 0 is a real encoding, an
  // unknown name has to give -1.
  const NameCase cases[] = {
      {"utf8", 8},        {"UTF8", 8},      {"utf-8", 8},       {"euc", 1},        {"e", 1},
      {"eucJP", 1},       {"iso8859-1", 0}, {"ISO8859", 0},     {"iso8859-15", 18}, {"iso-8859-2", 9},
      {"ISO8859-10", 17}, {"big", 5},       {"", 0},            {"off", 0},         {"sjis", 2},
      {"koi8r", 6},       {"cp1251", 7},    {"gbk", 20},        {"jis", 19},        {"euckr", 3},
      {"euc-cn", 4},      {"C", 0},         {"nonsense", -1},   {"utf-9", -1},
  };
  for (const NameCase& c : cases) EXPECT_EQ(FindEncoding(c.name), c.encoding) << "'" << c.name << "'";
  // The name the table reports must lead back to the same number, so no earlier entry may capture
  // it.
  for (int e = 1; e < NUM_ENCODINGS; e++) {
    ASSERT_NE(EncodingName(e), nullptr) << e;
    EXPECT_EQ(FindEncoding(EncodingName(e)), e) << EncodingName(e);
  }
  const NameCase locales[] = {
      {"UTF-8", 8},     {"EUC-JP", 1},     {"SHIFT_JIS", 2},   {"EUC-KR", 3},     {"GB2312", 4},
      {"BIG5", 5},      {"BIG5-HKSCS", 5}, {"KOI8-R", 6},      {"CP1251", 7},     {"ISO-8859-1", 0},
      {"ISO-8859-15", 18}, {"GBK", 20},    {"ANSI_X3.4-1968", -1}, {"TIS-620", -1},
  };
  for (const NameCase& c : locales) EXPECT_EQ(LocaleEncoding(c.name), c.encoding) << c.name;
  EXPECT_EQ(EncodingName(21), nullptr);
  EXPECT_EQ(EncodingName(-1), nullptr);
}

// Text in each encoding iconv knows: decoded to UTF-8 as iconv does, and
// encoded back to the same bytes.
struct TextCase {
  int encoding;
  const char* utf8;
};

// Each text may hold only characters its charset has, or Iconv fails and the test stops. The last
// character of the EUC-JP text is in JIS X 0212, which Shift_JIS cannot express, so entry 2 leaves
// it out. Window tests look entries up by encoding number.
const TextCase kTexts[] = {
    {0, "caf\xc3\xa9 \xc3\xa4"},
    {1, "\xe3\x81\x82\xe6\xbc\xa2\xe5\xad\x97 a\xef\xbd\xb1\xe4\xb8\x82"},  // あ漢字 aｱ丂 (JIS X 0212)
    {2, "\xe3\x81\x82\xe6\xbc\xa2\xe5\xad\x97 a\xef\xbd\xb1"},
    {3, "\xea\xb0\x80\xeb\x82\x98\xeb\x8b\xa4 x"},
    {4, "\xe4\xb8\xad\xe6\x96\x87 x"},
    {5, "\xe4\xb8\xad\xe6\x96\x87 x"},
    {6, "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
    {7, "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"},
    {9, "Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87"},
    {10, "\xc4\x89\xc4\x9d"},
    {11, "\xc4\x80\xc4\x92"},
    {12, "\xd0\x9f\xd1\x80\xd0\xb8"},
    {13, "\xd8\xb9\xd8\xb1\xd8\xa8"},
    {14, "\xce\x95\xce\xbb\xce\xbb\xce\xac"},
    {15, "\xd7\xa2\xd7\x91\xd7\xa8"},
    {16, "\xc4\xb0stanbul \xc5\x9f"},
    {17, "\xc4\x80\xc5\x8a"},
    {18, "\xe2\x82\xac \xc5\x93\xc5\xa0"},
    {20, "\xe4\xb8\xad\xe6\x96\x87\xe4\xb8\x82 x"},
};

TEST_F(EncTest, RecodeBufAgreesWithIconvBothWays) {
  for (const TextCase& t : kTexts) {
    std::string native;
    // iconv supplies the native bytes, so both directions are held to an outside result; two
    // matching mistakes in RecodeBuf could not cancel out.
    ASSERT_TRUE(Iconv(Charset(t.encoding), "UTF-8", t.utf8, &native)) << Charset(t.encoding);
    EXPECT_EQ(Recode(native, t.encoding, UTF8), t.utf8) << EncodingName(t.encoding) << " to UTF-8";
    EXPECT_EQ(Recode(t.utf8, UTF8, t.encoding), native) << "UTF-8 to " << EncodingName(t.encoding);
  }
}

TEST_F(EncTest, EveryCodeOfTheOneByteSetsAgreesWithIconv) {
  for (int e : {6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}) {
    for (int b = 0xa0; b <= 0xff; b++) {
      std::string byte(1, static_cast<char>(b)), want;
      // iconv refuses codes that a set leaves unassigned; without a reference they are skipped.
      if (!Iconv("UTF-8", Charset(e), byte, &want)) continue;
      EXPECT_EQ(Recode(byte, e, UTF8), want) << EncodingName(e) << " byte " << b;
      EXPECT_EQ(Recode(want, UTF8, e), byte) << EncodingName(e) << " back, byte " << b;
    }
  }
}

struct BrokenCase {
  int encoding;
  std::string bytes;
  std::string utf8;
};

TEST_F(EncTest, BrokenSequencesGiveOneReplacementAndLoseNothingAfter) {
  const std::string R = "\xef\xbf\xbd";
  // A byte that cannot continue a sequence is read again as itself: in EUC-JP A4 opens a pair, 'A'
  // cannot close it, and the result is U+FFFD and 'A'. An unfinished sequence at the end gives one
  // replacement, even for the two bytes 8F B0. The literals are split because a hex escape would
  // swallow a following 'A'. The single GBK byte 80 is not broken: it is the euro sign.
  const BrokenCase cases[] = {
      {1, "\xa4", R},         {1, "\xa4" "A", R + "A"},    {1, "\x8f\xb0", R},  {1, "\x8e\n", R + "\n"},
      {2, "\x82", R},         {2, "\x82 x", R + " x"},      {2, "\x81\x7f", R + "\x7f"},
      {3, "\xb0\x41", R + "A"}, {4, "\xd6", R},             {5, "\xa4\x0a", R + "\n"},
      {20, "\xd6\x20", R + " "}, {20, "\x80", "\xe2\x82\xac"},
  };
  for (const BrokenCase& c : cases)
    EXPECT_EQ(Recode(c.bytes, c.encoding, UTF8), c.utf8) << EncodingName(c.encoding) << " " << AddXChars(c.bytes, 64);
  // The target has no U+FFFD, so a broken sequence becomes a question mark there.
  EXPECT_EQ(Recode("\xc3\x41", UTF8, 0), "?A");
  EXPECT_EQ(Recode("\xe4\xb8", UTF8, ENC_EUCJP), "?") << "cut short at the end";
  EXPECT_EQ(Recode("\xff\xfe", ENC_SJIS, ENC_SJIS), "\xff\xfe") << "the same encoding is copied";
}

TEST_F(EncTest, DecodedPairsAreStoredAsTheirFonts) {
  struct Case {
    int encoding;
    std::string bytes;
    int font, code;
  } cases[] = {
      {2, "\x82\xa0", 2, 0x2422},  // row 0x24, column 0x22
      {1, "\xa4\xa2", 2, 0x2422},
      {1, "\x8e\xb1", 'I', 0x31},
      {1, "\x8f\xb0\xa1", 4, 0x3021},
      {3, "\xb0\xa1", 3, 0x3021},
      {4, "\xd6\xd0", 1, 0x5650},
      {5, "\xa4\xa4", FONT_BIG5, 0x24a4},
      {20, "\xd6\xd0", FONT_GBK, 0x56d0},
      {20, "\x80", 0xe2, 0xa4},
  };
  for (const Case& c : cases) {
    int st = 0, got = -1;
    // Values returned before the last byte are overwritten; just the finished character counts.
    // For Shift_JIS 82 A0, lead 82 covers rows 0x23 and 0x24, a trail from 9F up picks the second,
    // and A0 - 9F + 0x21 gives column 0x22, hence 0x2422. EUC-JP reaches the same code by dropping
    // the high bits of A4 A2.
    for (char b : c.bytes) got = DecodeChar(static_cast<unsigned char>(b), c.encoding, &st);
    EXPECT_EQ(got >> DECODED_FONT_SHIFT, c.font) << AddXChars(c.bytes, 64);
    EXPECT_EQ(got & DECODED_CODE_MASK, c.code) << AddXChars(c.bytes, 64);
    // A finished character must leave no state behind, or the next byte would be taken for a
    // continuation.
    EXPECT_EQ(st, 0);
  }
}

// Window output in each multi-byte encoding: the cells, what they are in
// UTF-8, and the same cells again after a switch there and back.
TEST_F(EncTest, SwitchingAWindowRecodesItsMemoryAndBack) {
  for (int e : {1, 2, 3, 4, 5, 20, 6, 9, 18}) {
    const TextCase* t = nullptr;
    for (const TextCase& c : kTexts)
      if (c.encoding == e) t = &c;
    ASSERT_TRUE(t);
    std::string native;
    ASSERT_TRUE(Iconv(Charset(e), "UTF-8", t->utf8, &native));
    VtWindow w(24, 2, 4, e);
    ASSERT_TRUE(w.ok());
    // Two rows show that the switch recodes more than the cursor's line.
    w.Feed(native + "\r\n" + native);
    std::vector<std::string> image, font;
    // Copies the raw image and font bytes, with explicit lengths because a cell byte may be zero.
    // Comparing fonts as well catches cells that show the same text but are stored differently.
    auto snapshot = [&] {
      std::vector<std::string> r;
      for (int y = 0; y < 2; y++)
        r.push_back(std::string(reinterpret_cast<const char*>(w->lines[y].image), 24) + "|" +
                    std::string(reinterpret_cast<const char*>(w->lines[y].font), 24));
      return r;
    };
    std::vector<std::string> before = snapshot();
    WinSwitchEncoding(w.get(), UTF8);
    EXPECT_EQ(w->layer.encoding, UTF8);
    std::string want = t->utf8;
    // As many columns as iconv's text has characters of each width.
    std::string row = w.Row(0);
    // Compares just the beginning, since the row is wider than the text.
    EXPECT_EQ(row.substr(0, want.size()), want) << EncodingName(e);
    EXPECT_EQ(w.Row(1).substr(0, want.size()), want) << EncodingName(e) << " second row";
    WinSwitchEncoding(w.get(), e);
    EXPECT_EQ(snapshot(), before) << EncodingName(e) << ": back to the same cells";
  }
}

// ISO-2022-JP switches sets by escape sequences: the window's parser reads
// them, and text encoded for such a window announces each set.
TEST_F(EncTest, JisWindowsReadAndWriteDesignations) {
  const std::string utf8 = "a\xe3\x81\x82\xe6\xbc\xa2" "b";  // aあ漢b
  std::string jis;
  ASSERT_TRUE(Iconv("ISO-2022-JP", "UTF-8", utf8, &jis));
  // The bytes must equal iconv's exactly, including the escape sequences that select the Japanese
  // set and return to ASCII before the 'b'.
  EXPECT_EQ(Recode(utf8, UTF8, 19), jis);
  VtWindow w(10, 1, 0, 19);
  w.Feed(jis);
  // Escape sequences take no column: 1 for 'a', 2 for each of the two Japanese characters and 1
  // for 'b' make 6.
  EXPECT_EQ(w.Cursor(), (Pos{6, 0}));
  WinSwitchEncoding(w.get(), UTF8);
  EXPECT_EQ(w.Row(0).substr(0, utf8.size()), utf8);
}

TEST_F(EncTest, ParserStepsOfTheEncodings) {
  {
    VtWindow w(10, 2, 0, ENC_SJIS);
    // The pair 82 A0 fills two cells, row 0x24 in the first and column 0x22 in the second. B1 is
    // half-width katakana in one cell, kept as 0x31 in font 'I', so the cursor ends at 2 + 1 + 1 =
    // 4.
    w.Feed("\x82\xa0" "a\xb1");
    EXPECT_EQ(w->lines[0].font[0], 2);
    EXPECT_EQ(w->lines[0].image[0], 0x24);
    EXPECT_EQ(w->lines[0].image[1], 0x22);
    EXPECT_EQ(w->lines[0].image[2], 'a');
    EXPECT_EQ(w->lines[0].font[3], 'I');
    EXPECT_EQ(w->lines[0].image[3], 0x31);
    EXPECT_EQ(w.Cursor(), (Pos{4, 0}));
    w.Feed("\x82\x0a" "b");  // a broken pair: the control still acts
    EXPECT_EQ(w.Cursor().y, 1);
  }
  {
    VtWindow w(10, 2, 0, ENC_GBK);
    // 80 is a complete character of one cell, so the pair starts in column 1. Its lead byte loses
    // the high bit (D6 to 0x56), while the trail byte D0 is stored whole.
    w.Feed("\x80" "\xd6\xd0");
    EXPECT_EQ(w->lines[0].font[0], 0);
    EXPECT_EQ(w->lines[0].image[0], 0xa4);
    EXPECT_EQ(w->lines[0].font[1], FONT_GBK);
    EXPECT_EQ(w->lines[0].image[1], 0x56);
    EXPECT_EQ(w->lines[0].image[2], 0xd0);
    EXPECT_EQ(w.Cursor(), (Pos{3, 0}));
  }
  {
    VtWindow w(10, 2, 0, ENC_EUCJP);
    // These hold before any output: an EUC-JP window starts with its upper half already mapped, so
    // the pair below needs no designation first.
    EXPECT_EQ(w->gr, 2);
    EXPECT_EQ(w->font_gr_locked, 2);
    // 8E shifts a single character to katakana: A4 A2 takes columns 0 and 1, and B1 lands in
    // column 2.
    w.Feed("\xa4\xa2\x8e\xb1");
    EXPECT_EQ(w->lines[0].font[0], 2);
    EXPECT_EQ(w->lines[0].font[2], 'I');
    EXPECT_EQ(w.Cursor(), (Pos{3, 0}));
  }
}

// Translation files

void Put16(std::string& s, int v) {
  // High byte first, so 0x263a is written as 26 3A.
  s.push_back(static_cast<char>(v >> 8));
  s.push_back(static_cast<char>(v & 0xff));
}

// Builds one section: 12 bytes of magic, a zero, the font, a 16-bit pair count, four bytes of text
// and two zeros, 22 bytes in all, then 4 bytes per pair. A count of -1 writes the true number of
// pairs; another value lets a test make the header disagree with the data.
std::string Section(int font, const std::vector<std::pair<int, int>>& pairs, int count = -1) {
  std::string s = "PlexerI2UTF8";
  s.push_back(0);
  s.push_back(static_cast<char>(font));
  Put16(s, count < 0 ? static_cast<int>(pairs.size()) : count);
  s += std::string("test", 4);
  // The length is explicit because a plain literal would end at its first zero.
  s += std::string("\0\0", 2);
  for (auto [c, u] : pairs) {
    Put16(s, c);
    Put16(s, u);
  }
  return s;
}

class FontFileTest : public EncTest {
 protected:
  std::string Write(const std::string& name, const std::string& data) {
    std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_TRUE(f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return path;
  }
  void SetUp() override {
    EncTest::SetUp();
    // mkdtemp writes the final name into this buffer, so it must be a writable array.
    char tmpl[] = "/tmp/fonttransXXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    EncTest::TearDown();
  }
  std::string dir_;
};

constexpr int kFont = 'U';  // no built-in table

TEST_F(FontFileTest, AGoodFileReplacesTheTableWithPairsAndRanges) {
  // The high bit in 0x8055 ends a range begun by the pair before it: codes 0x50 to 0x55 map to
  // 0x3041 to 0x3046. So 0x53 gives 0x3041 + 3 = 0x3044, and 0x56 has no mapping.
  std::string p = Write("good", Section(kFont, {{0x41, 0x263a}, {0x50, 0x3041}, {0x8055, 0}}));
  EXPECT_EQ(LoadFontTranslation(kFont, p.c_str()), 0);
  EXPECT_EQ(recodetabs[kFont].flags, RECODE_LOADED);
  EXPECT_EQ(FontToUnicode(kFont, 0x41), 0x263a);
  EXPECT_EQ(FontToUnicode(kFont, 0x53), 0x3044) << "inside the range";
  EXPECT_EQ(FontToUnicode(kFont, 0x56), -1) << "after the range";
  EXPECT_EQ(UnicodeToFont(kFont, 0x3045), 0x54);
  EXPECT_EQ(recode_char(kFont << 8 | 0x41, 1, kFont), 0x263a);
}

TEST_F(FontFileTest, SectionsOfAnyFontWhenNoneIsAskedFor) {
  std::string p = Write("two", Section(kFont, {{0x41, 0x263a}}) + Section('V', {{0x42, 0x2603}}));
  // Font -1 accepts each section under the font it names; asking for one font makes a section for
  // another an error, as the wrong_font case below shows.
  EXPECT_EQ(LoadFontTranslation(-1, p.c_str()), 0);
  EXPECT_EQ(FontToUnicode('V', 0x42), 0x2603);
  EXPECT_EQ(FontToUnicode(kFont, 0x41), 0x263a);
}

TEST_F(FontFileTest, BrokenFilesFailAndMarkTheFontTried) {
  std::string good = Section(kFont, {{0x41, 0x263a}, {0x42, 0x263b}});
  struct Case {
    const char* name;
    std::string data;
    int loaded_font;  // a font whose section was accepted before the fault, or 0
  } cases[] = {
      {"truncated", good.substr(0, good.size() - 2), 0},
      {"wrong_magic", "PlexerI2UTF9" + good.substr(12), 0},
      {"no_zero_after_magic", good.substr(0, 12) + "x" + good.substr(13), 0},
      {"wrong_font", Section('W', {{0x41, 0x263a}}), 0},
      {"range_first", Section(kFont, {{0x8041, 0x263a}}), 0},
      {"count_too_big", Section(kFont, {{0x41, 0x263a}}, 5), 0},
      {"garbage_after", good + "junk", kFont},
      {"empty", "", 0},
      {"ranges_too_wide", Section(kFont, {{1, 0x100}, {0xffff, 0}, {1, 0x100}, {0xffff, 0}, {1, 0x100},
                                          {0xffff, 0}, {1, 0x100}, {0xffff, 0}, {1, 0x100}, {0xffff, 0}}),
       0},
  };
  for (const Case& c : cases) {
    // Forgets the previous case's outcome; the section loaded by garbage_after would otherwise
    // still be there for the next case.
    InitBuiltinTabs();
    // A section is taken whole or not at all: the truncated file still holds an intact pair for
    // 0x41, yet nothing is mapped. In garbage_after the fault comes after a complete section, so
    // the call fails but that table stays. Each wide range spans codes 1 to 0x7fff, 32767 of them,
    // and five add up to 163835.
    EXPECT_EQ(LoadFontTranslation(kFont, Write(c.name, c.data).c_str()), -1) << c.name;
    if (c.loaded_font) {
      EXPECT_EQ(recodetabs[kFont].flags, RECODE_LOADED) << c.name << ": the good section stays";
    } else {
      EXPECT_EQ(recodetabs[kFont].flags, RECODE_FAILED) << c.name;
      EXPECT_EQ(FontToUnicode(kFont, 0x41), -1) << c.name;
      EXPECT_EQ(recode_char(kFont << 8 | 0x41, 1, kFont), 0x41) << c.name << ": untranslated";
    }
  }
}

TEST_F(FontFileTest, MissingDirectoriesAndOddFilesFallBackToTheBuiltins) {
  std::free(plexerencodings);
  plexerencodings = SaveStr((dir_ + "/none").c_str());
  // Must follow the change of directory, since tables loaded from the real one would hide that the
  // files are gone.
  InitBuiltinTabs();
  EXPECT_EQ(FindEncoding("eucJP"), 1);
  EXPECT_EQ(recodetabs[2].flags, RECODE_FAILED);
  EXPECT_EQ(Recode("\xa4\xa2", 1, UTF8), "\xef\xbc\x9f") << "untranslated pairs become U+FF1F";
  EXPECT_EQ(Recode("\xef\xbd\xb1", UTF8, 1), "\x8e\xb1") << "the built-in katakana still works";
  // A FIFO is not read (it would block the server), nor is a directory.
  std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(LoadFontTranslation(kFont, fifo.c_str()), -1);
  EXPECT_EQ(LoadFontTranslation(kFont, dir_.c_str()), -1);
  std::string longdir(FONTTRANS_DIR_MAX + 1, 'd');
  std::free(plexerencodings);
  plexerencodings = SaveStr(longdir.c_str());
  // A null path makes the loader build one from the directory setting, which is one character
  // longer than the limit and must be refused.
  EXPECT_EQ(LoadFontTranslation('V', nullptr), -1);
}

TEST_F(EncTest, GeneratedFilesHaveEveryFontOfTheTable) {
  for (int f : {1, 2, 3, 4, 24, 25, 161, 191, 0xc2, 0xc3, 0xc4, 0xcc, 0xc7, 0xc6, 0xc8, 0xcd, 0xd6})
    EXPECT_EQ(LoadFontTranslation(f, nullptr), 0) << "font " << f;
  // Spot check of the contents: 0x2422 is the code that Shift_JIS 82 A0 decodes to above.
  EXPECT_EQ(FontToUnicode(2, 0x2422), 0x3042);
}

}  // namespace
