// The single-threaded event scheduler: descriptor events, timeouts and
// always-events, all owned by the objects they serve.
#pragma once

#include <cstdint>
#include <ctime>

struct pollfd;

inline constexpr int EVENT_TIMEOUT = 0;
inline constexpr int EVENT_READ = 1;
inline constexpr int EVENT_WRITE = 2;
inline constexpr int EVENT_ALWAYS = 3;

struct EvTime {
  int64_t tv_sec = 0;
  int64_t tv_usec = 0;
};

struct Event {
  Event* next = nullptr;
  void (*handler)(Event*, void*) = nullptr;
  void* data = nullptr;
  int fd = -1;
  int type = EVENT_TIMEOUT;
  int priority = 0;
  EvTime timeout;
  int queued = 0;
  const int* cond_limit = nullptr;  // gate: eligible while *cond_level < *cond_limit
  const int* cond_level = nullptr;  // null counts as 0
};

// Sets what an event waits for and whom it calls; the gate and timeout stay.
void InitEvent(Event* ev, int type, int fd, void (*handler)(Event*, void*), void* data);

void evenq(Event* ev);
void evdeq(Event* ev);
void SetTimeout(Event* ev, int ms);
// Runs a queued descriptor event whose gate is open without waiting for
// the next pass; for handlers that cope with a descriptor not yet ready.
void evrun_now(Event* ev);
// Moves a queued event behind the others of its priority once the current
// pass has dispatched everything: events that had their turn let the ones
// that waited go first next time.
void evrotate(Event* ev);
Event* calctimo();
[[noreturn]] void sched();

// One pass of the loop; sched() repeats it forever.
void SchedPass();

// Replaceable time source and wait, so that tests never sleep.
using SchedClockFn = EvTime (*)();
using SchedWaitFn = int (*)(pollfd* fds, unsigned long nfds, const timespec* timeout);
EvTime SchedNow();
void SetSchedClock(SchedClockFn fn);  // null restores the time of day
void SetSchedWait(SchedWaitFn fn);    // null restores ppoll

// Forgets every queued event (tests only).
void SchedReset();
