// A window's clipboard writes (OSC 52) and cursor shape (DECSCUSR) as the
// displays that show it receive them, with and without the capabilities;
// libvterm plays the terminal for the cursor shape (it has no clipboard).
#include <gtest/gtest.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <map>
#include <string>

#include "acl/aclbits.h"
#include "acl/acls.h"
#include "commands/process.h"
#include "core/base64.h"
#include "core/globals.h"
#include "core/misc.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/redisplay.h"
#include "display/termcap.h"
#include "unit/display/fanout_fixture.h"
#include "vt/ansi.h"
#include "windows/window.h"

namespace {

// xterm's strings, whatever this system's database says.
constexpr const char* kShapeCaps = "Ss=\\E[%p1%d q:Se=\\E[2 q:";
constexpr const char* kClipCaps = "Ms=\\E]52;%p1%s;%p2%s\\007:";

// The cursor a terminal shows after the bytes, as libvterm sees it.
struct Shape {
  int shape = 0;
  bool blink = false;
  bool operator==(const Shape&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Shape& s) {
  return os << "shape " << s.shape << (s.blink ? " blinking" : " steady");
}

Shape ShapeAfter(const std::string& bytes) {
  VTerm* vt = vterm_new(24, 80);
  VTermScreen* screen = vterm_obtain_screen(vt);
  Shape got;
  VTermScreenCallbacks cb{};
  cb.settermprop = [](VTermProp prop, VTermValue* val, void* user) -> int {
    auto* s = static_cast<Shape*>(user);
    if (prop == VTERM_PROP_CURSORSHAPE) s->shape = val->number;
    if (prop == VTERM_PROP_CURSORBLINK) s->blink = val->boolean;
    return 1;
  };
  vterm_screen_set_callbacks(screen, &cb, &got);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, bytes.data(), bytes.size());
  vterm_free(vt);
  return got;
}

class TermExtTest : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    ResetSettings();
  }
  void TearDown() override {
    DisplayTest::TearDown();
    ResetSettings();
  }

  // A display of the user (the first one made owns the session) on a
  // terminal without a descriptor: its output stays in the buffer.
  Display* Add(const char* incap, const char* user = "tester") {
    std::free(extra_incap);
    extra_incap = SaveStr(incap);
    Display* d = MakeUserDisplay(user, "/dev/pts/test", "xterm-256color", -1, 0, nullptr);
    if (!d || InitTermcap(80, 24) != 0 || MakeDefaultCanvas() != 0) {
      ADD_FAILURE() << "no display for " << incap;
      return nullptr;
    }
    Out(d);
    return d;
  }
  // What d was sent since the last call; the terminal keeps all of it.
  std::string Out(Display* d) {
    std::string s(d->out_buf ? d->out_buf : "", static_cast<size_t>(Pending(d)));
    d->out_free += Pending(d);
    d->out_ptr = d->out_buf;
    sent_[d] += s;
    return s;
  }
  void Show(Display* d, Canvas* cv, Window* w) {
    display = d;
    SetCanvasWindow(cv, w);
    display = d;
    Activate(0);
  }

  std::map<Display*, std::string> sent_;
};

// ---- cursor shape ----

TEST_F(TermExtTest, CursorShapeReachesTerminalsThatHaveIt) {
  struct Case {
    const char* name;
    const char* feed;
    const char* with;     // Ss and Se
    const char* ss_only;  // Ss alone: shape 0 takes the terminal's own back
    int shape;
  } const cases[] = {
      {"bar, blinking", "\033[5 q", "\033[5 q", "\033[5 q", 5},
      {"the same twice: sent once", "\033[4 q\033[4 q", "\033[4 q", "\033[4 q", 4},
      {"back to the terminal's own", "\033[3 q\033[0 q", "\033[3 q\033[2 q", "\033[3 q\033[0 q", 0},
      {"the terminal's own already", "\033[0 q", "", "", 0},
      {"no number is 0", "\033[1 q\033[ q", "\033[1 q\033[2 q", "\033[1 q\033[0 q", 0},
      {"beyond 6: ignored", "\033[6 q\033[7 q", "\033[6 q", "\033[6 q", 6},
      {"a private form: ignored", "\033[?5 q", "", "", 0},
      {"another intermediate: ignored", "\033[5$q\033[5!q", "", "", 0},
  };
  Display* with = Add(kShapeCaps);
  Display* ss_only = Add("Ss=\\E[%p1%d q:Se@:");
  Display* without = Add("Ss@:Se@:");
  ASSERT_TRUE(with && ss_only && without);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestWin w(80, 24, 0, 1, "w");
    for (Display* d : {with, ss_only, without}) {
      Show(d, d->canvas_list, w.w);
      Out(d);
    }
    w.Feed(c.feed);
    EXPECT_EQ(w.w->cursor_shape, c.shape);
    EXPECT_EQ(Visible(Out(with)), Visible(c.with));
    EXPECT_EQ(Visible(Out(ss_only)), Visible(c.ss_only));
    EXPECT_EQ(Visible(Out(without)), "");
    // The terminal shows what the window asked for, or its own shape as
    // its description's Se gives it.
    std::string want = "\033[" + std::to_string(c.shape ? c.shape : 2) + " q";
    EXPECT_EQ(ShapeAfter("\033[2 q" + sent_[with]), ShapeAfter(want));
    for (Display* d : {with, ss_only, without}) {
      display = d;
      SetCanvasWindow(d->canvas_list, nullptr);
      Out(d);
      sent_[d].clear();
    }
  }
}

// Switching regions and windows gives the terminal the shape of the window
// in front; another display shows the same window's shape; detaching hands
// the terminal its own shape back.
TEST_F(TermExtTest, CursorShapeFollowsTheWindowInFront) {
  Display* d = Add(kShapeCaps);
  ASSERT_TRUE(d);
  ASSERT_EQ(SplitCanvas(false), 0);
  Canvas* top = d->canvas_list;
  Canvas* bottom = top->next;
  ASSERT_TRUE(bottom);
  TestWin a(80, 11, 0, 1, "a"), b(80, 11, 0, 2, "b"), c(80, 11, 0, 3, "c");
  Show(d, bottom, b.w);
  Show(d, top, a.w);
  SetFocusCanvas(top);
  Out(d);
  a.Feed("\033[6 q");
  b.Feed("\033[3 q");  // not in front: kept for later
  EXPECT_EQ(Visible(Out(d)), Visible("\033[6 q"));
  const Shape bar = ShapeAfter("\033[6 q"), underline = ShapeAfter("\033[3 q"), own = ShapeAfter("\033[2 q");

  display = d;
  SetFocusCanvas(bottom);
  Out(d);
  EXPECT_EQ(ShapeAfter(sent_[d]), underline) << "the focus moved to b's region";
  display = d;
  SetFocusCanvas(top);
  Out(d);
  EXPECT_EQ(ShapeAfter(sent_[d]), bar) << "back to a's region";
  Show(d, top, c.w);
  Out(d);
  EXPECT_EQ(ShapeAfter(sent_[d]), own) << "a window without a shape in front";
  Show(d, top, a.w);
  Out(d);
  EXPECT_EQ(ShapeAfter(sent_[d]), bar) << "a in front again";

  Display* other = Add(kShapeCaps);
  ASSERT_TRUE(other);
  Show(other, other->canvas_list, a.w);
  Out(other);
  EXPECT_EQ(ShapeAfter(sent_[other]), bar) << "a on a second display";
  a.Feed("\033[2 q");
  Out(d);
  Out(other);
  EXPECT_EQ(ShapeAfter(sent_[d]), ShapeAfter("\033[2 q"));
  EXPECT_EQ(ShapeAfter(sent_[other]), ShapeAfter("\033[2 q"));

  // Detaching flushes to the terminal: a pipe stands in for it.
  a.Feed("\033[5 q");
  for (Display* x : {d, other}) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    Out(x);
    x->tty_fd = p[1];
    display = x;
    FinitTerm();
    x->tty_fd = -1;
    close(p[1]);
    char buf[4096];
    ssize_t n = read(p[0], buf, sizeof buf);
    close(p[0]);
    std::string last = n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    // (libvterm takes the shape back from its saved cursor on leaving the
    // alternate screen: bytes, not its view, are compared.)
    EXPECT_NE(last.find("\033[2 q"), std::string::npos) << "Se on detach: " << Visible(last);
    EXPECT_EQ(x->cursor_shape, 0);
  }
}

// A reset of the window takes its shape away.
TEST_F(TermExtTest, ResetTakesTheShapeAway) {
  Display* d = Add(kShapeCaps);
  ASSERT_TRUE(d);
  TestWin w(80, 24, 0, 1, "w");
  Show(d, d->canvas_list, w.w);
  w.Feed("\033[4 q");
  Out(d);
  w.Feed("\033c");
  EXPECT_EQ(w.w->cursor_shape, 0);
  EXPECT_NE(Out(d).find("\033[2 q"), std::string::npos);
  EXPECT_EQ(d->cursor_shape, 0);
}

// ---- clipboard ----

std::string Osc52(const std::string& targets, const std::string& text, const std::string& end = "\a") {
  return "\033]52;" + targets + ";" + text + end;
}

TEST_F(TermExtTest, ClipboardWritesReachTerminalsWithMs) {
  const std::string hello = "aGVsbG8=";  // "hello"
  const std::string max = Base64Encode(std::string(CLIPBOARD_MAX, 'x'));
  const std::string over = Base64Encode(std::string(CLIPBOARD_MAX + 1, 'x'));
  struct Case {
    const char* name;
    std::string feed;
    std::string sent;  // by a display with Ms
  } const cases[] = {
      {"ended by BEL", Osc52("c", hello), Osc52("c", hello)},
      {"ended by ST", Osc52("c", hello, "\033\\"), Osc52("c", hello)},
      {"ended by the 8-bit ST", Osc52("c", hello, "\x9c"), Osc52("c", hello)},
      {"several targets", Osc52("pc", hello), Osc52("pc", hello)},
      {"no targets", Osc52("", hello), Osc52("", hello)},
      {"empty: the clipboard is cleared", Osc52("c", ""), Osc52("c", "")},
      {"all of 100 KB", Osc52("c", max), Osc52("c", max)},
      {"a read is never answered", Osc52("c", "?"), ""},
      {"a byte over 100 KB", Osc52("c", over), ""},
      {"far too long", Osc52("c", std::string(300000, 'A')), ""},
      {"not base64", Osc52("c", "aGVs!G8="), ""},
      {"cut short", Osc52("c", "aGVsbG8"), ""},
      {"white space", Osc52("c", "aGVs bG8="), ""},
      {"an escape inside", Osc52("c", "aGVs\033[mbG8="), ""},
      {"ended by CAN", Osc52("c", hello, "\x18"), ""},
      {"an unknown target", Osc52("x", hello), ""},
      {"too many targets", Osc52(std::string(17, 'c'), hello), ""},
      {"no text at all", "\033]52;c\a", ""},
      {"another OSC number", "\033]520;c;" + hello + "\a", ""},
  };
  Display* with = Add(kClipCaps);
  Display* without = Add("Ms@:");
  ASSERT_TRUE(with && without);
  for (int on : {1, 0}) {
    use_clipboard = on;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (on ? "" : ", clipboard off"));
      TestWin w(80, 24, 0, 1, "w");
      for (Display* d : {with, without}) {
        Show(d, d->canvas_list, w.w);
        Out(d);
      }
      w.Feed(c.feed);
      // Long texts are compared without being printed.
      std::string got = Out(with), want = on ? c.sent : "";
      EXPECT_EQ(got.size(), want.size());
      EXPECT_EQ(got.size() < 200 ? Visible(got) : "", got.size() < 200 ? Visible(want) : "");
      EXPECT_TRUE(got == want);
      EXPECT_EQ(Visible(Out(without)), "");
      EXPECT_TRUE(w.w->clip_text.empty());
      for (Display* d : {with, without}) {
        display = d;
        SetCanvasWindow(d->canvas_list, nullptr);
      }
    }
  }
}

// A dropped write loses nothing else: what follows is drawn, and an
// endless one never holds more than the largest write takes.
TEST_F(TermExtTest, WhatFollowsADroppedClipboardWriteIsKept) {
  const struct {
    const char* name;
    std::string feed;
    int row;
    std::string text;
  } cases[] = {
      {"not base64", Osc52("c", "@@@@") + "after", 0, "after"},
      {"a read", Osc52("c", "?") + "after", 0, "after"},
      {"too long", Osc52("c", std::string(200000, 'A')) + "after", 0, "after"},
      {"too long, ended by ST", Osc52("c", std::string(200000, 'A'), "\033\\") + "after", 0, "after"},
      {"a line feed ends it", Osc52("c", "aGVs\nbG8=") + "after", 0, "bG8=after"},
  };
  Display* d = Add(kClipCaps);
  ASSERT_TRUE(d);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestWin w(80, 24, 0, 1, "w");
    Show(d, d->canvas_list, w.w);
    w.Feed(c.feed);
    std::string row(reinterpret_cast<const char*>(w.w->lines[c.row].image), c.text.size());
    EXPECT_EQ(row, c.text);
    EXPECT_EQ(Out(d).find("\033]52"), std::string::npos);
    display = d;
    SetCanvasWindow(d->canvas_list, nullptr);
  }

  TestWin w(80, 24, 0, 1, "w");
  w.Feed("\033]52;c;");
  const std::string chunk(4096, 'A');
  size_t most = 0;
  for (int i = 0; i < 100; i++) {
    w.Feed(chunk);
    most = std::max(most, w.w->clip_text.capacity());
  }
  EXPECT_LT(most, 2 * CLIP_TEXT_MAX);
  EXPECT_LT(w.w->clip_text.capacity(), 64u) << "the text of a write being dropped is let go";
  w.Feed("\aafter");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(w.w->lines[0].image), 5), "after");
}

// A write goes to the displays that show the window, to users who may
// write to it: not to a display showing something else, and not to a
// user who only watches.
TEST_F(TermExtTest, ClipboardWritesReachTheWindowsUsersOnly) {
  Display* owner = Add(kClipCaps);
  Display* elsewhere = Add(kClipCaps);
  Display* watcher = Add(kClipCaps, "watcher");
  ASSERT_TRUE(owner && elsewhere && watcher);
  TestWin w(80, 24, 0, 1, "w"), other(80, 24, 0, 2, "other");
  ASSERT_EQ(NewWindowAcl(w.w, users), 0);
  for (int i = 0; i < PERM_COUNT; i++) AclBitSet(w.w->acl_bits[i], watcher->user->u_id, false);
  AclBitSet(w.w->acl_bits[PERM_READ], watcher->user->u_id, true);
  Show(owner, owner->canvas_list, w.w);
  Show(elsewhere, elsewhere->canvas_list, other.w);
  Show(watcher, watcher->canvas_list, w.w);
  for (Display* d : {owner, elsewhere, watcher}) Out(d);
  const std::string write = Osc52("c", "aGVsbG8=");
  w.Feed(write);
  EXPECT_EQ(Visible(Out(owner)), Visible(write));
  EXPECT_EQ(Visible(Out(elsewhere)), "");
  EXPECT_EQ(Visible(Out(watcher)), "");
  AclBitSet(w.w->acl_bits[PERM_WRITE], watcher->user->u_id, true);
  w.Feed(write);
  EXPECT_EQ(Visible(Out(watcher)), Visible(write)) << "once he may write to it";
  FreeWindowAcl(w.w);
}

}  // namespace
