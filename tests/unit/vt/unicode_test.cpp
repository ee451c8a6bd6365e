// Character widths as the emulator lays them out, against Unicode 15 as
// utf8proc gives it and against libvterm fed the same bytes: ASCII, CJK,
// combining marks, characters above the BMP, flags and joined sequences.
#include <gtest/gtest.h>
#include <utf8proc.h>
#include <vterm.h>

#include <string>
#include <vector>

#include "unit/vt/vt_fixture.h"
#include "vt/encoding.h"

namespace {

struct WidthText {
  const char* name;
  std::string utf8;
};

const WidthText kTexts[] = {
    {"ascii", "plain text"},
    {"latin", "caf\xc3\xa9 na\xc3\xafve"},
    {"cjk", "\xe4\xb8\xad\xe6\x96\x87 \xed\x95\x9c\xea\xb8\x80"},
    {"fullwidth", "\xef\xbc\xa1\xef\xbc\xa2"},
    {"combining", "e\xcc\x81 a\xcc\x8a\xcc\xa3"},
    {"combining_on_wide", "\xe4\xb8\xad\xcc\x81x"},
    {"emoji", "\xf0\x9f\x98\x80 \xf0\x9f\x9a\x80"},
    {"supplementary_cjk", "\xf0\xa0\x80\x80\xf0\xa0\x80\x81"},
    {"flag", "\xf0\x9f\x87\xa9\xf0\x9f\x87\xaa"},
    {"zwj_family", "\xf0\x9f\x91\xa8\xe2\x80\x8d\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7"},
    {"variation_selector", "\xe2\x9d\xa4\xef\xb8\x8f"},
    {"zero_width_space", "a\xe2\x80\x8b" "b"},
    {"math_bold", "\xf0\x9d\x90\x80\xf0\x9d\x90\x81"},
};

// The columns the text takes by utf8proc: zero-width characters join the
// one before them.
int Utf8procColumns(const std::string& s) {
  int cols = 0;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t c;
    utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
    if (n <= 0) return -1;
    cols += utf8proc_charwidth(c);
    p += n;
    left -= n;
  }
  return cols;
}

// Per column: 'L' left half of a wide character, 'R' its right half, 'N'
// a narrow character, ' ' nothing written.
std::string LibvtermLayout(const std::string& s, int* cursor) {
  VTerm* vt = vterm_new(3, 40);
  vterm_set_utf8(vt, 1);
  VTermScreen* screen = vterm_obtain_screen(vt);
  vterm_screen_reset(screen, 1);
  vterm_input_write(vt, s.data(), s.size());
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt), &pos);
  *cursor = pos.col;
  std::string out;
  for (int x = 0; x < pos.col; x++) {
    VTermScreenCell c;
    vterm_screen_get_cell(screen, VTermPos{0, x}, &c);
    out += c.chars[0] == static_cast<uint32_t>(-1) ? 'R' : c.width == 2 ? 'L' : c.chars[0] ? 'N' : ' ';
  }
  vterm_free(vt);
  return out;
}

std::string OurLayout(VtWindow& w, int cols) {
  std::string out;
  const mline* ml = &w->lines[0];
  for (int x = 0; x < cols; x++) {
    bool right = ml->image[x] == 0xff && ml->font[x] == 0xff;
    bool left = x + 1 < w->layer.width && ml->image[x + 1] == 0xff && ml->font[x + 1] == 0xff;
    out += right ? 'R' : left ? 'L' : 'N';
  }
  return out;
}

class UnicodeWidths : public ::testing::TestWithParam<WidthText> {};

TEST_P(UnicodeWidths, CellsAreWhatUtf8procSaysAndLibvtermDraws) {
  const std::string& s = GetParam().utf8;
  VtWindow w(40, 3, 0, UTF8);
  ASSERT_TRUE(w.ok());
  w.Feed(s);
  int theirs_cursor = 0;
  std::string theirs = LibvtermLayout(s, &theirs_cursor);
  EXPECT_EQ(w.Cursor().x, Utf8procColumns(s));
  EXPECT_EQ(w.Cursor().x, theirs_cursor);
  EXPECT_EQ(OurLayout(w, w.Cursor().x), theirs);
  // The text comes back out of the cells as it went in.
  std::string row = w.Row(0);
  EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), s);
}

INSTANTIATE_TEST_SUITE_P(Unicode, UnicodeWidths, ::testing::ValuesIn(kTexts),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
