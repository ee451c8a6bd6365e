// The same realistic streams, generated here, into a window and into
// libvterm: the text of every cell and the cursor must agree.
//
// Known, intended differences (the generators avoid them, or the comparison
// maps them, as each entry says):
//  1. Pending wrap: after a character on the last column the cursor column
//     here is the width (the pending-wrap column); libvterm keeps it on the
//     last column with a separate flag, or on the left half of a
//     double-width character that filled the last two columns.  The
//     comparison maps the width to the column libvterm shows.
//  2. HT, CUU and CUD at the pending-wrap column start from the width here
//     and from the last column in libvterm, and HT first moves to the next
//     line here.  The generators put the cursor on a real column (CHA)
//     before any such motion that follows text.
//  3. BS at column 0 with wrap on goes to the end of the row above here
//     (reverse wrap); libvterm stays.  The generators send BS only after
//     text on the same row.
//  4. In origin mode the cursor report counts from the region's top and
//     DECSC/DECRC save and restore origin mode here, as on a VT100;
//     libvterm does neither.  The generators do not use origin mode.
//  5. Malformed UTF-8 and characters above U+FFFF become U+FFFD here (one
//     per broken sequence); libvterm decodes differently.  The generators
//     write well-formed characters of the basic plane only.
//  6. Combining characters are stored as one combined code here; the
//     comparison expands it into base and combining character like
//     libvterm's cell list.
//  7. Size requests (CSI 8 t, 132 columns) resize the window here; libvterm
//     ignores them.  The generators do not send them.
//  8. libvterm 0.1.4 does not give the same screen when a write ends inside
//     a sequence (its own chunked and whole results differ).  It gets each
//     stream in one write; the window gets it in reads of random sizes, as
//     from a pty.
//  9. Writing over one half of a double-width character blanks the other
//     half here; libvterm leaves it (a left half without its right half, or
//     a lone right half).  The comparison reads such a leftover as a blank.
// 10. A double-width character that arrives on the last column with wrap
//     off moves one column left here, so that both halves fit; libvterm
//     goes to the next line anyway.  The generators write double-width
//     characters only while wrap is on.
// 11. Leaving the alternate screen brings back the cursor the main screen
//     had when it was left; libvterm, like xterm, restores the cursor last
//     saved with DECSC, which a DECSC inside the alternate screen replaces.
//     Full-screen streams that save the cursor inside the alternate screen
//     are compared before they leave it.
// 12. CUU and CUD stop at the scrolling region's margins when the cursor
//     is inside the region, as on a VT100; libvterm stops only at the
//     screen's edges.  The random generator moves up and down only while
//     no region is set.
// 13. ED 3 clears to the end of the screen here (arguments above 2 count
//     as 0); libvterm, like xterm, erases only the scrollback.  The
//     generators send ED 0, 1 and 2.
// 14. ICH and DCH work on the cursor's row outside the scrolling region
//     too; libvterm ignores them there.  The random generator inserts and
//     deletes characters only while no region is set.
// 15. Autowrap turned off at the pending-wrap column overwrites the last
//     column here; libvterm still wraps.  REP wraps like text here;
//     libvterm stops at the end of the row.  The generators send no REP.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/settings.h"
#include "vt_fixture.h"
#include "vterm_ref.h"

namespace {

constexpr int kCols = 80;
constexpr int kRows = 24;

// The first prefix of the stream after which the window and libvterm
// differ, for the failure message.
bool SamePrefix(const std::string& stream, size_t n, std::string* why = nullptr) {
  VtWindow w(kCols, kRows, 100, UTF8);
  VTermScreenRef ref(kRows, kCols);
  w.Feed(std::string_view(stream).substr(0, n));
  ref.Feed(stream.substr(0, n));
  bool same = true;
  for (int y = 0; y < kRows; y++)
    for (int x = 0; x < kCols; x++)
      if (OurCell(w, x, y) != ref.Cell(x, y)) {
        same = false;
        if (why)
          *why += "cell " + std::to_string(x) + "," + std::to_string(y) + " here \"" +
                  ShowCell(OurCell(w, x, y)) + "\" libvterm \"" + ShowCell(ref.Cell(x, y)) + "\"\n";
      }
  Pos c = ShownCursor(w);
  if (why)
    *why += "cursor here " + std::to_string(c.x) + "," + std::to_string(c.y) + " libvterm " +
            std::to_string(ref.Cursor().x) + "," + std::to_string(ref.Cursor().y) + "\n";
  return same && c == ref.Cursor();
}

std::string FirstDifference(const std::string& s) {
  size_t lo = 0, hi = s.size();
  while (hi - lo > 1) {
    size_t m = (lo + hi) / 2;
    (SamePrefix(s, m) ? lo : hi) = m;
  }
  size_t from = hi > 120 ? hi - 120 : 0;
  std::string ctx;
  for (unsigned char c : s.substr(from, hi - from)) ctx += c == 033 ? std::string("\\e") : std::string(1, static_cast<char>(c));
  std::string why;
  SamePrefix(s, hi, &why);
  return "first difference after byte " + std::to_string(hi) + ", after: " + ctx + "\n" + why;
}

// Feeds the stream in chunks of varying size to both and compares.
void Compare(const std::string& name, const std::string& stream, uint32_t seed) {
  SCOPED_TRACE(name);
  ResetVtGlobals();
  use_altscreen = 1;
  VtWindow w(kCols, kRows, 100, UTF8);
  VTermScreenRef ref(kRows, kCols);
  ref.Feed(stream);  // difference 8
  std::mt19937 rng(seed);
  for (size_t i = 0; i < stream.size();) {
    size_t n = std::min<size_t>(stream.size() - i, 1 + rng() % 4096);
    w.Feed(std::string_view(stream).substr(i, n));
    i += n;
  }
  int diffs = 0;
  for (int y = 0; y < kRows && diffs < 5; y++) {
    for (int x = 0; x < kCols && diffs < 5; x++) {
      auto ours = OurCell(w, x, y), theirs = ref.Cell(x, y);
      if (ours != theirs) {
        ADD_FAILURE() << "cell " << x << "," << y << ": here \"" << ShowCell(ours)
                      << "\", libvterm \"" << ShowCell(theirs) << "\"";
        diffs++;
      }
    }
  }
  Pos c = ShownCursor(w);
  EXPECT_EQ(c, ref.Cursor());
  if (diffs) ADD_FAILURE() << FirstDifference(stream) << "\n" << w.Dump();
  ResetVtGlobals();
}

class Gen {
 public:
  explicit Gen(uint32_t seed) : rng_(seed) {}
  int Num(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<uint32_t>(hi - lo + 1)); }
  bool Chance(int pct) { return Num(1, 100) <= pct; }
  std::string Word() {
    static const char* const kWords[] = {"src", "build", "main.cpp", "README", "Makefile",
                                         "tests", "a.out", "include", "lib", "notes.txt"};
    return kWords[Num(0, 9)];
  }
  bool wide = true;  // double-width characters allowed (difference 10)
  // Text of n cells: mostly ASCII, with some Latin, CJK and combining marks.
  std::string Text(int n) {
    std::string s;
    int cells = 0;
    while (cells < n) {
      int k = Num(0, 99);
      if (k < 85 || n - cells < 2) {
        s += static_cast<char>(Num(0x21, 0x7e));
        cells++;
      } else if (k < 92) {
        s += "\xc3\xa9";  // é
        cells++;
      } else if (k < 97 && wide) {
        s += "\xe4\xb8\xad";  // a wide CJK character
        cells += 2;
      } else {
        s += "a\xcc\x81";  // a with a combining acute
        cells++;
      }
    }
    return s;
  }
  std::string Sgr() {
    static const char* const kSgr[] = {"\033[0m", "\033[1m", "\033[01;34m", "\033[01;32m",
                                       "\033[31m", "\033[4m", "\033[7m", "\033[38;5;208m",
                                       "\033[48;5;22m", "\033[1;33;44m", "\033[m"};
    return kSgr[Num(0, 10)];
  }

 private:
  std::mt19937 rng_;
};

std::string ShellSession(uint32_t seed) {
  Gen g(seed);
  std::string s;
  for (int cmd = 0; cmd < 400; cmd++) {
    s += "\033]0;user@host: ~/src\007";
    s += "\033[01;32muser@host\033[00m:\033[01;34m~/src\033[00m$ ";
    std::string typed = "ls --color " + g.Word();
    s += typed;
    if (g.Chance(30)) s += "\b\b\b";  // after text on the same row (difference 3)
    s += "\r\n";
    int lines = g.Num(0, 12);
    for (int l = 0; l < lines; l++) {
      int cols = g.Num(0, 4);
      for (int c = 0; c < cols; c++) {
        s += g.Sgr() + g.Word() + "\033[0m";
        s += c + 1 < cols ? "\t" : "";
      }
      if (g.Chance(15)) s += g.Text(g.Num(70, 200));  // long lines wrap
      s += "\r\n";
    }
    if (g.Chance(3)) s += "\033[H\033[2J";
    if (g.Chance(4)) {  // a pager on the alternate screen
      s += "\033[?1049h\033[H\033[2J";
      for (int l = 1; l <= 23; l++) s += "\033[" + std::to_string(l) + ";1H" + g.Text(g.Num(0, 79));
      s += "\033[24;1H\033[7m(END)\033[m\033[?1049l";
    }
    if (g.Chance(5)) s += "make: *** [all] Error 1\a\r\n";
  }
  return s;
}

std::string EditorRedraw(uint32_t seed) {
  Gen g(seed);
  std::string s = "\033[?1049h\033[22;0;0t\033[H\033[2J";
  for (int frame = 0; frame < 300; frame++) {
    int top = g.Num(1, 5), bot = g.Num(15, 23);
    s += "\033[" + std::to_string(top) + ";" + std::to_string(bot) + "r";
    s += "\033[" + std::to_string(g.Num(top, bot)) + ";1H";
    switch (g.Num(0, 5)) {
      case 0: s += "\033[" + std::to_string(g.Num(1, 3)) + "L"; break;
      case 1: s += "\033[" + std::to_string(g.Num(1, 3)) + "M"; break;
      case 2: s += "\033[" + std::to_string(bot) + ";1H\n\n"; break;
      case 3: s += "\033[" + std::to_string(top) + ";1H\033M\033M"; break;
      case 4: s += "\033[2S"; break;
      default: s += "\033[T"; break;
    }
    s += "\033[r";
    for (int l = 0; l < 6; l++) {
      s += "\033[" + std::to_string(g.Num(1, 24)) + ";" + std::to_string(g.Num(1, 70)) + "H";
      s += g.Sgr() + g.Text(g.Num(1, 30)) + "\033[m";
      s += g.Chance(50) ? "\033[K" : "";
    }
    s += "\033[24;1H\033[7m-- INSERT --\033[m\033[K";
    if (g.Chance(10)) s += "\0337\033[1;1H\033[2K\033(0lqqqqk\033(B\0338";
    if (g.Chance(10)) s += "\033[5;5H\033[4hINS\033[4l\033[3P\033[2@\033[4X";
  }
  return s;  // still on the alternate screen (difference 11)
}

std::string RandomSequences(uint32_t seed) {
  Gen g(seed);
  std::string s;
  auto num = [&](int lo, int hi) { return std::to_string(g.Num(lo, hi)); };
  bool region = false;
  for (int i = 0; i < 5000; i++) {
    switch (g.Num(0, 24)) {
      case 0: s += "\033[" + num(0, 30) + ";" + num(0, 90) + "H"; break;
      case 1: s += g.Text(g.Num(1, 100)); break;
      case 2: s += "\033[" + num(0, 2) + "J"; break;  // difference 13
      case 3: s += "\033[" + num(0, 2) + "K"; break;
      case 4: s += "\033[" + num(0, 20) + "X"; break;
      case 5: s += region ? "" : "\033[" + num(0, 10) + "@"; break;  // difference 14
      case 6: s += region ? "" : "\033[" + num(0, 10) + "P"; break;
      case 7: s += "\033[" + num(0, 5) + "L"; break;
      case 8: s += "\033[" + num(0, 5) + "M"; break;
      case 9:
        s += "\033[" + num(1, 12) + ";" + num(13, 24) + "r";
        region = true;
        break;
      case 10:
        s += "\033[r";
        region = false;
        break;
      case 11: s += "\r\n"; break;
      case 12: s += "\033M"; break;
      case 13: s += "\033D\033E"; break;
      case 14: s += g.Sgr(); break;
      case 15: s += "\033[" + num(1, 80) + "G\033[" + num(0, 30) + "C"; break;  // difference 2
      case 16: s += "\033[" + num(1, 80) + "G\033[" + num(0, 30) + "D"; break;
      case 17:  // difference 12
        s += "\033[" + num(1, 80) + "G" + (region ? "" : "\033[" + num(0, 30) + "A");
        break;
      case 18:
        s += "\033[" + num(1, 80) + "G" + (region ? "" : "\033[" + num(0, 30) + "B");
        break;
      case 19: s += "\033[" + num(1, 80) + "G\t"; break;
      case 20: s += "\033[" + num(1, 80) + "G\033[" + num(1, 3) + "S"; break;
      case 21: s += "\033[" + num(1, 80) + "G\033[" + num(1, 3) + "T"; break;
      case 22: s += g.Chance(50) ? "\0337" : "\0338"; break;
      case 23:
        g.wide = g.Chance(50);
        s += g.wide ? "\033[?7h" : "\033[?7l";
        break;
      default: s += "\033[" + num(1, 80) + "G\033[" + num(1, 24) + "d"; break;
    }
  }
  return s;
}

TEST(Differential, LongShellSessionWithColours) {
  for (uint32_t seed = 1; seed <= 4; seed++) Compare("shell seed " + std::to_string(seed), ShellSession(seed), seed);
}

TEST(Differential, FullScreenEditorRedraws) {
  for (uint32_t seed = 1; seed <= 4; seed++) Compare("editor seed " + std::to_string(seed), EditorRedraw(seed), seed);
}

TEST(Differential, RandomValidSequences) {
  for (uint32_t seed = 1; seed <= 8; seed++) Compare("random seed " + std::to_string(seed), RandomSequences(seed), seed);
}

}  // namespace
