/*
 * Chooses which window a region shows and carries out the commands that create, log, name and kill
 * windows. Switching runs from SwitchWindow, which checks access, through SetForeWindow, which
 * changes the focused canvas, to Activate. The functions work on the globals display and fore, so
 * KillWindow, which visits other displays, saves and restores both. A window is reached through
 * its wtab slot and the windows list, and it has to leave both before it is freed.
 */
#include "windows/winselect.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "acl/acls.h"
#include "commands/input.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "core/winmsg.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/redisplay.h"
#include "vt/emulate.h"
#include "vt/notice.h"
#include "vt/resize.h"
#include "windows/logfile.h"
#include "windows/window.h"

namespace {

bool ShownOn(const Window* p, const Display* d) {
  for (const Canvas* cv = d->canvas_list; cv; cv = cv->next)
    if (CanvasWindow(cv) == p) return true;
  return false;
}

bool ShownAnywhere(const Window* p) {
  for (const Display* d = displays; d; d = d->next)
    if (ShownOn(p, d)) return true;
  return false;
}

bool MaySelect(Window* p) { return AclCheckPermWin(display->user, ACL_READ, p) == 0; }
bool MayWrite(Window* p) { return AclCheckPermWin(display->user, ACL_WRITE, p) == 0; }

}  // namespace

void SetForeWindow(Window* w) {
  Display* d = display;
  if (!d || !d->focus_canvas) {
    fore = w;
    return;
  }
  Window* old = d->fore;
  Canvas* cv = d->focus_canvas;
  SetCanvasWindow(cv, w);
  if (old) WindowChanged(old, 'u');
  if (w) WindowChanged(w, 'u');
  flayer = cv->layer;
}

void SwitchWindow(int n) {
  if (n < 0 || n >= MAXWIN) {
    ShowWindows(-1);
    return;
  }
  Window* p = wtab[n];
  if (!p) {
    ShowWindows(n);
    return;
  }
  // Without a display there is no user to check, so this must come before MaySelect, which reads
  // display->user.
  if (!display) {
    fore = p;
    return;
  }
  if (p == display->fore) {
    Msg(0, "This IS window %d (%s).", n, p->title);
    return;
  }
  if (!MaySelect(p)) {
    Msg(0, "Access to window %d denied.", p->number);
    return;
  }
  SetForeWindow(p);
  Activate(p->no_refresh);
}

// Tries the slots after the current one and ends with the current one itself, so a lone window
// yields its own number. With no current window the search begins at slot 0, and -1 comes back if
// the table is empty.
int NextWindow() {
  int start = fore ? fore->number : -1;
  for (int k = 1; k <= MAXWIN; k++) {
    int i = ((start + k) % MAXWIN + MAXWIN) % MAXWIN;
    if (wtab[i]) return i;
  }
  return start;
}

int PreviousWindow() {
  int start = fore ? fore->number : MAXWIN - 1;
  for (int k = 1; k <= MAXWIN; k++) {
    // Adding MAXWIN after the first remainder mends a negative one: from slot 0 with k 1, -1
    // becomes MAXWIN - 1, the last slot.
    int i = ((start - k) % MAXWIN + MAXWIN) % MAXWIN;
    if (wtab[i]) return i;
  }
  return start;
}

bool MoreWindows() {
  if (windows && (!fore || windows->next)) return true;
  if (!windows) {
    Msg(0, "No window available");
    return false;
  }
  // The nethack form of this message shows the window number.
  const char* fmt = "No other window.";
  Msg(0, fmt, windows->number);
  return false;
}

// With presel given, the window is accepted even if this display already shows it; without it, w
// must not be on show here. Failing that, the windows list is searched in rounds of falling
// preference. The result may be null, so callers must cope with having no window.
Window* FindNiceWindow(Window* w, const char* presel) {
  if (presel) {
    int i = WindowByNoN(presel);
    if (i >= 0 && wtab[i]) w = wtab[i];
  }
  if (!display) return w;
  if (w && MaySelect(w) && (presel || !ShownOn(w, display))) return w;
  // Best first: free and writable, then shown elsewhere, then merely
  // selectable, then anything not here.
  auto pick = [](auto&& ok) -> Window* {
    for (Window* p = windows; p; p = p->next)
      if (ok(p)) return p;
    return nullptr;
  };
  Display* d = display;
  Window* p = pick([](Window* q) { return !ShownAnywhere(q) && MayWrite(q); });
  if (!p) p = pick([d](Window* q) { return !ShownOn(q, d) && ShownAnywhere(q) && MayWrite(q); });
  if (!p) p = pick([](Window* q) { return !ShownAnywhere(q) && MaySelect(q); });
  if (!p) p = pick([d](Window* q) { return !ShownOn(q, d) && ShownAnywhere(q) && MaySelect(q); });
  if (!p) p = pick([](Window* q) { return !ShownAnywhere(q); });
  if (!p) p = pick([d](Window* q) { return !ShownOn(q, d); });
  // The last two rounds take no account of access, so the choice is checked here and refused with
  // null.
  if (p && !MaySelect(p)) return nullptr;
  return p;
}

void ShowWindows(int n) {
  Display* d = display;
  if (!d) return;
  if (n == -1) n = d->fore ? d->fore->number : -1;
  char buf[1024];
  int pos = AddWindows(buf, static_cast<int>(sizeof buf), 0, n);
  // An unused number: centred where it would be, at the next window.
  for (int m = n + 1; pos < 0 && n >= 0 && m < MAXWIN; m++)
    if (wtab[m]) pos = AddWindows(buf, static_cast<int>(sizeof buf), 0, m);
  int len = static_cast<int>(std::strlen(buf));
  const char* s = buf;
  // A list wider than the display is cut so that pos falls near the middle. With width 80 and len
  // 200, pos 100 starts at 60, pos 20 gives -20 and so starts at 0, and pos 190 is held to 120,
  // which keeps the line full.
  if (len > d->width && pos >= 0) {
    int start = std::min(pos - d->width / 2, len - d->width);
    s += std::max(start, 0);
  }
  Msg(0, "%s", s);
}

// Removing windows

void KillWindow(Window* win) {
  bool listed = false;
  for (Window** pp = &windows; *pp; pp = &(*pp)->next) {
    if (*pp == win) {
      *pp = win->next;
      listed = true;
      break;
    }
  }
  // A window still being made (its memory could not be had) belongs to
  // its maker, which frees it; only its memory goes here.
  if (!listed) {
    FreeAltScreen(win);
    ChangeWindowSize(win, 0, 0, 0);
    return;
  }
  win->input_len = 0;
  if (win->number >= 0 && win->number < MAXWIN && wtab[win->number] == win) wtab[win->number] = nullptr;
  // With no window left the program ends here. The code below still uses win, so it relies on
  // Finit not returning.
  if (!windows) {
    FreeWindow(win);
    Finit(0);
  }
  {
    SaveDisplay keep(display);
    SaveFore keep_fore(fore);
    for (Display* d = displays; d; d = d->next) {
      bool changed = false;
      for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
        if (CanvasWindow(cv) != win) continue;
        // FindNiceWindow judges access and what is already shown by the global display, so that
        // must be d before a replacement is sought. As win has left the list by now, the search
        // cannot pick it again.
        display = d;
        fore = d->fore;
        Window* other = d->other != win ? d->other : nullptr;
        SetCanvasWindow(cv, FindNiceWindow(other, nullptr));
        if (d->other == win) d->other = nullptr;
        changed = true;
      }
      if (!changed) continue;
      // zmodem_abort clears fields in win and unblocks d, so it runs while win exists and before d
      // is redrawn.
      if (win->zmodem_display == d) zmodem_abort(win, d);
      display = d;
      Activate(0);
    }
  }
  // The end of the block put back the old fore, which may be win itself, so it is replaced before
  // win is freed.
  if (fore == win) fore = display ? display->fore : nullptr;
  FreeWindow(win);
  WindowChanged(nullptr, 'w');
  WindowChanged(nullptr, 'W');
  WindowChanged(nullptr, 0);
}

// Prompts

namespace {

void SelectFin(char* buf, int len, char*) {
  if (len <= 0 || !display) return;
  // A lone "-" blanks the region. Other text goes to WindowByNoN, and a negative answer is dropped
  // without a message.
  if (len == 1 && buf[0] == '-') {
    SetForeWindow(nullptr);
    Activate(0);
    return;
  }
  int n = WindowByNoN(buf);
  if (n >= 0) SwitchWindow(n);
}

void AKAFin(char* buf, int len, char*) {
  if (len <= 0 || !fore) return;
  ChangeAKA(fore, buf, len);
}

}  // namespace

void InputSelect() { Input("Switch to window: ", 20, INP_COOKED, SelectFin, nullptr); }

void InputAKA() {
  Input("Set window's title to: ", MAXSTR - 1, INP_COOKED, AKAFin, nullptr);
  if (!InInput() || !fore || !fore->title) return;
  std::string t;
  for (const char* s = fore->title; *s; s++) {
    // As unsigned values, bytes from 0x80 up pass the test and multibyte titles survive; as a
    // signed char, 0xc3 would be -61 and be dropped like a control character.
    auto c = static_cast<unsigned char>(*s);
    if (c >= 0x20 && c != 0x7f) t += static_cast<char>(c);
  }
  inp_setprompt(nullptr, t.c_str());
}

// Logging

void LogToggle(int on) {
  Window* p = fore;
  if (!p) return;
  bool interactive = display && !*rc_name;
  if ((p->log != nullptr) == (on != 0)) {
    if (interactive) Msg(0, "You are %s logging.", on ? "already" : "not");
    return;
  }
  if (!on) {
    // The message comes first because it reads the name out of the log that is about to be closed.
    Msg(0, "Logfile \"%s\" closed.", p->log->name ? p->log->name : "");
    logfclose(p->log);
    p->log = nullptr;
    WindowChanged(p, 'f');
    return;
  }
  char buf[1024];
  if (DoStartLog(p, buf, static_cast<int>(sizeof buf))) {
    Msg(errno, "Error opening logfile \"%s\"", buf);
    return;
  }
  if (!p->log || p->log->st.size <= 0)
    Msg(0, "Creating logfile \"%s\".", buf);
  else
    Msg(0, "Appending to logfile \"%s\".", buf);
  WindowChanged(p, 'f');
}

// Creating windows

void DoPlexer(const char* ctx, char** av) {
  NewWindow nwin = nwin_undef;
  // Values taken from the arguments point into these copies: the caller's
  // arguments may be a key binding's, which must not change.
  static char title[MAXSTR];
  static char number_title[21];
  while (av && *av && av[0][0] == '-') {
    const char* a = *av;
    if (a[1] == '-') {
      av++;
      break;
    }
    // An option with its value in the next argument.
    auto value = [&]() -> const char* {
      // The value may be attached, as in -h500, or be the next argument, as in -h 500. In the
      // second case av steps onto it, so that the av++ ending the loop passes it too. A missing
      // value gives null, and the option then has no effect.
      if (a[2]) return a + 2;
      if (!av[1]) return nullptr;
      return *++av;
    };
    switch (a[1]) {
      case 'a':
        nwin.all_caps = 1;
        break;
      case 'f':
        switch (a[2]) {
          case 0:
          case '1':
          case 'y':
            nwin.flow = 1;
            break;
          case '0':
          case 'n':
            nwin.flow = 0;
            break;
          case 'a':
            nwin.flow = 4;
            break;
          default:
            break;
        }
        break;
      case 'h':
        if (const char* v = value()) nwin.hist_height = std::atoi(v);
        break;
      case 'l':
        switch (a[2]) {
          case 0:
          case '1':
          case 'y':
            nwin.login = 1;
            break;
          case '0':
          case 'n':
            nwin.login = 0;
            break;
          case 'a':
            nwin.login = 3;
            break;
          default:
            break;
        }
        break;
      case 'L':
        nwin.logging = 1;
        break;
      case 'M':
        nwin.monitor = 1;
        break;
      case 't':
        if (const char* v = value()) {
          std::snprintf(title, sizeof title, "%s", v);
          nwin.title = title;
        }
        break;
      case 'T':
        if (const char* v = value()) nwin.term = const_cast<char*>(v);
        break;
      default:
        Msg(0, "%s: plexer: invalid option -%c.", ctx, a[1] ? a[1] : '-');
        break;
    }
    av++;
  }
  if (av && *av) {
    // IsNumColon gets a writable copy, so the caller's argument stays as it is. An argument it
    // rejects is left in av and taken as the program.
    std::string first = *av;
    if (IsNumColon(first.data(), 10, number_title, static_cast<int>(sizeof number_title))) {
      long num = first.size() > 9 ? 999999999L : std::strtol(first.c_str(), nullptr, 10);
      if (num > MAXWIN - 1) {
        Msg(0, "%s: illegal plexer number %d.", ctx, static_cast<int>(num));
        num = 0;
      }
      nwin.first_number = static_cast<int>(num);
      // A title given with the number replaces one set by -t.
      if (number_title[0]) nwin.title = number_title;
      av++;
    }
  }
  if (av && *av) {
    nwin.args = av;
    if (!nwin.title) nwin.title = const_cast<char*>(Filename(*av));
  }
  MakeWindow(&nwin);
}
