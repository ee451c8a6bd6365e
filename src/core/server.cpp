/*
 * Handles signals, child exits, bells, messages, detaching and shutdown for a running session. The
 * handlers installed here set a flag and write a byte to a pipe, which ends the scheduler's wait;
 * signal_fn then acts on termination and hangup, and serv_select_fn, which runs late in each pass,
 * on dead children, interrupts, bells and activity. Many calls work on the global display, so it
 * is set before they are made. StartSignalEvent has to run before sched is entered, or a raised
 * flag has nothing to act on it.
 */
#include "core/server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>
#include <ctime>
#include <string>

#include "acl/acls.h"
#include "commands/digraph.h"
#include "commands/input.h"
#include "commands/process.h"
#include "copy/paste.h"
#include "core/backtick.h"
#include "core/cmdline.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/sched.h"
#include "core/settings.h"
#include "core/winmsg.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/mouse.h"
#include "display/status.h"
#include "link/message.h"
#include "link/socket.h"
#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/notice.h"
#include "vt/resize.h"
#include "windows/console.h"
#include "windows/launch.h"
#include "windows/logfile.h"
#include "windows/tty.h"
#include "windows/utmp.h"
#include "windows/window.h"
#include "windows/winio.h"

volatile int GotSigChld;
volatile int InterruptPlease;
Event serv_select;
int ServerSocket = -1;

namespace {

volatile sig_atomic_t HangupPlease;
volatile sig_atomic_t FinitPlease;
int wake_pipe[2] = {-1, -1};
Event signal_event;

// Makes the loop's wait return; only async-signal-safe calls.
void Wake() {
  // The handler can interrupt code that is about to read errno, such as SchedPass after its wait.
  int saved = errno;
  if (wake_pipe[1] >= 0) {
    char c = 0;
    ssize_t r = write(wake_pipe[1], &c, 1);
    (void)r;
  }
  errno = saved;
}

void SigChld(int) {
  GotSigChld = 1;
  Wake();
}
void SigHup(int) {
  HangupPlease = 1;
  Wake();
}
void FinitHandler(int) {
  FinitPlease = 1;
  Wake();
}
void SigInt(int) {
  InterruptPlease = 1;
  Wake();
}

void MakeWakePipe() {
  if (wake_pipe[0] >= 0) return;
  // Non-blocking at both ends: signal_fn can drain the pipe until it is empty, and a handler never
  // stalls on a full one, where the bytes already waiting do the waking.
  if (pipe2(wake_pipe, O_NONBLOCK | O_CLOEXEC) != 0) Panic(errno, "pipe");
}

void signal_fn(Event* ev, void*) {
  char buf[64];
  while (read(ev->fd, buf, sizeof buf) > 0) {
  }
  if (FinitPlease) Finit(1);
  if (HangupPlease) {
    HangupPlease = 0;
    // Each Hangup must take its display off the list or end the process, otherwise this loop would
    // not end.
    while (displays) {
      display = displays;
      Hangup();
    }
  }
}

void SetBlocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
}

bool ShowsWindow(Display* d, Window* p) {
  for (Canvas* cv = d->canvas_list; cv; cv = cv->next)
    if (cv->layer && cv->layer->bottom == &p->layer) return true;
  return false;
}

// The template expanded for the window, as a message.
void ShowFor(Window* p, const char* tmpl) {
  if (!tmpl) return;
  char buf[MSGBUF_SIZE];
  std::snprintf(buf, sizeof buf, "%s", MakeWinMsg(tmpl, p, '%'));
  // Passed as an argument, so a percent sign in the expanded text is not read as a conversion.
  Msg(0, "%s", buf);
}

void Bells() {
  for (Window* p = windows; p; p = p->next) {
    if (p->bell != 1 && p->bell != 3) continue;
    int visual = p->bell == 3 ? 1 : visual_bell;
    p->bell = 0;
    SaveDisplay guard(display);
    for (Display* d = displays; d; d = d->next) {
      display = d;
      if (!ShowsWindow(d, p)) {
        // Stays at 2 when at least one display does not show the window; the test above skips 2,
        // so the message is not repeated each pass.
        p->bell = 2;
        ShowFor(p, BellString);
      } else if (visual && !CapStr(d, T_vb) && (!d->status || !d->status_bell)) {
        Msg(0, "%s", VisualBellString);
        if (d->status) {
          d->status_bell = 1;
          SetTimeout(&d->status_event, VBellWait);
          evenq(&d->status_event);
        }
      }
    }
    // Activity runs next and takes only windows at 2, so a window that has just rung gets no
    // activity message as well.
    if (p->monitor == 2) p->monitor = 3;
    WindowChanged(p, 'f');
  }
}

void Activity() {
  for (Window* p = windows; p; p = p->next) {
    if (p->monitor != 2) continue;
    // Ends at 1 when no display was told and at 3 when at least one was; the test above takes
    // neither again.
    p->monitor = 1;
    SaveDisplay guard(display);
    for (Display* d = displays; d; d = d->next) {
      display = d;
      if (ShowsWindow(d, p) || !AclNotified(p->activity_notify, d->user)) continue;
      ShowFor(p, ActivityString);
      p->monitor = 3;
    }
    WindowChanged(p, 'f');
  }
}

void InterruptForeground() {
  if (!fore || !displays) return;
  // Writes the interrupt character instead of sending a signal, so the line discipline of the
  // window's pty decides what it does. The first display's saved mode supplies the character.
  char c = static_cast<char>(displays->old_mode.tio.c_cc[VINTR]);
  int fd = fore->pty_fd;
  if (fore->pseudo && (fore->pseudo->fd_routing & PSEUDO_INPUT_TO_FILTER)) fd = fore->pseudo->pty_fd;
  if (fd >= 0) {
    ssize_t r = write(fd, &c, 1);
    (void)r;
  }
}

// Puts one display's terminal back the way the attach found it.
void ReleaseTerminal(Display* d, const char* text) {
  display = d;
  if (d->status) RemoveStatus();
  FinitTerm();
  RestoreLoginSlot();
  if (text) AddStr(text);
  Flush();
  if (d->tty_fd >= 0) {
    SetTTY(d->tty_fd, &d->old_mode);
    SetBlocking(d->tty_fd);
  }
}

}  // namespace

void InstallServerSignals(int interrupt_too) {
  MakeWakePipe();
  xsignal(SIGHUP, SigHup);
  // A nonzero interrupt_too makes SIGINT end the session like SIGTERM; with 0 it is passed on to
  // the foreground window.
  xsignal(SIGINT, interrupt_too ? FinitHandler : SigInt);
  xsignal(SIGQUIT, FinitHandler);
  xsignal(SIGTERM, FinitHandler);
  signal(SIGTTIN, SIG_IGN);
  signal(SIGTTOU, SIG_IGN);
}

void InstallSigChld() {
  MakeWakePipe();
  xsignal(SIGCHLD, SigChld);
}

void InstallSigInt() { xsignal(SIGINT, SigInt); }

void StartSignalEvent() {
  MakeWakePipe();
  signal_event.fd = wake_pipe[0];
  signal_event.type = EVENT_READ;
  signal_event.handler = signal_fn;
  evenq(&signal_event);
  serv_select.type = EVENT_ALWAYS;
  // Below the default priority 0, so descriptor handlers at that priority go first and the bells
  // and activity they raise are reported in the same pass.
  serv_select.priority = -10;
  serv_select.handler = serv_select_fn;
  evenq(&serv_select);
  InitEvent(&logflushev, EVENT_TIMEOUT, -1, logflush_fn, nullptr);
  logreopen_register(lf_secreopen);
}

// Chooses the signal that tells the attacher how the display ended, or 0 for a mode not listed.
// Detach(DETACH_POWER), for example, writes "[power detached]" and then sends SIGUSR1.
int DetachSignal(int mode) {
  switch (mode) {
    case DETACH_NORMAL:
    case DETACH_REMOTE:
    case DETACH_HANGUP:
      return SIGHUP;
    case DETACH_STOP:
      return SIGTSTP;
    case DETACH_POWER:
    case DETACH_REMOTE_POWER:
      return SIGUSR1;
    case DETACH_LOCK:
      return SIGUSR2;
    default:
      return 0;
  }
}

// Null for stop, lock and hangup; Detach then writes no such line.
const char* DetachText(int mode) {
  switch (mode) {
    case DETACH_NORMAL:
      return "[detached]\r\n";
    case DETACH_REMOTE:
      return "[remote detached]\r\n";
    case DETACH_POWER:
      return "[power detached]\r\n";
    case DETACH_REMOTE_POWER:
      return "[remote power detached]\r\n";
    default:
      return nullptr;
  }
}

void DeliverMsg(char* buf) {
  if (display && displays) {
    MakeStatus(buf);
    return;
  }
  if (display) {
    // A window's child before its program runs: the server shows the text
    // on the display it came from.
    Display* saved = display;
    display = nullptr;
    if (SendErrorMsg(saved->tty_path, buf) != 0) {
      ssize_t r = write(2, buf, std::strlen(buf));
      r = write(2, "\r\n", 2);
      (void)r;
    }
    display = saved;
    return;
  }
  if (displays) {
    // MakeStatus works on the current display, so the global itself is the loop variable.
    for (display = displays; display; display = display->next) MakeStatus(buf);
    display = nullptr;
    return;
  }
  std::printf("%s\r\n", buf);
  std::fflush(stdout);
}

void DeliverPanic(const char* buf) {
  if (displays) {
    for (Display* d = displays; d; d = d->next) {
      ReleaseTerminal(d, nullptr);
      if (d->tty_fd >= 0) {
        ssize_t r = write(d->tty_fd, buf, std::strlen(buf));
        r = write(d->tty_fd, "\n", 1);
        (void)r;
      }
      freetty();
      // The exchange leaves -1 behind, so the connection is handed over once.
      if (d->attacher_pid) SignalAttacher(d->attacher_pid, std::exchange(d->attacher_conn, -1), SIGHUP);
    }
  } else if (display) {
    // A window's child: the server reports it; the socket is not ours.
    if (SendErrorMsg(display->tty_path, buf) != 0) {
      ssize_t r = write(2, buf, std::strlen(buf));
      r = write(2, "\r\n", 2);
      (void)r;
    }
    sleep1000(2000);
    // Leaves without returning to Panic, whose eexit could unlink the server's socket.
    _exit(1);
  } else {
    std::printf("%s\r\n", buf);
    std::fflush(stdout);
  }
  if (tty_oldmode >= 0) {
    if (setuid(own_uid) != 0) (void)setuid(geteuid());
    if (attach_tty[0]) chmod(attach_tty, static_cast<mode_t>(tty_oldmode));
  }
}

void eexit(int status) {
  if (ServerSocket != -1 && SockPath[0]) {
    {
      AsRealUser as_user;
      unlink(SockPath);
    }
    SockDirFit();
  }
  std::exit(status);
}

void Finit(int status) {
  signal(SIGCHLD, SIG_DFL);
  signal(SIGHUP, SIG_IGN);
  while (Window* p = windows) {
    windows = p->next;
    if (p->number >= 0 && p->number < MAXWIN && wtab[p->number] == p) wtab[p->number] = nullptr;
    FreeWindow(p);
  }
  if (ServerSocket != -1 && SockPath[0]) {
    {
      AsRealUser as_user;
      unlink(SockPath);
    }
    SockDirFit();
  }
  // Keeps eexit below from unlinking the path a second time.
  ServerSocket = -1;
  for (Display* d = displays; d; d = d->next) {
    ReleaseTerminal(d, "[plexer is terminating]\r\n");
    freetty();
    if (d->attacher_pid) SignalAttacher(d->attacher_pid, std::exchange(d->attacher_conn, -1), SIGHUP);
  }
  display = nullptr;
  eexit(status);
}

void CoreDump(int sig) {
  // Only async-signal-safe calls: the process state is not to be trusted.
  if (setgid(real_gid) != 0 || setuid(real_uid) != 0) {
  }
  char buf[80];
  int n = std::snprintf(buf, sizeof buf, "\r\n[plexer caught signal %d.%s]\r\n", sig, "");
  if (n < 0) n = 0;
  for (Display* d = displays; d; d = d->next) {
    if (d->tty_fd < 0) continue;
    SetBlocking(d->tty_fd);
    SetTTY(d->tty_fd, &d->old_mode);
    ssize_t r = write(d->tty_fd, buf, static_cast<size_t>(n));
    (void)r;
    if (d->attacher_pid) SignalAttacher(d->attacher_pid, std::exchange(d->attacher_conn, -1), SIGHUP);
  }
  // SIGKILL ends the process at once: no exit handlers, no flushing of buffered output and no
  // removal of the socket.
  kill(getpid(), SIGKILL);
  _exit(11);
}

void Hangup() {
  Display* d = display;
  if (!d) return;
  // Both events leave the scheduler before the descriptor is closed, or a later poll could report
  // POLLNVAL and SchedPass would panic.
  evdeq(&d->read_event);
  evdeq(&d->write_event);
  if (d->tty_fd >= 0) {
    close(d->tty_fd);
    d->tty_fd = -1;
  }
  // The session ends only when auto_detach is off and this is the sole display.
  if (auto_detach || displays != d || d->next)
    Detach(DETACH_HANGUP);
  else
    Finit(0);
}

void Detach(int mode) {
  Display* d = display;
  if (!d) return;
  signal(SIGHUP, SIG_IGN);
  ScopeExit rearm([] { xsignal(SIGHUP, SigHup); });
  if (d->status) RemoveStatus();
  FinitTerm();
  // If the current display changed during FinitTerm, d may be gone and must not be used.
  if (display != d) return;
  if (const char* text = DetachText(mode)) AddStr(text);
  if ((mode == DETACH_POWER || mode == DETACH_REMOTE_POWER) && PowDetachString) {
    AddStr(PowDetachString);
    AddStr("\r\n");
  }
  if (mode == DETACH_LOCK) ClearAll();
  bool only = displays == d && !d->next;
  if (only) {
    for (Window* p = windows; p; p = p->next) {
      if (p->utmp_slot != -1 && !(p->login & 2)) {
        RemoveUtmp(p);
        p->utmp_slot = 0;
      }
    }
    if (console_window) TtyGrabConsole(console_window->pty_fd, 0, "detach");
  }
  if (mode != DETACH_HANGUP) RestoreLoginSlot();
  if (d->fore) {
    ReleaseAutoWritelock(d, d->fore);
    // The next attach of this user starts from these windows.
    if (d->user) {
      d->user->u_detachwin = d->fore->number;
      d->user->u_detachotherwin = d->other ? d->other->number : -1;
    }
  }
  for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
    Window* p = CanvasWindow(cv);
    SetCanvasWindow(cv, nullptr);
    if (p) WindowChanged(p, 'u');
  }
  // FreeDisplay works on the current display, which the calls above may have changed. Process id
  // and connection are copied out first because d must not be read afterwards.
  display = d;
  int pid = d->attacher_pid;
  int conn = std::exchange(d->attacher_conn, -1);
  int sig = DetachSignal(mode);
  FreeDisplay();
  if (!displays) chsock();
  SignalAttacher(pid, conn, sig);
}

// With ZombieKey_destroy at 0 the window is killed and p must not be used afterwards; otherwise it
// stays in the list with pid 0 and a closing notice.
void WindowDied(Window* p) {
  if (ZombieKey_destroy == 0) {
    KillWindow(p);
    return;
  }
  char date[64] = "?";
  time_t now = time(nullptr);
  char tbuf[64];
  if (ctime_r(&now, tbuf)) {
    tbuf[std::strcspn(tbuf, "\n")] = 0;
    std::snprintf(date, sizeof date, "%s", tbuf);
  }
  if (p->utmp_slot != 0 && p->utmp_slot != -1) {
    RemoveUtmp(p);
    p->utmp_slot = 0;
  }
  CloseDevice(p);
  p->pid = 0;
  ResetWindow(p);
  if (p->lines) p->layer.y = std::max(0, MFindUsedLine(p, p->layer.height - 1, 0));
  char buf[128];
  int n = std::snprintf(buf, sizeof buf, "\n\r=== Window terminated (%s) ===", date);
  // With a 24-character date n is 54; the clamp covers a negative result and one beyond the 127
  // characters buf can hold.
  WriteString(p, buf, std::clamp(n, 0, static_cast<int>(sizeof buf) - 1));
  WindowChanged(p, 'f');
}

void DoWait() {
  for (;;) {
    int status = 0;
    // Several exits can merge into one SIGCHLD, so waiting goes on until nothing is left to
    // report. WUNTRACED adds stopped children.
    pid_t pid = waitpid(-1, &status, WNOHANG | WUNTRACED);
    if (pid <= 0) {
      if (pid < 0 && errno == EINTR) continue;
      break;
    }
    for (Window* p = windows; p;) {
      Window* next = p->next;  // WindowDied may free p
      if (p->pid == pid) {
        if (WIFSTOPPED(status)) {
          int sig = WSTOPSIG(status);
          // A child stopped for terminal input or output is reported and left stopped; other stops
          // are answered with SIGCONT.
          if (sig == SIGTTIN) {
            Msg(0, "Suspended (tty input)");
            p = next;
            continue;
          }
          if (sig == SIGTTOU) {
            Msg(0, "Suspended (tty output)");
            p = next;
            continue;
          }
          Msg(0, "Child has been stopped, restarting.");
          if (killpg(pid, SIGCONT) != 0) kill(pid, SIGCONT);
        } else {
          p->pid = 0;  // reaped: its number may belong to another process now
          WindowDied(p);
        }
        break;
      }
      if (p->pseudo && p->pseudo->pid == pid) {
        FreePseudowin(p);
        break;
      }
      p = next;
    }
  }
}

void SigChldHandler() {
  while (GotSigChld) {
    // Cleared before waiting, so a child that dies during DoWait sets it again and brings another
    // round.
    GotSigChld = 0;
    DoWait();
  }
  struct stat st {};
  // New clients find the session through this path, so it ends when the socket is gone and cannot
  // be recovered.
  if (SockPath[0] && stat(SockPath, &st) != 0 && !RecoverSocket()) Finit(1);
}

void serv_select_fn(Event*, void*) {
  if (GotSigChld) SigChldHandler();
  if (InterruptPlease) {
    InterruptForeground();
    InterruptPlease = 0;
  }
  Bells();
  Activity();

  KeepCursorsInView();
  SyncMouseAndFocus();
}

// Windows and displays are only dropped from their lists, not freed; backticks, key classes and
// logs are removed entry by entry.
void ResetRegistries() {
  windows = nullptr;
  std::fill(std::begin(wtab), std::end(wtab), nullptr);
  maxwin = MAXWIN;
  console_window = nullptr;
  displays = nullptr;
  ResetAcl();
  while (backticks) setbacktick(backticks->id, 0, 0, nullptr);
  for (Action& a : ktab) ClearAction(&a);
  for (auto* table : {&umtab, &dmtab, &mmtab})
    for (Action& a : *table) ClearAction(&a);
  while (kclass* k = kclasses) {
    kclasses = k->next;
    for (Action& a : k->ktab) ClearAction(&a);
    std::free(k->name);
    delete k;
  }
  FreeKmapExts();
  ClearUserDigraphs();
  ClearAction(&idleaction);
  inphist = InpLine{};
  while (Log* l = logroot) {
    // Makes this the last user, so that a single logfclose takes the log off logroot, which the
    // loop needs to end.
    l->opencount = 1;
    logfclose(l);
  }
  evdeq(&logflushev);
  logreopen_register(nullptr);
  FreeRegisters();
}
