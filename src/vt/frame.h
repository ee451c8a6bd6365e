// Synchronized output (private mode 2026): while a window holds a frame
// open its layer draws nothing and its displays go on showing the screen
// the frame began with; the frame's end, or the timeout, sends each of them
// the difference in one pass.
#pragma once

#include "display/layer.h"
#include "windows/window.h"

inline constexpr int FRAME_TIMEOUT_MS = 200;

// Mode 2026: set opens a frame (an open one stays, with its timeout), reset
// ends it.
void SetFrameMode(Window* p, int on);
bool FrameOpen(const Window* p);
// Draws what p's open frame held back and ends it; nothing without one.
void EndFrame(Window* p);

// The rows p's displays show: its memory, or while a frame is open the
// copy the frame began with; null when a resize since left that copy
// behind (the frame's end repaints everything).
mline* FrameLines(Window* p);
inline mline* ShownLines(Window* p) { return p->layer.hold < HOLD_OPEN ? p->lines : FrameLines(p); }

// For the length of a redraw of what the displays show (never of new
// output): l's drawing passes its hold.
class ShownDraw {
 public:
  explicit ShownDraw(Layer* l) : l_(l) { l->hold_passed++; }
  ~ShownDraw() { l_->hold_passed--; }
  ShownDraw(const ShownDraw&) = delete;
  ShownDraw& operator=(const ShownDraw&) = delete;

 private:
  Layer* l_;
};
