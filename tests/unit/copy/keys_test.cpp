// Key scripts over a fixed window memory: where the copy-mode cursor ends,
// what reaches the paste buffer and what the user is told.
#include <string>
#include <vector>

#include "copy_fixture.h"
#include "commands/input.h"

namespace {

// 20 columns, 10 lines of history (combined lines 0..9), 5 screen lines
// (10..14); the cursor stands at column 2 of the last screen line.
const std::vector<MemLine> kMemory = {
    {"alpha beta gamma"},      // 0
    {"line one"},              // 1
    {"foo.bar baz"},           // 2
    {"a(b) c"},                // 3
    {"12345678901234567890", true},  // 4, continues on 5
    {"continued"},             // 5
    {"  indented text"},       // 6
    {"UPPER lower MiXeD"},     // 7
    {"x ` y"},                 // 8
    {"the end of history"},    // 9
    {"$ ls -l"},               // 10: the screen
    {"total 0"},               // 11
    {"abc abc abc"},           // 12
    {"last screen"},           // 13
    {"$ "},                    // 14
};

// One key script and the state it must leave behind. Rows are filled by position, so the members
// with defaults stay last and most rows can stop at the message. cy and view_top count combined
// lines, 0 to 9 for the history and 10 to 14 for the screen, so a view_top of 10 means the view is
// not scrolled back.
struct KeyCase {
  const char* name;
  // Control keys are written as hex escapes. Where the next key is itself a hex digit the literal
  // is split, as in "\x12" "abc", because the escape would otherwise swallow the letters after it.
  const char* keys;
  // Copy mode still open: the cursor (and the view's top line unless -1);
  // closed: cx = -1.
  int cx, cy, view_top;
  // Compared in every row, also in those that leave copy mode open, where "" states that moving or
  // marking alone put nothing into the buffer.
  const char* copied;   // the paste buffer afterwards
  // Null means the messages are not checked, not that there were none.
  const char* message;  // a line the messages contain, or null
  // Empty means that no buffer is set up at all before the script runs.
  const char* preset = "";  // the paste buffer before
  // Copied into join_with_cr: the lines of a copy are then separated by "\r\n" instead of "\r",
  // and appended text by "\r\n" instead of "\n". A row that sets it has to spell out preset first.
  bool crlf = false;
  bool ignorecase = false;
};

const KeyCase kCases[] = {
    // Single moves and counts
    {"up", "k", 2, 13, 10, "", nullptr},
    {"count up", "3k", 2, 11, 10, "", nullptr},
    {"left clamps at the margin", "5h", 0, 14, 10, "", nullptr},
    {"right", "l", 3, 14, 10, "", nullptr},
    {"right clamps at the last column", "30l", 19, 14, 10, "", nullptr},
    {"down stops at the last line", "j", 2, 14, 10, "", nullptr},
    {"end of line", "k$", 10, 13, 10, "", nullptr},
    {"first non-blank", "8k^", 2, 6, 6, "", nullptr},
    {"left margin", "0", 0, 14, 10, "", nullptr},
    {"column jump", "7|", 6, 14, 10, "", nullptr},
    {"column jump without a count", "l|", 0, 14, 10, "", nullptr},
    {"next line start", "k\n", 0, 14, 10, "", nullptr},
    {"previous line start", "-", 0, 13, 10, "", nullptr},
    {"lines up to the first non-blank", "8-", 2, 6, 6, "", nullptr},
    {"next line at most the last", "+", 0, 14, 10, "", nullptr},
    {"plus with a count", "5k+", 0, 10, 9, "", nullptr},
    // Jumps
    {"top of the buffer, on the middle row", "g", 0, 0, 0, "", nullptr},
    {"last line without a count", "gG", 0, 14, 10, "", nullptr},
    {"line by number", "5G", 0, 4, 2, "", nullptr},
    {"top of the view", "H", 0, 10, 10, "", nullptr},
    {"middle of the view", "M", 0, 12, 10, "", nullptr},
    {"bottom of the view", "gL", 0, 4, 0, "", nullptr},
    {"percent", "50%", 0, 7, 5, "", nullptr},
    {"percent 34", "34%", 0, 4, 2, "", nullptr},
    {"percent 100 is 99 percent", "100%", 0, 14, 10, "", nullptr},
    {"percent 101 is the last line", "g101%", 0, 14, 10, "", nullptr},
    {"fifth digit of a count is a key", "20000", 0, 14, 10, "", nullptr},
    {"fifth digit 1 aborts", "20001", -1, 0, 0, "", "Copy mode aborted"},
    // Pages
    {"page up", "\x02", 2, 9, 9, "", nullptr},
    {"two pages up", "2\x02", 2, 4, 4, "", nullptr},
    {"page up and down", "\x02\x06", 2, 14, 10, "", nullptr},
    {"half page up keeps the row", "\x15", 2, 11, 7, "", nullptr},
    {"half page up and down", "\x15\x04", 2, 14, 10, "", nullptr},
    {"scroll the view down drags the cursor", "\x19", 2, 13, 9, "", nullptr},
    {"scroll back up leaves the cursor", "\x19\x05", 2, 13, 10, "", nullptr},
    // Words
    {"word forward", "gw", 6, 0, 0, "", nullptr},
    {"two words", "g2w", 11, 0, 0, "", nullptr},
    {"word forward into the next line", "g3w", 0, 1, 0, "", nullptr},
    {"end of word", "ge", 4, 0, 0, "", nullptr},
    {"back to the word start", "gwb", 0, 0, 0, "", nullptr},
    {"back over a line end", "gwww b", 11, 0, 0, "", nullptr},
    {"end of a one-letter word before punctuation", "4Ge", 1, 3, 1, "", nullptr},
    {"end of a WORD", "4GE", 3, 3, 1, "", nullptr},
    {"dots belong to words", "3Gw", 8, 2, 0, "", nullptr},
    {"WORD backward", "3GwB", 0, 2, 0, "", nullptr},
    // Marking and copying
    {"one line", "k0 $ ", -1, 0, 0, "last screen", "Copied 11 characters into buffer"},
    {"three lines", "3k0 2j$ ", -1, 0, 0, "total 0\rabc abc abc\rlast screen", nullptr},
    {"three lines with crlf", "3k0 2j$ ", -1, 0, 0, "total 0\r\nabc abc abc\r\nlast screen", nullptr, "",
     true},
    {"a wrapped line joins its continuation", "5G 6G$ ", -1, 0, 0, "12345678901234567890continued",
     nullptr},
    {"lines joined", "3k0 J2j$ ", -1, 0, 0, "total 0abc abc abclast screen", "Lines joined"},
    {"joined with blanks", "3k0 JJ2j$ ", -1, 0, 0, "total 0 abc abc abc last screen",
     "Lines joined with blanks"},
    {"joined with commas", "3k0 JJJ2j$ ", -1, 0, 0, "total 0,abc abc abc,last screen",
     "Lines joined with comma"},
    {"join mode wraps around", "3k0 JJJJj$ ", -1, 0, 0, "total 0\rabc abc abc", "Multiple lines (LF)"},
    {"margins", "3k2|c4|C0 j$ ", -1, 0, 0, "ota\rbc", nullptr},
    {"mark and cursor change places", "3k0 $o", 0, 11, 10, "", nullptr},
    {"swapped mark copies the same", "3k0 $o ", -1, 0, 0, "total 0", nullptr},
    {"a word with no mark", "2k5|W", -1, 0, 0, "abc", nullptr},
    {"a whole line", "2kY", -1, 0, 0, "abc abc abc", nullptr},
    {"two whole lines", "3k2Y", -1, 0, 0, "total 0\rabc abc abc", nullptr},
    {"y marks only", "2kyj$ ", -1, 0, 0, "abc abc abc\rlast screen", nullptr},
    {"the blank tail copies nothing", "  ", -1, 0, 0, "", "Copied 0 characters into buffer"},
    {"blank tail leaves the old buffer empty", "  ", -1, 0, 0, "", nullptr, "old"},
    {"append", "3k0 $A", -1, 0, 0, "one\ntotal 0", "Appended 7 characters to buffer", "one"},
    {"append with crlf", "3k0 $A", -1, 0, 0, "one\r\ntotal 0", nullptr, "one", true},
    {"append toggled on", "a3k0 $ ", -1, 0, 0, "one\ntotal 0", ":set append", "one"},
    {"append toggled off again", "aa3k0 $ ", -1, 0, 0, "total 0", ":set noappend", "one"},
    {"first mark", " ", 2, 14, 10, "", "First mark set - Column 3 Line 5"},
    // Other keys
    {"abort keeps the buffer", "q", -1, 0, 0, "keep", "Copy mode aborted", "keep"},
    {"at sign does nothing", "@k", 2, 13, 10, "", nullptr},
    {"position", "\x07", 2, 14, 10, "", "Column 3 Line 5(+10)"},
    {"position with margins", "c\x07", 2, 14, 10, "", "Column 3(3..20) Line 5(+10)"},
    {"line number margin", "v0", 8, 14, 10, "", ":set nu"},
    {"line number margin off", "vv0", 0, 14, 10, "", ":set nonu"},
    // Line search
    {"backward", "?ls\r", 2, 10, 10, "", nullptr},
    {"backward again finds nothing", "?ls\rn", 2, 10, 10, "", "Pattern not found"},
    {"forward", "g/abc\r", 0, 12, 8, "", nullptr},
    {"forward again", "g/abc\rn", 4, 12, 8, "", nullptr},
    {"forward past the last match", "g/abc\rnnn", 8, 12, 8, "", "Pattern not found"},
    {"backward takes the last match of a line", "?abc\r", 8, 12, 10, "", nullptr},
    {"forward from the last line", "/abc\r", 2, 14, 10, "", "Pattern not found"},
    {"case matters", "g/upper\r", 0, 0, 0, "", "Pattern not found"},
    {"ignorecase", "g/upper\r", 0, 7, 3, "", nullptr, "", false, true},
    {"ignorecase is for letters only", "g/@\r", 0, 0, 0, "", "Pattern not found", "", false, true},
    {"repeat before any search", "n", 2, 14, 10, "", "No previous pattern"},
    {"empty answer searches again", "g/abc\r/\r", 4, 12, 8, "", nullptr},
    {"cancelled prompt searches again", "g/abc\r/xy\x1b", 4, 12, 8, "", nullptr},
    {"a line search never crosses a line end", "g/90cont\r", 0, 0, 0, "", "Pattern not found"},
    // Incremental search
    {"incremental across a line end", "g\x13" "90cont\x1b", 18, 4, 1, "", nullptr},
    {"incremental backward", "\x12" "abc\x1b", 8, 12, 10, "", nullptr},
    {"incremental backward again", "\x12" "abc\x12\x1b", 4, 12, 10, "", nullptr},
    {"incremental cancelled returns", "\x12" "abc\x07", 2, 14, 10, "", nullptr},
    {"backspace undoes a failing character", "\x12" "abx\x08\x1b", 8, 12, 10, "", nullptr},
    {"carriage return does not end it", "\x12" "ab\rc\x1b", 8, 12, 10, "", nullptr},
    {"first ^S repeats the forward pattern", "g/abc\r\x13\x13\x1b", 4, 12, 9, "", nullptr},
    {"n repeats an incremental pattern", "\x12" "abc\x1bn", 4, 12, 10, "", nullptr},
    {"incremental ignorecase", "g\x13mixed\x1b", 12, 7, 4, "", nullptr, "", false, true},
};

// googletest finds this through argument-dependent lookup, so it has to stay in the namespace of
// KeyCase. Without it a failing parameter would be printed as the raw bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name << " \"" << AddXChars(c.keys, 256) << '"'; }

// The parameter comes in through WithParamInterface because CopyTest is already a fixture;
// TestWithParam would add a second testing::Test base.
class KeyScript : public CopyTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyScript, CursorBufferAndMessages) {
  const KeyCase& c = GetParam();
  // Both settings are globals and are assigned in every case, false included, so no row depends on
  // what an earlier one left in them.
  join_with_cr = c.crlf;
  search_ic = c.ignorecase;
  // The buffer takes over the string SaveStr returns. The length is stored beside it, and the last
  // member is the encoding, 0 here.
  if (*c.preset) owner.copybuffer = PasteRegister{SaveStr(c.preset), static_cast<int>(std::strlen(c.preset)), 0};
  MakeMemWindow(20, 5, 10, kMemory, 2, 4);
  std::string opened = Messages([&] { Open(); });
  // Columns and lines are told from 1, so column 2 and row 4 read as 3 and 5; +10 is the history
  // and (20,5) the window size.
  EXPECT_EQ(opened, "Copy mode - Column 3 Line 5(+10) (20,5)");
  std::string msgs = Type(c.keys);
  // Fetched only after the keys, since the script may have closed copy mode, which shows as null
  // here.
  MarkData* md = Mark();
  if (c.cx < 0) {
    EXPECT_EQ(md, nullptr) << "copy mode should have closed";
    EXPECT_EQ(win_->blocked, 0);
    // Leaving has to hand the input back to the window's own layer, as well as unblock the window.
    EXPECT_EQ(flayer, &win_->layer);
  } else {
    // Fatal, unlike the other checks, because the lines below dereference md.
    ASSERT_NE(md, nullptr) << "copy mode closed; messages: " << msgs;
    EXPECT_EQ(md->cx, c.cx);
    EXPECT_EQ(md->cy, c.cy);
    if (c.view_top >= 0) {
      EXPECT_EQ(md->view_top, c.view_top);
    }
    EXPECT_EQ(win_->blocked, 1);
  }
  EXPECT_EQ(Buffer(), c.copied);
  if (c.message) {
    // A substring search, since one script can give several messages: JJ passes through "Lines
    // joined" before "Lines joined with blanks", and the copy adds its own.
    EXPECT_NE(msgs.find(c.message), std::string::npos) << "messages: " << msgs;
  }
}

// googletest accepts only letters, digits and underscores in a parameter's name and requires the
// names to be unique, so "count up" becomes "count_up". Two rows whose names differ only in
// punctuation would collide.
std::string CaseName(const testing::TestParamInfo<KeyCase>& info) {
  std::string n;
  // The cast matters because isalnum is undefined for a negative char.
  for (const char* p = info.param.name; *p; p++) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

// Every row becomes a test of its own with a fresh fixture, and can be run alone by name, for
// example CopyMode/KeyScript.CursorBufferAndMessages/count_up.
INSTANTIATE_TEST_SUITE_P(CopyMode, KeyScript, testing::ValuesIn(kCases), CaseName);

}  // namespace
