// Copy mode on a window whose memory (history and screen) is written
// directly, with no program and no display: keys go in, the copy-mode
// cursor, the paste buffer and the messages come out.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "copy/mark.h"
#include "copy/search.h"
#include "core/misc.h"
#include "unit/commands/cmdtest.h"

// Combined line numbers of the fixed memory: history lines first.
struct MemLine {
  std::string text;
  bool wraps = false;  // the line continues on the next one
};

class CopyTest : public CmdTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A window of the given size whose history and screen hold lines
  // (oldest first; missing lines stay blank), cursor at (x, y) on the
  // screen.
  Window* MakeMemWindow(int wi, int he, int hist, const std::vector<MemLine>& lines, int x, int y,
                        int encoding = 0);
  // Opens copy mode on the window's own layer.
  void Open();
  // Feeds keys while copy mode or one of its prompts is in front; the
  // messages shown meanwhile, one per line.
  std::string Type(const std::string& keys);
  // The open copy mode's record, or null.
  MarkData* Mark() const;
  std::string Buffer() const;

  Window* win_ = nullptr;
};
