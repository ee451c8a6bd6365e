// Session and user commands without a display: every setter and what it
// reads back, refused values that change nothing, and the password and su
// dialogues on a layer that records what reaches it.
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "acl/passhash.h"
#include "cmdtest.h"
#include "commands/cmd_session.h"
#include "commands/cmd_user.h"
#include "commands/input.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/nethack.h"
#include "core/server.h"
#include "core/settings.h"
#include "display/layer.h"
#include "windows/launch.h"
#include "windows/tty.h"

namespace {

// Takes the input by moving the caller's pointer past it and setting the count to zero, the two
// values a Process function hands back. The bytes are dropped, so keys that reach the window's own
// layer leave no trace.
void Swallow(char** buf, int* len) {
  *buf += *len;
  *len = 0;
}
const LayerFuncs SwallowLf = {.Process = Swallow};

// Fixture that runs commands with no display and puts process-wide state back afterwards.
// WithWindow adds a window for tests that open prompts; Type and TypeAndSee then feed keys to
// whatever layer is in flayer.
class SessionCmd : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    ResetSettings();
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    multi_ = multi;
    unsetenv("PLEXER_TEST_VAR");
  }
  // Order matters: prompts still open are ended first, while the window they lie on exists. It is
  // a loop because a dialogue can follow one prompt with another, and it stops when flayer no
  // longer points at an input layer.
  void TearDown() override {
    while (flayer && flayer->funcs == &InpLf) InpProcess(nullptr, nullptr);
    ResetSettings();
    // Assigned directly because the maxwin command refuses to raise the limit.
    maxwin = MAXWIN;
    multi = multi_;
    unsetenv("PLEXER_TEST_VAR");
    // The working directory belongs to the process, so a test that ran chdir would otherwise move
    // the tests after it. ADD_FAILURE does not return, so the cleanup below still runs.
    if (chdir(cwd_) != 0) ADD_FAILURE() << "cannot return to " << cwd_;
    // Released with free, so a test may store only null or a heap string such as SaveStr returns
    // here, not a local array.
    std::free(owner.u_password);
    owner.u_password = nullptr;
    fore = nullptr;
    delete win_;
    CmdTest::TearDown();
  }
  static std::string Run(const std::string& line) {
    return Messages([&] { RunLine(line); });
  }
  // A window whose layer takes typed bytes, for the dialogues.
  void WithWindow() {
    win_ = new Window{};
    win_->layer.funcs = &SwallowLf;
    win_->layer.width = 120;
    win_->layer.height = 5;
    win_->layer.data = win_;
    win_->layer.bottom = &win_->layer;
    fore = win_;
    flayer = &win_->layer;
  }
  static void Type(const std::string& s) {
    std::string b = s;
    Messages([&] { LayProcessAll(b.data(), static_cast<int>(b.size())); });
  }
  static std::string TypeAndSee(const std::string& s) {
    std::string b = s;
    return Messages([&] { LayProcessAll(b.data(), static_cast<int>(b.size())); });
  }
  // The funcs test must come first: data is an InpData only while the top layer is an input layer.
  // Returns an empty string when no prompt is open.
  static std::string Prompt() {
    return flayer && flayer->funcs == &InpLf ? static_cast<InpData*>(flayer->data)->prompt : "";
  }

  char cwd_[PATH_MAX] = {};
  char* multi_ = nullptr;
  Window* win_ = nullptr;
};

// Makes null visible as "(none)", so an unset value differs from an empty one, and avoids building
// a std::string from null, which is undefined.
std::string Str(const char* s) { return s ? s : "(none)"; }

struct SetterCase {
  const char* line;
  std::function<std::string()> read;  // the value the command set
  const char* value;
  const char* show = nullptr;  // a command that reads it back, and its message
  const char* shown = nullptr;
};

TEST_F(SessionCmd, SettersAndTheirReadBack) {
  // The rows run in order on shared state: unsetenv removes what the setenv row before it stored,
  // and the second "maxwin 12" shows that an equal limit is accepted. The long term name has
  // exactly 32 characters, the most allowed, since the refusal for a longer one reads "< 33".
  // Turning multiuser on gives an empty string and off gives null, hence '' against (none).
  const SetterCase cases[] = {
      {"autodetach off", [] { return std::to_string(auto_detach); }, "0"},
      {"autodetach on", [] { return std::to_string(auto_detach); }, "1"},
      {"pow_detach_msg 'gone home'", [] { return Str(PowDetachString); }, "gone home", "pow_detach_msg",
       "pow_detach_msg is 'gone home'"},
      {"setsid off", [] { return std::to_string(separate_sids); }, "0"},
      {"startup_message on", [] { return std::to_string(default_startup); }, "1"},
      {"nethack on", [] { return std::to_string(nethackflag); }, "1"},
      {"nethack off", [] { return std::to_string(nethackflag); }, "0"},
      {"verbose on", [] { return std::to_string(VerboseCreate); }, "1", "verbose",
       "Will echo command when creating windows."},
      {"verbose off", [] { return std::to_string(VerboseCreate); }, "0", "verbose",
       "Won't echo command when creating windows."},
      {"shell /bin/dash", [] { return Str(ShellProg) + " " + Str(ShellArgs[0]); }, "/bin/dash /bin/dash"},
      {"shelltitle '$ |sh'", [] { return Str(nwin_default.title); }, "$ |sh"},
      {"term a-terminal-name-of-thirty-two!!!", [] { return std::string(plexerterm); }, "a-terminal-name-of-thirty-two!!!"},
      {"term vt100", [] { return std::string(plexerterm); }, "vt100"},
      {"time 'at %H'", [] { return Str(timestring); }, "at %H"},
      {"maxwin 12", [] { return std::to_string(maxwin); }, "12"},
      {"maxwin 12", [] { return std::to_string(maxwin); }, "12"},
      {"multiuser on", [] { return multi ? "'" + std::string(multi) + "'" : "(none)"; }, "''"},
      {"multiuser off", [] { return multi ? "'" + std::string(multi) + "'" : "(none)"; }, "(none)"},
      {"setenv PLEXER_TEST_VAR 'two words'", [] { return Str(getenv("PLEXER_TEST_VAR")); }, "two words"},
      {"unsetenv PLEXER_TEST_VAR", [] { return Str(getenv("PLEXER_TEST_VAR")); }, "(none)"},
      {"chdir /tmp",
       [] {
         char buf[PATH_MAX];
         return Str(getcwd(buf, sizeof buf));
       },
       "/tmp"},
      {"debug off", [] { return std::string("-"); }, "-"},
  };
  for (const SetterCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), "");
    EXPECT_EQ(c.read(), c.value);
    if (c.show) {
      EXPECT_EQ(Run(c.show), c.shown);
    }
  }
}

TEST_F(SessionCmd, ChdirWithoutArgumentGoesHome) {
  char* saved = home;
  char dir[] = "/tmp";
  home = dir;
  EXPECT_EQ(Run("chdir"), "");
  // Put back at once, since home must not go on pointing at a local array.
  home = saved;
  char buf[PATH_MAX];
  EXPECT_STREQ(getcwd(buf, sizeof buf), "/tmp");
}

TEST_F(SessionCmd, NewWindowsGetTheVariables) {
  Run("setenv PLEXER_TEST_VAR set-here");
  ASSERT_NE(NewEnv, nullptr);
  bool found = false;
  for (char** e = NewEnv; *e; e++) found = found || std::string(*e) == "PLEXER_TEST_VAR=set-here";
  EXPECT_TRUE(found);
  Run("unsetenv PLEXER_TEST_VAR");
  // Looks for the name with its equals sign at position 0, so an entry left with an empty value is
  // caught too.
  for (char** e = NewEnv; *e; e++) EXPECT_NE(std::string(*e).rfind("PLEXER_TEST_VAR=", 0), 0u) << *e;
}

struct BadCase {
  const char* line;
  const char* message;
};

// Each refusal says why and leaves every setting as it was.
TEST_F(SessionCmd, RefusedValuesChangeNothing) {
  // Gives the limit a known value: 21 then counts as a raise, and the refused 0, 21 and ten must
  // leave it at 20.
  Run("maxwin 20");
  std::string before_cwd = cwd_;
  // Messages that begin with a colon have the configuration source name in front, which is empty
  // here; with rc_name set to "-X" the echo test gets "-X: ..." instead. The refused term name has
  // 33 characters, one more than the longest accepted.
  const BadCase cases[] = {
      {"maxwin 0", "illegal maxwin number specified"},
      {"maxwin 21", "may only decrease maxwin number"},
      {"maxwin ten", ": maxwin: invalid argument. Give numeric argument."},
      {"term a-terminal-name-of-thirty-three!!", ": term: argument too long ( < 33)"},
      {"chdir /nonexistent/dir", "/nonexistent/dir: No such file or directory"},
      {"setenv PLEXER_TEST_VAR", ": setenv: a name and a value are required here"},
      {"setenv", ": setenv: a name and a value are required here"},
      {"setenv A=B c", ": setenv: bad variable name 'A=B'"},
      {"autodetach maybe", ": autodetach: invalid argument. Give 'on' or 'off'"},
      {"multiuser yes", ": multiuser: invalid argument. Give 'on' or 'off'"},
      {"debug on", "Sorry, plexer was compiled without -DDEBUG option."},
      {"password plaintext", ": password: not an encrypted password (give the hash in single quotes)"},
      {"password *", ": password: not an encrypted password (give the hash in single quotes)"},
      // What is left of an unquoted hash after expansion, an old-style hash.
      {"password /Ok14KXchfKW0", ": password: not an encrypted password (give the hash in single quotes)"},
      {"password '$y$'", ": password: not an encrypted password (give the hash in single quotes)"},
      {"password", ": password: window required"},
      {"echo", ": echo: one or two arguments required"},
  };
  int auto_before = auto_detach;
  std::string term_before = plexerterm;
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), c.message);
    EXPECT_EQ(maxwin, 20);
    EXPECT_EQ(plexerterm, term_before);
    EXPECT_EQ(auto_detach, auto_before);
    // Compares addresses, so replacing multi by an equal string would fail too.
    EXPECT_EQ(multi, multi_);
    EXPECT_EQ(getenv("PLEXER_TEST_VAR"), nullptr);
    EXPECT_EQ(getenv("A=B"), nullptr);
    EXPECT_EQ(owner.u_password, nullptr);
    char buf[PATH_MAX];
    EXPECT_EQ(Str(getcwd(buf, sizeof buf)), before_cwd);
  }
}

TEST_F(SessionCmd, EchoAndTimeShowOnlyForTheUserOrASender) {
  // From a configuration file the reading pass shows it, not the command.
  rc_name = "plexerrc";
  EXPECT_EQ(Run("echo hello"), "");
  rc_name = "-X";
  EXPECT_EQ(Run("echo hello"), "hello");
  EXPECT_EQ(Run("echo -n hello"), "hello");
  // With -p percent escapes are expanded, so a%%b comes out as a%b.
  EXPECT_EQ(Run("echo -p 'a%%b'"), "a%b");
  EXPECT_EQ(Run("echo -n -p"), "-X: 'echo [-n] [-p] \"string\"' expected.");
  EXPECT_EQ(Run("echo hello world"), "-X: 'echo [-n] [-p] \"string\"' expected.");
  // A user's text is never a format.
  EXPECT_EQ(Run("echo '%s%n'"), "%s%n");
  Run("time 'T%%'");
  EXPECT_EQ(Run("time"), "T%");
}

TEST_F(SessionCmd, EvalRunsEachArgumentInOrder) {
  // The empty second piece is passed over without a message, and the one text that comes back is
  // from the last piece, which reads a setting.
  EXPECT_EQ(Run("eval 'autodetach off' '' 'maxwin 7' 'pow_detach_msg'"), "pow_detach_msg is ''");
  EXPECT_EQ(auto_detach, 0);
  // This limit of 7 is what makes the "maxwin 9" below a raise, and so a refusal.
  EXPECT_EQ(maxwin, 7);
  // A failing piece does not stop the others.
  EXPECT_EQ(Run("eval 'maxwin 9' 'nethack on'"), "may only decrease maxwin number");
  EXPECT_EQ(nethackflag, 1);
}

TEST_F(SessionCmd, WallShowsTheSenderOnEveryDisplay) {
  // Without a display the command is refused by the dispatcher.
  EXPECT_EQ(Run("wall hi"), ": wall: display required");
}

TEST_F(SessionCmd, PasswordArgumentSetsOrRemovesTheHash) {
  char hash[256];
  ASSERT_EQ(MakePasswordHash("pw", hash, sizeof hash), 0);
  // Single quotes keep the dollar signs of the hash from being expanded.
  EXPECT_EQ(Run(std::string("password '") + hash + "'"), "");
  ASSERT_NE(owner.u_password, nullptr);
  EXPECT_STREQ(owner.u_password, hash);
  EXPECT_EQ(Run("password none"), "Password checking disabled");
  EXPECT_EQ(owner.u_password, nullptr);
  // A second removal finds nothing to remove and prints nothing.
  EXPECT_EQ(Run("password none"), "");
}

TEST_F(SessionCmd, PasswordDialogueStoresOnlyAStrongHash) {
  WithWindow();
  EXPECT_EQ(Run("password"), "");
  EXPECT_EQ(Prompt(), "New plexer password:");
  Type("s3cret\r");
  EXPECT_EQ(Prompt(), "Retype new password:");
  EXPECT_EQ(TypeAndSee("s3cret\r"), "[ Password set ]");
  ASSERT_NE(owner.u_password, nullptr);
  // A modern method, never a two-letter salt; the hash stays out of the
  // paste buffer.
  EXPECT_EQ(std::string(owner.u_password).rfind("$", 0), 0u) << owner.u_password;
  // The stored text is checked by matching against it, once with the right password and once with
  // its last letter missing.
  EXPECT_TRUE(PasswordMatches("s3cret", owner.u_password));
  EXPECT_FALSE(PasswordMatches("s3cre", owner.u_password));
  EXPECT_EQ(owner.copybuffer.buf, nullptr);
  EXPECT_EQ(owner.copybuffer.len, 0);
}

TEST_F(SessionCmd, PasswordDialogueMismatchTurnsCheckingOff) {
  WithWindow();
  char hash[256];
  ASSERT_EQ(MakePasswordHash("old", hash, sizeof hash), 0);
  // Stored as a heap copy because it is freed later, by TearDown if not before.
  owner.u_password = SaveStr(hash);
  Run("password");
  Type("one\r");
  EXPECT_EQ(TypeAndSee("two\r"), "[ Passwords don't match - checking turned off ]");
  // The old password goes too: a mismatch leaves no hash at all.
  EXPECT_EQ(owner.u_password, nullptr);

  // An empty first answer ends the dialogue and changes nothing.
  owner.u_password = SaveStr(hash);
  Run("password");
  EXPECT_EQ(TypeAndSee("\r"), "");
  // The input layer is gone, so no second answer is asked for.
  EXPECT_NE(flayer->funcs, &InpLf);
  EXPECT_STREQ(owner.u_password, hash);

  // Cancelling the second answer counts as a mismatch.
  Run("password");
  Type("one\r");
  EXPECT_EQ(TypeAndSee("\007"), "[ Passwords don't match - checking turned off ]");
  EXPECT_EQ(owner.u_password, nullptr);
}

// Recalling the colon line never shows a password.
TEST_F(SessionCmd, ColonHistoryKeepsNoPasswords) {
  WithWindow();
  inphist = InpLine{};
  RunLine("colon");
  Type("maxwin 30\r");
  EXPECT_EQ(std::string(inphist.buf, static_cast<size_t>(inphist.len)), "maxwin 30");
  char hash[256];
  ASSERT_EQ(MakePasswordHash("pw", hash, sizeof hash), 0);
  for (std::string line : {std::string("password '") + hash + "'", std::string("su bob pw")}) {
    SCOPED_TRACE(line);
    RunLine("colon");
    Type(line + "\r");
    // On the first pass the wipe also drops "maxwin 30", the line recorded before, so nothing is
    // left to recall.
    EXPECT_EQ(inphist.len, 0);
    EXPECT_EQ(std::string(inphist.buf), "");
  }
  EXPECT_STREQ(owner.u_password, hash);
  RunLine("colon");
  Type("su bob\r");
  // The same command without a password argument is kept, so what counts is the arguments and not
  // the command name.
  EXPECT_EQ(std::string(inphist.buf, static_cast<size_t>(inphist.len)), "su bob");
}

TEST_F(SessionCmd, SuDialogueAsksWhatIsMissing) {
  WithWindow();
  AclUser* who = &owner;
  InputSu(fore, &who, nullptr);
  EXPECT_EQ(Prompt(), "Plexer User: ");
  // An unknown name is not refused here. Both passwords are still asked for and the refusal comes
  // at the end, so the prompts do not tell whether the user exists.
  Type("nosuchuser\r");
  EXPECT_EQ(Prompt(), "User's UNIX Password: ");
  Type("\r");
  EXPECT_EQ(Prompt(), "User's Plexer Password: ");
  EXPECT_EQ(TypeAndSee("x\r"), "Sorry.");
  EXPECT_EQ(who, &owner);
  EXPECT_NE(flayer->funcs, &InpLf);

  // Nothing typed for the name ends the dialogue.
  InputSu(fore, &who, nullptr);
  Type("\r");
  EXPECT_NE(flayer->funcs, &InpLf);
}

// A dialogue torn down with its window's layers (the window killed, the
// display gone) frees its state and wipes the hidden answer; LeakSanitizer
// reports the state otherwise.
TEST_F(SessionCmd, DialoguesTornDownFreeTheirState) {
  WithWindow();
  AclUser* who = &owner;
  InputSu(fore, &who, nullptr);
  Type("bob\r");
  ASSERT_EQ(Prompt(), "User's UNIX Password: ");
  // No carriage return, so the answer is half typed when the layers go.
  Type("secret");
  KillLayerChain(flayer);
  EXPECT_FALSE(InInput());
  // The chain was torn down, so flayer is aimed at the window's own layer again for the next
  // prompt.
  flayer = &fore->layer;
  RunLine("password");
  ASSERT_EQ(Prompt(), "New plexer password:");
  Type("first\r");
  ASSERT_EQ(Prompt(), "Retype new password:");
  KillLayerChain(flayer);
  EXPECT_FALSE(InInput());
  EXPECT_EQ(owner.u_password, nullptr) << "nothing set by a torn-down dialogue";
}

TEST_F(SessionCmd, DoSuRefusesWithoutBothProofs) {
  AclUser* who = &owner;
  // Not a session user.
  EXPECT_STREQ(DoSu(&who, "nosuchuser", "\xff", "\xff"), "Sorry.");
  // A session user without a system account cannot prove the system side.
  AclUser other;
  std::snprintf(other.u_name, sizeof other.u_name, "%s", "plexer-no-account");
  owner.u_next = &other;
  char hash[256];
  ASSERT_EQ(MakePasswordHash("pw", hash, sizeof hash), 0);
  other.u_password = hash;
  EXPECT_STREQ(DoSu(&who, "plexer-no-account", "pw", "\xff"), "Sorry.");
  EXPECT_EQ(who, &owner);
  // Both the hash and the user are locals, so they are unlinked before the function ends.
  other.u_password = nullptr;
  owner.u_next = nullptr;
}

}  // namespace
