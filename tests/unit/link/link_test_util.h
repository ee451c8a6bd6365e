// Helpers for the socket tests: a private directory, sockets made by hand
// (so that the code under test is checked against the kernel, not itself).
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/cmdline.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/sched.h"
#include "core/server.h"

struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/plexer-sock-XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// A listening socket at path with the given bits; -1 on failure.
inline int ListenAt(const std::string& path, mode_t bits) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof a.sun_path) return -1;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0 ||
      chmod(path.c_str(), bits) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// A socket file nobody listens on any more.
inline bool DeadAt(const std::string& path, mode_t bits) {
  int fd = ListenAt(path, bits);
  if (fd < 0) return false;
  close(fd);
  return true;
}

inline bool Readable(int fd, int timeout_ms = 5000) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1;
}

inline mode_t ModeOf(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

inline bool IsSocket(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Start-up globals as a plain user session would have them.
inline void ResetSockGlobals() {
  ResetStartupState();
  ResetGlobals();
  SchedReset();
  real_uid = eff_uid = own_uid = multi_uid = getuid();
  real_gid = eff_gid = getgid();
  std::snprintf(LoginName, sizeof LoginName, "%s", "tester");
  std::snprintf(HostName, sizeof HostName, "%s", "host");
  std::snprintf(attach_tty, sizeof attach_tty, "%s", "/dev/pts/3");
  SockPath[0] = 0;
  SockName = nullptr;
  ServerSocket = -1;
}

// Fatal messages go to standard output; death tests match standard error.
#define EXPECT_FATAL(stmt, regex)                       \
  EXPECT_EXIT(                                          \
      {                                                 \
        dup2(2, 1);                                     \
        stmt;                                           \
      },                                                \
      ::testing::ExitedWithCode(1), regex)
