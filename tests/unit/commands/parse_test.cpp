/*
 * Checks how command text becomes a running command: splitting a line into arguments, checking
 * argument counts, dispatching by permission and context, and converting argument text into
 * values. DoParse feeds raw lines to Parse, RunParser feeds ready-made argument lists to the value
 * parsers, and the later tests go through RunLine, DoAction and Colonfin. Messages wraps the calls
 * so that reported text can be compared along with results. The tests steer the code through
 * globals such as rc_name, display, windows and EffectiveAclUser. Where a global or list link
 * points at an object local to a test, the test clears it before that object dies.
 */
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmdtest.h"
#include "core/identity.h"
#include "core/misc.h"

namespace {

using Args = std::vector<std::string>;

struct ParseResult {
  int n = 0;
  Args args;
  std::string msg;
};

// Runs Parse on a private, writable copy of the line and returns copies of the tokens. bufsize is
// the space Parse is told it has, so tests can make variable expansion run out of room.
ParseResult DoParse(const std::string& line, int bufsize = 256) {
  std::vector<char> buf(static_cast<size_t>(bufsize), 0);
  // At most bufsize - 1 bytes are copied into the zeroed buffer, so the text stays terminated; a
  // longer line would be cut silently.
  std::memcpy(buf.data(), line.data(), std::min(line.size(), buf.size() - 1));
  char* args[MAXARGS];
  int argl[MAXARGS];
  ParseResult r;
  r.msg = Messages([&] { r.n = Parse(buf.data(), bufsize, args, argl); });
  // Arguments may contain NUL bytes, so each string is built from the reported length rather than
  // up to the first NUL. The copies also have to be made before buf goes away.
  for (int i = 0; i < r.n; i++) r.args.emplace_back(args[i], static_cast<size_t>(argl[i]));
  if (r.n > 0) {
    // Callers walk the argument list up to a null pointer, so Parse must store one after the last
    // token.
    EXPECT_EQ(args[r.n], nullptr) << line;
  }
  return r;
}

class ParseTest : public CmdTest {
 protected:
  // Provides a variable with a value, one that is not set and one that is set but empty; the
  // expansion cases depend on all three.
  void SetUp() override {
    CmdTest::SetUp();
    setenv("PLX_HOME", "/home/tst", 1);
    unsetenv("PLX_UNSET");
    setenv("PLX_EMPTY", "", 1);
  }
};

// Covers splitting, quoting, variables, escapes, caret notation and comments. Octal escapes take
// up to three digits, so \0101 is \010 (backspace) followed by a plain 1. A caret masks the next
// character to a control code, so in "x^ y" the caret and space become NUL and the token
// continues. Single quotes switch off variables, backslashes and carets, while double quotes leave
// them working. A # starts a comment only at the start of a token.
TEST_F(ParseTest, Tokenizer) {
  struct Case {
    const char* line;
    Args args;
  };
  const Case cases[] = {
      {"echo a b", {"echo", "a", "b"}},
      {"  \techo\t a  ", {"echo", "a"}},
      {"echo a\n", {"echo", "a"}},
      {"echo \"a b\" c", {"echo", "a b", "c"}},
      {"echo 'a b'\"c d\"e", {"echo", "a bc de"}},
      {"echo '$PLX_HOME'", {"echo", "$PLX_HOME"}},
      {"echo \"$PLX_HOME\"", {"echo", "/home/tst"}},
      {"echo $PLX_HOME/x", {"echo", "/home/tst/x"}},
      {"echo ${PLX_HOME}x", {"echo", "/home/tstx"}},
      {"echo a$PLX_UNSET.b", {"echo", "a.b"}},
      {"echo a${PLX_EMPTY}b", {"echo", "ab"}},
      {"echo $ $- a$", {"echo", "$", "$-", "a$"}},
      {"echo \\$PLX_HOME", {"echo", "$PLX_HOME"}},
      {"echo \\033[m", {"echo", "\033[m"}},
      {"echo \\0", {"echo", std::string(1, '\0')}},
      {"echo a\\0b", {"echo", std::string("a\0b", 3)}},
      {"echo \\0101", {"echo", "\b1"}},
      {"echo \\101\\7", {"echo", "A\a"}},
      {"echo \\q \\\\ \\\" \\' \\# \\^A", {"echo", "\\q", "\\", "\"", "'", "#", "^A"}},
      {"echo '\\033' \"\\033\"", {"echo", "\\033", "\033"}},
      {"echo ^M ^? ^a ^@x", {"echo", "\r", "\177", "\001", std::string("\0x", 2)}},
      {"echo '^M' \"^M\" a^", {"echo", "^M", "\r", "a^"}},
      {"echo x^ y", {"echo", std::string("x\0y", 3)}},
      {"echo a#b", {"echo", "a#b"}},
      {"echo a #b c", {"echo", "a"}},
      {"echo \"#\" x", {"echo", "#", "x"}},
      {"!ls -l", {"exec", "ls", "-l"}},
      {"! ls", {"exec", "ls"}},
      {"echo !x", {"echo", "!x"}},
      {"echo \"\" ''", {"echo", "", ""}},
  };
  for (const Case& c : cases) {
    ParseResult r = DoParse(c.line);
    EXPECT_EQ(r.args, c.args) << c.line;
    // The count is compared separately because DoParse builds args from it, and a quoted empty
    // string still counts as an argument.
    EXPECT_EQ(r.n, static_cast<int>(c.args.size())) << c.line;
    EXPECT_EQ(r.msg, "") << c.line;
  }
}

// A result of 0 covers both an empty or comment line and a syntax error; only the message tells
// them apart. In "$:cl" the name is refused because the closing colon is absent.
TEST_F(ParseTest, LinesThatRunNothing) {
  struct Case {
    const char* line;
    const char* msg;
  };
  const Case cases[] = {
      {"", ""},
      {"   \t", ""},
      {"# a comment", ""},
      {"   #echo x", ""},
      {"echo \"abc", ": Missing \" quote."},
      {"echo 'abc", ": Missing ' quote."},
      {"echo 'a\"b", ": Missing ' quote."},
      {"echo ${PLX_HOME", ": bad variable name."},
      {"echo ${", ": bad variable name."},
      {"echo $:", ": bad variable name."},
      {"echo $:cl", ": bad variable name."},
  };
  for (const Case& c : cases) {
    ParseResult r = DoParse(c.line);
    EXPECT_EQ(r.n, 0) << c.line;
    EXPECT_EQ(r.msg, c.msg) << c.line;
  }
}

// rc_name is put in front of the colon in parser messages; when it is empty, as in the other
// parser cases, the message starts with the bare colon.
TEST_F(ParseTest, ContextStringStartsParseMessages) {
  rc_name = "/home/u/.plexerrc";
  EXPECT_EQ(DoParse("echo \"x").msg, "/home/u/.plexerrc: Missing \" quote.");
}

// The buffer is 1024 bytes so that only the token count can be the limit: 63 tokens take 126
// characters, and the added "b" is the 64th. Going over refuses the whole line rather than
// dropping the surplus.
TEST_F(ParseTest, SixtyThreeArgumentsAndNoMore) {
  std::string line;
  for (int i = 0; i < 63; i++) line += "a ";
  EXPECT_EQ(DoParse(line, 1024).n, 63);
  ParseResult r = DoParse(line + "b", 1024);
  EXPECT_EQ(r.n, 0);
  EXPECT_EQ(r.msg, ": too many tokens.");
}

// The 40-character value turns the 16-character line into 47 characters plus a terminator, which
// fits in 64 bytes but not in 40. Expanding it twice needs 82 characters and fails in 64 as well.
// A failed expansion yields no arguments at all.
TEST_F(ParseTest, ExpansionMovesTheRestOfTheLineOrReportsNoSpace) {
  std::string v(40, 'v');
  setenv("PLX_LONG", v.c_str(), 1);
  // Fits only after the rest of the line is moved to the end of the buffer.
  ParseResult r = DoParse("e $PLX_LONG tail", 64);
  EXPECT_EQ(r.args, (Args{"e", v, "tail"}));
  EXPECT_EQ(r.msg, "");
  r = DoParse("e $PLX_LONG tail", 40);
  EXPECT_EQ(r.n, 0);
  EXPECT_EQ(r.msg, ": no space left for variable expansion.");
  r = DoParse("e $PLX_LONG$PLX_LONG", 64);
  EXPECT_EQ(r.n, 0);
  EXPECT_EQ(r.msg, ": no space left for variable expansion.");
}

// Without a display the variables fall back to "unknown" and -1, and a $:name: capability expands
// to nothing. With one, they come from its terminal name, size and capability table.
TEST_F(ParseTest, DisplayVariables) {
  EXPECT_EQ(DoParse("e $TERM $COLUMNS $LINES").args, (Args{"e", "unknown", "-1", "-1"}));
  EXPECT_EQ(DoParse("e x$:cl:y").args, (Args{"e", "xy"}));
  auto d = std::make_unique<Display>();
  std::snprintf(d->termname, sizeof d->termname, "%s", "xterm");
  d->width = 80;
  d->height = 24;
  char cl[] = "\033[H\033[J";
  d->caps[T_cl].str = cl;
  d->caps[T_co].num = 80;
  display = d.get();
  EXPECT_EQ(DoParse("e $TERM ${COLUMNS}x $LINES").args, (Args{"e", "xterm", "80x", "24"}));
  // String and numeric capabilities both expand to text. The unset ce leaves only the dot that
  // follows it.
  EXPECT_EQ(DoParse("e $:cl: $:co: $:ce:.").args, (Args{"e", "\033[H\033[J", "80", "."}));
  // d is destroyed when the test returns, so the global must not keep pointing at it.
  display = nullptr;
}

// Calls CheckArgNum directly with nargs dummy words, so only the count matters and no command
// runs. The rows sit on both sides of each command's limits.
TEST_F(ParseTest, ArgumentCounts) {
  struct Case {
    const char* cmd;
    int nargs;
    const char* msg;  // empty: accepted
  };
  const Case cases[] = {
      {"version", 0, ""},
      {"version", 1, ": version: no arguments required"},
      {"escape", 0, ": escape: one argument required"},
      {"escape", 2, ": escape: one argument required"},
      {"select", 1, ""},
      {"select", 2, ": select: no or one argument required"},
      {"number", 2, ": number: no or one argument required"},
      {"echo", 0, ": echo: one or two arguments required"},
      {"echo", 2, ""},
      {"termcap", 1, ": termcap: two or three arguments required"},
      {"register", 3, ": register: two or four arguments required"},
      {"register", 4, ""},
      {"help", 1, ": help: no or two arguments required"},
      {"command", 1, ": command: no or two arguments required"},
      {"hardcopy", 3, ": hardcopy: no, one or two argument required"},
      {"height", 4, ": height: no, one, two or three argument required"},
      {"height", 3, ""},
      {"acladd", 0, ": acladd: one, two, three or four argument required"},
      {"acladd", 5, ": acladd: one, two, three or four argument required"},
      {"at", 1, ": at: at least two arguments required"},
      {"at", 7, ""},
      {"bind", 0, ": bind: at least one argument required"},
      {"plexer", 0, ""},
      {"plexer", 30, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> words(static_cast<size_t>(c.nargs), "x");
    std::vector<char*> argv;
    // The pointers refer into words, which must not be resized or changed after this loop.
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    int nr = FindCommnr(c.cmd);
    // Stops the test before a negative number from a failed lookup can be passed on to
    // CheckArgNum.
    ASSERT_GE(nr, 0) << c.cmd;
    int got = 0;
    std::string msg = Messages([&] { got = CheckArgNum(nr, argv.data()); });
    EXPECT_EQ(msg, c.msg) << c.cmd << " " << c.nargs;
    // CheckArgNum returns the number of arguments when it accepts them and -1 when it reports an
    // error.
    EXPECT_EQ(got, *c.msg ? -1 : c.nargs) << c.cmd << " " << c.nargs;
  }
}

// Runs whole lines with neither display nor window set up, so commands needing one must refuse.
// Error texts carry the rc_name prefix, while the normal output of version does not.
TEST_F(ParseTest, DispatchChecks) {
  Window w;
  std::snprintf(version, sizeof version, "%s", "1.2.03 (test)");
  struct Case {
    const char* line;
    const char* rc;
    const char* msg;
  };
  const Case cases[] = {
      {"frobnicate 1", "", ": unknown command 'frobnicate'"},
      {"frobnicate", "/etc/plexerrc", "/etc/plexerrc: unknown command 'frobnicate'"},
      {"split", "/home/u/.plexerrc", "/home/u/.plexerrc: split: display required"},
      {"clear", "", ": clear: window required"},
      {"stuff x", "", ": stuff: display or window required"},
      {"select 1 2", "-X", "-X: select: no or one argument required"},
      {"version", "", "plexer 1.2.03 (test)"},
      {"msgwait 1.5 2", "", ": msgwait: one argument required"},
  };
  for (const Case& c : cases) {
    rc_name = c.rc;
    EXPECT_EQ(Messages([&] { RunLine(c.line); }), c.msg) << c.line;
  }
}

// DoAction must check EffectiveAclUser even when there is no display to take a user from. bob is
// refused, the owner is accepted, and a null user on entry to RunLine means the owner.
TEST_F(ParseTest, PermissionIsCheckedWithoutADisplay) {
  AclUser bob;
  std::snprintf(bob.u_name, sizeof bob.u_name, "%s", "bob");
  owner.u_next = &bob;
  EffectiveAclUser = &bob;
  std::snprintf(version, sizeof version, "%s", "1.2.03 (test)");
  Action act;
  act.cmd_number = RC_VERSION;
  EXPECT_EQ(Messages([&] { DoAction(&act, -1); }), ": version: permission denied (user bob)");
  // The owner is let through.
  EffectiveAclUser = &owner;
  EXPECT_EQ(Messages([&] { DoAction(&act, -1); }), "plexer 1.2.03 (test)");
  // Lines without a display run for the owner.
  EffectiveAclUser = nullptr;
  EXPECT_EQ(Messages([] { RunLine("version"); }), "plexer 1.2.03 (test)");
  // Running a line as the owner must not leave that user set for later commands.
  EXPECT_EQ(EffectiveAclUser, nullptr);
  // bob lives on this test's stack, so he has to be unlinked from the global user list before
  // returning.
  owner.u_next = nullptr;
}

// Covers a default-constructed Action and the number NCOMMS, which is past the valid commands.
// Both must be ignored silently, since a key without a binding is normal.
TEST_F(ParseTest, UnboundAndOutOfRangeActionsDoNothing) {
  Action act;
  EXPECT_EQ(Messages([&] { DoAction(&act, 0); }), "");
  act.cmd_number = NCOMMS;
  EXPECT_EQ(Messages([&] { DoAction(&act, 0); }), "");
}

// Runs a value parser on one argument list and returns its result, value
// and message.
struct Parsed {
  int rc;
  int value;
  std::string msg;
  // Lets one EXPECT_EQ compare result, value and message together.
  bool operator==(const Parsed&) const = default;
};
// Gives the test framework readable text for a mismatch, for example: -1 7 'message'.
std::ostream& operator<<(std::ostream& o, const Parsed& p) { return o << p.rc << " " << p.value << " '" << p.msg << "'"; }

// start is stored in the value before parsing, so a test can see that a refused argument leaves
// the old value alone. words is taken by value because the parsers get writable char pointers,
// which stay valid only during this call.
template <class F>
Parsed RunParser(int nr, Args words, int start, F parser) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  Action act;
  act.cmd_number = nr;
  act.args = argv.data();
  Parsed p{0, start, ""};
  p.msg = Messages([&] { p.rc = parser(&act, &p.value); });
  return p;
}

// ParseNum takes whole numbers, while ParseNum1000 takes decimals and returns thousandths,
// rounded: 1.23456 gives 1235 and 0.0005 gives 1. Values too large for an int are clamped, so
// 2147484, which would scale to 2147484000, becomes 2147483647. Each failure keeps the starting 7.
TEST_F(ParseTest, NumberParsers) {
  struct Case {
    Args args;
    Parsed num;
    Parsed num1000;
  };
  const char* one = ": msgwait: invalid argument. Give one argument.";
  const char* numeric = ": msgwait: invalid argument. Give numeric argument.";
  const char* fp = ": msgwait: invalid argument. Give floating point argument.";
  const Case cases[] = {
      {{"2"}, {0, 2, ""}, {0, 2000, ""}},
      {{"1.5"}, {-1, 7, numeric}, {0, 1500, ""}},
      {{"0.0005"}, {-1, 7, numeric}, {0, 1, ""}},
      {{"0.0004"}, {-1, 7, numeric}, {0, 0, ""}},
      {{"1.23456"}, {-1, 7, numeric}, {0, 1235, ""}},
      {{".25"}, {-1, 7, numeric}, {0, 250, ""}},
      {{"1.2.3"}, {-1, 7, numeric}, {-1, 7, fp}},
      {{"1x"}, {-1, 7, numeric}, {-1, 7, fp}},
      {{"-1"}, {-1, 7, numeric}, {-1, 7, fp}},
      {{""}, {-1, 7, one}, {-1, 7, one}},
      {{}, {-1, 7, one}, {-1, 7, one}},
      {{"1", "2"}, {-1, 7, one}, {-1, 7, one}},
      {{"99999999999"}, {0, 2147483647, ""}, {0, 2147483647, ""}},
      {{"2147483"}, {0, 2147483, ""}, {0, 2147483000, ""}},
      {{"2147484"}, {0, 2147484, ""}, {0, 2147483647, ""}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunParser(RC_MSGWAIT, c.args, 7, ParseNum), c.num) << (c.args.empty() ? "-" : c.args[0]);
    EXPECT_EQ(RunParser(RC_MSGWAIT, c.args, 7, ParseNum1000), c.num1000) << (c.args.empty() ? "-" : c.args[0]);
  }
}

// With no argument ParseOnOff refuses, but ParseSwitch flips the lowest bit and keeps the others:
// 1 becomes 0 and 2 becomes 3. Both match the words in lower case only.
TEST_F(ParseTest, SwitchParsers) {
  const char* bad = ": wrap: invalid argument. Give 'on' or 'off'";
  struct Case {
    Args args;
    int start;
    Parsed onoff;
    Parsed sw;
  };
  const Case cases[] = {
      {{"on"}, 0, {0, 1, ""}, {0, 1, ""}},
      {{"off"}, 1, {0, 0, ""}, {0, 0, ""}},
      {{}, 1, {-1, 1, bad}, {0, 0, ""}},
      {{}, 2, {-1, 2, bad}, {0, 3, ""}},
      {{"yes"}, 0, {-1, 0, bad}, {-1, 0, bad}},
      {{"ON"}, 0, {-1, 0, bad}, {-1, 0, bad}},
      {{"on", "off"}, 0, {-1, 0, bad}, {-1, 0, bad}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunParser(RC_WRAP, c.args, c.start, ParseOnOff), c.onoff);
    EXPECT_EQ(RunParser(RC_WRAP, c.args, c.start, ParseSwitch), c.sw);
  }
}

TEST_F(ParseTest, SaveStrAndBase) {
  // The string must come from the heap because ParseSaveStr replaces it, and the test frees
  // whatever s holds at the end.
  char* s = SaveStr("old");
  Args a{"new"};
  std::vector<char*> argv{a[0].data(), nullptr};
  Action act;
  act.cmd_number = RC_SHELL;
  act.args = argv.data();
  EXPECT_EQ(ParseSaveStr(&act, &s), 0);
  EXPECT_STREQ(s, "new");
  argv[0] = nullptr;
  // A missing argument must be detected before the old string is given up; the next check reads it
  // again.
  EXPECT_EQ(Messages([&] { EXPECT_EQ(ParseSaveStr(&act, &s), -1); }), ": shell: one argument required.");
  EXPECT_STREQ(s, "new");
  std::free(s);

  // ParseBase converts digit by digit, so octal 777 is 7*64 + 7*8 + 7 = 511. The colon is the
  // character just after '9' in ASCII and must not pass as a digit. Errors leave the starting 5 in
  // place.
  struct Case {
    const char* text;
    int base;
    Parsed r;
  };
  const Case cases[] = {
      {"777", 8, {0, 511, ""}},
      {"8", 8, {-1, 5, ": umask: argument is not octal."}},
      {"", 8, {-1, 5, ": umask: empty argument."}},
      {"fF", 16, {0, 255, ""}},
      {"12", 10, {0, 12, ""}},
      {"1:", 10, {-1, 5, ": umask: argument is not decimal."}},
  };
  for (const Case& c : cases) {
    const char* bname = c.base == 8 ? "octal" : c.base == 16 ? "hex" : "decimal";
    Parsed p{0, 5, ""};
    act.cmd_number = RC_UMASK;
    p.msg = Messages([&] { p.rc = ParseBase(&act, c.text, &p.value, c.base, bname); });
    EXPECT_EQ(p, c.r) << c.text;
  }
}

// IsNum looks for a character that is not a digit of the base, so an empty string counts as a
// number. Callers that need a value have to test for emptiness themselves.
TEST_F(ParseTest, IsNumMeansDigitsOnly) {
  struct Case {
    const char* s;
    int base;
    bool num;
  };
  const Case cases[] = {{"123", 10, true}, {"", 10, true},   {"1:2", 10, false}, {":", 10, false},
                        {"12a", 10, false}, {"777", 8, true}, {"8", 8, false},    {" 1", 10, false}};
  for (const Case& c : cases) EXPECT_EQ(IsNum(c.s, c.base), c.num) << c.s;

  struct ColonCase {
    const char* s;
    bool num;
    const char* head;
    const char* tail;
  };
  // The split is at the last colon, so "1:2:x" gives "1:2" and "x". It happens even when the head
  // is not a number; the result only says whether the head is numeric.
  const ColonCase ccases[] = {{"3:title", true, "3", "title"},
                              {"/opt/a:b/prog", false, "/opt/a", "b/prog"},
                              {"1:2:x", false, "1:2", "x"},
                              {"12", true, "12", ""},
                              {"vi", false, "vi", ""}};
  for (const ColonCase& c : ccases) {
    char s[32], p[32] = "junk";
    // IsNumColon cuts the string in place, so it needs a writable copy. p starts as "junk" to show
    // that it is overwritten with an empty string when there is no colon.
    std::snprintf(s, sizeof s, "%s", c.s);
    EXPECT_EQ(IsNumColon(s, 10, p, sizeof p), c.num) << c.s;
    EXPECT_STREQ(s, c.head);
    EXPECT_STREQ(p, c.tail);
  }
  // A tail longer than its buffer is cut to fit: four bytes hold "abc" and the terminator.
  char s[] = "1:abcdef", p[4];
  IsNumColon(s, 10, p, sizeof p);
  EXPECT_STREQ(p, "abc");
}

// A number is accepted without such a window existing: 39 comes back as 39, while 40 is out of
// range and gives -1. Other text is matched against titles, where a leading part is enough, so "v"
// finds vim, number 3.
TEST_F(ParseTest, WindowLookup) {
  Window w[3];
  const char* titles[] = {"bash", "vim", "bashful"};
  int numbers[] = {0, 3, 7};
  char tb[3][16];
  for (int i = 0; i < 3; i++) {
    std::snprintf(tb[i], sizeof tb[i], "%s", titles[i]);
    w[i].title = tb[i];
    w[i].number = numbers[i];
    // The links fix the search order, which decides between titles sharing a prefix.
    w[i].next = i < 2 ? &w[i + 1] : nullptr;
  }
  windows = &w[0];
  struct Case {
    const char* s;
    int n;
  };
  // Most recently shown first: "bas" finds bash before bashful.
  const Case cases[] = {{"3", 3}, {"39", 39}, {"vim", 3}, {"bash", 0}, {"bashf", 7},
                        {"bas", 0}, {"v", 3},  {"zzz", -1}, {"40", -1}, {"1x", -1}};
  for (const Case& c : cases) EXPECT_EQ(WindowByNoN(c.s), c.n) << c.s;
  EXPECT_EQ(WindowByNumber("12"), 12);
  EXPECT_EQ(WindowByNumber("1:2"), -1);
  EXPECT_EQ(RunParser(RC_SELECT, {"vim"}, -1, ParseWinNum), (Parsed{0, 3, ""}));
  EXPECT_EQ(RunParser(RC_SELECT, {"nope"}, -1, ParseWinNum),
            (Parsed{-1, -1, ": select: invalid argument. Give window number or name."}));
  EXPECT_EQ(RunParser(RC_SELECT, {}, -1, ParseWinNum), (Parsed{-1, -1, ": select: one argument required."}));
  // The list is made of local windows, so the global head is cleared before they go out of scope.
  windows = nullptr;
}

}  // namespace

namespace {

// The first line grows from 8 characters of variable to 200, more than the caller's string has
// room for, so it can only work in a larger buffer. The 3000-character argument must arrive whole.
TEST_F(ParseTest, ColonLinesShortAndLong) {
  // Short lines get room for expansion; long ones are parsed in place.
  setenv("PLX_MID", std::string(200, 'm').c_str(), 1);
  std::string line = "bind x stuff $PLX_MID";
  EXPECT_EQ(Messages([&] { Colonfin(line.data(), static_cast<int>(line.size()), nullptr); }), "");
  ASSERT_EQ(ktab['x'].cmd_number, RC_STUFF);
  EXPECT_EQ(std::string(ktab['x'].args[0]), std::string(200, 'm'));

  std::string big = "bind y stuff " + std::string(3000, 'b');
  std::vector<char> buf(big.begin(), big.end());
  // The vector copied from the string has no terminator, so one is added; the length passed to
  // Colonfin does not include it.
  buf.push_back(0);
  EXPECT_EQ(Messages([&] { Colonfin(buf.data(), static_cast<int>(big.size()), nullptr); }), "");
  ASSERT_EQ(ktab['y'].cmd_number, RC_STUFF);
  EXPECT_EQ(ktab['y'].arg_lengths[0], 3000);

  // Parsed in place, this line has only the 8 characters of $PLX_MID and its terminator to hold
  // 200, so expansion fails.
  std::string over = "bind E stuff " + std::string(3000, 'b') + "$PLX_MID";
  buf.assign(over.begin(), over.end());
  buf.push_back(0);
  EXPECT_EQ(Messages([&] { Colonfin(buf.data(), static_cast<int>(over.size()), nullptr); }),
            ": no space left for variable expansion.");
  // The line was refused before bind ran, so the key stays unbound.
  EXPECT_EQ(ktab['E'].cmd_number, RC_ILLEGAL);
  EXPECT_EQ(Messages([] { Colonfin(nullptr, 0, nullptr); }), "");
}

// The lines fail at different stages: command lookup, argument count, the command's own checks and
// tokenizing. The final valid bind shows that none of these failures stops later lines.
TEST_F(ParseTest, BadLinesLeaveTheSessionGoing) {
  // Each refused line reports and the next one still runs.
  const char* lines[] = {"frob", "bind", "escape abcdef", "maptimeout x", "echo \"x", "bind n next"};
  std::string all = Messages([&] {
    for (const char* l : lines) RunLine(l);
  });
  // Messages joins successive messages with newlines, so this also checks their order and that the
  // successful bind adds nothing.
  EXPECT_EQ(all,
            ": unknown command 'frob'\n"
            ": bind: at least one argument required\n"
            ": two characters required after escape.\n"
            ": maptimeout: invalid argument. Give numeric argument.\n"
            ": Missing \" quote.");
  EXPECT_EQ(ktab['n'].cmd_number, RC_NEXT);
}

}  // namespace
