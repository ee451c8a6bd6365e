#include "commands/fileio.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/globals.h"
#include "core/misc.h"
#include "core/plexer.h"

namespace {

[[noreturn]] void ChildFail(const char* what) {
  dprintf(1, "%s: %s\n", what, std::strerror(errno));
  _exit(127);
}

// Runs in the grandchild: the program with its output on wfd.
[[noreturn]] void ExecReader(char** cmdv, int wfd) {
  display = nullptr;
  if (dup2(wfd, 1) != 1) _exit(127);
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    dup2(null_fd, 2);
  }
  closeallfiles(-1);
  if (setgid(getgid()) != 0 || setuid(getuid()) != 0) ChildFail("setuid/setgid");
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGPIPE, SIG_DFL);
  if (!cmdv || !cmdv[0]) _exit(127);
  execvp(cmdv[0], cmdv);
  ChildFail(cmdv[0]);
}

}  // namespace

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
