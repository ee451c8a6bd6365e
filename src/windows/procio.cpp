#include "display/canvas.h"
#include "windows/procio.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/display.h"
#include "vt/notice.h"
#include "vt/winmem.h"
#include "windows/window.h"

FILE* secfopen(const char* name, const char* mode) {
  AsRealUser as_user;
  return std::fopen(name, mode);
}

int secopen(const char* name, int flags, int mode) {
  AsRealUser as_user;
  return open(name, flags, mode);
}

namespace {

// The reader's output is the pipe: a program that cannot start says why there.
[[noreturn]] void ChildFail(const char* what) {
  dprintf(1, "%s: %s\n", what, std::strerror(errno));
  _exit(127);
}

// Runs in the child: the ids become the real ones for good.
void BecomeRealUser(const char* what) {
  if (setresgid(real_gid, real_gid, real_gid) != 0 || setresuid(real_uid, real_uid, real_uid) != 0)
    ChildFail(what);
}

// Runs in a child before its program: fd becomes standard descriptor
// target and /dev/null the other two, nothing else stays open, the ids
// become the real ones for good and signals are as a program expects.
void PrepareChild(int fd, int target, const char* what) {
  display = nullptr;
  if (dup2(fd, target) != target) ChildFail("dup");
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0)
    for (int other = 0; other <= 2; other++)
      if (other != target) dup2(null_fd, other);
  closeallfiles(-1);
  BecomeRealUser(what);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
}

// Runs in the grandchild: the program with its output on wfd.
[[noreturn]] void ExecReader(char** cmdv, int wfd) {
  PrepareChild(wfd, 1, "setuid/setgid");
  if (!cmdv || !cmdv[0]) _exit(127);
  execvp(cmdv[0], cmdv);
  ChildFail(cmdv[0]);
}

}  // namespace

int printpipe(Window* p, const char* cmd) {
  int pi[2];
  if (pipe2(pi, O_CLOEXEC) < 0) {
    WMsg(p, errno, "printing pipe");
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    close(pi[0]);
    close(pi[1]);
    WMsg(p, err, "printing fork");
    return -1;
  }
  if (pid == 0) {
    PrepareChild(pi[0], 0, "printpipe setuid");
    execl("/bin/sh", "sh", "-c", cmd, static_cast<char*>(nullptr));
    ChildFail("/bin/sh");
  }
  close(pi[0]);
  return pi[1];
}

int readpipe(char** cmdv, pid_t* pgrp) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) < 0) {
    Msg(errno, "pipe");
    return -1;
  }
  pid_t pid = fork();
  if (pid < 0) {
    int err = errno;
    close(p[0]);
    close(p[1]);
    Msg(err, "fork");
    return -1;
  }
  if (pid == 0) {
    // The group leader only forks the program and leaves, so the parent
    // can reap it at once; the program keeps the group.
    setpgid(0, 0);
    pid_t prog = fork();
    if (prog != 0) _exit(prog < 0 ? 1 : 0);
    ExecReader(cmdv, p[1]);
  }
  setpgid(pid, pid);
  close(p[1]);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (pgrp) *pgrp = pid;
  return p[0];
}

namespace {

bool CanPrint(const Display* d) { return printcmd || CapStr(d, T_po); }

// The display that receives printed data: the window's last display when
// the window is in front there, a display with the window in front, one
// that shows it in a canvas, or the only one; it must be able to print.
Display* FindPrintDisplay(Window* p) {
  if (p->last_display && p->last_display->fore == p && CanPrint(p->last_display)) return p->last_display;
  for (Display* d = displays; d; d = d->next)
    if (d->fore == p && CanPrint(d)) return d;
  for (Canvas* cv = p->layer.canvas_list; cv; cv = cv->next_on_layer)
    if (cv->display && CanPrint(cv->display)) return cv->display;
  if (displays && !displays->next && CanPrint(displays)) return displays;
  return nullptr;
}

// Without a print command the data goes to a terminal's printer, and only
// to the terminal whose user looks at the window: its focused region shows
// the window and its description has both printer controls.  Anywhere else
// the bytes would reach a terminal raw, from a window nobody watches.
bool PrintsFor(const Display* d, const Window* p) {
  return d->focus_canvas && CanvasWindow(d->focus_canvas) == p && CapStr(d, T_po) && CapStr(d, T_pf);
}

Display* FocusedPrinter(Window* p) {
  if (p->last_display && PrintsFor(p->last_display, p)) return p->last_display;
  for (Display* d = displays; d; d = d->next)
    if (PrintsFor(d, p)) return d;
  return nullptr;
}

void PrintDropped(Window* p) {
  WMsg(p, 0, "Window %d: printed output dropped: no terminal showing it has a printer", p->number);
}

}  // namespace

bool WPrintStart(Window* p) {
  if (!printcmd) {
    // The data is consumed either way; without a printer it is dropped.
    p->print_display = FocusedPrinter(p);
    if (!p->print_display) PrintDropped(p);
    return true;
  }
  Display* d = FindPrintDisplay(p);
  if (!d) return false;
  if (d->print_fd < 0) {
    d->print_fd = printpipe(p, printcmd);
    if (d->print_fd < 0) return false;
  }
  p->print_display = d;
  return true;
}

void WPrint(Window* p, const char* s, int n) {
  Display* d = p->print_display;
  if (!d) return;
  if (printcmd) {
    while (n > 0 && d->print_fd >= 0) {
      ssize_t w = write(d->print_fd, s, size_t(n));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        WMsg(p, errno, "printing aborted");
        close(d->print_fd);
        d->print_fd = -1;
        break;
      }
      s += w;
      n -= int(w);
    }
    return;
  }
  if (!PrintsFor(d, p)) {
    // The user looked away: the rest of this print job is dropped.
    p->print_display = nullptr;
    PrintDropped(p);
    return;
  }
  SaveDisplay saved(display, d);
  AddCStr(CapStr(d, T_po));
  AddStrn(s, n);
  AddCStr(CapStr(d, T_pf));
  Flush();
}

void WPrintEnd(Window* p) {
  if (Display* d = p->print_display; d && d->print_fd >= 0) {
    close(d->print_fd);
    d->print_fd = -1;
  }
  p->print_display = nullptr;
}
