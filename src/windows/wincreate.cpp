/*
 * Makes, restarts and frees windows. Creation merges the given options over the defaults, finds a
 * free number, opens the device, fills in the record and starts the program. After that the window
 * is entered in wtab and the windows list, so a step that fails earlier can pass the half-built
 * record to FreeWindow. A restart keeps the record and repeats the device and fork steps. Teardown
 * depends on its order, because the login record, the device and the program each need something
 * that a later step clears.
 */
#include "vt/notice.h"
#include "windows/window.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/redisplay.h"
#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/resize.h"
#include "windows/console.h"
#include "windows/launch.h"
#include "windows/logfile.h"
#include "windows/pty.h"
#include "windows/tty.h"
#include "windows/utmp.h"
#include "windows/winio.h"
#include "windows/winlayer.h"

Window* windows = nullptr;
// Indexed by window number; a null entry is a free number.
Window* wtab[MAXWIN] = {};
// Has to stay between 1 and MAXWIN, since the number search indexes wtab modulo this value.
int maxwin = MAXWIN;

const char DefaultShell[] = "/bin/sh";
// No empty entry: an empty entry would search the current directory.
const char DefaultPath[] = "/usr/local/bin:/usr/bin:/bin";

namespace {

template <class T>
void Compose(T def, T given, T undef, T& res) {
  // Strings are compared and passed on as pointers, so the result shares them with its source, and
  // an empty string still counts as given.
  res = given == undef ? def : given;
}

}  // namespace

void nwin_compose(const NewWindow* def, const NewWindow* given, NewWindow* res) {
  const NewWindow& d = *def;
  const NewWindow& g = *given;
  const NewWindow& u = nwin_undef;
  NewWindow& r = *res;
  Compose(d.first_number, g.first_number, u.first_number, r.first_number);
  Compose(d.title, g.title, u.title, r.title);
  Compose(d.args, g.args, u.args, r.args);
  Compose(d.dir, g.dir, u.dir, r.dir);
  Compose(d.term, g.term, u.term, r.term);
  Compose(d.all_caps, g.all_caps, u.all_caps, r.all_caps);
  Compose(d.flow, g.flow, u.flow, r.flow);
  Compose(d.login, g.login, u.login, r.login);
  Compose(d.hist_height, g.hist_height, u.hist_height, r.hist_height);
  Compose(d.monitor, g.monitor, u.monitor, r.monitor);
  Compose(d.write_lock, g.write_lock, u.write_lock, r.write_lock);
  Compose(d.silence, g.silence, u.silence, r.silence);
  Compose(d.wrap, g.wrap, u.wrap, r.wrap);
  Compose(d.logging, g.logging, u.logging, r.logging);
  Compose(d.paste_delay, g.paste_delay, u.paste_delay, r.paste_delay);
  Compose(d.gr, g.gr, u.gr, r.gr);
  Compose(d.c1, g.c1, u.c1, r.c1);
  Compose(d.bce, g.bce, u.bce, r.bce);
  Compose(d.encoding, g.encoding, u.encoding, r.encoding);
  Compose(d.hstatus, g.hstatus, u.hstatus, r.hstatus);
  Compose(d.charset, g.charset, u.charset, r.charset);
}

namespace {

// The system's terminal group; -1 (leave it) when there is none.  Looked up
// once: the group database is read (and the name service asked) each time.
gid_t TtyGroup() {
  static const gid_t gid = [] {
    group* gr = getgrnam("tty");
    return gr ? gr->gr_gid : static_cast<gid_t>(-1);
  }();
  return gid;
}

// The current flags are read first so that the others survive. Reads and writes in winio.cpp rely
// on EAGAIN instead of waiting.
void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Cuts to size - 1 bytes and terminates the copy; a null source gives an empty string. The size
// must be at least 1, or size - 1 wraps round.
void CopyBounded(char* dst, size_t size, const char* src) {
  size_t n = src ? std::min(std::strlen(src), size - 1) : 0;
  if (n) std::memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

// Returns a non-blocking descriptor that the caller must close, or -1. The name is not a copy made
// for the caller: for a terminal line it is args[0] itself.
int OpenDevice(char** args, int lflag, int* typep, char** namep) {
  if (!args || !args[0]) return -1;
  const char* arg0 = args[0];
  struct stat st {};
  int isdev;
  {
    // The block limits the user's identity to the stat; the chown and chmod further down are
    // outside it. A failed stat means the word is taken as a command.
    AsRealUser u;
    isdev = stat(arg0, &st) == 0 && S_ISCHR(st.st_mode);
  }
  if (isdev) {
    // Opened as the user and checked on the descriptor: no access() race.
    int fd = OpenTTY(arg0, args[1]);
    if (fd < 0) return -1;
    *typep = 1;
    *namep = args[0];
    SetNonBlocking(fd);
    return fd;
  }
  *typep = 0;
  char* ttyn = nullptr;
  UniqueFd f(OpenPTY(&ttyn));
  if (!f.valid()) {
    Msg(0, "No more PTYs.");
    return -1;
  }
  SetNonBlocking(f.get());
  // Failure is fatal only with root's effective id; an ordinary user may not be allowed to change
  // the owner and goes on with the terminal as it is.
  if (chown(ttyn, real_uid, TtyGroup()) != 0 && eff_uid == 0) {
    Msg(errno, "chown tty");
    return -1;
  }
  // Without login the write bits for group and others go: a TtyMode of 0622 becomes 0600.
  auto m = static_cast<mode_t>(lflag ? TtyMode : TtyMode & ~022);
  if (chmod(ttyn, m) != 0 && eff_uid == 0) {
    Msg(errno, "chmod tty");
    return -1;
  }
  *namep = ttyn;
  return f.release();
}

void CloseDevice(Window* p) {
  if (p->pty_fd < 0) return;
  // Never handed back world-writable; devpts removes the node anyway.
  if (p->type == 0 && p->tty[0]) (void)chmod(p->tty, 0600);
  close(p->pty_fd);
  // The -1 makes a second call return at once. The name is cleared after the chmod, which still
  // needs it.
  p->pty_fd = -1;
  p->tty[0] = 0;
  evdeq(&p->read_event);
  evdeq(&p->write_event);
  // WinWriteNow and WinFlushInput test this descriptor, so -1 keeps them from writing to a number
  // the system may have given out again.
  p->read_event.fd = p->write_event.fd = -1;
}

namespace {

// Title with an optional prompt pattern before the last '|'.
void SetTitle(Window* p, const char* title) {
  CopyBounded(p->title_buf, sizeof p->title_buf, title);
  // For "% |csh" the buffer keeps "% " as the pattern, title points at "csh" and title_tail at its
  // end. Both point into title_buf, so they must not be freed.
  char* bar = std::strrchr(p->title_buf, '|');
  if (bar) {
    *bar = 0;
    p->title = bar + 1;
    p->title_tail = p->title + std::strlen(p->title);
    p->aka_line = 0;
  } else {
    p->title = p->title_tail = p->title_buf;
  }
}

void VerboseLine(Window* p) {
  if (!VerboseCreate) return;
  std::string line = ":plexer (";
  line += p->title;
  line += "):";
  for (int i = 0; p->cmd_args[i]; i++) {
    line += ' ';
    line += p->cmd_args[i];
  }
  line += "\r\n";
  WriteString(p, line.data(), static_cast<int>(line.size()));
}

void SetupEvents(Window* p) {
  InitEvent(&p->read_event, EVENT_READ, p->pty_fd, win_readev_fn, p);
  InitEvent(&p->write_event, EVENT_WRITE, p->pty_fd, win_writeev_fn, p);
  // Writable only while input waits.
  p->write_event.cond_limit = &p->input_len;
  // The gate is open while the limit exceeds the level: 5 waiting bytes against 0 let the event
  // run, an empty buffer stops it.
  p->write_event.cond_level = &const_zero;
  evenq(&p->read_event);
  evenq(&p->write_event);
  InitEvent(&p->paster.slow_event, EVENT_TIMEOUT, -1, paste_slowev_fn, &p->paster);
  InitEvent(&p->silence_event, EVENT_TIMEOUT, -1, win_silenceev_fn, p);
  if (p->silence) {
    // silence_wait is in seconds and the timer in milliseconds: 30 becomes 30000.
    SetTimeout(&p->silence_event, p->silence_wait * 1000);
    evenq(&p->silence_event);
  }
}

}  // namespace

int MakeWindow(NewWindow* newwin) {
  NewWindow nwin;
  nwin_compose(&nwin_default, newwin, &nwin);
  if (!nwin.args || !nwin.args[0]) nwin.args = ShellArgs;
  if (!nwin.args || !nwin.args[0] || !nwin.args[0][0]) {
    Msg(0, "No command to run.");
    return -1;
  }

  int start = nwin.first_number >= 0 && nwin.first_number < maxwin ? nwin.first_number : 0;
  int n = start;
  // Goes upwards from the start and wraps: with maxwin 40, start 38 and both 38 and 39 taken,
  // number 0 is tried next. Coming back to the start means the table is full.
  while (wtab[n]) {
    n = (n + 1) % maxwin;
    if (n == start) {
      Msg(0, "No more windows.");
      return -1;
    }
  }

  int type = 0;
  char* ttyn = nullptr;
  UniqueFd f(OpenDevice(nwin.args, nwin.login, &type, &ttyn));
  if (!f.valid()) return -1;
  // A terminal line gets no login record; SetUtmp refuses such windows too.
  if (type == 1) nwin.login = 0;

  Window* p = new (std::nothrow) Window{};
  if (!p) {
    Msg(0, "Out of memory.");
    return -1;
  }
  p->type = type;
  // Stops at 63 words so that the last entry stays null, which ends the loop in VerboseLine.
  // Further words are dropped.
  for (int i = 0; i < MAXARGS - 1 && nwin.args[i]; i++) p->cmd_args[i] = SaveStr(nwin.args[i]);
  if (nwin.dir) p->dir = SaveStr(nwin.dir);
  if (nwin.term) p->term = SaveStr(nwin.term);
  p->number = n;
  // pty_fd is still -1 here, so FreeWindow leaves the device alone and it stays with f.
  if (NewWindowAcl(p, AclInvokingUser())) {
    FreeWindow(p);
    Msg(0, "Out of memory.");
    return -1;
  }
  p->layer.funcs = &WinLf;
  p->layer.data = p;
  p->layer.bottom = &p->layer;
  p->saved_layer = &p->layer;
  p->write_lock = nwin.write_lock;
  if (display && display->user && AclCheckPermWin(display->user, PERM_WRITE, p) == 0)
    p->write_lock_user = display->user;
  p->all_caps = nwin.all_caps;
  // Bit 2 is set in either case, and bit 1 as well when bit 4 is given: 0 becomes 2, 1 becomes 3,
  // 4 becomes 7.
  p->flow = nwin.flow | ((nwin.flow & 4) ? 3 : 2);

  SetTitle(p, nwin.title ? nwin.title : Filename(nwin.args[0]));
  if (nwin.hstatus) p->hstatus = SaveStr(nwin.hstatus);
  p->monitor = nwin.monitor;
  if (p->monitor == 1) AclNotifyAllUsers(&p->activity_notify, true);
  p->silence = nwin.silence;
  if (p->silence == 1) AclNotifyAllUsers(&p->silence_notify, true);
  p->silence_wait = SilenceWait;
  p->paste_delay = nwin.paste_delay;
  p->no_refresh = 0;
  CopyBounded(p->tty, sizeof p->tty, ttyn);
  // From here the window owns the descriptor, and FreeWindow closes it on a later failure.
  p->pty_fd = f.release();

  int width = 80, height = 24;
  if (display && display->focus_canvas) {
    const Canvas* cv = display->focus_canvas;
    // Canvas edges are inclusive: columns 0 to 79 make a width of 80.
    width = cv->xe - cv->xs + 1;
    height = cv->ye - cv->ys + 1;
  }
  if (ChangeWindowSize(p, width, height, nwin.hist_height) || !p->lines) {
    FreeWindow(p);
    return -1;
  }
  p->layer.encoding = nwin.encoding;
  ResetWindow(p);
  if (nwin.charset) SetCharsets(p, nwin.charset);
  VerboseLine(p);

  p->pid = 0;
  p->pseudo = nullptr;
  if (p->type == 0) {
    int pid = ForkWindow(p, p->cmd_args, p->tty);
    if (pid < 0) {
      FreeWindow(p);
      return -1;
    }
    p->pid = pid;
  }

  if (display && display->fore) display->other = display->fore;
  // From here on the window can be found by others, and no later step gives up: a log that cannot
  // be opened is just reported.
  wtab[n] = p;
  p->next = windows;
  windows = p;
  p->login = nwin.login;
  // With login 1 and no display the slot stays 0, wanted but not written; login 3 has the record
  // written even while detached.
  p->utmp_slot = -1;
  if (p->login & 1) {
    p->utmp_slot = 0;
    if (display || (p->login & 2)) SetUtmp(p);
  }
  if (nwin.logging > 0) {
    char buf[1024];
    if (DoStartLog(p, buf, static_cast<int>(sizeof buf))) Msg(errno, "Error opening logfile \"%s\"", buf);
  }
  SetupEvents(p);
  if (display && display->focus_canvas) {
    SetCanvasWindow(display->focus_canvas, p);
    Activate(p->no_refresh);
  }
  WindowChanged(p, 'w');
  WindowChanged(p, 'W');
  WindowChanged(nullptr, 0);
  return n;
}

// The old device must be closed already, because pty_fd is overwritten. Number, title and access
// rights stay as they were.
int RemakeWindow(Window* p) {
  int type = 0;
  char* ttyn = nullptr;
  int fd = OpenDevice(p->cmd_args, nwin_default.login, &type, &ttyn);
  if (fd < 0) return -1;
  p->type = type;
  CopyBounded(p->tty, sizeof p->tty, ttyn && *ttyn ? ttyn : p->title);
  p->pty_fd = fd;
  evdeq(&p->read_event);
  evdeq(&p->write_event);
  SetupEvents(p);
  VerboseLine(p);
  p->pid = 0;
  if (p->type == 0) {
    int pid = ForkWindow(p, p->cmd_args, p->tty);
    if (pid < 0) {
      // The window stays listed without a device, so ZombieProcess can offer to resurrect it
      // again.
      CloseDevice(p);
      return -1;
    }
    p->pid = pid;
  }
  if (p->utmp_slot == 0 && (display || (p->login & 2))) SetUtmp(p);
  WindowChanged(p, 'f');
  return p->number;
}

namespace {

// The program normally ends with the hang-up of its terminal; take its exit
// status when it is that quick, otherwise the child handling reaps it.
void ReapProgram(Window* p) {
  // Passing 0 or a negative number to kill would signal a whole process group or more.
  if (p->pid <= 0) return;
  Kill(p->pid, SIGHUP);
  for (int i = 0; i < 200; i++) {
    pid_t r = waitpid(p->pid, nullptr, WNOHANG);
    // ECHILD means the child was already reaped elsewhere, so there is nothing left to wait for.
    if (r == p->pid || (r < 0 && errno == ECHILD)) break;
    sleep1000(1);
  }
  p->pid = 0;
}

bool InStack(const Layer* top, const Layer* l) {
  for (; top; top = top->next)
    if (top == l) return true;
  return false;
}

// No display keeps the window as its current or other window, and no
// canvas shows it or an overlay on it any more.
void ForgetOnDisplays(Window* p) {
  SaveDisplay keep(display);
  for (Display* d = displays; d; d = d->next) {
    // Noted before the canvases change, since the replacement is assigned after they have been
    // emptied.
    bool fix_other = d->other == p;
    Window* next = nullptr;
    if (fix_other) {
      next = d->fore ? d->fore->next : nullptr;
      // With the list A, p, B and A in front, the window after A is p itself, so B is taken. This
      // needs p->next to be intact even if p was already unlinked.
      if (!d->fore || next == p) next = p->next;
    }
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
      Layer* l = cv->layer;
      if (l && l != &p->layer && InStack(l, &p->layer)) {
        // Cleared so that the chain killed here is not killed a second time after the loop.
        if (p->saved_layer == l) p->saved_layer = nullptr;
        KillLayerChain(l);
      }
    }
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next)
      if (!cv->layer || cv->layer == &p->layer) SetCanvasWindow(cv, nullptr);
    if (fix_other || d->other == p) d->other = fix_other ? next : p->next;
    if (d->fore == p) d->fore = nullptr;
  }
  if (p->saved_layer && p->saved_layer != &p->layer) KillLayerChain(p->saved_layer);
  while (Canvas* cv = p->layer.canvas_list) SetCanvasWindow(cv, nullptr);
}

}  // namespace

// Leaves wtab and the windows list alone, so a window entered there must be unlinked by the
// caller. Accepts a record that MakeWindow filled only in part.
void FreeWindow(Window* p) {
  if (p->pseudo) FreePseudowin(p);
  // Must come before CloseDevice, which clears the terminal name the record is looked up by.
  // Closing the device in turn hangs up the terminal before ReapProgram waits.
  RemoveUtmp(p);
  CloseDevice(p);
  ReapProgram(p);
  if (p == console_window) {
    TtyGrabConsole(-1, 0, "free");
    console_window = nullptr;
  }
  CloseWindowLog(p);
  FreeAltScreen(p);
  ChangeWindowSize(p, 0, 0, 0);
  std::free(p->hstatus);
  p->hstatus = nullptr;
  for (char*& a : p->cmd_args) {
    std::free(a);
    a = nullptr;
  }
  std::free(p->dir);
  std::free(p->term);
  ForgetOnDisplays(p);
  if (flayer == &p->layer) flayer = nullptr;
  if (fore == p) fore = nullptr;
  FreeWindowAcl(p);
  // CloseDevice returns early when there is no device, so the events are taken off here as well;
  // they lie inside the record and must not stay queued after the delete.
  evdeq(&p->read_event);
  evdeq(&p->write_event);
  evdeq(&p->silence_event);
  FreePaster(&p->paster);
  delete p;
}
