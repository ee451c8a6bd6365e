// Window commands: choosing, naming, numbering, creating and killing
// windows, information, and running commands elsewhere.  The per-window
// settings are in cmd_winset.cpp.
#include "commands/cmd_window.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "acl/acls.h"
#include "commands/input.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/report.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/redisplay.h"
#include "vt/emulate.h"
#include "vt/encodings.h"
#include "vt/notice.h"
#include "windows/launch.h"
#include "windows/tty.h"
#include "windows/utmp.h"
#include "windows/window.h"
#include "windows/winselect.h"

// Selecting windows

void CmdSelect(const CmdCall& call) {
  if (call.argc == 0) {
    InputSelect();
    return;
  }
  const char* a = call.args[0];
  if (std::strcmp(a, "-") == 0) {
    // A dash leaves no window in front: fore is cleared first, so Activate then works on the blank
    // state.
    SetForeWindow(nullptr);
    Activate(0);
    return;
  }
  if (std::strcmp(a, ".") == 0) {
    if (!fore) {
      Msg(0, "select . needs a window");
      return;
    }
    // Shown again, not a switch: the other window stays what it was.
    Window* other = display ? display->other : nullptr;
    SetForeWindow(fore);
    if (display) display->other = other;
    Activate(0);
    return;
  }
  // A number is a slot even when it is unused or too big: the list shows.
  if (*a && IsNum(a, 10)) {
    SwitchWindow(WindowByNumber(a));
    return;
  }
  int n;
  // Anything that is neither a dash, a dot nor a number goes to ParseWinNum. A nonzero result
  // means it found no window, and nothing is switched.
  if (ParseWinNum(call.act, &n) == 0) SwitchWindow(n);
}

void CmdNext(const CmdCall&) {
  if (MoreWindows()) SwitchWindow(NextWindow());
}

void CmdPrev(const CmdCall&) {
  if (MoreWindows()) SwitchWindow(PreviousWindow());
}

void CmdOther(const CmdCall&) {
  if (!MoreWindows()) return;
  Window* o = display ? display->other : nullptr;
  // With no other window remembered, or no display to remember one, this acts like CmdNext.
  SwitchWindow(o ? o->number : NextWindow());
}

void CmdWindows(const CmdCall&) { ShowWindows(-1); }

namespace {

// Both 0 and -1 mean that there is no record, so neither may be removed or written again.
bool HasLoginRecord(const Window* p) { return p->utmp_slot != 0 && p->utmp_slot != -1; }

// The login record follows the window's new number.
void RenewLogin(Window* p) {
  if (!HasLoginRecord(p)) return;
  // The loop below moves the global display, so the caller's is kept here. For a window that is
  // not in front, the last display in the list that has it in front is taken; if none has, the
  // current one stays.
  SaveDisplay keep(display);
  if (p != fore) {
    for (Display* d = displays; d; d = d->next)
      if (d->fore == p) display = d;
  }
  // The old record must go before the window is entered again under its new number.
  RemoveUtmp(p);
  SetUtmp(p);
}

}  // namespace

void CmdNumber(const CmdCall& call) {
  if (call.argc == 0) {
    Msg(0, "This is window %d (%s).\n", fore->number, fore->title);
    return;
  }
  int n;
  if (ParseNum(call.act, &n)) return;
  // A number at or above either limit is dropped without a message, before it is used as an index
  // into wtab.
  if (n >= maxwin || n >= MAXWIN) return;
  Window* p = fore;
  int old = p->number;
  if (n == old) return;
  // The two slots are swapped, so no window is lost. Moving window 2 to 5 puts it in wtab[5], and
  // the former 5 gets slot 2 and number 2; if 5 was free, slot 2 becomes null.
  Window* other = wtab[n];
  wtab[n] = p;
  p->number = n;
  wtab[old] = other;
  if (other) other->number = old;
  // Login records and notices come after the swap, when the table and the windows' own numbers
  // agree again.
  RenewLogin(p);
  if (other) RenewLogin(other);
  WindowChanged(p, 'n');
  WindowChanged(nullptr, 'w');
  WindowChanged(nullptr, 'W');
  WindowChanged(nullptr, 0);
}

void CmdTitle(const CmdCall& call) {
  if (call.argc == 0) {
    InputAKA();
    return;
  }
  // The given length is used where there is one; otherwise the title ends at its first null byte.
  int len = call.argl ? call.argl[0] : static_cast<int>(std::strlen(call.args[0]));
  ChangeAKA(fore, call.args[0], len);
}

// Creating and killing windows

void CmdPlexer(const CmdCall& call) { DoPlexer("key", call.args); }

namespace {

// The answer to the kill prompt: the key ends the prompt, then y kills.
void KillFin(char* buf, int len, char*) {
  // A call with a nonzero len only clears the byte. The answer is read in a call where len is
  // zero.
  if (len) {
    *buf = 0;
    return;
  }
  if (*buf != 'y' && *buf != 'Y') return;
  // RcLine runs this as a command line rather than as a key, so CmdKill does not prompt a second
  // time. The array is writable and its size counts the closing null byte.
  char line[] = "kill";
  RcLine(line, static_cast<int>(sizeof line));
}

}  // namespace

void CmdKill(const CmdCall& call) {
  Window* p = fore;
  // Only a key binding asks first, because a key is easily hit by mistake; a typed or scripted
  // kill acts at once.
  if (call.key >= 0) {
    Input(p->pseudo ? "Really kill this filter [y/n]" : "Really kill this window [y/n]", 1, INP_RAW, KillFin,
          nullptr);
    return;
  }
  // A filter running on the window is removed by itself, and the window lives on.
  if (p->pseudo) {
    FreePseudowin(p);
    Msg(0, "Filter removed.");
    return;
  }
  // Number and title are copied out first, because p must not be read once KillWindow has run.
  int n = p->number;
  std::string title = p->title ? p->title : "";
  KillWindow(p);
  Msg(0, "Window %d (%s) killed.", n, title.c_str());
}

void CmdExec(const CmdCall& call) { winexec(call.args); }

// Information

namespace {

// A character-set designation as info shows it.
void PutDesignation(std::string& s, int c) {
  if (c == 'B' || c == 0) {
    s += 'B';
  } else if (c < 0x20) {
    // Control codes are shown in caret form: 2 | 0x40 is 'B', so code 2 prints as "^B".
    s += '^';
    s += static_cast<char>(c | 0x40);
  } else {
    s += static_cast<char>(c);
  }
}

std::string CharsetState(const Window* p) {
  std::string s = " G";
  // With gl_set 0, gr 1 and gr_set 2 the text starts " G02[", followed by one designation for each
  // entry of charsets. A gr of 2 shows font_gr in place of the digit.
  s += static_cast<char>('0' + p->gl_set);
  if (p->gr == 2) {
    PutDesignation(s, p->font_gr);
  } else if (p->gr) {
    s += static_cast<char>('0' + p->gr_set);
  }
  s += '[';
  for (int c : p->charsets) PutDesignation(s, c);
  s += ']';
  return s;
}

}  // namespace

void CmdInfo(const CmdCall&) {
  Window* p = fore;
  if (!p) {
    if (display)
      Msg(0, "(%d,%d)/(%d,%d) no window", display->x + 1, display->y + 1, display->width, display->height);
    return;
  }
  char st[256] = {};
  GetAnsiStatus(p, st);
  std::string s = st;
  if (!s.empty()) s += ' ';
  char buf[128];
  std::snprintf(buf, sizeof buf, "(%d,%d)/(%d,%d)", p->layer.x + 1, p->layer.y + 1, p->layer.width, p->layer.height);
  s += buf;
  std::snprintf(buf, sizeof buf, "+%d", p->hist_height);
  s += buf;
  s += ' ';
  // The sign is bit 1. The part in brackets is bit 2 and appears only while bit 4 is clear: flow 7
  // gives "+flow", flow 2 gives "-(+)flow".
  s += (p->flow & 1) ? '+' : '-';
  if (!(p->flow & 4)) s += (p->flow & 2) ? "(+)" : "(-)";
  s += "flow";
  if (!p->wrap) s += " -wrap";
  if (p->insert) s += " ins";
  if (p->origin) s += " org";
  if (p->keypad) s += " app";
  if (p->log) s += " log";
  if (p->monitor) s += " mon";
  if (p->mouse) s += " mouse";
  if (p->bce) s += " bce";
  if (!p->c1) s += " -c1";
  if (p->no_refresh) s += " nored";
  // The encoding is left out when the display uses the same one and it has a default font.
  if (int e = p->layer.encoding; e && EncodingName(e) &&
      !(display && display->encoding == e && EncodingDefFont(e) > 0))
    s.append(" ").append(EncodingName(e));
  if (p->layer.encoding != 8 && display && CapStr(display, T_CS)) s += CharsetState(p);
  if (p->type == 1 && p->pty_fd >= 0) {
    char ms[256] = {};
    s += ' ';
    s += TtyGetModemStatus(p->pty_fd, ms);
  }
  Msg(0, "%s %d(%s)", s.c_str(), p->number, p->title);
}

// Running commands elsewhere

namespace {

// Only pointers are compared and d is never followed, so this may be asked about a display that
// has already been freed. WindowExists works the same way.
bool DisplayExists(const Display* d) {
  for (Display* e = displays; e; e = e->next)
    if (e == d) return true;
  return false;
}

bool WindowExists(const Window* w) {
  for (Window* p = windows; p; p = p->next)
    if (p == w) return true;
  return false;
}

Display* FirstShowing(const Window* w) {
  for (Display* d = displays; d; d = d->next)
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next)
      if (CanvasWindow(cv) == w) return d;
  return nullptr;
}

// Runs one command for CmdAt on a series of targets. On and In point the global display, fore and
// flayer at the target, run the command and then report it there. args starts with the command
// name and ends with a null pointer; argl may be null.
struct AtRun {
  char** args;
  int* argl;
  std::string who;

  std::string Report() const {
    char buf[MSGBUF_SIZE];
    int argc = 0;
    while (args[argc + 1]) argc++;
    // Only the first argument is shown, and it is masked when SecretArg marks it as secret for
    // this command.
    const char* first = !args[1] ? "" : SecretArg(FindCommnr(args[0]), argc, 0) ? "****" : args[1];
    std::snprintf(buf, sizeof buf, "command from %s: %s %s", who.c_str(), args[0], first);
    return buf;
  }
  void On(Display* d) {
    display = d;
    fore = d->fore;
    flayer = d->focus_canvas ? d->focus_canvas->layer : nullptr;
    DoCommand(args, argl);
    // The command may have closed this display, so it is looked up again before the message is
    // sent to it.
    if (DisplayExists(d)) {
      display = d;
      Msg(0, "%s", Report().c_str());
    }
  }
  void In(Window* w) {
    fore = w;
    flayer = w->saved_layer ? w->saved_layer : &w->layer;
    // This is null when no display shows the window; the command still runs, but without a
    // display.
    display = FirstShowing(w);
    DoCommand(args, argl);
    if (!WindowExists(w)) return;
    // Searched afresh, since the command may have changed which displays show the window. If none
    // does, there is no report.
    if (Display* d = FirstShowing(w)) {
      display = d;
      Msg(0, "%s", Report().c_str());
    }
  }
};

bool PrefixOf(const char* prefix, size_t n, const char* s) { return std::strncmp(prefix, s, n) == 0; }

}  // namespace

void CmdAt(const CmdCall& call) {
  AclUser* user = display->user;
  AtRun run{call.args + 1, call.argl ? call.argl + 1 : nullptr, user ? user->u_name : ""};
  // Permissions are those of the user who typed the command, even while On and In move display to
  // somebody else's.
  ScopedCurrent<AclUser> eu(EffectiveAclUser, user);
  std::string id = call.args[0];
  char kind = id.empty() ? '#' : id.back();
  if (kind == '*' || kind == '%' || kind == '#') id.pop_back();

  if (kind == '*') {
    AclUser* u = user;
    // "ann*" picks the first user whose name starts with "ann"; a bare "*" means the caller's own
    // displays.
    if (!id.empty()) {
      u = nullptr;
      for (AclUser* v = users; v && !u; v = v->u_next)
        if (PrefixOf(id.c_str(), id.size(), v->u_name)) u = v;
    }
    // Targets are gathered before anything runs, because a command may unlink displays from the
    // list being walked. Each one is checked again just before its turn.
    std::vector<Display*> targets;
    for (Display* d = displays; d; d = d->next)
      if (u && d->user == u && d->focus_canvas) targets.push_back(d);
    for (Display* d : targets)
      if (DisplayExists(d)) run.On(d);
  } else if (kind == '%') {
    std::vector<Display*> targets;
    for (Display* d = displays; d; d = d->next) {
      const char* t = d->tty_path;
      bool m = PrefixOf(id.c_str(), id.size(), t);
      // The path matches with or without its leading parts: "/dev/tty1", "tty1" and "1" all find
      // the same terminal.
      if (std::strncmp(t, "/dev/", 5) == 0) m = m || PrefixOf(id.c_str(), id.size(), t + 5);
      if (std::strncmp(t, "/dev/tty", 8) == 0) m = m || PrefixOf(id.c_str(), id.size(), t + 8);
      if (m) targets.push_back(d);
    }
    for (Display* d : targets)
      if (DisplayExists(d)) run.On(d);
  } else if (!id.empty() && IsNum(id.c_str(), 10)) {
    // More than two digits becomes MAXWIN, which the next test turns into the usage message.
    int n = id.size() > 2 ? MAXWIN : WindowByNumber(id.c_str());
    if (n < 0 || n >= MAXWIN || !wtab[n]) {
      Msg(0, "%s: at [identifier][%%|*|#] command [args]", rc_name);
    } else {
      run.In(wtab[n]);
    }
  } else {
    std::vector<Window*> targets;
    for (Window* p = windows; p; p = p->next)
      if (p->title && PrefixOf(id.c_str(), id.size(), p->title)) targets.push_back(p);
    if (targets.empty()) Msg(0, "%s: at '%s': no such window.\n", rc_name, id.c_str());
    for (Window* p : targets)
      if (WindowExists(p)) run.In(p);
  }
  // The runs leave these pointing at other people's displays and windows, perhaps freed ones.
  // Callers must not count on their old values after this command.
  display = nullptr;
  fore = nullptr;
  flayer = nullptr;
}
