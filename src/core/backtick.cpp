/*
 * Runs commands and keeps a line of their output as text for display. An entry with neither
 * lifespan nor tick has its command started at once and left running, each read that completes a
 * line replacing the result. The others are started by runbacktick when their result has expired,
 * and the last line counts once the output ends. Reading is driven by events, so callers get the
 * previous result while a command is still at work.
 */
#include "core/backtick.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/misc.h"
#include "core/report.h"
#include "core/winmsg.h"
#include "vt/ansi.h"
#include "vt/notice.h"
#include "windows/procio.h"

backtick* backticks = nullptr;

namespace {

bool OnDemand(const backtick* bt) { return bt->lifespan || bt->tick; }

void SetResult(backtick* bt, const char* s, int n) {
  if (n >= BACKTICK_BUF) n = BACKTICK_BUF - 1;
  std::memcpy(bt->result, s, static_cast<size_t>(n));
  bt->result[n] = 0;
  backtick_filter(bt);
}

// Stops reading the command; with kill_sig, the command is signalled too.
void StopCommand(backtick* bt, int kill_sig) {
  // Both events leave the queue before the descriptor is closed and before setbacktick may delete
  // the entry they point to.
  evdeq(&bt->ev);
  evdeq(&bt->run_timer);
  if (bt->ev.fd >= 0) {
    // A negative number signals the whole process group. The test for more than 1 matters: 0 would
    // mean the server's own group, and -1 every process it may signal.
    if (kill_sig && bt->pgrp > 1) kill(-bt->pgrp, kill_sig);
    close(bt->ev.fd);
  }
  bt->ev.fd = -1;
  bt->pgrp = 0;
  bt->buf_fill = 0;
}

void run_timer_fn(Event*, void* data) {
  auto* bt = static_cast<backtick*>(data);
  // An on-demand command that overruns its time is killed; the old result stays.
  StopCommand(bt, SIGKILL);
}

int StartCommand(backtick* bt) {
  pid_t pgrp = 0;
  int fd = readpipe(bt->command_argv, &pgrp);
  if (fd < 0) return -1;
  // backtick_fn runs from the event loop, so a read there must not block.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  bt->pgrp = pgrp;
  bt->buf_fill = 0;
  bt->ev.fd = fd;
  bt->ev.type = EVENT_READ;
  bt->ev.handler = backtick_fn;
  bt->ev.data = bt;
  evenq(&bt->ev);
  return 0;
}

// On-demand output: only the last line matters.
void KeepLastLine(backtick* bt) {
  char* b = bt->buf;
  int n = bt->buf_fill;
  // A newline at the very end closes the last line and doesn't start another. "a\nb\n" gives end 3
  // and start 2, and "b\n" is kept.
  int end = n > 0 && b[n - 1] == '\n' ? n - 1 : n;
  int start = end;
  while (start > 0 && b[start - 1] != '\n') start--;
  if (start > 0) {
    std::memmove(b, b + start, static_cast<size_t>(n - start));
    bt->buf_fill = n - start;
  }
}

}  // namespace

char** CopyArgv(const char* const* argv) {
  int n = 0;
  while (argv && argv[n]) n++;
  // The extra zeroed slot is the closing null pointer; a null argv gives an empty list.
  auto** v = static_cast<char**>(std::calloc(static_cast<size_t>(n) + 1, sizeof(char*)));
  if (!v) Panic(0, "Out of memory.");
  for (int i = 0; i < n; i++) v[i] = SaveStr(argv[i]);
  return v;
}

void FreeArgv(char** argv) {
  if (!argv) return;
  for (char** a = argv; *a; a++) std::free(*a);
  std::free(argv);
}

backtick* FindBacktick(int id) {
  for (backtick* bt = backticks; bt; bt = bt->next)
    if (bt->id == id) return bt;
  return nullptr;
}

// Takes over argv, freeing it even when no entry can be made. A null argv removes the entry. An
// existing entry is stopped and reused in its place in the list.
int setbacktick(int id, int lifespan, int tick, char** argv) {
  backtick** btp = &backticks;
  while (*btp && (*btp)->id != id) btp = &(*btp)->next;
  backtick* bt = *btp;
  if (bt) {
    StopCommand(bt, SIGTERM);
    FreeArgv(bt->command_argv);
    bt->command_argv = nullptr;
    if (!argv) {
      *btp = bt->next;
      delete bt;
      return 0;
    }
  } else {
    if (!argv) return 0;
    bt = new (std::nothrow) backtick;
    if (!bt) {
      FreeArgv(argv);
      Msg(0, "Out of memory.");
      return -1;
    }
    *btp = bt;
  }
  bt->id = id;
  bt->lifespan = lifespan < 0 ? 0 : lifespan;
  bt->tick = tick < 0 ? 0 : tick;
  bt->command_argv = argv;
  bt->result[0] = 0;
  bt->valid_until = 0;
  bt->buf_fill = 0;
  InitEvent(&bt->run_timer, EVENT_TIMEOUT, -1, run_timer_fn, bt);
  if (!OnDemand(bt)) return StartCommand(bt);
  return 0;
}

const char* runbacktick(backtick* bt, int* interval, time_t now) {
  // *interval ends up as the shortest tick among the entries asked, 0 meaning none so far.
  if (bt->tick && (!*interval || bt->tick < *interval)) *interval = bt->tick;
  if (!OnDemand(bt)) return bt->result;
  // An open descriptor means the last run hasn't finished, so an entry never has two commands at
  // once.
  if (now >= bt->valid_until && bt->ev.fd < 0) {
    int limit = bt->lifespan > BACKTICK_MIN_RUN ? bt->lifespan : BACKTICK_MIN_RUN;
    if (StartCommand(bt) == 0) {
      // The lifetime counts from the start of the command, not from the arrival of its output.
      bt->valid_until = now + bt->lifespan;
      SetTimeout(&bt->run_timer, limit * 1000);
      evenq(&bt->run_timer);
    } else {
      bt->valid_until = now + limit;  // one report per attempt, not one per redraw
    }
  }
  return bt->result;
}

void backtick_fn(Event* ev, void* data) {
  auto* bt = static_cast<backtick*>(data);
  if (bt->buf_fill >= BACKTICK_BUF) {
    // A full buffer without a usable line end keeps only its last 128 bytes, so there is always
    // room to read and a read of 0 can only mean the end.
    std::memmove(bt->buf, bt->buf + BACKTICK_BUF - 128, 128);
    bt->buf_fill = 128;
  }
  int old = bt->buf_fill;
  ssize_t n = read(ev->fd, bt->buf + old, static_cast<size_t>(BACKTICK_BUF - old));
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  // End of output or a read error. On demand, what was gathered becomes the result, even without a
  // closing newline; a continuous command just stops and its last line stays.
  if (n <= 0) {
    if (OnDemand(bt)) {
      int len = bt->buf_fill;
      if (len > 0 && bt->buf[len - 1] == '\n') len--;
      SetResult(bt, bt->buf, len);
      StopCommand(bt, 0);
      WindowChanged(nullptr, '`');
    } else {
      StopCommand(bt, 0);
    }
    return;
  }
  bt->buf_fill += static_cast<int>(n);
  if (OnDemand(bt)) {
    KeepLastLine(bt);
    return;
  }
  int last_nl = -1;
  // Only the new bytes need looking at, since complete lines are taken out of the buffer after
  // each read.
  for (int i = bt->buf_fill - 1; i >= old; i--)
    if (bt->buf[i] == '\n') {
      last_nl = i;
      break;
    }
  if (last_nl < 0) return;
  // Of several lines in one read only the last complete one is shown. "ab\ncd\nef" has last_nl 5
  // and start 3: the result is "cd", and "ef" waits for its newline.
  int start = last_nl;
  while (start > 0 && bt->buf[start - 1] != '\n') start--;
  SetResult(bt, bt->buf + start, last_nl - start);
  bt->buf_fill -= last_nl + 1;
  std::memmove(bt->buf, bt->buf + last_nl + 1, static_cast<size_t>(bt->buf_fill));
  WindowChanged(nullptr, '`');
}

void backtick_filter(backtick* bt) {
  unsigned char* d = reinterpret_cast<unsigned char*>(bt->result);
  // Filters in place: at most one byte is written for each one read, so d never passes s. Tabs
  // become spaces, and control bytes other than 5 are dropped.
  for (const unsigned char* s = d; *s; s++) {
    if (*s == '\t')
      *d++ = ' ';
    else if (*s == 5 || *s >= 32)
      *d++ = *s;
  }
  *d = 0;
}

const char* BacktickText(int id, int* interval, time_t now) {
  backtick* bt = FindBacktick(id);
  return bt ? runbacktick(bt, interval, now) : nullptr;
}
