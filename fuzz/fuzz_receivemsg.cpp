// Arbitrary records from arbitrary senders: the server never crashes,
// never takes a descriptor that is not a terminal of the sender, never
// makes a display or window for such a record, closes every descriptor it
// was passed and restores its current objects.
#include <fcntl.h>
#include <pty.h>
#include <pwd.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "acl/acls.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "display/display.h"
#include "link/message.h"
#include "link/receive.h"
#include "windows/window.h"

namespace {

uid_t owner;
pid_t sink = 1;  // a process that ignores whatever the server sends it
int regular_fd = -1, null_fd = -1, pty_slave = -1, pty_master = -1;

void Init() {
  passwd* pw = getuid() == 0 ? getpwnam("nobody") : getpwuid(getuid());
  owner = pw ? pw->pw_uid : getuid();
  real_uid = eff_uid = own_uid = owner;
  std::snprintf(LoginName, sizeof LoginName, "%s", pw ? pw->pw_name : "fuzz");
  UserAdd(LoginName, nullptr, nullptr);
  // The owner has a password, so no record may ever run a command.
  (*FindUserPtr(LoginName))->u_password = SaveStr("$y$j9T$salt$hash");
  char tmpl[] = "/tmp/fuzz-receivemsg-XXXXXX";
  regular_fd = mkstemp(tmpl);
  unlink(tmpl);
  null_fd = open("/dev/null", O_RDWR);
  // A terminal the senders do not own: only usable when running as root.
  if (getuid() == 0) openpty(&pty_master, &pty_slave, nullptr, nullptr, nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    for (int sig : {SIGHUP, SIGCONT, SIGTSTP, SIGUSR1, SIGUSR2, SIGINT}) signal(sig, SIG_IGN);
    for (;;) pause();
  }
  if (pid > 0) {
    sink = pid;
    atexit([] { kill(sink, SIGKILL); });
  }
  int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);  // the server's messages
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = (Init(), true);
  (void)ready;
  if (size < 1) return 0;
  uint8_t sel = data[0];
  data++;
  size--;

  PeerCred peer;
  peer.pid = (sel & 1) ? sink : 1;
  peer.uid = (sel & 2) ? owner : owner + 1000;
  peer.gid = 0;
  int src = -1;
  switch ((sel >> 2) & 3) {
    case 1: src = regular_fd; break;
    case 2: src = null_fd; break;
    case 3: src = pty_slave; break;
  }
  int fd = src >= 0 ? fcntl(src, F_DUPFD_CLOEXEC, 3) : -1;

  // Records shorter than the full size stay short; longer ones are cut.
  char buf[sizeof(Message)] = {};
  size_t len = size < sizeof buf ? size : sizeof buf;
  std::memcpy(buf, data, len);
  if (sel & 16) {
    Message m;
    std::memcpy(&m, buf, sizeof m);
    m.magic = MESSAGE_MAGIC;
    m.type = (sel >> 5) % 10;
    std::memcpy(buf, &m, sizeof m);
    len = sizeof buf;
  }
  SockRecord r{buf, len, peer, fd};
  ReceiveMsg(&r, nullptr);

  if (displays || windows) __builtin_trap();
  if (display || fore || flayer || EffectiveAclUser) __builtin_trap();
  if (fd >= 0 && fcntl(fd, F_GETFD) != -1) __builtin_trap();
  return 0;
}
