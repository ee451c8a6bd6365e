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
    if (ml[i].attr == from) ml[i].attr = to;
    if (ml[i].font == from) ml[i].font = to;
    if (ml[i].color == from) ml[i].color = to;
  }
}

void RepointWindow(Window* p, unsigned char* from, unsigned char* to) {
  RepointPlanes(p->lines, p->layer.height, from, to);
  RepointPlanes(p->hist_lines, p->hist_height, from, to);
  RepointPlanes(p->alt_lines, p->alt_height, from, to);
  RepointPlanes(p->alt_hist_lines, p->alt_hist_height, from, to);
}

bool OwnsPlane(const unsigned char* plane) { return plane && plane != null; }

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
  ml->attr = ml->font = ml->color = null;
  return 0;
}

void FreeMline(mline* ml) {
  std::free(ml->image);
  if (OwnsPlane(ml->attr)) std::free(ml->attr);
  if (OwnsPlane(ml->font)) std::free(ml->font);
  if (OwnsPlane(ml->color)) std::free(ml->color);
  *ml = mline_zero;
}

int BcopyMline(const mline* mlf, int xf, mline* mlt, int xt, int l, int w) {
  if (l <= 0) return 0;
  int r = 0;
  auto n = static_cast<size_t>(l);
  std::memmove(mlt->image + xt, mlf->image + xf, n);
  unsigned char* mline::*planes[] = {&mline::attr, &mline::font, &mline::color};
  for (auto plane : planes) {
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
  auto* nnull = static_cast<unsigned char*>(std::calloc(n, 1));
  blank = static_cast<unsigned char*>(xrealloc(blank, n));
  mline_old.image = static_cast<unsigned char*>(xrealloc(mline_old.image, n));
  mline_old.attr = static_cast<unsigned char*>(xrealloc(mline_old.attr, n));
  mline_old.font = static_cast<unsigned char*>(xrealloc(mline_old.font, n));
  mline_old.color = static_cast<unsigned char*>(xrealloc(mline_old.color, n));
  if (!nnull || !blank || !mline_old.image || !mline_old.attr || !mline_old.font ||
      !mline_old.color)
    Panic(0, "Out of memory.");
  unsigned char* onull = null;
  maxwidth = needed;
  std::memset(blank, ' ', n);
  null = nnull;
  mline_blank = {blank, null, null, null};
  mline_null = {null, null, null, null};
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

void WAddLineToHist(Window* p, mline* ml) {
  if (p->hist_height <= 0) return;
  mline* slot = &p->hist_lines[p->hist_index];
  std::swap(slot->image, ml->image);
  unsigned char* mline::*planes[] = {&mline::attr, &mline::font, &mline::color};
  for (auto plane : planes) {
    if (OwnsPlane(slot->*plane)) std::free(slot->*plane);
    slot->*plane = ml->*plane;
    ml->*plane = null;
  }
  if (++p->hist_index >= p->hist_height) p->hist_index = 0;
}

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
        !PlaneBlank(ml->color, w))
      return y;
  }
  return ys - 1;
}

mline* CombinedLine(Window* p, int n) {
  if (n < p->hist_height) return &p->hist_lines[(p->hist_index + n) % p->hist_height];
  return &p->lines[n - p->hist_height];
}

namespace {

// The old memory of a window being resized, in combined numbering.
struct OldMem {
  mline* lines;
  mline* hist;
  int hist_height;
  int hist_index;
  mline* at(int n) const {
    if (n < hist_height) return &hist[(hist_index + n) % hist_height];
    return &lines[n - hist_height];
  }
};

// The new memory: history slots 0..hi-1, then the screen.
struct NewMem {
  mline* lines;
  mline* hist;
  int hist_height;
  mline* at(int n) const { return n < hist_height ? &hist[n] : &lines[n - hist_height]; }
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
  if (ml->attr != null) ml->attr[x] = 0;
  if (ml->font != null) ml->font[x] = 0;
  if (ml->color != null) ml->color[x] = 0;
}

// Rewrapping can leave the halves of a double-width character at the end
// of one line and the start of the next: both become blanks.
void BlankSplitPairs(const NewMem& nm, int n, int wi, bool utf8) {
  for (int yy = 1; yy < n; yy++) {
    mline* ml = nm.at(yy);
    bool right = utf8 ? ml->image[0] == 0xff && ml->font[0] == 0xff
                      : ml->font[0] >= 0x80 && ml->font[0] <= 0x9f;
    if (!right) continue;
    BlankAt(ml, 0);
    BlankAt(nm.at(yy - 1), wi - 1);
  }
}

int ResizeFailed(Window* p, const OldMem& om, int oheight, const NewMem& nm, int nheight) {
  FreeLines(nm.lines, nheight);
  if (nm.lines != om.lines) std::free(nm.lines);
  FreeLines(nm.hist, nm.hist_height);
  std::free(nm.hist);
  FreeLines(om.lines, oheight);
  std::free(om.lines);
  FreeLines(om.hist, om.hist_height);
  std::free(om.hist);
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

}  // namespace

int ChangeWindowSize(Window* p, int wi, int he, int hi) {
  if (wi < 0 || he < 0 || hi < 0) {
    Msg(0, "Bad window size %dx%d, history %d", wi, he, hi);
    return 0;
  }
  wi = std::min(wi, MAXWINWIDTH);
  he = std::min(he, MAXWINHEIGHT);
  hi = std::min(hi, MAXHISTHEIGHT);
  if (wi == 0) he = hi = 0;
  if (wi && he == 0) he = 1;  // a screen with columns has at least one row
  auto cells = static_cast<size_t>(he + hi) * static_cast<size_t>(wi + 1);
  if (cells > MAXWINCELLS) hi = static_cast<int>(MAXWINCELLS / static_cast<size_t>(wi + 1)) - he;
  const int ow = p->layer.width, oh = p->layer.height, ohi = p->hist_height;
  if (ow == wi && oh == he && ohi == hi) return 0;

  CheckMaxSizeFor(wi, p);

  OldMem om{p->lines, p->hist_lines, ohi, p->hist_index};
  NewMem nm{nullptr, nullptr, 0};
  int fy = ohi + oh - 1;
  int ncx = 0, ncy = 0, naka = 0;
  bool reuse = false;

  if (wi) {
    if (wi != ow || he != oh) {
      nm.lines = NewLineArray(he);
      if (!nm.lines) return ResizeFailed(p, om, oh, nm, 0);
    } else {
      nm.lines = p->lines;
      reuse = true;
      fy -= he;
      ncx = p->layer.x;
      ncy = p->layer.y;
      naka = p->aka_line;
    }
  }
  if (hi) {
    nm.hist = NewLineArray(hi);
    if (!nm.hist) {
      Msg(0, "No memory for history buffer - turned off");
      hi = 0;
    }
  }
  nm.hist_height = hi;
  int ty = hi + he - 1;
  if (reuse) ty -= he;

  // A cursor in the pending-wrap column is carried as the last column plus
  // one, so that it lands after the last copied cell.
  int ox = p->layer.x, oy = p->layer.y, addone = 0;
  if (ow && ox >= ow) {
    addone = 1;
    ox = ow - 1;
  }
  ox = std::max(ox, 0);
  const int cursor_line = oy + ohi;
  const int aka_old = p->aka_line;

  if (wi == ow) {
    if (!reuse) {
      ncx = ox + addone;
      ncy = oy + he - oh;
      // Keep the cursor's line and the lines it continues visible, without
      // pushing the cursor's own row off the bottom.
      int shift = -ncy;
      for (int yy = cursor_line - 1; yy >= 0 && ncy + shift < he - 1; yy--) {
        if (om.at(yy)->image[ow] == ' ') break;
        shift++;
      }
      if (shift < 0) shift = 0;
      ncy += shift;
      if (aka_old > 0) {
        naka = aka_old + he - oh + shift;
        if (naka < 1 || naka > he) naka = 0;
      }
      for (; shift > 0 && fy >= 0; shift--, fy--) FreeMline(om.at(fy));
    }
    for (; fy >= 0 && ty >= 0; fy--, ty--) {
      mline* from = om.at(fy);
      *nm.at(ty) = *from;
      *from = mline_zero;
    }
  } else {
    while (fy >= 0 && ty >= 0) {
      mline* ml = om.at(fy);
      int l = ow - 1;
      for (; l > 0; l--)
        if (ml->image[l] != ' ' || ml->attr[l]) break;
      if (fy == cursor_line && l < ox) l = ox;
      l++;
      int lf = l;
      for (int yy = fy - 1; yy >= 0; yy--) {
        if (om.at(yy)->image[ow] == ' ') break;
        l += ow;
      }
      int lt = (l - 1) % wi + 1;
      int oty = ty;
      while (l > 0 && fy >= 0 && ty >= 0) {
        int lx = std::min(lt, lf);
        mline* nl = nm.at(ty);
        if (!nl->image) {
          if (AllocMline(nl, wi + 1)) return ResizeFailed(p, om, oh, nm, he);
          MakeBlankLine(nl->image + lt, wi - lt);
          nl->image[wi] = ty == oty ? ' ' : 0;
        }
        if (BcopyMline(ml, lf - lx, nl, lt - lx, lx, wi + 1))
          return ResizeFailed(p, om, oh, nm, he);
        if (fy == cursor_line && lf - lx <= ox && ox < lf) {
          ncx = ox + lt - lf + addone;
          ncy = ty - hi;
          int shift = (l - lx) / wi - ncy;
          shift = std::min(shift, hi + he - 1 - ty);
          if (shift > 0) {
            int last = hi + he - 1;
            for (int yy = last; yy > last - shift; yy--) FreeMline(nm.at(yy));
            for (int yy = last - shift; yy >= ty; yy--) {
              *nm.at(yy + shift) = *nm.at(yy);
              *nm.at(yy) = mline_zero;
            }
            ncy += shift;
            ty += shift;
            oty += shift;  // the last piece moved down as well
            if (naka) {
              naka += shift;
              if (naka > he) naka = 0;
            }
          }
        }
        if (aka_old > 0 && fy == aka_old - 1 + ohi && lf - lx <= 0)
          naka = ty - hi + 1 >= 1 ? ty - hi + 1 : 0;
        lf -= lx;
        lt -= lx;
        l -= lx;
        if (lf == 0) {
          FreeMline(ml);
          lf = ow;
          if (--fy >= 0) ml = om.at(fy);
        }
        if (lt == 0) {
          lt = wi;
          ty--;
        }
      }
    }
  }

  for (; fy >= 0; fy--) FreeMline(om.at(fy));
  for (int yy = hi + he - 1; yy >= 0; yy--) {
    mline* nl = nm.at(yy);
    if (!nl->image && AllocBlankLine(nl, wi)) return ResizeFailed(p, om, oh, nm, he);
  }

  if (wi != ow && wi) BlankSplitPairs(nm, hi + he, wi, p->layer.encoding == UTF8);
  if (wi != ow) {
    if (wi) {
      int from = p->tabs ? ow : 0;
      auto* t = static_cast<unsigned char*>(xrealloc(p->tabs, static_cast<size_t>(wi) + 1));
      p->tabs = t;
      if (!t) return ResizeFailed(p, om, oh, nm, he);
      for (int x = from; x < wi; x++) t[x] = x && x % 8 == 0;
      t[wi] = 0;
    } else {
      std::free(p->tabs);
      p->tabs = nullptr;
    }
  }
  if (!reuse) std::free(om.lines);
  std::free(om.hist);
  p->lines = nm.lines;
  p->hist_lines = nm.hist;

  p->saved_y += ncy - p->layer.y;
  ncx = std::clamp(ncx, 0, wi);
  ncy = std::clamp(ncy, 0, std::max(he - 1, 0));
  p->layer.x = ncx;
  p->layer.y = ncy;
  if (aka_old > 0) p->aka_line = naka;
  p->saved_x = std::clamp(p->saved_x, 0, wi);
  p->saved_y = std::clamp(p->saved_y, 0, std::max(he - 1, 0));
  p->top = 0;
  p->bottom = he - 1;
  if (wi && (wi != ow || he != oh) && p->pty_fd >= 0 && p->pid > 0) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(he);
    ws.ws_col = static_cast<unsigned short>(wi);
    (void)ioctl(p->pty_fd, TIOCSWINSZ, &ws);
  }
  p->layer.width = wi;
  p->layer.height = he;
  p->hist_index = 0;
  p->hist_height = hi;
  return 0;
}

void FreeAltScreen(Window* p) {
  FreeLines(p->alt_lines, p->alt_height);
  std::free(p->alt_lines);
  FreeLines(p->alt_hist_lines, p->alt_hist_height);
  std::free(p->alt_hist_lines);
  p->alt_lines = p->alt_hist_lines = nullptr;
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
