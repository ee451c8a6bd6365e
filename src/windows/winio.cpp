// The least of window input and output that lets windows and filters run:
// program output goes to the emulator (or to a filter reading it), queued
// input to the program.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "windows/pending.h"
#include "windows/window.h"

namespace {

// Appends what fits; the rest waits in the descriptor.
ssize_t ReadInto(int fd, char* buf, int* len, int size) {
  int room = size - *len;
  if (room <= 0) return 0;
  ssize_t n = read(fd, buf + *len, static_cast<size_t>(room));
  if (n > 0) *len += static_cast<int>(n);
  return n;
}

void WriteOut(int fd, char* buf, int* len) {
  if (*len <= 0) return;
  ssize_t n = write(fd, buf, static_cast<size_t>(*len));
  if (n <= 0) return;
  std::memmove(buf, buf + n, static_cast<size_t>(*len - n));
  *len -= static_cast<int>(n);
}

bool Gone(ssize_t n) { return n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR); }

}  // namespace

void win_readev_fn(Event* ev, void* data) {
  auto* p = static_cast<Window*>(data);
  if (p->pseudo && (p->pseudo->fd_routing & 1)) {
    Pseudowin* pw = p->pseudo;
    if (Gone(ReadInto(ev->fd, pw->input_buf, &pw->input_len, IOSIZE))) evdeq(ev);
    return;
  }
  char buf[IOSIZE];
  ssize_t n = read(ev->fd, buf, sizeof buf);
  if (n > 0) {
    WriteString(p, buf, static_cast<int>(n));
  } else if (Gone(n)) {
    evdeq(ev);
  }
}

void win_writeev_fn(Event* ev, void* data) {
  auto* p = static_cast<Window*>(data);
  WriteOut(ev->fd, p->input_buf, &p->input_len);
}

void pseu_readev_fn(Event* ev, void* data) {
  auto* p = static_cast<Window*>(data);
  char buf[IOSIZE];
  ssize_t n = read(ev->fd, buf, sizeof buf);
  if (n > 0) {
    WriteString(p, buf, static_cast<int>(n));
  } else if (Gone(n)) {
    evdeq(ev);
  }
}

void pseu_writeev_fn(Event* ev, void* data) {
  auto* p = static_cast<Window*>(data);
  if (p->pseudo) WriteOut(ev->fd, p->pseudo->input_buf, &p->pseudo->input_len);
}

void win_silenceev_fn(Event*, void*) {}
void paste_slowev_fn(Event*, void*) {}
