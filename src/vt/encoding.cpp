/*
 * Decodes and encodes UTF-8 and folds a character with its combining marks into one code that fits
 * a cell. FromUtf8 takes input byte by byte and keeps the open sequence in the caller's state
 * word. utf8_handle_comb records a base and a mark in a slot of combchars and puts 0xd800 plus the
 * slot number into the cell; ToUtf8_comb, and MlineText through it, unfold such codes on the way
 * out. The decoder replaces surrogates, so a decoded character cannot collide with a slot code.
 */
#include "vt/encoding.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include <utf8proc.h>

#include "vt/cells.h"
#include "windows/window.h"

// Null until MakeStore runs for the first combination; ToUtf8_comb tests for that, while
// comb_tofront needs the store to exist.
combchars_t* combchars = nullptr;

// Decoder state: bits 0..20 the value so far (saturated, anything above
// U+10FFFF is replaced anyway), bits 21..23 bytes still expected, bits 24..26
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

// Replaces overlong forms, surrogates and two noncharacters. For c0 80 the value is 0, below the
// 0x80 a two-byte form must reach, so UCS_REPL comes back.
int Finish(int v, int len) {
  if (v < kMinValue[len] || v > 0x10ffff) return UCS_REPL;
  if (v >= 0xd800 && v <= 0xdfff) return UCS_REPL;
  if (v == 0xfffe || v == 0xffff) return UCS_REPL;
  return v;
}
}  // namespace

int FromUtf8(int c, int* state) {
  c &= 0xff;
  int st = *state;
  if (st) {
    // The state is cleared before -2 is returned, so the same byte offered again starts afresh.
    if ((c & 0xc0) != 0x80) {
      *state = 0;
      return -2;
    }
    int v = (st & kValueMask);
    // Shifting a value above 0x7fff would overflow the 21 bits, so it sticks at 0x1fffff, which
    // Finish rejects. An ordinary case, e2 82 ac, goes 2, 0x82, 0x20ac.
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
    // Five- and six-byte forms are followed to their end so that a whole one gives a single
    // replacement instead of one per byte.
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
  if (c < 0 || c > 0x10ffff) c = UCS_REPL;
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
  if (c < 0x10000) {
    if (p) {
      p[0] = char(0xe0 | (c >> 12));
      p[1] = char(0x80 | ((c >> 6) & 0x3f));
      p[2] = char(0x80 | (c & 0x3f));
    }
    return 3;
  }
  if (p) {
    p[0] = char(0xf0 | (c >> 18));
    p[1] = char(0x80 | ((c >> 12) & 0x3f));
    p[2] = char(0x80 | ((c >> 6) & 0x3f));
    p[3] = char(0x80 | (c & 0x3f));
  }
  return 4;
}

int ToUtf8_comb(char* p, int c) {
  // Combined characters nest; the chain is bounded by the store's size.
  int depth = 0;
  int chain[COMB_SLOTS + 1];
  while (c >= 0xd800 && c < 0xe000 && combchars && depth < COMB_SLOTS) {
    const combchar& cc = combchars->slot[c - 0xd800];
    if (!cc.c1) break;
    // Marks come off outermost first; writing the chain backwards puts them behind the base in the
    // order they were added.
    chain[depth++] = int(cc.c2);
    c = int(cc.c1);
  }
  int l = 0;
  if (c >= 0xd800 && c < 0xe000) c = '?';  // an unused slot
  l += ToUtf8(p ? p + l : nullptr, c);
  while (depth > 0) l += ToUtf8(p ? p + l : nullptr, chain[--depth]);
  return l;
}

std::string MlineText(const mline* ml, int xs, int xe, bool utf8) {
  std::string s;
  if (xs > xe) return s;
  if (!utf8) return std::string(reinterpret_cast<const char*>(ml->image + xs), static_cast<size_t>(xe - xs + 1));
  for (int x = xs; x <= xe; x++) {
    mchar c = CellAt(ml, x);
    if (c.image == 0xff && c.font == 0xff) continue;  // right half
    int code = CellCode(c);
    size_t at = s.size();
    // Measured first, then written; s.data() is taken after the resize because that may move the
    // buffer.
    s.resize(at + static_cast<size_t>(ToUtf8_comb(nullptr, code)));
    ToUtf8_comb(s.data() + at, code);
  }
  return s;
}

bool utf8_isdouble(int c) {
  // Combined characters on a double-width base have slots of their own.
  if (c >= 0xd800 + COMB_SINGLE && c < 0xd800 + COMB_SLOTS) return true;
  return c >= 0x1100 && c <= 0x10ffff && utf8proc_charwidth(c) == 2;
}

// Zero-width characters (marks, joiners, variation selectors) join the
// cell before them.
bool utf8_iscomb(int c) {
  if (c >= 0xd800 && c < 0xe000) return false;  // combined characters' own codes
  return c >= 0x300 && c <= 0x10ffff && utf8proc_charwidth(c) == 0;
}

namespace {
constexpr int kRootSingle = COMB_SLOTS;
constexpr int kRootDouble = COMB_SLOTS + 1;

// Slot i must be linked: a zeroed slot has both links 0, and unlinking it would overwrite the
// links of slot 0.
void Unlink(combchar* s, int i) {
  s[s[i].prev].next = s[i].next;
  s[s[i].next].prev = s[i].prev;
}

void LinkFront(combchar* s, int root, int i) {
  s[i].next = s[root].next;
  s[i].prev = root;
  // The old first entry is reached through s[root].next, so this precedes the change of that link.
  // In an empty list it is the head itself, which makes i the last entry too.
  s[s[root].next].prev = i;
  s[root].next = i;
}

bool MakeStore() {
  if (combchars) return true;
  // Zeroed memory leaves the slots free, since c1 of 0 means unused; a head linked to itself is an
  // empty list.
  combchars = static_cast<combchars_t*>(calloc(1, sizeof(combchars_t)));
  if (!combchars) return false;
  combchar* s = combchars->slot;
  s[kRootSingle].next = s[kRootSingle].prev = kRootSingle;
  s[kRootDouble].next = s[kRootDouble].prev = kRootDouble;
  return true;
}
}  // namespace

// root must be the list that slot i is in. A base is moved after the slot built on it and so lands
// in front of it when they share a list; the dependent slot then reaches the tail, and reuse,
// first. The guard bounds the walk if links between slots form a loop.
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

// Looks for the same pair, then for a free slot, and at last reuses the tail of the list for that
// width. 'e' with U+0301 in a new store takes slot 0: the code is 0xd800, so image is 0x00 and
// font 0xd8.
void utf8_handle_comb(int comb, mchar* mc) {
  int base = CellCode(*mc);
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
        // Linked here because comb_tofront below unlinks the slot before moving it.
        LinkFront(s, root, i);
        break;
      }
    }
  }
  if (found < 0) {
    bool base_comb = base >= 0xd800 && base < 0xe000;
    if (base_comb) comb_tofront(root, base - 0xd800);
    found = int(s[root].prev);  // least recently used
    // The base can still be the tail when its own chain fills the list. Overwriting it would make
    // the slot its own base, so the cell becomes '?'.
    if (base_comb && found == base - 0xd800) {
      mc->image = '?';
      mc->font = mc->fontx = 0;
      return;
    }
  }
  s[found].c1 = unsigned(base);
  s[found].c2 = unsigned(comb);
  int code = 0xd800 + found;
  mc->image = code & 0xff;
  mc->font = code >> 8;
  mc->fontx = 0;
  comb_tofront(root, found);
}
