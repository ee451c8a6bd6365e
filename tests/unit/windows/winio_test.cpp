// Window input and output without a real program: a pipe stands in for the
// pseudo-terminal, a display record without a terminal for the user.
#include "core/settings.h"
#include "display/canvas.h"
#include "windows/winio.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "acl/acls.h"
#include "core/globals.h"
#include "core/sched.h"
#include "core/server.h"
#include "display/display.h"
#include "display/layer.h"
#include "vt/resize.h"
#include "windows/window.h"
#include "windows/winlayer.h"
#include "windows_test_util.h"

namespace {

struct AutolfCase {
  const char* in;
  int room;
  const char* stored;
  int back;
};

TEST(DoAutolf, InsertsLineFeedsAndGivesBackWhatDoesNotFit) {
  const AutolfCase cases[] = {
      {"a\rb", 5, "a\r\nb", 0},
      {"\r\r", 2, "\r\n\r\n", 0},
      {"a\rb", 0, "a\r\n", 1},     // the last byte makes room for the LF
      {"ab\r", 0, "ab", 1},        // a CR without room for its LF waits
      {"\r\r", 1, "\r\n", 1},      // the second CR has no room left
      {"plain", 0, "plain", 0},
  };
  for (const AutolfCase& c : cases) {
    char buf[32] = {};
    int len = static_cast<int>(std::strlen(c.in));
    std::memcpy(buf, c.in, static_cast<size_t>(len));
    int back = DoAutolf(buf, &len, c.room);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(len)), c.stored) << c.in << " room " << c.room;
    EXPECT_EQ(back, c.back) << c.in << " room " << c.room;
  }
}

class WinIo : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    SchedReset();
    signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(pipe2(out_, O_NONBLOCK), 0);  // the program's output
    p_ = new Window{};
    p_->number = 0;
    p_->layer.funcs = &WinLf;
    p_->layer.data = p_;
    p_->layer.bottom = &p_->layer;
    p_->pty_fd = out_[0];
    p_->read_event.fd = out_[0];
    ASSERT_EQ(ChangeWindowSize(p_, 20, 4, 0), 0);
    windows = wtab[0] = p_;
    flayer = &p_->layer;
    ASSERT_EQ(UserAdd("owner", nullptr, nullptr), 0);
    owner_ = users;
  }
  void TearDown() override {
    if (p_) p_->layer.canvas_list = nullptr;
    while (Window* w = windows) {
      windows = w->next;
      wtab[w->number] = nullptr;
      FreeWindow(w);
    }
    if (out_[1] >= 0) close(out_[1]);
    ResetGlobals();
    ResetRegistries();
    ResetSettings();
    SchedReset();
  }
  std::string Row(int y) const {
    return std::string(reinterpret_cast<const char*>(p_->lines[y].image), static_cast<size_t>(p_->layer.width));
  }
  void ProgramWrites(const char* s) { ASSERT_EQ(write(out_[1], s, std::strlen(s)), static_cast<ssize_t>(std::strlen(s))); }
  // Input typed by the user of d; what stays with the caller.
  int Type(Display* d, const char* s) {
    SaveDisplay g(display, d);
    SaveLayer l(flayer, &p_->layer);
    char* b = const_cast<char*>(s);
    int len = static_cast<int>(std::strlen(s));
    WinProcess(&b, &len);
    return len;
  }
  // Shows the window on a display record that draws nothing.
  void ShowOn(Display* d) {
    cv_.display = d;
    cv_.layer = &p_->layer;
    p_->layer.canvas_list = &cv_;
  }

  // A user of the session; with write rights on the windows when asked.
  static AclUser* User(const char* name, bool writes) {
    AclUser** up = FindUserPtr(name);
    EXPECT_EQ(UserAdd(name, nullptr, up), 0);
    if (writes) {
      EXPECT_EQ(AclSetPerm(nullptr, *up, "+w", "#"), 0);
    }
    return *up;
  }

  int out_[2] = {-1, -1};
  Window* p_ = nullptr;
  AclUser* owner_ = nullptr;
  Canvas cv_;
};

TEST_F(WinIo, OutputIsReadIntoTheWindowAndHeldOutputGoesFirst) {
  std::memcpy(p_->held_buf, "held", 4);
  p_->held_len = 4;
  ProgramWrites("new");
  win_readev_fn(&p_->read_event, p_);
  EXPECT_EQ(p_->held_len, 0);
  EXPECT_EQ(Row(0).substr(0, 4), "held");
  int waiting = 0;
  ASSERT_EQ(ioctl(out_[0], FIONREAD, &waiting), 0);
  EXPECT_EQ(waiting, 3) << "new output is read on the next pass";
  win_readev_fn(&p_->read_event, p_);
  EXPECT_EQ(Row(0).substr(0, 7), "heldnew");
}

TEST_F(WinIo, ReadingWaitsForAMessageAndForBlockingOverlays) {
  Display d;
  d.status = STATUS_LASTROW;
  d.status_time = SchedNow();  // shown just now: msgminwait is not over
  ShowOn(&d);
  ProgramWrites("abc");
  win_readev_fn(&p_->read_event, p_);
  EXPECT_EQ(p_->read_event.cond_limit, &const_one);
  EXPECT_EQ(p_->read_event.cond_level, &d.status);
  EXPECT_EQ(Row(0).substr(0, 3), "   ") << "nothing is taken while the message shows";
  EXPECT_TRUE(d.status_event.queued) << "the message timer ends it after msgminwait";
  evdeq(&d.status_event);

  // A message that rang the bell does not hold output back.
  d.status_bell = 1;
  p_->blocked = 1;
  win_readev_fn(&p_->read_event, p_);
  EXPECT_EQ(p_->read_event.cond_limit, &const_one);
  EXPECT_EQ(p_->read_event.cond_level, &p_->blocked);

  p_->blocked = 0;
  d.status = STATUS_NONE;
  p_->layer.canvas_list = nullptr;  // the record cannot draw
  win_readev_fn(&p_->read_event, p_);
  EXPECT_EQ(p_->read_event.cond_limit, nullptr);
  EXPECT_EQ(Row(0).substr(0, 3), "abc");
}

TEST_F(WinIo, EndOfOutputLeavesADeadWindowWhenZombiesAreKept) {
  ZombieKey_destroy = 'x';
  ZombieKey_resurrect = 'r';
  ProgramWrites("bye");
  win_readev_fn(&p_->read_event, p_);
  close(out_[1]);
  out_[1] = -1;
  win_readev_fn(&p_->read_event, p_);
  EXPECT_EQ(p_->pty_fd, -1);
  EXPECT_EQ(p_->pid, 0);
  std::string all;
  for (int y = 0; y < p_->layer.height; y++) all += Row(y);
  EXPECT_NE(all.find("=== Window te"), std::string::npos) << all;

  // Keys of a dead window: anything else explains the two keys.
  std::string out = CaptureMsgs([&] { EXPECT_EQ(Type(nullptr, "ab\001"), 0); });
  EXPECT_EQ(out, "Press x to destroy or r to resurrect window\r\n");
  ZombieKey_destroy = 1;
  out = CaptureMsgs([&] { Type(nullptr, "q"); });
  EXPECT_EQ(out, "Press ^A to destroy or r to resurrect window\r\n");
}

TEST_F(WinIo, DestroyKeyKillsADeadWindow) {
  Window* other = new Window{};
  other->number = 1;
  windows->next = other;
  wtab[1] = other;
  ZombieKey_destroy = 'x';
  p_->pty_fd = -1;
  close(out_[0]);
  Type(nullptr, "ax");
  p_ = nullptr;  // freed
  EXPECT_EQ(windows, other);
  EXPECT_EQ(wtab[0], nullptr);
}

TEST_F(WinIo, TypedInputIsQueuedUpToTheBufferSize) {
  Display d;
  d.user = owner_;
  p_->input_len = IOSIZE - 3;
  EXPECT_EQ(Type(&d, "abcdef"), 3) << "the rest stays with the caller";
  EXPECT_EQ(p_->input_len, IOSIZE);
  EXPECT_EQ(std::string(p_->input_buf + IOSIZE - 3, 3), "abc");
  p_->input_len = 0;
  p_->autolf = 1;
  EXPECT_EQ(Type(&d, "ls\r"), 0);
  EXPECT_EQ(std::string(p_->input_buf, static_cast<size_t>(p_->input_len)), "ls\r\n");
}

// More input than the buffer has room for, as after a key sequence held
// over from the last read: what waits goes to the program first, so
// nothing is refused while the program takes input.
TEST_F(WinIo, FullBufferIsWrittenOutBeforeInputIsRefused) {
  Display d;
  d.user = owner_;
  int in[2];
  ASSERT_EQ(pipe2(in, O_NONBLOCK), 0);
  p_->write_event.fd = in[1];
  std::memset(p_->input_buf, 'x', IOSIZE);
  p_->input_len = IOSIZE - 1;
  EXPECT_EQ(Type(&d, "\033[A"), 0);
  EXPECT_EQ(std::string(p_->input_buf, static_cast<size_t>(p_->input_len)), "\033[A");
  std::string got(IOSIZE, 0);
  EXPECT_EQ(read(in[0], got.data(), got.size()), IOSIZE - 1);
  // A program that takes nothing more: the rest stays with the caller.
  while (write(in[1], got.data(), got.size()) > 0) {
  }
  p_->input_len = IOSIZE - 1;
  EXPECT_EQ(Type(&d, "abc"), 2);
  EXPECT_EQ(p_->input_len, IOSIZE);
  close(in[0]);
  close(in[1]);
  p_->write_event.fd = -1;
}

TEST_F(WinIo, WriteLockDecidesWhoseKeysReachTheProgram) {
  AclUser& owner = *owner_;
  AclUser& guest = *User("guest", true);
  AclUser& reader = *User("reader", false);
  Display od, gd, rd;
  od.user = &owner;
  gd.user = &guest;
  rd.user = &reader;
  struct {
    int lock;
    AclUser* holder;
    Display* from;
    bool taken;
    AclUser* holder_after;
  } const cases[] = {
      {0, nullptr, &gd, true, nullptr},     // off: everybody with write rights
      {0, nullptr, &rd, false, nullptr},    // and nobody without
      {1, nullptr, &rd, false, nullptr},    // an automatic lock only for a writer
      {2, &owner, &gd, false, &owner},      // on: only the holder
      {2, &owner, &od, true, &owner},
      {1, nullptr, &gd, true, &guest},      // automatic: the first typist takes it
      {1, &owner, &gd, false, &owner},
  };
  for (const auto& c : cases) {
    p_->write_lock = c.lock;
    p_->write_lock_user = c.holder;
    p_->input_len = 0;
    EXPECT_EQ(Type(c.from, "k"), 0) << "refused input is consumed too";
    EXPECT_EQ(p_->input_len, c.taken ? 1 : 0) << "lock " << c.lock;
    EXPECT_EQ(p_->write_lock_user, c.holder_after) << "lock " << c.lock;
  }
}

TEST_F(WinIo, AutomaticLockIsHandedOverBetweenDisplays) {
  AclUser& a = *User("a", true);
  AclUser& b = *User("b", true);
  Display da, db;
  da.user = &a;
  db.user = &b;
  p_->write_lock = 1;
  EXPECT_EQ(ObtainAutoWritelock(&da, p_), 0);
  EXPECT_EQ(p_->write_lock_user, &a);
  EXPECT_EQ(ObtainAutoWritelock(&db, p_), 1);
  EXPECT_EQ(ReleaseAutoWritelock(&db, p_), 1) << "not the holder";
  // Another display of the same user still shows the window: kept.
  Display da2;
  da2.user = &a;
  da2.fore = p_;
  da.next = &da2;
  displays = &da;
  EXPECT_EQ(ReleaseAutoWritelock(&da, p_), 1);
  da2.fore = nullptr;
  EXPECT_EQ(ReleaseAutoWritelock(&da, p_), 0);
  EXPECT_EQ(p_->write_lock_user, nullptr);
}

TEST_F(WinIo, QueuedInputIsWrittenAndAFailedWriteDropsIt) {
  int in[2];
  ASSERT_EQ(pipe2(in, O_NONBLOCK), 0);
  p_->write_event.fd = in[1];
  std::memcpy(p_->input_buf, "echo\r", 5);
  p_->input_len = 5;
  win_writeev_fn(&p_->write_event, p_);
  EXPECT_EQ(p_->input_len, 0);
  char got[8] = {};
  EXPECT_EQ(read(in[0], got, sizeof got), 5);
  close(in[0]);
  p_->input_len = 3;
  win_writeev_fn(&p_->write_event, p_);
  EXPECT_EQ(p_->input_len, 0) << "the program side is gone";
  close(in[1]);
}

TEST_F(WinIo, TypedInputIsWrittenAtOnceOnlyWhileTheWriteEventIsQueued) {
  int in[2];
  ASSERT_EQ(pipe2(in, O_NONBLOCK), 0);
  p_->write_event.fd = in[1];
  std::memcpy(p_->input_buf, "ls\r", 3);
  p_->input_len = 3;
  WinWriteNow();
  EXPECT_EQ(p_->input_len, 3) << "a window taken off the scheduler keeps its input";
  evenq(&p_->write_event);
  WinWriteNow();
  EXPECT_EQ(p_->input_len, 0);
  char got[8] = {};
  ASSERT_EQ(read(in[0], got, sizeof got), 3);
  EXPECT_EQ(std::string(got, 3), "ls\r");
  evdeq(&p_->write_event);
  close(in[0]);
  close(in[1]);
}

}  // namespace

namespace {

// Commands sent while nothing is attached type for the user they run for.
TEST_F(WinIo, InputWithoutADisplayIsCheckedForTheEffectiveUser) {
  AclUser* reader = User("reader", false);
  AclUser* writer = User("writer", true);
  struct {
    AclUser* who;
    int taken;
  } const cases[] = {{reader, 0}, {writer, 1}, {owner_, 1}};
  for (const auto& c : cases) {
    p_->input_len = 0;
    ScopedCurrent<AclUser> eu(EffectiveAclUser, c.who);
    EXPECT_EQ(Type(nullptr, "k"), 0);
    EXPECT_EQ(p_->input_len, c.taken) << c.who->u_name;
  }
}

}  // namespace

#include "display/redisplay.h"
#include "unit/display/fanout_fixture.h"

namespace {

// The real poll, without ever waiting: what is ready now.
int PollNow(pollfd* fds, unsigned long n, const timespec*) {
  timespec zero{};
  return ppoll(fds, n, &zero, nullptr);
}

// Windows whose programs are pipes, shown in two regions of a display whose
// output stays in its buffer until the test takes it (a terminal that reads
// only when asked); the loop itself does the reading.
class ReadTurns : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    signal(SIGPIPE, SIG_IGN);
    SetSchedWait(PollNow);
    d_ = Make("xterm-256color", nullptr, 80, 24, -1);
    ASSERT_TRUE(d_);
    ASSERT_EQ(SplitCanvas(false), 0);
  }
  void TearDown() override {
    for (auto& w : wins_) {
      evdeq(&w->w->read_event);
      close(w->w->read_event.fd);
    }
    for (int fd : writers_) close(fd);
    wins_.clear();
    DisplayTest::TearDown();
  }
  // A window reading its program's output from a pipe, shown in cv when
  // one is given; its read event is queued after those made before.
  Window* AddWindow(Canvas* cv) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0);
    wins_.push_back(std::make_unique<TestWin>(80, 11, 0, static_cast<int>(wins_.size()), "w"));
    Window* w = wins_.back()->w;
    w->pty_fd = fds[0];
    InitEvent(&w->read_event, EVENT_READ, fds[0], win_readev_fn, w);
    evenq(&w->read_event);
    writers_.push_back(fds[1]);
    if (cv) {
      display = d_;
      SetCanvasWindow(cv, w);
      display = d_;
      Activate(0);
      Take();
    }
    return w;
  }
  void Writes(Window* w, const std::string& s) {
    int fd = writers_[static_cast<size_t>(w->number)];
    ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
  }
  static int Waiting(Window* w) {
    int n = 0;
    EXPECT_EQ(ioctl(w->read_event.fd, FIONREAD, &n), 0);
    return n;
  }
  static std::string Row(Window* w, int y) {
    return std::string(reinterpret_cast<const char*>(w->lines[y].image), 5);
  }
  // Lines of text, n bytes in all.
  static std::string Text(size_t n) {
    std::string s;
    while (s.size() < n) s += "the quick brown fox jumps over the lazy dog\r\n";
    s.resize(n);
    return s;
  }

  Display* d_ = nullptr;
  std::vector<std::unique_ptr<TestWin>> wins_;
  std::vector<int> writers_;
};

TEST_F(ReadTurns, AWindowReadsItsShareInAPassAndEveryWindowIsRead) {
  Window* a = AddWindow(nullptr);
  Window* b = AddWindow(nullptr);
  Writes(a, Text(READ_BUDGET + 3000));
  Writes(b, "b-out");
  SchedPass();
  EXPECT_EQ(Waiting(a), 3000) << "one pass reads a window up to its share";
  EXPECT_EQ(Waiting(b), 0);
  EXPECT_EQ(Row(b, 0), "b-out") << "the other window is read in the same pass";
  SchedPass();
  EXPECT_EQ(Waiting(a), 0) << "the rest in the next pass";
}

// The fault this guards against: with both windows held back by the full
// display, the flooding one came first in every pass once the display had
// drained, filled it again, and the other (an echo) waited until the flood
// ended.
TEST_F(ReadTurns, AWindowHeldBackByAFullDisplayIsReadFirstWhenItDrains) {
  Window* flood = AddWindow(d_->canvas_list);
  Window* echo = AddWindow(d_->canvas_list->next);
  Writes(flood, Text(60000));
  SchedPass();
  ASSERT_GT(Pending(d_), d_->obuflimit) << "the flood fills the display";
  Writes(echo, "typed");
  for (int pass = 0; pass < 3; pass++) {
    SchedPass();
    EXPECT_EQ(Row(echo, 0), "     ") << "held back while the display is full";
  }
  Take();  // the terminal takes what was waiting
  SchedPass();
  EXPECT_EQ(Row(echo, 0), "typed") << "the window that waited goes first";
  // The flood is not starved in turn: it goes on as the terminal reads.
  for (int pass = 0; pass < 200 && Waiting(flood) > 0; pass++) {
    Take();
    SchedPass();
  }
  EXPECT_EQ(Waiting(flood), 0);
}

}  // namespace
