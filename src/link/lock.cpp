/*
 * Holds the user's terminal until a password is given or a lock program ends. LockTerminal first
 * swaps the signal handlers and mask, then runs either the program named by LOCKPRG in a child or
 * the built-in prompt, and finally puts the signals back. The built-in prompt reads through
 * ReadSecret and compares against lock_hash, which keeps its value between locks.
 */
#include "link/lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "link/attacher.h"
#include "link/password.h"

namespace {

inline constexpr int MAXLOCKSIG = 48;
inline constexpr int LOCKKEYLEN = MAXPASSLEN;
inline constexpr int GECOSLEN = 91;

// The hash that unlocks: the account's, or a key typed for this process.
char lock_hash[256];

}  // namespace

// A hang-up during the lock ends the process here, so it does not return to an unlocked session.
void LockHup(int) { AttacherFinitBye(); }

// Reads one line without echo from the controlling terminal, or from descriptor 0 with prompts on
// 2 when that cannot be opened. Returns 0 once a line end is seen; end of input or an error gives
// -1 and a wiped buffer, even after some characters. size must be at least 1.
int ReadSecret(const char* prompt, char* buf, int size) {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  bool own = fd >= 0;
  if (!own) fd = 0;
  termios old{}, quiet{};
  bool tty = tcgetattr(fd, &old) == 0;
  if (tty) {
    quiet = old;
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
    quiet.c_lflag |= ICANON;
    // TCSAFLUSH drops what was typed before the prompt, so stray input is not taken as part of the
    // secret.
    tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  (void)!write(own ? fd : 2, prompt, std::strlen(prompt));
  int n = 0;
  int ret = -1;
  for (;;) {
    char c;
    ssize_t r = read(fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    if (c == '\n' || c == '\r') {
      ret = 0;
      break;
    }
    // Characters past size - 1 are read but dropped, which leaves room for the final null and
    // nothing of the line for the next read.
    if (n < size - 1) buf[n++] = c;
  }
  buf[n] = 0;
  if (tty) tcsetattr(fd, TCSAFLUSH, &old);
  (void)!write(own ? fd : 2, "\n", 1);
  if (own) close(fd);
  if (ret < 0) WipeSecret(buf, static_cast<size_t>(size));
  return ret;
}

// Takes the gecos text up to its first comma and puts the capitalized login, cut to 8 characters,
// in place of each '&': "& Smith,Room 2" with login "ann" gives "Ann Smith". size must be at least
// 1.
void LockDisplayName(const char* gecos, const char* login, char* out, int size) {
  char g[GECOSLEN + 1];
  std::snprintf(g, sizeof g, "%s", gecos ? gecos : "");
  g[std::strcspn(g, ",")] = 0;
  char name[9];
  std::snprintf(name, sizeof name, "%s", login);
  if (name[0]) name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  int o = 0;
  for (const char* p = g; *p && o < size - 1; p++) {
    if (*p == '&') {
      for (const char* q = name; *q && o < size - 1; q++) out[o++] = *q;
    } else {
      out[o++] = *p;
    }
  }
  out[o] = 0;
}

void plexer_builtin_lck() {
  if (!lock_hash[0] && ppp && ppp->pw_passwd && *ppp->pw_passwd)
    std::snprintf(lock_hash, sizeof lock_hash, "%s", ppp->pw_passwd);
  char key[LOCKKEYLEN + 1], again[LOCKKEYLEN + 1];
  ScopeExit wipe([&] {
    WipeSecret(key, sizeof key);
    WipeSecret(again, sizeof again);
  });
  if (!lock_hash[0]) {
    if (ReadSecret("Key:   ", key, sizeof key) != 0) {
      std::fprintf(stderr, "Getpass error.\a\n");
      sleep1000(2000);
      return;
    }
    // Enter alone at the key prompt gives up the lock.
    if (!key[0]) return;
    if (ReadSecret("Again: ", again, sizeof again) != 0 || std::strcmp(key, again) != 0) {
      std::fprintf(stderr, "Passwords don't match.\a\n");
      sleep1000(2000);
      return;
    }
    if (MakePasswordHash(key, lock_hash, sizeof lock_hash) != 0) {
      std::fprintf(stderr, "Cannot make a lock key.\a\n");
      lock_hash[0] = 0;
      sleep1000(2000);
      return;
    }
  }
  char who[GECOSLEN + 16];
  LockDisplayName(ppp ? ppp->pw_gecos : "", LoginName, who, sizeof who);
  for (;;) {
    std::printf("Plexer used by %s <%s>.\nPassword:\a", who, LoginName);
    std::fflush(stdout);
    // AttacherFinit does not return, so a failed read ends the attacher instead of opening the
    // lock.
    if (ReadSecret("", key, sizeof key) != 0) AttacherFinit();
    bool ok = PasswordMatches(key, lock_hash);
    WipeSecret(key, sizeof key);
    if (ok) return;
    sleep1000(1000);  // each wrong guess costs a second
  }
}

void LockTerminal() {
  struct sigaction saved[MAXLOCKSIG + 1];
  bool have[MAXLOCKSIG + 1] = {};
  for (int sig = 1; sig <= MAXLOCKSIG; sig++) {
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    // With SIGCHLD ignored the child would be reaped by the system, and the waitpid below would
    // fail instead of giving its status.
    sa.sa_handler = sig == SIGCHLD ? SIG_DFL : SIG_IGN;
    // SIGKILL and SIGSTOP refuse a new action; have[] keeps such signals out of the restore at the
    // end.
    have[sig] = sigaction(sig, &sa, &saved[sig]) == 0;
  }
  xsignal(SIGHUP, LockHup);
  // The attacher keeps its signals blocked outside its wait; a hang-up
  // must reach the lock.
  sigset_t none, oldmask;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, &oldmask);

  std::printf("\n");
  std::fflush(stdout);
  const char* prg = getenv("LOCKPRG");
  if (!prg || !std::strcmp(prg, "builtin") || access(prg, X_OK) != 0) {
    plexer_builtin_lck();
  } else {
    pid_t pid = fork();
    if (pid < 0) {
      Msg(errno, "Cannot lock terminal - fork failed");
    } else if (pid == 0) {
      // The group goes first, since after setuid the process may no longer have the right to
      // change it.
      if (setgid(real_gid) != 0 || setuid(own_uid) != 0) _exit(errno);
      // The lock program starts with ordinary signal handling, not with
      // what the attacher ignores while it waits.
      for (int sig = 1; sig <= MAXLOCKSIG; sig++) signal(sig, SIG_DFL);
      closeallfiles(-1);
      execl(prg, "PLEXER-LOCK", static_cast<char*>(nullptr));
      _exit(errno);
    } else {
      int status = 0;
      pid_t r;
      while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
      }
      if (r < 0) {
        Msg(errno, "Lock");
        sleep1000(2000);
      } else if (WIFSIGNALED(status)) {
        std::fprintf(stderr, "Lock: %s: Killed by signal: %d%s\n", prg, WTERMSIG(status),
                     WCOREDUMP(status) ? " (Core dumped)" : "");
        sleep1000(2000);
      } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        std::printf("Welcome back to plexer !!\n");
        std::fflush(stdout);
      }
    }
  }
  // The mask goes back before the handlers, so the signals the attacher blocks are blocked again
  // by the time its handlers return.
  sigprocmask(SIG_SETMASK, &oldmask, nullptr);
  for (int sig = 1; sig <= MAXLOCKSIG; sig++)
    if (have[sig]) sigaction(sig, &saved[sig], nullptr);
}
