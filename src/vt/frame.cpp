// Synchronized output: the frame's copy of the screen, its timeout and the
// one pass that draws what the frame held back.
#include "vt/frame.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "core/globals.h"
#include "core/sched.h"
#include "display/layer.h"
#include "vt/cells.h"
#include "vt/notice.h"
#include "windows/window.h"

namespace {

constexpr size_t kPlanes = 6;  // image and the other byte planes

constexpr unsigned char kZeroColorx = 1 << 5;

// Row y of the frame's copy takes the contents of from.
void CopyRow(SyncFrame& f, int y, const mline& from, size_t n) {
  mline& to = f.rows[static_cast<size_t>(y)];
  unsigned char zero = 0, bit = 1;
  std::memcpy(to.image, from.image, n);
  for (auto plane : kBytePlanes) {
    std::memcpy(to.*plane, from.*plane, n);
    if (from.*plane == null) zero |= bit;
    bit <<= 1;
  }
  std::memcpy(to.colorx, from.colorx, 2 * n * sizeof(uint32_t));
  if (from.colorx == nullx) zero |= kZeroColorx;
  f.zero[static_cast<size_t>(y)] = zero;
}

// Planes that were and are the shared zero plane need no comparing; most
// rows have only their characters to compare.
bool SameRow(const SyncFrame& f, int y, const mline& b, size_t n) {
  const mline& a = f.rows[static_cast<size_t>(y)];
  unsigned char zero = f.zero[static_cast<size_t>(y)], bit = 1;
  if (std::memcmp(a.image, b.image, n) != 0) return false;
  for (auto plane : kBytePlanes) {
    if (!((zero & bit) && b.*plane == null) && std::memcmp(a.*plane, b.*plane, n) != 0) return false;
    bit <<= 1;
  }
  return ((zero & kZeroColorx) && b.colorx == nullx) ||
         std::memcmp(a.colorx, b.colorx, 2 * n * sizeof(uint32_t)) == 0;
}

bool SameSize(const Window* p, const SyncFrame& f) {
  return f.width == p->layer.width && f.height == p->layer.height;
}

// The copy may stand for the memory only while nothing has been drawn
// since it was taken (the layer says so) and the memory is the same.
bool CopyCurrent(const Window* p, const SyncFrame& f) {
  return p->layer.hold == HOLD_COPY && f.source == p->lines && SameSize(p, f);
}

// Copies p's screen into the frame; false without memory for it.
bool CopyScreen(Window* p, SyncFrame& f) {
  int w = p->layer.width, h = p->layer.height;
  auto n = static_cast<size_t>(w) + 1;
  if (!SameSize(p, f)) {
    try {
      f.bytes.assign(kPlanes * n * static_cast<size_t>(h), 0);
      f.colorx.assign(2 * n * static_cast<size_t>(h), 0);
      f.rows.assign(static_cast<size_t>(h), mline{});
      f.zero.assign(static_cast<size_t>(h), 0);
    } catch (const std::bad_alloc&) {
      f.width = f.height = 0;
      return false;
    }
    unsigned char* b = f.bytes.data();
    for (int y = 0; y < h; y++) {
      mline& ml = f.rows[static_cast<size_t>(y)];
      ml.image = b, b += n;
      for (auto plane : kBytePlanes) ml.*plane = b, b += n;
      ml.colorx = f.colorx.data() + 2 * n * static_cast<size_t>(y);
    }
    f.width = w;
    f.height = h;
  }
  for (int y = 0; y < h; y++) CopyRow(f, y, p->lines[y], n);
  f.source = p->lines;
  return true;
}

// A message in its minimum time holds the drawing back, as it holds output.
void FrameTimeout(Event* ev, void* data) {
  auto* p = static_cast<Window*>(data);
  if (WMessageHolds(p)) {
    SetTimeout(ev, FRAME_TIMEOUT_MS);
    evenq(ev);
    return;
  }
  EndFrame(p);
}

}  // namespace

void SetFrameMode(Window* p, int on) {
  if (!on) {
    EndFrame(p);
    return;
  }
  Layer* l = &p->layer;
  if (l->hold >= HOLD_OPEN || !p->lines) return;
  if (!p->frame) {
    p->frame.reset(new (std::nothrow) SyncFrame);
    if (!p->frame) return;
    InitEvent(&p->frame->timeout, EVENT_TIMEOUT, -1, FrameTimeout, p);
  }
  SyncFrame& f = *p->frame;
  // Without memory for the copy the output is drawn as it comes.
  if (!CopyCurrent(p, f) && !CopyScreen(p, f)) return;
  l->hold = HOLD_OPEN;
  SetTimeout(&f.timeout, FRAME_TIMEOUT_MS);
  evenq(&f.timeout);
}

bool FrameOpen(const Window* p) { return p->layer.hold >= HOLD_OPEN; }

void EndFrame(Window* p) {
  Layer* l = &p->layer;
  if (l->hold < HOLD_OPEN) return;
  SyncFrame& f = *p->frame;
  evdeq(&f.timeout);
  unsigned char held = l->hold;
  l->hold = HOLD_NONE;
  if (!p->lines) return;
  if (held == HOLD_OPEN && SameSize(p, f) && f.source == p->lines) {
    l->hold = HOLD_COPY;  // nothing changed
    return;
  }
  if (held == HOLD_WHOLE || !SameSize(p, f)) {
    LRefreshAll(l, 0);
    if (!CopyScreen(p, f)) return;
  } else {
    auto n = static_cast<size_t>(l->width) + 1;
    for (int y = 0; y < l->height; y++) {
      if (SameRow(f, y, p->lines[y], n)) continue;
      LCDisplayLineOver(l, &f.rows[static_cast<size_t>(y)], &p->lines[y], y, 0, l->width - 1);
      CopyRow(f, y, p->lines[y], n);
    }
    f.source = p->lines;
  }
  // The modes and the cursor the frame left.
  if (l->funcs && l->funcs->Restore) {
    SaveLayer saved(flayer, l);
    l->funcs->Restore();
  }
  LGotoPos(l, l->x, l->y);
  l->hold = HOLD_COPY;
}

mline* FrameLines(Window* p) {
  if (SameSize(p, *p->frame)) return p->frame->rows.data();
  p->layer.hold = HOLD_WHOLE;
  return nullptr;
}
