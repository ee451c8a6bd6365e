/*
 * Checks what the display layer sends to a terminal, in two ways. One way compares bytes: a test
 * builds a display with Make from a terminal name and capability overrides, calls a drawing
 * routine, and compares what Take() hands back with the expected sequence. The other way lets
 * libvterm interpret the output behind a pseudo-terminal and compares the rendered cells. The
 * routines work on the global display, which tracks cursor, rendition, region and modes, so tests
 * also set or read those fields directly. Setup output has to be taken before the step under test,
 * or it ends up in the comparison.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "display/draw.h"
#include "display/termcap.h"
#include "display/termext.h"
#include "unit/display/fixture.h"
#include "vt/cells.h"

namespace {

class DrawTest : public DisplayTest {};

struct Motion {
  const char* what;
  int x1, y1;  // terminal cursor before (x1 = 80: pending wrap)
  // The target column may equal the width: 80 on an 80-column display means the last column, 79.
  int x2, y2;
  // Scrolling region in zero-based rows, both ends included; 0 to 23 is the whole screen.
  int top, bot;
  // The exact bytes wanted; an empty string means that no motion is sent.
  const char* want;
};

// Which motion the cost rule picks, on xterm-256color at 80x24 (cm is
// "\E[r;cH", so relative motion wins only when it is shorter).
TEST_F(DrawTest, CursorMotionPicksCheapestBytes) {
  // Worked costs: from (10,5) to (0,6) absolute motion is "\E[7;1H", 6 bytes, against 2 for
  // "\r\n". From (5,5), two rows down costs 2 bytes as line feeds and 4 as "\E[2B", so line feeds
  // win; four rows down costs 4 either way, and the tie goes to DO. Line feeds and relative moves
  // depend on a known start, so an unknown row (-1) leaves absolute motion as the choice.
  const Motion cases[] = {
      {"cr and do instead of cm", 10, 5, 0, 6, 0, 23, "\r\n"},
      {"pending wrap forces absolute motion", 80, 3, 5, 4, 0, 23, "\033[5;6H"},
      {"pending wrap: carriage return still works", 80, 3, 0, 4, 0, 23, "\r\n"},
      {"parameterised right beats single steps", 0, 0, 3, 0, 0, 23, "\033[3C"},
      {"one step left is a backspace", 5, 2, 4, 2, 0, 23, "\b"},
      {"one step up", 5, 5, 5, 4, 0, 23, "\033[A"},
      {"parameterised up", 5, 5, 5, 1, 0, 23, "\033[4A"},
      {"home", 5, 5, 0, 0, 0, 23, "\033[H"},
      {"two line feeds beat DO", 5, 5, 5, 7, 0, 23, "\n\n"},
      {"DO when as cheap as single steps", 5, 5, 5, 9, 0, 23, "\033[4B"},
      {"unknown row: absolute", 3, -1, 2, 3, 0, 23, "\033[4;3H"},
      {"crossing the scrolling region: absolute", 0, 12, 0, 3, 5, 10, "\033[4;1H"},
      {"below the region, moving down: relative", 0, 12, 0, 13, 5, 10, "\n"},
      {"target column = width is the last column", 0, 2, 80, 2, 0, 23, "\033[79C"},
      {"already there", 5, 5, 5, 5, 0, 23, ""},
  };
  ASSERT_TRUE(Make("xterm-256color"));
  for (const Motion& m : cases) {
    // The tracked position and region are planted without sending anything, so the only bytes
    // Take() returns are those of the motion itself, and one display can serve all the cases.
    display->x = m.x1;
    display->y = m.y1;
    display->top = m.top;
    display->bot = m.bot;
    GotoPos(m.x2, m.y2);
    EXPECT_EQ(Visible(Take()), Visible(m.want)) << m.what;
    // The tracked column must be the clamped one: a target of 80 is recorded as 79, not as a
    // pending wrap.
    EXPECT_EQ(display->x, m.x2 == 80 ? 79 : m.x2) << m.what;
    EXPECT_EQ(display->y, m.y2) << m.what;
  }
}

TEST_F(DrawTest, CursorMotionRewritesCharactersWhenCheaper) {
  ASSERT_TRUE(Make("xterm-256color"));
  // The model supplies the text of the row, so that GotoPos can print characters it passes over
  // again instead of sending a motion; the rewrites counter shows that it was asked.
  TextModel m{{"abcdefgh"}};
  ShowText(&m);
  GotoPos(2, 0);  // "ab" costs 2, "\E[2C" 4
  EXPECT_EQ(Take(), "ab");
  EXPECT_EQ(m.rewrites, 1);
  // Only the tracked column changes here, so the next motion is costed from column 7, where six
  // steps left need a parameterised sequence.
  display->x = 7;
  GotoPos(1, 0);  // carriage return and "a" (2) beat "\E[6D" (4)
  EXPECT_EQ(Take(), "\ra");
  EXPECT_EQ(display->x, 1);
}

TEST_F(DrawTest, MotionWithoutMoveStandoutSwitchesRenditionOff) {
  // Without ms the terminal does not promise that the cursor can move while attributes are on, so
  // GotoPos has to end bold first.
  ASSERT_TRUE(Make("xterm-256color", "ms@:"));
  SetRendition(mchar{' ', A_BD, 0, 0, 0});
  Take();
  GotoPos(0, 5);
  std::string out = Take();
  std::string me = CapStr(display, T_me);
  // The position matters as well as the presence: the reset has to be the very first thing sent,
  // ahead of any motion bytes.
  EXPECT_EQ(out.substr(0, me.size()), me);
  EXPECT_EQ(display->rend.attr, 0);
}

// vt100 without xn: writing the last column would wrap, so the bottom
// right corner of the scrolling region is withheld.
TEST_F(DrawTest, LastColumnWithoutLPIsWithheldAtRegionBottom) {
  ASSERT_TRUE(Make("vt100", "xn@:"));
  // The precondition of the test: removing xn must leave the display without LP, otherwise the
  // corner would simply be written.
  ASSERT_FALSE(CapFlag(display, T_LP));
  PutChar(mchar{'Z', 0, 0, 0, 0}, 79, 23);
  std::string sent = Take();
  EXPECT_EQ(sent.find('Z'), std::string::npos) << Visible(sent);
  // The withheld character lives in lastpos_char while lastpos_pending is set; a later scroll of
  // the region takes it from there.
  EXPECT_EQ(display->lastpos_pending, 1);
  EXPECT_EQ(display->lastpos_char.image, 'Z');

  // Scrolling the region draws it, which scrolls by itself: no line feed.
  ScrollV(0, 0, 79, 23, 1, 0);
  sent = Take();
  ASSERT_NE(sent.find('Z'), std::string::npos) << Visible(sent);
  // The search begins at the Z, so line feeds used to reach the corner do not count. One after it
  // would scroll the region a second time.
  EXPECT_EQ(sent.find('\n', sent.find('Z')), std::string::npos) << Visible(sent);
  EXPECT_EQ(display->lastpos_pending, 0);
}

TEST_F(DrawTest, LastColumnWithoutLPElsewhereMovesBack) {
  ASSERT_TRUE(Make("vt100", "xn@:"));
  // Row 10 is not the bottom of the region, so the wrap after column 79 scrolls nothing and the
  // character can be sent at once.
  PutChar(mchar{'Y', 0, 0, 0, 0}, 79, 10);
  std::string sent = Take();
  EXPECT_EQ(sent[0 + sent.find('Y')], 'Y');
  EXPECT_GT(sent.size(), 1u) << "the cursor must be moved back after the wrap";
  // The tracked cursor must agree with the terminal after the move back: still on the cell just
  // written, not at the start of row 11.
  EXPECT_EQ(display->x, 79);
  EXPECT_EQ(display->y, 10);
  EXPECT_EQ(display->lastpos_pending, 0);
}

TEST_F(DrawTest, FullClearUsesClearScreen) {
  ASSERT_TRUE(Make("xterm-256color"));
  // A start away from the origin proves that ClearAll itself sets the tracked cursor to 0,0.
  display->x = 7;
  display->y = 3;
  ClearAll();
  EXPECT_EQ(Visible(Take()), Visible(CapStr(display, T_cl)));
  EXPECT_EQ(display->x, 0);
  EXPECT_EQ(display->y, 0);
}

TEST_F(DrawTest, FullClearWithAutonukeDiscardsPendingOutput) {
  ASSERT_TRUE(Make("xterm-256color"));
  display->auto_nuke = 1;
  // This text is queued but not yet flushed, which is why ClearAll can still throw it away.
  AddStr("stale output");
  ClearAll();
  std::string sent = Take();
  EXPECT_EQ(sent.find("stale"), std::string::npos);
  std::string cl = CapStr(display, T_cl);
  ASSERT_GE(sent.size(), cl.size());
  // Only the end of the output is fixed: other sequences may come before the clear, but nothing
  // may follow it.
  EXPECT_EQ(sent.substr(sent.size() - cl.size()), cl);
}

TEST_F(DrawTest, DefaultColourWithoutOpOrAXResetsAndResendsAttributes) {
  // With op and AX both removed there is no way to return to the default colour alone. The full
  // reset me does it, but also ends bold, so md has to follow.
  ASSERT_TRUE(Make("xterm-256color", "op@:AX@:"));
  ASSERT_TRUE(display->hascolor);
  // Colours are stored XORed with 9, so that 0 stands for the default: red is 1 ^ 9, which is 8.
  SetRendition(mchar{' ', A_BD, 0, 1 ^ 9, 0});
  Take();
  SetRendition(mchar{' ', A_BD, 0, 0, 0});
  EXPECT_EQ(Visible(Take()), Visible(std::string(CapStr(display, T_me)) + CapStr(display, T_md)));
}

TEST_F(DrawTest, RedundantStatesSendNothing) {
  ASSERT_TRUE(Make("xterm-256color"));
  mchar red{' ', A_US, 0, 1 ^ 9, 0};
  SetRendition(red);
  // Makes sure the first call really sent something; otherwise the silence checked below would
  // prove nothing.
  EXPECT_FALSE(Take().empty());
  SetRendition(red);
  // These values are the ones a fresh display already has. Each setter compares its argument with
  // the tracked state and sends nothing when they agree.
  InsertMode(0);
  CursorVisibility(0);
  MouseMode(0);
  ChangeScrollRegion(0, 23);
  EXPECT_EQ(Take(), "");
}

TEST_F(DrawTest, ModeSetters) {
  ASSERT_TRUE(Make("xterm-256color"));
  MouseMode(1000);
  EXPECT_EQ(Take(), "\033[?1006h\033[?1000h") << "kmous says SGR reports";
  MouseMode(1002);
  // Changing the tracking mode switches the old one off before the new one on. The SGR report
  // format chosen earlier stays in force and is not sent again.
  EXPECT_EQ(Take(), "\033[?1000l\033[?1002h");
  // A negative value hides the cursor (vi) and 0 brings back the normal one (ve).
  CursorVisibility(-1);
  EXPECT_EQ(Take(), CapStr(display, T_vi));
  CursorVisibility(0);
  EXPECT_EQ(Take(), CapStr(display, T_ve));
  InsertMode(1);
  EXPECT_EQ(Take(), CapStr(display, T_im));
  KeypadMode(1);
  CursorkeysMode(1);
  EXPECT_EQ(Take(), "") << "the terminal stays in application mode";
  EXPECT_EQ(display->keypad, 1);

  // A second Make gives a new current display, so the modes set above do not carry over into this
  // part.
  ASSERT_TRUE(Make("vt100"));
  MouseMode(1000);
  EXPECT_EQ(Take(), "");
  EXPECT_EQ(display->mouse, 0) << "no mouse tracking without XT or Km";
}

TEST_F(DrawTest, Colour256To16) {
  // Pairs of 256-colour index and expected 16-colour index. Indexes below 16 stay as they are. The
  // cube starts at 16 and counts 36 per red, 6 per green and 1 per blue level: 196 is 16 + 36*5,
  // full red, and gives 9; 46 is 16 + 6*5, full green, and gives 10. The greys from 232 to 255
  // spread over 0, 8, 7 and 15.
  const int cases[][2] = {{5, 5}, {196, 9}, {21, 12}, {238, 8}, {244, 7}, {16, 0}, {231, 15}, {232, 0}, {255, 15}, {46, 10}};
  for (auto& c : cases) EXPECT_EQ(color256to16(c[0]), c[1]) << c[0];
}

TEST_F(DrawTest, ScrollingPartOfTheCanvasColumnsRedraws) {
  ASSERT_TRUE(Make("xterm-256color"));
  TextModel m{{"row0", "row1", "row2"}};
  ShowText(&m);
  // Columns 10 to 79 are not the full width. Deleting a line would also move columns 0 to 9, so
  // without margins the rectangle is only noted for a later repaint.
  ScrollV(10, 0, 79, 23, 1, 0);
  // Drawn once when the pass ends, not for each line scrolled.
  ScrollV(10, 0, 79, 23, 1, 0);
  EXPECT_EQ(m.redisplays, 0);
  // Ends the pass: this draws the noted area from the model, which is when redisplays first rises.
  RepaintDeferred();
  std::string sent = Take();
  EXPECT_GT(m.redisplays, 0);
  EXPECT_EQ(sent.find(CapStr(display, T_dl)), std::string::npos) << Visible(sent);
}

// A region beside another scrolls between left and right margins only
// when the terminal says it has them and that is cheaper than drawing the
// moved rows again; the margins hold for that one scroll.
TEST_F(DrawTest, PartialWidthScrollBetweenMargins) {
  struct Case {
    const char* what;
    const char* incap;
    // Zero-based rectangle with both ends included; n is the number of lines, positive for up and
    // negative for down.
    int xs, ys, xe, ye, n;
    const char* want;  // null: drawn again, no margins
  };
  // The first case traced: rows 0 to 9 become the region "1;10r" and columns 0 to 39 the margins
  // "1;40s", both counted from 1. A line feed on the bottom row then moves the half up by one, and
  // mode 69 is switched off again. Downward scrolls use reverse feeds from the top row, and eight
  // lines up use one delete of 8 lines there. The three-column case covers just 6 cells, fewer
  // than the bytes the margins would cost.
  const Case cases[] = {
      {"left half up one", "DECSLRM:", 0, 0, 39, 9, 1,
       "\033[1;10r\033[?69h\033[1;40s\033[10;1H\n\033[?69l"},
      {"right half down two: reverse feeds", "DECSLRM:", 41, 2, 79, 11, -2,
       "\033[3;12r\033[?69h\033[42;80s\033[3;42H\033M\033M\033[?69l"},
      {"many lines up: deleted at the top", "DECSLRM:", 20, 0, 59, 22, 8,
       "\033[1;23r\033[?69h\033[21;60s\033[1;21H\033[8M\033[?69l"},
      {"without the capability", "", 0, 0, 39, 9, 1, nullptr},
      {"capability switched off", "DECSLRM@:", 0, 0, 39, 9, 1, nullptr},
      {"three columns: drawing is cheaper", "DECSLRM:", 0, 0, 2, 1, 1, nullptr},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Make("xterm-256color", c.incap)) << c.what;
    TextModel m{{"row0", "row1", "row2"}};
    ShowText(&m);
    // A known start away from the target, so that the motion to the scrolling row appears in the
    // output.
    display->x = display->y = 5;
    ScrollV(c.xs, c.ys, c.xe, c.ye, c.n, 0);
    std::string sent = Take();
    if (c.want) {
      EXPECT_EQ(Visible(sent), Visible(c.want)) << c.what;
      EXPECT_EQ(m.redisplays, 0) << c.what;
      // The cursor is where the scroll left it; the scrolling region stays.
      EXPECT_EQ(display->x, c.xs) << c.what;
      // A single line up is a line feed on the bottom row, so the cursor ends at ye; several lines
      // up, or any lines down, are done from the top row and end at ys.
      EXPECT_EQ(display->y, c.n > 1 || c.n < 0 ? c.ys : c.ye) << c.what;
      EXPECT_EQ(display->top, c.ys) << c.what;
      EXPECT_EQ(display->bot, c.ye) << c.what;
    } else {
      // The deferred drawing is forced out and added to the output, so that the search for margins
      // covers the repaint too.
      RepaintDeferred();
      sent += Take();
      EXPECT_EQ(sent.find("\033[?69h"), std::string::npos) << c.what << ": " << Visible(sent);
      EXPECT_GT(m.redisplays, 0) << c.what;
    }
    // FreeDisplay works on the current display, so each one in the list is made current before it
    // is freed. The next case then starts with an empty list.
    while (displays) {
      display = displays;
      FreeDisplay();
    }
  }
}

// A move that meets cells waiting for the repaint would carry stale
// content out of them: it is left out and the repaint covers it too; a
// move elsewhere is sent.
TEST_F(DrawTest, MoveMeetingADeferredRepaintWidensIt) {
  ASSERT_TRUE(Make("xterm-256color"));
  TextModel m{{"row0", "row1", "row2"}};
  ShowText(&m);
  Display* D = display;
  // Half the width and no margin capability: the rectangle 0,0 to 39,9 waits for the repaint.
  ScrollV(0, 0, 39, 9, 1, 0);
  EXPECT_EQ(Visible(Take()), "");
  // Rows 5 to 9 of this full-width scroll still wait to be drawn. Moving them would carry old text
  // upwards, so the waiting area grows to the box around both rectangles, 0,0 to 79,15.
  ScrollV(0, 5, 79, 15, 1, 0);
  EXPECT_EQ(Visible(Take()), "") << "left out";
  EXPECT_EQ((std::array<int, 4>{D->repaint_xs, D->repaint_ys, D->repaint_xe, D->repaint_ye}),
            (std::array<int, 4>{0, 0, 79, 15}));
  // Rows 18 to 23 lie wholly below the waiting box, so this scroll is sent at once and leaves the
  // box as it is.
  ScrollV(0, 18, 79, 23, 1, 0);
  EXPECT_NE(Visible(Take()), "") << "rows below it scroll";
  EXPECT_EQ(m.redisplays, 0);
  EXPECT_TRUE(RepaintDeferred());
  EXPECT_GT(m.redisplays, 0);
  EXPECT_FALSE(RepaintDeferred()) << "drawn once";
}

// Many lines scrolling between margins in one pass stop once they have cost
// what the one repaint at its end costs; the next pass uses margins again.
TEST_F(DrawTest, ManyScrollsInOnePassWaitForTheRepaint) {
  ASSERT_TRUE(Make("xterm-256color", "DECSLRM:"));
  TextModel m{{"row0", "row1", "row2"}};
  ShowText(&m);
  int between = 0;
  for (int i = 0; i < 40; i++) {
    ScrollV(0, 0, 39, 9, 1, 0);
    // Taking the output on each turn lets every scroll be judged by its own bytes: margins used,
    // or left to the repaint.
    if (Take().find("\033[?69h") != std::string::npos) between++;
  }
  // The bounds leave the exact budget open: more than one scroll has to go through the margins,
  // and at least one of the forty has to wait.
  EXPECT_GT(between, 1);
  EXPECT_LT(between, 40);
  EXPECT_TRUE(RepaintDeferred());
  // Drops the repaint's bytes, so that the final check sees only the scroll of the new pass.
  Take();
  ScrollV(0, 0, 39, 9, 1, 0);
  EXPECT_NE(Take().find("\033[?69h"), std::string::npos) << "a new pass";
}

TEST_F(DrawTest, ScrollByTheRegionHeightClears) {
  ASSERT_TRUE(Make("xterm-256color"));
  display->x = display->y = 5;
  // Moving 24 rows by 24 lines leaves nothing to keep, so the whole screen is cleared instead of
  // scrolled.
  ScrollV(0, 0, 79, 23, 24, 0);
  EXPECT_EQ(Visible(Take()), Visible(CapStr(display, T_cl)));
}

TEST_F(DrawTest, LineDrawingFallsBackToAscii) {
  ASSERT_TRUE(Make("vt100", "ac@:as@:ae@:"));
  // The low three bits of each letter give it a column of its own between 10 and 15: 'x' (0x78)
  // goes to 10 and 'm' (0x6d) to 15. No character overwrites another.
  for (char c : std::string("lqkxmj")) PutChar(mchar{static_cast<unsigned char>(c), 0, '0', 0, 0}, 10 + (c & 7), 3);
  std::string sent = Take();
  for (char c : std::string("+-|")) EXPECT_NE(sent.find(c), std::string::npos) << Visible(sent);
  EXPECT_EQ(sent.find('q'), std::string::npos) << Visible(sent);
}

TEST_F(DrawTest, OutputTranslationTable) {
  // In the XC value, B names the character set, "<%>" is the template around a translated
  // character, and each pair after it maps one character to its replacement. So 'a' becomes "<A>",
  // while 'c' has no pair and is sent bare.
  ASSERT_TRUE(Make("vt100", "XC=B<%>,aA,bB:"));
  PutChar(mchar{'a', 0, 0, 0, 0}, 0, 0);
  PutChar(mchar{'b', 0, 0, 0, 0}, 1, 0);
  PutChar(mchar{'c', 0, 0, 0, 0}, 2, 0);
  EXPECT_EQ(Visible(Take()), Visible("<A><B>c"));
}

TEST_F(DrawTest, Utf8DisplayEncodesCharacters) {
  ASSERT_TRUE(Make("xterm-256color"));
  display->encoding = 8;
  // The code point is split over two fields, low byte 0x2d in the image and high byte 0x4e in the
  // font; the last field marks the character as double width, which is why the cursor advances by
  // 2.
  PutChar(mchar{0x2d, 0, 0x4e, 0, 0x2d}, 0, 0);  // U+4E2D, double width
  EXPECT_EQ(Take(), "\xe4\xb8\xad");
  EXPECT_EQ(display->x, 2);
  PutChar(mchar{0xe9, 0, 0, 0, 0}, 2, 0);
  EXPECT_EQ(Take(), "\xc3\xa9");
  // AddStr encodes as well: each byte above 0x7f is taken as a code point, so 0xe9 becomes the two
  // bytes c3 a9.
  AddStr("\xe9t\xe9");
  EXPECT_EQ(Take(), "\xc3\xa9t\xc3\xa9");
}

// A string written at once sends the bytes, and leaves the cursor and the
// withheld last position, that writing it a character at a time would.
TEST_F(DrawTest, StringWrittenAtOnceMatchesCharacterByCharacter) {
  struct Case {
    const char* what;
    const char* term;
    const char* incap;
    int encoding;
    int x, y;
    mchar rend;
    bool insert;
    const char* text;
  };
  // The start columns are chosen around the margin: ten characters from column 70 end exactly on
  // column 79, while thirteen from 75 run past it. On the vt100 without xn, eight from 72 on the
  // bottom row put the last one in the withheld corner.
  const Case cases[] = {
      {"plain text mid-line", "xterm-256color", nullptr, 0, 3, 4, {}, false, "hello, world"},
      {"reaches the last column", "xterm-256color", nullptr, 0, 70, 4, {}, false, "0123456789"},
      {"runs past the last column", "xterm-256color", nullptr, 0, 75, 4, {}, false, "0123456789abc"},
      {"last column of the bottom row", "vt100", "xn@:", 0, 72, 23, {}, false, "01234567"},
      {"last column elsewhere without xn", "vt100", "xn@:", 0, 72, 10, {}, false, "0123456789"},
      {"with attributes and colour", "xterm-256color", nullptr, 0, 0, 0, {' ', A_BD | A_US, 0, 0x21, 0}, false,
       "bold and underlined"},
      {"insert mode is left", "xterm-256color", nullptr, 0, 5, 5, {}, true, "inserted"},
      {"line drawing set", "vt100", nullptr, 0, 5, 5, {' ', 0, '0', 0, 0}, false, "lqqk"},
      {"translation table", "vt100", "XC=B<%>,aA,bB:", 0, 0, 0, {}, false, "abcab c"},
      {"controls and high bytes", "xterm-256color", nullptr, 0, 0, 2, {}, false, "a\x7f" "b\x01" "c\xe9" "d"},
      {"UTF-8 display", "xterm-256color", nullptr, 8, 0, 1, {}, false, "caf\xe9 au lait"},
      {"UTF-8 display at the right margin", "xterm-256color", nullptr, 8, 76, 23, {}, false, "na\xefve"},
  };
  for (const Case& c : cases) {
    // Index 0 holds the run made a character at a time, which serves as the reference, and index 1
    // the run made with one call.
    std::string out[2];
    int x[2], y[2], pending[2], image[2];
    for (int bulk = 0; bulk < 2; bulk++) {
      ASSERT_TRUE(Make(c.term, c.incap)) << c.what;
      display->encoding = c.encoding;
      GotoPos(c.x, c.y);
      SetRendition(c.rend);
      if (c.insert) InsertMode(1);
      // Discards the output of the setup, so that only the bytes of the text itself are compared.
      Take();
      int n = static_cast<int>(std::strlen(c.text));
      if (bulk)
        PUTSTRLP(c.text, n);
      else
        for (int i = 0; i < n; i++) PUTCHARLP(static_cast<unsigned char>(c.text[i]));
      out[bulk] = Take();
      x[bulk] = display->x;
      y[bulk] = display->y;
      pending[bulk] = display->lastpos_pending;
      image[bulk] = display->lastpos_char.image;
      // Each run needs a fresh display: a cursor, rendition or withheld character left by the
      // first would change what the second sends.
      FreeDisplay();
    }
    EXPECT_EQ(Visible(out[1]), Visible(out[0])) << c.what;
    EXPECT_EQ(x[1], x[0]) << c.what;
    EXPECT_EQ(y[1], y[0]) << c.what;
    EXPECT_EQ(pending[1], pending[0]) << c.what;
    EXPECT_EQ(image[1], image[0]) << c.what;
  }
}

TEST_F(DrawTest, AddStrnCutsOrPads) {
  ASSERT_TRUE(Make("vt100"));
  // The number is a field width: shorter text is padded with blanks, longer text is cut.
  AddStrn("ab", 5);
  EXPECT_EQ(Take(), "ab   ");
  AddStrn("abcdefg", 5);
  EXPECT_EQ(Take(), "abcde");
  // Null and empty capability strings are accepted and send nothing, so callers need not test for
  // a missing capability.
  AddCStr(nullptr);
  AddCStr("");
  AddCStr2(nullptr, 3);
  EXPECT_EQ(Take(), "");
}

// ---- rendered through a pseudo-terminal by libvterm ----

class RenderTest : public DisplayTest {
 protected:
  VtScreen vt_{20, 5};
  // A title sequence used as an end marker: the terminal consumes it without changing any cell.
  const std::string kEnd = "\033]0;end\007";

  // The display writes to the pseudo-terminal's slave end while vt_ reads the other. Call this
  // first in each test, since the other helpers need a current display.
  void Start() {
    ASSERT_TRUE(Make("xterm-256color", nullptr, 20, 5, vt_.ReleaseSlave()));
    InitTerm(1);
  }
  // Bytes arrive in order, so once the marker has been read, everything drawn before it has been
  // rendered. Reading cells without this step could catch a half-drawn screen.
  void Sync() {
    AddStr(kEnd.c_str());
    Flush();
    ASSERT_TRUE(vt_.ReadUntil(kEnd)) << Visible(vt_.Received());
  }
  void Text(int x, int y, const std::string& s, unsigned char attr = 0, unsigned char color = 0) {
    for (size_t i = 0; i < s.size(); i++)
      PutChar(mchar{static_cast<unsigned char>(s[i]), attr, 0, color, 0}, x + static_cast<int>(i), y);
  }
  void Rows(const std::vector<std::string>& rows) {
    for (size_t y = 0; y < rows.size(); y++) Text(0, static_cast<int>(y), rows[y]);
  }
  void ExpectRows(const std::vector<std::string>& want) {
    for (size_t y = 0; y < want.size(); y++) {
      std::string w = want[y];
      // The terminal returns rows at full width, so expected rows are padded with blanks to 20
      // columns. Rows beyond the end of the list are not checked.
      w.resize(20, ' ');
      EXPECT_EQ(vt_.Row(static_cast<int>(y)), w) << "row " << y;
    }
  }
};

TEST_F(RenderTest, TextAttributesAndColours) {
  Start();
  Text(0, 0, "Hello", A_BD);
  Text(5, 2, "red", 0, 1 ^ 9);
  Text(17, 4, "end");
  Sync();
  ExpectRows({"Hello", "", "     red", "", "                 end"});
  EXPECT_TRUE(vt_.Cell(0, 0).attrs.bold);
  EXPECT_FALSE(vt_.Cell(5, 0).attrs.bold);
  VTermScreenCell r = vt_.Cell(5, 2);
  // The colour is a union, so its kind has to be checked before the index is read.
  ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&r.fg));
  EXPECT_EQ(r.fg.indexed.idx, 1);
}

TEST_F(RenderTest, ScrollRegionUpAndDown) {
  Start();
  Rows({"r0", "r1", "r2", "r3", "r4"});
  // Only rows 1 to 3 move: r1 is lost, r2 and r3 go up, row 3 turns blank, and r0 and r4 lie
  // outside the region.
  ScrollV(0, 1, 19, 3, 1, 0);
  Sync();
  ExpectRows({"r0", "r2", "r3", "", "r4"});
  // Down by two over the full screen: the blank row and r4 fall off the bottom, and two blank rows
  // come in at the top.
  ScrollV(0, 0, 19, 4, -2, 0);
  Sync();
  ExpectRows({"", "", "r0", "r2", "r3"});
}

TEST_F(RenderTest, InsertDeleteAndClear) {
  Start();
  Rows({"abcdefgh", "0123456789", "keep this line", "xxxxxxxxxxxxxxxxxxxx"});
  ScrollH(0, 2, 19, 2, 0, nullptr);   // delete "cd"
  ScrollH(1, 0, 19, -3, 0, nullptr);  // insert three blanks
  // The rest of the row moves right from column 4 to make room, so "keep this" turns into "keepQ
  // this".
  InsChar(mchar{'Q', 0, 0, 0, 0}, 4, 19, 2, nullptr);
  // Clears columns 5 to 9 of row 3 only: five x's stay on the left and ten on the right.
  ClearArea(5, 3, -1, -1, 9, 3, 0, 0);
  Sync();
  ExpectRows({"abefgh", "   0123456789", "keepQ this line", "xxxxx     xxxxxxxxxx"});
}

TEST_F(RenderTest, AutomaticWrapAtRegionBottomScrolls) {
  Start();
  // The last row holds 19 characters, so the '9' written next fills column 19 and the cursor
  // stands at the wrap.
  Rows({"a", "b", "c", "d", "0123456789012345678"});
  PutChar(mchar{'9', 0, 0, 0, 0}, 19, 4);
  // Column 20 equals the width, which means a wrap is pending. On the bottom row that wrap scrolls
  // the region by one: "a" is lost and W starts the new last row.
  WrapChar(mchar{'W', 0, 0, 0, 0}, 20, 4, 0, 0, 19, 4, 0);
  Sync();
  ExpectRows({"b", "c", "d", "01234567890123456789", "W"});
}

TEST_F(RenderTest, LineDrawingAndUtf8) {
  Start();
  display->encoding = 8;
  PutChar(mchar{0x00, 0, 0x25, 0, 0}, 0, 0);  // U+2500
  PutChar(mchar{0x2d, 0, 0x4e, 0, 0x2d}, 2, 0);
  Sync();
  EXPECT_EQ(vt_.Cell(0, 0).chars[0], 0x2500u);
  EXPECT_EQ(vt_.Cell(2, 0).chars[0], 0x4e2du);
  EXPECT_EQ(vt_.Cell(2, 0).width, 2);
}

}  // namespace

namespace {

class StateTest : public DisplayTest {};

TEST_F(StateTest, NukePendingDiscardsAndRestoresTheModel) {
  ASSERT_TRUE(Make("xterm-256color"));
  // Every mode is given a value other than its default, because only such modes have to be sent
  // again after the discard.
  SetRendition(mchar{' ', A_BD, 0, 0, 0});
  ChangeScrollRegion(2, 10);
  MouseMode(1000);
  CursorVisibility(-1);
  CursorShape(4);
  Take();
  // The string is left without its terminator, as when output is cut off in the middle. The
  // terminal would swallow everything after it, so NukePending has to send the terminator before
  // it restores the modes.
  AddStr("\033]52;c;junk that must not reach the terminal");
  NukePending();
  std::string sent = Take();
  EXPECT_EQ(sent.find("junk"), std::string::npos);
  EXPECT_EQ(Visible(sent.substr(0, 2)), Visible("\033\\")) << "a clipboard write cut off is ended";
  for (const std::string& want : {std::string(CapStr(display, T_md)), std::string("\033[?1000h"),
                                  std::string(CapStr(display, T_vi)), std::string("\033[3;11r"),
                                  std::string("\033[4 q")})
    EXPECT_NE(sent.find(want), std::string::npos) << Visible(want) << " in " << Visible(sent);
  // The tracked state must come through unchanged, since later drawing relies on it matching the
  // terminal.
  EXPECT_EQ(display->top, 2);
  EXPECT_EQ(display->bot, 10);
  EXPECT_EQ(display->rend.attr, A_BD);
  EXPECT_EQ(display->mouse, 1000);
  EXPECT_EQ(display->cursor_shape, 4);
}

TEST_F(StateTest, FinitTermGivesTheTerminalBack) {
  VtScreen vt(80, 24);
  ASSERT_TRUE(Make("xterm-256color", nullptr, 80, 24, vt.ReleaseSlave()));
  InsertMode(1);
  MouseMode(1000);
  CursorShape(5);
  SetRendition(mchar{' ', A_US, 0, 0, 0});
  ChangeScrollRegion(3, 9);
  std::string te = CapStr(display, T_te);
  FinitTerm();
  EXPECT_EQ(Pending(display), 0) << "flushed";
  // Output passes through the pseudo-terminal, so the test waits for te before it looks for the
  // other sequences.
  ASSERT_TRUE(vt.ReadUntil(te));
  std::string sent = vt.Received();
  for (const std::string& want : {std::string(CapStr(display, T_ei)), std::string("\033[?1000l"),
                                  std::string(CapStr(display, T_Se)),
                                  std::string("\033[1;24r"), std::string("\r\n"), std::string(CapStr(display, T_te))})
    EXPECT_NE(sent.find(want), std::string::npos) << Visible(want) << " in " << Visible(sent);
  EXPECT_EQ(display->insert, 0);
  EXPECT_EQ(display->rend.attr, 0);
}

TEST_F(StateTest, CharsetDesignation) {
  ASSERT_TRUE(Make("xterm-256color", "G0:"));
  SetFont('0');
  EXPECT_EQ(Take(), "\033(0");
  SetFont('0');
  EXPECT_EQ(Take(), "");
  SetFont(0);
  EXPECT_EQ(Take(), CapStr(display, T_E0));
  // Values this small stand for two-byte sets, designated with "\E$(". The final byte is the value
  // plus 0x40: 3 gives 0x43, 'C'.
  SetFont(3);  // a two-byte set
  EXPECT_EQ(Take(), "\033$(C");
}

TEST_F(StateTest, ColouredEraseWithoutBackgroundEraseDrawsBlanks) {
  ASSERT_TRUE(Make("xterm-256color", "ut@:"));
  ASSERT_FALSE(CapFlag(display, T_be));
  display->x = display->y = 0;
  // Without background erase, clearing to the end of the line would leave the default background,
  // so the coloured cells have to be written as blanks.
  ClearLine(nullptr, 3, 70, 79, 1 ^ 9);  // red background
  std::string sent = Take();
  EXPECT_EQ(sent.find(CapStr(display, T_ce)), std::string::npos) << Visible(sent);
  EXPECT_NE(sent.find("\033[41m"), std::string::npos) << Visible(sent);
  // Columns 70 to 79 are ten cells. Asking for nine blanks in a row leaves open how the last
  // column is written.
  EXPECT_NE(sent.find(std::string(9, ' ')), std::string::npos) << Visible(sent);

  ASSERT_TRUE(Make("xterm-256color"));
  ClearLine(nullptr, 3, 70, 79, 1 ^ 9);
  sent = Take();
  EXPECT_NE(sent.find(CapStr(display, T_ce)), std::string::npos) << "with background erase: " << Visible(sent);
}

TEST_F(StateTest, ResizeDisplay) {
  ASSERT_TRUE(Make("xterm-256color"));
  EXPECT_EQ(ResizeDisplay(100, 30), -1);
  EXPECT_EQ(Take(), "") << "no capability, nothing sent";
  // A size that is already in force counts as success, even when the terminal cannot resize.
  EXPECT_EQ(ResizeDisplay(80, 24), 0);

  ASSERT_TRUE(Make("xterm-256color", "WS=\\E[8;%p1%d;%p2%dt:Z0=\\E[?3h:Z1=\\E[?3l:"));
  // Both WS and Z0 could give 132 columns; with the height unchanged, the short switch Z0 is used.
  EXPECT_EQ(ResizeDisplay(132, 24), 0);
  EXPECT_EQ(Take(), "\033[?3h");
  EXPECT_EQ(display->width, 132);
  // Neither 80 nor 132 columns, so WS is used. It takes the height first and the width second: 100
  // by 30 is sent as "8;30;100".
  EXPECT_EQ(ResizeDisplay(100, 30), 0);
  EXPECT_EQ(Take(), "\033[8;30;100t");
  EXPECT_EQ(display->width, 100);
  EXPECT_EQ(display->height, 30);
}

}  // namespace
