// Configuration files as a user meets them: read at start, every setting
// visible in the session, bad lines and bad files told without stopping it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"

using e2e::Session;

namespace {

// Writes configuration files into the session's home directory, starts plexer on them with -c, and
// judges the result by the screen, the exit status and the files that commands leave behind. The
// shell gets this prompt as PS1, and a test waits for it before sending its first keys, so that
// nothing is typed too early. Files that plexer reads at start must exist before Start. Rows are
// checked by number, so a command added in the middle of a test shifts each row expected after it.
constexpr const char* kPrompt = "plx$ ";

e2e::Options WithPrompt() {
  e2e::Options o;
  o.env = {std::string("PS1=") + kPrompt, "ENV", "PLEXERRC", "SYSPLEXERRC=/nonexistent/sysrc"};
  return o;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so compare the
// result with text that must be there.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Config : public ::testing::Test {
 protected:
  // The temporary stream is closed at the end of its statement, so the text is on disk before
  // chmod runs. The explicit mode makes the result independent of the umask; a test that wants
  // another mode must set it after this call. Directories in the name are not created here.
  std::string WriteRc(const std::string& name, const std::string& text) {
    std::string path = s.Home() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), 0644);
    return path;
  }
  // The message line is the last row.
  std::string MessageRow() { return s.Row(s.Rows() - 1); }
  Session s{WithPrompt()};
};

TEST_F(Config, SettingsFromTheFileTakeEffect) {
  // WriteRc does not make directories, so conf has to exist before the two files go into it.
  ASSERT_EQ(mkdir((s.Home() + "/conf").c_str(), 0755), 0);
  std::string rc = WriteRc("conf/rc",
                           "# escape, a binding, hard copies\n"
                           "escape ^Tt\n"
                           "bind y stuff \"echo bound-$((6*7))\"\n"
                           "hardcopydir " + s.Home() + "\n"
                           "hardcopy_append on\n"
                           "bogus line\n"
                           "source more\n"
                           "bind z source " + s.Home() + "/conf/more\n");
  // The bad line is the third one here, after the comment and the binding, which is where the
  // "more:3" in the message expected below comes from.
  WriteRc("conf/more", "# found next to rc\nbind w stuff \"echo from-more\"\nbogus again\n");
  ASSERT_TRUE(s.Start({PLEXER_BIN, "-c", rc, "/bin/sh"}));
  ASSERT_TRUE(s.WaitForText(kPrompt));

  s.TypeKey("C-t");
  s.Type("y");
  s.Type("\r");
  // The typed line still reads $((6*7)); only a shell that ran it can print 42. The command is on
  // row 0, its output on row 1 and the next prompt on row 2.
  ASSERT_TRUE(s.WaitForRow(1, "bound-42"));
  ASSERT_TRUE(s.WaitForRow(2, "plx$"));

  // Ctrl-A is no longer the command character: it reaches the shell.
  s.Type("echo a");
  s.TypeKey("C-a");
  s.Type("b\r");
  // The terminal echoes the control character as ^A. The output of this echo takes row 3, which
  // puts the next prompt on row 4.
  ASSERT_TRUE(s.WaitForRow(2, "plx$ echo a^Ab"));
  ASSERT_TRUE(s.WaitForRow(4, "plx$"));

  // A bad line is told with its file and line; the bad line in rc did not
  // stop the binding after it.
  s.TypeKey("C-t");
  s.Type("z");
  EXPECT_TRUE(s.WaitForRow(s.Rows() - 1, s.Home() + "/conf/more:3: unknown command 'bogus'"));
  s.TypeKey("C-t");
  s.Type("w");
  s.Type("\r");
  // The sourcing by z typed nothing into the shell, so this command still sits on row 4 and its
  // output on row 5.
  ASSERT_TRUE(s.WaitForRow(5, "from-more"));
  ASSERT_TRUE(s.WaitForRow(6, "plx$"));

  s.Type("echo copied-text\r");
  ASSERT_TRUE(s.WaitForRow(7, "copied-text"));
  std::string file = s.Home() + "/hardcopy.0";
  s.TypeKey("C-t");
  s.Type("h");
  // Waiting for the message before reading keeps the test from looking at the file while it is
  // still being made.
  ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, "Screen image written to \"" + file + "\"."));
  EXPECT_NE(Slurp(file).find("copied-text"), std::string::npos);
  s.TypeKey("C-t");
  s.Type("h");
  ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, "Screen image appended to \"" + file + "\"."));
  // Two copies in one file, the second after one separator line.
  std::string text = Slurp(file);
  // The separator is as wide as the terminal: 1 + 78 + 1 = 80 characters.
  size_t sep = text.find("\n>" + std::string(78, '=') + "<\n");
  ASSERT_NE(sep, std::string::npos) << text;
  // sep is the newline before the separator and sep + 1 its ">", so a search from sep + 2 skips
  // this separator and would find only a second one.
  EXPECT_EQ(text.find(">=", sep + 2), std::string::npos);
  EXPECT_LT(text.find("copied-text"), sep);
  // The first occurrence lies before the separator and the last one after it, so both copies hold
  // the text.
  EXPECT_GT(text.rfind("copied-text"), sep);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  s.Type("exit\r");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(Config, WindowsTitlesKeysAndHardStatusFromTheFile) {
  std::string rc = WriteRc("rc",
                           "escape ^Tt\n"
                           "hardstatus alwayslastline \"HS %n %t |%w\"\n"
                           "bind y stuff \"echo bound-key\"\n"
                           "plexer -t one /bin/sh\n"
                           "plexer -t two /bin/sh\n");
  // No command is given here: both windows come from the plexer lines of the file.
  ASSERT_TRUE(s.Start({PLEXER_BIN, "-c", rc}));
  int last = s.Rows() - 1;
  // Two windows with their titles, the last one made in front.
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(last).rfind("HS 1 two |", 0) == 0; }, "hard status of window 1"));
  EXPECT_NE(s.Row(last).find("0 one"), std::string::npos) << s.Row(last);
  // The star marks the window in front, here the one made last.
  EXPECT_NE(s.Row(last).find("1* two"), std::string::npos) << s.Row(last);
  ASSERT_TRUE(s.WaitForText(kPrompt));

  s.TypeKey("C-t");
  s.Type("0");
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(last).rfind("HS 0 one |", 0) == 0; }, "hard status of window 0"));
  s.TypeKey("C-t");
  s.Type("y");
  s.Type("\r");
  ASSERT_TRUE(s.WaitForRow(1, "bound-key"));
}

TEST_F(Config, ExchangeFileRoundTripAndRefusals) {
  std::string h = s.Home();
  WriteRc("src.txt", "first line\nsecond line\n\nlast");
  WriteRc("target", "planted");
  WriteRc("planted", "planted");
  // WriteRc has just set 0644, so the mode that lets others write must be set afterwards.
  chmod((h + "/planted").c_str(), 0666);
  // The target itself is an ordinary file of mode 0644, so what gets refused is the link and not
  // the file behind it.
  ASSERT_EQ(symlink((h + "/target").c_str(), (h + "/link").c_str()), 0);
  std::string rc = WriteRc("rc",
                           "escape ^Tt\n"
                           "bufferfile " + h + "/ex\n"
                           "bind r readbuf " + h + "/src.txt\n"
                           "bind W writebuf\n"
                           "bind R readbuf\n"
                           "bind 1 bufferfile " + h + "/planted\n"
                           "bind 2 bufferfile " + h + "/link\n");
  ASSERT_TRUE(s.Start({PLEXER_BIN, "-c", rc, "/bin/sh"}));
  ASSERT_TRUE(s.WaitForText(kPrompt));
  int last = s.Rows() - 1;
  auto command = [&](const char* key) {
    s.TypeKey("C-t");
    s.Type(key);
  };

  command("r");
  // 11 + 12 + 1 + 4 = 28, counting the line feeds and the empty line; the last line has none.
  ASSERT_TRUE(s.WaitForRow(last, "Slurped 28 characters into buffer"));
  command("W");
  ASSERT_TRUE(s.WaitForRow(last, "Copybuffer written to \"" + h + "/ex\"."));
  EXPECT_EQ(Slurp(h + "/ex"), "first line\nsecond line\n\nlast");
  struct stat st;
  // Nothing made this file before the W command, so its mode and owner are those plexer gave it.
  ASSERT_EQ(stat((h + "/ex").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "a fresh exchange file is private";
  struct stat home_st;
  ASSERT_EQ(stat(h.c_str(), &home_st), 0);
  EXPECT_EQ(st.st_uid, home_st.st_uid) << "made by the user, not by the server's ids";

  // Neither a file others can write nor a link is used.
  command("1");
  command("W");
  ASSERT_TRUE(s.WaitForRow(last, h + "/planted: not a private file of yours, not written."));
  command("R");
  ASSERT_TRUE(s.WaitForRow(last, h + "/planted: not a private file of yours -- no slurp"));
  command("2");
  command("W");
  ASSERT_TRUE(s.WaitForRow(last, "No write to links, please."));
  // The copy buffer still held the 28 characters from src.txt, so a write that went through would
  // have replaced this text.
  EXPECT_EQ(Slurp(h + "/planted"), "planted");
  EXPECT_EQ(Slurp(h + "/target"), "planted");
  s.Type("exit\r");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(Config, BadFilesAreToldAndOnlyUnopenableOnesStartNoSession) {
  std::string h = s.Home();
  std::string big;
  while (big.size() <= (1u << 20)) big += "# padding padding padding\n";
  // The padding lines are 26 bytes each, and the loop stops at 40330 of them, 1048580 bytes. That
  // is just past the limit of 1048576, so the escape line lies wholly in the ignored part and C-a
  // stays the command character.
  WriteRc("big", big + "escape ^Tt\n");
  // The literal is split after \x7f because the E that follows is a hex digit and would join the
  // escape. The zero byte is added as a char, since a C string would end at it.
  WriteRc("binary", std::string("\x7f" "ELF\x02\x01") + '\0' + std::string(5000, '\xff') + "\n");
  WriteRc("long", std::string(3000, 'x') + "\n");
  ASSERT_EQ(mkdir((h + "/adir").c_str(), 0755), 0);
  WriteRc("unreadable", "escape ^Tt\n");
  // Mode 0 shuts out even the owner, but not root, so this case depends on plexer running without
  // root's rights.
  ASSERT_EQ(chmod((h + "/unreadable").c_str(), 0), 0);
  struct Case {
    const char* name;
    std::string told;
  };
  // A file that cannot be opened at all starts no session.
  const Case unopened[] = {
      {"missing", "Unable to open \"" + h + "/missing\"."},
      {"adir", "Unable to open \"" + h + "/adir\": Is a directory"},
      {"unreadable", "Unable to open \"" + h + "/unreadable\": Permission denied"},
  };
  for (const Case& c : unopened) {
    SCOPED_TRACE(c.name);
    auto t = s.NewTerminal(WithPrompt());
    ASSERT_TRUE(t->Start({PLEXER_BIN, "-c", h + "/" + c.name, "/bin/sh"}));
    EXPECT_TRUE(t->WaitForText(c.told));
    EXPECT_EQ(t->WaitExit(), 1);
  }
  // All three failed starts used this same sandbox, so a session left by one of them would be
  // listed here.
  EXPECT_NE(s.Run({PLEXER_BIN, "-ls"}).output.find("No Sockets found"), std::string::npos);
  // Otherwise each file only costs its own lines: the session starts with
  // its shell, and the last message (C-a m) tells what was wrong.
  const Case cases[] = {
      {"binary", h + "/binary:1: binary data, rest of file ignored."},
      {"big", h + "/big: larger than 1048576 bytes, the rest is ignored."},
      {"long", h + "/long:1: line longer than 2047 bytes, the rest is ignored."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = s.NewTerminal(WithPrompt());
    ASSERT_TRUE(t->Start({PLEXER_BIN, "-c", h + "/" + c.name, "/bin/sh"}));
    ASSERT_TRUE(t->WaitForText(kPrompt));
    // C-a works because none of these files gets as far as changing the command character.
    t->TypeKey("C-a");
    t->Type("m");
    // The message line holds what fits of the text.
    std::string shown = c.told.substr(0, 60);
    int last = t->Rows() - 1;
    EXPECT_TRUE(t->WaitFor([&] { return t->Row(last).rfind(shown, 0) == 0; }, shown));
    t->Type("exit\r");
    EXPECT_EQ(t->WaitExit(), 0);
  }
}

// The keys and texts are those set in etc/plexerrc.sample, so a change to its command character or
// to these bindings must be made here too.
TEST_F(Config, TheSampleFileWorks) {
  ASSERT_TRUE(s.Start({PLEXER_BIN, "-c", E2E_SOURCE_DIR "/../../etc/plexerrc.sample"}));
  ASSERT_TRUE(s.WaitForText(kPrompt));
  s.TypeKey("C-t");
  s.Type("y");
  ASSERT_TRUE(s.WaitForText("hello from plexer"));
  s.TypeKey("F12");
  ASSERT_TRUE(s.WaitForText("hello from F12"));
  // The sandbox ends the session, however many windows the file made.
}

}  // namespace
