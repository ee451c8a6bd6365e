#include "windows/launch.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/blanker.h"
#include "display/display.h"
#include "display/termcap.h"
#include "windows/pty.h"
#include "windows/tty.h"
#include "windows/window.h"
#include "windows/zmodem.h"
#include "windows/winio.h"

extern char** environ;

char** NewEnv = nullptr;

int IsSymbol(const char* e, const char* s) {
  size_t l = std::strlen(s);
  return std::strncmp(e, s, l) == 0 && e[l] == '=';
}

void MakeNewEnv() {
  static char stybuf[MAXSTR];
  const char* sty = SockName ? SockName : "";
  std::snprintf(stybuf, sizeof stybuf, "STY=%s", std::strlen(sty) > 251 ? "?" : sty);

  size_t count = 0;
  for (char** e = environ; e && *e; e++) count++;
  std::free(NewEnv);
  NewEnv = static_cast<char**>(std::malloc((count + 8) * sizeof(char*)));
  if (!NewEnv) Panic(0, "%s", "Out of memory.");
  static char empty_slot[] = "";
  char** np = NewEnv;
  *np++ = stybuf;
  *np++ = Term;
  for (int i = 2; i <= 4; i++) *np++ = empty_slot;
  static const char* const skip[] = {"TERM", "TERMCAP", "STY", "WINDOW", "PLEXERCAP", "SHELL", "LINES", "COLUMNS"};
  for (char** e = environ; e && *e; e++) {
    bool drop = false;
    for (const char* s : skip) drop = drop || IsSymbol(*e, s);
    if (!drop) *np++ = *e;
  }
  *np = nullptr;
}

int execvpe(const char* prog, char** args, char** env) {
  const char* path = nullptr;
  if (std::strchr(prog, '/')) {
    path = "";
  } else {
    for (char** e = env; e && *e; e++)
      if (IsSymbol(*e, "PATH")) path = *e + 5;
    if (!path) path = DefaultPath;
  }
  bool eaccess = false;
  char buf[1024];
  const char* p = path;
  for (;;) {
    const char* colon = std::strchr(p, ':');
    size_t len = colon ? static_cast<size_t>(colon - p) : std::strlen(p);
    // An empty entry means "." in a search list: only the bare name may be tried
    // that way, never a directory nobody chose.
    if (len > 0 || path[0] == 0) {
      size_t take = std::min<size_t>(len, 1022);
      int n;
      if (take)
        n = std::snprintf(buf, sizeof buf, "%.*s/%s", static_cast<int>(take), p, prog);
      else
        n = std::snprintf(buf, sizeof buf, "%s", prog);
      if (n >= 0 && n < 1023) {
        execve(buf, args, env);
        switch (errno) {
          case E2BIG:
          case ENOMEM:
          case ETXTBSY:
            return -1;
          case ENOEXEC: {
            // On the stack: a window's child must not allocate (it may share
            // the server's heap).
            char* sh[256];
            size_t n = 0;
            sh[n++] = const_cast<char*>(DefaultShell);
            sh[n++] = buf;
            for (int i = 1; args[0] && args[i]; i++) {
              if (n + 1 >= std::size(sh)) {
                errno = E2BIG;
                return -1;
              }
              sh[n++] = args[i];
            }
            sh[n] = nullptr;
            execve(DefaultShell, sh, env);
            return -1;
          }
          case EACCES:
            eaccess = true;
            break;
          default:
            break;
        }
      }
    }
    if (!colon) break;
    p = colon + 1;
  }
  if (eaccess) errno = EACCES;
  return -1;
}

namespace {

// A failure in the child before exec: the server is told through the
// report pipe, and the child ends.
[[noreturn]] void ChildFail(int report, int err, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
void ChildFail(int report, int err, const char* fmt, ...) {
  char buf[MSGBUF_SIZE];
  va_list ap;
  va_start(ap, fmt);
  int n = FormatMsg(buf, err, fmt, ap);
  va_end(ap);
  if (report >= 0 && write(report, buf, static_cast<size_t>(n)) < 0) _exit(1);
  _exit(1);
}

void ClearNonBlocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) Msg(errno, "Warning: clear NBLOCK fcntl failed");
}

// Moves a descriptor the child keeps out of the way of 0, 1 and 2.
int KeepAbove2(int fd, bool cloexec) {
  if (fd < 0 || fd > 2) return fd;
  int nfd = fcntl(fd, cloexec ? F_DUPFD_CLOEXEC : F_DUPFD, 3);
  return nfd < 0 ? fd : nfd;
}

void CloseAllBut(int a, int b, int c) { CloseAllAbove2Except({a, b, c}); }

// The terminal description with its first name replaced by term.
void TermcapWithName(char* out, size_t size, const char* tc, const char* term) {
  std::snprintf(out, size, "%s", tc);
  const char* b1 = std::strchr(tc, '|');
  const char* b2 = b1 ? std::strchr(b1 + 1, '|') : nullptr;
  if (!b2) return;
  std::string s(tc, static_cast<size_t>(b1 + 1 - tc));
  s += term;
  s += b2;
  if (s.size() < 1024) std::snprintf(out, size, "%s", s.c_str());
}

// Everything the child needs, made by the server before it forks: the child
// shares the server's memory until it executes (vfork), so it only makes
// system calls on what it is given and touches nothing the server keeps.
struct ChildPlan {
  char termcap[1024 + 16];
  char term[TERM_BUFSIZE];
  char shell[1024 + 8];
  char window[32];
  mode tty_mode;
  int fd_routing = 0x15;
  bool filtered = false;
};

void MakeChildPlan(ChildPlan* plan, const Window* p) {
  // The description is made for the display the window is created on.
  const char* tc = MakeTermcap(display == nullptr || p->all_caps);
  std::snprintf(plan->termcap, sizeof plan->termcap, "%s", tc);
  std::snprintf(plan->term, sizeof plan->term, "%s", Term);
  if (p->term && *p->term && std::strcmp(p->term, plexerterm) != 0 && std::strlen(p->term) <= MAXTERMLEN) {
    std::snprintf(plan->term, sizeof plan->term, "TERM=%s", p->term);
    TermcapWithName(plan->termcap, sizeof plan->termcap, tc, p->term);
  }
  const char* shell = ShellProg ? ShellProg : DefaultShell;
  if (*shell == '-') shell++;
  std::snprintf(plan->shell, sizeof plan->shell, "SHELL=%.1018s", shell);
  std::snprintf(plan->window, sizeof plan->window, "WINDOW=%d", p->number);
  // The program starts with the modes the user's terminal had.
  if (display)
    plan->tty_mode = display->old_mode;
  else
    InitTTY(&plan->tty_mode, 0);
  if (p->pseudo) {
    plan->fd_routing = p->pseudo->fd_routing;
    plan->filtered = true;
  }
}

// Every handler of the server back to the default: one running in the child
// would act on the server's memory.
void DefaultSignals() {
  for (int sig = 1; sig < NSIG; sig++)
    if (sigismember(&CaughtSignals(), sig) == 1) signal(sig, SIG_DFL);
  for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTTIN, SIGTTOU, SIGPIPE, SIGXFSZ, SIGCHLD, SIGALRM})
    signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void RunChild(const ChildPlan& plan, Window* p, char** args, char** env, const char* ttyn, int preopen,
                           int report) {
  DefaultSignals();
  // Messages from here on go to the window's terminal (the server puts
  // these two back when the child has gone).
  display = nullptr;
  displays = nullptr;
  if (setgid(real_gid) != 0 || setuid(real_uid) != 0) ChildFail(report, errno, "Setuid/gid");
  if (!plan.filtered && p->dir && chdir(p->dir) != 0) ChildFail(report, errno, "Cannot chdir to %s", p->dir);

  brktty(-1);
  report = KeepAbove2(report, true);
  int ptyfd = KeepAbove2(p->pty_fd, false);
  preopen = KeepAbove2(preopen, false);
  CloseAllBut(ptyfd, preopen, report);
  close(0);
  close(1);
  close(2);

  int pat = plan.fd_routing;
  int slave = -1;
  bool to_program = false;
  for (int i = 0; i < 3; i++) {
    if (pat & (1 << (2 * i))) {
      if (slave < 0) {
        int fd;
        if (preopen >= 0) {
          fd = dup2(preopen, i);
          if (fd >= 0 && separate_sids) ioctl(fd, TIOCSCTTY, 0);
        } else {
          fd = open(ttyn, O_RDWR | (separate_sids ? 0 : O_NOCTTY));
          if (fd >= 0 && fd != i) {
            dup2(fd, i);
            close(fd);
            fd = i;
          }
        }
        if (fd < 0) ChildFail(report, errno, "Cannot open %s", ttyn);
        slave = i;
      } else {
        dup2(slave, i);
      }
    } else {
      dup2(ptyfd, i);
      to_program = true;
    }
  }
  if (to_program) ClearNonBlocking(ptyfd);
  close(ptyfd);
  if (preopen >= 0) close(preopen);

  if (slave >= 0) {
    InitPTY(slave);
    if (fgtty(slave) != 0) ChildFail(report, errno, "fgtty");
    mode m = plan.tty_mode;
    if (plan.filtered && !((pat & 0x1000) && !(pat & 0x8))) {
      m.tio.c_iflag &= ~ICRNL;
      m.tio.c_lflag &= ~ECHO;
    }
    SetTTY(slave, &m);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(p->layer.height);
    ws.ws_col = static_cast<unsigned short>(p->layer.width);
    ioctl(slave, TIOCSWINSZ, &ws);
    ClearNonBlocking(slave);
  }

  const char* prog = args[0];
  if (*prog == '-') prog++;
  if (!*prog) prog = DefaultShell;
  execvpe(prog, args, env);
  ChildFail(report, errno, "Cannot exec '%s'", prog);
}

// The child starts in our memory and we wait until it has executed or
// failed: no copy of the server's address space is made for a process that
// is about to replace it.
pid_t SpawnChild(const ChildPlan& plan, Window* p, char** args, char** env, const char* ttyn, int preopen,
                 int report) {
  pid_t pid = vfork();
  if (pid == 0) RunChild(plan, p, args, env, ttyn, preopen, report);
  return pid;
}

// What the blanker program's child needs, made before the fork.
struct BlankerPlan {
  char** argv;
  char** env;
  const char* ttyn;
  int preopen;
  mode tty_mode;
  int cols;
  int rows;
};

[[noreturn]] void RunBlankerChild(const BlankerPlan& plan, int report) {
  DefaultSignals();
  display = nullptr;
  displays = nullptr;
  if (setgid(real_gid) != 0 || setuid(real_uid) != 0) ChildFail(report, errno, "setuid/setgid");
  brktty(-1);
  report = KeepAbove2(report, true);
  int preopen = KeepAbove2(plan.preopen, false);
  CloseAllBut(preopen, report, -1);
  close(0);
  close(1);
  close(2);
  int fd = open(plan.ttyn, O_RDWR | (separate_sids ? 0 : O_NOCTTY));
  if (fd != 0) ChildFail(report, fd < 0 ? errno : 0, "Cannot open %s", plan.ttyn);
  dup2(0, 1);
  dup2(0, 2);
  if (preopen >= 0) close(preopen);
  InitPTY(0);
  fgtty(0);
  SetTTY(0, &plan.tty_mode);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(plan.rows);
  ws.ws_col = static_cast<unsigned short>(plan.cols);
  ioctl(0, TIOCSWINSZ, &ws);
  execvpe(plan.argv[0], plan.argv, plan.env);
  ChildFail(report, errno, "%s", plan.argv[0]);
}

pid_t SpawnBlankerChild(const BlankerPlan& plan, int report) {
  pid_t pid = vfork();
  if (pid == 0) RunBlankerChild(plan, report);
  return pid;
}

// Runs spawn (which starts a child, giving it the write end of a report
// pipe) with every signal blocked.  A child that cannot run its program
// says why through the pipe: that text is shown and the result is -1.
// Otherwise the child's pid.
template <class F>
pid_t SpawnReported(F&& spawn) {
  int rp[2];
  if (pipe2(rp, O_CLOEXEC | O_NONBLOCK) != 0) {
    Msg(errno, "fork");
    return -1;
  }
  UniqueFd report_rd(rp[0]), report_wr(rp[1]);
  std::fflush(stdout);
  std::fflush(stderr);
  // No handler may run in the child while it shares our memory.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &old);
  Display* keep_display = display;
  Display* keep_displays = displays;
  pid_t pid = spawn(report_wr.get());
  int err = errno;
  display = keep_display;
  displays = keep_displays;
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) {
    Msg(err, "fork");
    return -1;
  }

  // We run again once the child has executed its program or ended, so the
  // pipe already holds all it will say: a failure's text, or nothing (the
  // read end does not block, the program's start need not be waited for).
  report_wr.reset();
  std::string why;
  char buf[MSGBUF_SIZE];
  for (;;) {
    ssize_t n = read(report_rd.get(), buf, sizeof buf);
    if (n > 0) {
      why.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (!why.empty()) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    Msg(0, "%s", why.c_str());
    return -1;
  }
  return pid;
}

}  // namespace

int ForkWindow(Window* p, char** args, const char* ttyn) {
  UniqueFd preopen;
  if (pty_preopen) {
    preopen.reset(open(ttyn, O_RDWR | O_NOCTTY));
    if (!preopen.valid()) {
      Msg(errno, "ttyn");
      return -1;
    }
  }
  if (!args || !args[0]) args = ShellArgs;
  if (!args || !args[0]) {
    Msg(0, "No command to run.");
    return -1;
  }
  if (!NewEnv) MakeNewEnv();
  ChildPlan plan;
  MakeChildPlan(&plan, p);
  // The child's environment: NewEnv with this window's four entries.
  size_t count = 0;
  while (NewEnv[count]) count++;
  std::vector<char*> env(NewEnv, NewEnv + count + 1);
  env[1] = plan.term;
  env[2] = plan.termcap;
  env[3] = plan.window;
  env[4] = plan.shell;
  return SpawnReported([&](int report) {
    return SpawnChild(plan, p, args, env.data(), ttyn, preopen.get(), report);
  });
}

pid_t SpawnBlanker(char** argv, const char* ttyn, int preopen, const mode* m, int cols, int rows,
                   const char* term) {
  if (!NewEnv) MakeNewEnv();
  // The window environment without the per-window entries.
  std::vector<char*> env{NewEnv[0], const_cast<char*>(term)};
  size_t count = 0;
  while (NewEnv[count]) count++;
  for (size_t i = 5; i < count; i++) env.push_back(NewEnv[i]);
  env.push_back(nullptr);
  BlankerPlan plan{argv, env.data(), ttyn, preopen, *m, cols, rows};
  return SpawnReported([&](int report) { return SpawnBlankerChild(plan, report); });
}

namespace {

bool PatternChar(char c) { return c == '!' || c == '.' || c == ':'; }

}  // namespace

int winexec(char** av) {
  Window* w = display ? display->fore : windows;
  if (!w) return -1;
  if (!av || !*av || w->pseudo) {
    Msg(0, "Filter running: %s", w->pseudo ? w->pseudo->cmd : "(none)");
    return -1;
  }
  if (w->pty_fd < 0) {
    Msg(0, "You feel dead inside.");
    return -1;
  }

  const char* s = av[0];
  while (*s == ' ') s++;
  const char* e = s;
  while (PatternChar(*e)) e++;
  int bar = 0;
  std::vector<char*> cmd;
  char** rest = av + 1;
  if (*e == '|') {
    bar = 0x1000;
    if (e[1]) {
      cmd.push_back(const_cast<char*>(e + 1));
    } else if (*rest) {
      cmd.push_back(*rest++);
    }
  } else if (*e) {
    // "./prog" is a command, not the pattern ".".
    while (e > s && e[-1] == '.') e--;
    cmd.push_back(const_cast<char*>(e));
  } else if (*rest) {
    cmd.push_back(*rest++);
  }
  while (*rest) cmd.push_back(*rest++);
  if (cmd.empty()) {
    Msg(0, "No command to run.");
    return -1;
  }
  cmd.push_back(nullptr);

  Pseudowin* pwin = new (std::nothrow) Pseudowin{};
  if (!pwin) {
    Msg(0, "Out of memory.");
    return -1;
  }
  char pat[3];
  int routing = bar;
  for (int i = 0; i < 3; i++) {
    char c = s + i < e ? s[i] : '.';
    if (i == 0 && bar) c = c == '.' ? '!' : c == '!' ? '.' : c;
    pat[i] = c;
    int v = c == '.' ? 1 : c == '!' ? 2 : 3;
    routing |= v << (2 * i);
  }
  std::string text(pat, 3);
  if (bar) text += '|';
  for (char** c = cmd.data(); *c; c++) {
    text += ' ';
    text += *c;
  }
  std::snprintf(pwin->cmd, sizeof pwin->cmd, "%s", text.c_str());
  if (!(routing & 2)) routing |= 0x1000;
  pwin->fd_routing = routing;

  int type = 0;
  char* ttyn = nullptr;
  int fd = OpenDevice(cmd.data(), 0, &type, &ttyn);
  if (fd < 0) {
    delete pwin;
    return -1;
  }
  if (type == 1) {
    close(fd);
    delete pwin;
    Msg(0, "Cannot only use commands as pseudo win.");
    return -1;
  }
  pwin->pty_fd = fd;
  std::snprintf(pwin->tty, sizeof pwin->tty, "%s", ttyn);
  w->pseudo = pwin;
  if (!(routing & 1)) evdeq(&w->read_event);
  InitEvent(&pwin->read_event, EVENT_READ, fd, pseu_readev_fn, w);
  if (routing & 0x14) evenq(&pwin->read_event);
  InitEvent(&pwin->write_event, EVENT_WRITE, fd, pseu_writeev_fn, w);
  pwin->write_event.cond_limit = &pwin->input_len;
  pwin->write_event.cond_level = &const_zero;
  evenq(&pwin->write_event);

  int pid = ForkWindow(w, cmd.data(), pwin->tty);
  if (pid < 0) {
    FreePseudowin(w);
    return -1;
  }
  pwin->pid = pid;
  return pid;
}

void FreePseudowin(Window* w) {
  Pseudowin* pwin = w->pseudo;
  if (!pwin) return;
  if (w->pty_fd >= 0) {
    int fl = fcntl(w->pty_fd, F_GETFL);
    if (fl < 0 || fcntl(w->pty_fd, F_SETFL, fl | O_NONBLOCK) != 0)
      Msg(errno, "Warning: FreePseudowin: NBLOCK fcntl failed");
  }
  if (pwin->tty[0]) (void)chmod(pwin->tty, 0600);
  if (pwin->pty_fd >= 0) close(pwin->pty_fd);
  evdeq(&pwin->read_event);
  evdeq(&pwin->write_event);
  if (w->read_event.cond_limit == &pwin->input_len || w->read_event.cond_level == &pwin->input_len) {
    w->read_event.cond_limit = nullptr;
    w->read_event.cond_level = nullptr;
  }
  if (w->pty_fd >= 0) evenq(&w->read_event);
  if (pwin->pid > 0) {
    Kill(pwin->pid, SIGHUP);
    for (int i = 0; i < 200; i++) {
      pid_t r = waitpid(pwin->pid, nullptr, WNOHANG);
      if (r == pwin->pid || (r < 0 && errno == ECHILD)) break;
      sleep1000(1);
    }
  }
  delete pwin;
  w->pseudo = nullptr;
  ZmodemLocalEnd(w);
}
