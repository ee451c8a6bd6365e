// Keys as a user types them: function and cursor keys reach the window as
// the emulated terminal's sequences, the command character runs bound
// commands, a lone escape is passed on after the timeout, and bad commands
// are told without ending anything.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "session.h"

using e2e::Session;

namespace {

// Shows every byte its terminal sends in a visible form: ESC as \e, other
// control bytes as ^X.  "|" ends a case and starts the next numbered line,
// so "#3 \e[A|" says exactly what arrived for the fourth case.  ">" and "<"
// switch application cursor-key and keypad mode on and off, ^D ends the
// program.
constexpr const char* kEcho = R"perl(
$| = 1;
system("stty raw -echo");
my $n = 0;
print "ready\r\n#0 ";
while (sysread(STDIN, my $c, 1)) {
  my $o = ord $c;
  if ($c eq "|") { $n++; print "|\r\n#$n "; }
  elsif ($c eq ">") { print "\e[?1h\e="; }
  elsif ($c eq "<") { print "\e[?1l\e>"; }
  elsif ($o == 4) { exit 0; }
  elsif ($o == 27) { print "\\e"; }
  elsif ($o < 32) { printf "^%c", $o + 64; }
  elsif ($o == 127) { print "^?"; }
  elsif ($o > 127) { printf "\\%03o", $o; }
  else { print $c; }
}
)perl";

e2e::Options Plain() {
  e2e::Options o;
  o.env = {"PLEXERRC", "SYSPLEXERRC=/nonexistent/sysrc"};
  return o;
}

class Keys : public ::testing::Test {
 protected:
  std::string WriteRc(const std::string& text) {
    std::string path = s.Home() + "/rc";
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), 0644);
    return path;
  }
  // Starts plexer with the echo program in its window, optionally with a
  // configuration file.
  bool StartEcho(const std::string& rc = "") {
    std::vector<std::string> argv = {PLEXER_BIN};
    if (!rc.empty()) argv.insert(argv.end(), {"-c", WriteRc(rc)});
    argv.insert(argv.end(), {"/usr/bin/perl", "-e", kEcho});
    return s.Start(argv) && s.WaitForText("#0 ");
  }
  // Ends the current case and waits until its line reads exactly `want`.
  bool Expect(const std::string& want) {
    s.Type("|");
    std::string line = "#" + std::to_string(n_) + " " + want + "|";
    n_++;
    return s.WaitForText(line);
  }

  Session s{Plain()};
  int n_ = 0;
};

TEST_F(Keys, CursorAndFunctionKeysArriveAsTheWindowTerminalsSequences) {
  ASSERT_TRUE(StartEcho());
  struct Case {
    const char* key;
    const char* normal;
    const char* app;
  };
  const Case cases[] = {
      {"Up", "\\e[A", "\\eOA"},        {"Down", "\\e[B", "\\eOB"},      {"Right", "\\e[C", "\\eOC"},
      {"Left", "\\e[D", "\\eOD"},      {"Home", "\\e[1~", "\\e[1~"},    {"End", "\\e[4~", "\\e[4~"},
      {"Insert", "\\e[2~", "\\e[2~"},  {"Delete", "\\e[3~", "\\e[3~"},  {"PageUp", "\\e[5~", "\\e[5~"},
      {"PageDown", "\\e[6~", "\\e[6~"}, {"F1", "\\eOP", "\\eOP"},       {"F2", "\\eOQ", "\\eOQ"},
      {"F3", "\\eOR", "\\eOR"},        {"F4", "\\eOS", "\\eOS"},        {"F5", "\\e[15~", "\\e[15~"},
      {"F6", "\\e[17~", "\\e[17~"},    {"F7", "\\e[18~", "\\e[18~"},    {"F8", "\\e[19~", "\\e[19~"},
      {"F9", "\\e[20~", "\\e[20~"},    {"F10", "\\e[21~", "\\e[21~"},   {"F11", "\\e[23~", "\\e[23~"},
      {"F12", "\\e[24~", "\\e[24~"},   {"Backspace", "^?", "^?"},       {"Enter", "^M", "^M"},
      {"KP0", "0", "\\eOp"},          {"KP5", "5", "\\eOu"},          {"KP9", "9", "\\eOy"},
      {"KP+", "+", "\\eOk"},          {"KP-", "-", "\\eOm"},          {"KP*", "*", "\\eOj"},
      {"KP/", "/", "\\eOo"},          {"KP.", ".", "\\eOn"},          {"KPEnter", "^M", "\\eOM"},
      // Keys with no capability pass through as the terminal sent them.
      {"M-x", "\\ex", "\\ex"},          {"C-Up", "\\e[1;5A", "\\e[1;5A"}, {"S-F5", "\\e[15;2~", "\\e[15;2~"},
  };
  for (int app = 0; app < 2; app++) {
    s.Type(app ? ">" : "<");
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.key) + (app ? " in application mode" : " in normal mode"));
      s.Type("x");
      s.TypeKey(c.key);
      s.Type("y");
      ASSERT_TRUE(Expect(std::string("x") + (app ? c.app : c.normal) + "y"));
    }
  }
  // Bytes that only begin a key's sequence, with more in the same read.
  struct Bytes {
    const char* typed;
    const char* got;
  };
  const Bytes partials[] = {
      {"\033Oz", "\\eOz"},          // a broken sequence is delivered as it came
      {"\033\033OA", "\\e\\eOA"},   // the second escape starts the key afresh
      {"\033[1x", "\\e[1x"},
      {"a\033OPb", "a\\eOPb"},
  };
  for (const Bytes& b : partials) {
    SCOPED_TRACE(b.got);
    s.Type(b.typed);
    ASSERT_TRUE(Expect(b.got));
  }
  s.TypeKey("C-d");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(Keys, CommandCharacterRunsTheBoundCommand) {
  ASSERT_TRUE(StartEcho("bind y stuff \"bound text\"\n"
                        "bind e escape ^Tt\n"
                        "bind m maptimeout\n"
                        "bind N mapnotnext\n"));
  s.TypeKey("C-a");
  s.Type("y");
  ASSERT_TRUE(Expect("bound text"));
  // The meta key sends the command character itself.
  s.TypeKey("C-a");
  s.Type("a");
  ASSERT_TRUE(Expect("^A"));
  // An unbound key does nothing and leaves nothing pending.
  s.TypeKey("C-a");
  s.Type("jx");
  ASSERT_TRUE(Expect("x"));
  // Commands amid typed text in one read.
  s.Type("1\001y2\001a3");
  ASSERT_TRUE(Expect("1bound text2^A3"));
  // The command character ending one read, its key in the next: the "z"
  // read with it is shown before the key is typed.
  s.Type("z\001");
  ASSERT_TRUE(s.WaitForText("#" + std::to_string(n_) + " z"));
  s.Type("y");
  ASSERT_TRUE(Expect("zbound text"));
  s.TypeKey("C-a");
  s.Type("m");
  EXPECT_TRUE(s.WaitForRow(s.Rows() - 1, "maptimeout is 300ms"));
  // The key after mapnotnext arrives as the terminal sent it.
  s.TypeKey("C-a");
  s.Type("N");
  s.TypeKey("Up");
  s.TypeKey("Up");
  ASSERT_TRUE(Expect("\\eOA\\e[A"));
  // A new command character: ^A is typed input, ^T t the literal ^T.
  s.TypeKey("C-a");
  s.Type("e");
  s.Type("\001\024t\024y");
  ASSERT_TRUE(Expect("^A^Tbound text"));
  s.TypeKey("C-d");
  EXPECT_EQ(s.WaitExit(), 0);
}

// A partial key sequence followed by nothing is passed on after
// maptimeout, without another key to push it out.
TEST_F(Keys, PartialSequenceIsPassedOnAfterTheTimeout) {
  ASSERT_TRUE(StartEcho("bind s maptimeout 50\n"
                        "bind l maptimeout 600000\n"));
  auto passed_on = [&](const char* typed, const std::string& got) {
    SCOPED_TRACE(got);
    s.Type(typed);
    return s.WaitForText("#" + std::to_string(n_) + " " + got) && Expect(got);
  };
  ASSERT_TRUE(passed_on("\033", "\\e"));
  s.TypeKey("C-a");
  s.Type("s");
  ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, "maptimeout is 50ms"));
  ASSERT_TRUE(passed_on("\033O", "\\eO"));
  ASSERT_TRUE(passed_on("\033[1", "\\e[1"));
  ASSERT_TRUE(passed_on("x\033[", "x\\e["));
  // With a long timeout the key may come in pieces.
  s.TypeKey("C-a");
  s.Type("l");
  ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, "maptimeout is 600000ms"));
  s.Type("x\033");
  ASSERT_TRUE(s.WaitForText("#" + std::to_string(n_) + " x"));
  s.Type("O");
  s.Type("A");
  ASSERT_TRUE(Expect("x\\e[A"));
  s.TypeKey("C-d");
  EXPECT_EQ(s.WaitExit(), 0);
}

// Bad commands from keys and from a file read by a key: each is told on
// the message line, and typing goes on.
TEST_F(Keys, BadCommandsAreToldAndTheSessionGoesOn) {
  std::string h = s.Home();
  std::string tokens;
  for (int i = 0; i < 64; i++) tokens += " a";
  std::string bad = "bogus 1 2\n"
                    "select 1 2\n"
                    "maptimeout 1 2 3\n"
                    "maptimeout 5s\n"
                    "stuff" + tokens + "\n"
                    "stuff \"open\n"
                    "stuff ${HOME\n"
                    "bind -c " + std::string(81, 'c') + " x stuff a\n"
                    "bogus2 " + std::string(3000, 'y') + "\n"
                    "stuff after\n";
  std::ofstream(h + "/bad", std::ios::binary) << bad;
  chmod((h + "/bad").c_str(), 0644);
  ASSERT_TRUE(StartEcho("bind 1 maptimeout -1\n"
                        "bind 2 stuff -x y\n"
                        "bind 3 stuff -k zz\n"
                        "bind 4 bind xx stuff a\n"
                        "bind 5 bind q nosuch\n"
                        "bind 6 bind q at 1\n"
                        "bind 7 escape abc\n"
                        "bind s source " + h + "/bad\n"));
  const char* keyed[][2] = {
      {"1", ": maptimeout: invalid argument. Give numeric argument."},
      {"2", ": stuff: invalid option -x"},
      {"3", ": stuff: unknown key 'zz'"},
      {"4", ": bind: character, ^x, or (octal) \\032 expected."},
      {"5", ": bind: unknown command 'nosuch'"},
      {"6", ": at: at least two arguments required"},
      {"7", ": two characters required after escape."},
  };
  for (auto& k : keyed) {
    s.TypeKey("C-a");
    s.Type(k[0]);
    ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, k[1]));
  }
  // Long messages are cut at the width of the terminal.
  auto cut = [&](std::string m) { return m.substr(0, static_cast<size_t>(s.Cols())); };
  const std::string f = h + "/bad:";
  const std::string filed[] = {
      f + "1: unknown command 'bogus'",
      f + "2: select: no or one argument required",
      f + "3: maptimeout: no or one argument required",
      f + "4: maptimeout: invalid argument. Give numeric argument.",
      f + "5: too many tokens.",
      f + "6: Missing \" quote.",
      f + "7: bad variable name.",
      "Command class name too long.",
      f + "9: unknown command 'bogus2'",
      f + "9: line longer than 2047 bytes, the rest is ignored.",
  };
  s.TypeKey("C-a");
  s.Type("s");
  for (const std::string& m : filed) ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, cut(m)));
  // The file went on after its bad lines, and the session with it.
  ASSERT_TRUE(Expect("after"));
  s.Type("still here");
  ASSERT_TRUE(Expect("still here"));
  s.TypeKey("C-d");
  EXPECT_EQ(s.WaitExit(), 0);
}

// Key sequences bound by the user, from the configuration file and the
// colon line, with the terminal's own keys and strings of his choosing.
TEST_F(Keys, BindkeyTranslatesKeysAndStrings) {
  ASSERT_TRUE(StartEcho("bindkey -k ku stuff UP\n"
                        "bindkey -d -k kd stuff DOWN\n"
                        "bindkey ab stuff ONE\n"
                        "bindkey abc stuff TWO\n"
                        "bindkey -k k5 stuff F5\n"));
  s.TypeKey("Up");
  s.TypeKey("Down");
  s.TypeKey("F5");
  s.TypeKey("Left");
  ASSERT_TRUE(Expect("UPDOWNF5\\e[D"));
  s.Type("abc");
  ASSERT_TRUE(Expect("TWO"));
  s.Type("abx");
  ASSERT_TRUE(Expect("ONEx"));
  // "ab" alone runs its binding once the time for more is up.
  s.Type("ab");
  ASSERT_TRUE(s.WaitForText("#" + std::to_string(n_) + " ONE"));
  ASSERT_TRUE(Expect("ONE"));
  s.TypeKey("C-a");
  s.Type(":bindkey -k kr stuff RIGHT\r");
  s.TypeKey("Right");
  ASSERT_TRUE(Expect("RIGHT"));
  s.TypeKey("C-a");
  s.Type(":bindkey -k ku\r");
  s.TypeKey("Up");
  ASSERT_TRUE(Expect("\\e[A"));
  // Refused bindings are told and change nothing.
  const char* bad[][2] = {
      {"bindkey -k zz stuff Z", ": bindkey: unknown key 'zz'"},
      {"bindkey \"\" stuff Z", ": bindkey: empty string makes no sense"},
      {"bindkey abc frob", ": bindkey: unknown command 'frob'"},
      {"bindkey -a ab stuff Z", ": bindkey: -a only works with -k"},
  };
  for (auto& b : bad) {
    s.TypeKey("C-a");
    s.Type(std::string(":") + b[0] + "\r");
    ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, b[1]));
  }
  s.Type("abc");
  s.TypeKey("Right");
  ASSERT_TRUE(Expect("TWORIGHT"));
  s.TypeKey("C-d");
  EXPECT_EQ(s.WaitExit(), 0);
}

// C-a C-v opens the digraph prompt; the character goes to the program in
// the window's encoding.
TEST_F(Keys, DigraphsReachTheProgramInTheWindowsEncoding) {
  ASSERT_TRUE(StartEcho("digraph eu U+20AC\n"));
  // Window output that arrives while a prompt is open is not drawn above
  // it, so each character is seen arriving before the next prompt opens.
  std::string line;
  auto digraph = [&](const char* typed, const char* got) {
    s.TypeKey("C-a");
    s.TypeKey("C-v");
    if (!s.WaitForRow(s.Rows() - 1, "Enter digraph:")) return false;
    s.Type(typed);
    line += got;
    return s.WaitForText("#" + std::to_string(n_) + " " + line);
  };
  ASSERT_TRUE(digraph("a:", "\\303\\244"));
  ASSERT_TRUE(digraph(":o", "\\303\\266"));
  ASSERT_TRUE(digraph("U+20AC", "\\342\\202\\254"));
  ASSERT_TRUE(digraph("eu", "\\342\\202\\254"));
  ASSERT_TRUE(digraph("0101", "A"));
  ASSERT_TRUE(Expect(line));
  line.clear();
  s.TypeKey("C-a");
  s.TypeKey("C-v");
  s.Type("qq");
  ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, "Unknown digraph"));
  // Escape leaves the prompt with nothing sent.
  s.TypeKey("C-a");
  s.TypeKey("C-v");
  ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, "Enter digraph:"));
  s.Type("U+2\033");
  s.Type("x");
  ASSERT_TRUE(Expect("x"));
  s.TypeKey("C-a");
  s.Type(":utf8 off\r");
  ASSERT_TRUE(digraph("a:", "\\344"));
  ASSERT_TRUE(digraph("e'", "\\351"));
  ASSERT_TRUE(digraph("U+20AC", "\\254"));
  ASSERT_TRUE(Expect(line));
  s.TypeKey("C-d");
  EXPECT_EQ(s.WaitExit(), 0);
}

// A burst that the window's input buffer holds even before the program
// reads any of it: every byte arrives, in order, with the cursor and
// command keys among them translated, however the reads split it.
TEST_F(Keys, ABurstArrivesWhole) {
  constexpr size_t kSize = 4000;
  std::string got_file = s.Home() + "/got";
  ASSERT_TRUE(s.Start({PLEXER_BIN, "/bin/sh", "-c",
                       "stty raw -echo; echo go; head -c " + std::to_string(kSize) + " >" + got_file +
                           "; echo done; sleep 100"}));
  ASSERT_TRUE(s.WaitForText("go"));
  std::string typed, arrives;
  for (int i = 0; arrives.size() < kSize; i++) {
    std::string chunk = std::to_string(i) + " some text ";
    typed += chunk;
    arrives += chunk;
    if (i % 7 == 0) {
      typed += "\033OA";  // Up, as the terminal in application mode sends it
      arrives += "\033[A";
    }
    if (i % 11 == 0) {
      typed += "\001a";
      arrives += "\001";
    }
  }
  arrives.resize(kSize);
  s.Type(typed);
  EXPECT_TRUE(s.WaitForText("done"));
  std::ifstream in(got_file, std::ios::binary);
  std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(got.size(), kSize);
  auto at = std::mismatch(got.begin(), got.end(), arrives.begin()).first - got.begin();
  EXPECT_TRUE(got == arrives) << "first difference at byte " << at;
}

}  // namespace
