/*
 * Holds the table of encodings and converts between their bytes and characters made of a font and
 * a code. DecodeChar collects bytes into such a character, EncodeChar writes one out again, going
 * through Unicode when the target has no form for its font, and RecodeBuf chains the two over a
 * buffer. PrepareEncoded does the output step for a character whose bytes are already split. Both
 * directions keep their progress in state words owned by the caller, which must start at 0.
 * ResetEncoding applies a table row to a window.
 */
#include "vt/encodings.h"

#include <array>
#include <cctype>
#include <cstring>

#include "vt/cells.h"
#include "vt/emulate.h"
#include "vt/encoding.h"
#include "vt/fonttrans.h"
#include "windows/window.h"

namespace {

// A row's position in the table is its encoding number, so rows have to stay in step with UTF8 and
// the ENC_ constants.
struct encoding {
  const char* name;
  const char* charsets;  // SetCharsets designations, or null
  // The font of bytes from 0x80 up in a single-byte encoding; 0 means no such set and -1 marks
  // UTF-8.
  int deffont;
  bool usegr;            // GR locked to G1's font
  // Makes ResetEncoding clear the window's c1. SJIS, for one, uses 0x81 to 0x9f as lead bytes,
  // which C1 controls would claim.
  bool noc1;
  const char* fontlist;
};

// Designations hold font numbers below 32 as bytes.
constexpr std::array<encoding, NUM_ENCODINGS> encodings = {{
    {"C", nullptr, 0, false, false, ""},
    {"eucJP", "B\002I\00401", 0, true, false, "\002\004I"},
    {"SJIS", "BIBB01", 0, true, true, "\002I"},
    {"eucKR", "B\003BB01", 0, true, false, "\003"},
    {"eucCN", "B\001BB01", 0, true, false, "\001"},
    {"Big5", "B\030BB01", 0, true, false, "\030"},
    {"KOI8-R", nullptr, 161, false, true, ""},
    {"CP1251", nullptr, 191, false, true, ""},
    {"UTF-8", nullptr, -1, false, false, ""},
    {"ISO8859-2", nullptr, 194, false, false, ""},
    {"ISO8859-3", nullptr, 195, false, false, ""},
    {"ISO8859-4", nullptr, 196, false, false, ""},
    {"ISO8859-5", nullptr, 204, false, false, ""},
    {"ISO8859-6", nullptr, 199, false, false, ""},
    {"ISO8859-7", nullptr, 198, false, false, ""},
    {"ISO8859-8", nullptr, 200, false, false, ""},
    {"ISO8859-9", nullptr, 205, false, false, ""},
    {"ISO8859-10", nullptr, 214, false, false, ""},
    {"ISO8859-15", nullptr, 226, false, false, ""},
    {"jis", nullptr, 0, false, false, "\002\004I"},
    {"GBK", "B\031BB01", 226, true, true, "\031"},
}};
// Catches a row inserted or removed ahead of these two, which would shift their numbers.
static_assert(encodings[UTF8].deffont == -1 && encodings[ENC_GBK].deffont == 0xe2);

bool Valid(int e) { return e >= 0 && e < NUM_ENCODINGS; }

// Fonts here reach 226, which still leaves the result positive, so -1 and -2 stay free as
// DecodeChar's special returns.
int Decoded(int font, int code) { return font << DECODED_FONT_SHIFT | code; }

}  // namespace

bool encmatch(const char* given, const char* name) {
  for (;;) {
    while (*given && !std::isalnum(static_cast<unsigned char>(*given))) given++;
    while (*name && !std::isalnum(static_cast<unsigned char>(*name))) name++;
    // Tested before the end of name, so equal names and prefixes both match: "utf8" fits "UTF-8".
    // An empty given matches anything, which is why FindEncoding handles the empty name itself.
    if (!*given) return true;
    if (!*name) return false;
    if (std::tolower(static_cast<unsigned char>(*given)) != std::tolower(static_cast<unsigned char>(*name)))
      return false;
    given++;
    name++;
  }
}

int FindEncoding(const char* name) {
  if (!name || !*name) return 0;
  // A bare "euc" is a prefix of three table names; this settles it as eucJP.
  if (encmatch(name, "euc")) name = "eucJP";
  // Has to come before the table search, where "iso8859-1" would match ISO8859-10 as a prefix.
  // "iso8859-15" is not caught here, because the shorter name runs out first.
  if (encmatch(name, "off") || encmatch(name, "iso8859-1")) return 0;
  // The first row that matches wins, so the table order decides between names sharing a prefix.
  for (int e = 0; e < NUM_ENCODINGS; e++) {
    if (encmatch(name, encodings[size_t(e)].name)) {
      LoadFontTranslationsForEncoding(e);
      return e;
    }
  }
  return -1;
}

int LocaleEncoding(const char* codeset) {
  if (!codeset) return -1;
  // The C library's names of sets the table knows by others.
  static constexpr const char* kAliases[][2] = {
      {"SHIFT_JIS", "SJIS"}, {"GB2312", "eucCN"}, {"BIG5-HKSCS", "Big5"},
      {"EUC-JP-MS", "eucJP"}, {"ISO-2022-JP", "jis"},
  };
  // Matching in both directions demands the whole name. "EUC-JP" is only a prefix of "EUC-JP-MS",
  // so it falls through to FindEncoding, which knows it directly.
  for (const auto& a : kAliases)
    if (encmatch(codeset, a[0]) && encmatch(a[0], codeset)) return FindEncoding(a[1]);
  return FindEncoding(codeset);
}

const char* EncodingName(int e) { return Valid(e) ? encodings[size_t(e)].name : nullptr; }
// An unknown number gives 0, like an encoding without an upper set, so a caller's test for a value
// above 0 rejects it along with UTF-8's -1.
int EncodingDefFont(int e) { return Valid(e) ? encodings[size_t(e)].deffont : 0; }
const char* EncodingFonts(int e) { return Valid(e) ? encodings[size_t(e)].fontlist : nullptr; }

// A row without designations leaves the window's character sets as they are, and one without noc1
// leaves c1 alone. usegr needs a row with charsets, since its second byte is read for the locked
// font.
void ResetEncoding(Window* p) {
  int e = p->layer.encoding;
  if (!Valid(e)) return;
  const encoding& enc = encodings[size_t(e)];
  if (enc.charsets) SetCharsets(p, enc.charsets);
  LoadFontTranslationsForEncoding(e);
  if (enc.usegr) {
    p->gr = 2;
    // 'B', ASCII, is font 0 in cells. For eucJP the second byte is 2, so font 2 is locked; for
    // SJIS it is 'I'.
    p->font_gr_locked = static_cast<unsigned char>(enc.charsets[1] == 'B' ? 0 : enc.charsets[1]);
  } else {
    p->font_gr_locked = 0;
  }
  if (enc.noc1) p->c1 = 0;
}

// Tells whether e has bytes of its own for font. Font 0 and the single-byte sets give false except
// in UTF-8.
bool CanEncodeFont(int e, int font) {
  switch (e) {
    case ENC_EUCJP:
      return font == 'I' || font == 2 || font == 4;
    case ENC_SJIS:
      return font == 'I' || font == 2;
    case ENC_EUCKR:
      return font == 3;
    case ENC_EUCCN:
      return font == 1;
    case ENC_BIG5:
      return font == FONT_BIG5;
    case ENC_GBK:
      return font == FONT_GBK;
    case UTF8:
      return true;
    default:
      return false;
  }
}

bool ContainsSpecialDeffont(const mline* ml, int xs, int xe, int e) {
  int def = EncodingDefFont(e);
  if (def <= 0 || !ml) return false;
  for (int x = xs; x <= xe; x++) {
    // A cell with a font of its own does not depend on the default font.
    if (ml->font[x]) continue;
    int c = ml->image[x];
    int u = FontToUnicode(def, c);
    if (u >= 0 && u != c) return true;
  }
  return false;
}

// One lead byte covers two rows: second bytes up to 0x9e belong to the first, later ones to the
// next. The column offset changes after 0x7e because 0x7f is skipped. For 88 9f the row starts as
// 0x2f, 0x9f moves it to 0x30 and the column is 0x21, giving 0x3021.
int SjisToJis(int lead, int second) {
  if (second < 0x40 || second > 0xfc || second == 0x7f) return -1;
  int row = lead <= 0x9f ? (lead - 0x81) * 2 + 0x21 : (lead - 0xc1) * 2 + 0x21;
  int col;
  if (second <= 0x7e) {
    col = second - 0x1f;
  } else if (second <= 0x9e) {
    col = second - 0x20;
  } else {
    col = second - 0x7e;
    row++;
  }
  return row << 8 | col;
}

// Undoes SjisToJis: row 0x30, column 0x21 is an even row, so second is 0x9f and lead is 7 + 129 =
// 0x88.
int JisToSjis(int row, int col) {
  int second = (row & 1) ? col + (col >= 0x60 ? 0x20 : 0x1f) : col + 0x7e;
  int lead = (row - 33) / 2 + 129;
  // Jumps over 0xa0 to 0xdf, which DecodeChar does not take as lead bytes: row 95 gives 160 + 64 =
  // 0xe0.
  if (row >= 95) lead += 64;
  return lead << 8 | second;
}

// The state holds the lead byte, which has bit 7 set and so is never 0 while a character is open.
// It is cleared before -2 is returned, so the repeated byte is read as a fresh start. In eucJP b0
// a1 becomes font 2, code 0x3021.
int DecodeChar(int c, int e, int* state) {
  c &= 0xff;
  if (e == UTF8) return FromUtf8(c, state);
  int st = *state;
  switch (e) {
    case ENC_EUCJP:
      if (st) {
        if (!(c & 0x80)) {
          *state = 0;
          return -2;
        }
        if (st == 0x8e) {
          *state = 0;
          return Decoded('I', c & 0x7f);
        }
        // Packing the next byte below 0x8f makes the state differ from a bare 0x8f, so the third
        // byte is recognised by st >> 8.
        if (st == 0x8f) {  // JIS X 0212: two more bytes
          *state = 0x8f00 | c;
          return -1;
        }
        *state = 0;
        if ((st >> 8) == 0x8f) return Decoded(4, (st & 0x7f) << 8 | (c & 0x7f));
        return Decoded(2, (st & 0x7f) << 8 | (c & 0x7f));
      }
      if (c & 0x80) {
        *state = c;
        return -1;
      }
      return c;
    case ENC_SJIS:
      if (st) {
        *state = 0;
        int jis = SjisToJis(st, c);
        return jis < 0 ? -2 : Decoded(2, jis);
      }
      if ((c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xef)) {
        *state = c;
        return -1;
      }
      // Bytes that are neither ASCII nor a lead become font 'I' without bit 7, so 0xb1 is stored
      // as 0x31.
      return c < 0x80 ? c : Decoded('I', c & 0x7f);
    case ENC_EUCKR:
    case ENC_EUCCN:
    case ENC_BIG5:
    case ENC_GBK: {
      // Big5 and GBK second bytes lie on both sides of 0x80, so all eight bits are kept; dropping
      // bit 7 would merge 0x41 with 0xc1.
      const bool wide = e == ENC_BIG5 || e == ENC_GBK;
      if (st) {
        *state = 0;
        // A pair needs a second byte from the graphic range.
        if (wide ? c < 0x40 || c == 0x7f || c == 0xff : !(c & 0x80)) return -2;
        int font = e == ENC_EUCKR ? 3 : e == ENC_EUCCN ? 1 : e == ENC_BIG5 ? FONT_BIG5 : FONT_GBK;
        return Decoded(font, (st & 0x7f) << 8 | (wide ? c : c & 0x7f));
      }
      // The single byte 0x80 stands for 0xa4 of font 0xe2, the font of ISO8859-15, where it is the
      // euro sign. EncodeChar turns it back into 0x80.
      if (e == ENC_GBK && c == 0x80) return Decoded(0xe2, 0xa4);
      if (c & 0x80) {
        *state = c;
        return -1;
      }
      return c;
    }
    default: {
      int def = EncodingDefFont(e);
      return def > 0 && c >= 0x80 ? Decoded(def, c) : c;
    }
  }
}

namespace {

// Counts without a buffer, so measuring and writing follow the same path and agree on the length.
int Put(char* buf, int n, int c) {
  if (buf) buf[n] = static_cast<char>(c);
  return n + 1;
}

// The designation announcing font, as EncodeChar writes it.
int Announce(char* buf, int font) {
  int n = 0;
  n = Put(buf, n, 033);
  if (font == 0) {
    n = Put(buf, n, '(');
    return Put(buf, n, 'B');
  }
  if (font < 32) {
    n = Put(buf, n, '$');
    // Fonts 1 and 2 take the short form without '(': font 2 is ESC $ B, font 4 is ESC $ ( D.
    if (font > 2) n = Put(buf, n, '(');
    return Put(buf, n, font + 64);
  }
  n = Put(buf, n, '(');
  return Put(buf, n, font);
}

}  // namespace

// Brings the character to a font that e can carry, then writes it in e's own form, or as plain
// bytes behind a designation. In jis, font 2 with code 0x3021 and *state 0 gives ESC $ B 0x30
// 0x21; a following 'a' first gets ESC ( B.
int EncodeChar(char* buf, int c, int e, int* state) {
  if (c == -1) {
    if (!state || !*state) return 0;
    *state = 0;
    return Announce(buf, 0);
  }
  int font = c >> DECODED_FONT_SHIFT;
  int code = c & DECODED_CODE_MASK;
  if (e == UTF8) {
    if (font >= 1 && font < 32) {
      // The recoder takes the font with the first byte in one number and the second byte through a
      // pointer.
      int second = code & 0xff;
      code = recode_char_dw((font << 8) | (code >> 8), &second, 1, -1);
    } else if (font) {
      code = recode_char((font << 8) | (code & 0xff), 1, -1);
    }
    return ToUtf8(buf, code);
  }
  int def = EncodingDefFont(e);
  // A set of the upper half is stored without bit 7 when designated.
  if (font >= 0xa0) code |= 0x80;
  if (font >= 0x80 && font != def) {
    // Another encoding's upper half: through Unicode.
    code = recode_char(font << 8 | (code & 0xff), 1, font);
    // The code is now a Unicode value, which the steps below handle like any character of font 0.
    font = 0;
  }
  if (!font && code >= 0x80 && code <= 0xff && def > 0) {
    // A Latin-1 character in an encoding with a set of its own above 0x7f.
    int r = recode_char(code, 0, def);
    code = r < 0 ? '?' : r & 0xff;
  } else if (!font && code > 0xff) {
    // The single-byte sets are tried before the double-byte ones; '?' from either lookup counts as
    // not found.
    int r = recode_char_to_encoding(code, e);
    if (r < 0 || r == '?') {
      int second = 0;
      int dw = recode_char_dw_to_encoding(code, &second, e);
      if (dw >= 0 && dw != '?') {
        font = dw >> 8;
        // The lookup returns the font over the first byte, with the second byte apart; they are
        // packed again as first << 8 | second.
        code = (dw & 0xff) << 8 | (second & 0xff);
      } else {
        font = 0;
        code = '?';
      }
    } else {
      font = r >> 8;
      code = r & 0xff;
    }
  }
  // Bytes of the default font go out as they are, with no designation.
  if (font == def) font = 0;
  int n = 0;
  int hi = (code >> 8) & 0x7f, lo = code & 0xff;
  switch (e) {
    case ENC_EUCJP:
      if (font == 'I') {
        n = Put(buf, n, 0x8e);
        return Put(buf, n, code | 0x80);
      }
      if (font == 2 || font == 4) {
        if (font == 4) n = Put(buf, n, 0x8f);
        n = Put(buf, n, hi | 0x80);
        return Put(buf, n, lo | 0x80);
      }
      break;
    case ENC_SJIS:
      if (font == 'I') return Put(buf, n, code | 0x80);
      if (font == 2) {
        int s = JisToSjis(hi, lo & 0x7f);
        n = Put(buf, n, s >> 8);
        return Put(buf, n, s & 0xff);
      }
      break;
    case ENC_EUCKR:
    case ENC_EUCCN:
      if (font == (e == ENC_EUCKR ? 3 : 1)) {
        n = Put(buf, n, hi | 0x80);
        return Put(buf, n, lo | 0x80);
      }
      break;
    case ENC_BIG5:
    case ENC_GBK:
      if (font == (e == ENC_BIG5 ? FONT_BIG5 : FONT_GBK)) {
        n = Put(buf, n, hi | 0x80);
        return Put(buf, n, lo);
      }
      if (e == ENC_GBK && font == 0 && code == 0xa4) return Put(buf, n, 0x80);
      break;
    default:
      break;
  }
  // Reached when e has no form of its own for the font. Without a state no designation is written,
  // just the bytes. *state remembers the announced font, so a run of characters in one font is
  // announced once.
  if (state && font < 0x80 && font != *state) {
    n = Announce(buf, font);
    *state = font;
  }
  if (font >= 1 && font < 32) {
    n = Put(buf, n, hi);
    return Put(buf, n, lo);
  }
  return Put(buf, n, code & 0xff);
}

// Call it without out to learn the length, then with a buffer of that size. Equal encodings are
// copied byte for byte, even where the bytes are malformed.
int RecodeBuf(const char* buf, int n, int from, int to, char* out) {
  if (from == to) {
    if (out && n > 0) std::memcpy(out, buf, static_cast<size_t>(n));
    return n > 0 ? n : 0;
  }
  // state is the font designated in the output, dstate the open input sequence.
  int state = 0, dstate = 0, len = 0;
  for (int i = 0; i < n; i++) {
    int c = DecodeChar(static_cast<unsigned char>(buf[i]), from, &dstate);
    if (c == -2) {
      c = UCS_REPL;
      // Offers the byte again after the replacement: from UTF-8, e2 41 yields UCS_REPL and then
      // 'A'. This ends because -2 needs an open sequence, which is closed by then.
      i--;
    }
    if (c < 0) continue;
    len += EncodeChar(out ? out + len : nullptr, c, to, &state);
  }
  // A sequence cut by the end of the bytes still stands for something.
  if (dstate) len += EncodeChar(out ? out + len : nullptr, UCS_REPL, to, &state);
  // Returns the output to ASCII, so text placed after it is not read in the last font.
  len += EncodeChar(out ? out + len : nullptr, -1, to, &state);
  return len;
}

// c and *second come as stored in cells, and *second matters just for two-byte fonts. In SJIS,
// font 2 with 0x30 and 0x21 returns 0x88 and leaves 0x9f in *second. A font without a form in e
// passes through unchanged.
int PrepareEncoded(int c, int e, int font, int* second, char* pre, int* npre) {
  *npre = 0;
  switch (e) {
    case ENC_EUCJP:
      if (font == 'I') {
        pre[(*npre)++] = static_cast<char>(0x8e);
        return c | 0x80;
      }
      if (font == 2 || font == 4) {
        if (font == 4) pre[(*npre)++] = static_cast<char>(0x8f);
        *second |= 0x80;
        return c | 0x80;
      }
      break;
    case ENC_SJIS:
      if (font == 'I') return c | 0x80;
      if (font == 2) {
        int s = JisToSjis(c & 0x7f, *second & 0x7f);
        *second = s & 0xff;
        return s >> 8;
      }
      break;
    case ENC_EUCKR:
    case ENC_EUCCN:
      if (font == (e == ENC_EUCKR ? 3 : 1)) {
        *second |= 0x80;
        return c | 0x80;
      }
      break;
    case ENC_BIG5:
      // *second stays as it is, since Big5 and GBK cells keep all eight bits of it.
      if (font == FONT_BIG5) return c | 0x80;
      break;
    case ENC_GBK:
      if (font == FONT_GBK) return c | 0x80;
      break;
    default:
      break;
  }
  return c;
}
