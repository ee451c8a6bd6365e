// The UTF-8 decoder and encoder, character widths, and the combining store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vt/encoding.h"
#include "vt/encodings.h"
#include "vt/resize.h"

namespace {

// Decodes like the parser does: a broken sequence gives U+FFFD and the byte
// is offered again; a sequence still open at the end gives nothing.
std::vector<int> Decode(const std::string& bytes) {
  std::vector<int> out;
  // The decoder keeps a partly read sequence here between calls, so one variable must serve the
  // whole string; -1 means it wants more bytes.
  int state = 0;
  for (size_t i = 0; i < bytes.size(); i++) {
    int c = FromUtf8(static_cast<unsigned char>(bytes[i]), &state);
    if (c == -1) continue;
    if (c == -2) {
      out.push_back(UCS_REPL);
      // Cancels the loop's increment, so the byte that broke a sequence is decoded afresh: E4 C3
      // A9 gives U+FFFD at C3, and then C3 A9 gives 0xe9.
      i--;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

struct DecodeCase {
  const char* name;
  std::string bytes;
  std::vector<int> chars;
};

// A sequence complete in form but not allowed gives one U+FFFD for its whole length: F4 90 80 80
// would be 0x110000, one past the last scalar. The stray bytes 80 BF open nothing and give one
// each.
const DecodeCase kDecode[] = {
    {"ascii", "Az", {'A', 'z'}},
    {"two_bytes", "\xc3\xa9", {0xe9}},
    {"three_bytes", "\xe4\xb8\xad", {0x4e2d}},
    {"largest_bmp", "\xef\xbf\xbd", {0xfffd}},
    {"four_bytes_above_bmp", "\xf0\x9f\x98\x80", {0x1f600}},
    {"largest_scalar", "\xf4\x8f\xbf\xbf", {0x10ffff}},
    {"above_largest_scalar", "\xf4\x90\x80\x80", {UCS_REPL}},
    {"four_byte_start_f7", "\xf7\xbf\xbf\xbf", {UCS_REPL}},
    {"low_surrogate", "\xed\xbf\xbf", {UCS_REPL}},
    {"surrogate_pair_as_two", "\xed\xa0\xbd\xed\xb8\x80", {UCS_REPL, UCS_REPL}},
    {"six_bytes", "\xfd\xbf\xbf\xbf\xbf\xbf", {UCS_REPL}},
    {"broken_then_ascii", "\xc3\x41", {UCS_REPL, 'A'}},
    {"broken_by_a_start_byte", "\xe4\xc3\xa9", {UCS_REPL, 0xe9}},
    {"stray_continuations", "\x80\xbf", {UCS_REPL, UCS_REPL}},
    {"fe_ff", "\xfe\xff", {UCS_REPL, UCS_REPL}},
    {"overlong_c0", "\xc0\xaf", {UCS_REPL}},
    {"overlong_c1", "\xc1\xbf", {UCS_REPL}},
    {"overlong_three", "\xe0\x80\xaf", {UCS_REPL}},
    {"overlong_four", "\xf0\x80\x80\xaf", {UCS_REPL}},
    {"surrogate", "\xed\xa0\x80", {UCS_REPL}},
    {"noncharacter_fffe", "\xef\xbf\xbe", {UCS_REPL}},
    {"noncharacter_ffff", "\xef\xbf\xbf", {UCS_REPL}},
    {"open_at_end", "a\xe4\xb8", {'a'}},
};

class Utf8Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decode, Case) { EXPECT_EQ(Decode(GetParam().bytes), GetParam().chars); }

INSTANTIATE_TEST_SUITE_P(Encoding, Utf8Decode, ::testing::ValuesIn(kDecode),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Utf8, EveryCharacterRoundTrips) {
  for (int c = 1; c <= 0x10ffff; c++) {
    // Surrogates and these two noncharacters decode to U+FFFD, so they cannot round-trip.
    if ((c >= 0xd800 && c <= 0xdfff) || c == 0xfffe || c == 0xffff) continue;
    char buf[UTF8_MAX];
    int n = ToUtf8(buf, c);
    // With a null buffer ToUtf8 just returns the length, which must match what it wrote.
    ASSERT_EQ(n, ToUtf8(nullptr, c)) << c;
    ASSERT_EQ(n, c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4) << c;
    ASSERT_EQ(Decode(std::string(buf, static_cast<size_t>(n))), std::vector<int>{c}) << c;
  }
}

struct WidthCase {
  int c;
  bool isdouble;
  bool iscomb;
};

// Unicode 15 widths at the edges of wide and zero-width ranges, above the
// BMP as well; 0xdf00 is a combined character on a double-width base.
TEST(Utf8, WidthsAndCombiningAtTheRangeEdges) {
  // Neighbours on both sides of an edge catch a range that is off by one: 0x10ff is narrow, 0x1100
  // and 0x115f are wide, 0x1160 is narrow again.
  const WidthCase cases[] = {
      {0x10ff, false, false}, {0x1100, true, false},  {0x115f, true, false},  {0x1160, false, false},
      {0x2e7f, false, false}, {0x2e80, true, false},  {0x300a, true, false},  {0x300c, true, false},
      {0x303f, false, false}, {0x3099, false, true},  {0xa4cf, false, false}, {0xac00, true, false},
      {0xd7a3, true, false},  {0xd7a4, false, false}, {0xdf00, true, false},  {0xff00, false, false},
      {0xff01, true, false},  {0xff60, true, false},  {0xffe6, true, false},  {0xffe7, false, false},
      {0x2ff, false, false},  {0x300, false, true},   {0x34f, false, true},   {0x350, false, true},
      {0x5bf, false, true},   {0x5c0, false, false},  {0x200b, false, true},  {0x200d, false, true},
      {0xfe0f, false, true},  {0xfffb, false, true},  {0xfffc, false, false}, {0x1f600, true, false},
      {0x1f3fb, true, false}, {0x1f1e6, false, false}, {0x20000, true, false}, {0x3fffd, false, false},
      {0xe0100, false, true}, {0x110000, false, false},
  };
  for (const WidthCase& w : cases) {
    EXPECT_EQ(utf8_isdouble(w.c), w.isdouble) << std::hex << w.c;
    EXPECT_EQ(utf8_iscomb(w.c), w.iscomb) << std::hex << w.c;
  }
}

class CombiningStore : public ::testing::Test {
 protected:
  // The store is global. Dropping it makes slot numbers start over, so the tests can expect exact
  // codes such as 0xd800 for the first combination.
  void SetUp() override {
    free(combchars);
    combchars = nullptr;
  }
  void TearDown() override { SetUp(); }

  // Splits the base into the cell's image (low byte) and font (high byte), lets utf8_handle_comb
  // replace them in place, and joins them again: 0x4e2d goes in as 0x2d and 0x4e, and 0xdf00 comes
  // back as 0x00 and 0xdf.
  static int Combine(int base, int comb) {
    mchar mc;
    mc.image = static_cast<unsigned char>(base & 0xff);
    mc.font = static_cast<unsigned char>(base >> 8);
    utf8_handle_comb(comb, &mc);
    return mc.image | (mc.font << 8);
  }
};

TEST_F(CombiningStore, SameCombinationSameCodeAndWideBasesUseTheirOwnSlots) {
  int e = Combine('e', 0x301);
  EXPECT_EQ(e, 0xd800);
  EXPECT_EQ(Combine('e', 0x301), e);
  EXPECT_EQ(Combine('a', 0x301), 0xd801);
  EXPECT_EQ(Combine(0x4e2d, 0x301), 0xdf00);
  char buf[16];
  EXPECT_EQ(std::string(buf, static_cast<size_t>(ToUtf8_comb(buf, e))), "e\xcc\x81");
}

TEST_F(CombiningStore, CombinationsNest) {
  int once = Combine('e', 0x301);
  // The base is itself a combined code, so ToUtf8_comb must expand it first: e, then 0x301, then
  // 0x323.
  int twice = Combine(once, 0x323);
  char buf[16];
  EXPECT_EQ(std::string(buf, static_cast<size_t>(ToUtf8_comb(buf, twice))), "e\xcc\x81\xcc\xa3");
}

TEST_F(CombiningStore, AFullStoreRecyclesTheLeastRecentlyUsedSlot) {
  std::vector<int> codes;
  // Distinct bases take one slot each in rising order, so this fills the single-width slots
  // exactly.
  for (int i = 0; i < COMB_SINGLE; i++) codes.push_back(Combine(0x100 + i, 0x301));
  EXPECT_EQ(codes.back(), 0xd800 + COMB_SINGLE - 1);
  EXPECT_EQ(Combine(0x100, 0x301), codes[0]);  // used again: now the most recent
  // The oldest untouched combination (base 0x101) gives up its slot.
  EXPECT_EQ(Combine('x', 0x301), codes[1]);
  // Had 'x' taken slot 0 in spite of the lookup above, this combination would come back under
  // another code.
  EXPECT_EQ(Combine(0x100, 0x301), codes[0]);
}

TEST_F(CombiningStore, ACombinedBaseIsNeverTakenForItsOwnCombination) {
  int base = Combine('e', 0x301);
  // With the slot of base this fills the store and leaves base as the least recently used entry.
  for (int i = 1; i < COMB_SINGLE; i++) Combine(0x100 + i, 0x301);
  // Recycling the oldest slot here would make the new entry its own base and lose the 'e'. Another
  // slot must be chosen, and the full expansion below shows that the base survived.
  int nested = Combine(base, 0x323);
  EXPECT_NE(nested, base);
  char buf[16];
  EXPECT_EQ(std::string(buf, static_cast<size_t>(ToUtf8_comb(buf, nested))), "e\xcc\x81\xcc\xa3");
}

TEST(Recode, LineDrawingToUnicode) {
  EXPECT_EQ(recode_char('q', 1, '0'), 0x2500);
  EXPECT_EQ(recode_char('x', 1, '0'), 0x2502);
  // A character without a line-drawing form passes through unchanged.
  EXPECT_EQ(recode_char('A', 1, '0'), 'A');
  EXPECT_EQ(recode_char('q', 1, 0), 'q');
}

}  // namespace
