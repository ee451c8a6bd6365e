// The harness itself, on ordinary programs: what they print must be
// rendered where and how a real terminal would show it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "session.h"

using e2e::kDefaultColor;
using e2e::Pos;
using e2e::Session;

// Runs small shell programs under Session and compares what it reports with what the programs are
// known to print, so that other tests can rely on its answers. Cells and cursor positions count
// from 0 with the column first, while escape sequences count from 1 and stty prints rows first;
// many expected values rest on that difference. Programs that must stay alive while they are
// examined wait in a read, and the test lets them go with a key. The last tests deal with the
// sandbox: its users, its directories and the clean-up when a Session is destroyed.
TEST(Harness, ScriptOutputIsRenderedWithPositionAndAttributes) {
  Session s({.cols = 40, .rows = 10});
  s.Start({"sh", "-c",
           "printf '\\033[2J\\033[3;5HHello \\033[1;31mbold red\\033[0m \\033[4;44munder\\033[0m'\n"
           "printf '\\033[6;1Hname? '\n"
           "read name\n"
           "printf '\\033[7mgot %s\\033[m\\n' \"$name\"\n"
           "read x\n"});
  ASSERT_TRUE(s.WaitForText("name? "));
  EXPECT_EQ(s.Row(2), "    Hello bold red under");
  // "name? " fills columns 0 to 5 of the sixth row, which leaves the cursor at column 6, row 5.
  EXPECT_EQ(s.Cursor(), (Pos{6, 5}));

  e2e::Cell plain = s.CellAt(4, 2);
  EXPECT_EQ(plain.text, "H");
  EXPECT_FALSE(plain.bold);
  EXPECT_EQ(plain.fg, kDefaultColor);
  // Hello starts at column 4 and ends at 8, so after a blank the bold text runs from 10 to 17 and
  // the underlined word starts at 19.
  e2e::Cell red = s.CellAt(10, 2);
  EXPECT_EQ(red.text, "b");
  EXPECT_TRUE(red.bold);
  EXPECT_EQ(red.fg, 1);
  EXPECT_EQ(red.bg, kDefaultColor);
  e2e::Cell under = s.CellAt(19, 2);
  EXPECT_EQ(under.text, "u");
  EXPECT_FALSE(under.bold);
  EXPECT_EQ(under.underline, 1);
  EXPECT_EQ(under.bg, 4);
  EXPECT_EQ(under.fg, kDefaultColor);
  EXPECT_EQ(s.CellAt(18, 2).underline, 0);
  // A cell that was never written reads as an empty string, not as a blank.
  EXPECT_EQ(s.CellAt(0, 0).text, "");

  s.Type("abc");
  s.WaitForRow(5, "name? abc");
  EXPECT_EQ(s.Cursor(), (Pos{9, 5}));
  s.TypeKey("Enter");
  // Enter moves to row 6, the answer is printed there, and its line feed takes the cursor to row
  // 7.
  s.WaitForCursor(Pos{0, 7});
  EXPECT_EQ(s.Row(6), "got abc");
  EXPECT_TRUE(s.CellAt(0, 6).reverse);
  EXPECT_TRUE(s.CellAt(6, 6).reverse);
  // "got abc" covers columns 0 to 6; the reset comes before the line feed, so column 7 is plain.
  EXPECT_FALSE(s.CellAt(7, 6).reverse);
  s.TypeKey("Enter");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(Harness, WideAndCombiningCharactersReadBackAsUtf8) {
  Session s({.cols = 20, .rows = 3});
  s.Start({"printf", "a\xe6\xbc\xa2z e\xcc\x81!"});
  s.WaitForText("z");
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_EQ(s.Row(0), "a\xe6\xbc\xa2z e\xcc\x81!");
  EXPECT_EQ(s.CellAt(1, 0).width, 2);
  // The wide character takes columns 1 and 2, so z is at 3. The accent shares the cell of its e at
  // column 5 and takes no column of its own.
  EXPECT_EQ(s.CellAt(3, 0).text, "z");
  EXPECT_EQ(s.CellAt(5, 0).text, "e\xcc\x81");
}

TEST(Harness, ResizeChangesSizeAndSignalsTheProgram) {
  Session s({.cols = 80, .rows = 24});
  // The signal may break off the read, so its failure is swallowed and the loop goes on; otherwise
  // the program could end before the second resize.
  s.Start({"sh", "-c",
           "trap 'stty size' WINCH\n"
           "stty size\n"
           "while :; do read x || :; done\n"});
  s.WaitForText("24 80");
  s.Resize(100, 30);
  EXPECT_EQ(s.Cols(), 100);
  EXPECT_EQ(s.Rows(), 30);
  // The trap runs on the signal alone; nothing is typed.
  s.WaitForText("30 100");
  s.Resize(50, 12);
  s.WaitForText("12 50");
}

struct KeyCase {
  const char* key;
  bool app_cursor;
  const char* bytes;  // as od -An -tx1 prints them
};

// googletest finds this by the type of its argument, so it must stay in the namespace of KeyCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const KeyCase& k, std::ostream* os) { *os << k.key << (k.app_cursor ? " (application mode)" : ""); }

class HarnessKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(HarnessKeys, KeySendsXtermBytes) {
  const KeyCase& k = GetParam();
  // Each byte takes two digits and a separator except after the last: "1b 5b 41" has 8 characters,
  // and (8 + 1) / 3 = 3.
  int len = static_cast<int>((std::string(k.bytes).size() + 1) / 3);
  Session s({.cols = 60, .rows = 3});
  // Raw mode must be on before "ready" appears, as the key is sent right after it. Otherwise the
  // terminal driver could turn the carriage return of Enter into a line feed or act on control
  // characters. head stops after the expected number of bytes, which ends the program.
  s.Start({"sh", "-c",
           std::string("stty raw -echo; printf '") + (k.app_cursor ? "\\033[?1h" : "\\033[?1l") +
               "ready'; exec head -c " + std::to_string(len) + " | od -An -tx1"});
  ASSERT_TRUE(s.WaitForText("ready"));
  s.TypeKey(k.key);
  EXPECT_EQ(s.WaitExit(), 0);
  // "ready" is printed without a line feed, and od puts a blank before each byte, so both end up
  // on row 0.
  EXPECT_EQ(s.Row(0), std::string("ready ") + k.bytes) << k.key;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HarnessKeys,
    ::testing::Values(KeyCase{"Enter", false, "0d"}, KeyCase{"Tab", false, "09"},
                      KeyCase{"S-Tab", false, "1b 5b 5a"}, KeyCase{"Escape", false, "1b"},
                      KeyCase{"Backspace", false, "7f"}, KeyCase{"Up", false, "1b 5b 41"},
                      KeyCase{"Up", true, "1b 4f 41"}, KeyCase{"Down", false, "1b 5b 42"},
                      KeyCase{"Right", true, "1b 4f 43"}, KeyCase{"Left", false, "1b 5b 44"},
                      KeyCase{"C-Up", false, "1b 5b 31 3b 35 41"}, KeyCase{"Home", false, "1b 5b 48"},
                      KeyCase{"Home", true, "1b 4f 48"}, KeyCase{"End", false, "1b 5b 46"},
                      KeyCase{"PageUp", false, "1b 5b 35 7e"}, KeyCase{"PageDown", false, "1b 5b 36 7e"},
                      KeyCase{"Insert", false, "1b 5b 32 7e"}, KeyCase{"Delete", false, "1b 5b 33 7e"},
                      KeyCase{"F1", false, "1b 4f 50"}, KeyCase{"F4", false, "1b 4f 53"},
                      KeyCase{"F5", false, "1b 5b 31 35 7e"}, KeyCase{"F10", false, "1b 5b 32 31 7e"},
                      KeyCase{"F12", false, "1b 5b 32 34 7e"}, KeyCase{"C-a", false, "01"},
                      KeyCase{"C-Space", false, "00"}, KeyCase{"C-[", false, "1b"}, KeyCase{"C-?", false, "7f"},
                      KeyCase{"M-x", false, "1b 78"}, KeyCase{"x", false, "78"}),
    [](const ::testing::TestParamInfo<KeyCase>& info) {
      std::string name;
      // Test names may hold only letters, digits and underscores, and must differ. "C-[" becomes
      // C_x91 and "C-?" becomes C_x63; the suffix keeps the two cases of Up apart.
      for (const char* p = info.param.key; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? std::string(1, *p)
                : *p == '-'                                  ? std::string("_")
                                                             : "x" + std::to_string(*p);
      return name + (info.param.app_cursor ? "_app" : "");
    });

TEST(Harness, TerminalAnswersQueriesAndCountsBellsAndTitle) {
  Session s({.cols = 40, .rows = 5});
  s.Start({"sh", "-c",
           "stty raw -echo; printf '\\033]2;my title\\007\\a\\a\\033[?25l\\033[3;7H\\033[6n'; "
           "exec head -c 6 | od -An -tx1"});
  // The cursor was put on row 3, column 7, so the answer is ESC [ 3 ; 7 R, the six bytes head
  // waits for.
  s.WaitForText("1b 5b 33 3b 37 52");
  // The \007 ends the title string and does not ring; only the two \a after it count.
  EXPECT_EQ(s.Bells(), 2);
  EXPECT_EQ(s.Title(), "my title");
  EXPECT_FALSE(s.CursorVisible());
  EXPECT_EQ(s.WaitExit(), 0);
}

struct ExitCase {
  const char* script;
  int status;
};

TEST(Harness, ExitStatusIsCollected) {
  // A program ended by a signal is reported the way a shell does it, as 128 plus the signal
  // number: 143 for SIGTERM.
  for (ExitCase c : {ExitCase{"exit 0", 0}, ExitCase{"exit 3", 3}, ExitCase{"kill -TERM $$", 128 + SIGTERM}}) {
    Session s({.cols = 20, .rows = 3});
    s.Start({"sh", "-c", c.script});
    EXPECT_EQ(s.WaitExit(), c.status) << c.script;
  }
}

TEST(Harness, ProgramsRunInPrivateDirectoriesWithACleanEnvironment) {
  Session s;
  e2e::RunResult env = s.Run({"sh", "-c", "echo $HOME $PLEXERDIR $TERM $SHELL $LANG ${STY-nosty}; pwd"});
  EXPECT_EQ(env.status, 0);
  EXPECT_EQ(env.output, s.Home() + " " + s.PlexerDir() + " xterm-256color /bin/sh C.UTF-8 nosty\n" + s.Home() + "\n");

  e2e::RunResult who = s.Run({"sh", "-c", "id -un; stat -c '%a %U' \"$HOME\" \"$PLEXERDIR\"; tty; exit 4"});
  EXPECT_EQ(who.status, 4);
  // When the tests run as root, the programs must run as plexertest. Otherwise the name is taken
  // from id itself, and the owners of the two directories are compared with it.
  std::string user = geteuid() == 0 ? "plexertest" : who.output.substr(0, who.output.find('\n'));
  EXPECT_NE(user, "root");
  EXPECT_EQ(who.output, user + "\n700 " + user + "\n700 " + user + "\nnot a tty\n");

  // The terminal of a session belongs to the user running in it.
  s.Start({"sh", "-c", "stat -c '%U' \"$(tty)\"; read x"});
  s.WaitForRow(0, user);
}

TEST(Harness, NewTerminalSharesTheSandbox) {
  Session s({.cols = 30, .rows = 4});
  s.Start({"sh", "-c", "echo one > \"$PLEXERDIR/mark\"; echo written; read x"});
  // The word is printed after the file is written, so the second terminal cannot look for the mark
  // too early.
  s.WaitForText("written");
  std::unique_ptr<Session> t = s.NewTerminal({.cols = 20, .rows = 3, .term = "vt100"});
  t->Start({"sh", "-c", "echo $TERM $(cat \"$PLEXERDIR/mark\"); stty size; read x"});
  // Waiting on one terminal reads the others too.
  s.WaitFor([&] { return t->Row(0) == "vt100 one" && t->Row(1) == "3 20"; }, "the second terminal");
  EXPECT_EQ(t->PlexerDir(), s.PlexerDir());
  t->Type("\r");
  EXPECT_EQ(t->WaitExit(), 0);
}

TEST(Harness, EveryProcessStartedIsKilledAndTheDirectoriesRemoved) {
  std::vector<pid_t> left;
  std::string dir;
  {
    Session s({.cols = 30, .rows = 4});
    dir = s.Home();
    // One child stays in the group, one escapes into a session of its own.
    s.Start({"sh", "-c", "sleep 600 & setsid sleep 600 & echo started; wait"});
    s.WaitForText("started");
    // The three are the shell, its child in the group and the one in its own session. The list is
    // kept outside the block because the Session is gone when it is checked.
    s.WaitFor([&] { left = s.Processes(); return left.size() == 3; }, "three processes");
  }
  // Signal 0 sends nothing and only asks whether the process exists. A zombie still counts as
  // existing, so the processes must have been reaped as well as killed.
  for (pid_t pid : left) EXPECT_NE(kill(pid, 0), 0) << pid << " survived";
  struct stat st;
  EXPECT_NE(stat(dir.c_str(), &st), 0) << dir << " is still there";
}

// A program that ran away from its terminal can only report to a file; the
// clean-up turns such a report into a test failure.
TEST(Harness, SanitizerReportsFailTheTest) {
  // The Session has to be destroyed inside the braces, as its clean-up raises the failure that the
  // macro catches. The shell code cuts the log path out of ASAN_OPTIONS: "a=1:log_path=/x/log:b=2"
  // gives /x/log, to which the process number is added.
  EXPECT_NONFATAL_FAILURE(
      {
        Session s;
        s.Run({"sh", "-c",
               "p=${ASAN_OPTIONS##*log_path=}; p=${p%%:*}; "
               "echo 'ERROR: AddressSanitizer: heap-buffer-overflow' > \"$p.$$\""});
      },
      "AddressSanitizer: heap-buffer-overflow");
}
