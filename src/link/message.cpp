#include "link/message.h"

#include <unistd.h>

#include <cerrno>

int WriteMessage(int fd, const Message* msg) {
  const char* p = reinterpret_cast<const char*>(msg);
  size_t left = sizeof *msg;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}
