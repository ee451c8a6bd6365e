#include "vt/history.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "vt/resize.h"
#include "windows/window.h"

mline** NewHistRing(int n) {
  auto blocks = static_cast<size_t>((n + HIST_BLOCK - 1) / HIST_BLOCK);
  auto** ring = static_cast<mline**>(LineAlloc(blocks * sizeof(mline*)));
  if (ring)
    for (size_t b = 0; b < blocks; b++) ring[b] = nullptr;
  return ring;
}

void FreeHistRing(mline** ring, int n) {
  if (!ring) return;
  ForEachHistRecord(ring, n, [](mline* ml) {
    if (ml->image) FreeMline(ml);
  });
  for (int b = 0; b < (n + HIST_BLOCK - 1) / HIST_BLOCK; b++) std::free(ring[b]);
  std::free(ring);
}

bool MakeHistBlock(mline** ring, int i) {
  auto* block = static_cast<mline*>(LineAlloc(HIST_BLOCK * sizeof(mline)));
  if (!block) return false;
  for (int k = 0; k < HIST_BLOCK; k++) block[k] = mline_zero;
  ring[i / HIST_BLOCK] = block;
  return true;
}

namespace {

// Spaces up to and including the wrap marker, and no planes of its own.
// Most lines of text fail at their first cell.
bool IsBlankLine(const mline* ml, int w) {
  if (ml->image[0] != ' ') return false;
  for (auto plane : kBytePlanes)
    if (ml->*plane != null) return false;
  return ml->colorx == nullx && std::memcmp(ml->image, blank, static_cast<size_t>(w)) == 0;
}

// The slot takes the line whole and the line gets a new image buffer.
// Without memory for it the line is not kept (the slot stays blank).
void FillEmptySlot(Window* p, mline* ml, int w) {
  mline* slot = MakeHistSlot(p->hist_lines, p->hist_index);
  auto* image = static_cast<unsigned char*>(LineAlloc(static_cast<size_t>(w)));
  if (!slot || !image) {
    std::free(image);
    return;
  }
  *slot = *ml;
  *ml = mline_null;
  ml->image = image;
}

// The block of slot i is given back when none of its slots holds a line.
void FreeBlockIfEmpty(mline** ring, int i) {
  mline*& block = ring[i / HIST_BLOCK];
  for (int k = 0; k < HIST_BLOCK; k++)
    if (block[k].image) return;
  std::free(block);
  block = nullptr;
}

}  // namespace

void WAddLineToHist(Window* p, mline* ml) {
  if (p->hist_height <= 0) return;
  int w = p->layer.width + 1;
  mline* slot = HistSlot(p->hist_lines, p->hist_index);
  if (IsBlankLine(ml, w)) {
    if (slot && slot->image) FreeMline(slot);
    // A blank line that ends a block may have left the block empty.
    bool block_end = p->hist_index % HIST_BLOCK == HIST_BLOCK - 1 || p->hist_index == p->hist_height - 1;
    if (slot && block_end) FreeBlockIfEmpty(p->hist_lines, p->hist_index);
  } else if (!slot || !slot->image) {
    FillEmptySlot(p, ml, w);
  } else {
    std::swap(slot->image, ml->image);
    for (auto plane : kBytePlanes) {
      if (slot->*plane != null) std::free(slot->*plane);
      slot->*plane = ml->*plane;
      ml->*plane = null;
    }
    if (slot->colorx != nullx) std::free(slot->colorx);
    slot->colorx = ml->colorx;
    ml->colorx = nullx;
  }
  if (++p->hist_index >= p->hist_height) p->hist_index = 0;
}

mline* CombinedLine(Window* p, int n) {
  if (n >= p->hist_height) return &p->lines[n - p->hist_height];
  mline* ml = MakeHistSlot(p->hist_lines, (p->hist_index + n) % p->hist_height);
  if (ml && !ml->image) {
    if (AllocMline(ml, p->layer.width + 1)) return nullptr;
    MakeBlankLine(ml->image, p->layer.width + 1);
  }
  return ml;
}

const mline* ReadCombinedLine(const Window* p, int n) {
  if (n >= p->hist_height) return &p->lines[n - p->hist_height];
  return ReadHistSlot(p->hist_lines, (p->hist_index + n) % p->hist_height);
}
