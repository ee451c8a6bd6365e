// The scrollback ring.  Its slots live in blocks that are made when a line
// first reaches one of them, so a window costs for its history only what
// its output has filled; a slot without a line reads as a blank line.
#pragma once

#include "vt/cells.h"

struct Window;

// Slots per block of the ring.
inline constexpr int HIST_BLOCK = 64;

// The block table of a ring of n slots, no block made yet; null when there
// is no memory for it.
mline** NewHistRing(int n);
// Frees every line and block of a ring of n slots, and its table.
void FreeHistRing(mline** ring, int n);
// Slot i's record, null while its block has not been made.
inline mline* HistSlot(mline* const* ring, int i) {
  mline* block = ring[i / HIST_BLOCK];
  return block ? &block[i % HIST_BLOCK] : nullptr;
}
// Makes the block of slot i; false when there is no memory.
bool MakeHistBlock(mline** ring, int i);
// Slot i's record, its block made first; null when there is no memory.
inline mline* MakeHistSlot(mline** ring, int i) {
  return ring[i / HIST_BLOCK] || MakeHistBlock(ring, i) ? HistSlot(ring, i) : nullptr;
}
// Slot i for reading: mline_blank when it holds no line.
inline const mline* ReadHistSlot(mline* const* ring, int i) {
  const mline* ml = HistSlot(ring, i);
  return ml && ml->image ? ml : &mline_blank;
}
// Calls f (mline*) for every record of the made blocks of a ring of n
// slots, those without a line included (they are mline_zero).
template <class F>
void ForEachHistRecord(mline* const* ring, int n, F f) {
  if (!ring) return;
  for (int b = 0; b < (n + HIST_BLOCK - 1) / HIST_BLOCK; b++)
    if (ring[b])
      for (int i = 0; i < HIST_BLOCK; i++) f(&ring[b][i]);
}

// Moves a line about to leave the screen into the history ring.  The line
// gets the slot's old image buffer (or a new one when the slot held none)
// and `null` planes; a blank line is not stored: its slot is emptied.
void WAddLineToHist(Window* p, mline* ml);

// Line n of the combined numbering: history oldest first, then the screen.
// A history line that holds nothing is first made a blank line of its own,
// so that it can be written; null when there is no memory for it.
mline* CombinedLine(Window* p, int n);
// The same line for reading only: never allocates, and a history line that
// holds nothing reads as mline_blank.
const mline* ReadCombinedLine(const Window* p, int n);
