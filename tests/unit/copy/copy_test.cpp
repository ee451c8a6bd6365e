// Copy mode beyond the key table: the history lookup, double-width
// characters, the key remapping, the commands, the string search and the
// incremental search's prompt.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/cmd_bind.h"
#include "commands/input.h"
#include "copy_fixture.h"
#include "unit/vt/test_window.h"
#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/encoding.h"
#include "vt/resize.h"
#include "vt/winmem.h"

namespace {

using CopyMode = CopyTest;

struct HistCase {
  const char* name;
  std::vector<MemLine> lines;  // history 4 lines, then the screen's 2
  int x;                       // cursor column on the last screen line
  int found;
  const char* buffer;
};

TEST_F(CopyMode, HistoryTakesTheRestOfTheMostRecentMatchingLine) {
  // For $ ls with the cursor at column 4, the character before it is s in column 3. Searched from
  // the newest line back, $ ls -la is the first with an s there, and its text from column 4 on,
  // -la with its leading blank, goes into the buffer.
  const HistCase cases[] = {
      {"same letter before the cursor",
       {{"$ ls -l /tmp"}, {"$ make"}, {"$ ls -la"}, {"$ cd"}, {"$ echo"}, {"$ ls"}}, 4, 1, " -la"},
      {"the character found is the last non-blank before the cursor",
       {{"$ ls -l"}, {"$ lx -q"}, {}, {}, {}, {"$ l "}}, 4, 1, " -q"},
      {"digits stand for each other",
       {{"cmd 1 alpha"}, {"cmd 7 beta"}, {"cmd x gamma"}, {}, {}, {"cmd 3"}}, 5, 1, " beta"},
      {"no character before the cursor: every line matches",
       {{"first"}, {"second"}, {}, {}, {}, {""}}, 0, 1, "second"},
      {"a matching line without text from the cursor on is passed over",
       {{"$ ls -l"}, {"$ l"}, {}, {}, {}, {"$ l"}}, 3, 1, "s -l"},
      {"nothing matches", {{"abc"}, {"xyz"}, {}, {}, {}, {"$ q"}}, 3, 0, "old"},
  };
  for (const HistCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A known old content shows that a lookup without a match leaves the buffer alone.
    owner.copybuffer = PasteRegister{SaveStr("old"), 3, 0};
    MakeMemWindow(20, 2, 4, c.lines, c.x, 1);
    EXPECT_EQ(GetHistory(), c.found);
    EXPECT_EQ(Buffer(), c.buffer);
    UserFreeCopyBuffer(&owner);
    // win_ holds one window only, so each case takes its own down; TearDown would see just the
    // last.
    ChangeWindowSize(win_, 0, 0, 0);
    windows = nullptr;
    delete win_;
    win_ = nullptr;
  }
}

// A UTF-8 window whose screen row 0 reads "a", a double-width character,
// "b" and a combined "e" + acute accent.
void WriteWide(Window* w) {
  mchar a = mchar_blank, wide = mchar_blank, b = mchar_blank;
  a.image = 'a';
  wide.image = 0x2d;  // U+4E2D
  wide.font = 0x4e;
  wide.dw_second = 0xff;
  b.image = 'b';
  MPutChar(w, &a, 0, 0);
  MPutChar(w, &wide, 1, 0);
  MPutChar(w, &b, 3, 0);
}

TEST_F(CopyMode, DoubleWidthCharactersMoveAndCopyAsOne) {
  MakeMemWindow(10, 3, 0, {}, 0, 0, UTF8);
  WriteWide(win_);
  Open();
  Type("l");
  EXPECT_EQ(Mark()->cx, 1);
  Type("l");
  EXPECT_EQ(Mark()->cx, 3) << "the right half is stepped over";
  Type("h");
  EXPECT_EQ(Mark()->cx, 2) << "one left lands on the right half";
  Type("h");
  EXPECT_EQ(Mark()->cx, 0) << "leaving a right half leftwards skips its left half";
  // 0 goes to the line's start, the first space sets the mark, $ goes to the last character, and
  // the second space copies and leaves copy mode, so Open is needed again.
  Type("0 $ ");
  EXPECT_EQ(Buffer(), "a\xe4\xb8\xad" "b");
  Open();
  // 3| counts columns from 1 and so lands on index 2, the right half.
  Type("3| $ ");
  EXPECT_EQ(Buffer(), "\xe4\xb8\xad" "b") << "a region starting on a right half takes the character";
}

TEST_F(CopyMode, LineDrawingFontIsDesignatedOnlyWithPastefont) {
  MakeMemWindow(10, 2, 0, {}, 0, 0);
  mchar q = mchar_blank;
  q.image = 'q';
  q.font = '0';
  mchar x = mchar_blank;
  x.image = 'x';
  MPutChar(win_, &x, 0, 0);
  MPutChar(win_, &q, 1, 0);
  MPutChar(win_, &q, 2, 0);
  MPutChar(win_, &x, 3, 0);
  Open();
  Type("0 $ ");
  EXPECT_EQ(Buffer(), "x\033(0qq\033(Bx");
  pastefont = 0;
  Open();
  Type("0 $ ");
  EXPECT_EQ(Buffer(), "xqqx");
}

struct EncodedOutput {
  int encoding;
  std::string output;  // what the program wrote
};

class CopyEncoded : public CopyTest, public testing::WithParamInterface<EncodedOutput> {};

TEST_P(CopyEncoded, CharactersAreCopiedInTheWindowsEncoding) {
  Window* w = MakeMemWindow(12, 2, 0, {}, 0, 0, GetParam().encoding);
  ResetWindow(w);
  const std::string& out = GetParam().output;
  // WriteString sends the bytes through the emulator instead of straight into memory, so decoding
  // on the way in and encoding on the copy must undo each other.
  WriteString(w, out.data(), static_cast<int>(out.size()));
  Open();
  Type("0 $ ");
  EXPECT_EQ(Buffer(), out);
}

// The literals are split before b because b is a hex digit: \xb1b would be read as one escape.
INSTANTIATE_TEST_SUITE_P(Encodings, CopyEncoded,
                         testing::Values(EncodedOutput{1, "a\xa4\xa2\x8e\xb1" "b"},  // eucJP: a あ ｱ b
                                         EncodedOutput{2, "a\x82\xa0\xb1" "b"},       // SJIS
                                         EncodedOutput{5, "a\xa4\xa4" "b"},            // Big5
                                         EncodedOutput{20, "a\xd6\xd0\x80" "b"},      // GBK, the euro sign
                                         EncodedOutput{6, "a\xd0\xd2" "b"}));          // KOI8-R

TEST_F(CopyMode, GreaterThanWritesTheBufferToTheExchangeFile) {
  char dir[] = "/tmp/copy-exchange-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string file = std::string(dir) + "/ex";
  RunLine("bufferfile " + file);
  MakeMemWindow(20, 3, 0, {{"first"}, {"second"}}, 0, 1);
  Open();
  // k goes up to the first line, 0 to its start, and the space sets the mark; j$ reaches the end
  // of the second line, and > copies and writes the file. The 12 characters are 5 for first, 1 for
  // the line break and 6 for second; the break is \r in the buffer and \n in the file.
  std::string msgs = Type("k0 j$>");
  EXPECT_EQ(Buffer(), "first\rsecond");
  EXPECT_NE(msgs.find("Copied 12 characters into buffer"), std::string::npos) << msgs;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr) << msgs;
  char buf[64] = {};
  size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  EXPECT_EQ(std::string(buf, n), "first\nsecond");
  unlink(file.c_str());
  rmdir(dir);
}

struct KeysCase {
  const char* text;
  int result;
  std::vector<std::pair<char, char>> maps;  // byte, what it acts as
};

TEST_F(CopyMode, CompileKeysGroupsAndSyntaxErrors) {
  // The key on the left gives the action and those after = trigger it; a colon separates groups,
  // except right after =, where it is itself the key. Groups before an error stay in force: h=x:j
  // returns -1, but x already acts as h.
  const KeysCase cases[] = {
      {"h=x", 0, {{'x', 'h'}, {'h', 'h'}}},
      {"h=x=y:j=z", 0, {{'x', 'h'}, {'y', 'h'}, {'z', 'j'}}},
      {"h=x:", 0, {{'x', 'h'}}},
      {"h", -1, {{'h', 'h'}}},
      {"h=", -1, {{'h', 'h'}}},
      {"h=x:j", -1, {{'x', 'h'}, {'j', 'j'}}},
      {"h=xy", -1, {{'x', 'h'}, {'y', 'y'}}},
      {"=x", -1, {{'x', 'x'}}},
      {"h=:", 0, {{':', 'h'}}},
  };
  for (const KeysCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::array<unsigned char, 256> tab{};
    // tab starts out as zeros; the empty string makes each byte stand for itself before the case
    // is applied.
    CompileKeys("", 0, tab.data());
    EXPECT_EQ(CompileKeys(c.text, static_cast<int>(std::strlen(c.text)), tab.data()), c.result);
    for (auto [from, to] : c.maps) EXPECT_EQ(tab[static_cast<unsigned char>(from)], to) << from;
  }
  std::array<unsigned char, 256> tab{};
  CompileKeys("j=k", 3, tab.data());
  CompileKeys("", 0, tab.data());
  EXPECT_EQ(tab['k'], 'k') << "an empty string resets";
}

TEST_F(CopyMode, MarkkeysRemapsTheKeysOfCopyMode) {
  MakeMemWindow(20, 3, 0, {{"one two"}}, 5, 0);
  EXPECT_EQ(Messages([] { RunLine("markkeys h"); }), ": markkeys: syntax error.");
  RunLine("markkeys h=q:$=e");
  Open();
  Type("q");
  ASSERT_NE(Mark(), nullptr) << "q moves left instead of aborting";
  EXPECT_EQ(Mark()->cx, 4);
  Type("e");
  EXPECT_EQ(Mark()->cx, 6) << "e acts as $";
  // The key table is consulted at each key, so clearing it gives q its usual meaning even in copy
  // mode that is already open.
  RunLine("markkeys \"\"");
  EXPECT_EQ(Type("q"), "Copy mode aborted");
}

TEST_F(CopyMode, CommandsOfCopyMode) {
  MakeMemWindow(20, 3, 5, {{"text"}}, 0, 0);
  // Column and line are counted from 1, +5 is the history above the screen, and 20,3 the window's
  // size.
  EXPECT_EQ(Messages([] { RunLine("copy"); }), "Copy mode - Column 1 Line 1(+5) (20,3)");
  EXPECT_TRUE(InMark());
  EXPECT_EQ(win_->blocked, 1);
  EXPECT_EQ(Messages([] { RunLine("copy"); }), "Must be on a window layer");
  EXPECT_EQ(Messages([] { RunLine("history"); }), ": history: display required");
  for (auto [line, want] : std::vector<std::pair<const char*, int>>{
           {"ignorecase", 1}, {"ignorecase", 0}, {"ignorecase on", 1}, {"ignorecase off", 0}}) {
    RunLine(line);
    EXPECT_EQ(search_ic, want) << line;
  }
  RunLine("crlf on");
  EXPECT_EQ(join_with_cr, 1);
  RunLine("crlf");
  EXPECT_EQ(join_with_cr, 0);
  Type("q");
  EXPECT_EQ(win_->blocked, 0);
}

TEST_F(CopyMode, HorspoolSearchFindsFirstBytesInBothDirections) {
  // 10 columns: "abcabc" then a line "  ABC".
  MakeMemWindow(10, 3, 0, {{"abcabc"}, {"  ABC"}, {"xyz"}}, 0, 0);
  Open();
  int end = 30;
  struct Bm {
    const char* pat;
    int start, dir, ic, want;
  };
  // Positions are row * 10 + column, with 30 just past the end. Ignoring case, abc from 4 on is
  // found at 12, row 1 column 2; otherwise it is not found at all. Backwards, abc from 5 gives the
  // 3 where it starts, and an empty pattern matches at its start position.
  const Bm cases[] = {
      {"abc", 0, 1, 0, 0},   {"abc", 1, 1, 0, 3},   {"abc", 4, 1, 0, -1}, {"abc", 5, -1, 0, 3},
      {"abc", 2, -1, 0, 0},  {"ABC", 0, 1, 0, 12},  {"abc", 4, 1, 1, 12}, {"c  ", 0, 1, 0, 5},
      {"c    ", 0, 1, 0, 5}, {"    ", 6, 1, 0, 6},  {"xyz", 0, 1, 0, 20}, {"z", 29, -1, 0, 22},
      {"", 7, 1, 0, 7},      {"yz", 29, 1, 0, -1},  {"ab", -1, 1, 0, -1}, {"C", 29, -1, 1, 14},
      {"bca", 9, -1, 0, 1},
  };
  for (const Bm& c : cases) {
    search_ic = c.ic;
    EXPECT_EQ(is_bm(c.pat, static_cast<int>(std::strlen(c.pat)), c.start, end, c.dir), c.want)
        << '"' << c.pat << "\" from " << c.start << " dir " << c.dir << " ic " << c.ic;
  }
}

// Browsing and searching a long scrollback that output has barely reached
// reads its never-written lines as blanks and makes none of them.
TEST_F(CopyMode, NeverWrittenScrollbackIsReadWithoutBeingMade) {
  Window* w = MakeMemWindow(10, 2, 3000, {}, 0, 0);
  mline* ml = CombinedLine(w, 2999);
  ASSERT_NE(ml, nullptr);
  std::memcpy(ml->image, "needle", 6);
  Open();
  ASSERT_NE(Mark(), nullptr);
  Type("g");
  EXPECT_EQ(Mark()->cy, 0);
  Type("G");
  int end = 3002 * 10;
  EXPECT_EQ(is_bm("needle", 6, 0, end, 1), 2999 * 10);
  EXPECT_EQ(is_bm("hay", 3, end - 1, end, -1), -1);
  EXPECT_EQ(HistLinesStored(w), 1);
  EXPECT_EQ(HistBlocksMade(w), 1);
  Type("\033");
}

// Joins the prompt and the text typed so far; flayer's data is read as an InpData only while
// InInput holds, hence the check first.
std::string Prompt() {
  if (!InInput()) return "(no prompt)";
  auto* d = static_cast<InpData*>(flayer->data);
  return std::string(d->prompt) + std::string(d->inp.buf, static_cast<size_t>(d->inp.len));
}

TEST_F(CopyMode, IncrementalPromptShowsDirectionAndFailure) {
  MakeMemWindow(20, 3, 2, {{"abc"}, {"abd"}, {""}, {""}, {"$ "}}, 2, 2);
  Open();
  Type("\x12");
  EXPECT_EQ(Prompt(), "I-search backward: ");
  Type("ab");
  EXPECT_EQ(Prompt(), "I-search backward: ab");
  EXPECT_EQ(Mark()->cy, 1);
  Type("c");
  EXPECT_EQ(Prompt(), "I-search backward: abc");
  EXPECT_EQ(Mark()->cy, 0);
  Type("x");
  EXPECT_EQ(Prompt(), "failing I-search backward: abcx");
  EXPECT_EQ(Mark()->cy, 0) << "the cursor stays on the last match";
  Type("\x08");
  EXPECT_EQ(Prompt(), "I-search backward: abc");
  Type("\x13");
  EXPECT_EQ(Prompt(), "failing I-search: abc");
  Type("\x0b");
  EXPECT_EQ(Prompt(), "I-search backward: ");
  EXPECT_EQ(Mark()->cx, 2);
  EXPECT_EQ(Mark()->cy, 4) << "^K returns to the start";
  Type("\x1b");
  EXPECT_TRUE(InMark());
}

TEST_F(CopyMode, IncrementalSearchIgnoresKeysBeyondItsLimits) {
  MakeMemWindow(120, 3, 0, {{std::string(110, 'a')}}, 0, 2);
  Open();
  Type("\x12" + std::string(150, 'a'));
  MarkData* md = Mark();
  ASSERT_NE(md, nullptr);
  // Of the 150 letters 99 are kept; the line has 110, so the search itself does not fail.
  EXPECT_EQ(md->search_len, 99);
  EXPECT_EQ(std::strlen(md->search_text), 99u);
  Type(std::string(150, '\x12'));
  // The 150 repeats are cut off where the record of typed keys reaches 200.
  EXPECT_EQ(md->typed_len, 200);
  Type("\x1b");
}

}  // namespace
