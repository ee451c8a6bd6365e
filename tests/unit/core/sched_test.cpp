/*
 * Drives the event scheduler one pass at a time with a fake clock and a scripted wait, so that
 * timeouts and ready descriptors need no real delay. A test fills in Named events, queues them,
 * sets what the next wait reports and calls SchedPass; the shared handler Record appends names to
 * trace, whose order is then compared. The clock, script and trace are globals which the fixture
 * resets before each test. The last test puts the real wait back and uses a pipe.
 */
#include "core/sched.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

EvTime fake_now;
EvTime FakeClock() { return fake_now; }

// What the next wait reports: -1 with EINTR, 0 (ran out), or these fds ready.
struct WaitScript {
  int result = 0;
  std::vector<std::pair<int, short>> ready;
  // Null when the wait had no time limit; otherwise it points at timeout_copy, because the
  // caller's timespec may be gone once the pass is over.
  const timespec* last_timeout = nullptr;
  timespec timeout_copy{};
  std::vector<int> polled_fds;
};
WaitScript script;

// Stands in for the poll call: it records the time limit and the descriptors, then marks the
// entries whose descriptor and requested events match the script. A negative result simulates an
// interrupting signal; otherwise the returned count comes from the matches in ready and not from
// result.
int FakeWait(pollfd* fds, unsigned long n, const timespec* timeout) {
  script.last_timeout = timeout ? &script.timeout_copy : nullptr;
  if (timeout) script.timeout_copy = *timeout;
  script.polled_fds.clear();
  for (unsigned long i = 0; i < n; i++) script.polled_fds.push_back(fds[i].fd);
  if (script.result < 0) {
    errno = EINTR;
    return -1;
  }
  int count = 0;
  for (unsigned long i = 0; i < n; i++) {
    fds[i].revents = 0;
    for (auto [fd, ev] : script.ready)
      if (fds[i].fd == fd && (fds[i].events & ev)) fds[i].revents = ev;
    if (fds[i].revents) count++;
  }
  return count;
}

std::string trace;

// An event with a name and a list of things its handler does to the queue. ev.data points back at
// the structure itself, so it must not be moved or copied after Init.
struct Named {
  Event ev;
  std::string name;
  Event* deq_on_call = nullptr;  // dequeued by this handler
  Event* enq_on_call = nullptr;  // queued by this handler
  bool rotate_on_call = false;    // asks (twice) to go behind its peers
};

void Record(Event*, void* data) {
  auto* n = static_cast<Named*>(data);
  // The name is recorded before the queue is touched, and dequeuing comes before queuing. A
  // handler can thus remove its own event and then add another.
  trace += n->name + " ";
  if (n->deq_on_call) evdeq(n->deq_on_call);
  if (n->enq_on_call) evenq(n->enq_on_call);
  if (n->rotate_on_call) {
    evrotate(&n->ev);
    evrotate(&n->ev);
  }
}

// Fills in the event but does not queue it, and leaves the timeout for SetTimeout. The default
// descriptor -1 suits timeout and always events.
void Init(Named& n, const char* name, int type, int fd = -1, int prio = 0) {
  n.name = name;
  n.ev.type = type;
  n.ev.fd = fd;
  n.ev.priority = prio;
  n.ev.handler = Record;
  n.ev.data = &n;
}

class SchedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SchedReset();
    fake_now = {1000, 0};
    script = {};
    trace.clear();
    // The fake clock has to be in place before a test calls SetTimeout, which computes an absolute
    // expiry from the current time.
    SetSchedClock(FakeClock);
    SetSchedWait(FakeWait);
  }
  // Events outlive each test body until TearDown has unlinked them.
  Named n[6];
  void TearDown() override {
    SchedReset();
    SetSchedClock(nullptr);
    SetSchedWait(nullptr);
  }
};

TEST_F(SchedTest, SetTimeoutCarriesMicroseconds) {
  Event ev;
  fake_now = {50, 600000};
  // 1500 ms after 50.6 s is 52.1 s: the microseconds add up to 1100000, so one second is carried.
  // 250 ms gives 850000 without a carry.
  SetTimeout(&ev, 1500);
  EXPECT_EQ(ev.timeout.tv_sec, 52);
  EXPECT_EQ(ev.timeout.tv_usec, 100000);
  SetTimeout(&ev, 250);
  EXPECT_EQ(ev.timeout.tv_sec, 50);
  EXPECT_EQ(ev.timeout.tv_usec, 850000);
}

TEST_F(SchedTest, OneTimeoutPerPassEqualExpiryInQueueOrder) {
  Named& a = n[0];
  Named& b = n[1];
  Init(a, "a", EVENT_TIMEOUT);
  Init(b, "b", EVENT_TIMEOUT);
  SetTimeout(&a.ev, 100);
  SetTimeout(&b.ev, 100);
  evenq(&a.ev);
  evenq(&b.ev);
  // Equal expiry times leave the choice to queue order, so a comes first. A fired timeout leaves
  // the queue, which lets the second pass reach b.
  EXPECT_EQ(calctimo(), &a.ev);
  SchedPass();
  EXPECT_EQ(trace, "a ");
  EXPECT_FALSE(a.ev.queued);
  EXPECT_TRUE(b.ev.queued);
  SchedPass();
  EXPECT_EQ(trace, "a b ");
}

TEST_F(SchedTest, WaitTimeFromEarliestTimeoutAndZeroWhenPast) {
  Named& a = n[0];
  Named& b = n[1];
  Init(a, "a", EVENT_TIMEOUT);
  Init(b, "b", EVENT_TIMEOUT);
  SetTimeout(&a.ev, 2500);
  SetTimeout(&b.ev, 700);
  evenq(&a.ev);
  evenq(&b.ev);
  // The timeouts were set at 1000 s, so b expires at 1000.7 s. At 1000.2 s that leaves 0.5 s, or
  // 500000000 ns, although a was queued first.
  fake_now = {1000, 200000};
  script.result = 1;
  script.ready = {{7, POLLIN}};  // something else is ready: no timeout fires
  Named& r = n[2];
  Init(r, "r", EVENT_READ, 7);
  evenq(&r.ev);
  SchedPass();
  ASSERT_NE(script.last_timeout, nullptr);
  EXPECT_EQ(script.timeout_copy.tv_sec, 0);
  EXPECT_EQ(script.timeout_copy.tv_nsec, 500000000);
  EXPECT_EQ(trace, "r ");
  EXPECT_TRUE(b.ev.queued);

  fake_now = {2000, 0};  // both expired long ago
  script.ready.clear();
  trace.clear();
  // The wait is now zero rather than negative, and b fires first because it expired earlier.
  SchedPass();
  EXPECT_EQ(script.timeout_copy.tv_sec, 0);
  EXPECT_EQ(script.timeout_copy.tv_nsec, 0);
  EXPECT_EQ(trace, "b ");
}

TEST_F(SchedTest, NoTimeoutEventMeansNoTimeLimit) {
  Named& r = n[0];
  Init(r, "r", EVENT_READ, 3);
  evenq(&r.ev);
  script.ready = {{3, POLLIN}};
  SchedPass();
  EXPECT_EQ(script.last_timeout, nullptr);
  EXPECT_EQ(trace, "r ");
}

// The always events are queued from lowest to highest priority, the reverse of the order expected,
// so the trace can only come from sorting by priority.
TEST_F(SchedTest, AlwaysEventsRunAfterTimeoutInPriorityOrder) {
  Named& t = n[0];
  Named& low = n[1];
  Named& high = n[2];
  Named& mid = n[3];
  Init(t, "t", EVENT_TIMEOUT);
  Init(low, "serv", EVENT_ALWAYS, -1, -10);
  Init(mid, "mid", EVENT_ALWAYS, -1, 0);
  Init(high, "high", EVENT_ALWAYS, -1, 5);
  SetTimeout(&t.ev, 0);
  evenq(&t.ev);
  evenq(&low.ev);
  evenq(&mid.ev);
  evenq(&high.ev);
  SchedPass();
  EXPECT_EQ(trace, "t high mid serv ");
}

TEST_F(SchedTest, InterruptedWaitRunsAlwaysEventsButNoTimeout) {
  Named& t = n[0];
  Named& a = n[1];
  Named& r = n[2];
  Init(t, "t", EVENT_TIMEOUT);
  Init(a, "a", EVENT_ALWAYS);
  Init(r, "r", EVENT_READ, 4);
  SetTimeout(&t.ev, 0);
  evenq(&t.ev);
  evenq(&a.ev);
  evenq(&r.ev);
  // t has already expired, yet an interrupted wait does not fire it. It stays queued for a later
  // pass, while the always event still runs.
  script.result = -1;
  SchedPass();
  EXPECT_EQ(trace, "a ");
  EXPECT_TRUE(t.ev.queued);
}

TEST_F(SchedTest, DequeuedSuccessorIsNotCalledQueuedOneLaterIs) {
  Named& a = n[0];
  Named& b = n[1];
  Named& c = n[2];
  Named& d = n[3];
  Named& e = n[4];
  Init(a, "a", EVENT_READ, 5);
  Init(b, "b", EVENT_READ, 6);
  Init(c, "c", EVENT_ALWAYS);
  Init(e, "e", EVENT_ALWAYS, -1, -1);
  Init(d, "d", EVENT_ALWAYS, -1, -5);
  // Both descriptors are reported ready by the same wait, but a removes b before its turn, so the
  // pass must not follow a remembered pointer to b.
  a.deq_on_call = &b.ev;
  c.enq_on_call = &d.ev;  // lands after e, beyond the current position
  evenq(&a.ev);
  evenq(&b.ev);
  evenq(&c.ev);
  evenq(&e.ev);
  script.ready = {{5, POLLIN}, {6, POLLIN}};
  SchedPass();
  EXPECT_EQ(trace, "a c e d ");
  EXPECT_FALSE(b.ev.queued);
}

TEST_F(SchedTest, HandlerMayDequeueItselfAndEventQueuedAheadWaits) {
  Named& a = n[0];
  Named& b = n[1];
  Named& early = n[2];
  Init(a, "a", EVENT_ALWAYS, -1, 0);
  Init(early, "early", EVENT_ALWAYS, -1, 9);
  Init(b, "b", EVENT_ALWAYS, -1, -1);
  a.deq_on_call = &a.ev;
  // a removes itself before it queues early, so the pass has to go on to b from an event that is
  // no longer linked. early has priority 9 and lands ahead of the current position; it first runs
  // in the second pass.
  a.enq_on_call = &early.ev;  // lands before a: not visited this pass
  evenq(&a.ev);
  evenq(&b.ev);
  SchedPass();
  EXPECT_EQ(trace, "a b ");
  trace.clear();
  SchedPass();
  EXPECT_EQ(trace, "early b ");
}

TEST_F(SchedTest, GateKeepsEventOutOfWaitAndDispatch) {
  Named& r = n[0];
  Init(r, "r", EVENT_READ, 8);
  int limit = 10, level = 10;
  // The event takes part only while the limit is greater than the level: 10 against 10 holds it
  // back, 9 lets it through. While held back, its descriptor is not even handed to the wait.
  r.ev.cond_limit = &limit;
  r.ev.cond_level = &level;
  evenq(&r.ev);
  script.ready = {{8, POLLIN}};
  SchedPass();
  EXPECT_TRUE(script.polled_fds.empty());
  EXPECT_EQ(trace, "");
  level = 9;
  SchedPass();
  EXPECT_EQ(script.polled_fds, std::vector<int>{8});
  EXPECT_EQ(trace, "r ");
  // Without a level the comparison is 0 against 0, which is equal and therefore held back again.
  r.ev.cond_level = nullptr;  // counts as 0
  limit = 0;
  trace.clear();
  SchedPass();
  EXPECT_EQ(trace, "");
}

TEST_F(SchedTest, ReadAndWriteEventsMatchTheirOwnSet) {
  Named& rd = n[0];
  Named& wr = n[1];
  Init(rd, "rd", EVENT_READ, 9);
  Init(wr, "wr", EVENT_WRITE, 9);
  evenq(&rd.ev);
  evenq(&wr.ev);
  // Both events watch descriptor 9, but just writing is reported, so the reader must stay silent.
  script.ready = {{9, POLLOUT}};
  SchedPass();
  EXPECT_EQ(trace, "wr ");
}

TEST_F(SchedTest, EnqueueOrdersByPriorityThenArrivalAndIsIdempotent) {
  Named& a = n[0];
  Named& b = n[1];
  Named& c = n[2];
  Named& d = n[3];
  Init(a, "a", EVENT_ALWAYS, -1, 0);
  Init(b, "b", EVENT_ALWAYS, -1, 1);
  Init(c, "c", EVENT_ALWAYS, -1, 0);
  Init(d, "d", EVENT_ALWAYS, -1, -10);
  evenq(&d.ev);
  evenq(&a.ev);
  evenq(&b.ev);
  evenq(&c.ev);
  // Queuing a second time must not move a behind c, which arrived after it. The repeated evdeq of
  // d below must likewise do nothing.
  evenq(&a.ev);
  evdeq(&d.ev);
  evdeq(&d.ev);
  evenq(&d.ev);
  SchedPass();
  EXPECT_EQ(trace, "b a c d ");
}

// A rotated event is called once in its pass and goes behind the others of
// its priority afterwards, in the order asked; one dequeued in the
// meantime stays out.
TEST_F(SchedTest, RotatedEventsGoBehindTheirPeersAfterThePass) {
  Named& a = n[0];
  Named& b = n[1];
  Named& c = n[2];
  Named& gone = n[3];
  Named& low = n[4];
  Init(a, "a", EVENT_READ, 5);
  Init(b, "b", EVENT_READ, 6);
  Init(c, "c", EVENT_ALWAYS);
  Init(gone, "gone", EVENT_ALWAYS);
  Init(low, "low", EVENT_ALWAYS, -1, -10);
  a.rotate_on_call = c.rotate_on_call = gone.rotate_on_call = true;
  // low runs last and removes gone after gone has asked to rotate; the pending request must not
  // bring it back.
  low.deq_on_call = &gone.ev;
  for (Named* e : {&a, &b, &c, &gone, &low}) evenq(&e->ev);
  script.ready = {{5, POLLIN}, {6, POLLIN}};
  SchedPass();
  EXPECT_EQ(trace, "a b c gone low ");
  EXPECT_FALSE(gone.ev.queued);
  trace.clear();
  a.rotate_on_call = c.rotate_on_call = false;
  SchedPass();
  // a and c moved behind b in the order they asked. The descriptors handed to the wait follow the
  // new queue order too, 6 before 5.
  EXPECT_EQ(trace, "b a c low ");
  EXPECT_EQ(script.polled_fds, (std::vector<int>{6, 5}));
}

TEST_F(SchedTest, RealPollReportsAPipe) {
  // Back to the real wait, which has no time limit here; the byte written before the pass makes it
  // return at once.
  SetSchedWait(nullptr);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  Named& r = n[0];
  Init(r, "r", EVENT_READ, p[0]);
  evenq(&r.ev);
  ASSERT_EQ(write(p[1], "x", 1), 1);
  SchedPass();
  EXPECT_EQ(trace, "r ");
  close(p[0]);
  close(p[1]);
}

}  // namespace
