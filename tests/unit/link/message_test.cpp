// Records as the senders build them, and the pieces of the server's
// handling that need no session: splitting words, create options,
// password hashes and the lock's user name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "acl/acls.h"
#include "core/settings.h"
#include "link/lock.h"
#include "link/message.h"
#include "link/password.h"
#include "link/receive.h"
#include "link_test_util.h"
#include "windows/window.h"

namespace {

// Builds records with the senders' own functions, then takes them apart with SplitArgs and
// CreateOptions, so both ends of the packed word format are held to the same limits. Words turns a
// list of strings into the argc and argv pair those functions take. SenderTest resets the start-up
// globals first, because the records carry the login name and terminal from them. The remaining
// tests call the password and display name helpers directly.
struct Words {
  std::vector<std::string> text;
  std::vector<char*> ptrs;
  explicit Words(std::vector<std::string> t) : text(std::move(t)) {
    // The pointers are taken after the strings have moved in, since a short string keeps its bytes
    // inside the object. A copied Words would still point into the original.
    for (auto& s : text) ptrs.push_back(s.data());
    // The closing null ends argv as usual and is not counted by argc.
    ptrs.push_back(nullptr);
  }
  char** argv() { return ptrs.data(); }
  int argc() const { return static_cast<int>(text.size()); }
};

class SenderTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetSockGlobals(); }
};

TEST_F(SenderTest, CommandWordsFitOrNothingIsBuilt) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    bool fits;
  };
  // At most 63 words and 1023 bytes with terminators fit: 1022 letters plus the zero make 1023,
  // one letter more makes 1024 and is refused. "stuff" takes 6 bytes, so 1020 more letters and a
  // zero reach 1027.
  const std::vector<Case> cases = {
      {"plain", {"select", "3"}, true},
      {"63 words", std::vector<std::string>(63, "x"), true},
      {"64 words", std::vector<std::string>(64, "x"), false},
      {"ends at byte 1022", {std::string(1022, 'a')}, true},
      {"ends at byte 1023", {std::string(1023, 'a')}, false},
      {"second word cut", {"stuff", std::string(1020, 'b')}, false},
  };
  for (const Case& c : cases) {
    Words w(c.words);
    Message m;
    testing::internal::CaptureStdout();
    int r = MakeCmdMessage(&m, w.argv(), w.argc());
    std::string out = testing::internal::GetCapturedStdout();
    if (!c.fits) {
      EXPECT_EQ(r, -1) << c.name;
      EXPECT_NE(out.find("nothing was sent"), std::string::npos) << c.name;
      // A refused record has no contents worth checking, so the case ends here.
      continue;
    }
    ASSERT_EQ(r, 0) << c.name;
    EXPECT_EQ(m.magic, MESSAGE_MAGIC);
    EXPECT_EQ(m.type, MESSAGE_COMMAND);
    EXPECT_EQ(m.m.command.argc, w.argc()) << c.name;
    EXPECT_STREQ(m.m.command.user, "tester");
    EXPECT_STREQ(m.tty, "/dev/pts/3");
    EXPECT_EQ(m.m.command.pid, getpid());
    // One slot more than the word limit, for the null that SplitArgs puts after the last word.
    char* back[MAXARGS_MSG + 1];
    ASSERT_EQ(SplitArgs(m.m.command.args, sizeof m.m.command.args, m.m.command.argc, back, nullptr), w.argc());
    for (int i = 0; i < w.argc(); i++) EXPECT_EQ(back[i], c.words[static_cast<size_t>(i)]) << c.name;
  }
}

TEST_F(SenderTest, CreateRecordCarriesOptionsAndTitle) {
  Words w({"vi", "file"});
  NewWindow nw = nwin_undef;
  nw.args = w.argv();
  char title[] = "edit";
  nw.title = title;
  nw.flow = 1;
  nw.hist_height = 500;
  char term[] = "vt100";
  nw.term = term;
  Message m;
  ASSERT_EQ(MakeCreateMsg(&m, &nw), 0);
  EXPECT_EQ(m.type, MESSAGE_CREATE);
  EXPECT_EQ(m.m.create.argc, 2);
  // The title is packed as one more string behind the words, 3 + 5 + 5 = 13 bytes, while argc
  // stays 2 and leaves it out.
  EXPECT_EQ(std::memcmp(m.m.create.args, "vi\0file\0edit\0", 13), 0);
  EXPECT_EQ(m.m.create.flow, 1);
  EXPECT_EQ(m.m.create.history, 500);
  // Login was not set above, so it travels as -1 for the server to fill in.
  EXPECT_EQ(m.m.create.login, -1);
  EXPECT_STREQ(m.m.create.term, "vt100");
  EXPECT_NE(m.m.create.dir[0], 0);

  // The title would fit alone, but the two words take 8 bytes first, and 8 + 1020 + 1 = 1029 is
  // too long.
  std::string long_title(1020, 't');
  nw.title = long_title.data();
  testing::internal::CaptureStdout();
  EXPECT_EQ(MakeCreateMsg(&m, &nw), -1);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("nothing was sent"), std::string::npos);
}

TEST(SplitArgs, RefusesCountsAndStringsOutsideTheField) {
  char args[16] = "ab\0cd\0";
  char* w[MAXARGS_MSG + 1];
  int l[MAXARGS_MSG + 1];
  EXPECT_EQ(SplitArgs(args, sizeof args, 2, w, l), 2);
  EXPECT_STREQ(w[1], "cd");
  EXPECT_EQ(l[1], 2);
  EXPECT_EQ(w[2], nullptr);
  EXPECT_EQ(SplitArgs(args, sizeof args, -1, w, l), -1);
  EXPECT_EQ(SplitArgs(args, sizeof args, 64, w, l), -1);
  // With no zero in the field the word has no end inside it, so the split must fail instead of
  // reading on.
  char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(SplitArgs(full, sizeof full, 1, w, l), -1);
  EXPECT_EQ(SplitArgs(args, sizeof args, 0, w, l), 0);
}

// A create record's first word "N:title" picks a slot; other words stay.
TEST(CreateOptions, SlotAndTitleFromTheFirstWord) {
  struct Case {
    std::vector<std::string> words;
    std::string title;  // the title string after the words
    int slot;
    const char* want_title;
    std::vector<std::string> program;
  };
  // Digits before a colon, or standing alone, give the slot, and that word is dropped from the
  // program. "45" and an empty number both come out as slot 0, while "prog:x" and a path keep
  // their word and leave the slot at -1. A title string in the record wins over the one in the
  // word, as "over" does over "a".
  const std::vector<Case> cases = {
      {{"3:vi", "vi", "x"}, "", 3, "vi", {"vi", "x"}},
      {{"45", "sh"}, "", 0, nullptr, {"sh"}},
      {{"prog:x"}, "", -1, nullptr, {"prog:x"}},
      {{":x", "top"}, "", 0, "x", {"top"}},
      {{"2:a", "top"}, "over", 2, "over", {"top"}},
      {{"/opt/a:b/prog"}, "", -1, nullptr, {"/opt/a:b/prog"}},
      {{"7"}, "", 7, nullptr, {}},
  };
  for (const Case& c : cases) {
    Message m;
    std::memset(&m, 0, sizeof m);
    std::vector<std::string> all = c.words;
    // The title goes in behind the words but is left out of argc below, the layout MakeCreateMsg
    // produces.
    all.push_back(c.title);
    Words w(all);
    ASSERT_GE(PackArgs(m.m.create.args, sizeof m.m.create.args, w.argv(), w.argc()), 0);
    m.m.create.argc = static_cast<int>(c.words.size());
    m.m.create.flow = 1;
    m.m.create.all_caps = m.m.create.login = m.m.create.history = -1;
    NewWindow nw;
    char* argv[MAXARGS_MSG + 1];
    ASSERT_EQ(CreateOptions(&m, &nw, argv), 0);
    EXPECT_EQ(nw.first_number, c.slot) << c.words[0];
    if (c.want_title)
      EXPECT_STREQ(nw.title, c.want_title) << c.words[0];
    else
      EXPECT_EQ(nw.title, nullptr) << c.words[0];
    std::vector<std::string> prog;
    // The program list may be null when the slot word was the only one, as with "7".
    for (char** a = nw.args; a && *a; a++) prog.push_back(*a);
    EXPECT_EQ(prog, c.program) << c.words[0];
    EXPECT_EQ(nw.flow, 1);
    EXPECT_EQ(nw.dir, nullptr);
  }
}

// A word count that does not fit the words is refused, not read as "no
// words" (which would open a shell window); no count at all is a default
// window.
TEST(CreateOptions, AWordCountThatDoesNotFitIsRefused) {
  Message m;
  std::memset(&m, 0, sizeof m);
  Words w({"vi", "x", ""});
  ASSERT_GE(PackArgs(m.m.create.args, sizeof m.m.create.args, w.argv(), w.argc()), 0);
  NewWindow nw;
  char* argv[MAXARGS_MSG + 1];
  // The last value is the smallest int, written as a difference because its positive form does not
  // fit an int.
  for (int bad : {-1, MAXARGS_MSG + 1, 1 << 30, -2147483647 - 1}) {
    m.m.create.argc = bad;
    EXPECT_EQ(CreateOptions(&m, &nw, argv), -1) << bad;
  }
  std::memset(m.m.create.args, 'x', sizeof m.m.create.args);  // no terminator
  m.m.create.argc = 1;
  EXPECT_EQ(CreateOptions(&m, &nw, argv), -1);
  // The field still has no terminator, yet a count of 0 succeeds because no word has to be read.
  m.m.create.argc = 0;
  EXPECT_EQ(CreateOptions(&m, &nw, argv), 0);
  EXPECT_EQ(nw.args, nullptr);

  // And the server makes no window for it.
  m.m.create.argc = -1;
  testing::internal::CaptureStdout();
  ExecCreate(&m);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid message (window request words).\r\n");
  EXPECT_EQ(windows, nullptr);
}

TEST(Password, HashesAreComparedWholeAndFailuresNeverMatch) {
  char hash[256];
  ASSERT_EQ(MakePasswordHash("secret", hash, sizeof hash), 0);
  EXPECT_EQ(hash[0], '$');  // the system's strong default method, not DES
  EXPECT_TRUE(PasswordMatches("secret", hash));
  EXPECT_FALSE(PasswordMatches("secreT", hash));
  EXPECT_FALSE(PasswordMatches("", hash));
  EXPECT_FALSE(PasswordMatches("secret", "*"));
  // Crypt libraries return strings such as "*0" on failure, so one that was stored must not pass
  // as a hash.
  EXPECT_FALSE(PasswordMatches("anything", "*0"));
  EXPECT_FALSE(PasswordMatches("secret", ""));
  EXPECT_FALSE(PasswordMatches("secret", nullptr));
  // A stored hash cut short matches nothing.
  std::string cut(hash, std::strlen(hash) - 4);
  EXPECT_FALSE(PasswordMatches("secret", cut.c_str()));

  // The longest password must count to its last character: neither its first 8 characters nor a
  // changed final one may match.
  std::string longpw(MAXPASSLEN, 'p');
  ASSERT_EQ(MakePasswordHash(longpw.c_str(), hash, sizeof hash), 0);
  EXPECT_TRUE(PasswordMatches(longpw.c_str(), hash));
  EXPECT_FALSE(PasswordMatches(longpw.substr(0, 8).c_str(), hash));
  EXPECT_FALSE(PasswordMatches((longpw.substr(0, MAXPASSLEN - 1) + "q").c_str(), hash));
}

TEST(LockName, CommentFieldUpToCommaWithAmpersand) {
  struct Case {
    const char* gecos;
    const char* login;
    const char* want;
  };
  // Each & becomes the login name with a capital first letter, cut to 8 characters:
  // "verylonglogin" gives "Verylong", twice for "&&". An empty field stays empty and does not fall
  // back to the login.
  const Case cases[] = {
      {"Alice Smith,Room 1,555", "alice", "Alice Smith"},
      {"& Jones", "bob", "Bob Jones"},
      {"&&", "verylonglogin", "VerylongVerylong"},
      {"", "carl", ""},
  };
  for (const Case& c : cases) {
    char out[120];
    LockDisplayName(c.gecos, c.login, out, sizeof out);
    EXPECT_STREQ(out, c.want) << c.gecos;
  }
  std::string big(200, 'g');
  char out[120];
  LockDisplayName(big.c_str(), "x", out, sizeof out);
  // The name stops at 91 characters although the buffer has room for 119.
  EXPECT_EQ(std::strlen(out), 91u);
}

}  // namespace
