// Windows of every encoding drawn on a UTF-8 terminal (iconv is the
// oracle for what the terminal must show), and a UTF-8 window drawn on a
// terminal of another encoding.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/misc.h"
#include "core/settings.h"
#include "display/display.h"
#include "display/canvas.h"
#include "display/layer.h"
#include "display/redisplay.h"
#include "unit/display/fanout_fixture.h"
#include "unit/vt/iconv_oracle.h"
#include "vt/encoding.h"
#include "vt/encodings.h"
#include "vt/fonttrans.h"

namespace {

class EncodingDisplay : public FanoutTest {
 protected:
  void SetUp() override {
    FanoutTest::SetUp();
    std::free(plexerencodings);
    plexerencodings = SaveStr(TEST_ENCODINGS_DIR);
    InitBuiltinTabs();
  }
};

// The code point of one UTF-8 character.
int CodePoint(const std::string& u) {
  int st = 0, c = -1;
  for (char b : u) c = FromUtf8(static_cast<unsigned char>(b), &st);
  return c;
}

struct Sample {
  std::string bytes;  // in the window's encoding
  std::string want;   // what the terminal's row shows
};

// Codes of every set in rows, each character as iconv decodes it.  A pair
// whose character is single width is followed by a blank (it still takes
// two columns); a non-spacing character takes its own column on a blank.
std::vector<Sample> Samples(int e, const char* charset) {
  std::vector<Sample> out;
  Sample row;
  int in_row = 0;
  auto add = [&](const std::string& b, int width) {
    std::string u;
    if (!Iconv("UTF-8", charset, b, &u)) return;
    int c = CodePoint(u);
    row.bytes += b;
    row.want += utf8_iscomb(c) ? std::string(" ") : u;
    if (width == 2 && !utf8_isdouble(c)) row.want += ' ';
    in_row += width;
    if (in_row >= 36) {
      out.push_back(row);
      row = Sample{};
      in_row = 0;
    }
  };
  switch (e) {
    case 1:
    case 3:
    case 4:
      for (int hi = 0xb0; hi <= 0xf4; hi += 3)
        for (int lo = 0xa1; lo <= 0xfe; lo += 7) add({char(hi), char(lo)}, 2);
      break;
    case 2:
      for (int hi = 0x88; hi <= 0x9f; hi += 2)
        for (int lo = 0x40; lo <= 0xfc; lo += 9) add({char(hi), char(lo)}, 2);
      for (int b = 0xa1; b <= 0xdf; b++) add({char(b)}, 1);
      break;
    case 5:
    case 20:
      for (int hi = 0xa4; hi <= 0xf9; hi += 3)
        for (int lo = 0x40; lo <= 0xfe; lo += 11) add({char(hi), char(lo)}, 2);
      break;
    default:
      for (int b = 0xa0; b <= 0xff; b++) add({char(b)}, 1);
  }
  if (!row.bytes.empty()) out.push_back(row);
  return out;
}

TEST_F(EncodingDisplay, WindowsOfEveryEncodingShowOnAUtf8Terminal) {
  for (const IconvName& n : kIconvNames) {
    if (n.encoding == UTF8 || n.encoding == 19) continue;
    TestWin win(40, 4, 0, 1, "enc", n.encoding);
    Display* d = AddDisplay(40, 4);
    ASSERT_TRUE(d);
    d->encoding = UTF8;
    Show(d, d->canvas_list, win.w);
    int rows = 0;
    for (const Sample& sample : Samples(n.encoding, n.charset)) {
      const std::string& bytes = sample.bytes;
      const std::string& want = sample.want;
      win.Feed("\033[H\033[2J" + bytes);
      Settle();
      std::string row = Term(d)->Row(0);
      // The fixture's rows show a wide character's second column as 0xffffffff.
      for (size_t p; (p = row.find("\xff\xbf\xbf")) != std::string::npos;) row.erase(p, 3);
      EXPECT_EQ(row.substr(0, want.size()), want) << n.charset << " bytes " << AddXChars(bytes, 400);
      rows++;
    }
    EXPECT_GT(rows, 0) << n.charset;
  }
}

TEST_F(EncodingDisplay, Utf8WindowOnTerminalsOfOtherEncodings) {
  // The snowman has no place in any of them: '?' stands for it.
  const std::string snowman = "\xe2\x98\x83";
  struct Case {
    int encoding;
    const char* charset;
    std::string text;
  } cases[] = {
      {ENC_EUCJP, "EUC-JP", "\xe3\x81\x82\xe6\xbc\xa2 a\xef\xbd\xb1"},  // あ漢 aｱ
      {ENC_SJIS, "SHIFT_JIS", "\xe3\x81\x82\xe6\xbc\xa2 a\xef\xbd\xb1"},
      {ENC_EUCKR, "EUC-KR", "\xea\xb0\x80 x"},
      {ENC_BIG5, "BIG5", "\xe4\xb8\xad x"},
      {9, "ISO-8859-2", "Za\xc5\xbc\xc3\xb3\xc5\x82"},
      {6, "KOI8-R", "\xd0\x9f\xd1\x80"},
  };
  for (const Case& c : cases) {
    TestWin win(40, 4, 0, 1, "utf8", UTF8);
    Display* d = Make("xterm-256color", nullptr, 40, 4, -1);
    ASSERT_TRUE(d);
    d->encoding = c.encoding;
    Show(d, d->canvas_list, win.w);
    Take();
    win.Feed(c.text + snowman);
    std::string out = Take(), want;
    ASSERT_TRUE(Iconv(c.charset, "UTF-8", c.text, &want));
    want += "?";
    EXPECT_NE(out.find(want), std::string::npos) << EncodingName(c.encoding) << ": " << Visible(out);
    // Redrawn from memory, the same bytes.
    Redisplay(0);
    // (A blank on the cleared screen is stepped over.)
    std::string again = Take(), stepped = want;
    for (size_t p; (p = stepped.find(' ')) != std::string::npos;) stepped.replace(p, 1, "\033[C");
    EXPECT_TRUE(again.find(want) != std::string::npos || again.find(stepped) != std::string::npos) << EncodingName(c.encoding) << " redrawn: " << Visible(again);
  }
}

const LayerFuncs kOverlayLf = {.Process = DefProcess,
                               .Abort = nullptr,
                               .RedisplayLine = DefRedisplayLine,
                               .ClearLine = DefClearLine,
                               .Rewrite = DefRewrite,
                               .Resize = DefResize,
                               .Restore = DefRestore};

// Overlays show the window's cells as they were: a switch that recodes them
// closes the overlays first.
TEST_F(EncodingDisplay, SwitchToOrFromUtf8ClosesOverlaysAboveTheWindow) {
  TestWin win(20, 4, 0, 1, "enc", ENC_EUCJP);
  Display* d = Make("xterm-256color", nullptr, 20, 4, -1);
  ASSERT_TRUE(d);
  d->encoding = UTF8;
  Show(d, d->canvas_list, win.w);
  flayer = d->canvas_list->layer;
  ASSERT_EQ(InitOverlayPage(8, &kOverlayLf, 0), 0);
  ASSERT_NE(d->canvas_list->layer, &win.w->layer);
  WinSwitchEncoding(win.w, ENC_SJIS);
  EXPECT_NE(d->canvas_list->layer, &win.w->layer) << "no recoding, the overlay stays";
  WinSwitchEncoding(win.w, UTF8);
  EXPECT_EQ(d->canvas_list->layer, &win.w->layer);
}

}  // namespace
