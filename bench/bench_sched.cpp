// One scheduler pass over many queued events, as a session with many
// windows and displays has them.
#include <benchmark/benchmark.h>
#include <poll.h>

#include <vector>

#include "core/sched.h"

namespace {

// Times SchedPass over n queued events with the wait replaced by ReadyHalf, which returns at once
// and marks even-numbered entries ready for whatever they asked. The handler just counts calls.
int ReadyHalf(pollfd* fds, unsigned long n, const timespec*) {
  int count = 0;
  for (unsigned long i = 0; i < n; i++) {
    fds[i].revents = (i % 2 == 0) ? fds[i].events : 0;
    count += fds[i].revents != 0;
  }
  return count;
}

int calls;
void Handler(Event*, void*) { calls++; }

void BM_SchedPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<Event> evs(static_cast<size_t>(n));
  int limit = 1, level = 0;
  for (int i = 0; i < n; i++) {
    Event& ev = evs[static_cast<size_t>(i)];
    ev.handler = Handler;
    // Neighbours share a descriptor: events 0 and 1 read and write 100. Every tenth, such as 9, is
    // EVENT_ALWAYS instead.
    ev.type = i % 10 == 9 ? EVENT_ALWAYS : (i % 2 ? EVENT_WRITE : EVENT_READ);
    ev.fd = 100 + i / 2;
    ev.priority = i % 3;
    if (i % 4 == 0) {
      ev.cond_limit = &limit;
      ev.cond_level = &level;
    }
    evenq(&ev);
  }
  SetSchedWait(ReadyHalf);
  for (auto _ : state) SchedPass();
  state.SetItemsProcessed(state.iterations() * n);
  SetSchedWait(nullptr);
  // The queued events live in evs, so the queue is reset before the vector goes away.
  SchedReset();
}
BENCHMARK(BM_SchedPass)->Arg(16)->Arg(256)->Arg(4096);

}  // namespace
