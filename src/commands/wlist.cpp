/*
 * Builds three short texts about windows in buffers supplied by the caller. The writers share one
 * bounded buffer type, so text that does not fit is dropped instead of running over the end. The
 * window list asks the flag writer for the marks of an entry and measures the title before
 * starting it, so the list ends between entries. The user list walks displays and their canvases
 * to find who is looking at a window. Nothing here changes the window and display tables it reads.
 */
#include "core/winmsg.h"

#include <cstdio>
#include <cstring>

#include "acl/acls.h"
#include "core/globals.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "windows/window.h"

namespace {

// Bounded writer: never more than size - 1 characters, always terminated.
struct Out {
  char* buf;
  int size;
  int len = 0;
  Out(char* b, int s) : buf(b), size(s) {
    if (size > 0) buf[0] = 0;
  }
  int Free() const { return size - 1 - len; }
  void Put(char c) {
    if (Free() <= 0) return;
    buf[len++] = c;
    buf[len] = 0;
  }
  void Puts(const char* s) {
    while (*s) Put(*s++);
  }
};

bool ShowsWindow(const Canvas* cv, const Window* p) {
  const Layer* l = cv->layer;
  if (!l) return false;
  // An overlay lies above the window's own layer, so the comparison is made with the bottom of the
  // stack.
  if (l->bottom) l = l->bottom;
  return l == &p->layer;
}

// Printable characters of a title; programs set titles.
int TitleLength(const char* t) {
  int n = 0;
  for (; *t && n < WLIST_TITLE; t++) {
    unsigned char c = static_cast<unsigned char>(*t);
    if (c >= 32 && c != 127) n++;
  }
  return n;
}

}  // namespace

int AddWindowFlags(char* buf, int size, Window* p) {
  if (size < 12 || !p) {
    if (size > 0) buf[0] = 0;
    return 0;
  }
  Out o(buf, size);
  const Canvas* cv = p->layer.canvas_list;
  if (cv && cv->next_on_layer) o.Put('&');
  if (p->monitor == 3) o.Put('@');
  if (p->bell == 2) o.Put('!');
  if (p->utmp_slot != 0 && p->utmp_slot != -1) o.Put('$');
  if (p->log) o.Puts("(L)");
  if (p->pty_fd < 0) o.Put('Z');
  return o.len;
}

int AddWindows(char* buf, int size, int flags, int where) {
  Out o(buf, size);
  int pos = -1;
  bool first = true;
  Window* dfore = display ? display->fore : nullptr;
  Window* dother = display ? display->other : nullptr;
  for (int i = 0; i < MAXWIN; i++) {
    Window* p = wtab[i];
    if (!p) continue;
    if ((flags & WLIST_AFTER) && p->number <= where) continue;
    const char* title = p->title ? p->title : "";
    int sep = (!first || (flags & WLIST_AFTER)) ? 2 : 0;
    if ((flags & WLIST_NOFORE) && display && p == dfore) {
      // The hidden window still gets an offset: the place after the separator where its entry
      // would have begun.
      if (p->number == where) pos = o.len + sep;
      continue;
    }
    // With size 80 the limit is 56, so a 10-character title is started at offset 46 at the latest.
    // The margin leaves room for separator, number, marks and flags.
    if (o.len + TitleLength(title) > size - WLIST_MARGIN) break;
    if (sep) o.Puts("  ");
    if (p->number == where) pos = o.len;
    char num[16];
    std::snprintf(num, sizeof num, "%d", p->number);
    o.Puts(num);
    if (display && p == dfore) o.Put('*');
    if (!(flags & WLIST_SHORT)) {
      if (display && p == dother) o.Put('-');
      char fl[16];
      AddWindowFlags(fl, sizeof fl, p);
      o.Puts(fl);
    }
    o.Put(' ');
    int n = 0;
    for (const char* t = title; *t && n < WLIST_TITLE; t++) {
      unsigned char c = static_cast<unsigned char>(*t);
      if (c < 32 || c == 127) continue;
      o.Put(*t);
      n++;
    }
    first = false;
  }
  return pos;
}

int AddOtherUsers(char* buf, int size, Window* p) {
  Out o(buf, size);
  if (!p) return 0;
  for (Display* d = displays; d; d = d->next) {
    if (d == display || !d->user) continue;
    bool shows = false;
    for (Canvas* cv = d->canvas_list; cv && !shows; cv = cv->next) shows = ShowsWindow(cv, p);
    if (!shows) continue;
    if (display && display->user == d->user) continue;
    bool seen = false;
    // A user with several displays on p is named once, for the first of them in the list.
    for (Display* e = displays; e != d && !seen; e = e->next) {
      if (e == display || e->user != d->user) continue;
      for (Canvas* cv = e->canvas_list; cv && !seen; cv = cv->next) seen = ShowsWindow(cv, p);
    }
    if (seen) continue;
    int n = static_cast<int>(std::strlen(d->user->u_name));
    // Names go in whole; the list ends at the first one that does not fit with its comma.
    if (n + (o.len ? 1 : 0) > o.Free()) break;
    if (o.len) o.Put(',');
    o.Puts(d->user->u_name);
  }
  return o.len;
}
