/*
 * Checks how a window's contents reach the display regions that show it, and what changes while an
 * overlay page lies over the window. The tests feed bytes to a window, let the output settle, and
 * compare the emulated terminal's rows, the bytes still pending, or the links between canvases,
 * layers and windows. The calls under test work on the globals display and flayer, so these are
 * pointed at the wanted display and layer first. The later tests cover bells, size requests,
 * captions, template text and the write lock.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "core/settings.h"
#include "core/winmsg.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/layer.h"
#include "display/redisplay.h"
#include "unit/display/fanout_fixture.h"
#include "vt/ansi.h"
#include "vt/notice.h"
#include "windows/window.h"

namespace {

// An overlay that shows its name on every row.
void NamedRedisplayLine(int y, int xs, int xe, int) {
  if (y < 0) return;
  static const char kName[] = "OVERLAY";
  for (int x = xs; x <= xe; x++) {
    mchar c = mchar_blank;
    // Column x picks its own letter, so a redraw of part of a row fits what is already there: from
    // xs = 3 it puts "RLAY". From column 7 on the cell stays blank.
    if (x < 7) c.image = static_cast<unsigned char>(kName[x]);
    LPutChar(flayer, &c, x, y);
  }
}

// Only the drawing of rows is special here. The table's address also serves as the overlay's
// identity when a test checks which layer a region shows.
const LayerFuncs NamedLf = {.Process = DefProcess,
                            .Abort = nullptr,
                            .RedisplayLine = NamedRedisplayLine,
                            .ClearLine = DefClearLine,
                            .Rewrite = DefRewrite,
                            .Resize = DefResize,
                            .Restore = DefRestore};

// Terminal rows are compared at full width, so expected text is filled with blanks to w columns;
// text longer than w would be cut.
std::string Pad(std::string s, int w) {
  s.resize(static_cast<size_t>(w), ' ');
  return s;
}

class LayerTest : public FanoutTest {
 protected:
  // A 40x20 display split in two regions, both showing w; the top one has
  // the focus.
  Display* TwoRegions(Window* w) {
    Display* d = AddDisplay(40, 20);
    // A null result stops the calling test at its own ASSERT_TRUE.
    if (!d || AddCanvas() != 0) return nullptr;
    Show(d, d->canvas_list->next, w);
    Show(d, d->canvas_list, w);
    return d;
  }
  // Puts the overlay over the focused region's layer; block decides whether the window's other
  // regions get it too. The ASSERT inside returns only from this helper, so after a failure the
  // calling test still runs on.
  void OpenOverlay(Display* d, int block) {
    display = d;
    flayer = d->focus_canvas->layer;
    ASSERT_EQ(InitOverlayPage(8, &NamedLf, block), 0);
    LRefreshAll(flayer, 0);
  }
};

TEST_F(LayerTest, EveryCanvasShowingTheLayerGetsEveryWriteButBlockedDisplays) {
  TestWin win(40, 9, 0, 0, "w");
  Display* a = TwoRegions(win.w);
  Display* b = AddDisplay(30, 10);
  ASSERT_TRUE(a && b);
  Show(b, b->focus_canvas, win.w);
  Settle();
  win.Feed("shared text");
  Settle();
  EXPECT_EQ(Term(a)->Row(0), Pad("shared text", 40));
  // Row 10 is the first row of the bottom region, below the nine window rows and the line between
  // the regions.
  EXPECT_EQ(Term(a)->Row(10), Pad("shared text", 40));
  EXPECT_EQ(Term(b)->Row(0), Pad("shared text", 30));
  b->blocked = BLOCKED_OUTPUT;
  // Counted before the write, so that bytes already pending do not matter.
  int before = Pending(b);
  win.Feed("\r\nmore");
  EXPECT_EQ(Pending(b), before) << "a blocked display gets nothing";
  EXPECT_GT(Pending(a), 0);
  b->blocked = BLOCKED_NONE;
  // This display missed "more" while blocked, so it has to be redrawn before its screen can match
  // the window again.
  display = b;
  Activate(0);
  Settle();
  ExpectConsistent(win.w, "after the blocked display was redrawn");
}

TEST_F(LayerTest, NonBlockingOverlayShowsOnlyInTheFocusedRegion) {
  TestWin win(40, 9, 0, 0, "w");
  Display* d = TwoRegions(win.w);
  ASSERT_TRUE(d);
  win.Feed("window");
  OpenOverlay(d, 0);
  Settle();
  Canvas* top = d->canvas_list;
  Canvas* bottom = top->next;
  EXPECT_EQ(top->layer->funcs, &NamedLf);
  EXPECT_EQ(bottom->layer, &win.w->layer);
  EXPECT_EQ(win.w->blocked, 0);
  EXPECT_EQ(Term(d)->Row(0), Pad("OVERLAY", 40));
  EXPECT_EQ(Term(d)->Row(bottom->ys), Pad("window", 40));
  win.Feed(" goes on");
  Settle();
  EXPECT_EQ(Term(d)->Row(0), Pad("OVERLAY", 40)) << "the window does not draw over its overlay";
  EXPECT_EQ(Term(d)->Row(bottom->ys), Pad("window goes on", 40));
  display = d;
  // ExitOverlayPage takes no argument and closes the page flayer stands on, here the top region's.
  flayer = top->layer;
  ExitOverlayPage();
  LRefreshAll(flayer, 0);
  Settle();
  EXPECT_EQ(top->layer, &win.w->layer);
  EXPECT_EQ(win.w->saved_layer, &win.w->layer);
  ExpectConsistent(win.w, "after the overlay closed");
}

TEST_F(LayerTest, BlockingOverlayIsSharedAndHoldsTheWindowBack) {
  TestWin win(40, 9, 0, 0, "w");
  Display* d = TwoRegions(win.w);
  ASSERT_TRUE(d);
  OpenOverlay(d, 1);
  Settle();
  Canvas* top = d->canvas_list;
  EXPECT_EQ(top->layer, top->next->layer) << "both regions show the blocking overlay";
  EXPECT_EQ(win.w->blocked, 1);
  EXPECT_EQ(win.w->saved_layer, top->layer);
  // While the overlay blocks, both regions hang on it and none is left on the window's own layer;
  // saved_layer is the window's way to the overlay.
  EXPECT_EQ(win.w->layer.canvas_list, nullptr);
  EXPECT_EQ(Term(d)->Row(top->next->ys), Pad("OVERLAY", 40));
  // Switching the bottom region away and back shows the overlay again.
  SetCanvasWindow(top->next, nullptr);
  SetCanvasWindow(top->next, win.w);
  EXPECT_EQ(top->next->layer, top->layer);
  display = d;
  flayer = top->layer;
  ExitOverlayPage();
  EXPECT_EQ(win.w->blocked, 0) << "closing lets the window read again";
  EXPECT_EQ(top->layer, &win.w->layer);
  EXPECT_EQ(top->next->layer, &win.w->layer);
  LRefreshAll(flayer, 0);
  Settle();
  ExpectConsistent(win.w, "after the blocking overlay closed");
}

TEST_F(LayerTest, RegionRemovedWhileItShowsAnOverlay) {
  TestWin win(40, 9, 0, 0, "w");
  Display* d = TwoRegions(win.w);
  ASSERT_TRUE(d);
  OpenOverlay(d, 0);
  // Without the overlay on the focused region, which is the one removed, the checks below would
  // prove nothing.
  ASSERT_NE(d->focus_canvas->layer, &win.w->layer);
  ASSERT_EQ(win.w->saved_layer, d->focus_canvas->layer);
  RemCanvas();
  // The overlay lost its region but stays the window's stack until the
  // window is fitted to the region left, which closes it.
  Canvas* left = d->canvas_list;
  EXPECT_EQ(left->next, nullptr);
  EXPECT_EQ(left->layer, &win.w->layer);
  EXPECT_EQ(win.w->saved_layer, &win.w->layer);
  // Rows count from 0, so a region from the top down to row ye has ye + 1 rows.
  EXPECT_EQ(win.w->layer.height, left->ye + 1) << "the window was fitted to the region";
  Settle();
  ExpectConsistent(win.w, "after the region went");
}

TEST_F(LayerTest, HiddenOverlayComesBackWithItsWindow) {
  TestWin win(40, 9, 0, 0, "w");
  TestWin other(40, 9, 0, 1, "other");
  Display* d = TwoRegions(win.w);
  ASSERT_TRUE(d);
  OpenOverlay(d, 0);
  // Kept in a variable because the region's layer pointer changes as soon as another window is put
  // there.
  Layer* overlay = d->focus_canvas->layer;
  // Another window in the overlay's region: the overlay is remembered.
  SetCanvasWindow(d->focus_canvas, other.w);
  EXPECT_EQ(win.w->saved_layer, overlay);
  EXPECT_EQ(overlay->canvas_list, nullptr);
  SetCanvasWindow(d->focus_canvas, win.w);
  EXPECT_EQ(d->focus_canvas->layer, overlay) << "an unshown overlay is shown again";
  flayer = overlay;
  ExitOverlayPage();
  EXPECT_EQ(d->focus_canvas->layer, &win.w->layer);
  EXPECT_EQ(win.w->saved_layer, &win.w->layer);
}

TEST_F(LayerTest, CursorIsClampedToTheRegionAndHiddenCellsSendNothing) {
  TestWin win(40, 20, 0, 0, "tall");
  Display* d = TwoRegions(win.w);
  ASSERT_TRUE(d);
  Settle();
  Canvas* top = d->canvas_list;
  // With no scroll offset, window row 18 lies below the top region's last row, which the clamping
  // check needs.
  ASSERT_EQ(top->yoff, 0);
  display = d;
  LGotoPos(&win.w->layer, 5, 18);
  EXPECT_EQ(d->x, 5);
  EXPECT_EQ(d->y, top->ye) << "a cursor below the region goes to its last row";
  // Sends the cursor movement out first, so that the count below concerns the hidden cell alone.
  Settle();
  // Row 15 of the window is below both regions' views.
  mchar c = mchar_blank;
  c.image = 'Z';
  int before = Pending(d);
  LPutChar(&win.w->layer, &c, 3, 15);
  EXPECT_EQ(Pending(d), before);
}

TEST_F(LayerTest, BellRingsWhereTheWindowIsShownAndIsKeptWhereNot) {
  TestWin win(30, 8, 0, 0, "w");
  Display* shown = AddDisplay(30, 10);
  Display* other = AddDisplay(30, 10);
  ASSERT_TRUE(shown && other);
  Show(shown, shown->focus_canvas, win.w);
  Settle();
  WBell(win.w, 0);
  EXPECT_EQ(std::string(shown->out_buf, static_cast<size_t>(Pending(shown))), "\a");
  EXPECT_EQ(Pending(other), 0);
  EXPECT_EQ(win.w->bell, 1) << "a display that does not show the window reports it later";
  // Cleared so that the second bell is judged by itself: with the argument 1 it leaves 3 instead
  // of 1.
  win.w->bell = 0;
  WBell(win.w, 1);
  EXPECT_EQ(win.w->bell, 3);
}

TEST_F(LayerTest, SizeRequestWithoutResizableDisplayChangesNothing) {
  TestWin win(30, 8, 0, 0, "w");
  terms_.push_back(std::make_unique<TermScreen>(30, 10));
  // In termcap an @ after a name cancels the capability, so this terminal has no way to be
  // resized.
  Display* d = Make("xterm-256color", "WS@:Z0@:Z1@:", 30, 10, terms_.back()->ReleaseSlave());
  ASSERT_TRUE(d);
  disps_.push_back(d);
  Show(d, d->focus_canvas, win.w);
  ASSERT_EQ(win.w->layer.width, 30);
  // Asks for 30 rows and 100 columns. The height of 10 expected below is that of the display, not
  // the 8 rows the window was made with.
  win.Feed("\033[8;30;100t");
  EXPECT_EQ(win.w->layer.width, 30);
  EXPECT_EQ(win.w->layer.height, 10);
}

TEST_F(LayerTest, StatusChangeRedrawsOnlyCaptionsThatUseIt) {
  TestWin win(40, 9, 0, 4, "before");
  Display* d = TwoRegions(win.w);
  ASSERT_TRUE(d);
  Settle();
  char plain[] = "%n";
  char* saved = captionstring;
  // The global points into a local array from here on, so it must be put back before the test
  // returns; an ASSERT in between could skip that.
  captionstring = plain;
  int before = Pending(d);
  // The title itself stays as it was; the call only announces a change of what %t stands for, and
  // the caption holds just %n.
  WindowChanged(win.w, 't');
  EXPECT_EQ(Pending(d), before) << "no caption uses the title";
  WindowChanged(win.w, 'n');
  EXPECT_GT(Pending(d), before);
  captionstring = saved;
}

TEST_F(LayerTest, TemplateTextKeepsItsRenditionsAndIsPadded) {
  TestWin win(30, 8, 0, 0, "w");
  Display* d = AddDisplay(30, 10);
  ASSERT_TRUE(d);
  Show(d, d->focus_canvas, win.w);
  flayer = d->focus_canvas->layer;
  // The page is not refreshed after opening, so its name does not mix with the text put on row 1.
  ASSERT_EQ(InitOverlayPage(0, &NamedLf, 0), 0);
  Settle();
  winmsg_numrend = 0;
  MakeWinMsg("ab%{+r}cd", nullptr, '%');
  mchar plain = mchar_blank;
  // Width 12 from column 2 covers columns 2 to 13: "ab" plain in 2 and 3, "cd" reversed in 4 and
  // 5, then reversed blanks up to 13.
  LPutWinMsg(flayer, winmsg_buf, 12, &plain, 2, 1);
  Settle();
  EXPECT_EQ(Term(d)->Row(1).substr(0, 16), "  abcd          ");
  EXPECT_FALSE(Term(d)->Cell(3, 1).attrs.reverse);
  EXPECT_TRUE(Term(d)->Cell(4, 1).attrs.reverse);
  EXPECT_TRUE(Term(d)->Cell(13, 1).attrs.reverse) << "padded in the rendition the text ended with";
  EXPECT_FALSE(Term(d)->Cell(14, 1).attrs.reverse) << "no further than the given width";
  flayer = d->focus_canvas->layer;
  ExitOverlayPage();
}

TEST_F(LayerTest, FocusedRegionTakesAndGivesBackTheAutomaticWriteLock) {
  TestWin win(30, 8, 0, 0, "w");
  TestWin other(30, 8, 0, 1, "other");
  win.w->write_lock = 1;  // automatic
  Display* d = AddDisplay(30, 10);
  ASSERT_TRUE(d);
  Show(d, d->focus_canvas, win.w);
  EXPECT_EQ(win.w->write_lock_user, d->user);
  EXPECT_EQ(d->fore, win.w);
  // Taking the window out of the focused region gives the lock back and makes it the display's
  // other window.
  SetCanvasWindow(d->focus_canvas, other.w);
  EXPECT_EQ(win.w->write_lock_user, nullptr);
  EXPECT_EQ(d->other, win.w) << "the window shown before";
  EXPECT_EQ(windows, other.w) << "the window shown last comes first";
}

}  // namespace
