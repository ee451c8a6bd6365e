// Recoding characters, cells and lines between UTF-8 and the other
// encodings, and switching a window between encodings.
#include <cstring>
#include <vector>

#include "vt/cells.h"
#include "vt/encoding.h"
#include "vt/encodings.h"
#include "vt/fonttrans.h"
#include "vt/notice.h"
#include "vt/resize.h"
#include "windows/window.h"

namespace {

constexpr int kDwMarker = 0xffff;     // the right half of a UTF-8 pair
constexpr int kDwUnknown = 0xff1f;    // a two-byte code without translation

bool TwoByteFont(int f) { return f >= 1 && f < 32; }

// From Unicode to one font, -1 when it has no such character.
int FromUnicodeIn(int v, int font) {
  if (font == 0) return v <= 0xff ? v : -1;
  if (TwoByteFont(font)) return -1;
  if ((font & 0x80) && v <= 0x7f) return v;
  int code = UnicodeToFont(font, v);
  // Codes a table leaves out stand for themselves.
  if (code < 0 && v <= 0xff && FontToUnicode(font, v) < 0) code = v;
  if (code < 0) return -1;
  return font < 0x80 ? font << 8 | code : code;
}

int DwFromUnicodeIn(int v, int* c2, int font) {
  int code = UnicodeToFont(font, v);
  if (code < 0) return -1;
  *c2 = (font | 0x80) << 8 | (code & 0xff);
  return font << 8 | (code >> 8);
}

}  // namespace

int recode_char(int c, int to_utf, int font) {
  if (to_utf) {
    int f = c > 0xff ? c >> 8 : font;
    if (c <= 0xff && f <= 0) return c;
    int code = c & 0xff;
    int u = FontToUnicode(f, code);
    return u >= 0 ? u : code;
  }
  if (font >= 0) return FromUnicodeIn(c, font);
  if (c <= 0xff) return c;
  for (int f = 32; f < 128; f++) {
    int r = FromUnicodeIn(c, f);
    if (r >= 0) return r;
  }
  return '?';
}

int recode_char_dw(int c, int* c2, int to_utf, int font) {
  if (to_utf) {
    int f = c >> 8;
    int u = FontToUnicode(f, (c & 0xff) << 8 | (*c2 & 0xff));
    if (u < 0) u = kDwUnknown;
    *c2 = utf8_isdouble(u) ? kDwMarker : ' ';
    return u;
  }
  if (font >= 0) return TwoByteFont(font) ? DwFromUnicodeIn(c, c2, font) : -1;
  for (int f = 1; f < 24; f++) {
    int r = DwFromUnicodeIn(c, c2, f);
    if (r >= 0) return r;
  }
  *c2 = '?';
  return '?';
}

int recode_char_to_encoding(int c, int e) {
  if (e == UTF8) return recode_char(c, 1, -1);
  for (const char* f = EncodingFonts(e); f && *f; f++) {
    int r = recode_char(c, 0, static_cast<unsigned char>(*f));
    if (r >= 0) return r;
  }
  int def = EncodingDefFont(e);
  if (def >= 0) {
    int r = recode_char(c, 0, def);
    if (r >= 0) return r;
  }
  return recode_char(c, 0, -1);
}

int recode_char_dw_to_encoding(int c, int* c2, int e) {
  if (e == UTF8) return recode_char_dw(c, c2, 1, -1);
  for (const char* f = EncodingFonts(e); f && *f; f++) {
    int r = recode_char_dw(c, c2, 0, static_cast<unsigned char>(*f));
    if (r >= 0) return r;
  }
  int def = EncodingDefFont(e);
  if (TwoByteFont(def)) {
    int r = recode_char_dw(c, c2, 0, def);
    if (r >= 0) return r;
  }
  return recode_char_dw(c, c2, 0, -1);
}

namespace {

// The Unicode value of a cell of encoding from (not UTF-8); *pair tells
// whether it takes two columns.  -1 when the cell stays as it is.
int CellToUnicode(const mchar& mc, int from, int* second) {
  int font = mc.font;
  bool deffont = false;
  if (font == 0) {
    font = EncodingDefFont(from);
    deffont = true;
  }
  if (font <= 0) return -1;
  if (font >= 0x80 && font <= 0x9f) return '?';  // the right half of a pair, alone
  if (TwoByteFont(font)) {
    *second = mc.dw_second;
    return recode_char_dw(font << 8 | mc.image, second, 1, font);
  }
  *second = 0;
  int code = mc.image;
  // A designated set of 96 stores its characters without bit 7.
  if (!deffont && (font & 0x80)) code |= 0x80;
  return recode_char(font << 8 | code, 1, font);
}

// A character of a UTF-8 cell in encoding to: font << 8 | code, and for a
// pair the second cell in *second.
int UnicodeToCell(int code, bool pair, int to, int* second) {
  *second = 0;
  if (pair) {
    int r = recode_char_dw_to_encoding(code, second, to);
    if (r >= 0 && r != '?') return r;
    *second = '?';
    return '?';
  }
  int r = recode_char_to_encoding(code, to);
  return r < 0 ? '?' : r;
}

bool Utf8RightHalf(const mline* ml, int x) { return ml->image[x] == 0xff && ml->font[x] == 0xff; }

struct Scratch {
  std::vector<unsigned char> image, font, fontx;
  mline ml;
};

}  // namespace

mchar recode_mchar(const mchar& mc, int from, int to) {
  if (from == to || (from != UTF8 && to != UTF8)) return mc;
  mchar r = mc;
  r.fontx = 0;
  if (from == UTF8) {
    int code = CellCode(mc);
    // A Latin-1 character stays unless the encoding has a set of its own
    // for the upper half.
    if (code <= 0xff && (mc.image < 0x80 || EncodingDefFont(to) <= 0)) return mc;
    int second;
    int v = UnicodeToCell(code, mc.dw_second != 0, to, &second);
    r.image = static_cast<unsigned char>(v & 0xff);
    r.font = static_cast<unsigned char>(v >> 8);
    r.dw_second = mc.dw_second ? static_cast<unsigned char>(second & 0xff) : 0;
    return r;
  }
  int second = 0;
  int u = CellToUnicode(mc, from, &second);
  if (u < 0) return mc;
  r.image = static_cast<unsigned char>(u & 0xff);
  r.font = static_cast<unsigned char>(u >> 8);
  if (u >= 0x300 && utf8_iscomb(u)) {
    // A non-spacing character keeps its own column: on a blank.
    r.image = ' ';
    r.font = 0;
    utf8_handle_comb(u, &r);
  }
  r.dw_second = TwoByteFont(mc.font ? mc.font : EncodingDefFont(from))
                    ? static_cast<unsigned char>(second == kDwMarker ? 0xff : second)
                    : 0;
  return r;
}

const mline* recode_mline(const mline* ml, int width, int from, int to) {
  if (from == to || (from != UTF8 && to != UTF8) || !ml) return ml;
  if (from != UTF8 && ml->font == null && EncodingDefFont(from) <= 0) return ml;
  static Scratch scratch[2];
  static int next = 0;
  Scratch& s = scratch[next];
  next ^= 1;
  auto n = static_cast<size_t>(width) + 1;
  if (s.image.size() < n) {
    s.image.resize(n);
    s.font.resize(n);
    s.fontx.assign(n, 0);
  }
  s.ml = *ml;
  s.ml.image = s.image.data();
  s.ml.font = s.font.data();
  // Recoded characters all fit in 16 bits.
  s.ml.fontx = s.fontx.data();
  s.image[n - 1] = ml->image[width];
  s.font[n - 1] = ml->font[width];
  for (int x = 0; x < width; x++) {
    mchar c;
    c.image = ml->image[x];
    c.font = ml->font[x];
    c.fontx = ml->fontx ? ml->fontx[x] : 0;
    bool pair;
    if (from == UTF8) {
      pair = x + 1 < width && Utf8RightHalf(ml, x + 1);
      if (Utf8RightHalf(ml, x)) pair = false;  // a right half alone
    } else {
      pair = TwoByteFont(c.font ? c.font : EncodingDefFont(from));
    }
    if (pair && x + 1 >= width) {
      s.image[x] = '?';
      s.font[x] = 0;
      continue;
    }
    if (from == UTF8 && Utf8RightHalf(ml, x)) {
      s.image[x] = '?';
      s.font[x] = 0;
      continue;
    }
    if (pair) c.dw_second = from == UTF8 ? 0xff : ml->image[x + 1];
    mchar r = recode_mchar(c, from, to);
    s.image[x] = r.image;
    s.font[x] = r.font;
    if (!pair) continue;
    x++;
    if (to == UTF8) {
      bool wide = r.dw_second == 0xff;
      s.image[x] = wide ? 0xff : r.dw_second;
      s.font[x] = wide ? 0xff : 0;
    } else {
      bool two = TwoByteFont(r.font);
      s.image[x] = r.dw_second;
      s.font[x] = two ? static_cast<unsigned char>(r.font | 0x80) : 0;
    }
  }
  return &s.ml;
}

namespace {

// Recodes one stored line in place; a line whose font plane cannot be made
// is left as it is.
void RecodeLineInPlace(mline* ml, int width, int from, int to) {
  bool plain = true;
  for (int x = 0; x < width && plain; x++) plain = ml->image[x] < 0x80 && ml->font[x] == 0 && ml->fontx[x] == 0;
  if (plain) return;
  const mline* r = recode_mline(ml, width, from, to);
  if (r == ml) return;
  if (ml->font == null) {
    auto* plane = static_cast<unsigned char*>(LineAlloc(static_cast<size_t>(width) + 1));
    if (!plane) return;
    std::memset(plane, 0, static_cast<size_t>(width) + 1);
    ml->font = plane;
  }
  std::memcpy(ml->image, r->image, static_cast<size_t>(width));
  std::memcpy(ml->font, r->font, static_cast<size_t>(width));
  if (ml->fontx != null) std::memset(ml->fontx, 0, static_cast<size_t>(width));
}

}  // namespace

void WinSwitchEncoding(Window* p, int e) {
  int from = p->layer.encoding;
  if ((from == UTF8) != (e == UTF8)) {
    WCloseOverlays(p);
    int w = p->layer.width;
    ForEachHistRecord(p->hist_lines, p->hist_height, [&](mline* ml) {
      if (ml->image) RecodeLineInPlace(ml, w, from, e);
    });
    for (int y = 0; p->lines && y < p->layer.height; y++) RecodeLineInPlace(&p->lines[y], w, from, e);
  }
  p->layer.encoding = e;
  p->mbcs = 0;
  p->decode_state = 0;
}
