// Random sequences of memory operations and resizes; after each one the
// memory must still keep its invariants (sanitizers catch the overruns).
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/settings.h"
#include "test_window.h"
#include "vt/winmem.h"

namespace {

// Collects each image and unshared plane in owned, which spans all the lines of one check: insert
// reports false when another line already holds the same buffer. The shared zero plane null is
// readable memory, not nullptr, and is exempt because many lines may point at it.
void CheckLine(const mline& ml, int i, int width, std::set<const void*>& owned, const char* what) {
  ASSERT_NE(ml.image, nullptr) << what << " " << i;
  ASSERT_TRUE(owned.insert(ml.image).second) << what << " " << i << ": image shared";
  for (const unsigned char* pl : {ml.attr, ml.font, ml.color}) {
    ASSERT_NE(pl, nullptr) << what << " " << i;
    if (pl != null) {
      ASSERT_TRUE(owned.insert(pl).second) << what << " " << i << ": plane shared";
    }
  }
  // The marker sits one past the last cell, so an image needs width + 1 bytes.
  unsigned char marker = ml.image[width];
  ASSERT_TRUE(marker == ' ' || marker == 0) << what << " " << i << " marker " << int(marker);
}

void CheckLines(const mline* ml, int n, int width, std::set<const void*>& owned,
                const char* what) {
  if (n > 0) {
    ASSERT_NE(ml, nullptr) << what;
  }
  for (int i = 0; i < n; i++) ASSERT_NO_FATAL_FAILURE(CheckLine(ml[i], i, width, owned, what));
}

// History slots hold a whole line or nothing at all: a slot without a line
// has no planes either.
void CheckRing(mline* const* ring, int n, int width, std::set<const void*>& owned,
               const char* what) {
  if (n > 0) {
    ASSERT_NE(ring, nullptr) << what;
  }
  for (int i = 0; i < n; i++) {
    const mline* ml = HistSlot(ring, i);
    if (ml && ml->image) {
      ASSERT_NO_FATAL_FAILURE(CheckLine(*ml, i, width, owned, what));
    } else if (ml) {
      for (const void* pl : {static_cast<const void*>(ml->attr), static_cast<const void*>(ml->font),
                             static_cast<const void*>(ml->color), static_cast<const void*>(ml->fontx),
                             static_cast<const void*>(ml->attrx), static_cast<const void*>(ml->colorx)})
        ASSERT_EQ(pl, nullptr) << what << " " << i << ": plane without a line";
    }
  }
}

// One owned set covers the screen, the history and both parked parts, so a buffer left in two of
// them after a swap or rebuild is caught. Parked lines are checked against alt_width, which may
// differ from the live width.
void CheckWindow(MemWindow& w) {
  Window* p = w.get();
  std::set<const void*> owned;
  int wi = p->layer.width;
  CheckLines(p->lines, p->layer.height, wi, owned, "line");
  CheckRing(p->hist_lines, p->hist_height, wi, owned, "history");
  CheckLines(p->alt_lines, p->alt_height, p->alt_width, owned, "parked");
  CheckRing(p->alt_hist_lines, p->alt_hist_height, p->alt_width, owned, "parked history");
  // A window of width 0 has no cursor or tab stops to check. x may equal the width: the last
  // column is filled and a wrap is pending.
  if (wi) {
    ASSERT_GE(p->layer.x, 0);
    ASSERT_LE(p->layer.x, wi);
    ASSERT_GE(p->layer.y, 0);
    ASSERT_LT(p->layer.y, p->layer.height);
    ASSERT_NE(p->tabs, nullptr);
  }
  ASSERT_TRUE(p->hist_height == 0 ? p->hist_index == 0 : p->hist_index < p->hist_height);
  // Windows here are narrow: stray writes land near the start.
  for (int x = 0; x < 32; x++) {
    ASSERT_EQ(null[x], 0) << "shared zero plane written at " << x;
    ASSERT_EQ(blank[x], ' ') << "shared blank written at " << x;
  }
}

TEST(MemoryStress, RandomOperationsKeepInvariants) {
  std::mt19937 rng(12345);
  // Gives 0 to n - 1, and 0 for an empty range. The seed is fixed, so with the same build the
  // round and step in a failure message lead back to the same sequence.
  auto r = [&](int n) { return n > 0 ? static_cast<int>(rng() % static_cast<unsigned>(n)) : 0; };
  for (int round = 0; round < 60; round++) {
    int enc = round % 2 ? 8 : 0;
    MemWindow w(1 + r(12), 1 + r(6), r(8), enc);
    for (int step = 0; step < 300; step++) {
      Window* p = w.get();
      int wi = p->layer.width, he = p->layer.height;
      // Case 8 below can set the width to 0, which leaves no cells to work on; the only step taken
      // then is a resize to a width of at least 1.
      if (wi == 0) {
        ChangeWindowSize(p, 1 + r(12), 1 + r(6), r(8));
        continue;
      }
      mchar c = {static_cast<unsigned char>('a' + r(26)), 0, 0, 0, 0};
      if (r(3) == 0) c.attr = static_cast<unsigned char>(r(256));
      if (r(3) == 0) c.color = static_cast<unsigned char>(r(256));
      if (r(4) == 0) {
        if (enc == 8) {
          c.font = static_cast<unsigned char>(0x11 + r(0x80));
          c.dw_second = 0xff;
        } else {
          c.font = static_cast<unsigned char>(1 + r(31));
          c.dw_second = static_cast<unsigned char>('A' + r(26));
        }
      }
      int x = r(wi), y = r(he), bce = r(3) ? 0 : r(0x110);
      compacthist = r(2);
      // Keeps 0 <= top <= bottom < he: with he 4 and top 1, r(3) adds 0 to 2 and bottom is 1 to 3.
      p->top = r(he);
      p->bottom = p->top + r(he - p->top);
      switch (r(12)) {
        case 0: MPutChar(p, &c, x, y); break;
        case 1: {
          char s[] = "0123456789abcdefghij";
          MPutStr(p, s, 1 + r(20), &c, x, y);
          break;
        }
        case 2: MInsChar(p, &c, x, y); break;
        case 3: MWrapChar(p, &c, y, p->top, p->bottom, r(2)); break;
        // The distance runs from -(he + 1) to he, with he 3 from -4 to 3, so it can exceed the
        // region. The two row bounds are drawn apart and may come in reverse order.
        case 4: MScrollV(p, r(2 * he + 2) - he - 1, r(he), r(he), bce); break;
        case 5: MScrollH(p, r(2 * wi + 2) - wi - 1, y, r(wi), r(wi), bce); break;
        case 6: MClearArea(p, r(wi + 2), r(he), r(wi + 2), r(he), bce); break;
        case 7: MBceLine(p, y, r(wi + 1), r(wi + 1), bce); break;
        case 8:
          p->layer.x = r(wi + 1);
          p->layer.y = y;
          ChangeWindowSize(p, r(14), 1 + r(7), r(9));
          break;
        case 9: EnterAltScreen(p); break;
        case 10: LeaveAltScreen(p); break;
        case 11:
          p->layer.x = r(wi + 1);
          p->layer.y = y;
          p->aka_line = r(he + 1);
          ChangeWindowSize(p, 1 + r(14), 1 + r(7), p->hist_height);
          break;
      }
      compacthist = 0;
      SCOPED_TRACE("round " + std::to_string(round) + " step " + std::to_string(step));
      CheckWindow(w);
      // ASSERT macros return only from the function they stand in, so the test has to ask for the
      // failure itself before going on with broken memory.
      if (HasFatalFailure()) {
        ADD_FAILURE() << w.Dump();
        return;
      }
    }
  }
}

}  // namespace
