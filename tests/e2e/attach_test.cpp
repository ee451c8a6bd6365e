// Sessions from the user's side: detaching and reattaching, several
// sessions and several terminals, commands sent with -X, records from a
// stranger, a server that dies, suspending, locking and size changes.
#include <gtest/gtest.h>
#include <dirent.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "session.h"

namespace {

using e2e::Ms;

// The fixed prompt "$ " is the text StartSession waits for, so a test types only once the shell is
// ready to read.
const std::vector<std::string> kShellEnv = {"PS1=$ ", "ENV"};

// Each test gets its own terminal s. Plexer() runs the program there and hands back its output and
// exit status, while Terminal() gives further terminals from which the sessions started on s can
// be listed, resumed or detached.
class Attach : public ::testing::Test {
 protected:
  Attach() : s({.env = kShellEnv}) {}

  e2e::RunResult Plexer(std::vector<std::string> args) {
    args.insert(args.begin(), PLEXER_BIN);
    return s.Run(args);
  }
  // Starts a session on t running the shell and waits for its prompt.
  static void StartSession(e2e::Session& t, std::vector<std::string> args = {}) {
    // The program goes in front and the shell at the end, so the caller's options stand between
    // them. A failed ASSERT leaves only this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    args.insert(args.begin(), PLEXER_BIN);
    args.push_back("/bin/sh");
    ASSERT_TRUE(t.Start(args));
    ASSERT_TRUE(t.WaitForText("$ "));
  }
  static void Detach(e2e::Session& t) {
    // The literal is split because d is a hex digit: "\x01d" would be read as one escape.
    t.Type("\x01" "d");
    ASSERT_TRUE(t.WaitForText("[detached]"));
    EXPECT_EQ(t.WaitExit(), 0);
  }
  // The session sockets' names.
  std::vector<std::string> Sockets() const {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, the same as one without sockets.
    if (DIR* d = opendir(s.PlexerDir().c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') names.push_back(e->d_name);
      closedir(d);
    }
    return names;
  }
  std::unique_ptr<e2e::Session> Terminal(int cols = 80, int rows = 24) {
    return s.NewTerminal({.cols = cols, .rows = rows, .env = kShellEnv});
  }

  // Outlives the terminals a test makes with Terminal(), as the test body's locals are destroyed
  // before the fixture.
  e2e::Session s;
};

// Nothing typed on t says "hello", so seeing it there proves that the server kept the screen while
// no terminal was attached. The listing has to follow the state, from "(Detached)" to
// "(Attached)".
TEST_F(Attach, DetachListAndReattachTheSameScreen) {
  ASSERT_NO_FATAL_FAILURE(StartSession(s));
  s.Type("echo hello\r");
  ASSERT_TRUE(s.WaitForText("hello"));
  ASSERT_NO_FATAL_FAILURE(Detach(s));

  e2e::RunResult ls = Plexer({"-ls"});
  EXPECT_NE(ls.output.find("(Detached)"), std::string::npos) << ls.output;

  auto t = Terminal();
  ASSERT_TRUE(t->Start({PLEXER_BIN, "-r"}));
  EXPECT_TRUE(t->WaitForText("hello"));
  EXPECT_TRUE(t->WaitForText("$ "));
  t->Type("echo again\r");
  EXPECT_TRUE(t->WaitForText("again"));
  EXPECT_NE(Plexer({"-ls"}).output.find("(Attached)"), std::string::npos);
  t->Type("\x01" "d");
  EXPECT_TRUE(t->WaitForText("[detached]"));
}

// With two detached sessions a bare -r cannot choose: it lists both and fails. A name after -r
// picks one, and the mark echoed in each session shows which one was resumed.
TEST_F(Attach, NamedSessionsAndTheChoiceBetweenThem) {
  ASSERT_NO_FATAL_FAILURE(StartSession(s, {"-S", "one"}));
  s.Type("echo mark-one\r");
  ASSERT_TRUE(s.WaitForText("mark-one"));
  ASSERT_NO_FATAL_FAILURE(Detach(s));
  auto t = Terminal();
  ASSERT_NO_FATAL_FAILURE(StartSession(*t, {"-S", "two"}));
  t->Type("echo mark-two\r");
  ASSERT_TRUE(t->WaitForText("mark-two"));
  ASSERT_NO_FATAL_FAILURE(Detach(*t));

  // -r needs a terminal: the listing appears on it.
  auto r = Terminal();
  ASSERT_TRUE(r->Start({PLEXER_BIN, "-r"}));
  EXPECT_EQ(r->WaitExit(), 1);
  EXPECT_TRUE(r->HasText("There are several suitable plexers on:")) << r->Dump();
  EXPECT_TRUE(r->HasText(".one")) << r->Dump();
  EXPECT_TRUE(r->HasText(".two")) << r->Dump();
  EXPECT_TRUE(r->HasText("Type \"plexer [-d] -r [pid.]tty.host\" to resume one of them.")) << r->Dump();
  auto q = Terminal();
  // With -q the exit status stands in for the listing: 12 here with two sessions to choose from,
  // 10 below with none matching.
  ASSERT_TRUE(q->Start({PLEXER_BIN, "-q", "-r"}));
  EXPECT_EQ(q->WaitExit(), 12);

  auto u = Terminal();
  ASSERT_TRUE(u->Start({PLEXER_BIN, "-r", "two"}));
  EXPECT_TRUE(u->WaitForText("mark-two"));
  EXPECT_FALSE(u->HasText("mark-one"));

  auto none = Terminal();
  ASSERT_TRUE(none->Start({PLEXER_BIN, "-r", "three"}));
  EXPECT_EQ(none->WaitExit(), 1);
  EXPECT_TRUE(none->HasText("There is no plexer to be resumed matching three.")) << none->Dump();
  auto quiet = Terminal();
  ASSERT_TRUE(quiet->Start({PLEXER_BIN, "-q", "-r", "three"}));
  EXPECT_EQ(quiet->WaitExit(), 10);
}

// With -d, -r may take a session that is still attached elsewhere: the attacher on s is told and
// ends with status 0, and the same screen appears on t.
TEST_F(Attach, RemoteDetachThenAttachHere) {
  ASSERT_NO_FATAL_FAILURE(StartSession(s));
  s.Type("echo first\r");
  ASSERT_TRUE(s.WaitForText("first"));
  auto t = Terminal();
  ASSERT_TRUE(t->Start({PLEXER_BIN, "-d", "-r"}));
  EXPECT_TRUE(s.WaitForText("[remote detached]"));
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_TRUE(t->WaitForText("first"));

  // A pure remote detach of the session now attached on t.
  e2e::RunResult r = Plexer({"-d"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.output.find(" detached.]"), std::string::npos) << r.output;
  EXPECT_TRUE(t->WaitForText("[remote detached]"));
  // A detached session is no candidate for a detach.
  e2e::RunResult twice = Plexer({"-d"});
  EXPECT_NE(twice.output.find("There is no plexer to be detached."), std::string::npos) << twice.output;
  EXPECT_EQ(twice.status, 1);
}

// Without -d, -r accepts only detached sessions. The attached one is still listed, so the user
// sees why nothing was resumed.
TEST_F(Attach, ReattachOfAnAttachedSessionIsRefused) {
  ASSERT_NO_FATAL_FAILURE(StartSession(s));
  auto t = Terminal();
  ASSERT_TRUE(t->Start({PLEXER_BIN, "-r"}));
  EXPECT_EQ(t->WaitExit(), 1);
  EXPECT_TRUE(t->HasText("There is no plexer to be resumed.")) << t->Dump();
  EXPECT_TRUE(t->HasText("(Attached)")) << t->Dump();
}

// With -x a second terminal joins without detaching the first. Text typed on either one has to
// show on both, and detaching t must leave s working.
TEST_F(Attach, SecondDisplayShowsTheSameWindow) {
  ASSERT_NO_FATAL_FAILURE(StartSession(s));
  auto t = Terminal();
  ASSERT_TRUE(t->Start({PLEXER_BIN, "-x"}));
  ASSERT_TRUE(t->WaitForText("$ "));
  t->Type("echo from-second\r");
  EXPECT_TRUE(t->WaitForText("from-second"));
  EXPECT_TRUE(s.WaitForText("from-second"));
  s.Type("echo from-first\r");
  EXPECT_TRUE(t->WaitForText("from-first"));
  t->Type("\x01" "d");
  EXPECT_TRUE(t->WaitForText("[detached]"));
  s.Type("echo still\r");
  EXPECT_TRUE(s.WaitForText("still"));
}

TEST_F(Attach, CommandsFromOutside) {
  ASSERT_NO_FATAL_FAILURE(StartSession(s));
  // The newline is part of the stuffed text and ends the line for the shell, so the command runs
  // as if typed.
  e2e::RunResult r = Plexer({"-X", "stuff", "echo via-X\n"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(s.WaitForText("via-X"));

  // A command too long for the record is refused whole.
  e2e::RunResult big = Plexer({"-X", "stuff", std::string(1100, 'x')});
  EXPECT_EQ(big.status, 1);
  EXPECT_NE(big.output.find("nothing was sent"), std::string::npos) << big.output;

  e2e::RunResult none = Plexer({"-X"});
  EXPECT_NE(none.output.find("Please specify a command."), std::string::npos) << none.output;

  // The name given with -S finds "<pid>.name" as -r does.
  r = Plexer({"-S", "named", "-X", "stuff", "echo by-name\n"});
  EXPECT_EQ(r.status, 1) << "no session of that name yet: " << r.output;

  // A detach sent from outside ends the attacher as the key does, with status 0.
  r = Plexer({"-X", "detach"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(s.WaitForText("[detached]"));
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(Attach, CommandsToANamedSession) {
  ASSERT_NO_FATAL_FAILURE(StartSession(s, {"-S", "named"}));
  e2e::RunResult r = Plexer({"-S", "named", "-X", "stuff", "echo by-name\n"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(s.WaitForText("by-name"));
  std::vector<std::string> names = Sockets();
  ASSERT_EQ(names.size(), 1u);
  // The socket's full name, pid included, has to find the session as well as the bare name does.
  r = Plexer({"-S", names[0], "-X", "stuff", "echo by-full-name\n"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(s.WaitForText("by-full-name"));
}

TEST_F(Attach, CommandWithoutSessionFails) {
  e2e::RunResult r = Plexer({"-X", "detach"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("No plexer session found."), std::string::npos) << r.output;
  r = Plexer({"-S", "999.none", "-X", "detach"});
  EXPECT_EQ(r.status, 1) << r.output;
}

// Connects as uid to the socket and sends one record; the exit status of
// the sending child (0: the record was written).
int SendAs(uid_t uid, const std::string& path, const void* rec, size_t len) {
  // The child does the sending so that the test process keeps its own account. Its exit status
  // tells which step failed: 3 for changing the account, 4 for connecting, 5 for writing. A child
  // ended by a signal gives -1.
  pid_t pid = fork();
  if (pid == 0) {
    // The group has to change first: once the root uid is given up, setgid would be refused.
    if (setgid(65534) != 0 || setuid(uid) != 0) _exit(3);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(4);
    if (write(fd, rec, len) != static_cast<ssize_t>(len)) _exit(5);
    // Closing the sending side marks the end of the record. The child then reads until the server
    // closes the connection, so the caller goes on only after the server is done with it.
    shutdown(fd, SHUT_WR);
    char c;
    while (read(fd, &c, 1) > 0) {
    }
    // _exit keeps the child from running the exit handlers and flushing the buffers it copied from
    // the test process.
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST_F(Attach, RecordsFromAStrangerChangeNothing) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another account";
  ASSERT_NO_FATAL_FAILURE(StartSession(s));
  std::vector<std::string> names = Sockets();
  ASSERT_EQ(names.size(), 1u);
  std::string path = s.PlexerDir() + "/" + names[0];
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // If the server's owner were account 65534, the records would not come from a stranger and the
  // test would prove nothing.
  ASSERT_NE(st.st_uid, 65534u);
  // Make the socket reachable for the stranger.
  std::string up = s.PlexerDir();
  // Connecting needs search permission on the directories above the socket, so the two levels over
  // the socket directory get the execute bits 0011. Masking with 07777 drops the file type that
  // st_mode also carries.
  for (int i = 0; i < 2 && up.size() > 1; i++) {
    up = up.substr(0, up.rfind('/'));
    struct stat ds {};
    if (stat(up.c_str(), &ds) == 0) chmod(up.c_str(), (ds.st_mode & 07777) | 0011);
  }
  struct stat dir {};
  ASSERT_EQ(stat(s.PlexerDir().c_str(), &dir), 0);
  // With directory and socket open to everyone, the file system no longer stops the stranger, so a
  // refusal has to come from the server itself.
  chmod(s.PlexerDir().c_str(), 0777);
  chmod(path.c_str(), 0777);

  // Records as the real programs would send them, claiming the owner.
  char rec[3136] = {};
  int magic = 0x6d736701;
  // Writes a four-byte integer in the machine's own byte order at a byte offset into the record.
  auto put = [&](int off, int v) { std::memcpy(rec + off, &v, 4); };
  struct passwd* pw = getpwuid(st.st_uid);
  ASSERT_NE(pw, nullptr);
  for (int type : {4, 5, 8}) {
    std::memset(rec, 0, sizeof rec);
    put(0, magic);
    put(4, type);
    // The size 21 leaves room for 20 characters of the owner's name and the closing NUL.
    std::snprintf(rec + 1032, 21, "%s", pw->pw_name);
    if (type == 8) {
      put(1056, 1);
      std::memcpy(rec + 1060, "quit", 5);
    }
    // Status 0 means only that the record was written, not that it was obeyed. What the server
    // made of it shows in the checks on s further down.
    EXPECT_EQ(SendAs(65534, path, rec, sizeof rec), 0) << type;
  }
  // A window request with no user at all.
  std::memset(rec, 0, sizeof rec);
  put(0, magic);
  put(4, 0);
  put(1048, 1);
  std::memcpy(rec + 1052, "sh", 3);
  EXPECT_EQ(SendAs(65534, path, rec, sizeof rec), 0);

  chmod(path.c_str(), st.st_mode & 07777);
  chmod(s.PlexerDir().c_str(), dir.st_mode & 07777);
  EXPECT_TRUE(s.WaitForText("refused"));
  s.Type("echo alive\r");
  EXPECT_TRUE(s.WaitForText("alive"));
  EXPECT_FALSE(s.Exited());
  e2e::RunResult ls = Plexer({"-ls"});
  EXPECT_NE(ls.output.find("(Attached)"), std::string::npos) << ls.output;
}

TEST_F(Attach, ServerGoneTheAttacherRestoresAndLeaves) {
  ASSERT_NO_FATAL_FAILURE(StartSession(s));
  std::vector<std::string> names = Sockets();
  ASSERT_EQ(names.size(), 1u);
  // The socket's name starts with the server's pid, and atoi stops at the dot: "1234.tty" gives
  // 1234.
  pid_t server = std::atoi(names[0].c_str());
  // Guards the kill below: atoi gives 0 for a name without a number, and kill with pid 0 would
  // signal the test's own process group.
  ASSERT_GT(server, 1);
  // SIGKILL leaves the server no chance to say goodbye, so the attacher has to notice the loss by
  // itself; hence the long wait for its exit.
  ASSERT_EQ(kill(server, SIGKILL), 0);
  EXPECT_EQ(s.WaitExit(Ms(20000)), 1);
  EXPECT_NE(s.Output().find("Suddenly the Dungeon collapses!! - You die..."), std::string::npos);
}

TEST_F(Attach, SuspendAndContinue) {
  // A job-control shell around the attacher, as a user's login shell.
  ASSERT_TRUE(s.Start({"/bin/sh", "-i"}));
  ASSERT_TRUE(s.WaitForText("$ "));
  s.Type(std::string(PLEXER_BIN) + " /bin/sh\r");
  // The session clears the screen and its shell prompts on the first row.
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(0) == "$"; }, "the session's prompt"));
  s.Type("echo in-$STY-side\r");
  ASSERT_TRUE(s.WaitForText("side"));
  // Inside the session STY is set. An empty value would have printed "in--side".
  ASSERT_FALSE(s.HasText("in--side"));
  s.Type("\x01" "z");
  // The outer shell takes over: it has no session variable.  Keys typed
  // before it reports the stop would still reach the session.
  ASSERT_TRUE(s.WaitForText("Stopped"));
  s.Type("echo out-$STY-side\r");
  // The typed line reads "out-$STY-side", so only the command's result, with STY unset, can match
  // "out--side".
  ASSERT_TRUE(s.WaitForText("out--side"));
  s.Type("fg\r");
  ASSERT_TRUE(s.WaitFor([&] { return !s.HasText("out--side"); }, "the display drawn again"));
  s.Type("echo back-$STY-here\r");
  ASSERT_TRUE(s.WaitForText("here"));
  EXPECT_FALSE(s.HasText("back--here"));
  EXPECT_FALSE(s.HasText("out--side"));  // the display was redrawn from the window
}

TEST_F(Attach, LockProgramThatExitsZero) {
  // Needs a terminal of its own because LOCKPRG has to be in the environment the session starts
  // from. /bin/true exits at once, so the lock opens again without a key.
  e2e::Session l({.env = {"PS1=$ ", "ENV", "LOCKPRG=/bin/true"}});
  ASSERT_NO_FATAL_FAILURE(StartSession(l));
  l.Type("echo before-lock\r");
  ASSERT_TRUE(l.WaitForText("before-lock"));
  l.Type("\x01" "x");
  // Looks through all the output, as the redraw after unlocking can wipe the text off the screen
  // before it is seen there.
  EXPECT_TRUE(l.WaitFor([&] { return l.Output().find("Welcome back to plexer !!") != std::string::npos; },
                        "the welcome text"));
  EXPECT_TRUE(l.WaitForText("before-lock"));
  l.Type("echo after-lock\r");
  EXPECT_TRUE(l.WaitForText("after-lock"));
}

TEST_F(Attach, TerminalSizeChangeResizesTheDisplay) {
  ASSERT_NO_FATAL_FAILURE(StartSession(s));
  s.Resize(100, 30);
  // The size change travels through the attacher and the server; ask
  // again until the window has it.
  bool seen = false;
  for (int i = 0; i < 10 && !seen; i++) {
    // A new mark each round keeps an older answer from being taken for this one. The row must
    // equal the mark exactly, since the typed command line contains it too, after the prompt.
    std::string mark = "size-asked-" + std::to_string(i);
    s.Type("clear; stty size; echo " + mark + "\r");
    ASSERT_TRUE(s.WaitFor(
        [&] {
          for (int y = 0; y < s.Rows(); y++)
            if (s.Row(y) == mark) return true;
          return false;
        },
        "the answer"));
    // stty prints rows before columns, so Resize(100, 30) is answered with "30 100".
    seen = s.HasText("30 100");
  }
  EXPECT_TRUE(seen) << s.Dump();
}

}  // namespace

namespace {

TEST_F(Attach, WindowRequestedFromInsideTheSession) {
  ASSERT_NO_FATAL_FAILURE(StartSession(s));
  std::string status = s.Home() + "/create-status";
  // Run inside a session, the program asks for a new window there instead of starting another
  // session. The single quotes leave $WINDOW to the new window's shell, which prints 1, and the
  // sleep keeps that window open. The status goes to a file because the first window is then out
  // of sight.
  s.Type(std::string(PLEXER_BIN) + " sh -c 'echo made-in-$WINDOW; exec sleep 30'; echo $? > " + status + "\r");
  EXPECT_TRUE(s.WaitForText("made-in-1"));
  // The request reported success in the first window.
  EXPECT_TRUE(s.WaitFor([&] {
    // The file may not exist yet or may still be empty; both count as not ready, and the wait
    // tries again.
    FILE* f = std::fopen(status.c_str(), "r");
    if (!f) return false;
    char buf[16] = {};
    bool ok = std::fgets(buf, sizeof buf, f) && std::string(buf) == "0\n";
    std::fclose(f);
    return ok;
  }, "the status of the request"));
}

}  // namespace

namespace {

// After "n" the session has to go on as before. Only "y" ends it, and by the time the attacher has
// exited the socket must be gone too.
TEST_F(Attach, QuitAsksFirst) {
  ASSERT_NO_FATAL_FAILURE(StartSession(s));
  s.Type("\x01\x1c");  // C-a C-\ is quit
  ASSERT_TRUE(s.WaitForText("Really quit and kill all your windows [y/n]"));
  s.Type("n");
  s.Type("echo kept\r");
  ASSERT_TRUE(s.WaitForText("kept"));
  s.Type("\x01\x1c");
  ASSERT_TRUE(s.WaitForText("Really quit and kill all your windows [y/n]"));
  s.Type("y");
  EXPECT_TRUE(s.WaitForText("[plexer is terminating]"));
  EXPECT_EQ(s.WaitExit(), 0);
  EXPECT_TRUE(Sockets().empty());
}

TEST_F(Attach, PowerDetachNeedsTheSecondKey) {
  // A shell stands for the login shell the power detach hangs up.
  ASSERT_TRUE(s.Start({"/bin/sh", "-c", std::string(PLEXER_BIN) + " /bin/sh; echo shell-survived; sleep 5"}));
  ASSERT_TRUE(s.WaitForText("$ "));
  // Earlier bells are counted first, so that only one rung by the aborted detach satisfies the
  // check.
  int bells = s.Bells();
  s.Type("\x01" "D");
  s.Type("x");
  EXPECT_TRUE(s.WaitForText("Detach aborted."));
  EXPECT_GT(s.Bells(), bells);
  s.Type("\x01" "D" "D");
  EXPECT_TRUE(s.WaitForText("[power detached]"));
  // A process ended by a signal is reported as 128 plus its number, so SIGHUP, which is 1, gives
  // 129. The session itself lives on, detached.
  EXPECT_EQ(s.WaitExit(), 128 + SIGHUP);
  EXPECT_FALSE(s.HasText("shell-survived"));
  EXPECT_NE(Plexer({"-ls"}).output.find("(Detached)"), std::string::npos);
}

}  // namespace

namespace {

// Session names from the environment never leave the socket directory.
TEST_F(Attach, SessionNamesThatWouldLeaveTheDirectory) {
  // The names cover a leading step upwards, a slash in the middle, and a parent directory without
  // any slash. Each is tried twice, once for a command sent with -X and once for a window request,
  // as both take the session's name from STY.
  for (const char* sty : {"../evil", "a/b", ".."}) {
    SCOPED_TRACE(sty);
    e2e::RunResult r = s.Run({"/bin/sh", "-c", std::string("STY='") + sty + "' " + PLEXER_BIN + " -X detach"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("bad session name"), std::string::npos) << r.output;
    auto t = Terminal();
    ASSERT_TRUE(t->Start({"/bin/sh", "-c", std::string("STY='") + sty + "' exec " + PLEXER_BIN + " /bin/true"}));
    EXPECT_EQ(t->WaitExit(), 1);
    EXPECT_TRUE(t->HasText("bad session name")) << t->Dump();
  }
}

}  // namespace

namespace {

// The refusal has to reach both sides: the sender's output and status, and the session's display.
// With -p 0 the same command finds its window.
TEST_F(Attach, CommandsForAChosenWindowOrNone) {
  ASSERT_NO_FATAL_FAILURE(StartSession(s));
  // "-" runs the command without a window: stuff has nowhere to go.
  e2e::RunResult r = Plexer({"-p", "-", "-X", "stuff", "echo nowhere\n"});
  // The refusal is the sender's failure too.
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_NE(r.output.find("-X: stuff: display or window required"), std::string::npos) << r.output;
  EXPECT_TRUE(s.WaitForText("-X: stuff: display or window required"));
  EXPECT_FALSE(s.HasText("nowhere"));
  r = Plexer({"-p", "0", "-X", "stuff", "echo in-zero\n"});
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(s.WaitForText("in-zero"));
}

}  // namespace
