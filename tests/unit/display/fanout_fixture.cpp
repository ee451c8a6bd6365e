/*
 * Runs displays against terminal screens held in memory and compares what each screen shows with
 * the windows behind it. A test adds displays, points canvases at windows and feeds those windows
 * bytes, which leaves output in the displays' buffers. Settle scrolls regions to their cursors,
 * then pumps each buffer through its pseudo-terminal into libvterm. ExpectConsistent reads
 * terminal cells and window rows directly, so it is meaningful only after that. Much of this works
 * through the globals display, displays and windows.
 */
#include "unit/display/fanout_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/globals.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/redisplay.h"
#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/encoding.h"
#include "vt/resize.h"
#include "windows/tty.h"
#include "windows/winlayer.h"

// Appends a title sequence with a fresh serial after the pending output and moves bytes until that
// sequence is the last thing received. Bytes arrive in order, so the marker's arrival proves that
// everything before it has arrived too. Returns false when ten seconds pass first.
bool TermScreen::Pump(Display* d) {
  char marker[32];
  std::snprintf(marker, sizeof marker, "\033]0;m%u\007", ++serial_);
  SaveDisplay saved(display, d);
  AddRaw(marker);
  std::string want(marker);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  tail_.clear();
  char buf[8192];
  while (std::chrono::steady_clock::now() < deadline) {
    int pending = Pending(d);
    if (pending > 0) {
      // One thread serves both ends, so it writes at most 4096 bytes and then reads; writing
      // everything first could fill the pseudo-terminal with nobody draining it.
      ssize_t n = write(d->tty_fd, d->out_buf, static_cast<size_t>(std::min(pending, 4096)));
      if (n > 0) {
        // A partial write leaves its remainder at the front of the buffer: with 5000 pending and
        // 4096 written, 904 bytes move down, and out_ptr and out_free shift by 4096 to match.
        std::memmove(d->out_buf, d->out_buf + n, static_cast<size_t>(pending - n));
        d->out_ptr -= n;
        d->out_free += static_cast<int>(n);
        bytes_ += static_cast<size_t>(n);
      }
    }
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, pending > 0 ? 0 : 20) > 0) {
      ssize_t r = read(master_, buf, sizeof buf);
      if (r > 0) {
        vterm_input_write(vt_, buf, static_cast<size_t>(r));
        received_.append(buf, static_cast<size_t>(r));
        tail_.append(buf, static_cast<size_t>(r));
        // The marker is at most 16 bytes (five, up to ten digits, BEL), so a 64-byte tail is
        // enough to find it even when it is split across reads.
        if (tail_.size() > 64) tail_.erase(0, tail_.size() - 64);
      }
    }
    if (Pending(d) == 0 && tail_.size() >= want.size() &&
        tail_.compare(tail_.size() - want.size(), want.size(), want) == 0)
      return true;
  }
  return false;
}

TestWin::TestWin(int wi, int he, int hist, int number, const char* title, int encoding)
    : w(new Window) {
  w->layer.funcs = &WinLf;
  w->layer.encoding = encoding;
  w->layer.data = w;
  w->layer.bottom = &w->layer;
  w->saved_layer = &w->layer;
  w->number = number;
  std::snprintf(w->title_buf, sizeof w->title_buf, "%s", title);
  w->title = w->title_buf;
  w->next = windows;
  windows = w;
  ChangeWindowSize(w, wi, he, hist);
  ResetWindow(w);
}

TestWin::~TestWin() {
  // As when a window goes: no canvas may show it any more.
  SaveDisplay saved(display);
  for (Display* d = displays; d; d = d->next)
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next)
      if (CanvasWindow(cv) == w) SetCanvasWindow(cv, nullptr);
  KillLayerChain(w->saved_layer);
  FreeAltScreen(w);
  ChangeWindowSize(w, 0, 0, 0);
  // pp points at the link leading to a window, so removing the first one updates windows itself.
  // Unlinking comes before delete, or the list would keep a freed window.
  for (Window** pp = &windows; *pp; pp = &(*pp)->next)
    if (*pp == w) {
      *pp = w->next;
      break;
    }
  delete w;
}

void TestWin::Feed(const std::string& bytes) const {
  WriteString(w, bytes.data(), static_cast<int>(bytes.size()));
}

// Copies plane by plane, then builds rows that point into those copies, so later output to w
// leaves them alone. The rows are good only as long as this object lives. Each plane takes width +
// 1 entries and colorx twice that.
ScreenCopy::ScreenCopy(const Window* w) {
  auto n = static_cast<size_t>(w->layer.width) + 1;
  for (int y = 0; y < w->layer.height; y++) {
    const mline& ml = w->lines[y];
    planes_.emplace_back(ml.image, ml.image + n);
    for (auto plane : kBytePlanes) planes_.emplace_back(ml.*plane, ml.*plane + n);
    colorx_.emplace_back(ml.colorx, ml.colorx + 2 * n);
  }
  for (size_t y = 0; y < colorx_.size(); y++) {
    mline ml;
    // Each row owns six consecutive planes, the image and then kBytePlanes in order, so row 2
    // starts at index 12. The 6 has to follow the number of planes copied above.
    std::vector<unsigned char>* p = &planes_[y * 6];
    ml.image = p++->data();
    for (auto plane : kBytePlanes) ml.*plane = p++->data();
    ml.colorx = colorx_[y].data();
    rows_.push_back(ml);
  }
}

void FanoutTest::TearDown() {
  DisplayTest::TearDown();
  terms_.clear();
}

Display* FanoutTest::AddDisplay(int cols, int rows, const char* term, const char* incap) {
  // The terminal is stored before the display exists, because Make needs its slave descriptor.
  // Term relies on terms_ and disps_ having the same order.
  terms_.push_back(std::make_unique<TermScreen>(cols, rows));
  // libvterm ignores ICH and DCH on rows outside its scrolling region,
  // where real terminals shift the row: the test terminal gets no
  // character insert and delete, so rows are redrawn or insert mode used.
  std::string caps = std::string("dc@:DC@:ic@:IC@:") + incap;
  Display* d = Make(term, caps.c_str(), cols, rows, terms_.back()->ReleaseSlave());
  if (!d) return nullptr;
  // The terminal modes the server would have read and set.
  GetTTY(d->tty_fd, &d->old_mode);
  d->new_mode = d->old_mode;
  InitTerm(1);
  disps_.push_back(d);
  EXPECT_TRUE(terms_.back()->Pump(d));
  return d;
}

TermScreen* FanoutTest::Term(Display* d) {
  for (size_t i = 0; i < disps_.size(); i++)
    if (disps_[i] == d) return terms_[i].get();
  return nullptr;
}

void FanoutTest::Show(Display* d, Canvas* cv, Window* w) {
  display = d;
  SetCanvasWindow(cv, w);
  // Set again so that Activate works on d whatever SetCanvasWindow left as current.
  display = d;
  Activate(0);
}

void FanoutTest::Settle() {
  // Has to come before pumping: scrolling a region to its cursor queues more output.
  KeepCursorsInView();

  for (Display* d = displays; d; d = d->next) {
    if (TermScreen* t = Term(d)) {
      EXPECT_TRUE(t->Pump(d)) << "terminal did not take the output";
    }
  }
}

namespace {

// The colour index a cell should show: -1 default.
int FgIndex(const mline* ml, int x) {
  // The low half of color is the foreground and 0 means default. A stored 9 gives index 0 and 8
  // gives index 1; A_BFG adds 8, so 8 with the flag gives index 9.
  int n = ml->color[x] & 0x0f;
  if (!n) return -1;
  return ((n ^ 9) & 7) | ((ml->attr[x] & A_BFG) ? 8 : 0);
}

int BgIndex(const mline* ml, int x) {
  int n = ml->color[x] >> 4;
  if (!n) return -1;
  return ((n ^ 9) & 7) | ((ml->attr[x] & A_BBG) ? 8 : 0);
}

// Colours that are neither default nor indexed give -2, which FgIndex and BgIndex cannot return,
// so they do not match a window's cell.
int ScreenIndex(const VTermColor& c, bool fg) {
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return -2;
}

std::string Describe(const mline* ml, int x) {
  char b[80];
  std::snprintf(b, sizeof b, "'%c' attr %02x color %02x", ml->image[x], ml->attr[x], ml->color[x]);
  return b;
}

std::string Describe(const VTermScreenCell& c) {
  char b[120];
  std::snprintf(b, sizeof b, "'%c' bold %d ul %d blink %d rev %d fg %d bg %d",
                c.chars[0] ? static_cast<char>(c.chars[0]) : ' ', c.attrs.bold, c.attrs.underline,
                c.attrs.blink, c.attrs.reverse, ScreenIndex(c.fg, true), ScreenIndex(c.bg, false));
  return b;
}

}  // namespace

// Compares cell by cell through each canvas's offsets. Canvases with an overlay on top are
// skipped, since they do not show the window's own layer. The failure count is shared by all
// displays and stops the cell comparison at five.
void FanoutTest::ExpectConsistent(Window* w, const std::string& context, const mline* lines) {
  int failures = 0;
  for (Display* d = displays; d; d = d->next) {
    TermScreen* t = Term(d);
    if (!t) continue;
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
      if (CanvasWindow(cv) != w || cv->layer != &w->layer) continue;
      Layer* l = cv->layer;
      for (int y = cv->ys; y <= cv->ye && failures < 5; y++) {
        int ly = y - cv->yoff;
        for (int x = cv->xs; x <= cv->xe && failures < 5; x++) {
          int lx = x - cv->xoff;
          VTermScreenCell got = t->Cell(x, y);
          char gc = got.chars[0] ? static_cast<char>(got.chars[0]) : ' ';
          if (ly < 0 || ly >= l->height || lx < 0 || lx >= l->width) {
            // The row just under the layer shows dashes as wide as the layer, the rest is blank: a
            // 20x3 window at the top left of a 30-column region has dashes in columns 0 to 19 of
            // row 3.
            char want = ly == l->height && lx >= 0 && lx < l->width ? '-' : ' ';
            if (gc != want) {
              ADD_FAILURE() << context << ": display " << d->width << "x" << d->height
                            << " cell (" << x << "," << y << ") outside the window shows '" << gc
                            << "', not '" << want << "'";
              failures++;
            }
            continue;
          }
          // The bounds come from the live layer even with lines given, so a copy is comparable
          // only while the window keeps the size it was copied at.
          const mline* ml = lines ? &lines[ly] : &w->lines[ly];
          unsigned char a = ml->attr[lx];
          bool utf8 = w->layer.encoding == UTF8;
          // A pair cut by the region's edge shows as a blank.
          bool cut = utf8 && ((x == cv->xe && lx + 1 < l->width && ml->image[lx + 1] == 0xff &&
                               ml->font[lx + 1] == 0xff) ||
                              (x == cv->xs && lx > 0 && ml->image[lx] == 0xff && ml->font[lx] == 0xff));
          if (cut) {
            if (got.chars[0] && got.chars[0] != ' ') {
              ADD_FAILURE() << context << ": cell (" << x << "," << y
                            << ") holds a double-width character cut by the region's edge and "
                               "should be blank\n  row: \""
                            << t->Row(y) << "\"";
              failures++;
            }
            continue;
          }
          if (utf8 && ml->image[lx] == 0xff && ml->font[lx] == 0xff) {
            // The right half of a double-width character.
            if (got.chars[0] != 0xffffffffu) {
              ADD_FAILURE() << context << ": cell (" << x << "," << y
                            << ") should continue a double-width character\n  row: \"" << t->Row(y)
                            << "\"";
              failures++;
            }
            continue;
          }
          uint32_t want_code = utf8 ? static_cast<uint32_t>(CellCode(CellAt(ml, lx))) : ml->image[lx];
          uint32_t got_code = got.chars[0] ? got.chars[0] : ' ';
          // A blank shows only its background: the background colour, or
          // the foreground colour when it is reversed.  Its underline is not
          // compared: libvterm erases and scrolls lines in with the whole
          // current pen, where terminals with background erase (which the
          // display assumes for xterm) use only the background colour.
          bool ok;
          if (want_code == ' ') {
            bool mrev = (a & (A_RV | A_SO)) != 0;
            // -3 stands for the default foreground used as a background. It must differ from -1,
            // or a reversed blank in default colours would equal an unreversed one.
            int want_bg = mrev ? (FgIndex(ml, lx) == -1 ? -3 : FgIndex(ml, lx)) : BgIndex(ml, lx);
            int tfg = ScreenIndex(got.fg, true), tbg = ScreenIndex(got.bg, false);
            int got_bg = got.attrs.reverse ? (tfg == -1 ? -3 : tfg) : tbg;
            // libvterm's pen erase can also reverse a blank whose
            // background is right; a background-erase terminal does not.
            bool pen_erase = got.attrs.reverse && !mrev && tbg == BgIndex(ml, lx);
            ok = got_code == ' ' && (want_bg == got_bg || pen_erase);
          } else {
            ok = got_code == want_code &&
                 got.attrs.bold == ((a & A_BD) != 0) &&
                 got.attrs.underline == ((a & A_US) != 0) &&
                 got.attrs.blink == ((a & A_BL) != 0) &&
                 got.attrs.reverse == ((a & (A_RV | A_SO)) != 0) &&
                 ScreenIndex(got.fg, true) == FgIndex(ml, lx) &&
                 ScreenIndex(got.bg, false) == BgIndex(ml, lx);
          }
          if (!ok) {
            ADD_FAILURE() << context << ": display " << d->width << "x" << d->height
                          << " region rows " << cv->ys << ".." << cv->ye << " cell (" << x << ","
                          << y << ") = window (" << lx << "," << ly << "): memory "
                          << Describe(ml, lx) << ", terminal " << Describe(got) << "\n  row: \""
                          << t->Row(y) << "\"";
            failures++;
          }
        }
      }
      // Checked only when the cells agree. A cursor outside the region is expected at the region's
      // nearest edge, hence the clamp.
      if (cv == d->focus_canvas && failures == 0 && !lines) {
        // A cursor in pending wrap stands after the layer's last column,
        // which on the display's last column is that column.
        int cx = std::min(l->x + cv->xoff, d->width - 1);
        int cy = l->y + cv->yoff;
        VTermPos p = t->Cursor();
        EXPECT_EQ(p.col, std::clamp(cx, cv->xs, cv->xe)) << context << ": cursor column";
        EXPECT_EQ(p.row, std::clamp(cy, cv->ys, cv->ye)) << context << ": cursor row";
      }
    }
  }
}
