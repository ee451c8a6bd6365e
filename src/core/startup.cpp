/*
 * Splits one process into the attacher, which stays with the user's terminal, and the server,
 * which runs the session. The server's steps build on each other: terminal and user first, then
 * the socket, the first configuration pass, the drop of the set-uid privilege, terminal set-up,
 * signals, the second configuration pass, the first window and the loop. The shared display
 * pointer steers the later steps: it is null for a detached start, which skips the terminal work.
 */
#include "core/startup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "acl/acls.h"
#include "commands/fileio.h"
#include "commands/process.h"
#include "core/cmdline.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/sched.h"
#include "core/server.h"
#include "core/settings.h"
#include "display/blanker.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/help.h"
#include "display/status.h"
#include "display/termcap.h"
#include "link/attacher.h"
#include "link/message.h"
#include "link/receive.h"
#include "link/socket.h"
#include "windows/launch.h"
#include "windows/loadav.h"
#include "windows/tty.h"
#include "windows/utmp.h"
#include "windows/window.h"

namespace {

void SetNonBlocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) != 0) Msg(errno, "Warning: NBLOCK fcntl failed");
}

void SetBlocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
}

// Both sides of the fork build the socket name from the server's pid, here the child's, so they
// agree on it without exchanging a message.
[[noreturn]] void BecomeAttacher(pid_t child) {
  char name[MAXSTR];
  if (MakeSockName(name, sizeof name, child) != 0 || SetSockName(name) != 0)
    Panic(0, "Ridiculously long socketname - try again.");
  DropPrivileges();
  MasterPid = child;
  Attacher();
}

// The copying terms over the first window, in the focused region.
void ShowStartupPage() {
  Canvas* cv = display->focus_canvas;
  if (!cv || !cv->layer) return;
  SaveLayer keep(flayer, cv->layer);
  display_copyright();
}

}  // namespace

// The name is overwritten in place with a word of the same length, so argv's memory is not
// outgrown. "plexer-1/plexer" becomes "plexer-1/PLEXER", and "px" becomes "Px".
void ServerProcessName(char* name) {
  if (!name || !*name) return;
  char* last = nullptr;
  for (char* p = std::strstr(name, "plexer"); p; p = std::strstr(p + 1, "plexer")) last = p;
  if (last)
    std::memcpy(last, "PLEXER", 6);
  else
    name[0] = 'P';
}

void StartNewSession(int, char** argv) {
  nwin_compose(&nwin_default, &nwin_options, &nwin_default);
  // A -c file that cannot be read starts no session.
  if (RcFileName) {
    // Checked before the fork, while a Panic still reaches the user's terminal and no server has
    // to be stopped. For a missing file the message says enough, so no errno goes with it.
    std::string rc = findrcfile(RcFileName);
    if (int err = RcFileOpenError(rc))
      Panic(err == ENOENT ? 0 : err, "Unable to open \"%s\"%s", rc.c_str(), err == ENOENT ? "." : "");
  }
  bool fork_off = !(detached_start && dflag == 2);
  if (fork_off) {
    pid_t pid = fork();
    if (pid < 0) Panic(errno, "fork");
    if (pid > 0) {
      if (detached_start) std::exit(0);
      BecomeAttacher(pid);
    }
  }

  if (DefaultEsc == -1) DefaultEsc = 1;
  if (DefaultMetaEsc == -1) DefaultMetaEsc = 'a';
  ServerProcessName(argv[0]);
  ForgetAccountHash();

  int ttyfd = -1;
  if (!detached_start) {
    ttyfd = open(attach_tty, O_RDWR | O_NOCTTY);
    if (ttyfd < 0) Panic(0, "Cannot reopen '%s' - please check.", attach_tty);
  }
  // Keeps descriptors 0 to 2 occupied, so that a later open cannot land on them and catch stray
  // output.
  int null = open("/dev/null", O_RDWR);
  if (null >= 0) {
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (null > 2) close(null);
  }
  if (ttyfd >= 0 && ttyfd <= 2) {
    int moved = fcntl(ttyfd, F_DUPFD_CLOEXEC, 3);
    close(ttyfd);
    ttyfd = moved;
  }

  if (UserAdd(LoginName, nullptr, nullptr)) Panic(0, "Could not create user info");
  if (ttyfd >= 0) {
    // A terminal is opened here only after a fork, so the parent process is the attacher.
    if (!MakeUserDisplay(LoginName, attach_tty, attach_term, ttyfd, getppid(), &attach_Mode))
      Panic(0, "Could not alloc display");
    WatchAttacher(display);
    display->encoding = nwin_options.encoding > 0 ? nwin_options.encoding : 0;
  }

  char name[MAXSTR];
  if (MakeSockName(name, sizeof name, getpid()) != 0 || SetSockName(name) != 0)
    Panic(0, "Ridiculously long socketname - try again.");
  ServerSocket = MakeServerSocket();
  SockDirFit();  // after a crash the directory may still be open to others

  InitKeytab();
  StartRcFiles(0);
  InitUtmp();
  // Other accounts are told apart by the kernel and the terminals come
  // with the attach requests: a set-uid privilege serves nothing from here
  // on.  A set-gid one (the login records' group) is kept.
  if (eff_uid != real_uid) {
    uid_t r, e, s;
    // The saved id is set and checked too: if it kept the old value, the process could switch back
    // to it.
    if (setresuid(real_uid, real_uid, real_uid) != 0 || getresuid(&r, &e, &s) != 0 || r != real_uid ||
        e != real_uid || s != real_uid)
      Panic(errno, "setreuid");
    eff_uid = real_uid;
  }

  if (display) {
    if (InitTermcap(0, 0)) {
      SetBlocking(display->tty_fd);
      // Fetched first, because display is not to be relied on after freetty.
      int attacher = display->attacher_pid;
      freetty();
      Kill(attacher, SIGHUP);
      eexit(1);
    }
    if (nwin_options.flow < 0) nwin_default.flow = TermFlowDefault(display);
    MakeDefaultCanvas();
    InitTerm(0);
    RemoveLoginSlot();
  } else {
    MakeTermcap(1);
  }
  InitLoadav();
  MakeNewEnv();

  InstallServerSignals(1);
  if (display) {
    brktty(display->tty_fd);
    SetMode(&display->old_mode, &display->new_mode, display->flow, iflag);
    SetTTY(display->tty_fd, &display->new_mode);
    SetNonBlocking(display->tty_fd);
  } else {
    brktty(-1);
  }
  // Installed before FinishRcFiles and MakeWindow, so that a program they start may exit at once
  // and still be noticed.
  InstallSigChld();

  HoldNewMessages(true);
  FinishRcFiles();
  // The configuration may have made windows already; the first one is made only when there is
  // none. On failure the held messages are let go, and the pause leaves time to read the reason.
  if (!windows && MakeWindow(&nwin_first) == -1) {
    HoldNewMessages(false);
    Msg(0, "Sorry, could not find a PTY.");
    sleep1000(5000);
    Finit(0);
  }
  HoldNewMessages(false);
  if (display && default_startup) ShowStartupPage();
  InstallSigInt();
  if (rflag == 2 || rflag == 4) {
    Msg(0, "New plexer...");
    rflag = 0;
  }

  // The terminal the session starts on is attached from now on.
  if (display) ResetIdle();
  SockServerStart(&serv_sock, ServerSocket, sizeof(Message), ReceiveMsg, nullptr);
  StartSignalEvent();
  sched();
}
