// The layout of a display's canvases as a tree of slices: splitting along
// rows or columns, removing, scaling with the terminal and resizing along
// either direction.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/report.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"

namespace {

// A leaf needs one content row and its caption row, or one column and the
// separator after it.
constexpr int kLeafMin = 2;

int Avail(const Display* d) { return d->hstatus_mode == 1 ? d->height - 1 : d->height; }

int MinSize(const Slice* s, SliceKind along) {
  if (s->kind == SLICE_LEAF) return kLeafMin;
  int n = 0;
  for (const Slice* k : s->kids) n = s->kind == along ? n + MinSize(k, along) : std::max(n, MinSize(k, along));
  return n;
}

// The room a node shares among its children.
int Total(const Slice* s) { return s->kind == SLICE_ROWS ? s->h : s->w + 1; }

int KidsSum(const Slice* s) {
  int n = 0;
  for (const Slice* k : s->kids) n += k->size;
  return n;
}

void FreeTree(Slice* s) {
  if (!s) return;
  for (Slice* k : s->kids) FreeTree(k);
  if (s->canvas) s->canvas->slice = nullptr;
  delete s;
}

void Leaves(Slice* s, std::vector<Canvas*>* out) {
  if (s->kind == SLICE_LEAF) {
    out->push_back(s->canvas);
    return;
  }
  for (Slice* k : s->kids) Leaves(k, out);
}

Slice* TopOf(Slice* s) {
  while (s && s->parent) s = s->parent;
  return s;
}

void ReplaceInParent(Slice* old, Slice* now) {
  now->parent = old->parent;
  now->size = old->size;
  if (!old->parent) return;
  auto& kids = old->parent->kids;
  *std::find(kids.begin(), kids.end(), old) = now;
}

// A node left with one child gives its place to it; a child of the same
// kind as its new parent melts into it.
void Collapse(Slice* s) {
  if (!s || s->kind == SLICE_LEAF || s->kids.size() != 1) return;
  Slice* only = s->kids[0];
  ReplaceInParent(s, only);
  s->kids.clear();
  delete s;
  Slice* p = only->parent;
  if (p && p->kind == only->kind) {
    auto& kids = p->kids;
    auto it = std::find(kids.begin(), kids.end(), only);
    size_t at = static_cast<size_t>(it - kids.begin());
    kids.erase(it);
    kids.insert(kids.begin() + static_cast<long>(at), only->kids.begin(), only->kids.end());
    for (Slice* k : only->kids) k->parent = p;
    only->kids.clear();
    delete only;
  }
}

// Nodes left with one child hand their place to it, bottom up.
void CollapseAll(Slice* s) {
  std::vector<Slice*> kids = s->kids;
  for (Slice* k : kids) CollapseAll(k);
  Collapse(s);
}

// Earlier children get the smaller shares; -1 (nothing changed) when a
// share is below a child's minimum.
int ShareEqually(Slice* s) {
  int rest = Total(s), k = static_cast<int>(s->kids.size());
  std::vector<int> sizes;
  for (Slice* kid : s->kids) {
    int share = rest / k;
    if (share < MinSize(kid, s->kind)) return -1;
    sizes.push_back(share);
    rest -= share;
    k--;
  }
  for (size_t i = 0; i < sizes.size(); i++) s->kids[i]->size = sizes[i];
  return 0;
}

// Scales the children of s to its total; those that find no room (never
// the first) leave the tree into *dropped.
void Scale(Slice* s, std::vector<Canvas*>* dropped) {
  if (s->kind == SLICE_LEAF) return;
  int total = Total(s), old = KidsSum(s);
  if (old != total) {
    int budget = total;
    size_t n = s->kids.size();
    for (size_t i = 0; i < n; i++) {
      Slice* k = s->kids[i];
      if (i > 0 && budget < MinSize(k, s->kind)) {
        for (size_t j = i; j < n; j++) {
          Leaves(s->kids[j], dropped);
          FreeTree(s->kids[j]);
        }
        s->kids.resize(i);
        break;
      }
      // The content (without caption or separator) scales.
      int c = old > 0 ? (k->size - 1) * total / old + 1 : kLeafMin;
      c = std::max(c, MinSize(k, s->kind));
      int next_min = i + 1 < n ? MinSize(s->kids[i + 1], s->kind) : 0;
      if (i + 1 == n || budget - c < next_min || c > budget) c = budget;
      k->size = c;
      budget -= c;
    }
  }
  for (Slice* k : s->kids) {
    if (s->kind == SLICE_ROWS) {
      k->w = s->w;
      k->h = k->size;
    } else {
      k->w = k->size - 1;
      k->h = s->h;
    }
    Scale(k, dropped);
  }
}

void Place(Slice* s, int x, int y, int w, int h, bool lone, bool reset) {
  s->x = x, s->y = y, s->w = w, s->h = h;
  if (s->kind == SLICE_LEAF) {
    Canvas* cv = s->canvas;
    int rows = (lone && !captionalways) || h <= 1 ? h : h - 1;
    int nxs = x, nys = y;
    if (reset) {
      cv->xoff = nxs;
      cv->yoff = nys;
    } else {
      cv->xoff += nxs - cv->xs;
      cv->yoff += nys - cv->ys;
    }
    cv->xs = nxs;
    cv->xe = x + std::max(w, 1) - 1;
    cv->ys = nys;
    cv->ye = y + std::max(rows, 1) - 1;
    return;
  }
  for (Slice* k : s->kids) {
    if (s->kind == SLICE_ROWS) {
      Place(k, x, y, w, k->size, false, reset);
      y += k->size;
    } else {
      Place(k, x, y, k->size - 1, h, false, reset);
      x += k->size;
    }
  }
}

// The child of the nearest ancestor of the kind on the way up from cv.
Slice* ChildAlong(Canvas* cv, SliceKind kind) {
  for (Slice* s = cv->slice; s && s->parent; s = s->parent)
    if (s->parent->kind == kind) return s;
  return nullptr;
}

// A valid resize argument: [+|-]digits, min or max.
bool ArgValid(const char* a) {
  if (!std::strcmp(a, "min") || !std::strcmp(a, "max")) return true;
  if (*a == '+' || *a == '-') a++;
  if (!*a) return false;
  for (; *a; a++)
    if (*a < '0' || *a > '9') return false;
  return true;
}

int ArgNumber(const char* a) {
  int n = 0;
  for (; *a; a++) n = std::min(n * 10 + (*a - '0'), DISPLAY_MAX_DIM * 2);
  return n;
}

}  // namespace

Slice* SliceRoot(Display* d) {
  if (!d || !d->canvas_list) return nullptr;
  if (Slice* s = TopOf(d->canvas_list->slice)) return s;
  // Canvases linked by hand: one above the other, as they lie.
  std::vector<Canvas*> list;
  for (Canvas* cv = d->canvas_list; cv; cv = cv->next) list.push_back(cv);
  auto leaf = [](Canvas* cv) {
    auto* s = new Slice;
    s->canvas = cv;
    cv->slice = s;
    s->x = cv->xs, s->y = cv->ys, s->w = cv->xe + 1 - cv->xs;
    s->h = s->size = cv->ye + 1 - cv->ys + 1;
    return s;
  };
  if (list.size() == 1) {
    Slice* s = leaf(list[0]);
    s->h = s->size = Avail(d);
    return s;
  }
  auto* root = new Slice;
  root->kind = SLICE_ROWS;
  root->w = d->width;
  root->h = Avail(d);
  for (Canvas* cv : list) {
    Slice* s = leaf(cv);
    s->parent = root;
    root->kids.push_back(s);
  }
  // What the rows do not account for goes to the last one.
  root->kids.back()->size += root->h - KidsSum(root);
  return root;
}

int SliceSplit(Display* d, Canvas* cv, Canvas* fresh, SliceKind kind) {
  Slice* root = SliceRoot(d);
  Slice* f = cv->slice;
  if (!root || !f) return -1;
  auto* leaf = new (std::nothrow) Slice;
  if (!leaf) return -1;
  leaf->canvas = fresh;
  Slice* p = f->parent;
  if (p && p->kind == kind) {
    auto it = std::find(p->kids.begin(), p->kids.end(), f);
    p->kids.insert(it + 1, leaf);
    leaf->parent = p;
    if (ShareEqually(p) < 0) {
      p->kids.erase(std::find(p->kids.begin(), p->kids.end(), leaf));
      delete leaf;
      return -1;
    }
  } else {
    int total = kind == SLICE_ROWS ? f->h : f->w + 1;
    if (total / 2 < kLeafMin) {
      delete leaf;
      return -1;
    }
    auto* node = new (std::nothrow) Slice;
    if (!node) {
      delete leaf;
      return -1;
    }
    node->kind = kind;
    node->x = f->x, node->y = f->y, node->w = f->w, node->h = f->h;
    ReplaceInParent(f, node);
    f->parent = leaf->parent = node;
    node->kids = {f, leaf};
    f->size = total / 2;
    leaf->size = total - total / 2;
  }
  fresh->slice = leaf;
  std::vector<Canvas*> none;
  Scale(TopOf(f), &none);
  return 0;
}

void SliceRemove(Display* d, Canvas* cv) {
  SliceRoot(d);
  Slice* f = cv->slice;
  if (!f) return;
  Slice* p = f->parent;
  cv->slice = nullptr;
  if (!p) {
    delete f;
    return;
  }
  auto& kids = p->kids;
  auto it = std::find(kids.begin(), kids.end(), f);
  size_t at = static_cast<size_t>(it - kids.begin());
  kids.erase(it);
  delete f;
  // The room is shared again as a split shares it, or, when a child's
  // minimum does not allow that, goes to the neighbour.
  if (!kids.empty() && ShareEqually(p) < 0) {
    Slice* heir = at < kids.size() ? kids[at] : kids[at - 1];
    heir->size += Total(p) - KidsSum(p);
  }
  std::vector<Canvas*> none;
  if (!kids.empty()) Scale(p, &none);
  Collapse(p);
}

void SliceOnly(Display* d, Canvas* cv) {
  Slice* root = SliceRoot(d);
  if (!root || !cv->slice) return;
  Slice* f = cv->slice;
  if (f->parent) {
    auto& kids = f->parent->kids;
    kids.erase(std::find(kids.begin(), kids.end(), f));
    f->parent = nullptr;
    FreeTree(root);
  }
  cv->slice = f;
  f->canvas = cv;
}

int SliceEqual(Display* d, Canvas* cv, SliceKind kind) {
  SliceRoot(d);
  Slice* c = ChildAlong(cv, kind);
  if (!c) return -1;
  if (ShareEqually(c->parent) < 0) return -1;
  std::vector<Canvas*> none;
  Scale(c->parent, &none);
  return 0;
}

std::vector<Canvas*> SliceScale(Display* d) {
  std::vector<Canvas*> dropped;
  Slice* root = SliceRoot(d);
  if (!root) return dropped;
  root->w = d->width;
  root->h = root->size = Avail(d);
  Scale(root, &dropped);
  CollapseAll(root);
  return dropped;
}

void SliceLayout(Display* d, bool reset_offsets) {
  Slice* root = SliceRoot(d);
  if (!root) return;
  Place(root, 0, 0, d->width, Avail(d), root->kind == SLICE_LEAF, reset_offsets);
  std::vector<Canvas*> order;
  Leaves(root, &order);
  for (size_t i = 0; i < order.size(); i++) order[i]->next = i + 1 < order.size() ? order[i + 1] : nullptr;
  d->canvas_list = order[0];
}

SliceKind SliceParentKind(const Canvas* cv) {
  return cv && cv->slice && cv->slice->parent ? cv->slice->parent->kind : SLICE_LEAF;
}

int SliceResize(Display* d, Canvas* cv, SliceKind kind, const char* arg, int* limited) {
  SliceRoot(d);
  const char* what = kind == SLICE_ROWS ? "lines" : "columns";
  if (!ArgValid(arg)) {
    Msg(0, "resize: invalid argument '%s'. Give [+|-]%s, =, min or max.", arg, what);
    return -1;
  }
  Slice* c = ChildAlong(cv, kind);
  if (!c) {
    Msg(0, kind == SLICE_ROWS ? "resize: no region above or below this one"
                              : "resize: no region beside this one");
    return -1;
  }
  Slice* p = c->parent;
  auto& kids = p->kids;
  size_t fi = static_cast<size_t>(std::find(kids.begin(), kids.end(), c) - kids.begin());
  int others = 0;
  for (Slice* k : kids)
    if (k != c) others += MinSize(k, kind);
  // Sizes as the user counts them: rows without the caption row, columns
  // without the separator.
  int h = c->size - 1;
  int lo = MinSize(c, kind) - 1, hi = Total(p) - others - 1;
  int want;
  if (arg[0] == '+')
    want = h + ArgNumber(arg + 1);
  else if (arg[0] == '-')
    want = h - ArgNumber(arg + 1);
  else if (!std::strcmp(arg, "min"))
    want = lo;
  else if (!std::strcmp(arg, "max"))
    want = hi;
  else
    want = ArgNumber(arg);
  if (hi < lo) return 0;
  int nh = std::clamp(want, lo, hi);
  if (nh != want && limited) *limited = nh;
  int delta = nh - h;
  if (delta == 0) return 0;
  if (delta < 0) {
    Slice* heir = fi + 1 < kids.size() ? kids[fi + 1] : kids[fi - 1];
    heir->size -= delta;
  } else {
    int need = delta;
    auto take = [&](Slice* k) {
      int give = std::min(need, k->size - MinSize(k, kind));
      k->size -= give;
      need -= give;
    };
    for (size_t i = fi + 1; i < kids.size() && need > 0; i++) take(kids[i]);
    for (size_t i = fi; i-- > 0 && need > 0;) take(kids[i]);
  }
  c->size = nh + 1;
  std::vector<Canvas*> none;
  Scale(p, &none);
  return 0;
}

bool SeparatorCell(const Display* d, int x, int y) {
  if (!d->canvas_list || !d->canvas_list->next) return false;
  if (y < 0 || y >= Avail(d)) return false;
  for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
    if (x < cv->xs || x > cv->xe) continue;
    if (y >= cv->ys && y <= cv->ye + 1) return false;
  }
  return true;
}
