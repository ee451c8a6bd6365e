// Zmodem headers in window output, read through the window's read handler
// from a pipe standing in for the pseudo-terminal: detection over split
// reads, the catch-mode offer and its answers, and pass-through to the
// owner's terminal.
#include "windows/zmodem.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "acl/acls.h"
#include "commands/input.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/server.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/status.h"
#include "display/zmodempage.h"
#include "unit/display/fixture.h"
#include "vt/resize.h"
#include "windows/pty.h"
#include "windows/window.h"
#include "windows/winlayer.h"

namespace {

// The explicit length of 21 counts two stars, CAN, B, 14 hex digits (type 00, eight digits of
// data, four of checksum), CR, a line feed with bit 7 set, and XON. Only the type and the digits
// after it differ in the other header.
const std::string kRecvHeader("**\030B00000000000000\r\212\021", 21);  // the program sends
const std::string kSendHeader("**\030B0100000023be50\r\212\021", 21);  // the program receives

// The fixture calls the read handler directly, without the scheduler, so a test decides exactly
// which bytes arrive together and looks at window, overlay and queued input between reads.
class Zmodem : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    ResetSettings();
    signal(SIGPIPE, SIG_IGN);
    ASSERT_EQ(pipe2(out_, O_NONBLOCK), 0);
    d1_ = Make("vt100");
    ASSERT_NE(d1_, nullptr);
    w_ = new Window{};
    w_->number = 0;
    w_->layer.funcs = &WinLf;
    w_->layer.data = w_;
    w_->layer.bottom = &w_->layer;
    w_->saved_layer = &w_->layer;
    w_->pty_fd = out_[0];
    w_->read_event.fd = out_[0];
    ASSERT_EQ(ChangeWindowSize(w_, 80, 24, 0), 0);
    windows = wtab[0] = w_;
    Show(d1_);
  }
  // Transfers are aborted while all windows and displays still exist; freeing a window first would
  // leave its display blocked for a transfer that has no window. Each window is then unlinked from
  // the list and from wtab before it is freed.
  void TearDown() override {
    for (Window* w = windows; w; w = w->next)
      if (w->zmodem_display || w->zmodem_state) zmodem_abort(w, nullptr);
    while (Window* w = windows) {
      windows = w->next;
      wtab[w->number] = nullptr;
      FreeWindow(w);
    }
    close(out_[1]);
    DisplayTest::TearDown();
  }
  void Show(Display* d) {
    SaveDisplay g(display, d);
    SetCanvasWindow(d->canvas_list, w_);
    d->fore = w_;
  }
  // A display of another session user.
  Display* Stranger() {
    Display* d = Make("vt100");
    UserAdd("stranger", nullptr, FindUserPtr("stranger"));
    d->user = *FindUserPtr("stranger");
    return d;
  }
  // One call makes one read: the bytes are written whole to the pipe and the handler runs once.
  // The split cases depend on this. If the window is held back, the bytes stay in the pipe and mix
  // with the next call.
  void Read(const std::string& s) {
    ASSERT_EQ(write(out_[1], s.data(), s.size()), static_cast<ssize_t>(s.size()));
    win_readev_fn(&w_->read_event, w_);
  }
  std::string Row(int y) const {
    std::string r(reinterpret_cast<const char*>(w_->lines[y].image), 80);
    // For a blank row find_last_not_of gives npos, and adding 1 wraps to 0, so the result is an
    // empty string.
    return r.substr(0, r.find_last_not_of(' ') + 1);
  }
  // The overlay on top of the window on d, or null.
  Layer* Top(Display* d) const {
    Layer* l = d->canvas_list->layer;
    return l == &w_->layer ? nullptr : l;
  }
  std::string Prompt(Display* d) const {
    Layer* l = Top(d);
    // The funcs pointer is compared before data is cast, because another overlay, such as the
    // transfer page, keeps a different type there.
    if (!l || l->funcs != &InpLf) return "";
    return static_cast<InpData*>(l->data)->prompt;
  }
  // Call this only while an input line is on top; neither the layer nor its type is checked here.
  std::string Line(Display* d) const {
    auto* in = static_cast<InpData*>(Top(d)->data);
    return std::string(in->inp.buf, static_cast<size_t>(in->inp.len));
  }
  void Type(Display* d, const std::string& keys) {
    SaveDisplay g(display, d);
    SaveLayer l(flayer, d->canvas_list->layer);
    char* b = const_cast<char*>(keys.data());
    int len = static_cast<int>(keys.size());
    // An answer can close one overlay and open another, so the top layer is fetched again before
    // each Process call. The guard ends the loop after 100 rounds if a layer consumes nothing.
    for (int guard = 0; len > 0 && guard < 100; guard++) {
      flayer = d->canvas_list->layer;
      flayer->funcs->Process(&b, &len);
    }
  }
  std::string TakeFrom(Display* d) {
    SaveDisplay g(display, d);
    return Take();
  }
  // Answers to the program are checked in the queue itself, so tests reset input_len to 0 before
  // they expect a new answer.
  std::string Input() const { return std::string(w_->input_buf, static_cast<size_t>(w_->input_len)); }

  int out_[2] = {-1, -1};
  Display* d1_ = nullptr;
  Window* w_ = nullptr;
};

// The strings in reads are passed to the handler one by one; found is the state after the last of
// them.
struct Split {
  const char* what;
  std::vector<std::string> reads;
  bool found;
  const char* row0;  // what the window shows
};

TEST_F(Zmodem, HeadersAreFoundAcrossReadsAndNearMissesAreShownWhole) {
  // Five CAN bytes in a row cancel a Zmodem session, so a header followed by them in the same read
  // must start nothing.
  const std::string can5(5, '\030');
  // Stars that ended an earlier read were already shown and stay on the screen, while those in the
  // same read as the rest of the header are swallowed. So "*" followed by "*", CAN, "B00" leaves
  // one star. CAN itself never shows up in a row.
  const Split cases[] = {
      {"one read", {kRecvHeader}, true, ""},
      {"split after **", {"text**", "\030B00000000000000\r\212\021"}, true, "text**"},
      {"split after *", {"*", "*\030B00"}, true, "*"},
      {"split inside", {"**\030B", "00"}, true, "**B"},  // shown before it was known
      {"a third *", {"***\030B00"}, true, "*"},
      {"cancelled at once", {"**\030B00" + can5}, false, ""},
      {"wrong type", {"**\030B02"}, false, "**B02"},
      {"stars apart", {"a*b*\030B00"}, false, "a*b*B00"},
      {"stars, then text", {"**", "x\030B00"}, false, "**xB00"},
      {"binary header", {"*\030C0000"}, false, "*C0000"},
  };
  for (int mode : {ZMODEM_AUTO, ZMODEM_CATCH, ZMODEM_PASS}) {
    for (const Split& c : cases) {
      SCOPED_TRACE(std::string(zmodes[mode]) + ": " + c.what);
      zmodem_mode = mode;
      for (const std::string& r : c.reads) Read(r);
      // Either sign counts, since an offer is an overlay on d1_ and a pass-through sets
      // zmodem_display.
      bool found = w_->zmodem_display != nullptr || Top(d1_) != nullptr;
      EXPECT_EQ(found, c.found);
      EXPECT_EQ(Row(0), c.row0);
      // A state left above zero would let the next case continue a half-matched header.
      EXPECT_EQ(w_->zmodem_state, 0);
      // Back to a clean window for the next case.
      if (Top(d1_) && Top(d1_)->funcs == &InpLf) Type(d1_, "n");
      zmodem_abort(w_, nullptr);
      w_->input_len = 0;
      TakeFrom(d1_);  // a display that falls behind would hold the window back
      // Cursor home and erase to the end of the screen, so that row 0 starts empty for the next
      // case.
      Read("\033[H\033[J");
      TakeFrom(d1_);
    }
  }
}

TEST_F(Zmodem, TextBeforeTheHeaderIsShownWithALineBreak) {
  zmodem_mode = ZMODEM_CATCH;
  Read("$ sz file\r\nrz\r" + kRecvHeader);
  EXPECT_EQ(Row(0), "$ sz file");
  EXPECT_EQ(Row(1), "rz");
  // "rz\r" leaves the cursor at the start of row 1; without the line break, later output would
  // overwrite it there.
  EXPECT_EQ(w_->layer.y, 2) << "a line break after the text";
}

TEST_F(Zmodem, ModeOffLeavesHeadersToTheEmulator) {
  zmodem_mode = ZMODEM_OFF;
  Read("**\030B00");
  EXPECT_EQ(Top(d1_), nullptr);
  EXPECT_EQ(Row(0), "**B00");
}

TEST_F(Zmodem, CatchModeAsksFirstAndAStrayEnterCancels) {
  zmodem_mode = ZMODEM_CATCH;
  // The setting owns a heap string, so the old one is freed and the new one comes from strdup. A
  // title command serves as receiver because its effect can be read from w_->title.
  std::free(zmodem_recvcmd);
  zmodem_recvcmd = strdup("title received");
  Read(kRecvHeader);
  EXPECT_EQ(Prompt(d1_), "Zmodem: receive with \"title received\"? [y/n]");
  EXPECT_EQ(Line(d1_), "") << "no command waits in the line for Enter";
  Type(d1_, "\r");
  EXPECT_EQ(Top(d1_), nullptr);
  EXPECT_EQ(Input(), std::string(10, '\030')) << "the program is told to give up";
  EXPECT_STRNE(w_->title, "received");

  // Confirmed with y: the command runs, for this window.
  w_->input_len = 0;
  // A cancelled offer must not keep a later header from being noticed.
  Read(kRecvHeader);
  Type(d1_, "y");
  EXPECT_EQ(Top(d1_), nullptr);
  EXPECT_STREQ(w_->title, "received");
  EXPECT_EQ(Input(), "");
}

TEST_F(Zmodem, CatchModeSendTakesFileNamesAfterTheShownCommand) {
  zmodem_mode = ZMODEM_CATCH;
  std::free(zmodem_sendcmd);
  // The first question shows the command without its trailing blank; the second prompt keeps it,
  // so typing "sent" gives "title sent".
  zmodem_sendcmd = strdup("title ");
  Read(kSendHeader);
  EXPECT_EQ(Prompt(d1_), "Zmodem: send files with \"title\"? [y/n]");
  Type(d1_, "y");
  EXPECT_EQ(Prompt(d1_), "title ");
  EXPECT_EQ(Line(d1_), "");
  Type(d1_, "\r");  // nothing named: nothing is sent
  EXPECT_EQ(Input(), std::string(10, '\030'));

  w_->input_len = 0;
  Read(kSendHeader);
  Type(d1_, "y");
  Type(d1_, "sent\r");
  EXPECT_STREQ(w_->title, "sent");
  EXPECT_EQ(Input(), "");
}

TEST_F(Zmodem, RepeatedHeadersDoNotStackOffers) {
  zmodem_mode = ZMODEM_CATCH;
  Read(kRecvHeader);
  Layer* first = Top(d1_);
  ASSERT_NE(first, nullptr);
  Read(kRecvHeader);
  EXPECT_EQ(Top(d1_), first);
  // The window's own layer directly below proves that just one overlay was added.
  EXPECT_EQ(first->next, &w_->layer);
}

// The answer must be typed after the offer appeared.
class ZmodemOnTty : public Zmodem {
 protected:
  // A pipe has no terminal input queue to flush, so d1_ gets the slave side of a real pty and the
  // test types on the master.
  void SetUp() override {
    Zmodem::SetUp();
    char* name = nullptr;
    master_ = OpenPTY(&name);
    ASSERT_GE(master_, 0);
    slave_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave_, 0);
    d1_->tty_fd = slave_;
  }
  void TearDown() override {
    // The display lets go of the descriptor before it is closed, so the base teardown can't use a
    // closed one.
    d1_->tty_fd = -1;
    close(slave_);
    close(master_);
    Zmodem::TearDown();
  }
  int master_ = -1;
  int slave_ = -1;
};

TEST_F(ZmodemOnTty, TypeAheadIsDiscarded) {
  zmodem_mode = ZMODEM_CATCH;
  ASSERT_EQ(write(master_, "y\r", 2), 2);
  int waiting = 0;
  // Bytes written to the master may reach the slave a little later, so the test polls for up to
  // about 100 ms.
  for (int i = 0; i < 100 && waiting == 0; i++) {
    ioctl(slave_, FIONREAD, &waiting);
    if (!waiting) usleep(1000);
  }
  ASSERT_EQ(waiting, 2);
  Read(kRecvHeader);
  ioctl(slave_, FIONREAD, &waiting);
  EXPECT_EQ(waiting, 0);
  // The offer is still open, so the early "y" was not taken as its answer.
  EXPECT_NE(Prompt(d1_), "");
}

TEST_F(Zmodem, PassModeHandsTheStreamToTheTypingOwnersTerminal) {
  zmodem_mode = ZMODEM_PASS;
  Display* d2 = Make("vt100");
  Show(d2);
  // Both displays show the window; last_display makes d2 the one that gets the stream.
  w_->last_display = d2;
  TakeFrom(d2);
  Read("hello" + kRecvHeader + "rest");
  ASSERT_EQ(w_->zmodem_display, d2);
  EXPECT_EQ(d2->blocked, BLOCKED_ZMODEM_RECV);
  std::string out = TakeFrom(d2);
  EXPECT_NE(out.find("Zmodem active\r\n\r\n" + kRecvHeader + "rest"), std::string::npos) << Visible(out);
  EXPECT_EQ(Top(d1_)->funcs, &ZmodemLf) << "the other display shows the page";
  EXPECT_EQ(w_->blocked, 1);

  // Everything the program writes goes through unchanged; another start
  // header is data, the end header waits for its last bytes.
  Read(std::string("\x00\x7f\x9b\033[6n", 6));
  Read(kSendHeader);
  EXPECT_EQ(w_->zmodem_display, d2);
  // Type 08 ends the session, but the sender still follows it with "OO". The pass-through
  // therefore stays on in state 6 until those two bytes arrive.
  Read("**\030B0800000000022d\r\212");
  EXPECT_EQ(w_->zmodem_state, 6);
  out = TakeFrom(d2);
  // The expected string needs an explicit length because it starts with a zero byte.
  EXPECT_EQ(out, std::string("\x00\x7f\x9b\033[6n", 6) + kSendHeader + "**\030B0800000000022d\r\212");
  // The last read is written out at once, ahead of the redraw.
  char* name = nullptr;
  int master = OpenPTY(&name);
  ASSERT_GE(master, 0);
  int slave = open(name, O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  d2->tty_fd = slave;
  Read("OO");
  d2->tty_fd = -1;
  close(slave);
  char got[64] = {};
  // The slave is already closed, so this read returns what was written or fails, but can't hang.
  // Only the first two bytes are compared, as redraw output may follow.
  ASSERT_GT(read(master, got, sizeof got), 0);
  close(master);
  EXPECT_EQ(std::string(got, 2), "OO");
  EXPECT_EQ(w_->zmodem_display, nullptr);
  EXPECT_EQ(d2->blocked, BLOCKED_NONE);
  EXPECT_EQ(Top(d1_), nullptr) << "the page is closed";
  EXPECT_EQ(w_->blocked, 0);
  // The test display's terminal modes were never read: setting them on the
  // pty fails with a message, which would hold the window back.
  for (Display* d : {d1_, d2}) {
    SaveDisplay g(display, d);
    if (d->status) RemoveStatus();
    Take();
  }
  Read("back");
  // Only the text before the header and after the end reached the window; nothing of the stream
  // did.
  EXPECT_EQ(Row(0), "hello");
  EXPECT_EQ(Row(1), "back");
}

TEST_F(Zmodem, RawOutputNeverReachesAnotherUsersTerminal) {
  zmodem_mode = ZMODEM_PASS;
  Display* other = Stranger();
  Show(other);
  w_->last_display = other;
  Read(kRecvHeader);
  EXPECT_EQ(w_->zmodem_display, d1_) << "the owner's terminal instead";

  zmodem_abort(w_, nullptr);
  // FreeDisplay works on the current display. With the owner's gone, just the stranger's is left
  // to show the window.
  display = d1_;
  FreeDisplay();
  d1_ = nullptr;
  TakeFrom(other);
  // The sequence after the header would set the clipboard of a terminal that received it raw.
  Read(kRecvHeader + "\033]52;c;AAAA\007");
  EXPECT_EQ(w_->zmodem_display, nullptr);
  EXPECT_EQ(other->blocked, BLOCKED_NONE);
  std::string out = TakeFrom(other);
  EXPECT_EQ(out.find("\033]52"), std::string::npos) << Visible(out);
}

TEST_F(Zmodem, TheZmodemCommandEndsAPassThrough) {
  zmodem_mode = ZMODEM_PASS;
  Read(kRecvHeader);
  ASSERT_EQ(w_->zmodem_display, d1_);
  char line[] = "zmodem off";
  // RcLine gets a writable array, and the size includes the ending zero.
  RcLine(line, static_cast<int>(sizeof line));
  EXPECT_EQ(zmodem_mode, ZMODEM_OFF);
  EXPECT_EQ(w_->zmodem_display, nullptr);
  EXPECT_EQ(d1_->blocked, BLOCKED_NONE);
}

}  // namespace
