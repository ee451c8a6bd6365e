/*
 * Checks which bytes the row-drawing calls send and which cells end up changed on the terminal.
 * Row supplies hand-made cells to DisplayLine, while RefreshLine and ScrollV work from the
 * display's own state. Tests that need a rendered picture get a display from Terminal, which pumps
 * the start-up output away first; LastPosTest has no screen and reads the raw bytes with Take. The
 * display must exist before a draw call, since those calls act on the current display.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/globals.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/redisplay.h"
#include "unit/display/fanout_fixture.h"
#include "windows/tty.h"

namespace {

// A display row's worth of cells.
struct Row {
  // ml points into these vectors, so a copied Row would carry an ml that still refers to the
  // source's cells.
  std::vector<unsigned char> image, attr, font, color, fontx, attrx;
  std::vector<uint32_t> colorx;
  mline ml;
  // Each array has one cell more than the width: index w holds the mark for a line that continues.
  // Short text is padded with blanks, long text is cut at w, and the rendition arrays start as
  // zeros.
  Row(int w, const std::string& text) : image(static_cast<size_t>(w) + 1, ' '),
      attr(image.size()), font(image.size()), color(image.size()), fontx(image.size()),
      attrx(image.size()), colorx(2 * image.size()) {
    std::memcpy(image.data(), text.data(), std::min(text.size(), image.size() - 1));
    ml = mline{image.data(), attr.data(), font.data(), color.data(),
               fontx.data(), attrx.data(), colorx.data()};
  }
};

class RedisplayTest : public FanoutTest {
 protected:
  // A 20x5 display of the given terminal on its own libvterm screen.
  Display* Terminal(const char* term, const char* incap) {
    terms_.push_back(std::make_unique<TermScreen>(20, 5));
    Display* d = Make(term, incap, 20, 5, terms_.back()->ReleaseSlave());
    if (!d) return nullptr;
    GetTTY(d->tty_fd, &d->old_mode);
    d->new_mode = d->old_mode;
    InitTerm(1);
    disps_.push_back(d);
    // Takes the start-up bytes out of the buffer, so that Sent later shows just what the test
    // itself caused.
    Term(d)->Pump(d);
    return d;
  }
  // Looks at the waiting bytes without removing them, unlike Take.
  std::string Sent(Display* d) { return std::string(d->out_buf, static_cast<size_t>(Pending(d))); }
};

TEST_F(RedisplayTest, UnchangedRowSendsNothing) {
  Display* d = Terminal("xterm-256color", nullptr);
  ASSERT_TRUE(d);
  Row r(20, "same text");
  DisplayLine(&r.ml, &r.ml, 1, 0, 19);
  EXPECT_EQ(Sent(d), "");
  Row other(20, "same tExt");
  DisplayLine(&r.ml, &other.ml, 1, 0, 19);
  Term(d)->Pump(d);
  // Column 5 reads blank because the 't' was merely claimed as already drawn and never sent;
  // column 6 is the one cell that differs.
  EXPECT_EQ(Term(d)->Row(1).substr(5, 2), " E") << "only the differing cell is drawn";
}

TEST_F(RedisplayTest, ContinuedLineSendsItsLastCellAlways) {
  Display* d = Terminal("xterm-256color", nullptr);
  ASSERT_TRUE(d);
  Row r(20, "01234567890123456789");
  r.image[20] = 0;  // the line continues on the next one
  DisplayLine(&r.ml, &r.ml, 1, 0, 19);
  // Old and new row are the same object, so a comparison alone would send nothing; the mark in
  // cell 20 forces the '9' of column 19 out.
  EXPECT_EQ(Sent(d).back(), '9') << Visible(Sent(d));
}

struct LastPosCase {
  const char* name;
  const char* incap;  // a terminal that cannot stay in the last column
  bool withheld;      // the bottom-right cell waits for a scroll
};

class LastPosTest : public RedisplayTest, public ::testing::WithParamInterface<LastPosCase> {};

// Writing the bottom-right cell of the scrolling region would scroll such a
// terminal.  (libvterm always stays in the last column, so the bytes are
// checked here.)
TEST_P(LastPosTest, BottomRightCellDoesNotScroll) {
  const LastPosCase& c = GetParam();
  Display* d = Make("vt100", c.incap, 20, 5);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->bot, 4);
  // The text is exactly 20 characters and has its one 'Z' in column 19, so finding a 'Z' in the
  // output means the corner cell was sent.
  Row bottom(20, "bottom row ending iZ");
  DisplayLine(nullptr, &bottom.ml, 4, 0, 19);
  std::string out = Take();
  EXPECT_EQ(d->lastpos_pending, c.withheld ? 1 : 0);
  if (!c.withheld) {
    EXPECT_NE(out.find("\033[4h"), std::string::npos) << "the last cells are inserted: " << Visible(out);
    EXPECT_NE(out.find('Z'), std::string::npos) << Visible(out);
    return;
  }
  EXPECT_EQ(out.find('Z'), std::string::npos) << "the last cell is withheld: " << Visible(out);
  ScrollV(0, 0, 19, 4, 1, 0);
  out = Take();
  EXPECT_EQ(d->lastpos_pending, 0);
  EXPECT_NE(out.find('Z'), std::string::npos) << "a scroll sends it: " << Visible(out);
}

// Both cases cancel xn. With im and ei the corner can be filled by inserting; without them it has
// to wait for a scroll.
INSTANTIATE_TEST_SUITE_P(Terminals, LastPosTest,
                         ::testing::Values(LastPosCase{"InsertMode", "xn@:im=\\E[4h:ei=\\E[4l:", false},
                                           LastPosCase{"NoInsert", "xn@:", true}),
                         [](const ::testing::TestParamInfo<LastPosCase>& i) {
                           return std::string(i.param.name);
                         });

TEST_F(RedisplayTest, MessageOnTheLastLineSurvivesARowRedraw) {
  Display* d = Terminal("xterm-256color", nullptr);
  ASSERT_TRUE(d);
  d->status = STATUS_LASTROW;
  RefreshLine(4, 0, 19, 0);
  EXPECT_EQ(Sent(d), "");
  d->status = STATUS_NONE;
}

TEST_F(RedisplayTest, HardStatusRowBelongsToNoRegion) {
  Display* d = Terminal("xterm-256color", nullptr);
  ASSERT_TRUE(d);
  d->hstatus_mode = 1;
  ChangeScreenSize(20, 5, 1);
  EXPECT_EQ(d->canvas_list->ye, 3);
  TestWin win(20, 4, 0, 0, "w");
  Show(d, d->focus_canvas, win.w);
  // Five lines in a four-row window: "1" scrolls off and "5" lands in row 3, so the scroll has to
  // stop above row 4.
  win.Feed("1\r\n2\r\n3\r\n4\r\n5");
  Settle();
  EXPECT_EQ(Term(d)->Row(3), std::string("5") + std::string(19, ' '));
  EXPECT_EQ(Term(d)->Row(4), std::string(20, ' ')) << "the last row is left to the hard status";
  ExpectConsistent(win.w, "above the hard status");
}

}  // namespace
