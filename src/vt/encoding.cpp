#include "vt/encoding.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>

#include "windows/window.h"

combchars_t* combchars = nullptr;

// Decoder state: bits 0..20 the value so far (saturated, anything above
// U+FFFF is replaced anyway), bits 21..23 bytes still expected, bits 24..26
// the length of the sequence.
namespace {
constexpr int kValueMask = 0x1fffff;
constexpr int RemainOf(int st) { return (st >> 21) & 7; }
constexpr int LengthOf(int st) { return (st >> 24) & 7; }
constexpr int MakeState(int value, int remain, int length) {
  return (value & kValueMask) | (remain << 21) | (length << 24);
}
// Smallest value a sequence of each length may carry.
constexpr int kMinValue[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};

int Finish(int v, int len) {
  if (v < kMinValue[len] || v > 0xffff) return UCS_REPL;
  if (v >= 0xd800 && v <= 0xdfff) return UCS_REPL;
  if (v == 0xfffe || v == 0xffff) return UCS_REPL;
  return v;
}
}  // namespace

int FromUtf8(int c, int* state) {
  c &= 0xff;
  int st = *state;
  if (st) {
    if ((c & 0xc0) != 0x80) {
      *state = 0;
      return -2;
    }
    int v = (st & kValueMask);
    v = v > (kValueMask >> 6) ? kValueMask : ((v << 6) | (c & 0x3f));
    int remain = RemainOf(st) - 1;
    if (remain > 0) {
      *state = MakeState(v, remain, LengthOf(st));
      return -1;
    }
    *state = 0;
    return Finish(v, LengthOf(st));
  }
  if (c < 0x80) return c;
  if (c < 0xc0 || c >= 0xfe) return UCS_REPL;
  int len, v;
  if (c < 0xe0) {
    len = 2;
    v = c & 0x1f;
  } else if (c < 0xf0) {
    len = 3;
    v = c & 0x0f;
  } else if (c < 0xf8) {
    len = 4;
    v = c & 0x07;
  } else if (c < 0xfc) {
    len = 5;
    v = c & 0x03;
  } else {
    len = 6;
    v = c & 0x01;
  }
  // 0xc0 and 0xc1 start sequences that can only be overlong; their value
  // check at the end replaces them.
  *state = MakeState(v, len - 1, len);
  return -1;
}

int ToUtf8(char* p, int c) {
  c &= 0xffff;
  if (c < 0x80) {
    if (p) p[0] = char(c);
    return 1;
  }
  if (c < 0x800) {
    if (p) {
      p[0] = char(0xc0 | (c >> 6));
      p[1] = char(0x80 | (c & 0x3f));
    }
    return 2;
  }
  if (p) {
    p[0] = char(0xe0 | (c >> 12));
    p[1] = char(0x80 | ((c >> 6) & 0x3f));
    p[2] = char(0x80 | (c & 0x3f));
  }
  return 3;
}

int ToUtf8_comb(char* p, int c) {
  // Combined characters nest; the chain is bounded by the store's size.
  int depth = 0;
  int chain[COMB_SLOTS + 1];
  while (c >= 0xd800 && c < 0xe000 && combchars && depth < COMB_SLOTS) {
    const combchar& cc = combchars->slot[c - 0xd800];
    if (!cc.c1) break;
    chain[depth++] = int(cc.c2);
    c = int(cc.c1);
  }
  int l = 0;
  if (c >= 0xd800 && c < 0xe000) c = '?';  // an unused slot
  l += ToUtf8(p ? p + l : nullptr, c);
  while (depth > 0) l += ToUtf8(p ? p + l : nullptr, chain[--depth]);
  return l;
}

bool utf8_isdouble(int c) {
  if (c < 0x1100) return false;
  if (c <= 0x115f) return true;
  if (c >= 0x2e80 && c <= 0xa4cf) return (c & ~0x11) != 0x300a && c != 0x303f;
  return (c >= 0xac00 && c <= 0xd7a3) || (c >= 0xdf00 && c <= 0xdfff) ||
         (c >= 0xf900 && c <= 0xfaff) || (c >= 0xfe30 && c <= 0xfe6f) ||
         (c >= 0xff00 && c <= 0xff5f) || (c >= 0xffe0 && c <= 0xffe6) ||
         (c >= 0x20000 && c <= 0x2ffff);
}

namespace {
struct Range {
  unsigned short first, last;
};
// Non-spacing and zero-width characters.
constexpr Range kCombining[] = {
    {0x0300, 0x034F}, {0x0360, 0x036F}, {0x0483, 0x0486}, {0x0488, 0x0489}, {0x0591, 0x05A1},
    {0x05A3, 0x05B9}, {0x05BB, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C4},
    {0x064B, 0x0655}, {0x0670, 0x0670}, {0x06D6, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED},
    {0x070F, 0x070F}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x0901, 0x0902},
    {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0954}, {0x0962, 0x0963},
    {0x0981, 0x0981}, {0x09BC, 0x09BC}, {0x09C1, 0x09C4}, {0x09CD, 0x09CD}, {0x09E2, 0x09E3},
    {0x0A02, 0x0A02}, {0x0A3C, 0x0A3C}, {0x0A41, 0x0A42}, {0x0A47, 0x0A48}, {0x0A4B, 0x0A4D},
    {0x0A70, 0x0A71}, {0x0A81, 0x0A82}, {0x0ABC, 0x0ABC}, {0x0AC1, 0x0AC5}, {0x0AC7, 0x0AC8},
    {0x0ACD, 0x0ACD}, {0x0B01, 0x0B01}, {0x0B3C, 0x0B3C}, {0x0B3F, 0x0B3F}, {0x0B41, 0x0B43},
    {0x0B4D, 0x0B4D}, {0x0B56, 0x0B56}, {0x0B82, 0x0B82}, {0x0BC0, 0x0BC0}, {0x0BCD, 0x0BCD},
    {0x0C3E, 0x0C40}, {0x0C46, 0x0C48}, {0x0C4A, 0x0C4D}, {0x0C55, 0x0C56}, {0x0CBF, 0x0CBF},
    {0x0CC6, 0x0CC6}, {0x0CCC, 0x0CCD}, {0x0D41, 0x0D43}, {0x0D4D, 0x0D4D}, {0x0DCA, 0x0DCA},
    {0x0DD2, 0x0DD4}, {0x0DD6, 0x0DD6}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
    {0x0EB1, 0x0EB1}, {0x0EB4, 0x0EB9}, {0x0EBB, 0x0EBC}, {0x0EC8, 0x0ECD}, {0x0F18, 0x0F19},
    {0x0F35, 0x0F35}, {0x0F37, 0x0F37}, {0x0F39, 0x0F39}, {0x0F71, 0x0F7E}, {0x0F80, 0x0F84},
    {0x0F86, 0x0F87}, {0x0F90, 0x0F97}, {0x0F99, 0x0FBC}, {0x0FC6, 0x0FC6}, {0x102D, 0x1030},
    {0x1032, 0x1032}, {0x1036, 0x1037}, {0x1039, 0x1039}, {0x1058, 0x1059}, {0x1160, 0x11FF},
    {0x1712, 0x1714}, {0x1732, 0x1734}, {0x1752, 0x1753}, {0x1772, 0x1773}, {0x17B7, 0x17BD},
    {0x17C6, 0x17C6}, {0x17C9, 0x17D3}, {0x180B, 0x180E}, {0x18A9, 0x18A9}, {0x200B, 0x200F},
    {0x202A, 0x202E}, {0x2060, 0x2063}, {0x206A, 0x206F}, {0x20D0, 0x20EA}, {0x302A, 0x302F},
    {0x3099, 0x309A}, {0xFB1E, 0xFB1E}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE23}, {0xFEFF, 0xFEFF},
    {0xFFF9, 0xFFFB},
};
static_assert(std::size(kCombining) == 106);
}  // namespace

bool utf8_iscomb(int c) {
  if (c < 0x300 || c > 0xfffb) return false;
  const Range* r = std::upper_bound(std::begin(kCombining), std::end(kCombining), c,
                                    [](int v, const Range& rg) { return v < rg.first; });
  if (r == std::begin(kCombining)) return false;
  --r;
  return c <= r->last;
}

namespace {
constexpr int kRootSingle = COMB_SLOTS;
constexpr int kRootDouble = COMB_SLOTS + 1;

void Unlink(combchar* s, int i) {
  s[s[i].prev].next = s[i].next;
  s[s[i].next].prev = s[i].prev;
}

void LinkFront(combchar* s, int root, int i) {
  s[i].next = s[root].next;
  s[i].prev = root;
  s[s[root].next].prev = i;
  s[root].next = i;
}

bool MakeStore() {
  if (combchars) return true;
  combchars = static_cast<combchars_t*>(calloc(1, sizeof(combchars_t)));
  if (!combchars) return false;
  combchar* s = combchars->slot;
  s[kRootSingle].next = s[kRootSingle].prev = kRootSingle;
  s[kRootDouble].next = s[kRootDouble].prev = kRootDouble;
  return true;
}
}  // namespace

void comb_tofront(int root, int i) {
  combchar* s = combchars->slot;
  for (int guard = 0; guard < COMB_SLOTS; guard++) {
    Unlink(s, i);
    LinkFront(s, root, i);
    unsigned base = s[i].c1;
    if (base < 0xd800 || base >= 0xe000) return;
    int bi = int(base - 0xd800);
    if (!s[bi].c1 || bi == i) return;
    // The base lives in the list of its own width.
    root = bi >= COMB_SINGLE ? kRootDouble : kRootSingle;
    i = bi;
  }
}

void utf8_handle_comb(int comb, mchar* mc) {
  int base = mc->image | (mc->font << 8);
  bool isdouble = base >= 0x1100 && utf8_isdouble(base);
  if (!MakeStore()) return;
  combchar* s = combchars->slot;
  int root = isdouble ? kRootDouble : kRootSingle;
  int lo = isdouble ? COMB_SINGLE : 0;
  int hi = isdouble ? COMB_SLOTS : COMB_SINGLE;
  int found = -1;
  for (int i = lo; i < hi; i++) {
    if (s[i].c1 == unsigned(base) && s[i].c2 == unsigned(comb)) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    for (int i = lo; i < hi; i++) {
      if (!s[i].c1) {
        found = i;
        LinkFront(s, root, i);
        break;
      }
    }
  }
  if (found < 0) {
    bool base_comb = base >= 0xd800 && base < 0xe000;
    if (base_comb) comb_tofront(root, base - 0xd800);
    found = int(s[root].prev);  // least recently used
    if (base_comb && found == base - 0xd800) {
      mc->image = '?';
      mc->font = 0;
      return;
    }
  }
  s[found].c1 = unsigned(base);
  s[found].c2 = unsigned(comb);
  int code = 0xd800 + found;
  mc->image = code & 0xff;
  mc->font = code >> 8;
  comb_tofront(root, found);
}

namespace {
// DEC special graphics, 0x5f..0x7e.
constexpr unsigned short kLineDrawing[32] = {
    0x25AE, 0x25C6, 0x2592, 0x2409, 0x240C, 0x240D, 0x240A, 0x00B0, 0x00B1, 0x2424, 0x240B,
    0x2518, 0x2510, 0x250C, 0x2514, 0x253C, 0x23BA, 0x23BB, 0x2500, 0x23BC, 0x23BD, 0x251C,
    0x2524, 0x2534, 0x252C, 0x2502, 0x2264, 0x2265, 0x03C0, 0x2260, 0x00A3, 0x00B7,
};
}  // namespace

int recode_char(int c, int to_utf, int font) {
  if (!to_utf) return c <= 0xff ? c : -1;
  if (font == '0' && c >= 0x5f && c <= 0x7e) return kLineDrawing[c - 0x5f];
  return c;
}

void ResetEncoding(Window*) {}

// Only the layer's encoding changes; the window's memory keeps its bytes.
void WinSwitchEncoding(Window* p, int e) { p->layer.encoding = e; }
