// Colours and text styles from program output to the terminal: SGR
// sequences are stored in the window's cells, and each display showing the
// window draws them as well as its terminal can (rendered by libvterm).
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdio>
#include <string>

#include "display/canvas.h"
#include "display/display.h"
#include "unit/display/fanout_fixture.h"
#include "vt/cells.h"
#include "windows/window.h"

namespace {

// A libvterm colour in short form: "d" default, "i<n>" palette, "r<r>,<g>,<b>".
std::string Colour(const VTermColor& c, bool bg) {
  if (bg ? VTERM_COLOR_IS_DEFAULT_BG(&c) : VTERM_COLOR_IS_DEFAULT_FG(&c)) return "d";
  char b[32];
  if (VTERM_COLOR_IS_INDEXED(&c))
    std::snprintf(b, sizeof b, "i%d", c.indexed.idx);
  else
    std::snprintf(b, sizeof b, "r%d,%d,%d", c.rgb.red, c.rgb.green, c.rgb.blue);
  return b;
}

// Styles libvterm shows: b bold, i italic, u<n> underline, r reverse, s strike.
std::string Styles(const VTermScreenCell& c) {
  std::string s;
  if (c.attrs.bold) s += "b";
  if (c.attrs.italic) s += "i";
  if (c.attrs.underline) s += "u" + std::to_string(c.attrs.underline);
  if (c.attrs.reverse) s += "r";
  if (c.attrs.strike) s += "s";
  return s;
}

struct Shown {
  std::string fg, bg, styles;
};

struct SgrCase {
  const char* sgr;
  uint32_t fgx, bgx;         // stored extended colours
  unsigned char attrx;       // stored style bits
  Shown basic, palette, rgb; // 8/16-colour terminal without italics, 256, true colour
};

const SgrCase kCases[] = {
    {"31", 0, 0, 0, {"i1", "d", ""}, {"i1", "d", ""}, {"i1", "d", ""}},
    {"91;104", 0, 0, 0, {"i9", "i12", ""}, {"i9", "i12", ""}, {"i9", "i12", ""}},
    {"38;5;196", CX_256 | 196, 0, 0, {"i9", "d", ""}, {"i196", "d", ""}, {"i196", "d", ""}},
    {"48:5:21", 0, CX_256 | 21, 0, {"d", "i12", ""}, {"d", "i21", ""}, {"d", "i21", ""}},
    {"38;2;255;0;0", CX_RGB | 0xff0000, 0, 0, {"i9", "d", ""}, {"i196", "d", ""}, {"r255,0,0", "d", ""}},
    {"48:2::10:20:30", 0, CX_RGB | 0x0a141e, 0, {"d", "i0", ""}, {"d", "i233", ""}, {"d", "r10,20,30", ""}},
    {"38;2;1;2;3;48;5;250;1", CX_RGB | 0x010203, CX_256 | 250, 0,
     {"i0", "i15", "b"}, {"i16", "i250", "b"}, {"r1,2,3", "i250", "b"}},
    {"3", 0, 0, AX_IT, {"d", "d", "r"}, {"d", "d", "i"}, {"d", "d", "i"}},
    {"9", 0, 0, AX_ST, {"d", "d", ""}, {"d", "d", "s"}, {"d", "d", "s"}},
    {"4:3", 0, 0, 3 << AX_UL_SHIFT, {"d", "d", "u1"}, {"d", "d", "u1"}, {"d", "d", "u1"}},
    {"3;9;38;5;100;23", CX_256 | 100, 0, AX_ST, {"i3", "d", ""}, {"i100", "d", "s"}, {"i100", "d", "s"}},
    {"38;2;300;0;0", 0, 0, 0, {"d", "d", ""}, {"d", "d", ""}, {"d", "d", ""}},
};

class ColourTest : public FanoutTest {};

// One window on three terminals at once: each shows every cell in its own
// best form, the 16-colour one keeps its fold, the true-colour one the exact
// value.  Cells are written left to right, so each is drawn after a
// different rendition than its own.
TEST_F(ColourTest, EachDisplayDrawsTheStoredCellAsWellAsItCan) {
  TestWin win(40, 4, 0, 1, "colours");
  Display* basic = AddDisplay(40, 5, "xterm", "ZH@:ZR@:smxx@:rmxx@:");
  Display* palette = AddDisplay(40, 5, "xterm-256color");
  Display* rgb = AddDisplay(40, 5, "xterm-256color", "Tc:");
  ASSERT_TRUE(basic && palette && rgb);
  EXPECT_EQ(basic->color_depth, COLORS_16);
  EXPECT_EQ(palette->color_depth, COLORS_256);
  EXPECT_EQ(rgb->color_depth, COLORS_RGB);
  for (Display* d : {basic, palette, rgb}) Show(d, d->canvas_list, win.w);
  std::string out = "\033[H";
  for (const SgrCase& c : kCases) out += std::string("\033[0;") + c.sgr + "mX";
  win.Feed(out + "\033[m");
  Settle();
  for (size_t i = 0; i < std::size(kCases); i++) {
    const SgrCase& c = kCases[i];
    int x = static_cast<int>(i);
    const mline* ml = &win.w->lines[0];
    EXPECT_EQ(ml->colorx[2 * x], c.fgx) << c.sgr;
    EXPECT_EQ(ml->colorx[2 * x + 1], c.bgx) << c.sgr;
    EXPECT_EQ(ml->attrx[x], c.attrx) << c.sgr;
    const std::pair<Display*, const Shown*> views[] = {{basic, &c.basic}, {palette, &c.palette}, {rgb, &c.rgb}};
    for (auto [d, want] : views) {
      VTermScreenCell cell = Term(d)->Cell(x, 0);
      std::string who = std::string(c.sgr) + " on a display of depth " + std::to_string(d->color_depth);
      EXPECT_EQ(cell.chars[0], static_cast<uint32_t>('X')) << who;
      EXPECT_EQ(Colour(cell.fg, false), want->fg) << who;
      EXPECT_EQ(Colour(cell.bg, true), want->bg) << who;
      EXPECT_EQ(Styles(cell), want->styles) << who;
    }
  }
  // Past the last case everything is back to the defaults on every display.
  for (Display* d : {basic, palette, rgb}) {
    VTermScreenCell cell = Term(d)->Cell(static_cast<int>(std::size(kCases)), 0);
    EXPECT_EQ(Colour(cell.fg, false) + Colour(cell.bg, true) + Styles(cell), "dd");
  }
}

// A terminal whose setaf takes direct colours (more than 256 of them) gets
// palette colours past 8 in the 38;5 form, never as a direct value.
TEST_F(ColourTest, DirectColourSetafIsNotGivenPaletteIndexes) {
  TestWin win(20, 3, 0, 1, "direct");
  Display* d = AddDisplay(20, 4, "xterm-256color",
                          "Co#16777216:RGB:AF=\\E[38;2;%p1%{65536}%/%d;%p1%{256}%/%{255}%&%d;%p1%{255}%&%dm:");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->color_depth, COLORS_RGB);
  Show(d, d->canvas_list, win.w);
  win.Feed("\033[H\033[38;5;196mA\033[38;2;1;2;3mB\033[31mC\033[m");
  Settle();
  EXPECT_EQ(Colour(Term(d)->Cell(0, 0).fg, false), "i196");
  EXPECT_EQ(Colour(Term(d)->Cell(1, 0).fg, false), "r1,2,3");
  EXPECT_EQ(Colour(Term(d)->Cell(2, 0).fg, false), "r0,0,1") << "setaf 1 in its direct form";
}

// Underline styles: drawn through Smulx where the terminal has it, as a
// plain underline elsewhere; ending the underline ends the style.
TEST_F(ColourTest, UnderlineStylesWhereTheTerminalHasSmulx) {
  TestWin win(20, 3, 0, 1, "styles");
  Display* styled = AddDisplay(20, 4, "xterm-256color", "Smulx=\\E[4\\072%p1%dm:");
  Display* plain = AddDisplay(20, 4, "xterm-256color");
  ASSERT_TRUE(styled && plain);
  for (Display* d : {styled, plain}) Show(d, d->canvas_list, win.w);
  win.Feed("\033[H\033[4:3mA\033[4:2mB\033[4mC\033[24mD\033[4:3mE\033[mF\033[21mG\033[m");
  Settle();
  const std::string want_styled[] = {"u3", "u2", "u1", "", "u3", "", "u2"};
  for (int x = 0; x < 7; x++) {
    EXPECT_EQ(Styles(Term(styled)->Cell(x, 0)), want_styled[x]) << "column " << x;
    EXPECT_EQ(Styles(Term(plain)->Cell(x, 0)), want_styled[x].empty() ? "" : "u1") << "column " << x;
  }
}

// Erasing with a 24-bit background: the cleared cells take the exact
// colour, on a terminal that erases with the current background and on one
// that gets blanks drawn instead.
TEST_F(ColourTest, BackgroundColourEraseKeepsTheExtendedColour) {
  TestWin win(20, 3, 0, 1, "bce");
  win.w->bce = 1;
  Display* erases = AddDisplay(20, 4, "xterm-256color", "Tc:");
  Display* draws = AddDisplay(20, 4, "xterm-256color", "Tc:ut@:be@:");
  ASSERT_TRUE(erases && draws);
  EXPECT_TRUE(CapFlag(erases, T_be));
  EXPECT_FALSE(CapFlag(draws, T_be));
  for (Display* d : {erases, draws}) Show(d, d->canvas_list, win.w);
  win.Feed("\033[H\033[48;2;0;0;200m\033[2J\033[38;5;99mA\033[2;3H\033[K\033[m");
  Settle();
  const mline* ml = &win.w->lines[1];
  EXPECT_EQ(ml->colorx[2 * 5 + 1], CX_RGB | 200);
  for (Display* d : {erases, draws}) {
    SCOPED_TRACE(d == erases ? "erases" : "draws blanks");
    EXPECT_EQ(Colour(Term(d)->Cell(5, 1).bg, true), "r0,0,200");
    EXPECT_EQ(Colour(Term(d)->Cell(15, 2).bg, true), "r0,0,200");
    EXPECT_EQ(Colour(Term(d)->Cell(0, 0).fg, false), "i99");
    EXPECT_EQ(Colour(Term(d)->Cell(0, 0).bg, true), "r0,0,200");
  }
}

}  // namespace
