// Session and user commands from the user's side: the environment, program
// and terminal type of new windows, renaming the session, messages to
// every display, the session password, login records, and the exit status
// of commands sent with -X.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utmpx.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "session.h"

namespace {

// Runs the multiplexer in a test terminal and checks it from two sides: keys typed into that
// terminal, and separate runs of the program with -X or -ls whose exit status and output are
// compared. Each test starts the session first, since the outside commands need one to act on.
// What a command changed is then read from the screen, from a window opened afterwards, from the
// session listing or from the login database. Waits stand between steps because the terminal and
// the session answer with a delay.
const std::vector<std::string> kShellEnv = {"PS1=$ ", "ENV"};

class SessionCommands : public ::testing::Test {
 protected:
  SessionCommands() : s({.env = kShellEnv}) {}

  // The ASSERT macros leave only this helper when they fail, so tests wrap the call in
  // ASSERT_NO_FATAL_FAILURE to stop as well. The same goes for NewWindow and Colon.
  void StartSession() {
    ASSERT_TRUE(s.Start({PLEXER_BIN, "/bin/sh"}));
    ASSERT_TRUE(s.WaitForText("$ "));
  }
  // Takes the arguments by value because the program's path is put in front of them: {"-ls"} is
  // run as the path followed by -ls.
  e2e::RunResult Plexer(std::vector<std::string> args) {
    args.insert(args.begin(), PLEXER_BIN);
    return s.Run(args);
  }
  // A new window with the default program, and its prompt.
  void NewWindow() {
    // The literal is split because a hex escape takes every hex digit that follows: "\x01c" would
    // be the single escape 0x1c, not Ctrl-A and then c.
    s.Type(
        "\x01"
        "c");
    ASSERT_TRUE(s.WaitFor(
        [&] {
          // The row compares without its trailing blank, so "$" alone can't tell whether the
          // prompt's space has arrived. The cursor in column 2 does.
          return s.Row(0) == "$" && s.Cursor() == e2e::Pos{2, 0};
        },
        "the new window's prompt"));
  }
  // Returns once the line is sent, not once the command has run, so callers wait for a visible
  // effect where they depend on it. Here ':' is no hex digit, so the key sequence fits in one
  // literal.
  void Colon(const std::string& line) {
    s.Type("\x01:");
    ASSERT_TRUE(s.WaitFor([&] { return s.Row(s.Rows() - 1) == ":"; }, "the colon prompt"));
    s.Type(line + "\r");
  }
  // Replaces the last component of the home path: a home of /x/home gives /x/utmp.
  std::string UtmpFile() const { return s.Home().substr(0, s.Home().rfind('/')) + "/utmp"; }
  // The records of the session's private login database.
  std::vector<utmpx> Records() const {
    // Reads the file afresh on each call, so polling sees later changes. A missing file gives an
    // empty list, and an incomplete record at the end is dropped.
    std::vector<utmpx> out;
    std::ifstream f(UtmpFile(), std::ios::binary);
    utmpx u;
    while (f.read(reinterpret_cast<char*>(&u), sizeof u)) out.push_back(u);
    return out;
  }

  e2e::Session s;
};

TEST_F(SessionCommands, SetenvReachesNewWindowsOnly) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  EXPECT_EQ(Plexer({"-X", "setenv", "FOO", "bar"}).status, 0);
  // The echoed command line shows old=[$FOO], so old=[] can only come from the shell's output. A
  // running shell keeps the environment it was started with.
  s.Type("echo old=[$FOO]\r");
  ASSERT_TRUE(s.WaitForText("old=[]"));
  ASSERT_NO_FATAL_FAILURE(NewWindow());
  s.Type("echo new=[$FOO]\r");
  EXPECT_TRUE(s.WaitForText("new=[bar]"));
  Colon("unsetenv FOO");
  ASSERT_NO_FATAL_FAILURE(NewWindow());
  s.Type("echo gone=[$FOO]\r");
  EXPECT_TRUE(s.WaitForText("gone=[]"));
}

TEST_F(SessionCommands, SetenvAsksForWhatIsMissing) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  Colon("setenv");
  ASSERT_TRUE(s.WaitForText("Setenv: Enter variable name: "));
  s.Type("ASKED\r");
  ASSERT_TRUE(s.WaitForText("Enter value for ASKED: "));
  s.Type("yes\r");
  ASSERT_NO_FATAL_FAILURE(NewWindow());
  s.Type("echo asked=[$ASKED]\r");
  EXPECT_TRUE(s.WaitForText("asked=[yes]"));
}

TEST_F(SessionCommands, SessionnameRenamesAndIsStillFound) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  e2e::RunResult r = Plexer({"-X", "sessionname", "work"});
  EXPECT_EQ(r.status, 0) << r.output;
  e2e::RunResult ls = Plexer({"-ls"});
  EXPECT_NE(ls.output.find(".work\t"), std::string::npos) << ls.output;
  EXPECT_EQ(ls.output.find(".host"), std::string::npos) << ls.output;
  r = Plexer({"-S", "work", "-X", "echo", "found-by-name"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(s.WaitForText("found-by-name"));
  // New windows learn the name.
  ASSERT_NO_FATAL_FAILURE(NewWindow());
  // The expansion cuts everything up to the first dot, so 1234.work becomes work.
  s.Type("echo \"sty=[${STY#*.}]\"\r");
  EXPECT_TRUE(s.WaitForText("sty=[work]"));

  // Names that would leave the directory change nothing.
  for (const char* bad : {"../evil", "a/b", ".."}) {
    SCOPED_TRACE(bad);
    r = Plexer({"-X", "sessionname", bad});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(std::string("-X: bad session name '") + bad + "'"), std::string::npos)
        << r.output;
  }
  EXPECT_NE(Plexer({"-ls"}).output.find(".work\t"), std::string::npos);
}

TEST_F(SessionCommands, ShellTermAndTitleOfTheNextWindow) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  std::string shell = s.Home() + "/myshell";
  {
    // The block closes the stream before the script is used, so its text is flushed and the file
    // is no longer open for writing when it is executed.
    std::ofstream f(shell);
    f << "#!/bin/sh\necho custom-shell-started\nexec /bin/sh\n";
  }
  ASSERT_EQ(chmod(shell.c_str(), 0755), 0);
  EXPECT_EQ(Plexer({"-X", "shell", shell}).status, 0);
  // Without a description of its own the windows' type falls back to vt100.
  EXPECT_EQ(Plexer({"-X", "term", "xterm"}).status, 0);
  EXPECT_EQ(Plexer({"-X", "shelltitle", "mine"}).status, 0);
  s.Type("echo first=$TERM\r");
  ASSERT_TRUE(
      s.WaitFor([&] { return s.HasText("first=plexer") || s.HasText("first=vt100"); }, "the old TERM"));
  // NewWindow() doesn't fit here: it expects the prompt on row 0, where this shell first prints
  // its own line.
  s.Type(
      "\x01"
      "c");
  ASSERT_TRUE(s.WaitForText("custom-shell-started"));
  ASSERT_TRUE(s.WaitForText("$ "));
  s.Type("echo next=$TERM shell=$SHELL\r");
  EXPECT_TRUE(s.WaitForText("next=xterm shell=" + shell));
  s.Type(
      "\x01"
      "w");
  EXPECT_TRUE(s.WaitFor([&] { return s.HasText("1*$ mine") || s.HasText("1* mine"); }, "the window list"));

  // The name has 33 characters, one more than the longest that "< 33" admits.
  e2e::RunResult r = Plexer({"-X", "term", "a-terminal-name-of-thirty-three!!"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("-X: term: argument too long ( < 33)"), std::string::npos) << r.output;
}

TEST_F(SessionCommands, RemoteCommandsReportFailureInTheirStatus) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string output;
  } cases[] = {
      {{"no-such-command"}, 1, "-X: unknown command 'no-such-command'\n"},
      {{"maxwin", "0"}, 1, "illegal maxwin number specified\n"},
      {{"maxwin", "99"}, 1, "may only decrease maxwin number\n"},
      {{"chdir", "/no/such/dir"}, 1, "/no/such/dir: No such file or directory\n"},
      {{"echo", "all-is-well"}, 0, ""},
      {{"maxwin", "20"}, 0, ""},
  };
  // The order of the cases matters, as they share one session: maxwin 20 lowers the limit for good
  // and so comes last. Output is compared whole, so a successful command must print nothing to its
  // caller.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    std::vector<std::string> args = {"-X"};
    args.insert(args.end(), c.words.begin(), c.words.end());
    e2e::RunResult r = Plexer(args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.output, c.output);
  }
  EXPECT_TRUE(s.WaitForText("all-is-well"));
  // A name alone is asked about on the display: the command itself ran.
  EXPECT_EQ(Plexer({"-X", "setenv", "FOO"}).status, 0);
  EXPECT_TRUE(s.WaitForText("Enter value for FOO: "));
  s.Type("\x07");
  EXPECT_TRUE(s.WaitFor([&] { return !s.HasText("Enter value for FOO: "); }, "the prompt gone"));
}

TEST_F(SessionCommands, WallReachesEveryDisplay) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  auto t = s.NewTerminal({.env = kShellEnv});
  ASSERT_TRUE(t->Start({PLEXER_BIN, "-x"}));
  ASSERT_TRUE(t->WaitForText("$ "));
  e2e::RunResult r = Plexer({"-X", "wall", "hello everyone"});
  EXPECT_EQ(r.status, 0) << r.output;
  // The match starts at the colon, leaving open what the message puts before it.
  EXPECT_TRUE(s.WaitForText(": hello everyone"));
  EXPECT_TRUE(t->WaitForText(": hello everyone"));
}

TEST_F(SessionCommands, MultiuserShowsInTheListing) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  EXPECT_EQ(Plexer({"-X", "multiuser", "on"}).status, 0);
  EXPECT_NE(Plexer({"-ls"}).output.find("(Multi, attached)"), std::string::npos);
  EXPECT_EQ(Plexer({"-X", "multiuser", "off"}).status, 0);
  EXPECT_NE(Plexer({"-ls"}).output.find("\t(Attached)"), std::string::npos);
  e2e::RunResult r = Plexer({"-X", "multiuser", "perhaps"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("-X: multiuser: invalid argument. Give 'on' or 'off'"), std::string::npos)
      << r.output;
}

// The report of a command run elsewhere never shows a password.
TEST_F(SessionCommands, AtReportMasksPasswords) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  e2e::RunResult r = Plexer({"-X", "at", "0", "password", "none"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(s.WaitFor([&] { return s.Row(s.Rows() - 1).find("password ****") != std::string::npos; },
                        "the masked report"));
  // Checked only after the report is on the screen; earlier, the absence of the word would prove
  // nothing.
  EXPECT_FALSE(s.HasText("none"));
}

TEST_F(SessionCommands, PasswordGuardsTheSession) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  Colon("password");
  ASSERT_TRUE(s.WaitForText("New plexer password:"));
  s.Type("0pen-sesame\r");
  ASSERT_TRUE(s.WaitForText("Retype new password:"));
  s.Type("0pen-sesame\r");
  ASSERT_TRUE(s.WaitForText("[ Password set ]"));
  EXPECT_FALSE(s.HasText("0pen-sesame"));
  // Commands from outside are refused now, and say so.
  e2e::RunResult r = Plexer({"-X", "echo", "hi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("has a password, cannot use -X option."), std::string::npos) << r.output;
  // Nothing of it went into the paste buffer.
  s.Type("\x01]");
  s.Type("echo pasted=[]\r");
  EXPECT_TRUE(s.WaitForText("pasted=[]"));

  s.Type(
      "\x01"
      "d");
  ASSERT_TRUE(s.WaitForText("[detached]"));
  auto t = s.NewTerminal({.env = kShellEnv});
  ASSERT_TRUE(t->Start({PLEXER_BIN, "-r"}));
  ASSERT_TRUE(t->WaitForText("Plexer password: "));
  t->Type("0pen-sesame\r");
  // This text was left on the screen before detaching, so seeing it here shows that the password
  // opened the same session.
  EXPECT_TRUE(t->WaitForText("pasted=[]"));
}

TEST_F(SessionCommands, WindowsGetLoginRecordsInThePrivateFile) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  s.Type("tty\r");
  ASSERT_TRUE(s.WaitForText("/dev/pts/"));
  std::string tty;
  // Looks for a row that begins with the device path and drops the five characters of "/dev/",
  // since login records name the line without them: /dev/pts/3 becomes pts/3.
  for (int y = 0; y < s.Rows() && tty.empty(); y++)
    if (s.Row(y).rfind("/dev/pts/", 0) == 0) tty = s.Row(y).substr(5);
  ASSERT_FALSE(tty.empty());
  // Returns a pointer to a static copy, because the vector from Records() is gone when the call
  // ends. The next call that finds a record overwrites the copy. strnlen bounds the name because
  // ut_line need not end in a null byte when it fills its field.
  auto find = [&]() -> const utmpx* {
    static utmpx found;
    for (const utmpx& u : Records())
      if (std::string(u.ut_line, strnlen(u.ut_line, sizeof u.ut_line)) == tty) {
        found = u;
        return &found;
      }
    return nullptr;
  };
  ASSERT_TRUE(s.WaitFor([&] { return find() != nullptr; }, "the window's login record"));
  const utmpx* u = find();
  EXPECT_EQ(u->ut_type, USER_PROCESS);
  std::string host(u->ut_host, strnlen(u->ut_host, sizeof u->ut_host));
  // The attaching terminal has no record of its own: its name, then the window.
  EXPECT_EQ(host.rfind(":pts/", 0), 0u) << host;
  // The ending stands for window 0, as in :pts/3:S.0.
  EXPECT_EQ(host.substr(host.size() - 4), ":S.0") << host;

  Colon("login off");
  ASSERT_TRUE(s.WaitForText("This window is no longer logged in."));
  // Logging out keeps the record and its line name and changes the type, so find() still matches
  // it. The null test comes first because the file is read anew on each poll.
  EXPECT_TRUE(s.WaitFor([&] { return find() && find()->ut_type == DEAD_PROCESS; }, "the record marked dead"));
  Colon("login on");
  ASSERT_TRUE(s.WaitForText("This window is now logged in."));
  EXPECT_TRUE(s.WaitFor([&] { return find() && find()->ut_type == USER_PROCESS; }, "the record back"));
}

}  // namespace
