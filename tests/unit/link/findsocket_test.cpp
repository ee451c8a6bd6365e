// Listing, matching, probing and wiping sessions, and the server socket.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/identity.h"
#include "core/misc.h"
#include "core/nethack.h"
#include "core/server.h"
#include "core/settings.h"
#include "display/display.h"
#include "link/socket.h"
#include "link_test_util.h"

namespace {

// Runs the session search and the socket set-up against real sockets in a temporary directory. A
// session's state lies in its socket's mode bits and in whether a connection succeeds, so the
// tests build sessions by making sockets with chosen bits, with or without a listener. Flags,
// SockPath and ServerSocket are globals shared with the tested code: they are reset before a test,
// and the directory is chosen before sessions are made. ServerSocketTest goes on from there with a
// session name already set.
class FindSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSockGlobals();
    ASSERT_FALSE(tmp.path.empty());
    dir = tmp.path + "/run";
    setenv("PLEXERDIR", dir.c_str(), 1);
    // Has to follow setenv, because the directory is taken from PLEXERDIR.
    SelectSockDir();
  }
  void TearDown() override {
    for (int fd : listeners) close(fd);
    unsetenv("PLEXERDIR");
    if (ServerSocket >= 0) close(ServerSocket);
    ServerSocket = -1;
    ResetRegistries();
  }
  std::string At(const std::string& name) const { return dir + "/" + name; }
  // Makes a session that answers. The bits give its state: 0600 detached, 0700 attached, and a
  // final 1 for multiuser. The descriptor stays in listeners because closing it would turn the
  // session into a dead one.
  void Live(const std::string& name, mode_t bits) {
    int fd = ListenAt(At(name), bits);
    ASSERT_GE(fd, 0) << name;
    listeners.push_back(fd);
  }
  void Dead(const std::string& name) { ASSERT_TRUE(DeadAt(At(name), 0600)) << name; }

  struct Result {
    // The counts start at -1, which no search can yield, so a count that was not written shows up
    // as a failure.
    int found = 0, count = -1, others = -1, fd = -1;
    std::string out;
  };
  // Without want_fd a null pointer is passed and r.fd stays -1. With it, a descriptor that comes
  // back belongs to the test, which must close it.
  Result Find(bool want_fd, const char* match = nullptr) {
    Result r;
    testing::internal::CaptureStdout();
    r.found = FindSocket(want_fd ? &r.fd : nullptr, &r.count, &r.others, match);
    r.out = testing::internal::GetCapturedStdout();
    return r;
  }

  TempDir tmp;
  std::string dir;
  std::vector<int> listeners;
};

// A match is a prefix test. One that starts with a digit from 1 to 9 is held against the name from
// its first character; otherwise the pid and its dot are skipped first, and then "tty" unless the
// match begins with it. An empty match selects everything.
TEST(SockNameMatch, PidAndTtyPrefixes) {
  struct Case {
    const char* match;
    const char* name;
    bool selects;
  };
  const Case cases[] = {
      {"12", "123.pts-3.host", true},      // a digit match compares the whole name
      {"pts-3", "123.pts-3.host", true},   // the pid part is skipped
      {"3", "123.tty3.host", false},       // digit match against the whole name
      {"tty3", "123.tty3.host", true},     // no "tty" skipped: the match has it
      {"S1", "123.ttyS1.host", true},      // pid and "tty" both skipped
      {"3.host", "123.tty3.host", false},  // a digit match: nothing skipped
      {"123.pts", "123.pts-3.host", true},
      {"124", "123.pts-3.host", false},
      {"foo", "77.foo", true},
      {"fo", "77.foo", true},
      {"bar", "77.foo", false},
      {"0", "0x.foo", true},                // a leading 0 is no pid digit: nothing skipped
      {"", "77.foo", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SockNameMatches(c.match, c.name), c.selects) << c.match << " vs " << c.name;
}

TEST_F(FindSocketTest, EmptyDirectoryListsNothing) {
  lsflag = 1;
  Result r = Find(false);
  EXPECT_EQ(r.found, 0);
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.others, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(std::string(SockPath), dir);
}

TEST_F(FindSocketTest, ListingShowsStateOfEverySession) {
  lsflag = 1;
  Live("100.pts-1.host", 0600);
  Live("200.pts-2.host", 0700);
  Live("300.multi", 0601);
  Live("400.multi", 0701);
  Dead("500.gone");
  Result r = Find(false);
  EXPECT_EQ(r.found, 0);
  EXPECT_EQ(r.count, 5);
  // The dead session is in count but not in others. With no r, d or x flag the four live ones are
  // all unsuitable, so they land in others and found stays 0.
  EXPECT_EQ(r.others, 4);
  // rfind with position 0 can match only at the start, so this tests that the output begins with
  // the heading.
  EXPECT_EQ(r.out.rfind("There are plexers on:\r\n", 0), 0u) << r.out;
  // The backslashes between the question marks keep the sequence before the parenthesis from being
  // read as a trigraph.
  for (const char* line : {"\t100.pts-1.host\t(Detached)\n", "\t200.pts-2.host\t(Attached)\n",
                           "\t300.multi\t(Multi, detached)\n", "\t400.multi\t(Multi, attached)\n",
                           "\t500.gone\t(Dead ?\?\?)\n", "Remove dead plexers with 'plexer -wipe'.\r\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
  EXPECT_TRUE(IsSocket(At("500.gone")));  // only wipe mode removes
}

TEST_F(FindSocketTest, OnlySocketsOfTheUserAreConsidered) {
  lsflag = 1;
  Live("100.mine", 0600);
  close(open(At("200.file").c_str(), O_CREAT | O_WRONLY, 0600));
  mkfifo(At("300.fifo").c_str(), 0600);
  Live(".hidden", 0600);
  Live("400.link-target", 0600);
  // The link leads to a live session, yet only its target may be listed: entries are judged
  // themselves, not by what they point to.
  ASSERT_EQ(symlink(At("400.link-target").c_str(), At("500.symlink").c_str()), 0);
  // Giving a file to another user takes root. For other users this entry is not made, and its
  // absence from the list holds anyway.
  if (getuid() == 0) {
    Live("600.theirs", 0600);
    ASSERT_EQ(lchown(At("600.theirs").c_str(), 12345, 12345), 0);
  }
  Result r = Find(false);
  EXPECT_EQ(r.count, 2) << r.out;
  EXPECT_NE(r.out.find("100.mine"), std::string::npos);
  EXPECT_NE(r.out.find("400.link-target"), std::string::npos);
  for (const char* absent : {"200.file", "300.fifo", ".hidden", "500.symlink", "600.theirs"})
    EXPECT_EQ(r.out.find(absent), std::string::npos) << absent;
}

TEST_F(FindSocketTest, MatchSelectsEntries) {
  lsflag = 1;
  Live("123.pts-3.host", 0600);
  Live("124.tty3.host", 0600);
  Result r = Find(false, "pts-3");
  EXPECT_EQ(r.count, 1);
  EXPECT_EQ(r.out, "There is a plexer on:\r\n\t123.pts-3.host\t(Detached)\n");
  r = Find(false, "tty3");
  EXPECT_EQ(r.out, "There is a plexer on:\r\n\t124.tty3.host\t(Detached)\n");
  // A digit match starts at the pid, and neither "123." nor "124." begins with 3, although both
  // names have a 3 further on.
  r = Find(false, "3");
  EXPECT_EQ(r.count, 0);
  EXPECT_EQ(r.out, "");
}

// The owner's execute bit marks an attached session: r takes those without it, d those with it, x
// both, and no flag takes none. The multiuser bit changes nothing here. Mode 0640 is refused even
// with all three flags set.
TEST_F(FindSocketTest, SuitabilityByStateAndFlags) {
  struct Case {
    mode_t bits;
    int rflag, dflag, xflag;
    bool suitable;
  };
  const Case cases[] = {
      {0600, 1, 0, 0, true},  {0601, 1, 0, 0, true},  {0700, 1, 0, 0, false}, {0701, 1, 0, 0, false},
      {0600, 0, 1, 0, false}, {0700, 0, 1, 0, true},  {0701, 0, 1, 0, true},  {0600, 0, 0, 1, true},
      {0700, 0, 0, 1, true},  {0600, 0, 0, 0, false}, {0700, 0, 0, 0, false}, {0640, 1, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.bits << " r" << c.rflag << " d" << c.dflag << " x"
                                      << c.xflag);
    for (int fd : listeners) close(fd);
    listeners.clear();
    // Closing a listener leaves its name in the directory, so the name is removed before the next
    // case binds it again.
    unlink(At("1.s").c_str());
    Live("1.s", c.bits);
    rflag = c.rflag;
    dflag = c.dflag;
    xflag = c.xflag;
    Result r = Find(true);
    EXPECT_EQ(r.found, c.suitable ? 1 : 0);
    EXPECT_EQ(r.others, c.suitable ? 0 : 1);
    EXPECT_EQ(r.fd >= 0, c.suitable);
    // One suitable session outside list mode is taken silently.
    EXPECT_EQ(r.out.empty(), c.suitable) << r.out;
    if (r.fd >= 0) close(r.fd);
  }
}

TEST_F(FindSocketTest, FirstSuitableSessionIsKeptConnected) {
  rflag = 1;
  Live("100.attached", 0700);
  Live("200.detached", 0600);
  Result r = Find(true);
  ASSERT_EQ(r.found, 1);
  ASSERT_GE(r.fd, 0);
  EXPECT_EQ(r.others, 1);
  EXPECT_EQ(std::string(SockPath), At("200.detached"));
  EXPECT_STREQ(SockName, "200.detached");
  // The descriptor is a live connection to that session's socket.
  int listener = listeners[1];
  ASSERT_TRUE(Readable(listener));
  int conn = accept(listener, nullptr, nullptr);
  ASSERT_GE(conn, 0);
  // Both ends are in this one thread. Two bytes fit in the socket's buffer, so the write returns
  // before anything is read.
  ASSERT_EQ(write(r.fd, "hi", 2), 2);
  char buf[2];
  EXPECT_EQ(read(conn, buf, 2), 2);
  close(conn);
  close(r.fd);
}

TEST_F(FindSocketTest, SeveralSuitableSessions) {
  xflag = 1;
  Live("100.a", 0600);
  Live("200.b", 0700);
  Result r = Find(true);
  // Both sessions count as found, but r.fd can hold only one connection. A single match would be
  // taken silently; two make the search print the list.
  EXPECT_EQ(r.found, 2);
  EXPECT_EQ(r.out.rfind("There are several suitable plexers on:\r\n", 0), 0u) << r.out;
  close(r.fd);
  // Without a descriptor asked for, nothing is kept and the path stays the directory.
  r = Find(false);
  EXPECT_EQ(r.fd, -1);
  EXPECT_EQ(std::string(SockPath), dir);
}

TEST_F(FindSocketTest, HeadingsByCounts) {
  struct Case {
    std::vector<std::pair<const char*, mode_t>> live;
    const char* heading;
  };
  // With rflag set, 0600 is suitable and 0700 is not. As found and others the cases are 0 and 1, 0
  // and 2, 1 and 0, 1 and 1, 2 and 0: "suitable" appears only when nothing else is listed beside
  // the suitable ones.
  const std::vector<Case> cases = {
      {{{"1.a", 0700}}, "There is a plexer on:"},
      {{{"1.a", 0700}, {"2.b", 0700}}, "There are plexers on:"},
      {{{"1.a", 0600}}, "There is a suitable plexer on:"},
      {{{"1.a", 0600}, {"2.b", 0700}}, "There are several plexers on:"},
      {{{"1.a", 0600}, {"2.b", 0600}}, "There are several suitable plexers on:"},
  };
  lsflag = 1;
  rflag = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.heading);
    for (int fd : listeners) close(fd);
    listeners.clear();
    // Removing a name that does not exist is no error here, which the first round relies on.
    std::filesystem::remove(At("1.a"));
    std::filesystem::remove(At("2.b"));
    for (auto [name, bits] : c.live) Live(name, bits);
    Result r = Find(false);
    EXPECT_EQ(r.out.substr(0, r.out.find('\r')), c.heading);
  }
}

TEST_F(FindSocketTest, WipeRemovesDeadSessionsOnly) {
  lsflag = wipeflag = 1;
  Live("100.alive", 0600);
  Dead("200.dead");
  Dead("300.dead");
  Result r = Find(false);
  EXPECT_EQ(r.count, 1);  // entries not wiped
  EXPECT_NE(r.out.find("\t200.dead\t(Removed)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\t300.dead\t(Removed)\n"), std::string::npos);
  EXPECT_NE(r.out.find("\t100.alive\t(Detached)\n"), std::string::npos);
  EXPECT_NE(r.out.find("2 sockets wiped out.\r\n"), std::string::npos);
  EXPECT_FALSE(IsSocket(At("200.dead")));
  EXPECT_FALSE(IsSocket(At("300.dead")));
  EXPECT_TRUE(IsSocket(At("100.alive")));

  // The second search reports one socket, not three: the number of wiped sockets starts anew with
  // each call.
  Dead("400.dead");
  r = Find(false);
  EXPECT_NE(r.out.find("1 socket wiped out.\r\n"), std::string::npos) << r.out;
}

TEST_F(FindSocketTest, BusySessionIsNeverWiped) {
  lsflag = wipeflag = 1;
  Live("100.busy", 0600);
  // A backlog of one pending connection, already taken.
  ASSERT_EQ(listen(listeners[0], 0), 0);
  int first = ConnectSock(At("100.busy").c_str());
  ASSERT_GE(first, 0);
  Result r = Find(false);
  close(first);
  // The waiting connection fills the queue, so the probe fails although a listener exists. The
  // listing calls it dead, but a failed probe alone must not be enough to remove the socket.
  EXPECT_NE(r.out.find("\t100.busy\t(Dead ?\?\?)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("0 socket wiped out.\r\n"), std::string::npos) << r.out;
  EXPECT_TRUE(IsSocket(At("100.busy")));
}

TEST_F(FindSocketTest, AlternativeTextsTakeThePluralEndings) {
  struct Case {
    int dead;
    const char* text;
  };
  // One dead session puts the ending on the verb, "plexer touches"; two put it on the noun,
  // "plexers touch".
  const Case cases[] = {
      {1, "The dead plexer touches you. Try 'plexer -wipe'.\r\n"},
      {2, "The dead plexers touch you. Try 'plexer -wipe'.\r\n"},
  };
  lsflag = 1;
  nethackflag = 1;
  for (const Case& c : cases) {
    for (int i = 0; i < c.dead; i++) {
      // The round with two sessions meets 1.gone left by the round with one, so the old name goes
      // before it is bound again.
      std::filesystem::remove(At(std::to_string(i + 1) + ".gone"));
      Dead(std::to_string(i + 1) + ".gone");
    }
    Result r = Find(false);
    EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
    EXPECT_EQ(r.out.rfind("Your inventory:\r\n", 0), 0u) << r.out;
  }
  wipeflag = 1;
  Result r = Find(false);
  // The two sockets are those left by the last case above.
  EXPECT_NE(r.out.find("You hear 2 distant explosions.\r\n"), std::string::npos) << r.out;
  nethackflag = 0;
}

TEST_F(FindSocketTest, QuietListsNothing) {
  lsflag = wipeflag = quietflag = 1;
  Live("100.alive", 0600);
  Dead("200.dead");
  Result r = Find(false);
  EXPECT_EQ(r.out, "");
  // Quiet mode silences the report but not the wiping: the dead socket is gone and only the live
  // one is counted.
  EXPECT_EQ(r.count, 1);
  EXPECT_FALSE(IsSocket(At("200.dead")));
}

TEST_F(FindSocketTest, AnotherOwnersSessionIsPrivateUnlessMultiuser) {
  lsflag = 1;
  xflag = 1;
  // A name other than the user's own in multi means that someone else's sessions are being looked
  // at. Those without the multiuser bit are then shown as private and count among others, even
  // though xflag would accept them.
  multi = const_cast<char*>("alice");
  Live("100.closed", 0600);
  Live("200.open", 0601);
  Live("300.open-attached", 0701);
  Result r = Find(true);
  EXPECT_NE(r.out.find("\t100.closed\t(Private)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\t200.open\t(Multi, detached)\n"), std::string::npos);
  EXPECT_NE(r.out.find("\t300.open-attached\t(Multi, attached)\n"), std::string::npos);
  EXPECT_EQ(r.found, 2);
  EXPECT_EQ(r.others, 1);
  close(r.fd);
  // The owner naming herself sees her own states.
  multi = const_cast<char*>("tester");
  r = Find(false);
  EXPECT_NE(r.out.find("\t100.closed\t(Detached)\n"), std::string::npos) << r.out;
}

// Starts with SockPath naming the socket 77.test, which does not exist yet. The base SetUp must
// run first, since it puts the directory in SockPath and SetSockName adds the name to it.
class ServerSocketTest : public FindSocketTest {
 protected:
  void SetUp() override {
    FindSocketTest::SetUp();
    ASSERT_EQ(SetSockName("77.test"), 0);
  }
};

TEST_F(ServerSocketTest, BitsFollowTheSessionState) {
  Display d;
  // A display adds 0100 and a multi that is not null adds 0003, even when it is the empty string:
  // 0600 + 0100 + 0003 = 0703.
  struct Case {
    Display* displays;
    const char* multi;
    mode_t bits;
  };
  // In multiuser mode others may also connect (0002): the server decides
  // by their credentials.
  const Case cases[] = {{nullptr, nullptr, 0600}, {&d, nullptr, 0700}, {nullptr, "", 0603}, {&d, "", 0703}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.bits);
    displays = c.displays;
    multi = const_cast<char*>(c.multi);
    unlink(SockPath);
    int fd = MakeServerSocket();
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(IsSocket(SockPath));
    EXPECT_EQ(ModeOf(SockPath), c.bits);
    EXPECT_NE(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
  }
}

TEST_F(ServerSocketTest, ChsockSetsBitsAndTouchesTimes) {
  ServerSocket = MakeServerSocket();
  ASSERT_GE(ServerSocket, 0);
  // Times far in the past make it visible that chsock sets both to the present.
  timeval old[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimes(SockPath, old), 0);
  Display d;
  displays = &d;
  chsock();
  EXPECT_EQ(ModeOf(SockPath), 0700u);
  struct stat st {};
  ASSERT_EQ(stat(SockPath, &st), 0);
  EXPECT_GT(st.st_mtime, 1000000);
  EXPECT_GT(st.st_atime, 1000000);
  multi = const_cast<char*>("");
  chsock();
  EXPECT_EQ(ModeOf(SockPath), 0703u);
  displays = nullptr;
  multi = nullptr;
  chsock();
  EXPECT_EQ(ModeOf(SockPath), 0600u);
}

TEST_F(ServerSocketTest, ClientsConnectAndTheServerAccepts) {
  ServerSocket = MakeServerSocket();
  ASSERT_GE(ServerSocket, 0);
  int c = MakeClientSocket(1);
  ASSERT_GE(c, 0);
  EXPECT_EQ(fcntl(c, F_GETFL) & O_NONBLOCK, 0);  // clients write blocking
  ASSERT_TRUE(Readable(ServerSocket));
  int conn = accept(ServerSocket, nullptr, nullptr);
  EXPECT_GE(conn, 0);
  close(conn);
  close(c);
}

TEST_F(ServerSocketTest, ClientReportsWhenNobodyListens) {
  ASSERT_TRUE(DeadAt(SockPath, 0600));
  testing::internal::CaptureStdout();
  // The argument decides whether a failure is printed; the result is -1 either way.
  EXPECT_EQ(MakeClientSocket(0), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  testing::internal::CaptureStdout();
  EXPECT_EQ(MakeClientSocket(1), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(SockPath) + ": Connection refused\r\n");
}

TEST_F(ServerSocketTest, LeftoverOfADeadServerIsReplaced) {
  ASSERT_TRUE(DeadAt(SockPath, 0700));
  int fd = MakeServerSocket();
  ASSERT_GE(fd, 0);
  // The leftover had 0700. The new socket gets its bits from the present state, with no display,
  // not from the file it replaces.
  EXPECT_EQ(ModeOf(SockPath), 0600u);
  int c = ConnectSock(SockPath);
  EXPECT_GE(c, 0);
  close(c);
  close(fd);
}

TEST_F(ServerSocketTest, RunningSessionOfTheSameNameIsFatal) {
  struct Case {
    mode_t bits;
    const char* message;
  };
  // The running session's own bits choose the second sentence: a detached one can be resumed, an
  // attached one is reported as not detached.
  const Case cases[] = {
      {0600, "There is already a plexer running on 77\\.test\\.\r\n.*To resume it, use \"plexer -r\""},
      {0700, "There is already a plexer running on 77\\.test\\.\r\n.*It is not detached\\."},
  };
  for (const Case& c : cases) {
    unlink(SockPath);
    int fd = ListenAt(SockPath, c.bits);
    ASSERT_GE(fd, 0);
    EXPECT_FATAL(MakeServerSocket(), c.message);
    close(fd);
  }
  // With -q the answer is the exit status alone.
  unlink(SockPath);
  int fd = ListenAt(SockPath, 0600);
  quietflag = 1;
  // The call runs in a child process, so the test survives the exit and can then look at what was
  // done to the socket file.
  EXPECT_EXIT(MakeServerSocket(), ::testing::ExitedWithCode(11), "");
  close(fd);
  EXPECT_TRUE(IsSocket(SockPath));  // the other session's socket is left alone
}

TEST_F(ServerSocketTest, QuietClashHangsUpTheAttacher) {
  int fd = ListenAt(SockPath, 0600);
  ASSERT_GE(fd, 0);
  quietflag = 1;
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t attacher = fork();
  if (attacher == 0) {
    close(pipefd[0]);
    // Restores the default action, so that a hangup ends this process even if the test runner was
    // started with SIGHUP ignored.
    signal(SIGHUP, SIG_DFL);
    char c = 1;
    (void)!write(pipefd[1], &c, 1);
    for (;;) pause();
  }
  // With the parent's copy of the write end closed, the read below ends instead of waiting forever
  // if the child dies early.
  close(pipefd[1]);
  char c;
  // The byte comes after the child has set up SIGHUP, so the signal cannot arrive too soon.
  ASSERT_EQ(read(pipefd[0], &c, 1), 1);
  Display d;
  d.attacher_pid = attacher;
  // MakeServerSocket has no parameter for the attacher: it finds the pid through the global
  // display.
  display = &d;
  EXPECT_EXIT(MakeServerSocket(), ::testing::ExitedWithCode(11), "");
  int status = 0;
  // The signal is sent from the process that EXPECT_EXIT starts, but the attacher is this
  // process's child and is reaped here.
  ASSERT_EQ(waitpid(attacher, &status, 0), attacher);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGHUP);
  close(pipefd[0]);
  close(fd);
}

TEST_F(ServerSocketTest, RecoverSocketRecreatesARemovedSocket) {
  ServerSocket = MakeServerSocket();
  ASSERT_GE(ServerSocket, 0);
  SockServerStart(&serv_sock, ServerSocket, 16, nullptr, nullptr);
  // The old listener stays open, but without its name no client can reach it.
  unlink(SockPath);
  EXPECT_EQ(ConnectSock(SockPath), -1);
  ASSERT_EQ(RecoverSocket(), 1);
  EXPECT_TRUE(IsSocket(SockPath));
  // Recovery makes a new listener, so the accept event must be queued on that descriptor and not
  // on the old one.
  EXPECT_EQ(serv_sock.ev.fd, ServerSocket);
  EXPECT_TRUE(serv_sock.ev.queued);
  int c = ConnectSock(SockPath);
  EXPECT_GE(c, 0);
  ASSERT_TRUE(Readable(ServerSocket));
  close(c);
  // The event is taken out before TearDown closes the descriptor it waits on.
  SockServerStop(&serv_sock);
}

TEST_F(ServerSocketTest, PathsLongerThanASocketAddressStillWork) {
  // Nest directories until the socket path is far beyond sun_path.
  std::string deep = dir;
  while (deep.size() < 300) {
    deep += "/dddddddddddddddddddddddddddddddddddddddd";
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  std::snprintf(SockPath, sizeof SockPath, "%s", deep.c_str());
  // SockPath is a bare directory again, so the old name is forgotten before SetSockName adds one.
  SockName = nullptr;
  ASSERT_EQ(SetSockName("77.test"), 0);
  int fd = MakeServerSocket();
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(IsSocket(SockPath));
  EXPECT_EQ(ModeOf(SockPath), 0600u);
  int c = MakeClientSocket(1);
  EXPECT_GE(c, 0);
  close(c);
  close(fd);
  // A name that cannot be reached at all is an error, not a cut path.
  std::string name(120, 'n');
  // 120 characters are allowed for a file name but exceed what a socket address holds on Linux,
  // about 108, so even the name without its directory does not fit.
  ASSERT_EQ(SetSockName(name.c_str()), 0);
  EXPECT_EQ(ConnectSock(SockPath), -1);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

}  // namespace
