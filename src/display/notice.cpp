/*
 * Changes in a window are carried from here to the displays concerned, found by walking the global
 * display list or the canvases on the window's layer. The drawing calls act on the global display,
 * so the loops point it at the display in hand and SaveDisplay restores the caller's.
 * WindowChanged decides what to redraw by searching the caption, status and list format strings
 * for the escape that changed. A bell that cannot be given on a display is left in the window's
 * bell field.
 */
#include "vt/notice.h"
#include "vt/resize.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "acl/aclbits.h"
#include "core/globals.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/help.h"
#include "display/layer.h"
#include "display/redisplay.h"
#include "display/status.h"
#include "display/termext.h"
#include "vt/winmem.h"
#include "windows/window.h"

namespace {

bool DisplayShows(const Display* d, const Window* p) {
  for (Canvas* cv = d->canvas_list; cv; cv = cv->next)
    if (CanvasWindow(cv) == p) return true;
  return false;
}

// Passing no out pointer makes the check look for the 0x05 marker instead of '%', which is how
// escapes are marked in hstatus.
bool UsesOwnStatus(const Window* w, int what) {
  return w && w->hstatus && WindowChangedCheck(w->hstatus, what, nullptr);
}

}  // namespace

void WBell(Window* p, int visual) {
  SaveDisplay saved(display);
  for (Display* d = displays; d; d = d->next) {
    display = d;
    if (!DisplayShows(d, p)) {
      // Done per display, so a window visible on one terminal and not on another both rings and is
      // marked: 1 for audible, 3 for visual.
      p->bell = visual ? 3 : 1;
      continue;
    }
    if (!visual)
      AddCStr(CapStr(d, T_bl));
    else if (CapStr(d, T_vb))
      AddCStr(CapStr(d, T_vb));
    else
      p->bell = 3;
  }
}

void WReverseVideo(Window* p, int on) {
  SaveDisplay saved(display);
  for (Canvas* cv = p->layer.canvas_list; cv; cv = cv->next_on_layer) {
    Display* d = cv->display;
    if (!d || cv != d->focus_canvas) continue;
    display = d;
    // The test below reads p->reverse_video as the state before this change, so a caller must
    // update that field after the call, not before.
    ReverseVideo(on);
    // Flashing the screen with reverse video is a visual bell where the
    // terminal cannot switch it.
    if (!on && p->reverse_video && !CapStr(d, T_VR)) {
      if (CapStr(d, T_vb))
        AddCStr(CapStr(d, T_vb));
      else
        p->bell = 3;
    }
  }
}

void WMsg(Window* p, int err, const char* fmt, ...) {
  char buf[MSGBUF_SIZE];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  SaveLayer saved(flayer, &p->layer);
  // Passed through "%s" so that a percent sign in the finished text is not read as a format again.
  // Text longer than buf has been cut by vsnprintf.
  LMsg(err, "%s", buf);
}

void WChangeSize(Window* p, int w, int h) {
  if (!p->layer.canvas_list) {
    // After a negative result p is only compared with curr, not dereferenced, and curr is cleared
    // so that nothing goes on using the window.
    if (ChangeWindowSize(p, w, h, p->hist_height) < 0 && p == curr) curr = nullptr;
    return;
  }
  Display* found = nullptr;
  for (Canvas* cv = p->layer.canvas_list; cv && !found; cv = cv->next_on_layer) {
    Display* d = cv->display;
    if (!d || d->fore != p) continue;
    // T_WS allows any size, while T_Z0 serves just the two widths Z0width and Z1width. If no
    // display with p in front can do it, the request is dropped.
    if (CapStr(d, T_WS) || ((w == Z0width || w == Z1width) && CapStr(d, T_Z0))) found = d;
  }
  if (!found) return;
  // Without T_WS the height cannot follow: a request for 50 rows on a 24-row layer keeps 24.
  if (!CapStr(found, T_WS)) h = p->layer.height;
  if (ChangeWindowSize(p, w, h, p->hist_height) < 0) {
    if (p == curr) curr = nullptr;
    return;
  }
  SaveDisplay saved(display);
  for (Display* d = displays; d; d = d->next) {
    display = d;
    if (d->fore == p) {
      // The window's height is the display's only when one region fills it; a split display keeps
      // its height and changes width alone.
      bool one = d->canvas_list && !d->canvas_list->next;
      ResizeDisplay(w, one ? h : d->height);
      ResizeLayersToCanvases();
    } else if (DisplayShows(d, p)) {
      Redisplay(0);
    }
  }
}

namespace {

// Every window list whose canvas wants it redraws the window's row (or
// the whole list for none).  The display's cursor stays where it was.
template <class F>
void UpdateWindowLists(Window* p, F&& wants) {
  SaveDisplay saved(display);
  for (Display* d = displays; d; d = d->next) {
    display = d;
    int ox = d->x, oy = d->y;
    bool drawn = false;
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
      if (!cv->layer || cv->layer->funcs != &WListLf || !wants(cv)) continue;
      WListUpdatecv(cv, p);
      drawn = true;
    }
    // The cursor goes back only if its old position was known and display still is d after the
    // list updates.
    if (drawn && ox >= 0 && oy >= 0 && display == d) GotoPos(ox, oy);
  }
}

}  // namespace

// Digits after the marker are skipped, and an L makes the escape match both plain and with 0x100
// added: "%Lw" answers to 'w' and to 'w' | 0x100, "%w" to 'w' alone. *out reports an 'h' met
// before the search ended; a match may return before a later one is seen.
int WindowChangedCheck(const char* s, int what, int* out) {
  if (!s) return 0;
  char esc = out ? '%' : 0x05;
  if (out) *out = 0;
  for (; *s; s++) {
    if (*s != esc) continue;
    s++;
    while (*s >= '0' && *s <= '9') s++;
    bool l = false;
    if (*s == 'L') {
      l = true;
      s++;
    }
    // A string ending in a bare marker stops here; otherwise the loop's increment would step past
    // the terminator.
    if (!*s) break;
    int c = static_cast<unsigned char>(*s);
    if (c == 'h' && out) *out = 1;
    if (c == what || (l && c + 0x100 == what)) return 1;
  }
  return 0;
}

void WindowChanged(Window* p, int what) {
  // The long forms of w and W depend on this too, so both are refreshed for all windows before the
  // change itself is handled.
  if (what == 'f') {
    WindowChanged(nullptr, 'w' | 0x100);
    WindowChanged(nullptr, 'W' | 0x100);
  }
  if (what == 0) {
    UpdateWindowLists(p, [](Canvas*) { return true; });
    return;
  }
  int caph = 0, hsh = 0, wlh = 0;
  int cap = WindowChangedCheck(captionstring, what, &caph);
  int hs = WindowChangedCheck(hstatusstring, what, &hsh);
  int wl = WindowChangedCheck(wliststr, what, &wlh);
  // A format with %h shows the window's own hstatus, so it counts as changed when hstatus contains
  // the escape.
  if (p && UsesOwnStatus(p, what)) {
    cap |= caph;
    hs |= hsh;
    wl |= wlh;
  }
  if (p ? wl : wl || wlh)
    UpdateWindowLists(p, [&](Canvas* cv) { return wl || UsesOwnStatus(CanvasWindow(cv), what); });
  if (!cap && !hs && !caph && !hsh) return;
  SaveDisplay saved(display);
  for (Display* d = displays; d; d = d->next) {
    display = d;
    int ox = d->x, oy = d->y;
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
      // The caption sits on row ye + 1, so a canvas reaching the bottom has none: with height 24
      // and ye 23, row 24 does not exist.
      if (cv->ye + 1 >= d->height) continue;
      bool redraw;
      if (p)
        redraw = cap && CanvasWindow(cv) == p;
      else
        redraw = cap || (caph && UsesOwnStatus(CanvasWindow(cv), what));
      if (redraw) UpdateCaption(cv);
    }
    bool status;
    if (p)
      status = hs && d->fore == p && DisplayShows(d, p);
    else
      status = hs || (hsh && UsesOwnStatus(d->fore, what));
    if (status) UpdateHStatus();
    if (ox >= 0 && oy >= 0) GotoPos(ox, oy);
  }
}

void WInsertMode(Window* p, int on) {
  SaveDisplay saved(display);
  for (Display* d = displays; d; d = d->next) {
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
      // Comparing the bottom layer also finds the window beneath an overlay. One match per display
      // is enough, hence the break.
      if (cv->layer && cv->layer->bottom == &p->layer) {
        display = d;
        InsertMode(on);
        break;
      }
    }
  }
}

// The text need not be terminated: len bytes are copied, and the string supplies the final null.
void WShowMessage(Window* p, const char* text, int len, bool everywhere) {
  SaveDisplay saved(display);
  for (Display* d = displays; d; d = d->next) {
    bool shows = everywhere;
    for (Canvas* cv = d->canvas_list; cv && !shows; cv = cv->next) shows = CanvasWindow(cv) == p;
    if (!shows) continue;
    // Each display cleans and cuts its own copy.
    std::string copy(text, static_cast<size_t>(len));
    display = d;
    MakeStatus(copy.data());
  }
}

bool WMessageShown(Window* p) {
  for (Canvas* cv = p->layer.canvas_list; cv; cv = cv->next_on_layer)
    if (cv->display && cv->display->status == STATUS_LASTROW) return true;
  return false;
}

void WSetClipboard(Window* p, std::string_view targets, std::string_view data) {
  if (!use_clipboard) return;
  SaveDisplay saved(display);
  ScopedCurrent<AclUser> own(EffectiveAclUser, nullptr);  // each display's user is asked
  for (Display* d = displays; d; d = d->next) {
    // Only users who may use the window take what its program copies: a
    // program cannot fill the clipboard of someone merely watching it.
    if (d->blocked || !DisplayShows(d, p) || AclCheckPermWin(d->user, PERM_WRITE, p)) continue;
    display = d;
    SetClipboard(targets, data);
  }
}

bool WMessageHolds(Window* p) {
  SaveDisplay saved(display);
  for (Canvas* cv = p->layer.canvas_list; cv; cv = cv->next_on_layer) {
    // MessageHoldsOutput takes no argument and looks at the global display, so it is set first; a
    // canvas without a display is passed over.
    display = cv->display;
    if (display && MessageHoldsOutput()) return true;
  }
  return false;
}
