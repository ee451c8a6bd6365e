// Configuration files, hard copies and the exchange file.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cmdtest.h"
#include "commands/fileio.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/settings.h"
#include "display/termcap.h"
#include "unit/vt/test_window.h"
#include "unit/vt/vt_fixture.h"
#include "vt/encoding.h"
#include "windows/procio.h"

namespace {

// Reads the whole file as raw bytes, so CR LF pairs and NUL bytes survive for exact comparison. A
// file that is missing or cannot be opened also comes back as an empty string, so an expected ""
// does not prove that the file exists.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// What opening the controlling terminal gives here: refused as a device
// when there is one, no such device when the tests run without one.
std::string TtyError() {
  // O_NONBLOCK keeps the open from waiting on the terminal. The error text has to be taken from
  // errno right after the failed open, before another call can change it.
  int fd = open("/dev/tty", O_RDONLY | O_NONBLOCK);
  if (fd < 0) return std::strerror(errno);
  close(fd);
  return "Invalid argument";
}

// Gives each test a scratch directory, equal real and effective ids, and an exchange file inside
// that directory. The code under test works on globals, so SetUp puts them into a known state and
// TearDown undoes what a test may have changed in them.
class FileTest : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    // Real and effective ids start out equal, which is the case of an ordinary installation. Tests
    // that need a set-uid situation change only these variables and rely on TearDown to set them
    // back.
    real_uid = eff_uid = geteuid();
    real_gid = eff_gid = getegid();
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/plexer-fileio-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    rc_recursion = 0;
    hardcopy_append = 0;
    hardcopydir = nullptr;
    RcFileName = nullptr;
    saved_bufferfile = BufferFile;
    // BufferFile must point to heap memory, because TearDown frees it and the bufferfile command
    // may replace it. The pointer it held before is kept aside untouched.
    BufferFile = SaveStr((dir + "/exchange").c_str());
    ResetExtraCaps();
  }
  void TearDown() override {
    UserFreeCopyBuffer(&owner);
    // Frees whichever name is current by now, which need not be the one from SetUp, and only then
    // puts the saved pointer back.
    std::free(BufferFile);
    BufferFile = saved_bufferfile;
    std::free(hardcopydir);
    hardcopydir = nullptr;
    ResetExtraCaps();
    real_uid = eff_uid = geteuid();
    real_gid = eff_gid = getegid();
    // The directory may hold subdirectories, a FIFO or symbolic links by now. A recursive rm
    // removes these too, and it deletes a link itself instead of what the link points to.
    std::string cmd = "rm -rf '" + dir + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    CmdTest::TearDown();
  }
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = dir + "/" + name;
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // text is on disk before the path is returned. An existing file is truncated but keeps its
    // mode and owner, and a subdirectory in the name must already exist.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Replaces the user's copy buffer with a copy of the text. The length is stored beside it and
  // Buffer() reads by that length, so text and length must be set together.
  void SetBuffer(const std::string& s) {
    UserFreeCopyBuffer(&owner);
    owner.copybuffer.buf = SaveStrn(s.data(), s.size());
    owner.copybuffer.len = static_cast<int>(s.size());
  }
  std::string Buffer() const {
    // A buffer that was never set and one of length zero both read as "", so callers cannot tell
    // the two apart.
    return owner.copybuffer.buf ? std::string(owner.copybuffer.buf, static_cast<size_t>(owner.copybuffer.len)) : "";
  }
  std::string dir;
  char* saved_bufferfile = nullptr;
};

TEST_F(FileTest, BadLinesAreReportedWithFileAndLineAndTheRestStillRuns) {
  std::string rc = Write("rc",
                         "# comment\n"
                         "bogus one\n"
                         "escape ^Bb\n"
                         "\n"
                         "bind\n"
                         "bind x next\n");
  std::string out = Messages([&] { FinishRc(rc.c_str()); });
  EXPECT_EQ(out, rc + ":2: unknown command 'bogus'\n" + rc + ":5: bind: at least one argument required");
  EXPECT_EQ(owner.u_Esc, 2);
  EXPECT_EQ(owner.u_MetaEsc, 'b');
  EXPECT_EQ(ktab['x'].cmd_number, RC_NEXT);
  EXPECT_STREQ(rc_name, "") << "the context is restored";
}

TEST_F(FileTest, AnOverlongLineIsTwoLinesAndItsTailNeverRuns) {
  // The tail of the long line would be a valid command if it were run.
  std::string head = "bogus ";
  // "bogus " is 6 bytes, so 2041 x characters bring the head to 2047, the longest line that is
  // still read whole. The escape command that follows therefore begins exactly where the tail is
  // cut off.
  head.append(static_cast<size_t>(RC_LINE_SIZE - 1) - head.size(), 'x');
  ASSERT_EQ(head.size(), 2047u);
  std::string line = head + " escape ^Cc";
  line.append(3000 - line.size(), ' ');
  std::string rc = Write("rc", line + "\nbogus2\n");
  std::string out = Messages([&] { FinishRc(rc.c_str()); });
  EXPECT_EQ(out, rc + ":1: unknown command 'bogus'\n" + rc + ":1: line longer than 2047 bytes, the rest is ignored.\n" +
                     rc + ":2: unknown command 'bogus2'");
  EXPECT_EQ(owner.u_Esc, 1);

  // A line that just fits is one line, with or without its line end.
  std::string fits = "escape ^Cc #";
  fits.append(static_cast<size_t>(RC_LINE_SIZE - 1) - fits.size(), 'x');
  // The first text has a line end and one more command, the second ends right at the last byte of
  // the fitting line. The size comparison below tells the two rounds apart and picks the expected
  // report.
  for (const std::string& text : {fits + "\nbogus3\n", fits}) {
    rc = Write("rc", text);
    out = Messages([&] { FinishRc(rc.c_str()); });
    EXPECT_EQ(out, text.size() > fits.size() ? rc + ":2: unknown command 'bogus3'" : "");
    EXPECT_EQ(owner.u_Esc, 3);
    // Set back to the default so that the second round has to set 3 by itself and cannot pass on
    // what the first one left.
    owner.u_Esc = 1;
  }
}

TEST_F(FileTest, SourceStopsAtTheDepthLimit) {
  // Each level reports one line, so the count of reports is the depth.
  std::string rc = Write("loop", "bogus\nsource " + dir + "/loop\n");
  // The file sources itself by its full path, so the working directory plays no part here. Each
  // level first reports bogus and then goes one deeper, until the innermost source line is
  // refused.
  std::string out = Messages([&] { FinishRc(rc.c_str()); });
  size_t levels = 0;
  for (size_t p = out.find("unknown command"); p != std::string::npos; p = out.find("unknown command", p + 1))
    levels++;
  EXPECT_EQ(levels, 12u) << "the top file and eleven sourced ones";
  EXPECT_NE(out.find(rc + ":2: source: recursion limit reached"), std::string::npos) << out;
  // Every level has to give its count back on the way out, also when the limit was hit. A leftover
  // would make later files reach the limit too early.
  EXPECT_EQ(rc_recursion, 0);

  // The early pass skips the deeper files silently.
  out = Messages([&] { StartRc(rc.c_str(), 1); });
  EXPECT_EQ(out, "");
}

TEST_F(FileTest, AFileSourcingItselfTwiceIsNotReadWithoutEnd) {
  // Read as written this is 2^12 files; the pass stops after 256.
  std::string rc = Write("twice", "source twice\nsource twice\n");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  // The file is named without a directory, and the process changes into the scratch directory
  // first. The working directory belongs to the whole process, which is why it is saved above and
  // restored at the end.
  ASSERT_EQ(chdir(dir.c_str()), 0);
  std::string out = Messages([&] { FinishRc(rc.c_str()); });
  EXPECT_NE(out.find(":2: source: more than 256 files read, twice skipped"), std::string::npos) << out;
  EXPECT_LT(std::count(out.begin(), out.end(), '\n'), 4096);
  EXPECT_EQ(Messages([&] { StartRc(rc.c_str(), 1); }), "");
  // A new pass starts counting again.
  std::string one = Write("one", "bogus\n");
  // If the count of files read were carried over from the pass before, this one would start at its
  // limit. The single ordinary report shows that the file was read.
  EXPECT_EQ(Messages([&] { FinishRc(one.c_str()); }), one + ":1: unknown command 'bogus'");
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(FileTest, SourceFindsRelativeNamesNextToTheFileFirst) {
  ASSERT_EQ(mkdir((dir + "/conf").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((dir + "/cwd").c_str(), 0700), 0);
  std::string outer = Write("conf/outer", "source inc\n");
  Write("cwd/inc", "from_cwd\n");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir((dir + "/cwd").c_str()), 0);

  // Nothing named inc lies beside conf/outer yet, so the copy in the working directory is used,
  // and it is reported under the name exactly as written in the source line.
  std::string out = Messages([&] { FinishRc(outer.c_str()); });
  EXPECT_EQ(out, "inc:1: unknown command 'from_cwd'");

  // Now both directories hold an inc. The command name inside each file tells which one was read,
  // and the report carries the full path made from the directory of the sourcing file.
  Write("conf/inc", "beside\n");
  out = Messages([&] { FinishRc(outer.c_str()); });
  EXPECT_EQ(out, dir + "/conf/inc:1: unknown command 'beside'");

  // When neither place has the file, the error gives the name as written and belongs to the line
  // in the sourcing file.
  Write("conf/outer", "source missing\n");
  out = Messages([&] { FinishRc(outer.c_str()); });
  EXPECT_EQ(out, outer + ":1: source missing: No such file or directory");
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(FileTest, BadConfigurationFilesAreToldAndNothingEnds) {
  std::string lines;
  while (lines.size() <= static_cast<size_t>(RC_MAX_FILE)) lines += "# a comment line\n";
  // Each comment line is 17 bytes, so the loop stops at 61681 lines or 1048577 bytes, one past the
  // limit. The escape command then lies wholly in the ignored part.
  std::string big = Write("big", lines + "escape ^Dd\n");
  // The literal is split after \x7f because the E would otherwise be read as another hex digit.
  // The NUL is appended as a char, since a C string would end at it and drop the rest.
  std::string bin = Write("bin", std::string("bogus\n\x7f" "ELF") + '\0' + "\x01\x02\nescape ^Dd\n");
  ASSERT_EQ(mkdir((dir + "/adir").c_str(), 0700), 0);
  std::string fifo = dir + "/fifo";
  // Opening a FIFO for reading normally waits until a writer appears. No writer ever comes here,
  // so an open that waited would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string file;
    // True when the file is the one held in RcFileName. A missing file is reported only then;
    // otherwise its absence is normal and stays silent.
    bool cmdline;
    std::string want;
  };
  // Files that exist but are unsuitable are reported whether or not they were named on the command
  // line. For binary and oversized files the good part before the trouble still runs, as the
  // report for bogus in the binary file shows.
  const Case cases[] = {
      {dir + "/none", false, ""},
      {dir + "/none", true, "Unable to open \"" + dir + "/none\"."},
      {dir + "/adir", true, "Unable to open \"" + dir + "/adir\": Is a directory"},
      {dir + "/adir", false, "Unable to open \"" + dir + "/adir\": Is a directory"},
      {bin, false, bin + ":1: unknown command 'bogus'\n" + bin + ":2: binary data, rest of file ignored."},
      {big, false, big + ": larger than 1048576 bytes, the rest is ignored."},
      {"/dev/null", true, ""},
      {"/dev/zero", false, "Unable to open \"/dev/zero\": Invalid argument"},
      {"/dev/tty", false, "Unable to open \"/dev/tty\": " + TtyError()},
      {fifo, false, "Unable to open \"" + fifo + "\": Invalid argument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // The pointer stored in RcFileName is also the argument passed, so both agree in address and
    // in text.
    RcFileName = c.cmdline ? const_cast<char*>(c.file.c_str()) : nullptr;
    const char* arg = c.cmdline ? RcFileName : c.file.c_str();
    EXPECT_EQ(Messages([&] { FinishRc(arg); }), c.want);
    EXPECT_EQ(Messages([&] { StartRc(arg, 0); }), "") << "the early pass leaves the telling to the full pass";
  }
  // The pointer refers to a string owned by the cases array, which ends with this test.
  RcFileName = nullptr;
  EXPECT_EQ(owner.u_Esc, 1) << "nothing after binary data runs";
}

TEST_F(FileTest, UserFileComesFromTheEnvironmentOrHome) {
  char* saved_home = home;
  home = const_cast<char*>("/home/alice");
  unsetenv("PLEXERRC");
  EXPECT_EQ(findrcfile(nullptr), "/home/alice/.plexerrc");
  setenv("PLEXERRC", "/etc/alt", 1);
  EXPECT_EQ(findrcfile(nullptr), "/etc/alt");
  // An empty variable counts as unset, so the lookup falls back to the home directory instead of
  // returning an empty name.
  setenv("PLEXERRC", "", 1);
  EXPECT_EQ(findrcfile(nullptr), "/home/alice/.plexerrc");
  // 245 characters plus the 10 of "/.plexerrc" make 255, or 256 with the final NUL, and that is
  // already refused. The result is then an empty name, not a shortened one.
  std::string longhome(245, 'h');
  home = longhome.data();
  std::string got;
  EXPECT_EQ(Messages([&] { got = findrcfile(nullptr); }), "Rc: home too large");
  EXPECT_EQ(got, "");
  unsetenv("PLEXERRC");
  // home points into longhome until this line, so it must be restored before that string goes out
  // of scope.
  home = saved_home;

  setenv("SYSPLEXERRC", "/my/sys", 1);
  EXPECT_EQ(SysRcFile(), "/my/sys");
  // Only the variable is changed, not the ids of the process. A difference in either the user or
  // the group id is enough to make the environment variable ignored.
  eff_uid = real_uid + 1;  // a set-uid installation
  EXPECT_EQ(SysRcFile(), DEFAULT_SYSRC);
  eff_uid = real_uid;
  eff_gid = real_gid + 1;
  EXPECT_EQ(SysRcFile(), DEFAULT_SYSRC);
  eff_gid = real_gid;
  unsetenv("SYSPLEXERRC");
  EXPECT_EQ(SysRcFile(), DEFAULT_SYSRC);
}

// Every line of the shipped sample names a command with a fitting number of
// arguments.
TEST_F(FileTest, SampleFileLinesAreCommands) {
  std::string path = std::string(__FILE__);
  // The sample is located from the path this source was compiled under. The last "/tests/" is
  // used, so a directory of the same name further up does not mislead it.
  path = path.substr(0, path.rfind("/tests/")) + "/etc/plexerrc.sample";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::string line;
  int commands = 0;
  while (std::getline(in, line)) {
    char buf[RC_LINE_SIZE];
    std::snprintf(buf, sizeof buf, "%s", line.c_str());
    char* args[MAXARGS];
    int argl[MAXARGS];
    int argc = 0;
    EXPECT_EQ(Messages([&] { argc = Parse(buf, static_cast<int>(sizeof buf), args, argl); }), "") << line;
    // Blank lines and comments parse to no arguments; they are neither looked up nor counted.
    if (argc <= 0) continue;
    commands++;
    int nr = FindCommnr(args[0]);
    ASSERT_GE(nr, 0) << line;
    // The command name is args[0], so the check starts one further. It must both accept the count
    // and stay silent.
    EXPECT_EQ(Messages([&] { EXPECT_GE(CheckArgNum(nr, args + 1), 0); }), "") << line;
  }
  // Without a lower bound, an empty or fully commented sample would pass because nothing in it was
  // checked.
  EXPECT_GE(commands, 10);
}

TEST(TermcapinfoTest, PatternLists) {
  struct Case {
    const char* patterns;
    const char* term;
    bool match;
  };
  // Patterns are separated by bars, and each must cover the whole name unless it ends in a star.
  // "vt1*" thus accepts "vt1" itself, since the star may stand for nothing, while "xterm" rejects
  // "xterm-color". An empty alternative, as in "xterm|", matches no named terminal here.
  const Case cases[] = {
      {"vt1*|xterm", "vt100", true},  {"vt1*|xterm", "xterm", true},   {"vt1*|xterm", "xterm-color", false},
      {"vt1*|xterm", "vt220", false}, {"vt1*|xterm", "vt1", true},     {"*", "anything", true},
      {"*", "", true},                {"xterm*", "xterm-256color", true}, {"xterm|", "screen", false},
      {"screen|linux", "linux", true}, {"", "vt100", false},            {"linux", "linux-16color", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TermMatches(c.patterns, c.term), c.match) << c.patterns << " ~ " << c.term;
}

TEST(CatExtraTest, NewTextGoesInFrontWithOneColon) {
  struct Case {
    const char* old;
    const char* text;
    const char* want;
  };
  // A missing final colon is added and an existing one is not doubled: "li#30" in front of "TF:"
  // gives "li#30:TF:". Empty text changes nothing, so a null string stays null.
  const Case cases[] = {
      {nullptr, "TF", "TF:"},        {nullptr, "xn:", "xn:"},       {"TF:", "li#30", "li#30:TF:"},
      {"TF:", "", "TF:"},            {nullptr, "", nullptr},        {"a:", "b:c:", "b:c:a:"},
  };
  for (const Case& c : cases) {
    // CatExtra receives the address of the pointer and may put another string there, so the start
    // value is heap memory and the free below takes whatever the pointer holds at the end.
    char* s = c.old ? SaveStr(c.old) : nullptr;
    CatExtra(c.text, &s);
    if (c.want)
      EXPECT_STREQ(s, c.want);
    else
      EXPECT_EQ(s, nullptr);
    std::free(s);
  }
}

// A display whose terminal is not set up yet: what it is sent, messages
// included, arrives as plain lines on a pipe.
class EarlyPassTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    ASSERT_EQ(pipe(p), 0);
    // The write end stays open while the display lives, so a blocking read on an empty pipe would
    // never return. Without data, read now fails at once and ends the loop in Sent().
    fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
    ASSERT_NE(MakeUserDisplay("alice", "/dev/pts/test", "vt100", p[1], 0, nullptr), nullptr);
  }
  void TearDown() override {
    // A test may have lost the display already, so it is freed only if still current, and before
    // the base fixture takes down the state beneath it.
    if (display) FreeDisplay();
    close(p[0]);
    FileTest::TearDown();
  }
  void SetTerm(const char* t) { std::snprintf(display->termname, sizeof display->termname, "%s", t); }
  // Empties the pipe, so each call returns only what was sent since the last one. Tests also call
  // it just to discard earlier output.
  std::string Sent() {
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
  int p[2] = {-1, -1};
};

TEST_F(EarlyPassTest, TermcapinfoLinesForTheTerminalAreCollected) {
  std::string inc = Write("inc", "termcapinfo vt1*|xterm 'co#132' 'ks=\\E[?1h'\n");
  std::string rc = Write("rc",
                         "termcapinfo xterm* li#40\n"
                         "terminfo linux li#50\n"
                         "termcapinfo vt100\n"
                         "source " + inc + "\n");
  SetTerm("vt100");
  Sent();
  StartRc(rc.c_str(), 1);
  // The line for vt100 lacks its capability argument and is the only one reported. Lines for other
  // terminals are passed over in silence, and the sourced file is followed as well.
  EXPECT_EQ(Sent(), rc + ":3: termcapinfo: incorrect number of arguments.\r\n");
  ASSERT_NE(extra_incap, nullptr);
  std::string in = extra_incap;
  // The newest text stands in front, so the sourced line comes before what was there already. The
  // two searches for li# below prove that lines for xterm* and linux were not taken.
  EXPECT_EQ(in.substr(0, 7), "co#132:");
  EXPECT_NE(in.find(":TF:"), std::string::npos);
  EXPECT_NE(in.find("f1=\033Oq"), std::string::npos) << "keypad keys for vt terminals";
  EXPECT_EQ(in.find("li#40"), std::string::npos);
  EXPECT_EQ(in.find("li#50"), std::string::npos);
  ASSERT_NE(extra_outcap, nullptr);
  EXPECT_STREQ(extra_outcap, "ks=\\E[?1h:");

  // Without this the vt100 entries would still be in the strings and mix with those for linux. The
  // exact comparison that follows also shows that linux gets no keypad keys.
  ResetExtraCaps();
  SetTerm("linux");
  StartRc(rc.c_str(), 1);
  ASSERT_NE(extra_incap, nullptr);
  EXPECT_STREQ(extra_incap, "li#50:TF:");
  EXPECT_EQ(extra_outcap, nullptr);

  // Too late once the files have been read: only a file may say it.
  ResetExtraCaps();
  Sent();
  // This line is run outside a configuration file, so it is refused even though its pattern would
  // match every terminal.
  RunLine("termcapinfo * li#10");
  EXPECT_EQ(Sent(), "Sorry, too late now. Place that in your .plexerrc file.\r\n");
  EXPECT_EQ(extra_incap, nullptr);
  FinishRc(rc.c_str());
  EXPECT_EQ(Sent(), rc + ":3: termcapinfo: two or three arguments required\r\n")
      << "the full pass takes the others silently";
}

TEST_F(EarlyPassTest, EchoAndSleepRunOnlyInTheEarlyPass) {
  std::string rc = Write("rc",
                         "echo \"hello there\"\n"
                         "echo -n partial\n"
                         "echo -x a b\n"
                         "sleep\n"
                         "sleep 0\n");
  Sent();
  StartRc(rc.c_str(), 1);
  // After "partial" the next report follows directly, because -n leaves out the line end. The bad
  // option and the missing number are reported with their line numbers, and sleep 0 returns
  // without output.
  EXPECT_EQ(Sent(), "hello there\r\npartial" + rc + ":3: 'echo [-n] \"string\"' expected.\r\n" + rc +
                        ":4: sleep: one numeric argument expected.\r\n");
}

class HardcopyTest : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    // Ten columns, three visible rows and two lines of scrollback, filled oldest first by the five
    // strings below. Each string is ten cells plus a closing bar, which does not appear in the
    // copies.
    win = std::make_unique<MemWindow>(10, 3, 2);
    ASSERT_TRUE(win->ok());
    (*win)->number = 4;
    fore = win->get();
    win->SetLines({"old one   |", "old two   |", "first     |", "  mid  x  |", "          |"});
  }
  void TearDown() override {
    // fore would dangle once the window is destroyed, so it is cleared first.
    fore = nullptr;
    win.reset();
    FileTest::TearDown();
  }
  std::unique_ptr<MemWindow> win;
};

TEST_F(HardcopyTest, VisibleLinesScrollbackAndAppend) {
  hardcopydir = SaveStr(dir.c_str());
  std::string file = dir + "/hardcopy.4";
  EXPECT_EQ(Messages([] { RunLine("hardcopy"); }), "");
  // The name ends in the window's number. Trailing blanks are dropped while leading ones stay, and
  // the blank last row still gives an empty line.
  EXPECT_EQ(Slurp(file), "first\n  mid  x\n\n");
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  RunLine("hardcopy_append on");
  RunLine("hardcopy");
  EXPECT_EQ(Slurp(file), "first\n  mid  x\n\n>========<\nfirst\n  mid  x\n\n");

  // Append mode is still on, but this file is new, so no separator line is written. With -h the
  // two scrollback lines come before the visible ones.
  RunLine("hardcopy -h " + dir + "/all");
  EXPECT_EQ(Slurp(dir + "/all"), "old one\nold two\nfirst\n  mid  x\n\n");
}

// A UTF-8 window's hard copy holds its characters, not the low bytes of
// their cells: wide ones once, above the BMP in four bytes, combined ones
// with their marks.
TEST_F(FileTest, HardcopyOfAUtf8WindowWritesItsCharacters) {
  VtWindow w(12, 2, 0, UTF8);
  ASSERT_TRUE(w.ok());
  w->number = 5;
  fore = w.get();
  // The literal is split before the e, which would otherwise extend the hex escape. The characters
  // take 1, 2, 2, 1 and 1 columns, so the row does not wrap, and the colour sequence and the blank
  // after z must leave no trace in the copy.
  w.Feed("a\xe4\xb8\xad\xf0\x9f\x98\x80" "e\xcc\x81\033[38;2;1;2;3mz \r\n\xc3\xa9");
  hardcopydir = SaveStr(dir.c_str());
  EXPECT_EQ(Messages([] { RunLine("hardcopy"); }), "");
  EXPECT_EQ(Slurp(dir + "/hardcopy.5"), "a\xe4\xb8\xad\xf0\x9f\x98\x80" "e\xcc\x81z\n\xc3\xa9\n");
  fore = nullptr;
}

// Scrollback lines output never reached are written as empty lines, and
// reading them for the copy makes none of them; `scrollback` keeps the
// newest.
TEST_F(FileTest, HardcopyOfALongScrollbackWritesUnreachedLinesEmpty) {
  VtWindow w(10, 2, 1000);
  ASSERT_TRUE(w.ok());
  w->number = 6;
  fore = w.get();
  w.Feed("one\r\ntwo\r\nthree");
  ASSERT_EQ(HistLinesStored(w.get()), 1);
  RunLine("hardcopy -h " + dir + "/all");
  EXPECT_EQ(Slurp(dir + "/all"), std::string(999, '\n') + "one\ntwo\nthree\n");
  EXPECT_EQ(HistLinesStored(w.get()), 1);
  EXPECT_EQ(HistBlocksMade(w.get()), 1);
  // Shrinking the history from 1000 to 3 lines keeps the stored one at the new end, so only two
  // empty lines now precede it.
  RunLine("scrollback 3");
  RunLine("hardcopy -h " + dir + "/three");
  EXPECT_EQ(Slurp(dir + "/three"), "\n\none\ntwo\nthree\n");
  EXPECT_EQ(HistLinesStored(w.get()), 1);
  fore = nullptr;
}

TEST_F(HardcopyTest, ALoneDashHIsAFileName) {
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // Without a name after it, -h is not an option: the file is created in the working directory,
  // and the copy holds only the visible rows.
  RunLine("hardcopy -h");
  EXPECT_EQ(Slurp(dir + "/-h"), "first\n  mid  x\n\n");
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(HardcopyTest, MadeUpNamesNeverFollowLinks) {
  hardcopydir = SaveStr(dir.c_str());
  std::string victim = Write("victim", "keep");
  // The made-up name is now a link to a file that must survive. The expected error is the one the
  // system gives when an open refuses to follow links.
  ASSERT_EQ(symlink(victim.c_str(), (dir + "/hardcopy.4").c_str()), 0);
  std::string out = Messages([] { RunLine("hardcopy"); });
  EXPECT_EQ(out, "Cannot open \"" + dir + "/hardcopy.4\": Too many levels of symbolic links");
  EXPECT_EQ(Slurp(victim), "keep");

  // A link the user names is the user's choice.
  RunLine("hardcopy " + dir + "/hardcopy.4");
  EXPECT_EQ(Slurp(victim), "first\n  mid  x\n\n");
}

// In a shared directory another account may plant the file the hard copy
// is named after: it is neither appended to nor overwritten.
TEST_F(HardcopyTest, OnlyTheUsersOwnPrivateFilesAreWritten) {
  hardcopydir = SaveStr(dir.c_str());
  const std::string file = dir + "/hardcopy.4";
  struct Plant {
    const char* what;
    mode_t mode;
    bool foreign;  // owned by another account (needs root to plant)
  };
  for (const Plant& p : {Plant{"others may write it", 0666, false}, Plant{"another account's", 0644, true},
                         Plant{"another account's, open to all", 0666, true}}) {
    SCOPED_TRACE(p.what);
    // Only root can give a file to another account, so these cases are passed over for ordinary
    // users and the remaining one still runs.
    if (p.foreign && geteuid() != 0) continue;
    for (int append : {0, 1}) {
      Write("hardcopy.4", "planted");
      // The mode is set explicitly because the umask may have removed bits when Write created the
      // file.
      ASSERT_EQ(chmod(file.c_str(), p.mode), 0);
      if (p.foreign) {
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
      }
      hardcopy_append = append;
      EXPECT_EQ(Messages([] { RunLine("hardcopy"); }), file + ": not a private file of yours, not written.");
      EXPECT_EQ(Slurp(file), "planted");
      // Named by the user the same file is refused too.
      Messages([&] { RunLine("hardcopy " + file); });
      EXPECT_EQ(Slurp(file), "planted");
      // Removed so that the next round plants a new file with a fresh owner and mode; Write alone
      // would keep the old ones.
      ASSERT_EQ(unlink(file.c_str()), 0);
    }
  }
  // The user's own file (made 0644 by an earlier umask) is still used.
  Write("hardcopy.4", "mine\n");
  // Being readable by others does not rule out a hard copy target; being writable by them does.
  // The exchange file is held to a stricter rule, tested further down.
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  hardcopy_append = 1;
  EXPECT_EQ(Messages([] { RunLine("hardcopy"); }), "");
  EXPECT_EQ(Slurp(file), "mine\n>========<\nfirst\n  mid  x\n\n");
  // With append off the same file is emptied first, so neither "mine" nor the separator remains.
  hardcopy_append = 0;
  RunLine("hardcopy");
  EXPECT_EQ(Slurp(file), "first\n  mid  x\n\n");
}

TEST_F(HardcopyTest, AFailedWriteIsToldNotAnnounced) {
  // /dev/full can be opened, but writes to it fail for lack of space. The error therefore arises
  // only after a successful open, and it must be the sole message.
  std::string out = Messages([] { RunLine("hardcopy /dev/full"); });
  EXPECT_EQ(out, "Cannot write \"/dev/full\": No space left on device");
  SetBuffer("text");
  out = Messages([] { RunLine("writebuf /dev/full"); });
  EXPECT_EQ(out, "Cannot write \"/dev/full\": No space left on device");
}

TEST_F(FileTest, BufferRoundTripConvertsLineEnds) {
  std::string unix_text = "one\ntwo\n\nthree\r\nfour";
  std::string f = Write("text", unix_text);
  EXPECT_EQ(Messages([&] { RunLine("readbuf " + f); }), "Slurped 20 characters into buffer");
  // A lone newline becomes a carriage return, while an existing CR LF pair is kept as it is.
  // Because of that the way back gives the original 20 bytes exactly.
  EXPECT_EQ(Buffer(), "one\rtwo\r\rthree\r\nfour");
  RunLine("writebuf " + dir + "/back");
  EXPECT_EQ(Slurp(dir + "/back"), unix_text);

  SetBuffer("a\rb\r");
  // Without an argument both commands use BufferFile, which the fixture points into the scratch
  // directory.
  RunLine("writebuf");
  EXPECT_EQ(Slurp(BufferFile), "a\nb\n");
  RunLine("readbuf");
  EXPECT_EQ(Buffer(), "a\rb\r");

  UserFreeCopyBuffer(&owner);
  EXPECT_EQ(Messages([] { RunLine("writebuf"); }), "empty buffer");
  EXPECT_EQ(Messages([] { RunLine("readbuf a b"); }), ": readbuf: too many arguments");
  EXPECT_EQ(Messages([&] { RunLine("readbuf " + dir + "/nope"); }),
            "no " + dir + "/nope -- no slurp: No such file or directory");
  std::string huge = Write("huge", "");
  // truncate makes a sparse file one byte over the limit of 16777216 without writing any data.
  ASSERT_EQ(truncate(huge.c_str(), READ_MAX_FILE + 1), 0);
  EXPECT_EQ(Messages([&] { RunLine("readbuf " + huge); }), huge + ": larger than 16777216 bytes -- no slurp");
  EXPECT_EQ(Messages([&] { RunLine("readbuf " + dir); }), "no good " + dir + " -- no slurp");
  EXPECT_EQ(Buffer(), "") << "failed reads leave the buffer alone";
}

TEST_F(FileTest, ExchangeFileIsMadePrivateAndOnlyAPrivateOneIsUsed) {
  SetBuffer("secret");
  struct stat st;
  // Fresh: created 0600 whatever the mask.
  mode_t old = umask(0);
  EXPECT_EQ(Messages([] { RunLine("writebuf"); }), "");
  umask(old);
  // lstat looks at the name itself, so a link left in its place would not pass for the file behind
  // it. With the mask cleared, the mode seen is the one asked for at creation.
  ASSERT_EQ(lstat(BufferFile, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Slurp(BufferFile), "secret");
  // Existing and ours: replaced.
  SetBuffer("new");
  RunLine("writebuf");
  EXPECT_EQ(Slurp(BufferFile), "new");
  unlink(BufferFile);

  std::string target = Write("target", "planted");
  struct Case {
    const char* what;
    bool needs_root;
    // Puts the unwanted object at the exchange name. An ASSERT inside such a function ends only
    // that function and not the test.
    std::function<void()> make;
    std::string write_msg;
    std::string read_msg;
  };
  std::string ex = BufferFile;
  // Links are refused even though they lead to a file of the same user, because writing through
  // them would change the target. Mode 0644 is refused too: the contents must not be readable by
  // others.
  const Case cases[] = {
      {"symbolic link", false, [&] { ASSERT_EQ(symlink(target.c_str(), ex.c_str()), 0); }, "No write to links, please.",
       "no " + ex + " -- no slurp: Too many levels of symbolic links"},
      {"hard link", false, [&] { ASSERT_EQ(link(target.c_str(), ex.c_str()), 0); }, "No write to links, please.",
       ex + ": not a private file of yours -- no slurp"},
      {"writable by others", false,
       [&] {
         Write("exchange", "planted");
         ASSERT_EQ(chmod(ex.c_str(), 0666), 0);
       },
       ex + ": not a private file of yours, not written.", ex + ": not a private file of yours -- no slurp"},
      {"readable by others", false,
       [&] {
         Write("exchange", "planted");
         ASSERT_EQ(chmod(ex.c_str(), 0644), 0);
       },
       ex + ": not a private file of yours, not written.", ex + ": not a private file of yours -- no slurp"},
      {"another user's", true,
       [&] {
         Write("exchange", "planted");
         ASSERT_EQ(chmod(ex.c_str(), 0600), 0);
         ASSERT_EQ(chown(ex.c_str(), 65534, 65534), 0);
       },
       ex + ": not a private file of yours, not written.", ex + ": not a private file of yours -- no slurp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_root && geteuid() != 0) continue;
    c.make();
    SetBuffer("mine");
    EXPECT_EQ(Messages([] { RunLine("writebuf"); }), c.write_msg);
    EXPECT_EQ(Messages([] { RunLine("readbuf"); }), c.read_msg);
    EXPECT_EQ(Buffer(), "mine") << "a refused read keeps the buffer";
    EXPECT_EQ(Slurp(target), "planted");
    // Takes away the name, not the target behind a link. The next case needs the name free, since
    // symlink and link fail on an existing one.
    unlink(ex.c_str());
  }
  // The same rules hold for the fixed default name.
  EXPECT_TRUE(IsExchangeFile(DefaultBufferFile()));
  // A null name stands for the exchange file too, whereas an ordinary file in the same directory
  // does not count as one.
  EXPECT_TRUE(IsExchangeFile(nullptr));
  EXPECT_FALSE(IsExchangeFile(target.c_str()));
}

TEST_F(FileTest, FilesAreOpenedWithTheRealIds) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  std::string f = Write("rootonly", "x");
  ASSERT_EQ(chmod(f.c_str(), 0600), 0);
  // mkdtemp makes the directory 0700. Opened up like this, the directory can be entered by the
  // other user, so the refusal comes from the file's own mode.
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
  real_uid = 65534;
  real_gid = 65534;
  std::string out = Messages([&] { RunLine("readbuf " + f); });
  EXPECT_EQ(out, "no " + f + " -- no slurp: Permission denied");
  out = Messages([&] { RunLine("source " + f); });
  EXPECT_EQ(out, ": source " + f + ": Permission denied");
  EXPECT_EQ(geteuid(), 0u) << "the ids are switched back";
}

TEST_F(FileTest, BufferfileAndRemovebuf) {
  std::string ex = BufferFile;
  Write("exchange", "x");
  EXPECT_EQ(Messages([] { RunLine("removebuf"); }), ex + " removed");
  EXPECT_EQ(Messages([] { RunLine("removebuf"); }), ex + " not removed: No such file or directory");
  const char* home = getenv("HOME");
  // Copied before setenv, because the pointer from getenv may no longer hold the old value
  // afterwards.
  std::string saved_home = home ? home : "";
  setenv("HOME", dir.c_str(), 1);
  // Without an argument the command goes back to the default name, replacing the one the fixture
  // had set.
  RunLine("bufferfile");
  EXPECT_STREQ(BufferFile, DefaultBufferFile());
  if (home)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
  RunLine("bufferfile " + dir + "/other");
  EXPECT_EQ(BufferFile, dir + "/other");
}

TEST_F(FileTest, SleepNeverWaitsOutsideTheEarlyPass) {
  // The first line would block the test for more than a day if it really waited. Arguments are
  // still checked in this pass, so the second line is reported.
  std::string rc = Write("rc", "sleep 100000\nsleep x\n");
  EXPECT_EQ(Messages([&] { FinishRc(rc.c_str()); }), rc + ":2: sleep: one numeric argument expected.");
}

TEST_F(HardcopyTest, TerminalDescriptionGoesInsideTheSocketDirectory) {
  char saved[sizeof SockPath];
  std::memcpy(saved, SockPath, sizeof saved);
  std::snprintf(SockPath, sizeof SockPath, "%s/1234.pts-0.host", dir.c_str());
  RunLine("dumptermcap");
  // SockPath is a global array, so its old contents are put back right after the command and
  // before any check can end the test early.
  std::memcpy(SockPath, saved, sizeof saved);
  std::string text = Slurp(dir + "/.termcap");
  // The text must start with the entry name, and the next check makes sure it is the bare
  // description without a shell assignment around it.
  EXPECT_EQ(text.rfind("PL|", 0), 0u) << text;
  EXPECT_EQ(text.find("TERMCAP="), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  struct stat st;
  ASSERT_EQ(stat((dir + "/.termcap").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(HardcopyTest, PrintPipeFeedsTheCommandRunningAsTheRealUser) {
  bool as_other = geteuid() == 0;
  if (as_other) {
    // As root the test lets the command run as user 65534, which must be able to create its output
    // file in the scratch directory.
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    real_uid = real_gid = 65534;
  }
  std::string out = dir + "/printed";
  std::string cmd = "cat > " + out + "; id -u >> " + out;
  int fd = printpipe(win->get(), cmd.c_str());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "page\n", 5), 5);
  // cat ends only when the last write end of the pipe is closed, so the wait below would never
  // return if the descriptor were still open here.
  close(fd);
  int status = 0;
  ASSERT_GT(wait(&status), 0);  // the command ends when its input does
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Slurp(out), "page\n" + std::to_string(as_other ? 65534 : geteuid()) + "\n");
  EXPECT_EQ(geteuid(), eff_uid) << "only the child changed its ids";
}

}  // namespace

namespace {

// The default exchange file lives where only its user can reach it.
TEST_F(FileTest, DefaultExchangeFileIsInAPrivatePlace) {
  const char* saved_xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string keep_xdg = saved_xdg ? saved_xdg : "";
  char saved_path[sizeof SockPath];
  std::memcpy(saved_path, SockPath, sizeof SockPath);
  char* saved_name = SockName;
  std::string run = dir + "/run";
  ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
  std::snprintf(SockPath, sizeof SockPath, "%s/S-me", dir.c_str());
  // With SockName null the whole of SockPath is taken as the socket directory, as the expected
  // names show.
  SockName = nullptr;
  struct {
    const char* xdg;  // null: unset
    mode_t mode;
    // The runtime directory is used only if it is an absolute path and closed to others; otherwise
    // the file goes into the socket directory, where its name starts with a dot.
    std::string want;
  } const cases[] = {
      {nullptr, 0700, dir + "/S-me/.plexer-exchange"},
      {run.c_str(), 0700, run + "/plexer-exchange"},
      {run.c_str(), 0755, dir + "/S-me/.plexer-exchange"},  // others could look in
      {"relative", 0700, dir + "/S-me/.plexer-exchange"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(chmod(run.c_str(), c.mode), 0);
    if (c.xdg)
      setenv("XDG_RUNTIME_DIR", c.xdg, 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(DefaultBufferFile(), c.want) << (c.xdg ? c.xdg : "unset") << " " << std::oct << c.mode;
  }
  if (saved_xdg)
    setenv("XDG_RUNTIME_DIR", keep_xdg.c_str(), 1);
  else
    unsetenv("XDG_RUNTIME_DIR");
  // All of these globals and the environment variable outlive the test, so each is put back before
  // the next one runs.
  std::memcpy(SockPath, saved_path, sizeof SockPath);
  SockName = saved_name;
}

}  // namespace
