/*
 * Feeds word lists to ParseCommandLine and checks the index it returns and the globals it sets.
 * Parses that succeed run in this process, so the startup state is reset before each; those that
 * print and exit run in a death-test child, where their output and exit code are matched.
 * ParseEscape and AddReattachLevel return their results directly and are covered by small tables
 * without the fixture.
 */
#include "core/cmdline.h"
#include "core/settings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "windows/window.h"

namespace {

// argv storage that outlives the parse (the globals point into it).
struct Argv {
  std::vector<std::string> words;
  std::vector<char*> ptrs;
  explicit Argv(std::vector<std::string> w) : words(std::move(w)) {
    // Points into words, so words must not change afterwards. Short strings keep their text inside
    // the string object, so a copied Argv would still point at the original's.
    for (auto& s : words) ptrs.push_back(s.data());
    ptrs.push_back(nullptr);
  }
  // Counted from words, because ptrs holds one more entry, the null that ends argv.
  int argc() const { return static_cast<int>(words.size()); }
  char** argv() { return ptrs.data(); }
};

// Comparing as std::string checks the text, where two char pointers would compare addresses; a
// null global shows up as a readable mismatch.
std::string Str(const char* s) { return s ? s : "(null)"; }

struct ParseCase {
  std::vector<std::string> args;
  int first;  // index of the first non-option word
  // Takes no arguments and reads the globals, so it must run straight after its own parse.
  std::function<void()> check;
};

class CmdlineTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetStartupState(); }
};

TEST_F(CmdlineTest, OptionsSetTheirGlobals) {
  // The number counts the program name and the words taken as options: "-r foo -S bar" gives 4,
  // leaving bar as the command. In "-fnxq" n turns flow off, x is skipped and q still sets
  // quietflag. "-D" alone gives dflag 2, but together with -d, in either order, it gives 1.
  const std::vector<ParseCase> cases = {
      {{"plexer"}, 1, [] { EXPECT_EQ(default_startup, 1); }},
      {{"plexer", "-q"}, 2, [] { EXPECT_EQ(default_startup, 0); EXPECT_EQ(quietflag, 1); }},
      {{"plexer", "-dRq"}, 2, [] { EXPECT_EQ(dflag, 1); EXPECT_EQ(rflag, 2); EXPECT_EQ(quietflag, 1); }},
      {{"plexer", "-r", "-r"}, 3, [] { EXPECT_EQ(rflag, 3); }},
      {{"plexer", "-R", "-r"}, 3, [] { EXPECT_EQ(rflag, 3); }},
      {{"plexer", "-R", "-R"}, 3, [] { EXPECT_EQ(rflag, 4); }},
      {{"plexer", "-r", "-R"}, 3, [] { EXPECT_EQ(rflag, 4); }},
      {{"plexer", "-x"}, 2, [] { EXPECT_EQ(rflag, 1); EXPECT_EQ(xflag, 1); }},
      {{"plexer", "-D"}, 2, [] { EXPECT_EQ(dflag, 2); }},
      {{"plexer", "-d", "-D"}, 3, [] { EXPECT_EQ(dflag, 1); }},
      {{"plexer", "-D", "-d"}, 3, [] { EXPECT_EQ(dflag, 1); }},
      // -d takes a name only as the last word; -r takes it anywhere.
      {{"plexer", "-d", "-r", "name"}, 4,
       [] { EXPECT_EQ(dflag, 1); EXPECT_EQ(rflag, 1); EXPECT_EQ(Str(SockMatch), "name"); }},
      {{"plexer", "-d", "name", "vi"}, 2, [] { EXPECT_EQ(SockMatch, nullptr); }},
      {{"plexer", "-d", "name"}, 3, [] { EXPECT_EQ(Str(SockMatch), "name"); }},
      // -S does not consume a word once a name is set.
      {{"plexer", "-r", "foo", "-S", "bar"}, 4, [] { EXPECT_EQ(Str(SockMatch), "foo"); }},
      {{"plexer", "-dmS", "name"}, 3,
       [] { EXPECT_EQ(dflag, 1); EXPECT_EQ(mflag, 1); EXPECT_EQ(Str(SockMatch), "name"); }},
      {{"plexer", "-S", "sess", "-m"}, 4, [] { EXPECT_EQ(Str(SockMatch), "sess"); EXPECT_EQ(mflag, 1); }},
      // A flow or login sub-letter skips exactly one more character.
      {{"plexer", "-fnxq"}, 2, [] { EXPECT_EQ(nwin_options.flow, 0); EXPECT_EQ(quietflag, 1); }},
      {{"plexer", "-f"}, 2, [] { EXPECT_EQ(nwin_options.flow, 1); }},
      {{"plexer", "-fa"}, 2, [] { EXPECT_EQ(nwin_options.flow, 4); }},
      {{"plexer", "-fy"}, 2, [] { EXPECT_EQ(nwin_options.flow, 1); }},
      {{"plexer", "-l"}, 2, [] { EXPECT_EQ(nwin_options.login, 1); }},
      {{"plexer", "-l0"}, 2, [] { EXPECT_EQ(nwin_options.login, 0); }},
      {{"plexer", "-la"}, 2, [] { EXPECT_EQ(nwin_options.login, 3); }},
      // -ls / -list: rest of the word ignored, next word is the name whatever it is.
      {{"plexer", "-ls", "x"}, 3, [] { EXPECT_EQ(lsflag, 1); EXPECT_EQ(Str(SockMatch), "x"); }},
      {{"plexer", "-list", "-q"}, 3, [] { EXPECT_EQ(lsflag, 1); EXPECT_EQ(Str(SockMatch), "-q"); EXPECT_EQ(quietflag, 0); }},
      // -wipe reads i and p as options: a preselect of "e".
      {{"plexer", "-wipe"}, 2,
       [] { EXPECT_EQ(lsflag, 1); EXPECT_EQ(wipeflag, 1); EXPECT_EQ(iflag, 1); EXPECT_EQ(Str(preselect), "e"); }},
      {{"plexer", "-U"}, 2, [] { EXPECT_EQ(nwin_options.encoding, 8); }},
      {{"plexer", "-U", "-U"}, 3, [] { EXPECT_EQ(nwin_options.encoding, 0); }},
      {{"plexer", "-T", "abcdefghijklmnopqrstuvwxyz012345"}, 3,
       [] { EXPECT_STREQ(plexerterm, "abcdefghijklmnopqrstuvwxyz012345"); EXPECT_EQ(nwin_options.term, plexerterm); }},
      {{"plexer", "-c", "file"}, 3, [] { EXPECT_EQ(Str(RcFileName), "file"); }},
      {{"plexer", "-cfile", "vi"}, 2, [] { EXPECT_EQ(Str(RcFileName), "file"); }},
      {{"plexer", "-p3"}, 2, [] { EXPECT_EQ(Str(preselect), "3"); }},
      {{"plexer", "-e^Bb"}, 2, [] { EXPECT_EQ(DefaultEsc, 2); EXPECT_EQ(DefaultMetaEsc, 'b'); }},
      {{"plexer", "-e", ""}, 3, [] { EXPECT_EQ(DefaultEsc, -1); EXPECT_EQ(DefaultMetaEsc, -1); }},
      {{"plexer", "-h", "200", "-t", "top", "-s", "/bin/zsh"}, 7,
       [] { EXPECT_EQ(nwin_options.hist_height, 200); EXPECT_EQ(Str(nwin_options.title), "top"); EXPECT_EQ(Str(ShellProg), "/bin/zsh"); }},
      {{"plexer", "-hq", "50"}, 3, [] { EXPECT_EQ(nwin_options.hist_height, 50); EXPECT_EQ(quietflag, 1); }},
      {{"plexer", "-aiLOAX"}, 2,
       [] { EXPECT_EQ(nwin_options.all_caps, 1); EXPECT_EQ(iflag, 1); EXPECT_EQ(nwin_options.logging, 1);
            EXPECT_EQ(force_vt, 0); EXPECT_EQ(adaptflag, 1); EXPECT_EQ(cmdflag, 1); }},
      {{"plexer", "--", "-x", "y"}, 2, [] { EXPECT_EQ(rflag, 0); }},
      {{"plexer", "-", "vi"}, 2, [] {}},
      {{"plexer", "vi", "-x"}, 1, [] { EXPECT_EQ(rflag, 0); }},
      {{"-plexer"}, 1, [] { EXPECT_EQ(rflag, 4); EXPECT_EQ(xflag, 1); EXPECT_EQ(Str(ShellProg), "/bin/sh"); }},
  };
  for (const ParseCase& c : cases) {
    std::string label;
    for (const auto& w : c.args) label += w + " ";
    SCOPED_TRACE(label);
    // SetUp runs once for the whole table, so without this a row would start from the last one's
    // flags, and repeated -r would add up across rows.
    ResetStartupState();
    Argv a(c.args);
    EXPECT_EQ(ParseCommandLine(a.argc(), a.argv()), c.first);
    // Must stay inside the loop body: globals such as SockMatch can point into a, which is
    // destroyed when the iteration ends.
    c.check();
  }
}

struct ExitCase {
  std::vector<std::string> args;
  std::string expected;  // a line the program prints
  bool usage;            // the usage text comes first
};

// Escapes a literal for the death-test regular expression.
std::string Literal(const std::string& s) {
  std::string out;
  for (char c : s) {
    // Unescaped, the brackets in "[-opts]" would be read as a character set and match a single
    // character.
    if (std::strchr("\\^$.|?*+()[]{}", c)) out += '\\';
    out += c;
  }
  return out;
}

// Version and help requests exit with 1 as well, so they share the table with the errors.
TEST_F(CmdlineTest, ErrorsPrintTheirTextAndExitOne) {
  const std::vector<ExitCase> cases = {
      {{"plexer", "-z"}, "Error: Unknown option -z", true},
      {{"plexer", "-qzy"}, "Error: Unknown option qzy", true},
      {{"plexer", "--foo"}, "Error: Unknown option --foo", true},
      {{"plexer", "-h", "-5"}, "Error: -h: -5: negative scrollback size?", true},
      {{"plexer", "-c"}, "Error: Specify an alternate rc-filename with -c", true},
      {{"plexer", "-S"}, "Error: Specify session-name with -S", true},
      {{"plexer", "-S", ""}, "Error: Empty session-name?", true},
      {{"plexer", "-s"}, "Error: Specify shell with -s", true},
      {{"plexer", "-t"}, "Error: Specify a new window-name with -t", true},
      {{"plexer", "-T"}, "Error: Specify terminal-type with -T", true},
      {{"plexer", "-p"}, "Error: Specify a window to preselect with -p", true},
      {{"plexer", "-e"}, "Error: Specify command characters with -e", true},
      {{"plexer", "-fx"}, "Error: Unknown flow option -x", true},
      {{"plexer", "-lz"}, "Error: z: Unknown suboption to -l", true},
      {{"plexer", "-T", "abcdefghijklmnopqrstuvwxyz0123456"}, "-T: terminal name too long. (max. 32 char)", false},
      {{"plexer", "-e", "^1x"}, "Two characters are required with -e option, not '^1x'.", false},
      {{"plexer", "-e", "abc"}, "Two characters are required with -e option, not 'abc'.", false},
      {{"plexer", "-v"}, "Plexer version 1.", false},
      {{"plexer", "-q", "--version"}, "Plexer version 1.", false},
      {{"myplexer", "--help"}, "Use: myplexer [-opts] [cmd [args]]\n or: myplexer -r [host.tty]", false},
  };
  for (const ExitCase& c : cases) {
    // Reads the second word, so each row needs at least one argument after the program name.
    SCOPED_TRACE(c.args[1]);
    std::string re = Literal(c.expected);
    // Allows any text, line breaks included, between the usage heading and the error, and so fixes
    // their order.
    if (c.usage) re = "Options:(.|\n)*" + re;
    // Death tests match standard error, hence the dup2 onto descriptor 1. If the parser returns
    // instead of exiting, exit(0) fails the expected code 1. The child's changes to globals do not
    // reach this process.
    EXPECT_EXIT(
        {
          dup2(2, 1);  // the texts go to standard output
          ResetStartupState();
          Argv a(c.args);
          ParseCommandLine(a.argc(), a.argv());
          std::exit(0);
        },
        ::testing::ExitedWithCode(1), re);
  }
}

// Matches a phrase of the usage text alone, where "-h -5" also gets an error line. The child
// inherits the state that SetUp has reset.
TEST_F(CmdlineTest, MissingScrollbackArgumentGivesBareUsage) {
  EXPECT_EXIT(
      {
        dup2(2, 1);
        Argv a({"plexer", "-h"});
        ParseCommandLine(a.argc(), a.argv());
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "Change command characters");
}

TEST(ParseEscape, CharacterForms) {
  struct Case {
    const char* arg;
    int rc, esc, meta;
  };
  // A caret makes a control character, so ^A is 1 and ^? is 127, but a caret at the very end
  // stands for itself. A backslash takes octal digits and keeps the low byte: \477 is 0x13f and
  // becomes 0x3f. An empty string succeeds with -1 for both. Rows with -1 as rc have filler zeros,
  // which are not compared.
  const Case cases[] = {
      {"^Aa", 0, 1, 'a'},     {"\\001a", 0, 1, 'a'}, {"^@^@", 0, 0, 0},   {"^?x", 0, 127, 'x'},
      {"ab", 0, 'a', 'b'},    {"x^", 0, 'x', '^'},   {"\\\\\\q", 0, '\\', 'q'}, {"\\477b", 0, 0x3f, 'b'},
      {"\\12\\7", 0, 10, 7},  {"^1x", -1, 0, 0},     {"abc", -1, 0, 0},   {"a", -1, 0, 0},
      {"^a^b^c", -1, 0, 0},   {"", 0, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    // No successful row expects 99, so an output that was left unset is noticed.
    int esc = 99, meta = 99;
    ASSERT_EQ(ParseEscape(c.arg, &esc, &meta), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(esc, c.esc);
      EXPECT_EQ(meta, c.meta);
    }
  }
}

// From 0 the level becomes the number added, 1 for -r and 2 for -R. From the nonzero levels tested
// it becomes that number plus 2, whatever it was before, so 3 and 2 give 4, not 5.
TEST(ReattachLevel, ArithmeticOfRepeatedOptions) {
  EXPECT_EQ(AddReattachLevel(0, 1), 1);
  EXPECT_EQ(AddReattachLevel(0, 2), 2);
  EXPECT_EQ(AddReattachLevel(1, 1), 3);
  EXPECT_EQ(AddReattachLevel(2, 1), 3);
  EXPECT_EQ(AddReattachLevel(2, 2), 4);
  EXPECT_EQ(AddReattachLevel(3, 2), 4);
}

}  // namespace
