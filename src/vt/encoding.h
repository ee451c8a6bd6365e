// Character encodings: the UTF-8 decoder and encoder, double-width and
// combining characters.
#pragma once

#include <string>

struct mchar;
struct mline;
struct Window;

inline constexpr int UTF8 = 8;        // encoding number of UTF-8
inline constexpr int UCS_REPL = 0xfffd;  // replacement character

// Feeds one byte to a UTF-8 decoder whose state lives in *state (0 when no
// sequence is open).  Returns the character, -1 when more bytes are needed,
// or -2 when the byte cannot continue the open sequence: take UCS_REPL and
// offer the byte again.
int FromUtf8(int c, int* state);
// Longest UTF-8 sequence ToUtf8 writes.
inline constexpr int UTF8_MAX = 4;
// Writes c (up to U+10FFFF, others as UCS_REPL) as 1..4 bytes; with a null
// buffer only counts.
int ToUtf8(char* p, int c);
// The same for a combined character: its base (recursively), then the
// combining character.
int ToUtf8_comb(char* p, int c);

// The text of cells xs..xe of a stored line (hard copies, copy mode): a
// UTF-8 window's characters encoded, combined ones with their parts and
// right halves of double-width ones skipped; other windows' bytes as stored.
std::string MlineText(const mline* ml, int xs, int xe, bool utf8);

bool utf8_isdouble(int c);
bool utf8_iscomb(int c);
// Combines the character in cell mc with comb, replacing it by a combined
// code.  The cell is left unchanged when the store cannot be made.
void utf8_handle_comb(int comb, mchar* mc);

// The combining store: 2048 slots, single-width bases in 0..1791,
// double-width ones in 1792..2047, each with a most-recently-used list.
inline constexpr int COMB_SLOTS = 2048;
inline constexpr int COMB_SINGLE = 1792;
struct combchar {
  unsigned int c1 = 0;  // base
  unsigned int c2 = 0;  // combining character
  unsigned int prev = 0;
  unsigned int next = 0;
};
struct combchars_t {
  combchar slot[COMB_SLOTS + 2];  // two list heads follow the slots
};
extern combchars_t* combchars;
// Moves slot i to the front of its list, then its base and the base's base.
void comb_tofront(int root, int i);

// The encoding's designations and GR/C1 rules for a window, and its
// translation files.
void ResetEncoding(Window* p);
// The window's encoding becomes e; its memory is recoded when exactly one
// of the two is UTF-8 (the encoding table and recoding: vt/encodings.h).
void WinSwitchEncoding(Window* p, int e);
