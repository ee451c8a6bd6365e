// The scrollback ring keeps only what output has reached, and reads as if
// every slot held a line: blank where nothing was written.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "core/settings.h"
#include "test_window.h"
#include "vt/history.h"
#include "vt/winmem.h"
#include "vt_fixture.h"

namespace {

// Writes t at the top row and scrolls it into the history.
void Push(MemWindow& w, const std::string& t, const mchar& r = mchar_blank) {
  MPutStr(w.get(), t.data(), static_cast<int>(t.size()), &r, 0, 0);
  MScrollV(w.get(), 1, 0, w->layer.height - 1, 0);
}

// Combined line n through the reading path: text without trailing spaces,
// then the marker ('|' ends, '+' continues).
std::string Read(MemWindow& w, int n) {
  const mline* ml = ReadCombinedLine(w.get(), n);
  int wi = w->layer.width;
  std::string s(reinterpret_cast<const char*>(ml->image), static_cast<size_t>(wi));
  s.erase(s.find_last_not_of(' ') + 1);
  return s + (ml->image[wi] == ' ' ? "|" : ml->image[wi] == 0 ? "+" : "?");
}

int Blocks(int slots) { return (slots + HIST_BLOCK - 1) / HIST_BLOCK; }

struct FillCase {
  const char* name;
  int hist;
  int pushes;
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

const FillCase kFillCases[] = {
    {"PartFilled", 200, 70},        {"WrappedTwiceOver", 200, 450}, {"ExactlyOneBlock", 64, 64},
    {"OneSlotPastABlock", 65, 130}, {"SingleSlot", 1, 3},
};

class HistoryFill : public ::testing::TestWithParam<FillCase> {};

// Lines come out oldest first across blocks and ring wraps; never-written
// slots read blank, and only the blocks output reached are made.
TEST_P(HistoryFill, OrderAndStore) {
  const FillCase& c = GetParam();
  MemWindow w(6, 2, c.hist);
  EXPECT_EQ(HistBlocksMade(w.get()), 0);
  for (int i = 0; i < c.pushes; i++) Push(w, "L" + std::to_string(i));
  EXPECT_EQ(w->hist_index, c.pushes % c.hist);
  for (int n = 0; n < c.hist; n++) {
    int line = c.pushes - c.hist + n;
    ASSERT_EQ(Read(w, n), line < 0 ? "|" : "L" + std::to_string(line) + "|") << "history line " << n;
  }
  EXPECT_EQ(HistLinesStored(w.get()), std::min(c.pushes, c.hist));
  EXPECT_EQ(HistBlocksMade(w.get()), Blocks(std::min(c.pushes, c.hist)));
}

INSTANTIATE_TEST_SUITE_P(History, HistoryFill, ::testing::ValuesIn(kFillCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What copy mode, search and hard copies read of lines never written is a
// blank line, and reading makes nothing.
TEST(History, NeverWrittenLinesReadBlankWithoutAllocating) {
  MemWindow w(10, 3, 10000);
  for (int i = 0; i < 5; i++) Push(w, "x" + std::to_string(i));
  MemFailAfter = 1;
  for (int n = 0; n < 9995; n++) {
    const mline* ml = ReadCombinedLine(w.get(), n);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(ml->image), 11), "           ") << n;
    ASSERT_EQ(ml->attr, null);
    ASSERT_EQ(ml->colorx, nullx);
  }
  EXPECT_EQ(Read(w, 9999), "x4|");
  EXPECT_EQ(MemFailAfter, 1) << "a read allocated";
  MemFailAfter = 0;
  EXPECT_EQ(HistLinesStored(w.get()), 5);
  EXPECT_EQ(HistBlocksMade(w.get()), 1);
}

struct RebuildCase {
  const char* name;
  int from, pushes, to;
};

void PrintTo(const RebuildCase& c, std::ostream* os) { *os << c.name; }

const RebuildCase kRebuildCases[] = {
    {"ShrinkFull", 300, 300, 50},     {"ShrinkPartFilled", 300, 120, 50},
    {"ShrinkBelowUse", 300, 30, 50},  {"ShrinkWrappedRing", 100, 250, 70},
    {"ToNothing", 100, 250, 0},       {"GrowFull", 50, 50, 500},
    {"GrowWrappedRing", 70, 200, 130},
};

class HistoryRebuild : public ::testing::TestWithParam<RebuildCase> {};

// `scrollback` rebuilds the ring: the newest lines are kept in order at its
// end, the rest are given back, and only blocks holding lines are made.
TEST_P(HistoryRebuild, KeepsNewestAndFreesTheRest) {
  const RebuildCase& c = GetParam();
  MemWindow w(6, 2, c.from);
  for (int i = 0; i < c.pushes; i++) Push(w, "L" + std::to_string(i));
  w.SetLine(c.from, "top|");
  ASSERT_EQ(ChangeWindowSize(w.get(), 6, 2, c.to), 0);
  ASSERT_EQ(w->hist_height, c.to);
  EXPECT_EQ(w->hist_index, 0);
  int kept = std::min({c.pushes, c.from, c.to});
  for (int n = 0; n < c.to; n++) {
    int line = c.pushes - (c.to - n);
    ASSERT_EQ(Read(w, n), n < c.to - kept ? "|" : "L" + std::to_string(line) + "|") << "history line " << n;
  }
  EXPECT_EQ(w.Row(0), "top   |");
  EXPECT_EQ(HistLinesStored(w.get()), kept);
  // Slots to-kept .. to-1 hold the lines.
  int blocks = kept ? (c.to - 1) / HIST_BLOCK - (c.to - kept) / HIST_BLOCK + 1 : 0;
  EXPECT_EQ(HistBlocksMade(w.get()), blocks);
}

INSTANTIATE_TEST_SUITE_P(History, HistoryRebuild, ::testing::ValuesIn(kRebuildCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Blank lines take no store: clearing the screen through the history frees
// the slots it overwrites, and reads the same as before.
TEST(History, ClearingGivesBackTheSlotsItBlanks) {
  VtWindow w(10, 3, 4);
  w.Feed("L1\r\nL2\r\nL3\r\nL4\r\nL5\r\nL6\r\n");
  ASSERT_EQ(HistLinesStored(w.get()), 4);
  w.Feed("\033[H\033[J");
  EXPECT_EQ(Read(w.mem(), 0), "L4|");
  EXPECT_EQ(Read(w.mem(), 1), "L5|");
  EXPECT_EQ(Read(w.mem(), 2), "L6|");
  EXPECT_EQ(Read(w.mem(), 3), "|");
  EXPECT_EQ(HistLinesStored(w.get()), 3);
  w.Feed("\033[H\033[J");  // an empty screen: three blank lines go in
  EXPECT_EQ(Read(w.mem(), 3), "|");
  EXPECT_EQ(Read(w.mem(), 0), "|");
  EXPECT_EQ(HistLinesStored(w.get()), 0);
  EXPECT_EQ(w->hist_index, 2);
}

// Blocks whose lines have all been blanked are given back, and made again
// when text reaches them.
TEST(History, BlockOfBlankedLinesIsGivenBack) {
  MemWindow w(6, 4, 130);
  for (int i = 0; i < 130; i++) Push(w, "L" + std::to_string(i));
  ASSERT_EQ(HistBlocksMade(w.get()), 3);
  for (int i = 0; i < 65; i++) MScrollV(w.get(), 1, 0, 3, 0);
  EXPECT_EQ(HistBlocksMade(w.get()), 2);  // slots 0..63 hold nothing now
  EXPECT_EQ(HistLinesStored(w.get()), 65);
  EXPECT_EQ(Read(w, 0), "L65|");
  EXPECT_EQ(Read(w, 64), "L129|");
  EXPECT_EQ(Read(w, 65), "|");
  for (int i = 0; i < 65; i++) MScrollV(w.get(), 4, 0, 3, 0);
  EXPECT_EQ(HistBlocksMade(w.get()), 0);
  EXPECT_EQ(HistLinesStored(w.get()), 0);
  Push(w, "again");
  EXPECT_EQ(Read(w, 129), "again|");
  EXPECT_EQ(HistBlocksMade(w.get()), 1);
}

// A full-screen program's screen gets a history of the same size that
// holds nothing until it scrolls; the parked one keeps its lines.
TEST(History, TheAlternateScreenStartsWithAnEmptyRing) {
  MemWindow w(6, 2, 10000);
  for (int i = 0; i < 100; i++) Push(w, "L" + std::to_string(i));
  EnterAltScreen(w.get());
  EXPECT_EQ(w->hist_height, 10000);
  EXPECT_EQ(HistBlocksMade(w.get()), 0);
  Push(w, "alt");
  EXPECT_EQ(Read(w, 9999), "alt|");
  LeaveAltScreen(w.get());
  EXPECT_EQ(Read(w, 9999), "L99|");
  EXPECT_EQ(Read(w, 9900), "L0|");
  EXPECT_EQ(Read(w, 9899), "|");
  EXPECT_EQ(HistLinesStored(w.get()), 100);
  EXPECT_EQ(w->alt_hist_lines, nullptr);
}

// Without memory for a first line in a slot the line is not kept; the
// screen row stays whole and the ring goes on.
TEST(History, NoMemoryForANewLineLosesOnlyThatLine) {
  MemWindow w(6, 2, 100);
  Push(w, "a");
  MemFailAfter = 1;
  Push(w, "b");
  MemFailAfter = 0;
  Push(w, "c");
  ASSERT_NE(w->lines[0].image, nullptr);
  ASSERT_NE(w->lines[1].image, nullptr);
  EXPECT_EQ(w.Row(1), "      |");
  EXPECT_EQ(Read(w, 97), "a|");
  EXPECT_EQ(Read(w, 98), "|");
  EXPECT_EQ(Read(w, 99), "c|");
  EXPECT_EQ(HistLinesStored(w.get()), 2);
}

// Lines wrapped over several rows, and a blank line the program wrapped
// into, re-wrap over a history that is mostly never written.
TEST(History, RewrapOverAPartlyFilledHistory) {
  MemWindow w(6, 2, 300);
  Push(w, "first");
  mchar c = mchar_blank;
  c.image = 'z';
  MPutStr(w.get(), "abcdef", 6, &mchar_blank, 0, 0);
  MWrapChar(w.get(), &c, 0, 0, 1, 0);  // "abcdef" continues into "z"
  MScrollV(w.get(), 2, 0, 1, 0);
  MPutStr(w.get(), "ghijkl", 6, &mchar_blank, 0, 0);
  MWrapChar(w.get(), &c, 0, 0, 1, 0);
  MClearArea(w.get(), 0, 1, 5, 1, 0);  // continued into a line later erased
  MScrollV(w.get(), 2, 0, 1, 0);
  SCOPED_TRACE(w.Dump());
  ASSERT_EQ(Read(w, 295), "first|");
  ASSERT_EQ(Read(w, 296), "abcdef+");
  ASSERT_EQ(Read(w, 297), "z|");
  ASSERT_EQ(Read(w, 298), "ghijkl+");
  ASSERT_EQ(Read(w, 299), "|");
  EXPECT_EQ(HistLinesStored(w.get()), 4);  // the blank line was not stored

  ASSERT_EQ(ChangeWindowSize(w.get(), 4, 2, 300), 0);
  EXPECT_EQ(Read(w, 293), "|");
  EXPECT_EQ(Read(w, 294), "firs+");
  EXPECT_EQ(Read(w, 295), "t|");
  EXPECT_EQ(Read(w, 296), "abcd+");
  EXPECT_EQ(Read(w, 297), "efz|");
  EXPECT_EQ(Read(w, 298), "ghij+");
  EXPECT_EQ(Read(w, 299), "kl|");  // with the erased line it was continued into
  EXPECT_EQ(w.Row(0), "    |");
  EXPECT_EQ(HistLinesStored(w.get()), 6);

  ASSERT_EQ(ChangeWindowSize(w.get(), 12, 2, 300), 0);
  EXPECT_EQ(Read(w, 296), "|");
  EXPECT_EQ(Read(w, 297), "first|");
  EXPECT_EQ(Read(w, 298), "abcdefz|");
  EXPECT_EQ(Read(w, 299), "ghijkl|");
  EXPECT_EQ(HistLinesStored(w.get()), 3);
  EXPECT_EQ(HistBlocksMade(w.get()), 1);
}

// Characters above the BMP, wide pairs, 24-bit and 256 colours and the
// extra styles go into a never-written slot and through re-wraps.
TEST(History, PlanesSurviveTheRingAndRewrap) {
  VtWindow w(8, 2, 200, UTF8);
  w.Feed("\033[3;38;2;255;135;0m\xf0\x9f\x98\x80\033[48;5;200m\xe4\xb8\xad\033[mx\r\n\n");
  SCOPED_TRACE(w.Dump());
  for (int wi : {8, 5, 9}) {
    ASSERT_EQ(ChangeWindowSize(w.get(), wi, 2, 200), 0);
    const mline* ml = ReadCombinedLine(w.get(), 199);
    mchar emoji = CellAt(ml, 0), left = CellAt(ml, 2), right = CellAt(ml, 3), x = CellAt(ml, 4);
    EXPECT_EQ(CellCode(emoji), 0x1F600) << wi;
    EXPECT_EQ(emoji.fgx, CX_RGB | 0xff8700) << wi;
    EXPECT_EQ(emoji.attrx & AX_IT, AX_IT) << wi;
    EXPECT_EQ(CellCode(left), 0x4e2d) << wi;
    EXPECT_EQ(left.bgx, CX_256 | 200) << wi;
    EXPECT_EQ(right.image, 0xff) << wi;
    EXPECT_EQ(right.font, 0xff) << wi;
    EXPECT_EQ(x.image, 'x') << wi;
    EXPECT_EQ(x.fgx, 0u) << wi;
    EXPECT_EQ(HistLinesStored(w.get()), 1) << wi;
  }
}

// Every slot made a line before each step, as when the whole ring was
// allocated up front.
void FillRing(Window* p) {
  for (int n = 0; n < p->hist_height; n++) ASSERT_NE(CombinedLine(p, n), nullptr);
}

void ExpectSameMemory(Window* a, Window* b) {
  ASSERT_EQ(a->layer.width, b->layer.width);
  ASSERT_EQ(a->layer.height, b->layer.height);
  ASSERT_EQ(a->hist_height, b->hist_height);
  ASSERT_EQ(a->hist_index, b->hist_index);
  ASSERT_EQ(a->layer.x, b->layer.x);
  ASSERT_EQ(a->layer.y, b->layer.y);
  ASSERT_EQ(a->aka_line, b->aka_line);
  int wi = a->layer.width;
  for (int n = 0; n < a->hist_height + a->layer.height; n++) {
    const mline* la = ReadCombinedLine(a, n);
    const mline* lb = ReadCombinedLine(b, n);
    for (int x = 0; x < wi; x++) ASSERT_TRUE(SameCell(la, x, lb, x)) << "line " << n << " column " << x;
    ASSERT_EQ(la->image[wi], lb->image[wi]) << "marker of line " << n;
  }
}

// The same operations on a ring that fills as output reaches it and on one
// whose every slot holds a line give the same memory after every step.
TEST(History, ReadsAsARingAllocatedUpFront) {
  std::mt19937 rng(4711);
  auto r = [&](int n) { return n > 0 ? static_cast<int>(rng() % static_cast<unsigned>(n)) : 0; };
  for (int round = 0; round < 24; round++) {
    int enc = round % 2 ? UTF8 : 0;
    int wi0 = 1 + r(16), he0 = 1 + r(5), hi0 = r(150);
    MemWindow lazy(wi0, he0, hi0, enc), full(wi0, he0, hi0, enc);
    for (int step = 0; step < 250; step++) {
      ASSERT_NO_FATAL_FAILURE(FillRing(full.get()));
      int wi = lazy->layer.width, he = lazy->layer.height;
      mchar c = {static_cast<unsigned char>('a' + r(26)), 0, 0, 0, 0};
      if (r(4) == 0) c.attr = static_cast<unsigned char>(r(256));
      if (r(4) == 0) c.color = static_cast<unsigned char>(r(256));
      if (r(5) == 0) c.fgx = r(2) ? CX_RGB | static_cast<uint32_t>(rng() & 0xffffff) : CX_256 | (16 + r(240));
      if (r(6) == 0) c.attrx = static_cast<unsigned char>(AX_IT | (r(2) << AX_UL_SHIFT));
      if (enc == UTF8 && r(6) == 0) c.fontx = static_cast<unsigned char>(1 + r(2));
      if (r(6) == 0) {
        c.font = static_cast<unsigned char>(enc == UTF8 ? 0x11 + r(0x80) : 1 + r(31));
        c.dw_second = enc == UTF8 ? 0xff : static_cast<unsigned char>('A' + r(26));
      }
      int x = r(wi), y = r(he), bce = r(4) ? 0 : r(0x110);
      int op = r(10), top = r(he), a1 = r(he), a2 = r(he), n = r(2 * he + 2) - he - 1;
      int nw = 1 + r(18), nh = 1 + r(6), nhi = r(4) ? lazy->hist_height : r(160);
      int comp = r(4) == 0, px = r(wi + 1), xe = r(wi);
      char text[] = "0123456789abcdefghij  ";
      int len = 1 + r(22);
      for (MemWindow* m : {&lazy, &full}) {
        Window* p = m->get();
        compacthist = comp;
        p->top = top;
        p->bottom = he - 1;
        switch (op) {
          case 0: MPutChar(p, &c, x, y); break;
          case 1: MPutStr(p, text, len, &c, x, y); break;
          case 2: MWrapChar(p, &c, y, top, he - 1, 0); break;
          case 3:
          case 4: MScrollV(p, n, a1, a2, bce); break;
          case 5: MClearArea(p, x, a1, xe, a2, bce); break;
          case 6:
            p->layer.x = px;
            p->layer.y = y;
            ChangeWindowSize(p, nw, nh, nhi);
            break;
          case 7: EnterAltScreen(p); break;
          case 8: LeaveAltScreen(p); break;
          case 9: MScrollV(p, he, 0, he - 1, bce); break;
        }
        compacthist = 0;
      }
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step) + " op " +
                   std::to_string(op));
      ASSERT_NO_FATAL_FAILURE(ExpectSameMemory(lazy.get(), full.get())) << lazy.Dump() << full.Dump();
    }
  }
}

}  // namespace
