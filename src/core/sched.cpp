/*
 * Runs handlers for ready descriptors, expired timeouts and always-events in one thread. Owners
 * fill in an Event and queue it with evenq, which links it into the timeout list or the descriptor
 * list, ordered by falling priority. Each SchedPass waits until a descriptor is ready or the
 * earliest timeout is due, then walks the descriptor list and applies the rotations asked for.
 * Handlers may queue and dequeue events during the walk, and nextev keeps it valid when they do.
 */
#include "core/sched.h"

#include <poll.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/report.h"


namespace {

Event* tevs = nullptr;
Event* ioevs = nullptr;
Event* nextev = nullptr;

EvTime TimeOfDay() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return {tv.tv_sec, tv.tv_usec};
}

int PollWait(pollfd* fds, unsigned long nfds, const timespec* timeout) {
  return ppoll(fds, nfds, timeout, nullptr);
}

SchedClockFn clock_fn = TimeOfDay;
SchedWaitFn wait_fn = PollWait;

bool GateOpen(const Event* ev) {
  if (!ev->cond_limit) return true;
  int level = ev->cond_level ? *ev->cond_level : 0;
  return level < *ev->cond_limit;
}

// Ready descriptors as select would report them: one bit per descriptor
// and set.  Kept between passes so that the loop allocates only when it
// meets a larger descriptor or more events than ever before.
struct ReadySet {
  std::vector<uint64_t> bits;
  void Clear() { std::fill(bits.begin(), bits.end(), 0); }
  bool Set(int fd) {  // true when newly set
    size_t w = static_cast<size_t>(fd) / 64;
    if (w >= bits.size()) bits.resize(w + 1, 0);
    uint64_t m = uint64_t{1} << (fd % 64);
    if (bits[w] & m) return false;
    bits[w] |= m;
    return true;
  }
  bool Has(int fd) const {
    if (fd < 0) return false;
    size_t w = static_cast<size_t>(fd) / 64;
    return w < bits.size() && (bits[w] >> (fd % 64)) & 1;
  }
};

std::vector<pollfd> pfds;
ReadySet rset, wset;
std::vector<Event*> rotations;  // in the order asked, applied after dispatch

Event** ListFor(Event* ev) { return ev->type == EVENT_TIMEOUT ? &tevs : &ioevs; }

}  // namespace

EvTime SchedNow() { return clock_fn(); }
void SetSchedClock(SchedClockFn fn) { clock_fn = fn ? fn : TimeOfDay; }
void SetSchedWait(SchedWaitFn fn) { wait_fn = fn ? fn : PollWait; }

void SchedReset() {
  for (Event** list : {&tevs, &ioevs}) {
    while (*list) {
      Event* ev = *list;
      *list = ev->next;
      ev->next = nullptr;
      ev->queued = 0;
    }
  }
  nextev = nullptr;
  rotations.clear();
}

void InitEvent(Event* ev, int type, int fd, void (*handler)(Event*, void*), void* data) {
  ev->type = type;
  ev->fd = fd;
  ev->handler = handler;
  ev->data = data;
}

void evenq(Event* ev) {
  // Type picks the list and priority the place in it, so both must be set before queueing and stay
  // unchanged until evdeq, which searches the list for the current type.
  if (ev->queued) return;
  Event** pp = ListFor(ev);
  while (*pp && (*pp)->priority >= ev->priority) pp = &(*pp)->next;
  ev->next = *pp;
  *pp = ev;
  ev->queued = 1;
}

void evdeq(Event* ev) {
  if (!ev->queued) return;
  for (Event** pp = ListFor(ev); *pp; pp = &(*pp)->next) {
    if (*pp == ev) {
      *pp = ev->next;
      break;
    }
  }
  // A handler may dequeue the event SchedPass would visit next; moving nextev on keeps the walk
  // off an event that may be freed.
  if (nextev == ev) nextev = ev->next;
  ev->next = nullptr;
  ev->queued = 0;
  std::erase(rotations, ev);  // its owner may free it now
}

void evrotate(Event* ev) {
  if (ev->queued && std::find(rotations.begin(), rotations.end(), ev) == rotations.end()) rotations.push_back(ev);
}

void evrun_now(Event* ev) {
  if (!ev->queued || ev->fd < 0 || ev->type == EVENT_TIMEOUT || !GateOpen(ev)) return;
  ev->handler(ev, ev->data);
}

void SetTimeout(Event* ev, int ms) {
  EvTime now = SchedNow();
  ev->timeout.tv_sec = now.tv_sec + ms / 1000;
  ev->timeout.tv_usec = now.tv_usec + static_cast<int64_t>(ms % 1000) * 1000;
  // With now at 10 s 700000 us, 1500 ms first gives 11 s 1200000 us, which carries to 12 s 200000
  // us.
  if (ev->timeout.tv_usec >= 1000000) {
    ev->timeout.tv_usec -= 1000000;
    ev->timeout.tv_sec++;
  }
}

Event* calctimo() {
  Event* min = nullptr;
  // The list is ordered by priority and not by time, so all of it is scanned; on equal times the
  // earlier entry wins.
  for (Event* ev = tevs; ev; ev = ev->next) {
    if (!min || ev->timeout.tv_sec < min->timeout.tv_sec ||
        (ev->timeout.tv_sec == min->timeout.tv_sec && ev->timeout.tv_usec < min->timeout.tv_usec))
      min = ev;
  }
  return min;
}

void SchedPass() {
  Event* timeoutev = calctimo();
  timespec wait{};
  if (timeoutev) {
    EvTime now = SchedNow();
    int64_t sec = timeoutev->timeout.tv_sec - now.tv_sec;
    int64_t usec = timeoutev->timeout.tv_usec - now.tv_usec;
    // Borrows a second: due at 12 s 200000 us, now 10 s 700000 us, gives 2 s -500000 us and so 1 s
    // 500000 us.
    if (usec < 0) {
      usec += 1000000;
      sec--;
    }
    if (sec < 0) sec = usec = 0;
    wait.tv_sec = static_cast<time_t>(sec);
    wait.tv_nsec = static_cast<long>(usec * 1000);
  }

  pfds.clear();
  for (Event* ev = ioevs; ev; ev = ev->next) {
    if (ev->type == EVENT_ALWAYS || !GateOpen(ev)) continue;
    short want = ev->type == EVENT_READ ? POLLIN : POLLOUT;
    pfds.push_back(pollfd{ev->fd, want, 0});
  }

  // A null timeout waits without limit; queued always-events do not shorten the wait.
  int nsel = wait_fn(pfds.data(), pfds.size(), timeoutev ? &wait : nullptr);
  rset.Clear();
  wset.Clear();
  if (nsel < 0) {
    if (errno != EINTR) Panic(errno, "select");
    nsel = 0;
  } else if (nsel == 0) {
    if (timeoutev) {
      // Dequeued before the call so that the handler can queue it again. A timeout fires only in a
      // pass where no descriptor was ready.
      evdeq(timeoutev);
      timeoutev->handler(timeoutev, timeoutev->data);
    }
  } else {
    // poll counts pollfd entries; select counts descriptors per set.
    nsel = 0;
    for (const pollfd& p : pfds) {
      if (!p.revents) continue;
      if (p.revents & POLLNVAL) {
        errno = EBADF;
        Panic(errno, "select");
      }
      // Hangup and error count as ready, so the handler meets them in its own read or write.
      bool readable = (p.events & POLLIN) && (p.revents & (POLLIN | POLLHUP | POLLERR));
      bool writable = (p.events & POLLOUT) && (p.revents & (POLLOUT | POLLHUP | POLLERR));
      if (readable && rset.Set(p.fd)) nsel++;
      if (writable && wset.Set(p.fd)) nsel++;
    }
  }

  for (Event* ev = ioevs; ev; ev = nextev) {
    nextev = ev->next;
    if (ev->type != EVENT_ALWAYS) {
      const ReadySet& set = ev->type == EVENT_READ ? rset : wset;
      if (nsel <= 0 || !set.Has(ev->fd)) continue;
      nsel--;
    }
    // Checked again because a handler earlier in this pass may have changed the level since
    // polling.
    if (!GateOpen(ev)) continue;
    ev->handler(ev, ev->data);
  }
  nextev = nullptr;
  // Taken one by one: evdeq drops an event from the list it walks.
  while (!rotations.empty()) {
    Event* ev = rotations.front();
    evdeq(ev);
    evenq(ev);
  }
}

void sched() {
  for (;;) SchedPass();
}
