// Copy mode on displays whose terminals are libvterm screens: what the
// user sees (the view over the history, the highlighted region, the window
// again afterwards) and the things that can happen to the window, the
// display or the region while copy mode is open.
#include <string>

#include "acl/acls.h"
#include "commands/process.h"
#include "copy/mark.h"
#include "core/base64.h"
#include "core/globals.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/redisplay.h"
#include "unit/display/fanout_fixture.h"
#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/encoding.h"
#include "vt/encodings.h"
#include "vt/resize.h"
#include "windows/window.h"
#include "windows/winlayer.h"

namespace {

class CopyDisplay : public FanoutTest {
 protected:
  void SetUp() override {
    ResetSettings();
    FanoutTest::SetUp();
  }
  void TearDown() override {
    FanoutTest::TearDown();
    ResetSettings();
  }
  Display* Attach(Window* w, int cols = 30, int rows = 8) {
    Display* d = AddDisplay(cols, rows);
    if (!d) return nullptr;
    Show(d, d->focus_canvas, w);
    Settle();
    return d;
  }
  // Lines "line 0" .. "line n-1", the last one left on the screen.
  static void Number(const TestWin& w, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += "line " + std::to_string(i) + (i + 1 < n ? "\r\n" : "");
    w.Feed(s);
  }
  static std::string Row(TermScreen* t, int y) {
    std::string r = t->Row(y);
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
  }
  // Keys typed on display d, to the layer of its focused region.
  static void Keys(Display* d, const std::string& keys) {
    display = d;
    flayer = d->focus_canvas->layer;
    fore = d->fore;
    std::string b = keys;
    char* p = b.data();
    int len = static_cast<int>(b.size());
    DoProcess(fore, &p, &len, nullptr);
  }
  static void OpenCopy(Display* d) {
    display = d;
    flayer = d->focus_canvas->layer;
    fore = d->fore;
    MarkRoutine();
  }
  // The paste buffer of the displays' user.
  static std::string Buffer() {
    if (!users) return "";
    const PasteRegister& b = users->copybuffer;
    return b.buf ? std::string(b.buf, static_cast<size_t>(b.len)) : "";
  }
};

TEST_F(CopyDisplay, ViewOverHistoryAndHighlightedRegion) {
  TestWin w(30, 8, 40, 0, "w");
  Number(w, 30);  // lines 0..22 in the history, 23..29 on the screen
  Display* d = Attach(w.w);
  ASSERT_TRUE(d);
  OpenCopy(d);
  Keys(d, "\x02");  // a page up: line 21 comes in at the top row
  Settle();
  TermScreen* t = Term(d);
  EXPECT_EQ(Row(t, 0), "line 21");
  EXPECT_EQ(Row(t, 7), "line 28");
  Keys(d, "k0 j$");  // mark "line 20", cursor at the end of "line 21"
  Settle();
  EXPECT_EQ(Row(t, 0), "line 20");
  for (int x = 0; x < 8; x++) {
    EXPECT_EQ(t->Cell(x, 0).attrs.reverse, x < 7) << "row 0 column " << x;
    EXPECT_EQ(t->Cell(x, 1).attrs.reverse, x < 7) << "row 1 column " << x;
  }
  EXPECT_FALSE(t->Cell(0, 2).attrs.reverse);
  Keys(d, "k");  // the region shrinks to "line 20"
  Settle();
  EXPECT_TRUE(t->Cell(6, 0).attrs.reverse);
  EXPECT_FALSE(t->Cell(0, 1).attrs.reverse);
  Keys(d, " ");
  EXPECT_EQ(Buffer(), "line 20");
  EXPECT_EQ(w.w->blocked, 0);
  Settle();
  ExpectConsistent(w.w, "after the copy");
  EXPECT_FALSE(t->Cell(0, 0).attrs.reverse);
}

// Lines with single blanks make the terminal's cursor skip them by
// rewriting a cell, which must come from the window and not from the view
// over the history.
TEST_F(CopyDisplay, LeavingFromTheHistoryRedrawsTheWindow) {
  for (const char* leave : {"q", " "}) {
    SCOPED_TRACE(leave);
    TestWin w(30, 8, 40, 0, "w", UTF8);
    std::string s;
    for (int i = 0; i < 30; i++) s += std::string(i < 22 ? "xxxxxxxxxxxxxxxx" : "a b c d e f ") + (i < 29 ? "\r\n" : "");
    w.Feed(s);
    Display* d = Attach(w.w);
    ASSERT_TRUE(d);
    d->encoding = UTF8;
    OpenCopy(d);
    Keys(d, "g 5j");
    Settle();
    Keys(d, leave);
    EXPECT_EQ(d->focus_canvas->layer, &w.w->layer);
    Settle();
    ExpectConsistent(w.w, "after leaving from the top of the history");
    display = d;
    FreeDisplay();
    disps_.back() = nullptr;
  }
}

// Text the program wrote in UTF-8 comes back as it was written: combined
// characters with their accents, double-width ones whole.
TEST_F(CopyDisplay, Utf8TextIsCopiedAsWritten) {
  TestWin w(30, 8, 10, 0, "w", UTF8);
  const std::string text = "caf\x65\xcc\x81 \xe4\xb8\xad\xe6\x96\x87 \xc3\xa4";
  w.Feed(text + "\r\n");
  Display* d = Attach(w.w);
  ASSERT_TRUE(d);
  d->encoding = UTF8;
  OpenCopy(d);
  Keys(d, "k0 $ ");
  EXPECT_EQ(Buffer(), text);
}

// The copy goes to the clipboard of the copying user's terminal, in its
// encoding, where the terminal has one and the setting lets it.
TEST_F(CopyDisplay, TheCopyReachesTheCopyingTerminalsClipboard) {
  const struct {
    const char* name;
    const char* incap;
    int clipboard;
    const char* encoding;  // the terminal's; null: UTF-8
    std::string sent;      // the text its clipboard gets, null: nothing
  } cases[] = {
      {"a terminal with a clipboard", "Ms=\\E]52;%p1%s;%p2%s\\007:", 1, nullptr, "caf\xc3\xa9 ok"},
      {"in the terminal's encoding", "Ms=\\E]52;%p1%s;%p2%s\\007:", 1, "ISO8859-1", "caf\xe9 ok"},
      {"the setting off", "Ms=\\E]52;%p1%s;%p2%s\\007:", 0, nullptr, ""},
      {"a terminal without one", "Ms@:", 1, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    use_clipboard = c.clipboard;
    TestWin w(30, 8, 10, 0, "w", UTF8);
    w.Feed("caf\xc3\xa9 ok\r\n");
    Display* d = AddDisplay(30, 8, "xterm-256color", c.incap);
    Display* watching = AddDisplay(30, 8, "xterm-256color", "Ms=\\E]52;%p1%s;%p2%s\\007:");
    ASSERT_TRUE(d && watching);
    d->encoding = c.encoding ? FindEncoding(c.encoding) : UTF8;
    Show(watching, watching->focus_canvas, w.w);
    Show(d, d->focus_canvas, w.w);
    Settle();
    OpenCopy(d);
    size_t before = Term(d)->Received().size(), watched = Term(watching)->Received().size();
    Keys(d, "k0 $ ");
    EXPECT_EQ(Buffer(), "caf\xc3\xa9 ok");
    Settle();
    std::string out = Term(d)->Received().substr(before);
    size_t at = out.find("\033]52;");
    if (c.sent.empty()) {
      EXPECT_EQ(at, std::string::npos);
    } else {
      std::string want = "\033]52;c;" + Base64Encode(c.sent) + "\a";
      EXPECT_EQ(Visible(out.substr(at == std::string::npos ? 0 : at, want.size())), Visible(want));
    }
    EXPECT_EQ(Term(watching)->Received().find("\033]52", watched), std::string::npos)
        << "another terminal showing the window";
    for (Display* x : {d, watching}) {
      display = x;
      FreeDisplay();
    }
    disps_.clear();
    terms_.clear();
  }
}

TEST_F(CopyDisplay, WindowKilledFromAnotherDisplay) {
  TestWin other(30, 8, 10, 1, "other");
  // Owned by the session: KillWindow frees it.
  auto* p = new Window;
  p->layer.funcs = &WinLf;
  p->layer.data = p;
  p->layer.bottom = &p->layer;
  p->saved_layer = &p->layer;
  p->next = windows;
  windows = p;
  ChangeWindowSize(p, 30, 8, 20);
  ResetWindow(p);
  WriteString(p, "to be killed\r\n", 14);
  Display* a = Attach(p);
  Display* b = Attach(p);
  ASSERT_TRUE(a && b);
  OpenCopy(a);
  Keys(a, "k ");
  ASSERT_EQ(p->blocked, 1);
  display = b;
  KillWindow(p);
  for (Display* d : {a, b}) {
    EXPECT_EQ(CanvasWindow(d->focus_canvas), other.w);
    EXPECT_EQ(d->focus_canvas->layer, &other.w->layer);
  }
  EXPECT_FALSE(InMark());
  Settle();
  ExpectConsistent(other.w, "after the window went");
  EXPECT_EQ(Buffer(), "");
}

TEST_F(CopyDisplay, DisplaySizeChangeClosesCopyMode) {
  TestWin w(40, 8, 20, 0, "w");
  Number(w, 12);
  Display* d = Attach(w.w, 40, 8);
  ASSERT_TRUE(d);
  OpenCopy(d);
  Keys(d, "k ");
  display = d;
  ResizeLayer(d->focus_canvas->layer, 20, 6, nullptr);
  EXPECT_EQ(w.w->blocked, 0);
  EXPECT_EQ(d->focus_canvas->layer, &w.w->layer);
  EXPECT_EQ(w.w->layer.width, 20);
  EXPECT_STREQ(d->last_message ? d->last_message : "", "Aborted because of window size change.");
}

TEST_F(CopyDisplay, MemoryResizedUnderTheOverlay) {
  TestWin w(30, 8, 20, 0, "w");
  Number(w, 25);
  Display* d = Attach(w.w);
  ASSERT_TRUE(d);
  OpenCopy(d);
  Keys(d, "g 5j$");  // view and region deep in the history
  // The history shrinks and the window narrows while nothing closes copy
  // mode (the scrollback command, a program's size request).
  ChangeWindowSize(w.w, 30, 8, 3);
  Keys(d, "k");
  display = d;
  Redisplay(0);
  ChangeWindowSize(w.w, 12, 5, 3);
  Keys(d, "\x02jjjj\x06$");
  Redisplay(0);
  Keys(d, " ");
  EXPECT_EQ(w.w->blocked, 0);
  EXPECT_FALSE(Buffer().empty());
  Settle();
}

TEST_F(CopyDisplay, DisplayDetachingMidSelection) {
  TestWin w(30, 8, 20, 0, "w");
  Number(w, 12);
  Display* a = Attach(w.w);
  Display* b = Attach(w.w);
  ASSERT_TRUE(a && b);
  OpenCopy(a);
  Keys(a, "kk0 ");
  display = a;
  FreeDisplay();
  disps_[0] = nullptr;
  // Still shown on b: the selection goes on there.
  EXPECT_EQ(w.w->blocked, 1);
  EXPECT_EQ(b->focus_canvas->layer->funcs, &MarkLf);
  Keys(b, "j$ ");
  EXPECT_EQ(Buffer(), "line 9\rline 10");
  EXPECT_EQ(w.w->blocked, 0);
  // Shown nowhere after the last display went: the window is let go.
  OpenCopy(b);
  Keys(b, "k ");
  display = b;
  FreeDisplay();
  disps_[1] = nullptr;
  EXPECT_EQ(w.w->blocked, 0);
  EXPECT_EQ(w.w->saved_layer, &w.w->layer);
}

TEST_F(CopyDisplay, RegionRemovedUnderTheOverlay) {
  TestWin w1(30, 8, 20, 0, "one");
  TestWin w2(30, 8, 20, 1, "two");
  Number(w1, 12);
  Display* d = AddDisplay(30, 18);
  ASSERT_TRUE(d);
  Show(d, d->focus_canvas, w1.w);
  display = d;
  ASSERT_EQ(AddCanvas(), 0);
  Canvas* lower = d->focus_canvas->next ? d->focus_canvas->next : d->canvas_list;
  Show(d, lower, w2.w);
  SetFocusCanvas(d->canvas_list);
  Show(d, d->focus_canvas, w1.w);
  Settle();
  OpenCopy(d);
  Keys(d, "k0 ");
  ASSERT_EQ(w1.w->blocked, 1);
  display = d;
  RemCanvas();
  Activate(-1);
  Settle();
  // Held until someone looks at the window again: then copy mode is back.
  EXPECT_EQ(w1.w->blocked, 1);
  ASSERT_NE(w1.w->saved_layer, &w1.w->layer);
  EXPECT_EQ(w1.w->saved_layer->funcs, &MarkLf);
  EXPECT_EQ(w1.w->saved_layer->canvas_list, nullptr);
  display = d;
  ASSERT_EQ(AddCanvas(), 0);  // the same layout as before
  Show(d, d->focus_canvas, w1.w);
  EXPECT_EQ(d->focus_canvas->layer->funcs, &MarkLf);
  Keys(d, "$ ");
  EXPECT_EQ(Buffer(), "line 10");
  EXPECT_EQ(w1.w->blocked, 0);
  Settle();
  ExpectConsistent(w1.w, "after the region went");
}

// Copy mode in the right one of two regions side by side: the view over the
// history and the highlighted region stay inside it, the left region and
// the separator are left alone.
TEST_F(CopyDisplay, RegionBesideAnotherKeepsTheViewInside) {
  TestWin left(30, 8, 0, 0, "left"), right(30, 8, 40, 1, "right");
  left.Feed("left text");
  Number(right, 30);
  Display* d = AddDisplay(61, 9);
  ASSERT_TRUE(d);
  ASSERT_EQ(SplitCanvas(true), 0);
  Canvas* lcv = d->canvas_list;
  Show(d, lcv, left.w);
  SetFocusCanvas(lcv->next);
  Show(d, lcv->next, right.w);
  Settle();
  ASSERT_EQ(lcv->next->xs, 31);
  OpenCopy(d);
  Keys(d, "\x02k0 j$");
  Settle();
  TermScreen* t = Term(d);
  EXPECT_EQ(t->Row(0).substr(0, 31), std::string("left text") + std::string(21, ' ') + "|");
  EXPECT_EQ(Row(t, 0).substr(31), "line 20");
  EXPECT_EQ(Row(t, 1).substr(31), "line 21");
  for (int x = 0; x < 40; x++) {
    bool want = x == 30 || (x >= 31 && x < 38);  // the separator, "line 2x"
    EXPECT_EQ(t->Cell(x, 0).attrs.reverse, want) << "row 0 column " << x;
  }
  Keys(d, " ");
  EXPECT_EQ(Buffer(), "line 20\rline 21");
  Settle();
  ExpectConsistent(left.w, "left after the copy");
  ExpectConsistent(right.w, "right after the copy");
}

}  // namespace
