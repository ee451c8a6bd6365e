/*
 * Manages the directory of session sockets and the one socket a server listens on. The state lies
 * in the globals SockPath and SockName: SockPath holds the directory and, once a name is set, "/"
 * and that name, with SockName pointing at the name part. SelectSockDir has to run first, because
 * the other functions cut back or extend what it left there. A client then uses FindSocket, which
 * probes entries by connecting to them, while a server binds the full path with MakeServerSocket.
 * Session state travels in the socket's permission bits, so a listing reads it with lstat without
 * asking the server.
 */
#include "link/socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/cmd_session.h"
#include "commands/process.h"
#include "core/cmdline.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/server.h"
#include "display/display.h"
#include "windows/launch.h"

SockServer serv_sock;

namespace {

inline constexpr size_t kMaxDirLen = 1022;   // room for "/" and a name behind it
inline constexpr size_t kMaxEntryName = 512;

// Works with or without a name set, since SockName stays one past the separator position either
// way. For "/tmp/uplexers/S-bob" SockName is SockPath + 20, which gives 19.
size_t SockDirLen() { return SockName ? static_cast<size_t>(SockName - SockPath - 1) : std::strlen(SockPath); }

// Leaves SockName just behind the directory's terminator, so SockPath reads as the bare directory
// and SockName as empty until SetSockName turns that terminator into "/".
void SetSockDir(const char* dir) {
  std::snprintf(SockPath, sizeof SockPath, "%s", dir);
  size_t len = std::strlen(SockPath);
  SockName = SockPath + len + 1;
  *SockName = 0;
}

// Listing record.
struct SockEntry {
  std::string name;
  // Permission bits without SOCK_BITS_REACH, or one of the negative listing states.
  int state = 0;
};

const char* ListingLine(int state) {
  switch (state) {
    case 0600: return "\t%s\t(Detached)\n";
    case 0601: return "\t%s\t(Multi, detached)\n";
    case 0700: return "\t%s\t(Attached)\n";
    case 0701: return "\t%s\t(Multi, attached)\n";
    case SOCK_DEAD: return "\t%s\t(Dead ?%c?)\n";
    case SOCK_REMOVED: return "\t%s\t(Removed)\n";
    case SOCK_PRIVATE: return "\t%s\t(Private)\n";
    default: return nullptr;
  }
}

}  // namespace

// The base directory shared by every user is created with the sticky bit
// so that nobody can rename or remove another user's directory in it, and
// an existing one must have it.
void CheckSockBaseDir(const char* base) {
  struct stat st {};
  if (lstat(base, &st) != 0) {
    // The group gets write access when the program runs set-group-id, everyone when it has no
    // special ids at all. Set-user-id root with an ordinary caller gives 0755.
    mode_t m;
    if (eff_uid == 0)
      m = real_uid == 0 && eff_gid != real_gid ? 0775 : 0755;
    else
      m = eff_gid == real_gid ? 0777 : 0775;
    m |= S_ISVTX;
    if (mkdir(base, m) == 0) {
      // mkdir's mode is cut by the file-creation mask; chmod makes it exact.
      chmod(base, m);
      return;
    }
    // EEXIST means another process made the directory since the first lstat. The second lstat then
    // fills st, and that directory goes through the checks below.
    if (errno != EEXIST || lstat(base, &st) != 0) Panic(errno, "Cannot make directory '%s'", base);
  }
  if (!S_ISDIR(st.st_mode)) Panic(0, "'%s' must be a directory.", base);
  mode_t want = 0;
  if (eff_uid == 0) {
    if (st.st_uid != 0) Panic(0, "Directory '%s' must be owned by root.", base);
    // A real root user takes the mode from what is there: 01755 lacks a bit of 0775, so 0755 is
    // wanted, while 01777 has them all and goes on to the group test.
    if (real_uid != 0 || (st.st_mode & 0775) != 0775) want = 0755;
  }
  if (!want) want = st.st_gid == eff_gid && eff_gid != real_gid ? 0775 : 0777;
  want |= S_ISVTX;
  // Comparing under 07777 makes a missing sticky bit, or an additional set-id bit, fatal too.
  if ((st.st_mode & 07777) != want) Panic(0, "Directory '%s' must have mode %03o.", base, static_cast<unsigned>(want));
}

// ".." is refused anywhere in the name, so "a..b" is bad as well.
bool BadSessionName(const char* name) {
  return std::strchr(name, '/') || std::strstr(name, "..");
}

void SelectSockDir() {
  // Null or empty multi means the caller's own directory. A user name selects that user's
  // directory, which is checked below but not created here.
  bool owner = multi && *multi;
  if (const char* dir = std::getenv("PLEXERDIR")) {
    if (std::strlen(dir) >= 1023) Panic(0, "Ridiculously long $PLEXERDIR - try again.");
    if (owner) Panic(0, "No $PLEXERDIR with multi plexers, please.");
    struct stat st {};
    if (lstat(dir, &st) != 0) {
      // Made under the real ids because the check below wants the directory to belong to real_uid.
      AsRealUser ids;
      if (mkdir(dir, 0700) != 0) Panic(0, "Cannot make directory '%s'.", dir);
    }
    SetSockDir(dir);
  } else {
    const char* base = eff_uid == 0 ? "/tmp/plexers" : "/tmp/uplexers";
    char path[sizeof SockPath];
    if (owner) {
      std::snprintf(path, sizeof path, "%s/S-%s", base, multi);
    } else {
      CheckSockBaseDir(base);
      std::snprintf(path, sizeof path, "%s/S-%s", base, LoginName);
      struct stat st {};
      if (lstat(path, &st) != 0) {
        if (mkdir(path, 0700) != 0) Panic(errno, "Cannot make directory '%s'", path);
        // mkdir ran with the effective ids, so the new directory is handed to the real user;
        // otherwise the ownership test below would fail for a set-user-id program.
        if (lchown(path, real_uid, real_gid) != 0) Panic(errno, "Cannot make directory '%s'", path);
      }
    }
    SetSockDir(path);
  }

  // These checks cover found and newly made directories alike. lstat does not follow a symbolic
  // link, so one standing in the directory's place fails the S_ISDIR test.
  struct stat st {};
  if (lstat(SockPath, &st) != 0) Panic(errno, "Cannot access %s", SockPath);
  if (!S_ISDIR(st.st_mode)) Panic(0, "%s is not a directory.", SockPath);
  if (owner) {
    if (st.st_uid != multi_uid) Panic(0, "%s is not the owner of %s.", multi, SockPath);
  } else if (st.st_uid != real_uid) {
    Panic(0, "You are not the owner of %s.", SockPath);
  }
  // Open for others only while one of its sessions is in multiuser mode.
  mode_t dm = st.st_mode & 0777;
  // 0755 is refused with PLEXERDIR set, in line with SockDirFit, which leaves such a directory
  // alone.
  if (dm != SOCK_DIR_PRIVATE && !(dm == SOCK_DIR_SHARED && !std::getenv("PLEXERDIR")))
    Panic(0, "Directory %s must have mode 700.", SockPath);
  // Another user's directory has to be 0755 at this moment; one's own, given by name, may also be
  // 0700.
  if (owner && multi_uid != real_uid && dm != SOCK_DIR_SHARED)
    Panic(0, "%s has no session open to other users.", multi);
  if (SockMatch && BadSessionName(SockMatch)) Panic(0, "Bad session name '%s'", SockMatch);
}

// With pid 123, terminal "pts/4", host "box" and no SockMatch the result is "123.pts-4.box".
// snprintf returns the untruncated length, which is how a short buffer is noticed.
int MakeSockName(char* buf, size_t size, int pid) {
  int n = SockMatch ? std::snprintf(buf, size, "%d.%s", pid, SockMatch)
                    : std::snprintf(buf, size, "%d.%s.%s", pid, stripdev(attach_tty), HostName);
  if (n < 0 || static_cast<size_t>(n) >= size) return -1;
  for (char* p = buf; *p; p++)
    if (*p == '/') *p = '-';
  return 0;
}

// The length test counts "/" and the terminator and comes before the first write. A name set
// earlier is replaced. The argument must not point into SockPath, since memcpy does not allow
// overlap.
int SetSockName(const char* name) {
  size_t dirlen = SockDirLen();
  size_t len = std::strlen(name);
  if (dirlen > kMaxDirLen || dirlen + 1 + len + 1 > sizeof SockPath) return -1;
  SockPath[dirlen] = '/';
  SockName = SockPath + dirlen + 1;
  std::memcpy(SockName, name, len + 1);
  return 0;
}

// Restores the layout SetSockDir makes, so SockDirLen gives the same length afterwards.
void ClearSockName() {
  size_t dirlen = SockDirLen();
  SockPath[dirlen] = 0;
  SockName = SockPath + dirlen + 1;
  *SockName = 0;
}

// A non-null multi is enough here, even when empty. Attached and multiuser together give 0600 +
// 0100 + 0001 + 0002 = 0703, which FindSocket lists as 0701.
int SockModeBits() {
  return SOCK_BITS_BASE | (displays ? SOCK_BITS_ATTACHED : 0) | (multi ? SOCK_BITS_MULTI | SOCK_BITS_REACH : 0);
}

// Connects to the path first: an answer means a live server holds it, and the function ends the
// program. Otherwise whatever is left at the path is removed and a new socket is bound there.
int MakeServerSocket() {
  AsRealUser ids;
  int probe = ConnectSock(SockPath);
  // A server too busy to take the connection is running all the same.
  if (probe >= 0 || errno == EAGAIN) {
    if (probe >= 0) close(probe);
    if (quietflag) {
      if (display) Kill(display->attacher_pid, SIGHUP);
      eexit(11);
    }
    Msg(0, "There is already a plexer running on %s.", Filename(SockPath));
    struct stat st {};
    if (stat(SockPath, &st) != 0) Panic(errno, "stat");
    if (st.st_uid != real_uid) Panic(0, "Unfortunatelly you are not its owner.");
    // The owner's execute bit stands for an attached display, so 0600 can be resumed while 0703 &
    // 0700 = 0700 cannot.
    if ((st.st_mode & 0700) == 0600) Panic(0, "To resume it, use \"plexer -r\"");
    Panic(0, "It is not detached.");
  }
  // bind fails on an existing path even when nobody listens on it any more.
  unlink(SockPath);

  sockaddr_un addr;
  socklen_t alen;
  // Has to stay open until bind is done, because for a long path addr refers to the directory
  // through this descriptor.
  UniqueFd dirfd;
  UniqueFd s(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!s.valid() || SockAddr(SockPath, &addr, &alen, &dirfd) != 0) Panic(0, "mkfifo %s failed", SockPath);
  // Nobody but the owner may reach the socket before its bits are set.
  mode_t old = umask(0177);
  int rc = bind(s.get(), reinterpret_cast<sockaddr*>(&addr), alen);
  umask(old);
  if (rc != 0 || chmod(SockPath, static_cast<mode_t>(SockModeBits())) != 0) Panic(0, "mkfifo %s failed", SockPath);
  // Connections are refused until listen, so none can arrive before the final bits are set.
  if (listen(s.get(), SOMAXCONN) != 0) Panic(errno, "open fifo %s", SockPath);
  return s.release();
}

int MakeClientSocket(int report) {
  int fd = ConnectSock(SockPath);
  if (fd < 0 && report) Msg(errno, "%s", SockPath);
  return fd;
}

// The bits are written before SockDirFit runs, because it reads them back from the directory to
// decide the directory's mode.
void chsock() {
  {
    AsRealUser ids;
    chmod(SockPath, static_cast<mode_t>(SockModeBits()));
    utimes(SockPath, nullptr);
  }
  SockDirFit();
}

void SockDirFit() {
  // A directory of the user's own choosing is never opened to others.
  if (std::getenv("PLEXERDIR") || !SockPath[0]) return;
  AsRealUser ids;
  // SockPath normally has the session name behind the directory, so only the directory part is
  // copied.
  std::string dir(SockPath, SockDirLen());
  bool shared = false;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      struct stat st {};
      std::string path = dir + "/" + e->d_name;
      if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == real_uid &&
          (st.st_mode & SOCK_BITS_MULTI))
        shared = true;
    }
    closedir(d);
  }
  // When the directory could not be read, shared is still false and the mode falls back to 0700.
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != real_uid) return;
  mode_t want = shared ? SOCK_DIR_SHARED : SOCK_DIR_PRIVATE;
  if ((st.st_mode & 0777) != want) chmod(dir.c_str(), want);
}

namespace {

// Longest socket directory part plus session name.
inline constexpr size_t kMaxSessionPath = 1011;

// Another session's socket in the directory named "<pid>.<name>"; empty
// when there is none.
std::string SocketNamed(const std::string& dir, const char* name) {
  DIR* d = opendir(dir.c_str());
  if (!d) return {};
  std::string found;
  while (dirent* e = readdir(d)) {
    const char* p = e->d_name;
    // The name has to match in full after the digits and ".": "123.work" is found for "work" but
    // not for "wor", unlike the prefix match of SockNameMatches.
    if (!std::isdigit(static_cast<unsigned char>(*p))) continue;
    while (std::isdigit(static_cast<unsigned char>(*p))) p++;
    if (*p != '.' || std::strcmp(p + 1, name) != 0) continue;
    std::string path = dir + "/" + e->d_name;
    // The server's own socket is no clash here; a rename to the path it already has is stopped by
    // the caller's lstat.
    if (path == SockPath) continue;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) {
      found = path;
      break;
    }
  }
  closedir(d);
  return found;
}

}  // namespace

// Checks first, then renames the socket file, and changes SockPath last, so after any failure
// SockPath still names the existing socket.
void SetSessionName(const char* name) {
  size_t dirlen = SockDirLen();
  if (!*name || BadSessionName(name) || dirlen + std::strlen(name) > kMaxSessionPath) {
    Msg(0, "%s: bad session name '%s'\n", rc_name, name);
    return;
  }
  std::string dir(SockPath, dirlen);
  char path[sizeof SockPath];
  int n = std::snprintf(path, sizeof path, "%s/%d.%s", dir.c_str(), static_cast<int>(getpid()), name);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) {
    Msg(0, "%s: bad session name '%s'\n", rc_name, name);
    return;
  }
  struct stat st {};
  // Two sessions of one name could no longer be told apart by it.
  std::string other = SocketNamed(dir, name);
  // Only ENOENT shows the path to be free; any other lstat error counts as taken.
  if (lstat(path, &st) == 0 || errno != ENOENT || !other.empty()) {
    Msg(0, "%s: inappropriate path: '%s'.", rc_name, other.empty() ? path : other.c_str());
    return;
  }
  int r;
  {
    AsRealUser ids;
    // Never over a socket that appeared since the check.
    r = renameat2(AT_FDCWD, SockPath, AT_FDCWD, path, RENAME_NOREPLACE);
    // EINVAL is the answer of a filesystem that does not know RENAME_NOREPLACE.
    if (r != 0 && errno == EINVAL) r = rename(SockPath, path);
  }
  if (r != 0) {
    Msg(errno, "%s: failed to rename(%s, %s)", rc_name, SockPath, path);
    return;
  }
  std::memcpy(SockPath, path, static_cast<size_t>(n) + 1);
  SockName = SockPath + dirlen + 1;
  MakeNewEnv();
}

// The old descriptor is closed before MakeServerSocket probes the path; otherwise the probe could
// reach this very server and report it as already running. Connections already accepted are kept.
int RecoverSocket() {
  if (ServerSocket >= 0) close(ServerSocket);
  ServerSocket = -1;
  {
    AsRealUser ids;
    unlink(SockPath);
  }
  int fd = MakeServerSocket();
  if (fd < 0) return 0;
  ServerSocket = fd;
  SockServerRestart(&serv_sock, ServerSocket);
  return 1;
}

// "wo" selects "123.work" after the pid is skipped, and "12" selects it by the pid itself. An
// empty match selects every name.
bool SockNameMatches(const char* match, const char* name) {
  auto pid_digit = [](char c) { return c >= '1' && c <= '9'; };
  if (!pid_digit(*match) && pid_digit(*name)) {
    while (std::isdigit(static_cast<unsigned char>(*name))) name++;
    if (*name == '.') name++;
  }
  if (std::strncmp(match, "tty", 3) != 0 && std::strncmp(name, "tty", 3) == 0) name += 3;
  return std::strncmp(name, match, std::strlen(match)) == 0;
}

// Headings (through Msg) and one line per entry on standard output:
//   no suitable session:  "There are plexers on:" / "There is a plexer on:"
//   one suitable:         "There are several plexers on:" / "There is a suitable plexer on:"
//   several suitable:     "There are several suitable plexers on:"
int FindSocket(int* out, int* count, int* others, const char* match) {
  AsRealUser ids;
  size_t dirlen = SockDirLen();
  // opendir needs the bare directory. SockName is left alone, and one of SetSockName or
  // ClearSockName puts the pair in order at the end.
  SockPath[dirlen] = 0;
  DIR* dir = opendir(SockPath);
  if (!dir) Panic(errno, "Cannot opendir %s", SockPath);
  ScopeExit close_dir([dir] { closedir(dir); });

  std::vector<SockEntry> entries;
  int ndead = 0, nwiped = 0, nfound = 0, nother = 0;
  int firstfd = -1;
  std::string firstname;
  std::string path;
  while (dirent* d = readdir(dir)) {
    const char* name = d->d_name;
    size_t len = std::strlen(name);
    if (len == 0 || name[0] == '.' || len > kMaxEntryName) continue;
    if (dirlen + 1 + len >= sizeof SockPath) continue;  // could never be addressed
    if (match && !SockNameMatches(match, name)) continue;
    path.assign(SockPath, dirlen).append("/").append(name);
    struct stat st {};
    uid_t owner = multi && *multi ? multi_uid : real_uid;
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != owner) continue;
    // The reach bit is dropped so that 0703 compares as 0701 here and in ListingLine.
    int state = static_cast<int>(st.st_mode & 0777 & ~SOCK_BITS_REACH);
    // The mask 0677 ignores the attached bit: 0701 and 0601 both pass as multiuser, while 0700
    // becomes 0600 and is private.
    if (multi && *multi && (state & 0677) != 0601 && std::strcmp(multi, LoginName) != 0) {
      // Not ours to reach, so not to probe either: it is not dead.
      entries.push_back({name, SOCK_PRIVATE});
      nother++;
      continue;
    }

    int fd = ConnectSock(path.c_str());
    if (fd < 0) {
      // Only a socket nobody listens on is dead for sure; a server too busy
      // to take the connection is listed as dead but kept.
      bool refused = errno == ECONNREFUSED;
      state = SOCK_DEAD;
      ndead++;
      if (wipeflag && refused && unlink(path.c_str()) == 0) {
        state = SOCK_REMOVED;
        nwiped++;
      }
      entries.push_back({name, state});
      continue;
    }
    entries.push_back({name, state});
    bool attached = state == 0700 || state == 0701;
    bool detached = state == 0600 || state == 0601;
    // dflag asks for attached sessions, rflag for detached ones and xflag for either.
    if ((attached && (dflag || xflag)) || (detached && (rflag || xflag))) {
      nfound++;
      // The first suitable connection stays open for the caller, so continue skips the close
      // below.
      if (out && firstfd < 0) {
        firstfd = fd;
        firstname = name;
        continue;
      }
    } else {
      nother++;
    }
    close(fd);
  }

  int nrec = static_cast<int>(entries.size());
  // A single suitable session is not listed unless lsflag asks for it, even when dead or
  // unsuitable entries were found beside it.
  if (nrec > 0 && !quietflag && !(nfound == 1 && !lsflag)) {
    if (nfound == 0)
      Msg(0, nrec > 1 ? "There are plexers on:" : "There is a plexer on:");
    else if (nfound == 1)
      Msg(0, nrec > 1 ? "There are several plexers on:" : "There is a suitable plexer on:");
    else
      Msg(0, "There are several suitable plexers on:");
    for (const SockEntry& e : entries) {
      const char* fmt = ListingLine(e.state);
      if (!fmt) continue;
      if (e.state == SOCK_DEAD)
        std::printf(fmt, e.name.c_str(), '?');
      else
        std::printf(fmt, e.name.c_str());
    }
    std::fflush(stdout);
  }
  if (ndead && !quietflag) {
    if (wipeflag) {
      Msg(0, "%d socket%s wiped out.", nwiped, nwiped > 1 ? "s" : "");
    } else {
      // The alternative text takes the plural endings.
      const char* fmt = "Remove dead plexers with 'plexer -wipe'.";
      Msg(0, fmt, ndead > 1 ? "s" : "", ndead > 1 ? "" : "es");
    }
  }

  if (firstfd >= 0) {
    // The loop skipped longer names by the same bound on SockPath that SetSockName tests.
    SetSockName(firstname.c_str());
    *out = firstfd;
  } else {
    ClearSockName();
  }
  // Dead entries that were kept still count: five entries with two wiped give 3.
  if (count) *count = nrec - nwiped;
  if (others) *others = nother;
  return nfound;
}
