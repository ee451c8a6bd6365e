#include "vt/resize.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/report.h"
#include "vt/encoding.h"
#include "windows/window.h"

mchar mchar_blank = {' ', 0, 0, 0, 0};
mchar mchar_so = {' ', A_SO, 0, 0, 0};
mchar mchar_null = {0, 0, 0, 0, 0};

unsigned char* blank = nullptr;
unsigned char* null = nullptr;
uint32_t* nullx = nullptr;
int maxwidth = 0;

mline mline_blank;
mline mline_null;
mline mline_old;
mline mline_zero;


long MemFailAfter = 0;

void* LineAlloc(size_t n) {
  if (MemFailAfter > 0 && --MemFailAfter == 0) return nullptr;
  return std::malloc(n);
}

namespace {

// The shared arrays start large enough for the biggest window, so `null`
// normally never moves; growth past that still re-points every line.
constexpr int kInitialMaxWidth = (MAXWINWIDTH + 256) / 256 * 256;

void RepointPlanes(mline* ml, int n, unsigned char* from, unsigned char* to) {
  if (!ml) return;
  for (int i = 0; i < n; i++) {
    for (auto plane : kBytePlanes)
      if (ml[i].*plane == from) ml[i].*plane = to;
    if (ml[i].colorx == reinterpret_cast<uint32_t*>(from)) ml[i].colorx = reinterpret_cast<uint32_t*>(to);
  }
}

void RepointWindow(Window* p, unsigned char* from, unsigned char* to) {
  RepointPlanes(p->lines, p->layer.height, from, to);
  ForEachHistRecord(p->hist_lines, p->hist_height, [&](mline* ml) { RepointPlanes(ml, 1, from, to); });
  RepointPlanes(p->alt_lines, p->alt_height, from, to);
  ForEachHistRecord(p->alt_hist_lines, p->alt_hist_height, [&](mline* ml) { RepointPlanes(ml, 1, from, to); });
}

bool OwnsPlane(const unsigned char* plane) { return plane && plane != null; }
bool OwnsColorx(const uint32_t* plane) { return plane && plane != nullx; }

bool AllZero(const unsigned char* p, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (p[i]) return false;
  return true;
}

}  // namespace

int AllocMline(mline* ml, int w) {
  ml->image = static_cast<unsigned char*>(LineAlloc(static_cast<size_t>(w)));
  if (!ml->image) {
    *ml = mline_zero;
    return -1;
  }
  for (auto plane : kBytePlanes) ml->*plane = null;
  ml->colorx = nullx;
  return 0;
}

void FreeMline(mline* ml) {
  std::free(ml->image);
  for (auto plane : kBytePlanes)
    if (OwnsPlane(ml->*plane)) std::free(ml->*plane);
  if (OwnsColorx(ml->colorx)) std::free(ml->colorx);
  *ml = mline_zero;
}

uint32_t* AllocColorx(int w) {
  auto n = 2 * static_cast<size_t>(w) * sizeof(uint32_t);
  auto* a = static_cast<uint32_t*>(LineAlloc(n));
  if (a) std::memset(a, 0, n);
  return a;
}

int BcopyMline(const mline* mlf, int xf, mline* mlt, int xt, int l, int w) {
  if (l <= 0) return 0;
  int r = 0;
  auto n = static_cast<size_t>(l);
  std::memmove(mlt->image + xt, mlf->image + xf, n);
  if (mlt->colorx == nullx && mlf->colorx != nullx &&
      !AllZero(reinterpret_cast<const unsigned char*>(mlf->colorx + 2 * xf), 2 * n * sizeof(uint32_t))) {
    uint32_t* a = AllocColorx(w);
    if (a)
      mlt->colorx = a;
    else
      r = -1;
  }
  if (mlt->colorx != nullx) std::memmove(mlt->colorx + 2 * xt, mlf->colorx + 2 * xf, 2 * n * sizeof(uint32_t));
  for (auto plane : kBytePlanes) {
    const unsigned char* from = mlf->*plane;
    unsigned char*& to = mlt->*plane;
    if (to == null) {
      // Zeros need no plane of their own.
      if (from == null || AllZero(from + xf, n)) continue;
      auto* a = static_cast<unsigned char*>(LineAlloc(static_cast<size_t>(w)));
      if (!a) {
        r = -1;
        continue;
      }
      std::memset(a, 0, static_cast<size_t>(w));
      to = a;
    }
    std::memmove(to + xt, from + xf, n);
  }
  return r;
}

void MakeBlankLine(unsigned char* p, int n) {
  if (n > 0) std::memset(p, ' ', static_cast<size_t>(n));
}

void* xrealloc(void* p, size_t n) {
  void* q = p ? std::realloc(p, n) : std::malloc(n);
  if (!q && p) std::free(p);
  return q;
}

namespace {

void CheckMaxSizeFor(int w, Window* extra) {
  int needed = (w + 256) / 256 * 256;
  if (needed <= maxwidth) return;
  needed = std::max(needed, kInitialMaxWidth);
  auto n = static_cast<size_t>(needed);
  // A fresh zero plane, so that the old one can still be recognised while
  // the lines are re-pointed.
  // Big enough for colorx's two values per cell too.
  auto* nnull = static_cast<unsigned char*>(std::calloc(n, 2 * sizeof(uint32_t)));
  blank = static_cast<unsigned char*>(xrealloc(blank, n));
  mline_old.image = static_cast<unsigned char*>(xrealloc(mline_old.image, n));
  mline_old.attr = static_cast<unsigned char*>(xrealloc(mline_old.attr, n));
  mline_old.font = static_cast<unsigned char*>(xrealloc(mline_old.font, n));
  mline_old.color = static_cast<unsigned char*>(xrealloc(mline_old.color, n));
  mline_old.fontx = static_cast<unsigned char*>(xrealloc(mline_old.fontx, n));
  mline_old.attrx = static_cast<unsigned char*>(xrealloc(mline_old.attrx, n));
  mline_old.colorx = static_cast<uint32_t*>(xrealloc(mline_old.colorx, 2 * n * sizeof(uint32_t)));
  if (!nnull || !blank || !mline_old.image || !mline_old.attr || !mline_old.font ||
      !mline_old.color || !mline_old.fontx || !mline_old.attrx || !mline_old.colorx)
    Panic(0, "Out of memory.");
  unsigned char* onull = null;
  maxwidth = needed;
  std::memset(blank, ' ', n);
  null = nnull;
  nullx = reinterpret_cast<uint32_t*>(nnull);
  mline_blank = {blank, null, null, null, null, null, nullx};
  mline_null = {null, null, null, null, null, null, nullx};
  if (onull) {
    bool extra_seen = false;
    for (Window* p = windows; p; p = p->next) {
      RepointWindow(p, onull, null);
      if (p == extra) extra_seen = true;
    }
    if (extra && !extra_seen) RepointWindow(extra, onull, null);
    std::free(onull);
  }
}

}  // namespace

void CheckMaxSize(int w) { CheckMaxSizeFor(w, nullptr); }

namespace {

bool PlaneBlank(const unsigned char* plane, int w) {
  if (plane == null) return true;
  for (int i = 0; i < w; i++)
    if (plane[i]) return false;
  return true;
}

}  // namespace

int MFindUsedLine(Window* p, int ye, int ys) {
  int w = p->layer.width;
  for (int y = ye; y >= ys; y--) {
    const mline* ml = &p->lines[y];
    if (std::memcmp(ml->image, blank, static_cast<size_t>(w)) != 0 || !PlaneBlank(ml->attr, w) ||
        !PlaneBlank(ml->color, w) || !PlaneBlank(ml->attrx, w) ||
        (ml->colorx != nullx && !AllZero(reinterpret_cast<const unsigned char*>(ml->colorx),
                                         2 * static_cast<size_t>(w) * sizeof(uint32_t))))
      return y;
  }
  return ys - 1;
}

namespace {

// The old memory of a window being resized, in combined numbering.
struct OldMem {
  mline* lines;
  mline** hist;
  int hist_height;
  int hist_index;
  // The ring slot of history line n.
  int slot(int n) const { return hist_index + n < hist_height ? hist_index + n : hist_index + n - hist_height; }
  // Null for a history line whose block was never made.
  mline* at(int n) const { return n < hist_height ? HistSlot(hist, slot(n)) : &lines[n - hist_height]; }
  const mline* read(int n) const {
    return n < hist_height ? ReadHistSlot(hist, slot(n)) : &lines[n - hist_height];
  }
  bool stored(int n) const {
    const mline* ml = at(n);
    return ml && ml->image;
  }
  void free(int n) const {
    if (mline* ml = at(n)) FreeMline(ml);
  }
};

// The new memory: history slots 0..hi-1, then the screen.  History slots
// that receive no line stay without one.
struct NewMem {
  mline* lines;
  mline** hist;
  int hist_height;
  // Null for a history slot whose block has not been made.
  mline* at(int n) const { return n < hist_height ? HistSlot(hist, n) : &lines[n - hist_height]; }
  // Null when there is no memory for the slot's block.
  mline* make(int n) const { return n < hist_height ? MakeHistSlot(hist, n) : &lines[n - hist_height]; }
  bool stored(int n) const {
    const mline* ml = at(n);
    return ml && ml->image;
  }
  // Moves line `from` to the empty slot `to`; false when no memory.
  bool move(int from, int to) const {
    mline* src = at(from);
    if (!src || !src->image) return true;
    mline* dst = make(to);
    if (!dst) return false;
    *dst = *src;
    *src = mline_zero;
    return true;
  }
};

void FreeLines(mline* ml, int n) {
  if (!ml) return;
  for (int i = 0; i < n; i++)
    if (ml[i].image) FreeMline(&ml[i]);
}

mline* NewLineArray(int n) {
  if (n <= 0) return nullptr;
  auto bytes = static_cast<size_t>(n) * sizeof(mline);
  auto* a = static_cast<mline*>(LineAlloc(bytes));
  if (a)
    for (int i = 0; i < n; i++) a[i] = mline_zero;
  return a;
}

int AllocBlankLine(mline* ml, int wi) {
  if (AllocMline(ml, wi + 1)) return -1;
  MakeBlankLine(ml->image, wi + 1);
  return 0;
}

// Drops all memory of a window that could not be rebuilt, kills it and
// tells the user.
void BlankAt(mline* ml, int x) {
  ml->image[x] = ' ';
  ZeroCellPlanes(ml, x);
}

// Rewrapping can leave the halves of a double-width character at the end
// of one line and the start of the next: both become blanks.
void BlankSplitPairs(const NewMem& nm, int n, int wi, bool utf8) {
  for (int yy = 1; yy < n; yy++) {
    if (!nm.stored(yy)) continue;
    mline* ml = nm.at(yy);
    bool right = utf8 ? ml->image[0] == 0xff && ml->font[0] == 0xff
                      : ml->font[0] >= 0x80 && ml->font[0] <= 0x9f;
    if (!right) continue;
    BlankAt(ml, 0);
    if (nm.stored(yy - 1)) BlankAt(nm.at(yy - 1), wi - 1);
  }
}

int ResizeFailed(Window* p, const OldMem& om, int oheight, const NewMem& nm, int nheight) {
  FreeLines(nm.lines, nheight);
  if (nm.lines != om.lines) std::free(nm.lines);
  FreeHistRing(nm.hist, nm.hist_height);
  FreeLines(om.lines, oheight);
  std::free(om.lines);
  FreeHistRing(om.hist, om.hist_height);
  std::free(p->tabs);
  p->tabs = nullptr;
  p->lines = nullptr;
  p->hist_lines = nullptr;
  p->layer.width = p->layer.height = 0;
  p->layer.x = p->layer.y = 0;
  p->hist_height = p->hist_index = 0;
  KillWindow(p);
  Msg(0, "Out of memory.");
  return -1;
}

// A resize in progress.  Lines are moved from the bottom up: fy is the
// next old line (combined numbering), ty the next new one.
struct ResizeJob {
  Window* p;
  int ow, oh, ohi;  // old width, height, history
  int wi, he, hi;   // new ones
  OldMem om;
  NewMem nm;
  bool reuse = false;  // same size: the screen's lines stay in place
  int fy = 0;
  int ty = 0;
  // The old cursor; one in the pending-wrap column is carried as the last
  // column plus one, so that it lands after the last copied cell.
  int ox = 0, oy = 0, addone = 0, cursor_line = 0;
  int aka_old = 0;
  int ncx = 0, ncy = 0, naka = 0;  // new cursor and title line

  int Fail(int nheight) { return ResizeFailed(p, om, oh, nm, nheight); }
};

// A size with no columns has nothing; the cells stay within bounds.
void ClampSize(int& wi, int& he, int& hi) {
  wi = std::min(wi, MAXWINWIDTH);
  he = std::min(he, MAXWINHEIGHT);
  hi = std::min(hi, MAXHISTHEIGHT);
  if (wi == 0) he = hi = 0;
  if (wi && he == 0) he = 1;  // a screen with columns has at least one row
  auto cells = static_cast<size_t>(he + hi) * static_cast<size_t>(wi + 1);
  if (cells > MAXWINCELLS) hi = static_cast<int>(MAXWINCELLS / static_cast<size_t>(wi + 1)) - he;
}

// The new line arrays; false when the screen's cannot be had (without
// memory for it the history is only turned off).
bool AllocNewMemory(ResizeJob& r) {
  Window* p = r.p;
  if (r.wi) {
    if (r.wi != r.ow || r.he != r.oh) {
      r.nm.lines = NewLineArray(r.he);
      if (!r.nm.lines) return false;
    } else {
      r.nm.lines = p->lines;
      r.reuse = true;
      r.fy -= r.he;
      r.ncx = p->layer.x;
      r.ncy = p->layer.y;
      r.naka = p->aka_line;
    }
  }
  if (r.hi) {
    r.nm.hist = NewHistRing(r.hi);
    if (!r.nm.hist) {
      Msg(0, "No memory for history buffer - turned off");
      r.hi = 0;
    }
  }
  r.nm.hist_height = r.hi;
  r.ty = r.hi + r.he - 1;
  if (r.reuse) r.ty -= r.he;
  return true;
}

void NoteCursor(ResizeJob& r) {
  r.ox = r.p->layer.x;
  r.oy = r.p->layer.y;
  if (r.ow && r.ox >= r.ow) {
    r.addone = 1;
    r.ox = r.ow - 1;
  }
  r.ox = std::max(r.ox, 0);
  r.cursor_line = r.oy + r.ohi;
  r.aka_old = r.p->aka_line;
}

// Same width: whole lines move, no rewrapping; false when memory runs out.
bool MoveLines(ResizeJob& r) {
  if (!r.reuse) {
    r.ncx = r.ox + r.addone;
    r.ncy = r.oy + r.he - r.oh;
    // Keep the cursor's line and the lines it continues visible, without
    // pushing the cursor's own row off the bottom.
    int shift = -r.ncy;
    for (int yy = r.cursor_line - 1; yy >= 0 && r.ncy + shift < r.he - 1; yy--) {
      if (r.om.read(yy)->image[r.ow] == ' ') break;
      shift++;
    }
    if (shift < 0) shift = 0;
    r.ncy += shift;
    if (r.aka_old > 0) {
      r.naka = r.aka_old + r.he - r.oh + shift;
      if (r.naka < 1 || r.naka > r.he) r.naka = 0;
    }
    for (; shift > 0 && r.fy >= 0; shift--, r.fy--) r.om.free(r.fy);
  }
  for (; r.fy >= 0 && r.ty >= 0; r.fy--, r.ty--) {
    if (!r.om.stored(r.fy)) continue;
    mline* to = r.nm.make(r.ty);
    if (!to) return false;
    mline* from = r.om.at(r.fy);
    *to = *from;
    *from = mline_zero;
  }
  return true;
}

// Columns of the logical line that ends at old line fy (ml): its lines
// above continue into it.  *last_len gets what fy itself holds.
int LogicalLength(const ResizeJob& r, const mline* ml, int* last_len) {
  int l = r.ow - 1;
  for (; l > 0; l--)
    if (ml->image[l] != ' ' || ml->attr[l]) break;
  if (r.fy == r.cursor_line && l < r.ox) l = r.ox;
  l++;
  *last_len = l;
  for (int yy = r.fy - 1; yy >= 0; yy--) {
    if (r.om.read(yy)->image[r.ow] == ' ') break;
    l += r.ow;
  }
  return l;
}

// The cursor goes with its piece (col in the new line ty).  When the rest
// of its logical line above (rest columns) would leave the screen, the
// lines from ty down move down to keep it in view.  False when memory
// runs out.
bool CarryCursor(ResizeJob& r, int col, int rest, int* oty) {
  r.ncx = col + r.addone;
  r.ncy = r.ty - r.hi;
  int shift = rest / r.wi - r.ncy;
  shift = std::min(shift, r.hi + r.he - 1 - r.ty);
  if (shift <= 0) return true;
  int last = r.hi + r.he - 1;
  for (int yy = last; yy > last - shift; yy--)
    if (mline* ml = r.nm.at(yy)) FreeMline(ml);
  for (int yy = last - shift; yy >= r.ty; yy--)
    if (!r.nm.move(yy, yy + shift)) return false;
  r.ncy += shift;
  r.ty += shift;
  *oty += shift;  // the last piece moved down as well
  if (r.naka) {
    r.naka += shift;
    if (r.naka > r.he) r.naka = 0;
  }
  return true;
}

// Rewraps the logical line that ends at old line fy into new lines from ty
// upwards; false when memory runs out.
bool RewrapLine(ResizeJob& r) {
  const int ow = r.ow, wi = r.wi;
  const mline* ml = r.om.read(r.fy);
  int lf = 0;
  int l = LogicalLength(r, ml, &lf);
  int lt = (l - 1) % wi + 1;
  int oty = r.ty;
  while (l > 0 && r.fy >= 0 && r.ty >= 0) {
    int lx = std::min(lt, lf);
    mline* nl = r.nm.make(r.ty);
    if (!nl) return false;
    if (!nl->image) {
      if (AllocMline(nl, wi + 1)) return false;
      MakeBlankLine(nl->image + lt, wi - lt);
      nl->image[wi] = r.ty == oty ? ' ' : 0;
    }
    if (BcopyMline(ml, lf - lx, nl, lt - lx, lx, wi + 1)) return false;
    if (r.fy == r.cursor_line && lf - lx <= r.ox && r.ox < lf && !CarryCursor(r, r.ox + lt - lf, l - lx, &oty))
      return false;
    if (r.aka_old > 0 && r.fy == r.aka_old - 1 + r.ohi && lf - lx <= 0)
      r.naka = r.ty - r.hi + 1 >= 1 ? r.ty - r.hi + 1 : 0;
    lf -= lx;
    lt -= lx;
    l -= lx;
    if (lf == 0) {
      r.om.free(r.fy);
      lf = ow;
      if (--r.fy >= 0) ml = r.om.read(r.fy);
    }
    if (lt == 0) {
      lt = wi;
      r.ty--;
    }
  }
  return true;
}

// A history line that holds nothing, with nothing continued into it,
// re-wraps to a blank line: its new slot is left without a line.
bool SkipEmptyLine(ResizeJob& r) {
  if (r.ty >= r.hi || r.om.stored(r.fy)) return false;
  if (r.fy > 0 && r.om.read(r.fy - 1)->image[r.ow] != ' ') return false;
  r.fy--;
  r.ty--;
  return true;
}

// Frees the old lines that found no place and fills the screen lines
// nothing was copied into (history slots stay without lines); false when
// memory runs out.
bool FinishLines(ResizeJob& r) {
  for (; r.fy >= 0; r.fy--) r.om.free(r.fy);
  for (int yy = r.hi + r.he - 1; yy >= r.hi; yy--) {
    mline* nl = r.nm.at(yy);
    if (!nl->image && AllocBlankLine(nl, r.wi)) return false;
  }
  return true;
}

// Tab stops every 8 columns in the new columns; false when memory runs out.
bool ResizeTabs(Window* p, int ow, int wi) {
  if (!wi) {
    std::free(p->tabs);
    p->tabs = nullptr;
    return true;
  }
  int from = p->tabs ? ow : 0;
  auto* t = static_cast<unsigned char*>(xrealloc(p->tabs, static_cast<size_t>(wi) + 1));
  p->tabs = t;
  if (!t) return false;
  for (int x = from; x < wi; x++) t[x] = x && x % 8 == 0;
  t[wi] = 0;
  return true;
}

// The window takes the new memory, cursor and size; the program is told.
void Install(ResizeJob& r) {
  Window* p = r.p;
  const int wi = r.wi, he = r.he;
  if (!r.reuse) std::free(r.om.lines);
  FreeHistRing(r.om.hist, r.ohi);
  p->lines = r.nm.lines;
  p->hist_lines = r.nm.hist;

  p->saved_y += r.ncy - p->layer.y;
  p->layer.x = std::clamp(r.ncx, 0, wi);
  p->layer.y = std::clamp(r.ncy, 0, std::max(he - 1, 0));
  if (r.aka_old > 0) p->aka_line = r.naka;
  p->saved_x = std::clamp(p->saved_x, 0, wi);
  p->saved_y = std::clamp(p->saved_y, 0, std::max(he - 1, 0));
  p->top = 0;
  p->bottom = he - 1;
  if (wi && (wi != r.ow || he != r.oh) && p->pty_fd >= 0 && p->pid > 0) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(he);
    ws.ws_col = static_cast<unsigned short>(wi);
    (void)ioctl(p->pty_fd, TIOCSWINSZ, &ws);
  }
  p->layer.width = wi;
  p->layer.height = he;
  p->hist_index = 0;
  p->hist_height = r.hi;
}

}  // namespace

int ChangeWindowSize(Window* p, int wi, int he, int hi) {
  if (wi < 0 || he < 0 || hi < 0) {
    Msg(0, "Bad window size %dx%d, history %d", wi, he, hi);
    return 0;
  }
  ClampSize(wi, he, hi);
  const int ow = p->layer.width, oh = p->layer.height, ohi = p->hist_height;
  if (ow == wi && oh == he && ohi == hi) return 0;

  CheckMaxSizeFor(wi, p);

  ResizeJob r{.p = p,
              .ow = ow,
              .oh = oh,
              .ohi = ohi,
              .wi = wi,
              .he = he,
              .hi = hi,
              .om = OldMem{p->lines, p->hist_lines, ohi, p->hist_index},
              .nm = NewMem{nullptr, nullptr, 0},
              .fy = ohi + oh - 1};
  if (!AllocNewMemory(r)) return r.Fail(0);
  NoteCursor(r);
  if (wi == ow) {
    if (!MoveLines(r)) return r.Fail(he);
  } else {
    while (r.fy >= 0 && r.ty >= 0)
      if (!SkipEmptyLine(r) && !RewrapLine(r)) return r.Fail(he);
  }
  if (!FinishLines(r)) return r.Fail(he);
  if (wi != ow && wi) BlankSplitPairs(r.nm, r.hi + he, wi, p->layer.encoding == UTF8);
  if (wi != ow && !ResizeTabs(p, ow, wi)) return r.Fail(he);
  Install(r);
  return 0;
}

void FreeAltScreen(Window* p) {
  FreeLines(p->alt_lines, p->alt_height);
  std::free(p->alt_lines);
  FreeHistRing(p->alt_hist_lines, p->alt_hist_height);
  p->alt_lines = nullptr;
  p->alt_hist_lines = nullptr;
  p->alt_width = p->alt_height = 0;
  p->alt_hist_height = p->alt_hist_index = 0;
  p->alt_x = p->alt_y = 0;
}

void SwapAltScreen(Window* p) {
  std::swap(p->lines, p->alt_lines);
  std::swap(p->layer.width, p->alt_width);
  std::swap(p->layer.height, p->alt_height);
  std::swap(p->hist_height, p->alt_hist_height);
  std::swap(p->layer.x, p->alt_x);
  std::swap(p->layer.y, p->alt_y);
  std::swap(p->hist_lines, p->alt_hist_lines);
  std::swap(p->hist_index, p->alt_hist_index);
}

void EnterAltScreen(Window* p) {
  int x = p->layer.x, y = p->layer.y;
  FreeAltScreen(p);
  SwapAltScreen(p);
  if (ChangeWindowSize(p, p->alt_width, p->alt_height, p->alt_hist_height)) return;
  p->layer.x = x;
  p->layer.y = y;
}

void LeaveAltScreen(Window* p) {
  if (!p->alt_lines) return;
  int wi = p->layer.width, he = p->layer.height, hi = p->hist_height;
  SwapAltScreen(p);
  if (ChangeWindowSize(p, wi, he, hi)) return;
  FreeAltScreen(p);
}
