/*
 * Checks the cell and row operations of window memory by calling the M functions directly on a
 * MemWindow, with no parser in between. Small readers turn a row, the screen or the history into a
 * short string, so an expected result is a literal that can be compared column by column.
 * Table-driven cases cover split wide characters, horizontal scrolls and vertical scrolls;
 * separate tests cover planes, wrapping and failed allocations. The globals compacthist and
 * MemFailAfter are set just around the calls under test and put back to 0, since later tests in
 * the same process share them.
 */
#include "core/settings.h"
#include "vt/winmem.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "test_window.h"
#include "vt/encoding.h"

namespace {

// Cells of a row: image with unprintable bytes as '#', and the kind of
// each cell: 'L' left half, 'R' right half, '.' single.
std::string Text(MemWindow& w, int y) {
  std::string s;
  const mline& ml = w->lines[y];
  // Stops before column width, where the wrap marker sits; tests that care about the marker read
  // it separately.
  for (int x = 0; x < w->layer.width; x++)
    s += ml.image[x] >= 0x20 && ml.image[x] < 0x7f ? static_cast<char>(ml.image[x]) : '#';
  return s;
}

// The two encodings mark pairs differently. In UTF-8 a right half has 0xff in both image and font,
// and a left half is known only by the right half that follows it. In two-byte sets the font byte
// alone decides: 1 to 31 is a left half, 0x80 to 0x9f a right half.
std::string Kinds(MemWindow& w, int y) {
  std::string s;
  const mline& ml = w->lines[y];
  bool utf8 = w->layer.encoding == 8;
  for (int x = 0; x < w->layer.width; x++) {
    unsigned f = ml.font[x];
    bool right = utf8 ? ml.image[x] == 0xff && f == 0xff : f >= 0x80 && f <= 0x9f;
    // The bound on x + 1 keeps the marker column from being taken for a right half of the last
    // cell.
    bool left = utf8 ? x + 1 < w->layer.width && ml.image[x + 1] == 0xff && ml.font[x + 1] == 0xff
                     : f >= 1 && f <= 31;
    s += right ? 'R' : left ? 'L' : '.';
  }
  return s;
}

// Background nibbles of a row, '.' for none.
std::string Backgrounds(MemWindow& w, int y) {
  std::string s;
  const mline& ml = w->lines[y];
  // Runs one past the last column, so the string is width + 1 long and its last character is the
  // marker's background.
  for (int x = 0; x <= w->layer.width; x++) {
    int bg = ml.color[x] >> 4;
    // A colour byte of 0x92 has 9 in its high nibble and reads '9'; a high nibble of 0 reads '.'.
    s += bg ? static_cast<char>('0' + bg) : '.';
  }
  return s;
}

// Fills only the image byte; the zero attribute, font and colour mean the cell asks for no plane.
mchar Ch(char c) { return {static_cast<unsigned char>(c), 0, 0, 0, 0}; }

// A double-width character as the window's encoding stores it.
mchar Wide(MemWindow& w) {
  // The code is split into its low byte 0x34 in the image and its high byte 0x12 in the font. As
  // 0x34 is '4' and the right half's 0xff is unprintable, Text() shows the pair as "4#".
  if (w->layer.encoding == 8) return {0x34, 0, 0x12, 0, 0xff};  // U+1234
  // Font 1 lies in the range Kinds() takes for a left half; the last field is the image byte of
  // the right half.
  return {'X', 0, 1, 0, 'Y'};
}

// Writes with the blank rendition, so a row gets text but no colours. An empty string has length 0
// and leaves the row as it was.
void Put(MemWindow& w, const char* s, int x, int y) {
  MPutStr(w.get(), s, static_cast<int>(std::strlen(s)), &mchar_blank, x, y);
}

// One scenario: op works on row 0 of a fresh window, then that row must read as text and kinds.
struct CellCase {
  std::string name;
  int encoding;
  int width;
  std::function<void(MemWindow&)> op;
  std::string text;
  std::string kinds;
};

// GoogleTest finds this overload by argument type and prints the name instead of the bytes of the
// struct.
void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

// Built by a function because each scenario runs in both encodings, with the suffix keeping test
// names unique and lr giving the expected image bytes.
std::vector<CellCase> CellCases() {
  std::vector<CellCase> v;
  for (int enc : {0, 8}) {
    std::string sfx = enc == 8 ? "Utf8" : "TwoByte";
    // The image byte of both halves as Text() shows them.
    std::string lr = enc == 8 ? "4#" : "XY";
    // The pair fills cells 2 and 3. Writing z on 3 orphans the left half, so cell 2 must turn
    // blank.
    v.push_back({"PlainOverRightHalf" + sfx, enc, 6,
                 [](MemWindow& w) {
                   Put(w, "ab", 0, 0);
                   mchar c = Wide(w);
                   MPutChar(w.get(), &c, 2, 0);
                   mchar z = Ch('z');
                   MPutChar(w.get(), &z, 3, 0);
                 },
                 "ab z  ", "......"});
    // The mirror case: z replaces the left half in 2, and the right half in 3 must turn blank.
    v.push_back({"PlainOverLeftHalf" + sfx, enc, 6,
                 [](MemWindow& w) {
                   mchar c = Wide(w);
                   MPutChar(w.get(), &c, 2, 0);
                   mchar z = Ch('z');
                   MPutChar(w.get(), &z, 2, 0);
                 },
                 "  z   ", "......"});
    // The new pair takes 2 and 3, covering the left half of the old one at 3 and 4; the leftover
    // in 4 is blanked.
    v.push_back({"WideOverLeftHalfOfNextPair" + sfx, enc, 6,
                 [](MemWindow& w) {
                   mchar c = Wide(w);
                   MPutChar(w.get(), &c, 3, 0);
                   MPutChar(w.get(), &c, 2, 0);
                 },
                 "  " + lr + "  ", "..LR.."});
    // The insert would move the pair from 4 and 5 to 5 and 6, beyond the line. Its left half must
    // not stay alone in 5.
    v.push_back({"InsertPushesPairOffTheEnd" + sfx, enc, 6,
                 [](MemWindow& w) {
                   Put(w, "abcd", 0, 0);
                   mchar c = Wide(w);
                   MPutChar(w.get(), &c, 4, 0);
                   mchar x = Ch('x');
                   MInsChar(w.get(), &x, 1, 0);
                 },
                 "axbcd ", "......"});
    // The insert lands between the halves: 1 is blanked, z takes 2, the moved right half in 3 is
    // blanked and b goes on to 4.
    v.push_back({"InsertOnRightHalfBreaksPair" + sfx, enc, 6,
                 [](MemWindow& w) {
                   Put(w, "a", 0, 0);
                   mchar c = Wide(w);
                   MPutChar(w.get(), &c, 1, 0);
                   Put(w, "b", 3, 0);
                   mchar z = Ch('z');
                   MInsChar(w.get(), &z, 2, 0);
                 },
                 "a z b ", "......"});
    // A wide character needs two cells, so bcd moves from column 1 to 3 and ef falls off the end.
    v.push_back({"InsertWideShiftsTwice" + sfx, enc, 6,
                 [](MemWindow& w) {
                   Put(w, "abcdef", 0, 0);
                   mchar c = Wide(w);
                   MInsChar(w.get(), &c, 1, 0);
                 },
                 "a" + lr + "bcd", ".LR..."});
    // Inserting on the left half moves both halves together, from 1 and 2 to 2 and 3.
    v.push_back({"InsertKeepsPairWhole" + sfx, enc, 6,
                 [](MemWindow& w) {
                   mchar c = Wide(w);
                   MPutChar(w.get(), &c, 1, 0);
                   mchar z = Ch('z');
                   MInsChar(w.get(), &z, 1, 0);
                 },
                 " z" + lr + "  ", "..LR.."});
    // y covers the left half in 3, so the right half in 4, just past the string, is blanked.
    v.push_back({"StringEndingOnLeftHalf" + sfx, enc, 6,
                 [](MemWindow& w) {
                   Put(w, "ab", 0, 0);
                   mchar c = Wide(w);
                   MPutChar(w.get(), &c, 3, 0);
                   Put(w, "xy", 2, 0);
                 },
                 "abxy  ", "......"});
    // z covers the right half in 2, so cell 1, just before the string, is blanked.
    v.push_back({"StringStartingOnRightHalf" + sfx, enc, 6,
                 [](MemWindow& w) {
                   Put(w, "a", 0, 0);
                   mchar c = Wide(w);
                   MPutChar(w.get(), &c, 1, 0);
                   Put(w, "z", 2, 0);
                 },
                 "a z   ", "......"});
    // The left half in 2 is shifted out, so the right half arriving in 0 is blanked; c and d land
    // in 1 and 2.
    v.push_back({"ShiftLeftSplitsPairAtSource" + sfx, enc, 6,
                 [](MemWindow& w) {
                   Put(w, "ab", 0, 0);
                   mchar c = Wide(w);
                   MPutChar(w.get(), &c, 2, 0);
                   Put(w, "cd", 4, 0);
                   MScrollH(w.get(), 3, 0, 0, 5, 0);  // cell 3 (right half) moves to 0
                 },
                 " cd   ", "......"});
    // Cells 0 to 2 move to 2 to 4, and the pair from 3 and 4 leaves the range whole. Cell 5 is
    // outside and stays blank.
    v.push_back({"ShiftRightDropsPairAtEnd" + sfx, enc, 6,
                 [](MemWindow& w) {
                   Put(w, "abc", 0, 0);
                   mchar c = Wide(w);
                   MPutChar(w.get(), &c, 3, 0);
                   MScrollH(w.get(), -2, 0, 0, 4, 0);  // cell 4 is a right half inside
                 },
                 "  abc ", "......"});
    // The area ends at column 3, yet the right half in 4 must go as well, or it would be left
    // without its partner.
    v.push_back({"ClearAreaEndingOnLeftHalf" + sfx, enc, 6,
                 [](MemWindow& w) {
                   Put(w, "abc", 0, 0);
                   mchar c = Wide(w);
                   MPutChar(w.get(), &c, 3, 0);
                   MClearArea(w.get(), 0, 0, 3, 0, 0);
                 },
                 "      ", "......"});
  }
  return v;
}

class Cells : public ::testing::TestWithParam<CellCase> {};

TEST_P(Cells, Case) {
  const CellCase& c = GetParam();
  MemWindow w(c.width, 2, 0, c.encoding);
  c.op(w);
  // Taken after the operation, so a failure message shows the resulting cells and planes.
  SCOPED_TRACE(w.Dump());
  EXPECT_EQ(Text(w, 0), c.text);
  EXPECT_EQ(Kinds(w, 0), c.kinds);
  EXPECT_EQ(w->lines[0].image[c.width], ' ');  // the wrap marker is never written
}

INSTANTIATE_TEST_SUITE_P(WinMem, Cells, ::testing::ValuesIn(CellCases()),
                         [](const auto& info) { return info.param.name; });

// A plane stays the shared null until a cell needs it. The bold cell brings in attr alone, with
// zeros in the neighbouring cells.
TEST(WinMem, PlainTextTakesNoPlanes) {
  MemWindow w(10, 2, 0);
  Put(w, "hello", 0, 0);
  mchar c = Ch('!');
  MPutChar(w.get(), &c, 5, 0);
  MInsChar(w.get(), &c, 0, 0);
  EXPECT_EQ(Text(w, 0), "!hello!   ");
  EXPECT_EQ(w->lines[0].attr, null);
  EXPECT_EQ(w->lines[0].font, null);
  EXPECT_EQ(w->lines[0].color, null);
  mchar bold = {'b', A_BD, 0, 0, 0};
  MPutChar(w.get(), &bold, 2, 0);
  EXPECT_NE(w->lines[0].attr, null);
  EXPECT_EQ(w->lines[0].attr[2], A_BD);
  EXPECT_EQ(w->lines[0].attr[3], 0);
  EXPECT_EQ(w->lines[0].color, null);
}

TEST(WinMem, StringTakesRendition) {
  MemWindow w(10, 2, 0);
  mchar r = {' ', A_US, 0, 0x92, 0};
  MPutStr(w.get(), "abc", 3, &r, 2, 1);
  ASSERT_NE(w->lines[1].attr, null);
  ASSERT_NE(w->lines[1].color, null);
  for (int x = 0; x < 10; x++) {
    bool in = x >= 2 && x < 5;
    EXPECT_EQ(w->lines[1].attr[x], in ? A_US : 0) << x;
    EXPECT_EQ(w->lines[1].color[x], in ? 0x92 : 0) << x;
  }
  EXPECT_EQ(w->lines[1].font, null);
  // A string longer than the line stops at the last column.
  MPutStr(w.get(), "0123456789XYZ", 13, &mchar_blank, 5, 0);
  // From column 5 of 10 there is room for five of the 13 characters; the marker in column 10 must
  // not be overwritten.
  EXPECT_EQ(Text(w, 0), "     01234");
  EXPECT_EQ(w->lines[0].image[10], ' ');
}

struct BceCase {
  const char* name;
  // Positive n moves cells left, negative n right; xs and xe both belong to the range.
  int n, xs, xe;
  std::string text;
  std::string bg;  // 9 cells: 8 columns and the marker
};

void PrintTo(const BceCase& c, std::ostream* os) { *os << c.name; }

// In DeleteTwo, defg moves from 3..6 to 1..4, cells 5 and 6 are cleared in colour 4, and h at 7 is
// untouched. A shift of 9 over six cells clears just those six. Even a whole-line scroll leaves
// the marker uncoloured.
const BceCase kBceCases[] = {
    {"DeleteTwo", 2, 1, 6, "adefg  h", ".....44.."},
    {"InsertTwo", -2, 1, 6, "a  bcdeh", ".44......"},
    {"DeleteAll", 6, 1, 6, "a      h", ".444444.."},
    {"InsertMoreThanRange", -9, 1, 6, "a      h", ".444444.."},
    {"WholeLine", 1, 0, 7, "bcdefgh ", ".......4."},
};

class ScrollHBce : public ::testing::TestWithParam<BceCase> {};

TEST_P(ScrollHBce, ColoursExactlyTheClearedCells) {
  const BceCase& c = GetParam();
  MemWindow w(8, 1, 0);
  Put(w, "abcdefgh", 0, 0);
  MScrollH(w.get(), c.n, 0, c.xs, c.xe, 4);
  SCOPED_TRACE(w.Dump());
  EXPECT_EQ(Text(w, 0), c.text);
  EXPECT_EQ(Backgrounds(w, 0), c.bg);
}

INSTANTIATE_TEST_SUITE_P(WinMem, ScrollHBce, ::testing::ValuesIn(kBceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WinMem, BceBrightBackgroundSetsAttr) {
  MemWindow w(4, 1, 0);
  // The colour's low part 3 goes into the background nibble, while 0x100 shows up as A_BBG in the
  // attribute plane, on the coloured cells only.
  MBceLine(w.get(), 0, 1, 2, 0x100 | 3);
  EXPECT_EQ(Backgrounds(w, 0), ".33..");
  EXPECT_EQ(w->lines[0].attr[1], A_BBG);
  EXPECT_EQ(w->lines[0].attr[0], 0);
}

TEST(WinMem, ClearAreaSpansRows) {
  MemWindow w(5, 3, 0);
  for (int y = 0; y < 3; y++) Put(w, "abcde", 0, y);
  // The area runs in reading order from column 3 of row 0 to column 1 of row 2, both ends
  // included: the tail of the first row, the whole middle row and the head of the last. The start
  // column may therefore be larger than the end column.
  MClearArea(w.get(), 3, 0, 1, 2, 2);
  SCOPED_TRACE(w.Dump());
  EXPECT_EQ(Text(w, 0), "abc  ");
  EXPECT_EQ(Text(w, 1), "     ");
  EXPECT_EQ(Text(w, 2), "  cde");
  EXPECT_EQ(Backgrounds(w, 0), "...22.");
  EXPECT_EQ(Backgrounds(w, 1), "22222.");
  EXPECT_EQ(Backgrounds(w, 2), "22....");
  // Out-of-range columns are cut to the line.
  MClearArea(w.get(), 0, 2, 99, 2, 0);
  EXPECT_EQ(Text(w, 2), "     ");
}

// Screen rows as one string, '/' between rows.
std::string Screen(MemWindow& w) {
  std::string s;
  for (int y = 0; y < w->layer.height; y++) {
    if (y) s += '/';
    std::string t = Text(w, y);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole string is
    // erased.
    t.erase(t.find_last_not_of(' ') + 1);
    s += t;
  }
  return s;
}

std::string History(MemWindow& w) {
  std::string s;
  for (int n = 0; n < w->hist_height; n++) {
    std::string t = w.Line(n);
    // The marker has to go first, or the trailing blanks before it would not be trimmed.
    t.pop_back();
    t.erase(t.find_last_not_of(' ') + 1);
    // Unfilled slots read as blank lines and are skipped, and so are blank lines that were really
    // stored: ClearWholeScreen expects "r0/r2" although blank rows were scrolled too.
    if (t.empty()) continue;
    if (!s.empty()) s += '/';
    s += t;
  }
  return s;
}

struct ScrollCase {
  const char* name;
  int compact;
  int top;  // first row of the scrolling region
  // Positive n scrolls up, negative down; rows ys to ye are both included.
  int n, ys, ye;
  std::vector<const char*> rows;
  std::string screen;
  std::string history;
};

void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }

// A row scrolled up reaches the history when ys equals the region's top. With top 0, scrolling
// 1..3 loses r1; with top 1, scrolling 1..2 saves it. NLargerThanRegion clears both its rows and
// saves neither, as it starts at 1 with top 0.
const ScrollCase kScrollCases[] = {
    {"UpFromTopAddsToHistory", 0, 0, 1, 0, 3, {"r0", "r1", "r2", "r3"}, "r1/r2/r3/", "r0"},
    {"UpBelowTopAddsNothing", 0, 0, 1, 1, 3, {"r0", "r1", "r2", "r3"}, "r0/r2/r3/", ""},
    {"UpFromLowerRegionTop", 0, 1, 1, 1, 2, {"r0", "r1", "r2", "r3"}, "r0/r2//r3", "r1"},
    {"DownNeverAddsToHistory", 0, 0, -2, 0, 3, {"r0", "r1", "r2", "r3"}, "//r0/r1", ""},
    {"ClearWholeScreen", 0, 0, 4, 0, 3, {"r0", "", "r2", ""}, "///", "r0/r2"},
    {"CompactClearHalfEmpty", 1, 0, 4, 0, 3, {"r0", "r1", "", ""}, "///", "r0/r1"},
    {"CompactClearEmpty", 1, 0, 4, 0, 3, {"", "", "", ""}, "///", ""},
    {"CompactKeepsBlankRowsBelow", 1, 0, 1, 0, 3, {"r0", "r1", "", ""}, "r1///", "r0"},
    {"NLargerThanRegion", 0, 0, 99, 1, 2, {"r0", "r1", "r2", "r3"}, "r0///r3", ""},
};

class ScrollV : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollV, Case) {
  const ScrollCase& c = GetParam();
  // Five history lines for four rows, so even a scroll of the whole screen pushes nothing out of
  // the history.
  MemWindow w(4, 4, 5);
  for (size_t y = 0; y < c.rows.size(); y++) Put(w, c.rows[y], 0, static_cast<int>(y));
  compacthist = c.compact;
  w->top = c.top;
  MScrollV(w.get(), c.n, c.ys, c.ye, 0);
  compacthist = 0;
  SCOPED_TRACE(w.Dump());
  EXPECT_EQ(Screen(w), c.screen);
  EXPECT_EQ(History(w), c.history);
  for (int y = 0; y < 4; y++) EXPECT_EQ(w->lines[y].image[4], ' ') << "marker of row " << y;
}

INSTANTIATE_TEST_SUITE_P(WinMem, ScrollV, ::testing::ValuesIn(kScrollCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WinMem, ScrollWithoutHistoryOnlyMovesRows) {
  MemWindow w(4, 4, 0);
  Put(w, "r0", 0, 0);
  Put(w, "r1", 0, 1);
  // Compacting is switched on to show that a window without history slots keeps its index at 0 in
  // that mode too.
  compacthist = 1;
  MScrollV(w.get(), 4, 0, 3, 0);
  compacthist = 0;
  EXPECT_EQ(Screen(w), "///");
  EXPECT_EQ(w->hist_index, 0);
}

// Once every slot of the ring holds a line, a scroll of plain text
// exchanges buffers and rotates records only.
TEST(WinMem, ScrollNeverAllocates) {
  MemWindow w(4, 6, 3);
  // Three scrolls fill the three history slots, so later scrolls have line buffers to exchange.
  for (int i = 0; i < 3; i++) {
    Put(w, "h", 0, 0);
    MScrollV(w.get(), 1, 0, 5, 0);
  }
  for (int y = 0; y < 6; y++) Put(w, std::to_string(y).c_str(), 0, y);
  // A value of 1 makes the next allocation fail. Finding it still 1 after the scrolls shows that
  // none was attempted.
  MemFailAfter = 1;
  MScrollV(w.get(), 2, 0, 5, 0);
  MScrollV(w.get(), -1, 0, 5, 0);
  MScrollV(w.get(), 1, 2, 4, 0);
  EXPECT_EQ(MemFailAfter, 1);
  MemFailAfter = 0;
  // After the first scroll the rows are 2345 and two blanks, with 0 and 1 in the history.
  // Scrolling down puts a blank on top, and the last scroll drops 3 from row 2 without saving it,
  // as the region's top is 0.
  EXPECT_EQ(Screen(w), "/2/4/5//");
  EXPECT_EQ(History(w), "h/0/1");
}

// Scrolls of more than 256 rows go in steps; the history keeps the order.
TEST(WinMem, LargeScrollKeepsHistoryOrder) {
  MemWindow w(4, 300, 400);
  for (int y = 0; y < 300; y++) Put(w, std::to_string(y).c_str(), 0, y);
  MScrollV(w.get(), 300, 0, 299, 0);
  ASSERT_EQ(w->hist_index, 300);
  for (int n = 0; n < 300; n++) {
    // With 300 of 400 slots used, the stored lines sit at the end of the history, so row n is
    // found at 400 - 300 + n.
    std::string t = w.Line(100 + n);
    t.erase(t.find_last_not_of(" |") + 1);
    ASSERT_EQ(t, std::to_string(n)) << "history line " << 100 + n;
  }
  EXPECT_EQ(w.Row(299), "    |");
}

TEST(WinMem, ScrollBceColoursNewRowsAndOwnPlanesAreDropped) {
  MemWindow w(3, 3, 2);
  mchar r = {' ', A_BD, 0, 0x21, 0};
  MPutStr(w.get(), "abc", 3, &r, 0, 0);
  MScrollV(w.get(), 1, 0, 2, 5);
  // A row scrolled in is coloured up to and including the marker: four 5s for three columns, where
  // MClearArea leaves the marker alone.
  EXPECT_EQ(Backgrounds(w, 2), "5555");
  // The record that comes in at the bottom must not bring along the bold plane of an earlier line.
  EXPECT_EQ(w->lines[2].attr, null);
  EXPECT_EQ(w->lines[0].color, null);
  // The colours went into the history with the line.
  ASSERT_NE(HistSlot(w->hist_lines, 0)->color, null);
  EXPECT_EQ(HistSlot(w->hist_lines, 0)->color[1], 0x21);
}

TEST(WinMem, WrapAtRegionBottomScrollsOnlyRegion) {
  MemWindow w(3, 5, 4);
  const char* rows[] = {"r0", "r1", "r2", "r3", "r4"};
  for (int y = 0; y < 5; y++) Put(w, rows[y], 0, y);
  w->top = 1;
  w->bottom = 3;
  mchar c = {'x', 0, 0, 0x30, 0};  // background 3
  // Row 3 is the region's bottom, so rows 1 to 3 scroll first: r1 goes to the history and r3 moves
  // to row 2, where it is marked as continued. Then x starts the cleared row 3, and r0 and r4 stay
  // put.
  MWrapChar(w.get(), &c, 3, 1, 3, 0);
  SCOPED_TRACE(w.Dump());
  EXPECT_EQ(Screen(w), "r0/r2/r3/x/r4");
  EXPECT_EQ(w.Row(2), "r3 +");  // the left line continues
  EXPECT_EQ(w.Row(3), "x  |");
  EXPECT_EQ(Backgrounds(w, 3), "3333");  // erased with the cell's background, marker too
  EXPECT_EQ(History(w), "r1");
}

TEST(WinMem, WrapInsideRegionMovesDown) {
  MemWindow w(3, 3, 0);
  Put(w, "abc", 0, 0);
  Put(w, "def", 0, 1);
  mchar c = Ch('x');
  // Row 0 is above the bottom, so nothing scrolls; x pushes "def" one cell right and f falls off.
  MWrapChar(w.get(), &c, 0, 0, 2, 1);  // insert mode shifts the next row
  EXPECT_EQ(w.Row(0), "abc+");
  EXPECT_EQ(w.Row(1), "xde|");
  // Wrapping on the last screen row outside the region stays there.
  w->bottom = 1;
  MWrapChar(w.get(), &c, 2, 0, 1, 0);
  // There is no row below, so row 2 gets both the continued marker and x in its own first column.
  EXPECT_EQ(w.Row(2), "x  +");
}

TEST(WinMem, PlaneFailureTurnsFeatureOff) {
  struct Feature {
    mchar cell;
    const char* what;
    unsigned char image;  // what the cell holds afterwards
    int encoding = 0;
  };
  // A failure in an extended plane is reported under the plain name: the AX_IT cell warns about
  // "attr", the RGB and 256-colour cells about "color", and the cell with the sixth field set
  // about "font".
  const Feature features[] = {
      {{'a', A_BD, 0, 0, 0}, "attr", 'a'},
      {{'a', 0, 'B', 0, 0}, "font", 'a'},
      {{'a', 0, 0, 0x12, 0}, "color", 'a'},
      {{'a', 0, 0, 0, 0, 0, AX_IT}, "attr", 'a'},
      {{'a', 0, 0, 0, 0, 0, 0, CX_RGB | 0x102030}, "color", 'a'},
      {{'a', 0, 0, 0, 0, 0, 0, 0, CX_256 | 99}, "color", 'a'},
      // A UTF-8 window's character without the plane of its high bits
      // becomes '?', not another character.
      {{0x00, 0, 0x00, 0, 0, 0x01}, "font", '?', UTF8},
      {{0x2d, 0, 0x4e, 0, 0, 0}, "font", '?', UTF8},
  };
  for (const Feature& f : features) {
    SCOPED_TRACE(f.what);
    MemWindow w(4, 1, 0, f.encoding);
    // The window's current rendition is set to the same cell, so the checks below can tell that
    // the failure clears it as well as the written cell.
    w->rend = f.cell;
    w->font_gl = w->font_gr = 'B';
    w->charsets[0] = 'B';
    mchar c = f.cell;
    // Armed only after the window exists, so that the allocation to fail is the plane asked for by
    // MPutChar.
    MemFailAfter = 1;
    testing::internal::CaptureStdout();
    MPutChar(w.get(), &c, 1, 0);
    std::string out = testing::internal::GetCapturedStdout();
    MemFailAfter = 0;
    EXPECT_NE(out.find(std::string("Warning: no space for ") + f.what + " - turned off"),
              std::string::npos)
        << out;
    EXPECT_EQ(w->rend.attr, 0);
    EXPECT_EQ(w->rend.font, 0);
    EXPECT_EQ(w->rend.color, 0);
    EXPECT_EQ(w->rend.attrx, 0);
    EXPECT_EQ(w->rend.fontx, 0);
    EXPECT_EQ(w->rend.fgx | w->rend.bgx, 0u);
    // A failed plane costs the rendition but not the character, except in the UTF-8 font cases,
    // where the font bits are part of the character code.
    EXPECT_EQ(w->lines[0].image[1], f.image);
    EXPECT_EQ(w->lines[0].attr, null);
    EXPECT_EQ(w->lines[0].font, null);
    EXPECT_EQ(w->lines[0].color, null);
    EXPECT_EQ(w->lines[0].attrx, null);
    EXPECT_EQ(w->lines[0].fontx, null);
    EXPECT_EQ(w->lines[0].colorx, nullx);
    // In other encodings the font comes from the selected character sets, so those must be reset
    // too, or the next character would ask for the plane again.
    if (std::string(f.what) == "font" && f.encoding != UTF8) {
      EXPECT_EQ(w->font_gl, 0);
      EXPECT_EQ(w->charsets[0], 0);
    }
  }
}

}  // namespace
