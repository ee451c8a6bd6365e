/*
 * Packs an attribute word and a colour word into one number, attributes in the low 16 bits and
 * colour above them. ParseAttrColor decides which word is which and hands them to the two part
 * parsers, which move the pointer past what they read. Errors give -1, with a message if report is
 * set.
 */
#include "commands/attrcolor.h"

#include <cstring>

#include "core/report.h"


namespace {

// The low four bits of a character's index are its colour value: 'r' at 1, '1' at 17 and 'R' at 49
// all give 1. An index above 47 also sets a flag.
constexpr char kColorChars[] =
    "krgybmcw d    i.01234567 9     f               FKRGYBMCW      I ";
static_assert(sizeof kColorChars == 65);

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
const char* SkipBlanks(const char* s) {
  while (IsBlank(*s)) s++;
  return s;
}
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The attribute word at *sp (advanced past it); -1 on error.
int ParseAttrPart(const char** sp, int report) {
  const char* s = *sp;
  char prefix = '=';
  if (*s == '+' || *s == '-' || *s == '!' || *s == '=') prefix = *s++;
  int mask = 0;
  if (*s >= '0' && *s <= '9') {
    mask = *s++ - '0';
    if (*s && !IsBlank(*s)) {
      int h = HexValue(*s);
      if (h < 0) {
        if (report) Msg(0, "Illegal attribute hexchar '%c'", *s);
        return -1;
      }
      mask = mask * 16 + h;
      s++;
    }
    if (*s && !IsBlank(*s)) {
      if (report) Msg(0, "junk after attribute description: '%c'", *s);
      return -1;
    }
  } else {
    for (; *s && !IsBlank(*s); s++) {
      switch (*s) {
        case 'd': mask |= 0x01; break;
        case 'u': mask |= 0x02; break;
        case 'b': mask |= 0x04; break;
        case 'r': mask |= 0x08; break;
        case 's': mask |= 0x10; break;
        case 'B': mask |= 0x20; break;
        default:
          if (report) Msg(0, "Illegal attribute specifier '%c'", *s);
          return -1;
      }
    }
  }
  *sp = s;
  // In the high and low byte a named bit becomes 1 and 0 for '+', 1 and 1 for '-', 0 and 1 for
  // '!'. With '=', unnamed bits are treated as by '-'. So "+b" gives 0x0400, "-b" 0x0404 and "=b"
  // 0xfffb.
  switch (prefix) {
    case '+': return mask << 8;
    case '-': return mask << 8 | mask;
    case '!': return mask;
    default: return 0xff00 | (~mask & 0xff);
  }
}

// The colour word at *sp; 0xff (no change) when empty, -1 on error.
int ParseColorPart(const char** sp, int report) {
  const char* s = *sp;
  if (!*s || IsBlank(*s)) return 0xff;
  int value = 0;
  int count = 0;
  if (*s == '.') {
    value = 15;
    count++;
    s++;
  }
  for (int n = 0; n < 2 && *s && !IsBlank(*s); n++, s++) {
    const char* hit = std::strchr(kColorChars, *s);
    if (!hit || *s == ' ') {
      if (report) Msg(0, "illegal color descriptor: '%c'", *s);
      return -1;
    }
    int j = static_cast<int>(hit - kColorChars);
    value = value << 4 | (j & 15);
    if (j > 47) value |= 0x200;
    count++;
  }
  if (*s && !IsBlank(*s)) {
    if (report) Msg(0, "junk after color description: '%c'", *s);
    return -1;
  }
  *sp = s;
  // Must come before the 0x2000 step: ".Rb" goes from 0x2f14 to 0x2014, 0x414 and at last 0x514.
  // In the other order the 0x400 flag would be cleared too.
  if ((value & 0xf00) == 0xf00) value &= ~0xf00;
  if (value & 0x2000) value = (value & ~0x2000) | 0x400;
  if (count == 1) value |= 0xf0;
  if (count != 2 && value != 0xff) value |= 0x100;
  return value;
}

}  // namespace

int ParseAttrColor(const char* s1, const char* s2, int report) {
  if (!s1) s1 = "";
  const char* s = SkipBlanks(s1);
  const char* word_end = s;
  while (*word_end && !IsBlank(*word_end)) word_end++;
  bool single_word = !*SkipBlanks(word_end);
  int attr = 0;
  // A lone word starting with a letter or '.' is a colour, so "b" is a colour, while "+b" and the
  // first word of "b r" are attributes.
  if (*s && !(single_word && !s2 && (IsLetter(*s) || *s == '.'))) {
    attr = ParseAttrPart(&s, report);
    if (attr < 0) return -1;
  }
  const char* c = SkipBlanks(s);
  if (s2) {
    if (*c) {
      if (report) Msg(0, "junk after description: '%c'", *c);
      return -1;
    }
    c = SkipBlanks(s2);
  }
  int color = ParseColorPart(&c, report);
  if (color < 0) return -1;
  c = SkipBlanks(c);
  if (*c) {
    if (report) Msg(0, "junk after description: '%c'", *c);
    return -1;
  }
  // No colour is 0xff and becomes 0 here, so empty input returns 0.
  return attr | ((color ^ 0xff) << 16);
}
