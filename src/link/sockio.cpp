/*
 * Carries fixed-size records, each with at most one passed descriptor, over Unix stream sockets.
 * On the server the listen event leads to SockServerAccept, which adopts connections together with
 * the peer the kernel reports; SockConnRead then gathers bytes until recsize is reached and calls
 * the handler. A connection is held by the server's list and by two events, for reading and for
 * its lifetime, and FreeConn releases all of them at once. SockServerStart has to come first, as
 * it sets the record size and handler. Clients pair ConnectSock with SockSendRecord.
 */
#include "link/sockio.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "core/misc.h"

namespace {

inline constexpr int kMaxPassedFds = 4;  // per read; all but the first are closed
inline constexpr int kClientTimeoutSec = 5;

bool Later(const EvTime& a, const EvTime& b) {
  return a.tv_sec > b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_usec > b.tv_usec);
}

void Unlink(SockConn* c) {
  SockServer* s = c->server;
  for (SockConn** pp = &s->conns; *pp; pp = &(*pp)->next) {
    if (*pp == c) {
      *pp = c->next;
      s->nconns--;
      break;
    }
  }
  c->next = nullptr;
}

// The events are members of c, so both must leave the queue before the delete. A passed descriptor
// still held here was not handed to a handler and is closed.
void FreeConn(SockConn* c) {
  Unlink(c);
  evdeq(&c->readev);
  evdeq(&c->lifeev);
  if (c->fd >= 0) close(c->fd);
  if (c->passed_fd >= 0) close(c->passed_fd);
  delete c;
}

// Closes the connection; bytes of an unfinished record are reported to the
// handler (without the descriptor, which belonged to the lost record).
void EndConn(SockConn* c) {
  // Everything the report needs is taken out of c first, because FreeConn deletes it before the
  // handler runs. The handler can tell such a record by a size below recsize.
  SockServer* s = c->server;
  std::vector<char> partial;
  partial.swap(c->buf);
  PeerCred peer = c->peer;
  FreeConn(c);
  if (!partial.empty() && s->handler) {
    SockRecord r{partial.data(), partial.size(), peer, -1};
    s->handler(&r, s->data);
  }
}

// Runs on adoption and after each complete record, so single bytes of a record do not extend the
// lifetime. The deadline is copied for SockServerExpire.
void Arm(SockConn* c) {
  evdeq(&c->lifeev);
  SetTimeout(&c->lifeev, c->server->lifetime_ms);
  c->deadline = c->lifeev.timeout;
  evenq(&c->lifeev);
}

void ConnReadFn(Event*, void* data) { SockConnRead(static_cast<SockConn*>(data)); }
void ConnLifeFn(Event*, void* data) { EndConn(static_cast<SockConn*>(data)); }
void AcceptFn(Event*, void* data) { SockServerAccept(static_cast<SockServer*>(data)); }

// New connections go in at the head, so the tail is the one adopted first, not the one idle
// longest.
SockConn* Oldest(SockServer* s) {
  SockConn* c = s->conns;
  while (c && c->next) c = c->next;
  return c;
}

// Keeps the first descriptor that came with the record being received.
void TakeFds(SockConn* c, msghdr* mh) {
  for (cmsghdr* cm = CMSG_FIRSTHDR(mh); cm; cm = CMSG_NXTHDR(mh, cm)) {
    if (cm->cmsg_level != SOL_SOCKET || cm->cmsg_type != SCM_RIGHTS) continue;
    // The payload length over the size of an int: 8 bytes are two descriptors.
    size_t n = (cm->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < n; i++) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(cm) + i * sizeof(int), sizeof fd);
      if (c->passed_fd < 0)
        c->passed_fd = fd;
      else
        close(fd);
    }
  }
}

}  // namespace

void SockServerStart(SockServer* s, int listen_fd, size_t recsize, SockRecordFn fn, void* data) {
  s->recsize = recsize;
  s->handler = fn;
  s->data = data;
  evdeq(&s->ev);
  s->ev.type = EVENT_READ;
  s->ev.fd = listen_fd;
  s->ev.handler = AcceptFn;
  s->ev.data = s;
  evenq(&s->ev);
}

// Handler, record size and open connections are kept. A listen_fd of -1 just stops accepting.
void SockServerRestart(SockServer* s, int listen_fd) {
  evdeq(&s->ev);
  s->ev.fd = listen_fd;
  if (s->ev.handler && listen_fd >= 0) evenq(&s->ev);
}

// Uses FreeConn rather than EndConn, so unfinished records are dropped without a call to the
// handler. The listening descriptor is left open.
void SockServerStop(SockServer* s) {
  evdeq(&s->ev);
  while (s->conns) FreeConn(s->conns);
}

void SockServerExpire(SockServer* s) {
  EvTime now = SchedNow();
  // EndConn frees c and may run the handler, so the search starts again from the head each time. A
  // deadline equal to now has expired.
  for (;;) {
    SockConn* c = s->conns;
    while (c && Later(c->deadline, now)) c = c->next;
    if (!c) return;
    EndConn(c);
  }
}

// Takes over fd in every case: it is closed on failure too, so the caller must not use it again.
int SockServerAdopt(SockServer* s, int fd) {
  PeerCred cred;
  int fl = fcntl(fd, F_GETFL);
  if (SockPeerCred(fd, &cred) < 0 || fl < 0 || fcntl(fd, F_SETFL, fl | O_NONBLOCK) < 0) {
    close(fd);
    return -1;
  }
  if (s->nconns >= s->max_conns) {
    if (SockConn* old = Oldest(s)) EndConn(old);
  }
  SockConn* c = new (std::nothrow) SockConn;
  if (!c) {
    close(fd);
    return -1;
  }
  c->server = s;
  c->fd = fd;
  c->peer = cred;
  InitEvent(&c->readev, EVENT_READ, fd, ConnReadFn, c);
  InitEvent(&c->lifeev, EVENT_TIMEOUT, -1, ConnLifeFn, c);
  c->next = s->conns;
  s->conns = c;
  s->nconns++;
  evenq(&c->readev);
  Arm(c);
  return 0;
}

// Expired connections go first to free their places. The rounds are limited to max_conns, failed
// ones included, so a steady stream of clients cannot hold up the event loop.
void SockServerAccept(SockServer* s) {
  SockServerExpire(s);
  for (int i = 0; i < s->max_conns; i++) {
    int fd = accept4(s->ev.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      // Out of descriptors: give the oldest connection's up and try again.
      if ((errno == EMFILE || errno == ENFILE) && s->conns) {
        EndConn(Oldest(s));
        continue;
      }
      return;
    }
    SockServerAdopt(s, fd);
  }
}

// Returns 1 after a complete record, 0 when more is to come and -1 when the connection was ended
// and c is gone. With recsize 100 and 40 bytes held, it asks for 60; if 25 come, the buffer is cut
// to 65 and it returns 0.
int SockConnRead(SockConn* c) {
  SockServer* s = c->server;
  size_t have = c->buf.size();
  c->buf.resize(s->recsize);
  iovec iov{c->buf.data() + have, s->recsize - have};
  alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int) * kMaxPassedFds)];
  msghdr mh{};
  mh.msg_iov = &iov;
  mh.msg_iovlen = 1;
  mh.msg_control = cbuf;
  mh.msg_controllen = sizeof cbuf;
  // At most the rest of this record: a descriptor always belongs to the
  // record whose bytes came with it.
  ssize_t n = recvmsg(c->fd, &mh, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
  int err = errno;
  c->buf.resize(have + static_cast<size_t>(n > 0 ? n : 0));
  if (n >= 0) TakeFds(c, &mh);
  if (n < 0) {
    if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR) return 0;
    EndConn(c);
    return -1;
  }
  if (n == 0) {
    EndConn(c);
    return -1;
  }
  if (c->buf.size() < s->recsize) return 0;

  std::vector<char> rec;
  rec.swap(c->buf);
  // Buffer and descriptor leave the connection before the handler runs, so the next record starts
  // empty and the handler owns r.fd. c is not touched after the call.
  SockRecord r{rec.data(), rec.size(), c->peer, std::exchange(c->passed_fd, -1), c->fd};
  Arm(c);
  if (s->handler)
    s->handler(&r, s->data);
  else if (r.fd >= 0)
    close(r.fd);
  return 1;
}

int SockSendRecord(int sock, const void* rec, size_t len, int fd) {
  const char* p = static_cast<const char*>(rec);
  bool with_fd = fd >= 0;
  while (len > 0) {
    iovec iov{const_cast<char*>(p), len};
    msghdr mh{};
    mh.msg_iov = &iov;
    mh.msg_iovlen = 1;
    alignas(cmsghdr) char cbuf[CMSG_SPACE(sizeof(int))] = {};
    if (with_fd) {
      mh.msg_control = cbuf;
      mh.msg_controllen = sizeof cbuf;
      cmsghdr* cm = CMSG_FIRSTHDR(&mh);
      cm->cmsg_level = SOL_SOCKET;
      cm->cmsg_type = SCM_RIGHTS;
      cm->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(cm), &fd, sizeof fd);
    }
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE.
    ssize_t n = sendmsg(sock, &mh, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) {
      errno = EIO;
      return -1;
    }
    // A stream may take part of the record; the descriptor went with the first bytes and must not
    // be sent again with the rest.
    with_fd = false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return 0;
}

int SockPeerCred(int sock, PeerCred* cred) {
  ucred uc{};
  socklen_t len = sizeof uc;
  if (getsockopt(sock, SOL_SOCKET, SO_PEERCRED, &uc, &len) < 0 || len != sizeof uc) return -1;
  cred->pid = uc.pid;
  cred->uid = uc.uid;
  cred->gid = uc.gid;
  return 0;
}

// A path too long for sun_path is reached through its opened directory: with descriptor 7 and name
// "123.work" the address is "/proc/self/fd/7/123.work". dirfd must therefore outlive the bind or
// connect.
int SockAddr(const char* path, sockaddr_un* addr, socklen_t* addrlen, UniqueFd* dirfd) {
  *addr = {};
  addr->sun_family = AF_UNIX;
  size_t n = std::strlen(path);
  if (n < sizeof addr->sun_path) {
    std::memcpy(addr->sun_path, path, n + 1);
    *addrlen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n + 1);
    return 0;
  }
  const char* slash = std::strrchr(path, '/');
  if (!slash) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::string dir(path, static_cast<size_t>(slash - path));
  int d = open(dir.empty() ? "/" : dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return -1;
  dirfd->reset(d);
  int m = std::snprintf(addr->sun_path, sizeof addr->sun_path, "/proc/self/fd/%d/%s", d, slash + 1);
  if (m < 0 || static_cast<size_t>(m) >= sizeof addr->sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  *addrlen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + static_cast<size_t>(m) + 1);
  return 0;
}

int ConnectSock(const char* path) {
  sockaddr_un addr;
  socklen_t alen;
  UniqueFd dirfd;
  if (SockAddr(path, &addr, &alen, &dirfd) < 0) return -1;
  UniqueFd s(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return -1;
  // On Linux the send timeout also limits connect, which fails with EAGAIN when the server's queue
  // stays full; MakeServerSocket relies on that.
  timeval tv{kClientTimeoutSec, 0};
  setsockopt(s.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  while (connect(s.get(), reinterpret_cast<sockaddr*>(&addr), alen) < 0) {
    if (errno == EINTR) continue;
    if (errno == EISCONN) break;
    // Closing the socket may change errno, and callers tell a dead server from a busy one by it.
    int err = errno;
    s.reset();
    errno = err;
    return -1;
  }
  return s.release();
}
