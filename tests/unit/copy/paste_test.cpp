// Pasting into a window whose program is the far end of a pipe: what the
// program receives, in what order and when, from every kind of source.
#include "copy/paste.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "commands/input.h"
#include "core/misc.h"
#include "core/sched.h"
#include "display/layer.h"
#include "unit/commands/cmdtest.h"
#include "vt/ansi.h"
#include "vt/encoding.h"
#include "vt/resize.h"
#include "windows/window.h"
#include "windows/winio.h"
#include "windows/winlayer.h"

namespace {

EvTime fake_now;
EvTime FakeClock() { return fake_now; }
int64_t Ms(EvTime t) { return t.tv_sec * 1000 + t.tv_usec / 1000; }

void Advance(int64_t ms) {
  fake_now.tv_usec += ms * 1000;
  fake_now.tv_sec += fake_now.tv_usec / 1000000;
  fake_now.tv_usec %= 1000000;
}

// The loop's wait: no descriptor ever becomes ready, and the time it would
// have slept passes on the clock.
int NothingReady(pollfd*, unsigned long, const timespec* timeout) {
  if (timeout) Advance(static_cast<int64_t>(timeout->tv_sec) * 1000 + timeout->tv_nsec / 1000000);
  return 0;
}

std::string Reg(const PasteRegister& r) { return r.buf ? std::string(r.buf, static_cast<size_t>(r.len)) : ""; }

class PasteTest : public CmdTest {
 protected:
  void SetUp() override {
    ResetSettings();
    CmdTest::SetUp();
    SchedReset();
    fake_now = {1000, 0};
    SetSchedClock(FakeClock);
    SetSchedWait(NothingReady);
    signal(SIGPIPE, SIG_IGN);
    dir_ = "/tmp/plexer-paste-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir_.data()));
    w_ = NewProgramWindow(0);
  }
  void TearDown() override {
    while (Window* w = windows) {
      windows = w->next;
      wtab[w->number] = nullptr;
      FreeWindow(w);
    }
    for (int fd : readers_) close(fd);
    UserFreeCopyBuffer(&owner);
    CmdTest::TearDown();
    ResetSettings();
    SchedReset();
    SetSchedClock(nullptr);
    SetSchedWait(nullptr);
    std::string rm = "rm -rf " + dir_;
    EXPECT_EQ(system(rm.c_str()), 0);
  }

  // A window whose program reads from a pipe of one page: it fills as
  // soon as the program stops reading.
  Window* NewProgramWindow(int n) {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_NONBLOCK), 0);
    fcntl(fds[1], F_SETPIPE_SZ, 4096);
    auto* w = new Window{};
    w->number = n;
    w->layer.funcs = &WinLf;
    w->layer.data = w;
    w->layer.bottom = &w->layer;
    w->saved_layer = &w->layer;
    w->pty_fd = fds[1];
    InitEvent(&w->write_event, EVENT_WRITE, fds[1], win_writeev_fn, w);
    InitEvent(&w->paster.slow_event, EVENT_TIMEOUT, -1, paste_slowev_fn, &w->paster);
    EXPECT_EQ(ChangeWindowSize(w, 40, 5, 0), 0);
    w->next = windows;
    windows = wtab[n] = w;
    readers_.push_back(fds[0]);
    reader_of_[w] = fds[0];
    fore = w;
    flayer = &w->layer;
    return w;
  }
  // What the program reads now, without waiting.
  std::string Read(Window* w = nullptr) {
    int fd = reader_of_[w ? w : w_];
    std::string got;
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
    return got;
  }
  // Passes of the loop with the program reading all the time.
  std::string Drain(Window* w = nullptr) {
    Window* p = w ? w : w_;
    std::string got;
    for (int i = 0; i < 100000 && (p->input_len > 0 || p->paster.bytes_left > 0); i++) {
      win_writeev_fn(&p->write_event, p);
      got += Read(p);
    }
    return got + Read(p);
  }
  std::string Run(const std::string& line) {
    return Messages([&] { RunLine(line, 4096); });
  }
  void SetBuffer(const std::string& s, int enc = 0) {
    UserFreeCopyBuffer(&owner);
    owner.copybuffer = PasteRegister{CopyBytes(s.data(), static_cast<int>(s.size())), static_cast<int>(s.size()), enc};
  }
  void SetReg(unsigned char c, const std::string& s, int enc = 0) {
    FreeRegister(&plop_tab[c]);
    plop_tab[c] = PasteRegister{CopyBytes(s.data(), static_cast<int>(s.size())), static_cast<int>(s.size()), enc};
  }
  std::string Buffer() const { return Reg(owner.copybuffer); }
  std::string Write(const std::string& name, const std::string& text) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string Slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  // A text of n bytes in which a lost or swapped piece shows.
  static std::string Pattern(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('!' + (i * 7 + i / 91) % 90);
    return s;
  }

  std::string dir_;
  Window* w_ = nullptr;
  std::vector<int> readers_;
  std::map<Window*, int> reader_of_;
};

// Every source and destination, with what the program receives and what
// the user is told.
TEST_F(PasteTest, SourcesAndDestinations) {
  struct Case {
    const char* line;
    const char* received;
    const char* message;
  };
  const Case cases[] = {
      {"paste .", "copied", ""},
      {"paste a", "reg-a", ""},
      {"paste a.a", "reg-acopiedreg-a", ""},
      {"paste e", "", "empty buffer"},
      {"paste z", "", "empty buffer"},  // never set
      {"paste ez", "", "empty buffer"},
      {"paste .a c", "", ""},  // into a register, nothing pasted
      {"paste c", "copiedreg-a", ""},
      {"paste a .", "", ""},  // into the user's buffer
      {"paste .", "reg-a", ""},
      {"paste a xy", "", ": paste destination: character, ^x, or (octal) \\032 expected."},
      {"paste ^A", "control-a", ""},
      {"paste \\001", "control-a", ""},
  };
  SetBuffer("copied");
  SetReg('a', "reg-a");
  SetReg('e', "");
  SetReg(1, "control-a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), c.message);
    EXPECT_EQ(Drain(), c.received);
  }
  EXPECT_EQ(Buffer(), "reg-a");
  EXPECT_EQ(Reg(plop_tab['c']), "copiedreg-a");
}

TEST_F(PasteTest, OtherEncodingsAreRecodedAndMeasuredExactly) {
  w_->layer.encoding = UTF8;
  SetReg('l', "caf\xe9", 0);        // Latin-1
  SetReg('u', "\xc3\xa9t\xc3\xa9", UTF8);
  EXPECT_EQ(Run("paste lu"), "");
  EXPECT_EQ(Drain(), "caf\xc3\xa9\xc3\xa9t\xc3\xa9");
  // Stored in another register the total is exactly what was written.
  EXPECT_EQ(Run("paste lu r"), "");
  EXPECT_EQ(Reg(plop_tab['r']), "caf\xc3\xa9\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(plop_tab['r'].enc, UTF8);
  // A Latin-1 window gets the UTF-8 text in its own bytes.
  w_->layer.encoding = 0;
  EXPECT_EQ(Run("paste u"), "");
  EXPECT_EQ(Drain(), "\xe9t\xe9");
}

TEST_F(PasteTest, AProgramThatStopsReadingLosesNothing) {
  std::string text = Pattern(200000);
  SetReg('a', text);
  Run("paste a");
  // The program reads nothing: the pipe and the input buffer fill, the
  // rest waits with the paster however often the loop comes round.
  for (int i = 0; i < 50; i++) win_writeev_fn(&w_->write_event, w_);
  EXPECT_EQ(w_->input_len, IOSIZE);
  EXPECT_GT(w_->paster.bytes_left, 100000);
  // Keys typed meanwhile are refused rather than mixed into the text.
  char typed[] = "TYPED";
  char* b = typed;
  int l = 5;
  DoProcess(w_, &b, &l, nullptr);
  EXPECT_EQ(l, 0);
  EXPECT_EQ(Drain(), text) << "every byte, in order";
  EXPECT_EQ(w_->paster.next_byte, nullptr) << "a finished paste lets go of the register";
}

TEST_F(PasteTest, InputToAFilterIsPacedByTheFilter) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  fcntl(fds[1], F_SETPIPE_SZ, 4096);
  w_->pseudo = new Pseudowin{};
  w_->pseudo->fd_routing = PSEUDO_INPUT_TO_FILTER;
  InitEvent(&w_->pseudo->write_event, EVENT_WRITE, fds[1], pseu_writeev_fn, w_);
  std::string text = Pattern(30000);
  SetReg('a', text);
  Run("paste a");
  std::string got;
  char buf[8192];
  for (int i = 0; i < 1000 && got.size() < text.size(); i++) {
    pseu_writeev_fn(&w_->pseudo->write_event, w_);
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  }
  EXPECT_EQ(got, text);
  EXPECT_EQ(Read(), "") << "nothing went past the filter";
  delete w_->pseudo;
  w_->pseudo = nullptr;
  close(fds[0]);
  close(fds[1]);
}

TEST_F(PasteTest, SlowPasteSendsOneBytePerDelay) {
  w_->paste_delay = 100;
  SetReg('a', "abc");
  int64_t start = Ms(fake_now);
  Run("paste a");
  auto Got = [&] { return std::string(w_->input_buf, static_cast<size_t>(w_->input_len)); };
  EXPECT_EQ(Got(), "") << "the first byte waits for the delay too";
  // When each byte arrived, in milliseconds after the paste.
  std::vector<std::pair<int64_t, std::string>> seen;
  for (int i = 0; i < 10 && w_->paster.slow_event.queued; i++) {
    SchedPass();
    seen.emplace_back(Ms(fake_now) - start, Got());
  }
  const std::vector<std::pair<int64_t, std::string>> want = {{100, "a"}, {200, "ab"}, {300, "abc"}};
  EXPECT_EQ(seen, want);
  EXPECT_FALSE(w_->paster.slow_event.queued);
  EXPECT_EQ(w_->paster.next_byte, nullptr);

  // A program that reads nothing: the byte waits for the next tick.
  std::string filler(IOSIZE, '.');
  while (write(w_->pty_fd, filler.data(), filler.size()) > 0) {
  }
  std::memcpy(w_->input_buf, filler.data(), filler.size());
  w_->input_len = IOSIZE;
  SetReg('b', "xy");
  Run("paste b");
  SchedPass();
  SchedPass();
  EXPECT_EQ(w_->paster.bytes_left, 2);
  std::string got;
  for (int i = 0; i < 100 && (w_->paster.slow_event.queued || w_->input_len); i++) {
    got += Read();
    win_writeev_fn(&w_->write_event, w_);
    SchedPass();
  }
  got += Read();
  EXPECT_EQ(got.substr(got.size() - 3), ".xy");
}

TEST_F(PasteTest, AWindowKilledMidPasteFreesThePaster) {
  for (int delay : {0, 50}) {
    SCOPED_TRACE(delay);
    Window* v = NewProgramWindow(1);
    v->paste_delay = delay;
    SetReg('a', Pattern(100000));
    SetReg('b', "tail");
    Run("paste ab");  // an owned copy of both
    ASSERT_GT(v->paster.bytes_left, 0);
    ASSERT_NE(v->paster.paste_text, nullptr);
    windows = v->next;
    wtab[1] = nullptr;
    FreeWindow(v);
    fore = w_;
    flayer = &w_->layer;
    // Nothing of the paste is left to run.
    SchedPass();
    SchedPass();
  }
}

// The write lock is the invoking user's when the paste starts; while it
// goes on, whichever display is current has no say.
TEST_F(PasteTest, TheWriteLockIsCheckedWhenThePasteStarts) {
  AclUser other;
  std::snprintf(other.u_name, sizeof other.u_name, "%s", "bob");
  Display mine, theirs;
  mine.user = &owner;
  theirs.user = &other;
  std::string text = Pattern(50000);
  SetReg('a', text);
  w_->write_lock = 2;
  w_->write_lock_user = &other;
  {
    SaveDisplay d(display, &mine);
    MakePaster(&w_->paster, plop_tab['a'].buf, plop_tab['a'].len, 0);
  }
  EXPECT_EQ(Drain(), "") << "another user holds the lock";
  w_->write_lock_user = &owner;
  {
    SaveDisplay d(display, &mine);
    MakePaster(&w_->paster, plop_tab['a'].buf, plop_tab['a'].len, 0);
  }
  std::string got;
  {
    SaveDisplay d(display, &theirs);
    got = Drain();
  }
  EXPECT_EQ(got, text);
}

// A pasted line can run a command that kills the window the paste goes to.
void KillFore(char*, int, char*) {
  Window* p = fore;
  for (Window** wp = &windows; *wp; wp = &(*wp)->next)
    if (*wp == p) {
      *wp = p->next;
      break;
    }
  wtab[p->number] = nullptr;
  flayer = nullptr;
  FreeWindow(p);
  fore = windows;
}

TEST_F(PasteTest, AWindowKilledByItsOwnPasteIsNotTouchedAgain) {
  Window* v = NewProgramWindow(1);
  Input("cmd:", 20, INP_COOKED, KillFore, nullptr);
  ASSERT_TRUE(InInput());
  SetReg('a', "kill\rmore text after the command");
  SetReg('b', "");
  Run("paste ab");  // owned: the paster's own copy goes with the window
  EXPECT_EQ(windows, w_);
  EXPECT_NE(v, windows);
}

TEST_F(PasteTest, DeadWindowsGetNoPastedKeys) {
  ZombieKey_destroy = 'x';
  ZombieKey_resurrect = 'r';
  close(w_->pty_fd);
  w_->pty_fd = -1;
  SetReg('a', "xr");
  EXPECT_EQ(Run("paste a"), "Window 0 is dead, nothing pasted");
  EXPECT_EQ(windows, w_) << "the destroy key in the text did not act";
  // A window that dies in the middle of a slow paste ends the paste.
  Window* v = NewProgramWindow(1);
  v->paste_delay = 10;
  SetReg('b', "abxr");
  Run("paste b");
  SchedPass();
  EXPECT_EQ(std::string(v->input_buf, static_cast<size_t>(v->input_len)), "a");
  close(v->pty_fd);
  v->pty_fd = -1;
  SchedPass();
  EXPECT_EQ(v->paster.bytes_left, 0);
  EXPECT_FALSE(v->paster.slow_event.queued);
  EXPECT_EQ(windows, v);
}

TEST_F(PasteTest, FreeingTheSourceStopsADirectPaste) {
  // The user's buffer and a register, each read without a copy.
  w_->paste_delay = 10;
  SetBuffer("buffered");
  Run("paste .");
  ASSERT_EQ(w_->paster.paste_text, nullptr);
  ASSERT_EQ(w_->paster.next_byte, owner.copybuffer.buf);
  Run("register . other");
  EXPECT_EQ(w_->paster.next_byte, nullptr);
  EXPECT_FALSE(w_->paster.slow_event.queued);
  SetReg('a', "registered");
  Run("paste a");
  ASSERT_EQ(w_->paster.next_byte, plop_tab['a'].buf);
  Run("register a replaced");
  EXPECT_EQ(w_->paster.next_byte, nullptr);
  Run("readreg a " + Write("f", "file"));
  SchedPass();
  EXPECT_EQ(Reg(plop_tab['a']), "file");
}

TEST_F(PasteTest, RegisterCommand) {
  struct Case {
    const char* line;
    char name;
    const char* value;  // the register (or the buffer for '.') afterwards
    int enc;
    const char* message;
  };
  const Case cases[] = {
      {"register a hello", 'a', "hello", 0, ""},
      {"register a \"\"", 'a', "", 0, ""},
      {"register -e utf8 b x", 'b', "x", UTF8, ""},
      {"register -e UTF-8 . mine", '.', "mine", UTF8, ""},
      {"register . \"\"", '.', "", 0, ""},
      {"register c \"nul\\000byte\"", 'c', "", 0, ""},  // checked below
      {"register -e klingon d x", 'd', "", 0, ": register: unknown encoding"},
      {"register ab x", 'a', "", 0, ": register: character, ^x, or (octal) \\032 expected."},
      {"register a b c d", 'a', "", 0, ": register: illegal number of arguments."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(Run(c.line), c.message);
    const PasteRegister& r = c.name == '.' ? owner.copybuffer : plop_tab[static_cast<unsigned char>(c.name)];
    if (std::strcmp(c.line, "register c \"nul\\000byte\"") == 0)
      EXPECT_EQ(Reg(r), std::string("nul\0byte", 8));
    else
      EXPECT_EQ(Reg(r), c.value);
    if (*c.value) {
      EXPECT_EQ(r.enc, c.enc);
    }
  }
  // An empty named register is kept, and pasting it alone is empty.
  EXPECT_NE(plop_tab['a'].buf, nullptr);
  EXPECT_EQ(owner.copybuffer.buf, nullptr);
  EXPECT_EQ(Run("paste a"), "empty buffer");
}

TEST_F(PasteTest, ReadregAndTheExchangeFileRoundTrips) {
  SetBuffer("line one\rline two");
  EXPECT_EQ(Run("readreg x"), "Copied 17 characters into register x");
  EXPECT_EQ(Reg(plop_tab['x']), "line one\rline two");
  EXPECT_EQ(Run("readreg a b c"), ": readreg: too many arguments");
  EXPECT_EQ(Run("readreg ab"), ": copyreg: character, ^x, or (octal) \\032 expected.");
  EXPECT_EQ(Run("readreg -e nope x"), ": readreg: unknown encoding");
  std::string f = Write("in", "from\nfile\n");
  EXPECT_EQ(Run("readreg -e utf8 f " + f), "Slurped 10 characters into buffer");
  EXPECT_EQ(Reg(plop_tab['f']), "from\rfile\r");
  EXPECT_EQ(plop_tab['f'].enc, UTF8);
  EXPECT_EQ(Run("readreg f " + dir_ + "/missing"), "no " + dir_ + "/missing -- no slurp: No such file or directory");
  EXPECT_EQ(Reg(plop_tab['f']), "from\rfile\r") << "a failed read keeps the register";
  UserFreeCopyBuffer(&owner);
  EXPECT_EQ(Run("readreg x"), "Copied 0 characters into register x");
  EXPECT_EQ(plop_tab['x'].buf, nullptr);

  // writebuf, readbuf and paste: the file's line feeds reach the program
  // as the returns a keyboard sends.
  std::free(BufferFile);
  BufferFile = SaveStr((dir_ + "/exchange").c_str());
  SetBuffer("echo one\recho two\r");
  Run("writebuf");
  EXPECT_EQ(Slurp(dir_ + "/exchange"), "echo one\necho two\n");
  SetBuffer("something else");
  Run("readbuf");
  EXPECT_EQ(Buffer(), "echo one\recho two\r");
  Run("paste .");
  EXPECT_EQ(Drain(), "echo one\recho two\r");
  // Recoded on the way out only: the buffer itself keeps its encoding.
  SetBuffer("caf\xe9", 0);
  Run("writebuf -e utf8 " + dir_ + "/u");
  EXPECT_EQ(Slurp(dir_ + "/u"), "caf\xc3\xa9");
  EXPECT_EQ(Buffer(), "caf\xe9");
  Run("readbuf -e utf8 " + dir_ + "/u");
  EXPECT_EQ(owner.copybuffer.enc, UTF8);
  Run("paste .");
  EXPECT_EQ(Drain(), "caf\xe9") << "recoded into the window's encoding";
}

TEST_F(PasteTest, PromptsTakeOneKey) {
  SetReg('a', "from-a");
  SetBuffer("users-buffer");
  auto Key = [&](const std::string& line, char key) {
    return Messages([&] {
      RunLine(line);
      ASSERT_TRUE(InInput());
      char k[1] = {key};
      char* b = k;
      int l = 1;
      flayer->funcs->Process(&b, &l);
      EXPECT_FALSE(InInput());
    });
  };
  EXPECT_EQ(Key("paste", 'a'), "");
  EXPECT_EQ(Drain(), "from-a");
  // '.' here is the table's own entry, not the user's buffer.
  EXPECT_EQ(Key("paste", '.'), "ins_reg_fn: Warning: pasting real register '.'!\nEmpty register.");
  EXPECT_EQ(Drain(), "");
  EXPECT_EQ(Key("readreg", 'q'), "Copied 12 characters into register q");
  EXPECT_EQ(Reg(plop_tab['q']), "users-buffer");
  EXPECT_EQ(Key("paste", 'q'), "");
  EXPECT_EQ(Drain(), "users-buffer");
}

TEST_F(PasteTest, PastefontSwitch) {
  pastefont = 1;
  Run("pastefont");
  EXPECT_EQ(pastefont, 0);
  Run("pastefont on");
  EXPECT_EQ(pastefont, 1);
  EXPECT_EQ(Run("pastefont maybe"), ": pastefont: invalid argument. Give 'on' or 'off'");
  EXPECT_EQ(pastefont, 1);
}

// A program that asked for bracketed pastes gets its pastes between the
// markers; keys typed are never wrapped.
TEST_F(PasteTest, BracketedPaste) {
  auto Emulate = [&](Window* w, const char* s) { WriteString(w, s, static_cast<int>(std::strlen(s))); };
  auto Type = [&](const char* s) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s", s);
    char* b = buf;
    int l = static_cast<int>(std::strlen(buf));
    DoProcess(w_, &b, &l, nullptr);
    return Drain();
  };
  SetReg('a', "ls -l\r");
  Run("paste a");
  EXPECT_EQ(Drain(), "ls -l\r") << "plain until asked for";
  Emulate(w_, "\033[?2004h");
  EXPECT_EQ(w_->bracketed_paste, 1);
  Run("paste a");
  EXPECT_EQ(Drain(), "\033[200~ls -l\r\033[201~");
  EXPECT_EQ(Type("typed"), "typed");
  // An end marker inside the text cannot end the paste early, not even
  // one that removing another puts together.
  SetReg('e', "rm x\033[201~\rrm y\033[20\033[201~1~z");
  Run("paste e");
  EXPECT_EQ(Drain(), "\033[200~rm x\rrm yz\033[201~");
  // Slow pastes are wrapped the same.
  w_->paste_delay = 5;
  SetReg('s', "ab");
  Run("paste s");
  for (int i = 0; i < 20 && w_->paster.slow_event.queued; i++) SchedPass();
  EXPECT_EQ(Drain(), "\033[200~ab\033[201~");
  w_->paste_delay = 0;
  // Per window: another window's program did not ask.
  Window* v = NewProgramWindow(1);
  Run("paste a");
  EXPECT_EQ(Drain(v), "ls -l\r");
  // Turned off by the program, and by a terminal reset.
  fore = w_;
  flayer = &w_->layer;
  Emulate(w_, "\033[?2004l");
  Run("paste a");
  EXPECT_EQ(Drain(), "ls -l\r");
  Emulate(w_, "\033[?2004h\033c");
  EXPECT_EQ(w_->bracketed_paste, 0);
  Run("paste a");
  EXPECT_EQ(Drain(), "ls -l\r");
}

}  // namespace
