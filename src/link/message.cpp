/*
 * Builds the fixed-size records that clients and the session server exchange, and carries them
 * over the session socket. A sender fills a zeroed Message, connects, writes the record and,
 * except for error texts, waits until the server closes the connection, which counts as
 * confirmation. A command sender also keeps a record that comes back and turns it into its exit
 * status. The server uses the same record in the other direction, to hand a signal to an attacher
 * or an answer to a command sender.
 */
#include "link/message.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/cmdline.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "link/socket.h"

int MsgConfirmMs = 10000;

int WriteMessage(int fd, const Message* msg) {
  const char* p = reinterpret_cast<const char*>(msg);
  size_t left = sizeof *msg;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    // Nothing was written, so p and left still describe the same rest and it is tried again.
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as failure; continuing would loop without progress.
    if (n <= 0) return -1;
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

// The + 1 counts each terminator: "ls" and "-l" land at offsets 0 and 3, and 6 is returned. On -1
// the earlier words are already in args, so the caller has to drop the record.
int PackArgs(char* args, size_t limit, char* const* words, int nwords) {
  if (nwords > MAXARGS_MSG) return -1;
  size_t used = 0;
  for (int i = 0; i < nwords; i++) {
    size_t n = std::strlen(words[i]);
    if (used + n + 1 > limit) return -1;
    std::memcpy(args + used, words[i], n + 1);
    used += n + 1;
  }
  return static_cast<int>(used);
}

namespace {

// A null list counts as no words, which gives a record with argc 0.
int CountWords(char* const* words) {
  int n = 0;
  while (words && words[n]) n++;
  return n;
}

// The working directory and terminal fields every sender fills the same way.
void SetTty(Message* m) { std::snprintf(m->tty, sizeof m->tty, "%s", attach_tty); }

// Addresses the session named sty in the socket directory; exits when
// the name cannot name a socket there.
void AddressSession(const char* sty) {
  if (BadSessionName(sty) || SetSockName(sty) != 0) {
    Msg(0, "%s: bad session name.", sty);
    eexit(1);
  }
}

// The caller passes errno straight from the failed send, before another call can change it.
[[noreturn]] void NotTaken(int err) {
  Msg(err, "%s: the session did not take the request", SockPath);
  eexit(1);
}

}  // namespace

int MakeCreateMsg(Message* m, const NewWindow* nwin) {
  // Clears padding and unused fields too, so no leftover stack bytes go out with the record.
  std::memset(m, 0, sizeof *m);
  m->magic = MESSAGE_MAGIC;
  m->type = MESSAGE_CREATE;
  SetTty(m);
  int nwords = CountWords(nwin->args);
  // Each program word ends before byte 1023, the title before byte 1024.
  int used = PackArgs(m->m.create.args, sizeof m->m.create.args - 1, nwin->args, nwords);
  if (used < 0) {
    Msg(0, "Too many or too long arguments for a window: nothing was sent.");
    return -1;
  }
  m->m.create.argc = nwords;
  const char* title = nwin->title ? nwin->title : "";
  size_t tl = std::strlen(title);
  // used is at most 1023, so an empty title still fits: 1023 + 0 + 1 is exactly 1024. A title of
  // one character would then be refused.
  if (static_cast<size_t>(used) + tl + 1 > sizeof m->m.create.args) {
    Msg(0, "Window title too long: nothing was sent.");
    return -1;
  }
  std::memcpy(m->m.create.args + used, title, tl + 1);
  m->m.create.all_caps = nwin->all_caps;
  m->m.create.flow = nwin->flow;
  m->m.create.login = nwin->login;
  m->m.create.history = nwin->hist_height;
  if (!getcwd(m->m.create.dir, sizeof m->m.create.dir)) {
    Msg(errno, "getcwd");
    return -1;
  }
  if (nwin->term) {
    // Refused here because snprintf would cut the name silently; 32 characters plus the terminator
    // fill the field.
    if (std::strlen(nwin->term) >= sizeof m->m.create.term) {
      Msg(0, "Terminal type too long: nothing was sent.");
      return -1;
    }
    std::snprintf(m->m.create.term, sizeof m->m.create.term, "%s", nwin->term);
  }
  return 0;
}

int MakeCmdMessage(Message* m, char* const* words, int nwords) {
  std::memset(m, 0, sizeof *m);
  m->magic = MESSAGE_MAGIC;
  m->type = MESSAGE_COMMAND;
  SetTty(m);
  if (PackArgs(m->m.command.args, sizeof m->m.command.args - 1, words, nwords) < 0) {
    Msg(0, "Command too long (at most %d words in %d bytes): nothing was sent.", MAXARGS_MSG,
        static_cast<int>(sizeof m->m.command.args - 1));
    return -1;
  }
  m->m.command.argc = nwords;
  std::snprintf(m->m.command.user, sizeof m->m.command.user, "%s", LoginName);
  if (preselect) {
    if (std::strlen(preselect) >= sizeof m->m.command.preselect) {
      Msg(0, "Window name for -p too long: nothing was sent.");
      return -1;
    }
    std::snprintf(m->m.command.preselect, sizeof m->m.command.preselect, "%s", preselect);
  }
  // Informative only: ReceiveMsg overwrites it with the pid of the socket peer.
  m->m.command.pid = getpid();
  return 0;
}

int SendMessageConfirmed(int fd, const Message* m, int passfd, Message* answer) {
  if (SockSendRecord(fd, m, sizeof *m, passfd) < 0) return -1;
  size_t got = 0;
  if (answer) std::memset(answer, 0, sizeof *answer);
  // Closes the sending half only: the server sees the end of the record while its answer can still
  // be read here.
  shutdown(fd, SHUT_WR);
  // One deadline for the whole exchange, so interrupted polls and answers arriving in pieces do
  // not extend the wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(MsgConfirmMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      errno = ETIMEDOUT;
      return -1;
    }
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    // Back to the top, where the expired deadline becomes ETIMEDOUT.
    if (r == 0) continue;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n == 0) {
      // A record that broke off may already hold a valid magic; clearing it keeps AnswerStatus
      // from printing half a text.
      if (answer && got < sizeof *answer) answer->magic = 0;
      return 0;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN) return -1;
    // A record takes at least seven reads of 512 bytes (6 * 512 + 64 = 3136). Bytes beyond it are
    // read and dropped, so that the closing of the connection is still noticed.
    if (n > 0 && answer && got < sizeof *answer) {
      size_t take = std::min(static_cast<size_t>(n), sizeof *answer - got);
      std::memcpy(reinterpret_cast<char*>(answer) + got, buf, take);
      got += take;
      // A connection the server keeps (an attacher of another account)
      // ends its confirmation with the first whole record.
      if (got == sizeof *answer && SignalOfMsg(answer) >= 0) return 0;
    }
  }
}

void MakeSignalMsg(Message* m, int sig) {
  std::memset(m, 0, sizeof *m);
  m->magic = MESSAGE_MAGIC;
  m->type = MESSAGE_SIGNAL;
  // The signal number travels in the pid field of the detach payload.
  m->m.detach.pid = sig;
}

int SignalOfMsg(const Message* m) {
  return m->magic == MESSAGE_MAGIC && m->type == MESSAGE_SIGNAL ? m->m.detach.pid : -1;
}

// Closes conn, so a caller that keeps it in a display must take it out there first. Signal 0 means
// something only over a connection; without one nothing is sent.
void SignalAttacher(int pid, int conn, int sig) {
  if (conn < 0) {
    if (sig) Kill(pid, sig);
    return;
  }
  Message m;
  MakeSignalMsg(&m, sig);
  // Only async-signal-safe calls: the crash handler uses this too.
  ssize_t r = send(conn, &m, sizeof m, MSG_DONTWAIT | MSG_NOSIGNAL);
  (void)r;
  close(conn);
}

void MakeAnswerMsg(Message* m, const char* text) {
  std::memset(m, 0, sizeof *m);
  m->magic = MESSAGE_MAGIC;
  m->type = MESSAGE_ERROR;
  std::snprintf(m->m.message.text, sizeof m->m.message.text, "%s", text);
}

int AnswerStatus(const Message* a) {
  // An answer that never came is all zero and ends here as success.
  if (a->magic != MESSAGE_MAGIC || a->type != MESSAGE_ERROR) return 0;
  const char* text = a->m.message.text;
  size_t n = strnlen(text, sizeof a->m.message.text);
  std::fprintf(stderr, "%.*s\n", static_cast<int>(n), text);
  std::fflush(stderr);
  return 1;
}

int SendCreateMsg(const char* sty, const NewWindow* nwin) {
  AddressSession(sty);
  Message m;
  // Built before connecting, so a request that does not fit never reaches the server.
  if (MakeCreateMsg(&m, nwin) < 0) eexit(1);
  int s = MakeClientSocket(1);
  if (s < 0) eexit(1);
  UniqueFd guard(s);
  if (SendMessageConfirmed(s, &m, -1) < 0) NotTaken(errno);
  return 0;
}

int SendCmdMessage(const char* sty, const char* match, char* const* words, int nwords) {
  int s = -1;
  if (sty) {
    AddressSession(sty);
    s = MakeClientSocket(1);
    if (s < 0) eexit(1);
  } else {
    // Only a single match is used; with several, the connection that may be open is closed before
    // giving up.
    int found = FindSocket(&s, nullptr, nullptr, match);
    if (found == 0) Panic(0, "No plexer session found.");
    if (found > 1) {
      if (s >= 0) close(s);
      Panic(0, "Use -S to specify a session.");
    }
  }
  UniqueFd guard(s);
  Message m;
  if (MakeCmdMessage(&m, words, nwords) < 0) eexit(1);
  Message answer;
  if (SendMessageConfirmed(s, &m, -1, &answer) < 0) NotTaken(errno);
  return AnswerStatus(&answer);
}

// Does not wait for the server to take the record. A null tty becomes an empty field, which
// matches no display or window on the other side.
int SendErrorMsg(const char* tty, const char* text) {
  Message m;
  std::memset(&m, 0, sizeof m);
  m.magic = MESSAGE_MAGIC;
  m.type = MESSAGE_ERROR;
  std::snprintf(m.tty, sizeof m.tty, "%s", tty ? tty : "");
  std::snprintf(m.m.message.text, sizeof m.m.message.text, "%s", text);
  int s = MakeClientSocket(0);
  if (s < 0) return -1;
  int r = SockSendRecord(s, &m, sizeof m, -1);
  close(s);
  return r;
}
