// Connections on the session socket.  A client connects, writes whole
// fixed-size records (optionally passing one descriptor along with a
// record) and closes.  The server accepts without blocking, learns every
// sender from the kernel, and collects each connection's bytes until a
// record is complete, so a client that stops half-way only loses its own
// connection.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#include <cstddef>
#include <vector>

#include "core/sched.h"

class UniqueFd;

struct PeerCred {
  pid_t pid = 0;
  uid_t uid = static_cast<uid_t>(-1);
  gid_t gid = static_cast<gid_t>(-1);
};

// What one connection delivered.  len == the server's record size for a
// complete record; a smaller len means the connection ended (or timed
// out) after len bytes of an unfinished record, and data holds them.
// data is valid only during the handler call.  fd is the descriptor the
// client passed with the record, or -1; the handler owns it and must close
// or keep it.
// conn is the connection the record came on (-1 for an unfinished one),
// also valid only during the call: an answer may be written on it.
struct SockRecord {
  const char* data = nullptr;
  size_t len = 0;
  PeerCred peer;
  int fd = -1;
  int conn = -1;
};
using SockRecordFn = void (*)(SockRecord* rec, void* data);

struct SockServer;

struct SockConn {
  SockConn* next = nullptr;
  SockServer* server = nullptr;
  int fd = -1;
  PeerCred peer;
  std::vector<char> buf;  // bytes of the record being received
  int passed_fd = -1;     // descriptor that came with the record being received
  EvTime deadline;        // the connection is dropped when it passes
  Event readev;
  Event lifeev;
};

inline constexpr int SOCK_CONN_LIFETIME_MS = 10000;
inline constexpr int SOCK_MAX_CONNS = 64;

struct SockServer {
  Event ev;  // read event on the listening socket
  size_t recsize = 0;
  SockRecordFn handler = nullptr;
  void* data = nullptr;
  int lifetime_ms = SOCK_CONN_LIFETIME_MS;  // from the accept, again after each record
  int max_conns = SOCK_MAX_CONNS;           // beyond this the oldest connection is dropped
  SockConn* conns = nullptr;                // newest first
  int nconns = 0;
};

// Server side.  SockServerStart queues the accept event on listen_fd;
// SockServerRestart moves it to a new listening descriptor and keeps the
// open connections; SockServerStop dequeues everything and closes the
// connections (not the listening descriptor).
void SockServerStart(SockServer* s, int listen_fd, size_t recsize, SockRecordFn fn, void* data);
void SockServerRestart(SockServer* s, int listen_fd);
void SockServerStop(SockServer* s);
// The accept step (the listening socket's read handler): takes every
// pending connection without blocking.
void SockServerAccept(SockServer* s);
// Adopts an already connected descriptor (tests, socketpairs); 0 or -1.
int SockServerAdopt(SockServer* s, int fd);
// One read step on a connection (its read handler): complete records go to
// the handler.  Returns 0 while the connection stays open, -1 when it was
// closed and freed.  After a record was delivered the connection is not
// touched again, so the handler may stop the server.
int SockConnRead(SockConn* c);
// Drops connections whose deadline has passed.
void SockServerExpire(SockServer* s);

// Client side: writes one whole record on a connected socket, passing fd
// along with it when fd >= 0.  Continues after partial writes, retries
// interrupted ones.  0, or -1 with errno.
int SockSendRecord(int sock, const void* rec, size_t len, int fd);

// The kernel's view of the peer of a connected socket; 0 or -1.
int SockPeerCred(int sock, PeerCred* cred);

// Socket address of path.  A path too long for sun_path is reached through
// a descriptor of its directory, kept open in dirfd for the caller.  -1
// with ENAMETOOLONG when even that does not fit.
int SockAddr(const char* path, sockaddr_un* addr, socklen_t* addrlen, UniqueFd* dirfd);
// A blocking stream connection to the socket at path, or -1 with errno
// (ECONNREFUSED: nobody listens there).  A full backlog does not hang the
// caller: connecting and writing give up after a few seconds.
int ConnectSock(const char* path);
