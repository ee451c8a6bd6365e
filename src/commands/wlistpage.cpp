// The window list and the displays page.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "acl/acls.h"
#include "commands/pages.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/report.h"
#include "core/settings.h"
#include "core/winmsg.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/help.h"
#include "display/layer.h"
#include "display/redisplay.h"
#include "vt/cells.h"
#include "windows/window.h"
#include "windows/winselect.h"

// The displays page

namespace {

// The state column of a display.
const char* DisplayState(const Display* d) {
  // The blocked state is tested first, so "nb" appears only for a display that is not blocked.
  // Each text is two characters wide, which keeps the window column aligned.
  switch (d->blocked) {
    case BLOCKED_NONE:
      return d->nonblock >= 0 ? "nb" : "  ";
    case BLOCKED_ZMODEM_RECV:
      return "Z<";
    case BLOCKED_ZMODEM_SEND:
      return "Z>";
    case BLOCKED_BLANKER:
      return "BL";
    default:
      return "NB";
  }
}

// The rights of d's user on its window: read (or R: another user holds
// the write lock), write (W: this user holds the lock, v: another one
// does), execute.  Without the read right the user has none of them.
void Rights(const Display* d, Window* p, char* out) {
  AclUser* u = d->user;
  bool locked = p->write_lock != 0;
  out[0] = locked && p->write_lock_user != u ? 'R' : 'r';
  out[1] = !locked ? 'w' : p->write_lock_user == u ? 'W' : 'v';
  out[2] = 'x';
  // A nonzero result means the right is refused. out gets three characters and no terminator, so
  // they have to be printed singly.
  if (AclCheckPermWin(u, ACL_READ, p)) {
    out[0] = out[1] = out[2] = '-';
    return;
  }
  if (AclCheckPermWin(u, ACL_WRITE, p)) out[1] = '-';
  if (AclCheckPermWin(u, ACL_EXEC, p)) out[2] = '-';
}

void displayspage() {
  PageClear();
  leftline("term-type   size         user interface           window", 0, nullptr);
  leftline("---------- ------- ---------- ----------------- ----------", 1, nullptr);
  int y = 2;
  // The three bottom rows stay free of displays: at height 24 the rows 2 to 20 are used, and
  // displays beyond them are not shown.
  for (Display* d = displays; d && y < flayer->height - 3; d = d->next, y++) {
    char row[160];
    int n = std::snprintf(row, sizeof row, "%-10.10s%4dx%-4d%10.10s@%-16.16s%s", d->termname, d->width, d->height,
                          d->user ? d->user->u_name : "", d->tty_path, DisplayState(d));
    // snprintf returns the length the text wanted, which may exceed the buffer, so n is checked
    // before it serves as an offset into row.
    if (Window* p = d->fore; p && n > 0 && n < static_cast<int>(sizeof row)) {
      const char* t = p->title ? p->title : "";
      int tl = static_cast<int>(std::min(std::strlen(t), size_t{10}));
      char r[3];
      Rights(d, p, r);
      // The padding brings the rights to the same column: the title "vim" is followed by 7 spaces
      // of it, a title of 10 or more characters by none.
      std::snprintf(row + n, sizeof row - static_cast<size_t>(n), "%3d(%.10s)%*s%c%c%c%c", p->number, t, 10 - tl,
                    "", ' ', r[0], r[1], r[2]);
    }
    leftline(row, y, nullptr);
  }
  PageFooter("to refresh;");
  PageCursor();
}

void DisplaysProcess(char** ppbuf, int* plen) { PageProcess(ppbuf, plen, displayspage); }

void DisplaysRedisplayLine(int y, int xs, int xe, int isblank) {
  PageRedisplayLine(y, xs, xe, isblank, displayspage);
}

}  // namespace

const LayerFuncs DisplaysLf = {.Process = DisplaysProcess,
                               .Abort = HelpAbort,
                               .RedisplayLine = DisplaysRedisplayLine,
                               .ClearLine = DefClearLine,
                               .Rewrite = DefRewrite,
                               .Resize = DefResize,
                               .Restore = DefRestore};

void display_displays() {
  if (!flayer) return;
  if (flayer->width < 10 || flayer->height < 5) {
    LMsg(0, "Window size too small for displays page");
    return;
  }
  if (InitOverlayPage(0, &DisplaysLf, 0)) return;
  flayer->x = 0;
  flayer->y = flayer->height - 1;
  displayspage();
}

// The window list

namespace {

constexpr int WLIST_NONE = 40;  // no window

// Lives in the overlay's data memory, where display_wlist constructs it. Windows can vanish while
// the list is open, so pos may name a missing one until ReselectGone has run; in mru order npos
// then tells where it stood.
struct wlistdata {
  int pos = 0;     // number of the selected window
  int ypos = 0;    // its row within the list
  int npos = 0;    // its index in list order
  int height = 0;  // list rows
  int first = 0;   // numbers of the first and last windows shown
  int last = 0;
  int start = -1;  // window to go back to: -1 none, -2 gone
  int mru = 0;
};

wlistdata* WList() { return static_cast<wlistdata*>(flayer->data); }

// The range is tested before wtab is indexed, so the special start values -1 and -2 may be passed
// and count as missing.
bool Exists(int n) { return n >= 0 && n < MAXWIN && wtab[n]; }

// The window numbers in list order.
std::vector<int> ListOrder(const wlistdata* wl) {
  // The order is built afresh for each use, as windows come and go between keys. The mru order
  // follows the windows chain and skips entries that wtab does not hold under their own number.
  std::vector<int> order;
  if (wl->mru) {
    for (Window* p = windows; p; p = p->next)
      if (Exists(p->number) && wtab[p->number] == p) order.push_back(p->number);
  } else {
    for (int i = 0; i < MAXWIN; i++)
      if (wtab[i]) order.push_back(i);
  }
  return order;
}

int IndexOf(const std::vector<int>& order, int n) {
  auto it = std::find(order.begin(), order.end(), n);
  return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

// Puts the selection's index and row in order and notes the first and last
// windows shown.  Returns the index of the first entry shown.
int WListNormalize(wlistdata* wl, const std::vector<int>& order) {
  // The row is kept where it was if possible, but moved so that no rows stay empty below the last
  // entry while others are hidden above. With 10 windows, height 5, the selection at index 8 and
  // ypos 2, k is 2, the row becomes 3 and top 5, so entries 5 to 9 show. A row never exceeds the
  // index, which keeps top from going negative. A pos not in the order counts as index 0; an empty
  // order gives top 0.
  int n = static_cast<int>(order.size());
  int i = IndexOf(order, wl->pos);
  wl->npos = std::max(i, 0);
  int k = std::min(n - wl->npos, wl->height);
  wl->ypos = std::min(wl->npos, std::max(wl->height - k, std::min(std::max(wl->ypos, 0), wl->height - 1)));
  int top = wl->npos - wl->ypos;
  wl->first = n ? order[static_cast<size_t>(top)] : WLIST_NONE;
  wl->last = n ? order[static_cast<size_t>(std::min(top + wl->height, n) - 1)] : WLIST_NONE;
  return top;
}

// Entry index i of the list on its row; full draws over the whole width.
void WListLine(const wlistdata* wl, const std::vector<int>& order, int top, int i, bool full) {
  int row = i - top;
  // Entries off the list or off the view are ignored, so callers can loop over the full height or
  // pass an old selection that has scrolled away.
  if (i < 0 || i >= static_cast<int>(order.size()) || row < 0 || row >= wl->height) return;
  Window* p = wtab[order[static_cast<size_t>(i)]];
  bool selected = p->number == wl->pos;
  char* s = MakeWinMsgEv(wliststr, p, '%', flayer->width, nullptr, 0);
  // On a cleared page the text alone is enough. Full width is needed to wipe the highlight or a
  // longer text left on the row, and to highlight the whole selected row.
  int n = selected || full ? flayer->width : static_cast<int>(std::strlen(s));
  PagePutWinMsg(s, n, selected ? &mchar_so : &mchar_blank, 0, row + 2);
}

// A selection that has gone moves to its neighbour.
void ReselectGone(wlistdata* wl, const std::vector<int>& order) {
  if (Exists(wl->pos) || order.empty()) return;
  // In mru order numbers say nothing about position, so the remembered index is used, limited to
  // the last entry. Otherwise the next higher number is taken: with windows 0, 2 and 5, a lost 3
  // moves to 5, and so does a lost 7, as 5 is the last.
  if (wl->mru) {
    wl->pos = order[static_cast<size_t>(std::min(wl->npos, static_cast<int>(order.size()) - 1))];
    return;
  }
  auto higher = std::find_if(order.begin(), order.end(), [&](int n) { return n > wl->pos; });
  wl->pos = higher != order.end() ? *higher : order.back();
}

void wlistpage() {
  wlistdata* wl = WList();
  PageClear();
  // The loss is recorded for good, so a later window that reuses the number is not mistaken for
  // the one to go back to.
  if (wl->start >= 0 && !Exists(wl->start)) wl->start = -2;
  std::vector<int> order = ListOrder(wl);
  // This has to come before WListNormalize, which would reset npos to 0 for a missing selection
  // and lose its place.
  ReselectGone(wl, order);
  char* t = MakeWinMsgEv(wlisttit, nullptr, '%', flayer->width, nullptr, 0);
  PagePutWinMsg(t, flayer->width, &mchar_blank, 0, 0);
  int top = WListNormalize(wl, order);
  for (int i = top; i < top + wl->height; i++) WListLine(wl, order, top, i, false);
  PageCursor();
}

// Moves the selection n entries in list order, stopping at either end. A row of 0 or more asks for
// that row; -1 lets the row move along with the selection. WListNormalize then limits the row, and
// the change in top tells how far to scroll. With height 5 and the selection on row 4, one step
// down asks for row 5, gets row 4 again and raises top by 1.
void WListMove(int n, int row) {
  wlistdata* wl = WList();
  std::vector<int> order = ListOrder(wl);
  if (order.empty()) return;
  ReselectGone(wl, order);
  int old_top = WListNormalize(wl, order);
  int old_npos = wl->npos;
  wl->ypos = row >= 0 ? row : wl->ypos + n;
  int npos = std::clamp(old_npos + n, 0, static_cast<int>(order.size()) - 1);
  wl->pos = order[static_cast<size_t>(npos)];
  int top = WListNormalize(wl, order);
  int d = top - old_top;
  if (d != 0) {
    // Nothing of the old view remains after such a jump, so scrolling would gain nothing and the
    // list is redrawn.
    if (std::abs(d) >= wl->height) {
      LClearArea(flayer, 0, 2, flayer->width - 1, wl->height + 1, 0, 0);
      for (int i = top; i < top + wl->height; i++) WListLine(wl, order, top, i, false);
    } else {
      LScrollV(flayer, d, 2, wl->height + 1, 0);
      // Only the rows uncovered by the scroll are new: the lowest d rows when moving down the
      // list, the topmost when moving up.
      int from = d > 0 ? top + wl->height - d : top;
      for (int i = from; i < from + std::abs(d); i++) WListLine(wl, order, top, i, false);
      // Both selections are redrawn over the full width, the old one to lose its highlight and the
      // new one to gain it.
      WListLine(wl, order, top, old_npos, true);
      WListLine(wl, order, top, wl->npos, true);
    }
  } else if (wl->npos != old_npos) {
    WListLine(wl, order, top, old_npos, true);
    WListLine(wl, order, top, wl->npos, true);
  }
  LGotoPos(flayer, flayer->x, flayer->y);
}

// Return, line feed, Space: the selected window comes to the front.
void WListChoose() {
  // The number is read before the overlay closes, because the record belongs to the overlay.
  int n = WList()->pos;
  Window* p = Exists(n) ? wtab[n] : nullptr;
  // The plain exit is taken only if the switch is about to replace what the single canvas on this
  // layer shows: another window, which the user may read. In the other cases HelpAbort closes the
  // page.
  bool quiet = display && p && p != display->fore && flayer->canvas_list && !flayer->canvas_list->next_on_layer &&
               AclCheckPermWin(display->user, ACL_READ, p) == 0;
  if (quiet)
    ExitOverlayPage();
  else
    HelpAbort();
  SwitchWindow(n);
}

// ^G, Escape: back to the window shown before.
void WListCancel() {
  // start is fetched while the record still exists. With -1 closing the page is enough; for a
  // window that has gone, a substitute is sought beginning with the display's other window.
  int start = WList()->start;
  if (start >= 0 && !Exists(start)) start = -2;
  HelpAbort();
  if (start >= 0) {
    SwitchWindow(start);
  } else if (start == -2 && display) {
    if (Window* p = FindNiceWindow(display->other, nullptr)) SwitchWindow(p->number);
  }
}

void WListProcess(char** ppbuf, int* plen) {
  Layer* page = flayer;
  // Bytes are taken off the input one at a time, so when a key changes the current layer the rest
  // stays in the buffer for the caller.
  while (*plen > 0 && flayer == page) {
    int c = static_cast<unsigned char>(**ppbuf);
    ++*ppbuf;
    --*plen;
    wlistdata* wl = WList();
    switch (c) {
      case 0x0e:  // ^N
      case 'j':
      case 0x8e:  // down
        WListMove(1, -1);
        break;
      case 0x10:  // ^P
      case 'k':
      case 0x90:  // up
        WListMove(-1, -1);
        break;
      case 0x06:  // ^F
      case 'f':
        WListMove(wl->height, -1);
        break;
      case 0x02:  // ^B
      case 'b':
        WListMove(-wl->height, -1);
        break;
      case 0x04:  // ^D
        // Passing the present row keeps the selection in place on the screen while the list moves
        // by half its height, 10 entries for a height of 21.
        WListMove(wl->height / 2, wl->ypos);
        break;
      case 0x15:  // ^U
        WListMove(-(wl->height / 2), wl->ypos);
        break;
      case 0x81:  // home
        WListMove(-wl->pos, -1);
        break;
      case 0x85:  // end
        WListMove(WLIST_NONE, -1);
        break;
      case '\r':
      case '\n':
      case ' ':
        WListChoose();
        return;
      case 0x07:  // ^G
      case 0x1b:
        WListCancel();
        return;
      default:
        // A digit selects the window with that number, not the entry at that position. With
        // windows 0, 2 and 5 and 0 selected, the key 5 moves by 2 entries.
        if (c >= '0' && c <= '9' && Exists(c - '0')) {
          std::vector<int> order = ListOrder(wl);
          WListNormalize(wl, order);
          WListMove(IndexOf(order, c - '0') - wl->npos, -1);
        }
        break;
    }
  }
}

void WListRedisplayLine(int y, int xs, int xe, int isblank) { PageRedisplayLine(y, xs, xe, isblank, wlistpage); }

int WListResize(int wi, int he) {
  // Sizes below the minimum for opening the list are refused. Three rows are not list rows: the
  // title, the blank one below it and the bottom one, so a height of 24 gives 21 entries and a
  // largest ypos of 20.
  if (wi < 10 || he < 5) return -1;
  wlistdata* wl = WList();
  flayer->width = wi;
  flayer->height = he;
  wl->height = he - 3;
  wl->ypos = std::min(wl->ypos, he - 4);
  flayer->y = he - 1;
  return 0;
}

// The window's row, or the whole page for none.
void WListUpdate(Window* p) {
  wlistdata* wl = WList();
  if (!p) {
    wlistpage();
    return;
  }
  // In number order a window outside the shown range needs no drawing. In mru order its number
  // does not tell its place, so the index is looked up further down.
  if (!wl->mru && (p->number < wl->first || p->number > wl->last)) return;
  std::vector<int> order = ListOrder(wl);
  if (!Exists(wl->pos)) {
    wlistpage();
    return;
  }
  int top = WListNormalize(wl, order);
  int i = IndexOf(order, p->number);
  if (i < top || i >= top + wl->height) return;
  WListLine(wl, order, top, i, true);
  LGotoPos(flayer, flayer->x, flayer->y);
}

void RegisterEditKeys() {
  auto& slots = EditModeLayers;
  // Opening the list again must not take up a second slot. When no slot is free the list goes
  // unregistered.
  if (std::find(slots.begin(), slots.end(), &WListLf) != slots.end()) return;
  if (auto free = std::find(slots.begin(), slots.end(), nullptr); free != slots.end()) *free = &WListLf;
}

}  // namespace

const LayerFuncs WListLf = {.Process = WListProcess,
                            .Abort = HelpAbort,
                            .RedisplayLine = WListRedisplayLine,
                            .ClearLine = DefClearLine,
                            .Rewrite = DefRewrite,
                            .Resize = WListResize,
                            .Restore = DefRestore};

// Opens the list over the current layer or, with onblank, over the display after its window has
// been taken away. That window is remembered in start so that cancelling can bring it back.
void display_wlist(int onblank, int mru) {
  if (!flayer) return;
  if (flayer->width < 10 || flayer->height < 5) {
    LMsg(0, "Window size too small for window list page");
    return;
  }
  Window* from;
  if (onblank) {
    if (!display) {
      LMsg(0, "windowlist -b: display required");
      return;
    }
    from = display->fore;
    if (from) {
      SetForeWindow(nullptr);
      Activate(0);
    }
    // Taking the window away may have changed the current layer, so its presence and size are
    // tested again.
    if (!flayer) return;
    if (flayer->width < 10 || flayer->height < 5) {
      LMsg(0, "Window size too small for window list page");
      return;
    }
  } else {
    from = LayerWindow(flayer);
  }
  // A nonzero result means no overlay was opened; only after success does flayer->data belong to
  // the list.
  if (InitOverlayPage(static_cast<int>(sizeof(wlistdata)), &WListLf, 0)) return;
  RegisterEditKeys();
  wlistdata* wl = new (flayer->data) wlistdata;
  wl->start = onblank && from ? from->number : -1;
  wl->mru = mru;
  wl->height = flayer->height - 3;
  std::vector<int> order = ListOrder(wl);
  wl->pos = from && Exists(from->number) ? from->number : order.empty() ? WLIST_NONE : order.front();
  flayer->x = 0;
  flayer->y = flayer->height - 1;
  wlistpage();
}

void WListUpdatecv(Canvas* cv, Window* p) {
  Layer* l = cv->layer;
  // The address of the function table identifies a window list; canvases showing something else
  // are left alone.
  if (!l || l->funcs != &WListLf || !l->data || !cv->display) return;
  SaveDisplay saved(display, cv->display);
  NarrowCanvas only(l, cv);
  WListUpdate(p);
}

void WListLinkChanged() {
  // Only lists in mru order depend on the links between windows, and a change there can shift many
  // rows, so those lists are redrawn whole. The current display is changed for each and restored
  // at the end.
  SaveDisplay saved(display);
  for (Display* d = displays; d; d = d->next)
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
      Layer* l = cv->layer;
      if (!l || l->funcs != &WListLf || !l->data || !static_cast<wlistdata*>(l->data)->mru) continue;
      display = d;
      NarrowCanvas only(l, cv);
      wlistpage();
    }
}
