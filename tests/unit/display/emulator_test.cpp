// Program output through the emulator onto a real display: what the
// terminal shows (rendered by libvterm) must equal the window's memory, and
// the display side of transparent printing and held output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "unit/display/fixture.h"
#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/encoding.h"
#include "vt/resize.h"
#include "windows/window.h"
#include "windows/winlayer.h"

namespace {

// Connects one window, owned by the fixture, to the canvas of the current display. A test calls
// Make, then ShowWindow, then Feed, which runs program output through the emulator and on to the
// terminal.
class EmulatorOnDisplay : public DisplayTest {
 protected:
  // The order matters: the canvas lets go of the window while the display still exists, then the
  // window's own storage is released, and the base class tears down the display last.
  void TearDown() override {
    if (shown_) SetCanvasWindow(display->canvas_list, nullptr);
    ChangeWindowSize(&win_, 0, 0, 0);
    free(win_.hstatus);
    printcmd = nullptr;
    DisplayTest::TearDown();
  }

  // Makes the window the size of the display's canvas and shows it there.
  void ShowWindow() {
    Canvas* cv = display->canvas_list;
    // The window is its own bottom layer: with no overlay, canvas and emulator both work on this
    // one.
    win_.layer.funcs = &WinLf;
    win_.layer.data = &win_;
    win_.layer.bottom = &win_.layer;
    win_.saved_layer = &win_.layer;
    win_.next = windows;
    windows = &win_;
    // Canvas edges are inclusive, so a canvas from 0 to 79 gives a width of 80. The size has to be
    // set before the reset and before the window is shown.
    ASSERT_EQ(ChangeWindowSize(&win_, cv->xe - cv->xs + 1, cv->ye - cv->ys + 1, 50), 0);
    ResetWindow(&win_);
    win_.title = win_.title_tail = win_.title_buf;
    SetCanvasWindow(cv, &win_);
    display->fore = &win_;
    shown_ = true;
  }

  // The length is passed along, so a stream may contain zero bytes.
  void Feed(const std::string& s) { WriteString(&win_, s.data(), static_cast<int>(s.size())); }

  std::string WinRow(int y) {
    // The image row is taken by width, not up to a terminator. It gives readable text only while
    // the cells hold single-byte characters.
    return std::string(reinterpret_cast<const char*>(win_.lines[y].image),
                       static_cast<size_t>(win_.layer.width));
  }

  Window win_;
  // Tells TearDown whether the canvas still refers to win_; a test that detaches the window itself
  // has to clear it.
  bool shown_ = false;
};

// Shell and editor output of many kinds, in plain ASCII.
std::string MixedStream(uint32_t seed) {
  // A fixed seed gives the same stream on each run, so a failure can be repeated from the seed in
  // its message.
  std::mt19937 rng(seed);
  auto n = [&](int lo, int hi) { return std::to_string(lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1))); };
  auto text = [&](int len) {
    std::string t;
    // Gives 0x21 to 0x7e, the printable characters without the blank, so that text stands out from
    // erased cells.
    for (int i = 0; i < len; i++) t += static_cast<char>(0x21 + rng() % 94);
    return t;
  };
  std::string s;
  for (int i = 0; i < 600; i++) {
    switch (rng() % 14) {
      case 0: s += "\033[" + n(1, 24) + ";" + n(1, 80) + "H"; break;
      // Up to 119 characters on an 80-column screen, so some runs wrap and may scroll.
      case 1: s += text(static_cast<int>(rng() % 120)); break;
      case 2: s += "\r\n"; break;
      case 3: s += "\033[" + n(0, 2) + "K"; break;
      case 4: s += "\033[" + n(0, 2) + "J"; break;
      // The top is at most 10 and the bottom at least 14, so the region is always valid.
      case 5: s += "\033[" + n(1, 10) + ";" + n(14, 24) + "r"; break;
      case 6: s += "\033[r"; break;
      case 7: s += "\033[" + n(1, 4) + "L"; break;
      case 8: s += "\033[" + n(1, 4) + "M"; break;
      case 9: s += "\033[" + n(1, 8) + "@\033[" + n(1, 8) + "P"; break;
      case 10: s += "\033[1;3" + n(1, 7) + "m"; break;
      case 11: s += "\033[m\033[" + n(1, 9) + "X"; break;
      case 12: s += "\033M\033D"; break;
      // Insert mode is switched on and off within one step, so it does not leak into the steps
      // that follow.
      default: s += "\033[4hins\033[4l"; break;
    }
  }
  return s;
}

TEST_F(EmulatorOnDisplay, TerminalShowsWhatTheWindowHolds) {
  VtScreen vt(80, 24);
  ASSERT_TRUE(Make("xterm-256color", nullptr, 80, 24, vt.ReleaseSlave()));
  ShowWindow();
  // The window is not reset between seeds: each stream starts from the screen, region and
  // attributes the one before it left.
  for (uint32_t seed = 1; seed <= 3; seed++) {
    Feed(MixedStream(seed));
    // The seed makes each marker different, so that waiting for this one cannot be satisfied by an
    // earlier one.
    std::string marker = "\033]2;done" + std::to_string(seed) + "\007";
    AddStr(marker.c_str());
    Flush();
    ASSERT_TRUE(vt.ReadUntil(marker));
    for (int y = 0; y < win_.layer.height; y++)
      EXPECT_EQ(vt.Row(y), WinRow(y)) << "seed " << seed << " row " << y;
  }
}

// The code points of a window cell, a combined character expanded.
void Expand(int c, std::vector<uint32_t>* out) {
  // Codes from 0xd800 to 0xdfff index the table of combined characters. The base c1 may itself be
  // a combination, hence the recursion; it is expanded first, so marks come out in the order they
  // were added. A wide character with an acute gives 0x4e2d, 0x301.
  if (c >= 0xd800 && c < 0xe000 && combchars && combchars->slot[c - 0xd800].c1) {
    Expand(static_cast<int>(combchars->slot[c - 0xd800].c1), out);
    out->push_back(combchars->slot[c - 0xd800].c2);
    return;
  }
  out->push_back(static_cast<uint32_t>(c));
}

TEST_F(EmulatorOnDisplay, Utf8TerminalShowsWideAndCombinedCharacters) {
  VtScreen vt(40, 10);
  ASSERT_TRUE(Make("xterm-256color", nullptr, 40, 10, vt.ReleaseSlave()));
  // Both ends are set to UTF-8 before the window is shown, so that nothing is emulated or drawn
  // under another encoding.
  display->encoding = UTF8;
  win_.layer.encoding = UTF8;
  ShowWindow();
  std::string s;
  for (int i = 0; i < 30; i++) {
    s += "caf\xc3\xa9 \xe4\xb8\xad\xcc\x81\xe6\x96\x87 e\xcc\x81 \033(0lqqk\033(B ";
    // Every third group gets no line end, so text runs on and wide characters can meet the right
    // margin.
    s += (i % 3) ? "\r\n" : "";
    // Inserting two cells and deleting one in the middle of a row shifts wide and combined
    // characters that are already on the screen.
    if (i % 7 == 0) s += "\033[3;5H\033[2@\033[1P";
  }
  Feed(s);
  AddStr("\033]2;done\007");
  Flush();
  ASSERT_TRUE(vt.ReadUntil("\033]2;done\007"));
  for (int y = 0; y < win_.layer.height; y++) {
    const mline& ml = win_.lines[y];
    for (int x = 0; x < win_.layer.width; x++) {
      VTermScreenCell c = vt.Cell(x, y);
      std::vector<uint32_t> theirs, ours;
      // libvterm marks the second column of a wide character with -1. Such a cell leaves the list
      // empty, while a cell never written is compared as a blank.
      if (c.chars[0] != static_cast<uint32_t>(-1))
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; i++) theirs.push_back(c.chars[i]);
      if (theirs.empty() && c.chars[0] != static_cast<uint32_t>(-1)) theirs.push_back(' ');
      // The window marks that second column with 0xff in both image and font. It gives an empty
      // list too, so the two sides match only if the halves stand in the same place.
      if (!(ml.image[x] == 0xff && ml.font[x] == 0xff)) Expand(CellCode(CellAt(&ml, x)), &ours);
      EXPECT_EQ(ours, theirs) << "cell " << x << "," << y;
    }
  }
}

TEST_F(EmulatorOnDisplay, PrintedTextGoesToThePrinterBetweenPoAndPf) {
  VtScreen vt(80, 24);
  ASSERT_TRUE(Make("vt100", "po=\\E[5i:pf=\\E[4i", 80, 24, vt.ReleaseSlave()));
  ShowWindow();
  AddStr("\033]2;ready\007");
  Flush();
  ASSERT_TRUE(vt.ReadUntil("\033]2;ready\007"));
  // Output up to here belongs to the setup; only what follows this offset is compared.
  size_t before = vt.Received().size();
  Feed("\033[5ihello \033[1mworld\033[4i");
  ASSERT_TRUE(vt.ReadUntil("\033[4i"));
  // The bold sequence inside the print job is passed on as data and not interpreted, and the row
  // checked next stays blank.
  EXPECT_EQ(Visible(vt.Received().substr(before)), Visible("\033[5ihello \033[1mworld\033[4i"));
  EXPECT_EQ(WinRow(0), std::string(80, ' '));
  EXPECT_EQ(win_.state, 0);
}

// Print data never reaches a terminal raw: without a printer on the
// terminal in front of the window it is dropped, with one message.
TEST_F(EmulatorOnDisplay, PrintingWithoutPrinterIsDroppedWithOneMessage) {
  ASSERT_TRUE(Make("vt100", "po@:pf@"));
  ShowWindow();
  MsgMinWait = 0;
  Feed("\033[5iab\033[1mcd");
  // A long second piece in the same job: however much is dropped, there is still just one message.
  Feed(std::string(600, 'x'));
  Feed("\033[4iok");
  EXPECT_EQ(win_.state, 0);
  EXPECT_EQ(WinRow(0).substr(0, 3), "ok ");
  // Building a string from a null pointer would crash the test, so this has to stop it first.
  ASSERT_NE(display->last_message, nullptr);
  EXPECT_EQ(std::string(display->last_message),
            "Window " + std::to_string(win_.number) + ": printed output dropped: no terminal showing it has a printer");
}

// A window nobody looks at prints nothing on a terminal, and what it
// printed is not run by its own emulator either (no title, no reply).
TEST_F(EmulatorOnDisplay, AHiddenWindowPrintsNowhere) {
  VtScreen vt(80, 24);
  ASSERT_TRUE(Make("vt100", "po=\\E[5i:pf=\\E[4i", 80, 24, vt.ReleaseSlave()));
  ShowWindow();
  SetCanvasWindow(display->canvas_list, nullptr);
  shown_ = false;
  AddStr("\033]2;ready\007");
  Flush();
  ASSERT_TRUE(vt.ReadUntil("\033]2;ready\007"));
  size_t before = vt.Received().size();
  // The job contains a title change and a request for terminal attributes. If the window's
  // emulator ran them, the title would show up in the output or an answer in the window's input.
  Feed("\033[5i\033]2;X\007\033[c\033[4iafter");
  AddStr("\033]2;mark\007");
  Flush();
  ASSERT_TRUE(vt.ReadUntil("\033]2;mark\007"));
  // The mark was sent last, so by now everything the feed caused has arrived, and a missing
  // sequence was really not sent.
  std::string sent = vt.Received().substr(before);
  EXPECT_EQ(sent.find("\033]2;X"), std::string::npos) << Visible(sent);
  EXPECT_EQ(sent.find("\033[c"), std::string::npos) << Visible(sent);
  EXPECT_EQ(sent.find("\033[5i"), std::string::npos) << Visible(sent);
  EXPECT_NE(sent.find("printed output dropped"), std::string::npos) << "told once";
  EXPECT_EQ(win_.input_len, 0) << "no answer typed into any window";
  EXPECT_EQ(win_.state, 0);
  EXPECT_EQ(WinRow(0).substr(0, 6), "after ");
}

// Looking away in the middle of a print job drops the rest of it.
TEST_F(EmulatorOnDisplay, ThePrinterStopsWhenTheWindowIsNoLongerInFront) {
  VtScreen vt(80, 24);
  ASSERT_TRUE(Make("vt100", "po=\\E[5i:pf=\\E[4i", 80, 24, vt.ReleaseSlave()));
  ShowWindow();
  Feed("\033[5ifirst");
  // The printer is switched off after each piece, even though the job goes on. The terminal is
  // therefore never left printing between two feeds.
  ASSERT_TRUE(vt.ReadUntil("first\033[4i"));
  SetCanvasWindow(display->canvas_list, nullptr);
  shown_ = false;
  size_t before = vt.Received().size();
  Feed("second\033[4i");
  AddStr("\033]2;mark\007");
  Flush();
  ASSERT_TRUE(vt.ReadUntil("\033]2;mark\007"));
  EXPECT_EQ(vt.Received().substr(before).find("second"), std::string::npos);
  // The end of the job is still recognised while its data is being dropped, so the emulator
  // returns to normal output.
  EXPECT_EQ(win_.state, 0);
}

TEST_F(EmulatorOnDisplay, OutputAfterAMessageWaitsWhileTheMessageIsShown) {
  ASSERT_TRUE(Make("vt100"));
  ShowWindow();
  MsgMinWait = 0;  // each message replaces the last at once
  display->status = STATUS_LASTROW;
  // The privacy message shows "note" on the display; while the status line is taken, the text
  // after it is kept in held_buf and not drawn.
  Feed("\033^note\033\\after");
  EXPECT_EQ(std::string(win_.held_buf, static_cast<size_t>(win_.held_len)), "after");
  EXPECT_EQ(WinRow(0).substr(0, 5), "     ");
  // Held output fed back while the message is still shown is held again.
  Feed("\033^one\033\\\033^two\033\\tail of the held output");
  ASSERT_EQ(std::string(win_.held_buf, static_cast<size_t>(win_.held_len)), "\033^two\033\\tail of the held output");
  // The held bytes are fed from the very buffer that fresh held output goes into. The second
  // message is shown, and only the text behind it is held again.
  WriteString(&win_, win_.held_buf, win_.held_len);
  EXPECT_EQ(std::string(win_.held_buf, static_cast<size_t>(win_.held_len)), "tail of the held output");
  display->status = STATUS_NONE;
  // Empties the buffer by hand, so that the zero checked below means the last feed held nothing.
  win_.held_len = 0;
  Feed("\033^note\033\\after");
  EXPECT_EQ(win_.held_len, 0);
  EXPECT_EQ(WinRow(0).substr(0, 5), "after");
}

}  // namespace
