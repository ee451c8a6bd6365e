// The server's handling of records: every record is judged by the sender
// the kernel names, bad records are reported and change nothing, and an
// attach takes over only a terminal the sender really owns.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "acl/acls.h"
#include "core/misc.h"
#include "core/server.h"
#include "core/settings.h"
#include "display/display.h"
#include "display/status.h"
#include "link/message.h"
#include "link/password.h"
#include "link/receive.h"
#include "link_test_util.h"
#include "vt/encoding.h"
#include "windows/window.h"

namespace {

// A process standing in for an attacher: it waits for signals, and the
// test can ask whether the server hung it up.
struct FakeAttacher {
  // -1 means there is no child to signal or reap; the destructor acts only on a positive pid.
  pid_t pid = -1;
  FakeAttacher() {
    // The pipe carries no data. Its end of file tells the parent that the child has set its signal
    // handling, so a signal sent later meets the default action.
    int ready[2];
    if (pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      // The server code under test may have left its own handlers behind.
      for (int sig : {SIGHUP, SIGUSR1, SIGUSR2, SIGTSTP}) signal(sig, SIG_DFL);
      // Ignored, so that a continue signal neither ends the child nor runs an inherited handler.
      signal(SIGCONT, SIG_IGN);
      close(ready[0]);
      close(ready[1]);  // tells the parent the handlers are in place
      // The child stays here until a signal ends it and so never runs the test body.
      for (;;) pause();
    }
    // The parent's own write end must go first, or the read below would never see end of file.
    close(ready[1]);
    char c;
    while (read(ready[0], &c, 1) < 0 && errno == EINTR) {
    }
    close(ready[0]);
  }
  ~FakeAttacher() {
    if (pid > 0) {
      // SIGKILL ends the child whatever state it is in, and the wait keeps it from staying behind
      // as a zombie.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Whether the process ended by sig within the bound.
  bool EndedBy(int sig, int ms = 3000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      int st = 0;
      pid_t r = waitpid(pid, &st, WNOHANG);
      if (r == pid) {
        // The child is reaped and its number may be used again, so the destructor must not signal
        // it.
        pid = -1;
        // A normal exit or another signal counts as false, not just a timeout.
        return WIFSIGNALED(st) && WTERMSIG(st) == sig;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  bool Alive() {
    int st = 0;
    // With WNOHANG, 0 means the child exists and has not ended.
    return waitpid(pid, &st, WNOHANG) == 0;
  }
};

// The account the tests send as: the caller's, or "nobody" when the tests
// run as root (root may speak for anyone, which would hide every refusal).
uid_t TestUid() {
  if (getuid() != 0) return getuid();
  passwd* pw = getpwnam("nobody");
  // 65534 is the usual number of "nobody" where the account has no entry.
  return pw ? pw->pw_uid : 65534;
}

// A pseudo terminal for an attacher to pass: the server gets the slave side, and the test types
// nothing but reads from the master what was shown.
struct Pty {
  int master = -1, slave = -1;
  char name[64] = {};
  Pty() {
    openpty(&master, &slave, name, nullptr, nullptr);
    // As root the slave would belong to root, so it is handed to the sending account, since the
    // server looks at the owner. The group of -1 leaves the group alone.
    if (getuid() == 0) (void)!fchown(slave, TestUid(), static_cast<gid_t>(-1));
  }
  ~Pty() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // Each delivery gets a descriptor of its own, so the slave held here stays open whatever the
  // handler does with the one it was given.
  int DupSlave() const { return fcntl(slave, F_DUPFD_CLOEXEC, 3); }
  // Everything the server wrote so far.
  std::string Written() const {
    std::string out;
    char buf[512];
    // Output counts as complete after 200 ms of silence. What is read is gone, so a second call
    // returns only what came later.
    while (Readable(master, 200)) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }
};

// Gives each test a session owned by TestUid with that one user in it. Tests build a record with
// Record or AttachRecord, pass it to Deliver with the sender the kernel would name, and look at
// the returned messages and the display list.
class ReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This must come first: it sets the login name to "tester" and the ids to the caller's, and
    // the lines below replace them.
    ResetSockGlobals();
    passwd* pw = getpwuid(TestUid());
    ASSERT_NE(pw, nullptr);
    std::snprintf(LoginName, sizeof LoginName, "%s", pw->pw_name);
    real_uid = own_uid = TestUid();
    MsgMinWait = 0;  // each message replaces the last at once
    // The session needs its owner as a user, as tests look him up by LoginName and use the result
    // without checking.
    UserAdd(LoginName, nullptr, nullptr);
    setenv("TERM", "xterm", 1);
  }
  void TearDown() override {
    // Displays are freed before the registries are reset, and multi is cleared because tests point
    // it at their own storage.
    FreeDisplays();
    ResetRegistries();
    multi = nullptr;
  }

  static void FreeDisplays() {
    while (displays) {
      // FreeDisplay works on the current display and takes it off the list, which is what ends
      // this loop.
      display = displays;
      FreeDisplay();
    }
  }
  static Message Record(int type) {
    Message m;
    // Zero bytes leave each text field terminated and each count at 0, so a test sets only what it
    // is about.
    std::memset(&m, 0, sizeof m);
    m.magic = MESSAGE_MAGIC;
    m.type = type;
    return m;
  }
  Message AttachRecord(pid_t pid, const char* user = nullptr) {
    Message m = Record(MESSAGE_ATTACH);
    // This path differs from that of the terminal passed along, so a test can tell which of the
    // two the server used.
    std::snprintf(m.tty, sizeof m.tty, "%s", "/dev/claimed");
    std::snprintf(m.m.attach.user, sizeof m.m.attach.user, "%s", user ? user : LoginName);
    std::snprintf(m.m.attach.term, sizeof m.m.attach.term, "%s", "xterm");
    m.m.attach.pid = pid;
    // -1 stands for escape characters the attacher did not choose.
    m.m.attach.esc = m.m.attach.meta_esc = -1;
    return m;
  }
  // Hands a record to the handler as if peer had sent it; the server's
  // messages are returned.
  std::string Deliver(const void* data, size_t len, PeerCred peer, int fd = -1, int conn = -1) {
    SockRecord r{static_cast<const char*>(data), len, peer, fd, conn};
    // Old status lines and remembered messages are cleared first, so what is collected below comes
    // from this record alone. RemoveStatus needs display set to the one being cleared.
    for (Display* d = displays; d; d = d->next) {
      display = d;
      if (d->status) RemoveStatus();
      std::free(d->last_message);
      d->last_message = nullptr;
    }
    // The handler starts with no current display and has to find the right one from the record.
    display = nullptr;
    testing::internal::CaptureStdout();
    ReceiveMsg(&r, nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    // With displays the messages go to their message lines.
    for (Display* d = displays; d; d = d->next)
      if (d->last_message) out += std::string(d->last_message) + "\r\n";
    return out;
  }
  std::string Deliver(const Message& m, PeerCred peer, int fd = -1) { return Deliver(&m, sizeof m, peer, fd); }
  static PeerCred Me(pid_t pid) { return PeerCred{pid, TestUid(), getgid()}; }
  // The offset makes a uid that differs from the session owner's and is not root's.
  static PeerCred Stranger(pid_t pid) { return PeerCred{pid, TestUid() + 4242, getgid()}; }
};

TEST_F(ReceiveTest, MalformedRecordsAreReportedAndDropped) {
  Message good = Record(MESSAGE_ERROR);
  std::snprintf(good.m.message.text, sizeof good.m.message.text, "%s", "hi");

  // The first number is what is missing: 3136 - 10 = 3126.
  EXPECT_EQ(Deliver(&good, 10, Me(1)), "Message 3126 of 3136 bytes too small\r\n");
  // An empty delivery is dropped without a message.
  EXPECT_EQ(Deliver(&good, 0, Me(1)), "");

  Message bad = good;
  bad.magic = 0x12345678;
  EXPECT_EQ(Deliver(bad, Me(1)), "Invalid message (magic 0x12345678).\r\n");
  bad = good;
  bad.type = 9;
  EXPECT_EQ(Deliver(bad, Me(1)), "Invalid message (type 9).\r\n");
  bad.type = -3;
  EXPECT_EQ(Deliver(bad, Me(1)), "Invalid message (type -3).\r\n");
  bad = good;
  // Filling the field to its last byte leaves no zero in it, and such text must be refused before
  // it is used as a string.
  std::memset(bad.tty, 'x', sizeof bad.tty);
  EXPECT_NE(Deliver(bad, Me(1)).find("not terminated"), std::string::npos);
  bad = good;
  std::memset(bad.m.message.text, 'x', sizeof bad.m.message.text);
  EXPECT_NE(Deliver(bad, Me(1)).find("not terminated"), std::string::npos);

  // A format in the text is shown as text.
  std::snprintf(good.m.message.text, sizeof good.m.message.text, "%s", "%s%n%d");
  EXPECT_EQ(Deliver(good, Me(1)), "%s%n%d\r\n");
  // An error text from another account is not shown at all.
  EXPECT_EQ(Deliver(good, Stranger(1)), "");
}

// The pid in the record receives signals later, so it must be the kernel's pid for the sender,
// must not be 1 and must name a living process.
TEST_F(ReceiveTest, AttachPidMustBeTheSendersAndAlive) {
  FakeAttacher a;
  Pty t;
  Message m = AttachRecord(a.pid);
  // A record naming another process than the one that sent it.
  EXPECT_EQ(Deliver(m, Me(a.pid + 1), t.DupSlave()), "Attach attempt with bad pid(" + std::to_string(a.pid) + ")!\r\n");
  // Here record and kernel agree, and pid 1 is refused all the same.
  m.m.attach.pid = 1;
  EXPECT_EQ(Deliver(m, Me(1), t.DupSlave()), "Attach attempt with bad pid(1)!\r\n");
  // Once the child has exited and been waited for, its number names no process.
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  m.m.attach.pid = dead;
  EXPECT_EQ(Deliver(m, Me(dead), t.DupSlave()), "Attach attempt with bad pid(" + std::to_string(dead) + ")!\r\n");
  EXPECT_EQ(displays, nullptr);
  // The process named in the first record must not have been signalled.
  EXPECT_TRUE(a.Alive());
}

TEST_F(ReceiveTest, OnlyATerminalOfTheSenderIsTaken) {
  TempDir dir;
  std::string file = dir.path + "/victim";
  // The file stays open here while round 1 passes a duplicate, so its size can be checked at the
  // end.
  int ffd = open(file.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(ffd, 0);
  struct Case {
    const char* name;
    int fd;
    bool stranger;
  };
  Pty t;
  // Round 0 passes no descriptor, 1 a file, 2 a device that is not a terminal, and 3 a real
  // terminal whose owner is not the sender.
  for (int round = 0; round < 4; round++) {
    FakeAttacher a;
    Message m = AttachRecord(a.pid);
    int fd = -1;
    PeerCred peer = Me(a.pid);
    std::string why;
    switch (round) {
      case 0: why = "none passed"; break;
      case 1: fd = fcntl(ffd, F_DUPFD_CLOEXEC, 3); why = "a regular file"; break;
      case 2: fd = open("/dev/null", O_RDWR | O_CLOEXEC); why = "a character device that is no terminal"; break;
      case 3:
        fd = t.DupSlave();
        peer = Stranger(a.pid);
        // The user name changes too, yet the answer below is about the terminal, so that check
        // comes before the one on the user.
        std::snprintf(m.m.attach.user, sizeof m.m.attach.user, "%s", "nobody");
        why = "a terminal owned by someone else";
        break;
    }
    std::string out = Deliver(m, peer, fd);
    // Searching backwards from position 0 tests that the message begins with this text.
    EXPECT_EQ(out.rfind("Attach: Could not open /dev/claimed!", 0), 0u) << why << ": " << out;
    // A refused attacher is hung up, or it would go on waiting for a display that never comes.
    EXPECT_TRUE(a.EndedBy(SIGHUP)) << why;
    EXPECT_EQ(displays, nullptr) << why;
  }
  struct stat st {};
  ASSERT_EQ(fstat(ffd, &st), 0);
  EXPECT_EQ(st.st_size, 0);  // nothing was written into the file
  close(ffd);
  // The stranger's refusal must not appear on a terminal he does not own.
  EXPECT_EQ(t.Written(), "");
}

TEST_F(ReceiveTest, AttachForAnotherAccountIsDenied) {
  Pty t;
  struct Case {
    const char* why;
    const char* user;
    bool known;
    char* multiuser;
  };
  // In these tests a null multi means the session is not shared. The storage is static because
  // multi keeps pointing at it until TearDown.
  static char on[] = "";
  const Case cases[] = {
      {"claims another account", "root", true, on},
      {"known user of the session, but not the sender", "someoneelse", true, on},
  };
  for (const Case& c : cases) {
    FakeAttacher a;
    // The name is made known so that the refusal rests on the sender's uid and not on a missing
    // user.
    if (c.known) UserAdd(c.user, nullptr, nullptr);
    multi = c.multiuser;
    std::string out = Deliver(AttachRecord(a.pid, c.user), Me(a.pid), t.DupSlave());
    EXPECT_EQ(out, std::string("Attach: access denied for user ") + c.user + ".\r\n") << c.why;
    EXPECT_EQ(t.Written(), "Access to session denied.\r\n") << c.why;  // the terminal adds the CR
    EXPECT_TRUE(a.EndedBy(SIGHUP)) << c.why;
    EXPECT_EQ(displays, nullptr);
  }
}

TEST_F(ReceiveTest, AttachMakesADisplayOnThePassedTerminal) {
  FakeAttacher a;
  Pty t;
  Message m = AttachRecord(a.pid);
  // The record's encoding of 1 must arrive as UTF8 in the display.
  m.m.attach.encoding = 1;
  Deliver(m, Me(a.pid), t.DupSlave());
  ASSERT_NE(displays, nullptr);
  Display* d = displays;
  EXPECT_STREQ(d->tty_path, t.name);  // the passed terminal, not the claimed path
  EXPECT_EQ(d->attacher_pid, a.pid);
  EXPECT_EQ(d->encoding, UTF8);
  EXPECT_TRUE(d->caps_ready);
  EXPECT_TRUE(a.Alive());

  // The same terminal again: coming from inside.
  FakeAttacher b;
  // The second attacher is a process of its own, so only the terminal shows that a display already
  // exists there.
  std::string out = Deliver(AttachRecord(b.pid), Me(b.pid), t.DupSlave());
  EXPECT_NE(out.find("Attach msg ignored: coming from inside."), std::string::npos);
  EXPECT_NE(t.Written().find("Attaching from inside of plexer?\n"), std::string::npos);
  // Only the newcomer is hung up; the first display stays alone on the list.
  EXPECT_TRUE(b.EndedBy(SIGHUP));
  EXPECT_EQ(displays, d);
  EXPECT_EQ(d->next, nullptr);
  // Freed here while the terminal and attacher still exist, because locals are gone by the time
  // TearDown runs.
  FreeDisplays();
}

TEST_F(ReceiveTest, ForeignSendersChangeNothing) {
  Message det = Record(MESSAGE_DETACH);
  std::snprintf(det.m.detach.user, sizeof det.m.detach.user, "%s", LoginName);
  Message create = Record(MESSAGE_CREATE);
  create.m.create.argc = 1;
  // The 3 bytes include the terminator, as the packed word format needs.
  std::memcpy(create.m.create.args, "sh", 3);
  Message cmd = Record(MESSAGE_COMMAND);
  std::snprintf(cmd.m.command.user, sizeof cmd.m.command.user, "%s", LoginName);
  cmd.m.command.argc = 1;
  std::memcpy(cmd.m.command.args, "quit", 5);

  // The refusals, reported where no display takes the messages.
  EXPECT_EQ(Deliver(det, Stranger(12345)),
            std::string("Detach request for user ") + LoginName + " refused: it came from uid " +
                std::to_string(TestUid() + 4242) + ".\r\n");
  // The window and command refusals are matched only in part, unlike the detach one above, which
  // must name the uid the kernel gave.
  EXPECT_NE(Deliver(create, Stranger(12345)).find("Window request refused"), std::string::npos);
  EXPECT_NE(Deliver(cmd, Stranger(12345)).find("Command for user"), std::string::npos);

  // With a display attached nothing of it changes.
  FakeAttacher a;
  Pty t;
  Deliver(AttachRecord(a.pid), Me(a.pid), t.DupSlave());
  ASSERT_NE(displays, nullptr);
  Display* d = displays;
  Message hup = Record(MESSAGE_HANGUP);
  // The hangup names the display's real terminal, so it is the foreign sender that makes it fail
  // and not an unknown path.
  std::snprintf(hup.tty, sizeof hup.tty, "%s", t.name);
  for (const Message* m : {&det, &hup, &create, &cmd}) Deliver(*m, Stranger(12345));
  EXPECT_EQ(displays, d);
  EXPECT_EQ(d->next, nullptr);
  // The create record was well formed, so no window here means the sender was refused.
  EXPECT_EQ(windows, nullptr);
  EXPECT_TRUE(a.Alive());
  std::string shown = t.Written();
  EXPECT_EQ(shown.find("detached"), std::string::npos) << shown;

  // The attacher itself hangs its display up.
  Deliver(hup, Me(a.pid));
  // The same record works once the kernel names the attacher's own pid and account.
  EXPECT_EQ(displays, nullptr);
}

TEST_F(ReceiveTest, CommandsOnlyForUsersWithoutPassword) {
  Message cmd = Record(MESSAGE_COMMAND);
  std::snprintf(cmd.m.command.user, sizeof cmd.m.command.user, "%s", "root");
  cmd.m.command.argc = 1;
  std::memcpy(cmd.m.command.args, "quit", 5);
  // Root may speak for anyone, so this record passes the check on the sender and fails because the
  // session has no user "root".
  PeerCred root{12345, 0, 0};
  EXPECT_EQ(Deliver(cmd, root), "Unknown user root tried to send a command!\r\n");
  (*FindUserPtr(LoginName))->u_password = const_cast<char*>("$y$x");
  std::snprintf(cmd.m.command.user, sizeof cmd.m.command.user, "%s", LoginName);
  EXPECT_EQ(Deliver(cmd, Me(12345)), std::string("User ") + LoginName + " has a password, cannot use -X option.\r\n");
  (*FindUserPtr(LoginName))->u_password = nullptr;
  // The password was removed first, since its refusal would otherwise hide the one for a count of
  // 64.
  cmd.m.command.argc = 64;
  EXPECT_EQ(Deliver(cmd, Me(12345)), "Invalid message (command words).\r\n");
}

// A command that was refused or failed is answered on the sender's own
// connection with its messages; one that ran without failing is not.
TEST_F(ReceiveTest, CommandAnswerTellsTheSenderOfFailures) {
  // An answer of null expects silence on the connection. The eval row shows that output from
  // before the failure is sent too, joined to the error by a newline.
  struct Case {
    std::vector<const char*> words;
    const char* user;
    const char* answer;  // null: none
  } cases[] = {
      {{"no-such-command"}, nullptr, "-X: unknown command 'no-such-command'"},
      {{"maxwin", "0"}, nullptr, "illegal maxwin number specified"},
      {{"maxwin", "1", "2"}, nullptr, "-X: maxwin: one argument required"},
      {{"chdir", "/nonexistent/dir"}, nullptr, "/nonexistent/dir: No such file or directory"},
      {{"eval", "echo first", "bogus"}, nullptr, "first\n-X: unknown command 'bogus'"},
      {{"echo", "fine"}, nullptr, nullptr},
      {{"verbose"}, nullptr, nullptr},
      {{"maxwin", "40"}, nullptr, nullptr},
      {{"verbose"}, "nosuchuser", "Unknown user nosuchuser tried to send a command!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words[0]);
    Message cmd = Record(MESSAGE_COMMAND);
    std::snprintf(cmd.m.command.user, sizeof cmd.m.command.user, "%s", c.user ? c.user : LoginName);
    // The field is given one byte short, so its last byte keeps the zero from Record.
    ASSERT_GE(PackArgs(cmd.m.command.args, sizeof cmd.m.command.args - 1, const_cast<char* const*>(c.words.data()),
                       static_cast<int>(c.words.size())),
              0);
    cmd.m.command.argc = static_cast<int>(c.words.size());
    int sv[2];
    // sv[0] plays the server's end of the connection and sv[1] the waiting sender.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    // An unknown user has no account to send from, so root sends for him.
    PeerCred peer = c.user ? PeerCred{12345, 0, 0} : Me(12345);
    Deliver(&cmd, sizeof cmd, peer, -1, sv[0]);
    // With this end closed, the loop below sees end of file when no answer was written, instead of
    // blocking.
    close(sv[0]);
    Message answer;
    std::memset(&answer, 0, sizeof answer);
    size_t got = 0;
    // A stream may hand the record over in pieces, so reading goes on until it is whole or the
    // connection ends.
    while (got < sizeof answer) {
      ssize_t n = read(sv[1], reinterpret_cast<char*>(&answer) + got, sizeof answer - got);
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    close(sv[1]);
    if (!c.answer) {
      EXPECT_EQ(got, 0u);
      continue;
    }
    ASSERT_EQ(got, sizeof answer);
    EXPECT_EQ(answer.magic, MESSAGE_MAGIC);
    EXPECT_EQ(answer.type, MESSAGE_ERROR);
    EXPECT_STREQ(answer.m.message.text, c.answer);
    // The sender's side: the text on standard error and a failing status.
    testing::internal::CaptureStderr();
    EXPECT_EQ(AnswerStatus(&answer), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.answer) + "\n");
  }
  Message none;
  // A record left at zero is what a sender holds when nothing was answered, and that counts as
  // success.
  std::memset(&none, 0, sizeof none);
  EXPECT_EQ(AnswerStatus(&none), 0);
}

TEST_F(ReceiveTest, PasswordPromptWipesAndRefusesWrongAnswers) {
  char hash[256];
  ASSERT_EQ(MakePasswordHash("right", hash, sizeof hash), 0);
  (*FindUserPtr(LoginName))->u_password = hash;
  // The user entry points straight into the local hash. This object is declared after the buffer
  // and so is destroyed first, which clears the pointer while it is still valid.
  ScopeExit clear([] { (*FindUserPtr(LoginName))->u_password = nullptr; });

  {
    FakeAttacher a;
    Pty t;
    Deliver(AttachRecord(a.pid), Me(a.pid), t.DupSlave());
    ASSERT_NE(displays, nullptr);
    EXPECT_EQ(t.Written(), "Plexer password: ");
    // The display exists but must not be set up before the password has been accepted.
    EXPECT_FALSE(displays->caps_ready);
    // Typed with corrections: "wrXX" erased, Ctrl-U, then "right".
    char keys[] = "wrXX\x7f\x7f\x15righ\x08ht\r";
    display = displays;
    // Two deletes leave "wr", Ctrl-U empties the line, the backspace turns "righ" into "rig", and
    // "ht" completes "right". The length leaves out the literal's closing zero.
    displays->process_input(keys, static_cast<int>(sizeof keys - 1));
    EXPECT_EQ(std::string(keys, 3), std::string(3, '\0'));  // the typed bytes are wiped
    EXPECT_NE(t.Written().find("\r\n"), std::string::npos);
    ASSERT_NE(displays, nullptr);
    // The right answer finishes the attach on the same display.
    EXPECT_TRUE(displays->caps_ready);
    EXPECT_TRUE(a.Alive());
    // FreeDisplay acts on the current display, and this must happen before the terminal and
    // attacher of this block go.
    display = displays;
    FreeDisplay();
  }
  {
    FakeAttacher a;
    Pty t;
    Deliver(AttachRecord(a.pid), Me(a.pid), t.DupSlave());
    ASSERT_NE(displays, nullptr);
    // Reads the prompt away, so the next check sees only the reply.
    t.Written();
    // Ten characters more than the longest password must end in a refusal and not overrun the
    // input buffer.
    std::string typed(MAXPASSLEN + 10, 'r');
    typed += '\r';
    display = displays;
    displays->process_input(typed.data(), static_cast<int>(typed.size()));
    EXPECT_EQ(t.Written(), "\r\nPassword incorrect.\r\n");
    // The answer waits: the prompt takes nothing more meanwhile.
    ASSERT_NE(displays, nullptr);
    EXPECT_TRUE(a.Alive());
    char again[] = "right\r";
    // Even the right password is ignored now, so guesses cannot be sent faster than the delay
    // allows.
    displays->process_input(again, static_cast<int>(sizeof again - 1));
    ASSERT_NE(displays, nullptr);
    EXPECT_FALSE(displays->caps_ready);
    // Static, so that the clock function below can read it without a capture.
    static EvTime later;
    later = SchedNow();
    // Moving the clock 3 seconds on makes the delayed refusal due at once, without a real wait.
    later.tv_sec += 3;
    SetSchedClock([] { return later; });
    // The wait reports no ready descriptor and returns at once, leaving just the timer to run.
    SetSchedWait([](pollfd*, unsigned long, const timespec*) { return 0; });
    testing::internal::CaptureStdout();
    SchedPass();
    std::string out = testing::internal::GetCapturedStdout();
    // The real clock and wait come back before the next block uses the scheduler.
    SetSchedClock(nullptr);
    SetSchedWait(nullptr);
    EXPECT_NE(out.find("Illegal reattach attempt from terminal"), std::string::npos);
    EXPECT_EQ(displays, nullptr);
    EXPECT_TRUE(a.EndedBy(SIGHUP));
  }
  {
    // A long password can be typed whole.
    std::string longpw(MAXPASSLEN, 'L');
    // The new hash is written into the same buffer the user entry points to, so the user's
    // password changes without another assignment.
    ASSERT_EQ(MakePasswordHash(longpw.c_str(), hash, sizeof hash), 0);
    FakeAttacher a;
    Pty t;
    Deliver(AttachRecord(a.pid), Me(a.pid), t.DupSlave());
    ASSERT_NE(displays, nullptr);
    std::string typed = longpw + "\r";
    display = displays;
    displays->process_input(typed.data(), static_cast<int>(typed.size()));
    ASSERT_NE(displays, nullptr);
    EXPECT_TRUE(displays->caps_ready);
    FreeDisplays();
  }
}

TEST_F(ReceiveTest, CtrlCAtThePromptGivesUp) {
  char hash[256];
  ASSERT_EQ(MakePasswordHash("right", hash, sizeof hash), 0);
  (*FindUserPtr(LoginName))->u_password = hash;
  ScopeExit clear([] { (*FindUserPtr(LoginName))->u_password = nullptr; });
  FakeAttacher a;
  Pty t;
  Deliver(AttachRecord(a.pid), Me(a.pid), t.DupSlave());
  ASSERT_NE(displays, nullptr);
  char keys[] = "ri\x03";
  display = displays;
  // Ctrl-C is the third key. It frees the display from inside its own input handler, so the old
  // pointer must not be used after this call.
  displays->process_input(keys, 3);
  EXPECT_EQ(displays, nullptr);
  EXPECT_TRUE(a.EndedBy(SIGHUP));
}

}  // namespace

namespace {

// A user of the session on another account: his commands count only while
// the session is shared, and then as his, with his rights.
TEST_F(ReceiveTest, AnotherAccountsCommandsNeedMultiuserMode) {
  passwd* pw = getpwnam("plexertest2");
  // Naming another account needs that account to exist, and the test as a whole is limited to
  // root.
  if (getuid() != 0 || !pw) GTEST_SKIP() << "needs root and the second test account plexertest2";
  // The kernel's view of the guest: this process's pid with the other account's ids.
  PeerCred guest{getpid(), pw->pw_uid, pw->pw_gid};
  ASSERT_EQ(UserAdd("plexertest2", nullptr, nullptr), 0);
  Message cmd = Record(MESSAGE_COMMAND);
  std::snprintf(cmd.m.command.user, sizeof cmd.m.command.user, "%s", "plexertest2");
  char* words[] = {const_cast<char*>("defscrollback"), const_cast<char*>("77"), nullptr};
  ASSERT_GT(PackArgs(cmd.m.command.args, sizeof cmd.m.command.args, words, 2), 0);
  cmd.m.command.argc = 2;
  multi = nullptr;
  // The guest is a known user and the command is well formed, so multiuser mode alone decides
  // here.
  EXPECT_EQ(Deliver(cmd, guest), "Command for user plexertest2 refused: multiuser mode is off.\r\n");
  static char on[] = "";
  multi = on;
  // The command now gets as far as the rights check, which names the guest and not the session's
  // owner.
  EXPECT_EQ(Deliver(cmd, guest), "-X: defscrollback: permission denied (user plexertest2)\r\n");
  multi = nullptr;
}

}  // namespace
