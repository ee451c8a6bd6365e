// The server's side of connections: partial records, peer credentials,
// passed descriptors and bounded connection lifetimes.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/sched.h"
#include "link/sockio.h"
#include "link_test_util.h"

namespace {

constexpr size_t kRec = 3120;

struct Got {
  std::string data;
  PeerCred peer;
  int fd = -1;
};

struct Collector {
  std::vector<Got> got;
  SockServer* stop_on_record = nullptr;  // the handler stops this server
};

void Collect(SockRecord* r, void* data) {
  auto* c = static_cast<Collector*>(data);
  c->got.push_back({std::string(r->data, r->len), r->peer, r->fd});
  if (c->stop_on_record) SockServerStop(c->stop_on_record);
}

std::string Record(char fill) { return std::string(kRec, fill); }

EvTime fake_now{1000, 0};
EvTime FakeClock() { return fake_now; }

class SockIoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SchedReset();
    SetSchedClock(FakeClock);
    fake_now = {1000, 0};
    server.recsize = kRec;
    server.handler = Collect;
    server.data = &col;
  }
  void TearDown() override {
    SockServerStop(&server);
    for (const Got& g : col.got)
      if (g.fd >= 0) close(g.fd);
    for (int fd : clients) close(fd);
    SetSchedClock(nullptr);
    SchedReset();
  }
  // A connected pair: the server adopts one end, the test writes the other.
  int Client() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    EXPECT_EQ(SockServerAdopt(&server, sv[0]), 0);
    clients.push_back(sv[1]);
    return sv[1];
  }
  // Reads the connection until nothing more comes without blocking.
  void Drain(SockConn* c) {
    while (Readable(c->fd, 0))
      if (SockConnRead(c) < 0) return;
  }

  SockServer server;
  Collector col;
  std::vector<int> clients;
};

TEST_F(SockIoTest, PartialRecordsAreCollectedUntilComplete) {
  int c = Client();
  SockConn* conn = server.conns;
  std::string rec = Record('a');
  ASSERT_EQ(write(c, rec.data(), 10), 10);
  ASSERT_TRUE(Readable(conn->fd));
  EXPECT_EQ(SockConnRead(conn), 0);
  EXPECT_TRUE(col.got.empty());
  EXPECT_EQ(SockConnRead(conn), 0);  // nothing more yet: no blocking, no record
  ASSERT_EQ(write(c, rec.data() + 10, kRec - 10), static_cast<ssize_t>(kRec - 10));
  Drain(conn);
  ASSERT_EQ(col.got.size(), 1u);
  EXPECT_EQ(col.got[0].data, rec);
  EXPECT_EQ(col.got[0].peer.pid, getpid());
  EXPECT_EQ(col.got[0].peer.uid, getuid());
  EXPECT_EQ(col.got[0].fd, -1);
}

TEST_F(SockIoTest, RecordsWrittenTogetherAreDeliveredSeparately) {
  int c = Client();
  std::string two = Record('x') + Record('y') + "zz";
  ASSERT_EQ(write(c, two.data(), two.size()), static_cast<ssize_t>(two.size()));
  Drain(server.conns);
  ASSERT_EQ(col.got.size(), 2u);
  EXPECT_EQ(col.got[0].data, Record('x'));
  EXPECT_EQ(col.got[1].data, Record('y'));
  // The connection ends with two stray bytes: reported as a short record.
  close(c);
  clients.clear();
  Drain(server.conns);
  ASSERT_EQ(col.got.size(), 3u);
  EXPECT_EQ(col.got[2].data, "zz");
  EXPECT_EQ(server.nconns, 0);
}

TEST_F(SockIoTest, AClientThatStallsHalfWayDoesNotHoldUpOthers) {
  int slow = Client();
  SockConn* slow_conn = server.conns;
  int fast = Client();
  SockConn* fast_conn = server.conns;
  ASSERT_EQ(write(slow, "half", 4), 4);
  Drain(slow_conn);
  std::string rec = Record('f');
  ASSERT_EQ(write(fast, rec.data(), rec.size()), static_cast<ssize_t>(rec.size()));
  Drain(fast_conn);
  ASSERT_EQ(col.got.size(), 1u);
  EXPECT_EQ(col.got[0].data, rec);

  // Its lifetime runs out: the partial record is reported, the connection closed.
  fake_now.tv_sec += SOCK_CONN_LIFETIME_MS / 1000 - 1;
  SockServerExpire(&server);
  EXPECT_EQ(server.nconns, 2);
  fake_now.tv_sec += 2;
  SockServerExpire(&server);
  // Both outlived their time; only the stalled one had bytes to report.
  ASSERT_EQ(col.got.size(), 2u);
  EXPECT_EQ(col.got[1].data, "half");
  EXPECT_EQ(server.nconns, 0);
  char b;
  EXPECT_EQ(read(slow, &b, 1), 0);  // the stalled client sees the end
}

TEST_F(SockIoTest, LifetimeIsRenewedByEachRecord) {
  int c = Client();
  std::string rec = Record('r');
  fake_now.tv_sec += SOCK_CONN_LIFETIME_MS / 1000 - 1;
  ASSERT_EQ(write(c, rec.data(), rec.size()), static_cast<ssize_t>(rec.size()));
  Drain(server.conns);
  fake_now.tv_sec += 2;
  SockServerExpire(&server);
  EXPECT_EQ(server.nconns, 1);
}

TEST_F(SockIoTest, LifetimeTimerFiresThroughTheScheduler) {
  int c = Client();
  ASSERT_EQ(write(c, "abc", 3), 3);
  SchedPass();  // reads the three bytes
  EXPECT_TRUE(col.got.empty());
  // Nothing more arrives; the next pass waits for the timeout, which is due.
  fake_now.tv_sec += SOCK_CONN_LIFETIME_MS / 1000 + 1;
  SchedPass();
  ASSERT_EQ(col.got.size(), 1u);
  EXPECT_EQ(col.got[0].data, "abc");
  EXPECT_EQ(server.nconns, 0);
}

TEST_F(SockIoTest, TooManyConnectionsDropTheOldest) {
  server.max_conns = 2;
  int first = Client();
  Client();
  Client();
  EXPECT_EQ(server.nconns, 2);
  char b;
  EXPECT_EQ(read(first, &b, 1), 0);
}

TEST_F(SockIoTest, DescriptorTravelsWithItsRecord) {
  int c = Client();
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  std::string rec = Record('t');
  // Half of the record carries the descriptor, the rest follows later.
  ASSERT_EQ(SockSendRecord(c, rec.data(), 100, p[1]), 0);
  Drain(server.conns);
  EXPECT_TRUE(col.got.empty());
  ASSERT_EQ(SockSendRecord(c, rec.data() + 100, kRec - 100, -1), 0);
  Drain(server.conns);
  ASSERT_EQ(col.got.size(), 1u);
  int passed = col.got[0].fd;
  ASSERT_GE(passed, 0);
  EXPECT_NE(passed, p[1]);
  EXPECT_NE(fcntl(passed, F_GETFD) & FD_CLOEXEC, 0);
  close(p[1]);
  ASSERT_EQ(write(passed, "via", 3), 3);
  char buf[3];
  ASSERT_EQ(read(p[0], buf, 3), 3);
  EXPECT_EQ(std::string(buf, 3), "via");

  // A record without one gets none.
  ASSERT_EQ(SockSendRecord(c, rec.data(), kRec, -1), 0);
  Drain(server.conns);
  ASSERT_EQ(col.got.size(), 2u);
  EXPECT_EQ(col.got[1].fd, -1);
  close(p[0]);
}

TEST_F(SockIoTest, DescriptorOfAnUnfinishedRecordIsClosed) {
  int c = Client();
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(SockSendRecord(c, "part", 4, p[1]), 0);
  close(p[1]);
  Drain(server.conns);
  close(c);
  clients.clear();
  Drain(server.conns);
  ASSERT_EQ(col.got.size(), 1u);
  EXPECT_EQ(col.got[0].data, "part");
  EXPECT_EQ(col.got[0].fd, -1);
  // No copy of the write end is left open anywhere: the reader sees the end.
  ASSERT_TRUE(Readable(p[0]));
  char b;
  EXPECT_EQ(read(p[0], &b, 1), 0);
  close(p[0]);
}

TEST_F(SockIoTest, HandlerMayStopTheServer) {
  int c = Client();
  Client();
  col.stop_on_record = &server;
  std::string rec = Record('s');
  ASSERT_EQ(write(c, rec.data(), rec.size()), static_cast<ssize_t>(rec.size()));
  SchedPass();
  ASSERT_EQ(col.got.size(), 1u);
  EXPECT_EQ(server.nconns, 0);
}

// A real client process: the server learns its pid and uid from the kernel,
// whatever the record says.
TEST_F(SockIoTest, PeerCredentialsOfAConnectingProcess) {
  TempDir tmp;
  std::string path = tmp.path + "/77.sock";
  int lfd = ListenAt(path, 0600);
  ASSERT_GE(lfd, 0);
  ASSERT_EQ(fcntl(lfd, F_SETFL, O_NONBLOCK), 0);
  SockServerStart(&server, lfd, kRec, Collect, &col);
  pid_t child = fork();
  if (child == 0) {
    int s = ConnectSock(path.c_str());
    int devnull = open("/dev/null", O_RDONLY);
    std::string rec = Record('c');
    _exit(s >= 0 && SockSendRecord(s, rec.data(), rec.size(), devnull) == 0 ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  // Each pass waits at most this long for something to happen.
  Event guard;
  guard.handler = [](Event*, void*) {};
  for (int pass = 0; pass < 20 && col.got.empty(); pass++) {
    SetTimeout(&guard, 2000);
    evenq(&guard);
    SchedPass();
  }
  evdeq(&guard);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_EQ(col.got.size(), 1u);
  EXPECT_EQ(col.got[0].peer.pid, child);
  EXPECT_EQ(col.got[0].peer.uid, getuid());
  EXPECT_EQ(col.got[0].peer.gid, getgid());
  EXPECT_EQ(col.got[0].data, Record('c'));
  EXPECT_GE(col.got[0].fd, 0);  // the child's descriptor came along
  close(lfd);
}

TEST_F(SockIoTest, ConnectRefusedWhenNobodyListens) {
  TempDir tmp;
  std::string path = tmp.path + "/1.dead";
  ASSERT_TRUE(DeadAt(path, 0600));
  EXPECT_EQ(ConnectSock(path.c_str()), -1);
  EXPECT_EQ(errno, ECONNREFUSED);
  EXPECT_EQ(ConnectSock((tmp.path + "/missing").c_str()), -1);
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
