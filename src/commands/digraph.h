// Digraphs: a character entered by a two-character mnemonic or by its
// number, typed into the current window in the window's encoding.
#pragma once

#include <array>

struct digraph {
  unsigned char d[2];
  int value;
};

inline constexpr int NDIGRAPHS = 171;
extern const std::array<digraph, NDIGRAPHS> digraphs;

// Entries added by the digraph command; they are looked up before the
// built-in table.
inline constexpr int MAX_USER_DIGRAPHS = 256;

// The code of a mnemonic, exact order first, then reversed; -1 if unknown.
int DigraphCode(int c1, int c2);
// Adds or replaces the entry of a mnemonic: 0, or -1 when the table is full.
int AddDigraph(int c1, int c2, int value);
void ClearUserDigraphs();

// The code an entry stands for (two characters, U+hhhh, 0xhh, 0ooo):
// -1 when nothing is to be sent, -2 for an unknown mnemonic.
int DigraphValue(const char* buf, int len);
// The line-input callback of the digraph prompt (every-byte mode).
void digraph_fn(char* buf, int len, char* data);
