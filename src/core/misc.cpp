/*
 * Provides the process-level helpers: heap strings, signal handlers, switching of user and group
 * ids, closing of descriptors and printable forms of bytes. The id helpers move between the real
 * and effective ids kept in core/identity.h, and a failed switch ends in Panic. UserContext and
 * UserReturn are used as a pair, while AsRealUser does the same for a scope. File-level state is
 * the set of caught signals and the last status given to UserReturn.
 */
#include "core/misc.h"

#include <sys/resource.h>
#include <sys/select.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/identity.h"
#include "core/report.h"


char* SaveStr(const char* str) {
  return SaveStrn(str, std::strlen(str));
}

char* SaveStrn(const char* str, size_t n) {
  char* cp = static_cast<char*>(std::malloc(n + 1));
  if (!cp) Panic(0, "%s", "Out of memory.");
  // Copies exactly n bytes, embedded NULs included, so str must have that many readable.
  std::memcpy(cp, str, n);
  cp[n] = 0;
  return cp;
}

const char* InStr(const char* str, const char* pat) {
  return std::strstr(str, pat);
}

const char* Filename(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

const char* stripdev(const char* name) {
  if (name && std::strncmp(name, "/dev/", 5) == 0) return name + 5;
  return name;
}

namespace {
sigset_t caught_signals;
// A signal set has to be initialised before use; this dummy constant does it during static
// initialisation.
[[maybe_unused]] const int caught_signals_init = sigemptyset(&caught_signals);
}  // namespace

const sigset_t& CaughtSignals() { return caught_signals; }

void xsignal(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // A blocking call interrupted by any other caught signal can fail with EINTR, which callers have
  // to expect.
  sa.sa_flags = sig == SIGCHLD ? SA_RESTART : 0;
  if (sigaction(sig, &sa, nullptr) != 0) return;
  if (handler == SIG_DFL || handler == SIG_IGN)
    sigdelset(&caught_signals, sig);
  else
    sigaddset(&caught_signals, sig);
}

void xseteuid(uid_t euid) {
  if (geteuid() == euid) return;
  if (seteuid(euid) != 0) Panic(errno, "setreuid");
}

void xsetegid(gid_t egid) {
  if (getegid() == egid) return;
  if (setegid(egid) != 0) Panic(errno, "setregid");
}

namespace {
int user_status = 0;
}

int UserContext() {
  // The group goes first, because changing it may need the rights of the effective user given up
  // next. UserReturn takes the reverse order for the same reason.
  xsetegid(real_gid);
  xseteuid(real_uid);
  return 1;
}

void UserReturn(int status) {
  xseteuid(eff_uid);
  xsetegid(eff_gid);
  user_status = status;
}

int UserStatus() { return user_status; }

namespace {
// A program not installed set-id runs with its real ids throughout: the
// switches below would be six system calls doing nothing.
bool SetIdProgram() { return real_uid != eff_uid || real_gid != eff_gid; }
}  // namespace

AsRealUser::AsRealUser() {
  if (!SetIdProgram()) return;
  switched_ = true;
  // Saving the current ids, not eff_uid and eff_gid, lets guards nest: an inner one restores what
  // the outer one had set.
  saved_euid_ = geteuid();
  saved_egid_ = getegid();
  xsetegid(real_gid);
  xseteuid(real_uid);
}

AsRealUser::~AsRealUser() {
  if (!switched_) return;
  xseteuid(saved_euid_);
  xsetegid(saved_egid_);
}

void bclear(char* p, size_t n) { std::memset(p, ' ', n); }

int Kill(pid_t pid, int sig) {
  // kill treats 0 and negative numbers as whole groups of processes, and 1 is the init process.
  if (pid < 2) return -1;
  return kill(pid, sig);
}

namespace {

long DescriptorLimit() {
  rlimit rl{};
  long max = 1024;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) max = static_cast<long>(rl.rlim_cur);
  return std::min(max, 65536L);
}

// Closes first..last; one system call where the kernel has it, since a
// loop over a high descriptor limit costs milliseconds at every start.
void CloseRange(long first, long last) {
  if (first > last) return;
#ifdef SYS_close_range
  // If the kernel refuses the call, the loop below does the work.
  if (syscall(SYS_close_range, static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) return;
#endif
  for (long fd = first; fd <= last; fd++) close(static_cast<int>(fd));
}

}  // namespace

void CloseAllAbove2Except(std::initializer_list<int> keep) {
  long max = DescriptorLimit();
  std::vector<long> k;
  for (int fd : keep)
    if (fd > 2 && fd < max) k.push_back(fd);
  // Sorted, the gaps can be closed in one pass: keeping 9 and 5 with a limit of 1024 closes 3-4,
  // 6-8 and 10-1023. A duplicate only yields an empty range, which CloseRange ignores.
  std::sort(k.begin(), k.end());
  long next = 3;
  for (long fd : k) {
    CloseRange(next, fd - 1);
    next = fd + 1;
  }
  CloseRange(next, max - 1);
}

void closeallfiles(int except) { CloseAllAbove2Except({except}); }

int AddXChar(char* buf, int c) {
  c &= 0xff;
  if (c < 32 || c == 127) {
    buf[0] = '^';
    // Flipping bit 0x40 turns 1 into 'A' and 127 into '?'.
    buf[1] = static_cast<char>(c ^ 0x40);
    return 2;
  }
  if (c < 127) {
    buf[0] = static_cast<char>(c);
    return 1;
  }
  // Three octal digits cover a byte: 200 becomes \310.
  buf[0] = '\\';
  buf[1] = static_cast<char>('0' + ((c >> 6) & 7));
  buf[2] = static_cast<char>('0' + ((c >> 3) & 7));
  buf[3] = static_cast<char>('0' + (c & 7));
  return 4;
}

std::string AddXChars(std::string_view bytes, size_t maxlen) {
  std::string out;
  char tmp[4];
  for (unsigned char c : bytes) {
    int n = AddXChar(tmp, c);
    // A form that does not fit whole is left out, so the output never ends in half an escape.
    if (out.size() + static_cast<size_t>(n) > maxlen) break;
    out.append(tmp, static_cast<size_t>(n));
  }
  return out;
}

void sleep1000(int ms) {
  // 1500 ms becomes 1 second and 500000 microseconds.
  timeval t{ms / 1000, (ms % 1000) * 1000};
  select(0, nullptr, nullptr, nullptr, &t);
}

int xsetenv(const char* name, const char* value) { return setenv(name, value, 1); }

void DropPrivileges() {
  // Group before user, since giving up the user id can take away the right to change groups.
  // Setting the saved ids too leaves none to switch back to.
  if (setresgid(real_gid, real_gid, real_gid) != 0) Panic(errno, "setregid");
  if (setresuid(real_uid, real_uid, real_uid) != 0) Panic(errno, "setreuid");
  // With these updated, a later UserReturn stays on the real ids instead of trying to regain the
  // old ones and ending in Panic.
  eff_uid = real_uid;
  eff_gid = real_gid;
}
