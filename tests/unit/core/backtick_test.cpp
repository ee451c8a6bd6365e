/*
 * Runs real child commands through the backtick code and checks the text they leave, when they
 * start and stop, and how they show in window messages. A test defines a command with setbacktick,
 * then pumps its pipe by calling backtick_fn directly, since no scheduler loop runs here; what
 * would be scheduled is read from the queued flags of ev and run_timer. The current time goes into
 * runbacktick as a plain number, so expiry is tested without waiting. Definitions live in the
 * global backticks list, which the fixture empties after each test.
 */
#include "core/backtick.h"

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/sched.h"
#include "core/winmsg.h"

namespace {

using Clock = std::chrono::steady_clock;

// The vector is gone on return, so this relies on CopyArgv building its own array up to the null
// added here. Tests hand the result to setbacktick and do not free it themselves.
char** Argv(std::vector<const char*> v) {
  v.push_back(nullptr);
  return CopyArgv(v.data());
}

char** Sh(const char* script) { return Argv({"/bin/sh", "-c", script}); }

// Feeds the command's output to backtick_fn until done() or 10 s pass.
bool Drive(backtick* bt, const std::function<bool()>& done) {
  // Fixed once, so a command that keeps printing cannot extend the wait; each poll gets just the
  // time that is left.
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!done()) {
    // A negative fd means no more output will come, so done() gets its last say instead of polling
    // a closed pipe.
    if (bt->ev.fd < 0) return done();
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{bt->ev.fd, POLLIN, 0};
    // A hang-up also makes poll return above 0 without being asked for, which lets backtick_fn see
    // the end of the output. A timeout or interrupted poll simply loops into the deadline check.
    if (poll(&p, 1, static_cast<int>(left)) > 0) backtick_fn(&bt->ev, bt);
  }
  return true;
}

// Relies on ev.fd turning negative at the end of a run, so it is true at once for a command that
// is not running.
bool Finished(backtick* bt) {
  return Drive(bt, [bt] { return bt->ev.fd < 0; });
}

// True while a live (not zombie) process belongs to the group.
bool GroupAlive(pid_t pgrp) {
  // Signal 0 also reaches zombies, so kill is just the fallback where /proc cannot be opened.
  DIR* d = opendir("/proc");
  if (!d) return kill(-pgrp, 0) == 0;
  bool alive = false;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    char path[300], line[512];
    std::snprintf(path, sizeof path, "/proc/%s/stat", e->d_name);
    FILE* f = std::fopen(path, "r");
    // A process may exit between readdir and fopen; it then counts as gone.
    if (!f) continue;
    size_t n = std::fread(line, 1, sizeof line - 1, f);
    std::fclose(f);
    line[n] = 0;
    // The command name in parentheses may itself contain spaces or ')', so parsing starts after
    // the last one: "12 (a) b) S 1 12" leaves state S, parent 1, group 12.
    const char* rp = std::strrchr(line, ')');
    char state = 0;
    int ppid = 0, grp = 0;
    if (rp && std::sscanf(rp + 1, " %c %d %d", &state, &ppid, &grp) == 3 && grp == pgrp && state != 'Z')
      alive = true;
  }
  closedir(d);
  return alive;
}

// Waits (bounded) until no live process of the group is left.
bool GroupGone(pid_t pgrp) {
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (!GroupAlive(pgrp)) return true;
    poll(nullptr, 0, 5);
  }
  return false;
}

class BacktickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    SchedReset();
  }
  // A null command deletes a definition, so removing the head repeatedly empties the list. Done
  // here because a failed ASSERT leaves a test early, perhaps with its command still running.
  void TearDown() override {
    while (backticks) setbacktick(backticks->id, 0, 0, nullptr);
    SchedReset();
  }
};

// An escape sequence loses just its ESC byte, so "\033[1m" leaves "[1m" as text. A tab becomes one
// space, while \005 stays because it introduces renditions such as {+b}.
TEST_F(BacktickTest, FilterKeepsCtrlEAndPrintableBytes) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\tb", "a b"},
      {"\001x\033[1m\r\177\005{+b}", "x[1m\177\005{+b}"},
      {"\200\377", "\200\377"},
      {"", ""},
  };
  backtick bt;
  for (auto& c : cases) {
    std::snprintf(bt.result, sizeof bt.result, "%s", c.in);
    backtick_filter(&bt);
    EXPECT_STREQ(bt.result, c.want) << c.in;
  }
}

// With both numbers 0 the command starts at definition, before anything shows it. "partial" has no
// newline, so the end of output drops it and "two" stays.
TEST_F(BacktickTest, PermanentCommandKeepsItsLastCompleteLine) {
  ASSERT_EQ(setbacktick(1, 0, 0, Sh("echo one; echo two; printf partial")), 0);
  backtick* bt = FindBacktick(1);
  ASSERT_NE(bt, nullptr);
  EXPECT_TRUE(bt->ev.queued);
  ASSERT_TRUE(Finished(bt));
  EXPECT_STREQ(bt->result, "two");
  EXPECT_FALSE(bt->ev.queued);
  int interval = 0;
  EXPECT_STREQ(runbacktick(bt, &interval, 0), "two");
  EXPECT_EQ(interval, 0);
}

TEST_F(BacktickTest, EachNewLineReplacesTheResult) {
  char dir[] = "/tmp/plexer-bt-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string fifo = std::string(dir) + "/go";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The read from the FIFO holds the script between its two echoes until the test writes, so
  // "first" can be observed before "second" replaces it.
  std::string script = "echo first; read x < " + fifo + "; echo second";
  ASSERT_EQ(setbacktick(2, 0, 0, Sh(script.c_str())), 0);
  backtick* bt = FindBacktick(2);
  ASSERT_TRUE(Drive(bt, [bt] { return std::strcmp(bt->result, "first") == 0; }));
  int fd = open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "go\n", 3), 3);
  close(fd);
  ASSERT_TRUE(Finished(bt));
  EXPECT_STREQ(bt->result, "second");
  unlink(fifo.c_str());
  rmdir(dir);
}

TEST_F(BacktickTest, LongLinesKeepTheirEnd) {
  // Prints 599 zeros and a 7, so the last character tells whether the end of the line survived the
  // cut to the buffer size.
  ASSERT_EQ(setbacktick(3, 0, 0, Sh("printf '%0600d\\n' 7")), 0);
  backtick* bt = FindBacktick(3);
  ASSERT_TRUE(Finished(bt));
  size_t n = std::strlen(bt->result);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, static_cast<size_t>(BACKTICK_BUF));
  EXPECT_EQ(bt->result[n - 1], '7');
}

// A program that cannot be executed still lets setbacktick return 0; the error text appears as the
// result once the run has ended.
TEST_F(BacktickTest, BadCommandsGiveAClearResult) {
  struct {
    const char* name;
    char** argv;
    const char* want;
  } cases[] = {
      {"prints nothing", Argv({"true"}), ""},
      {"binary garbage", Sh("printf 'a\\001\\002\\tb\\377\\033c\\n'"), "a b\377c"},
      {"cannot start", Argv({"/nonexistent/prog"}), "/nonexistent/prog: No such file or directory"},
  };
  int id = 10;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(setbacktick(id, 0, 0, c.argv), 0);
    backtick* bt = FindBacktick(id);
    ASSERT_TRUE(Finished(bt));
    EXPECT_STREQ(bt->result, c.want);
    id++;
  }
}

// Shown at 1000 with a lifespan of 30, the result holds until 1030: a call at 1010 reuses "b", and
// 1030 itself already counts as expired.
TEST_F(BacktickTest, OnDemandRunsWhenExpiredAndNeverBlocks) {
  ASSERT_EQ(setbacktick(4, 30, 5, Sh("echo a; echo b")), 0);
  backtick* bt = FindBacktick(4);
  EXPECT_FALSE(bt->ev.queued);  // not started until shown
  int interval = 60;
  // The first call starts the command and returns the still empty result at once, without waiting
  // for output.
  EXPECT_STREQ(runbacktick(bt, &interval, 1000), "");
  EXPECT_EQ(interval, 5);
  EXPECT_TRUE(bt->ev.queued);
  EXPECT_TRUE(bt->run_timer.queued);
  EXPECT_EQ(bt->valid_until, 1030);
  ASSERT_TRUE(Finished(bt));
  EXPECT_FALSE(bt->run_timer.queued);
  EXPECT_STREQ(runbacktick(bt, &interval, 1010), "b");
  EXPECT_FALSE(bt->ev.queued);  // still valid: not run again
  runbacktick(bt, &interval, 1030);
  EXPECT_TRUE(bt->ev.queued);
  ASSERT_TRUE(Finished(bt));
  EXPECT_STREQ(bt->result, "b");
}

TEST_F(BacktickTest, OnDemandCommandThatNeverEndsIsStopped) {
  ASSERT_EQ(setbacktick(5, 1, 0, Sh("echo partial; exec sleep 1000")), 0);
  backtick* bt = FindBacktick(5);
  int interval = 0;
  runbacktick(bt, &interval, 1);
  // Kept in a local because the group is checked after the command has been stopped.
  pid_t pgrp = bt->pgrp;
  ASSERT_GT(pgrp, 1);
  // The run limit passes: its timer fires.
  bt->run_timer.handler(&bt->run_timer, bt->run_timer.data);
  EXPECT_LT(bt->ev.fd, 0);
  EXPECT_FALSE(bt->ev.queued);
  EXPECT_TRUE(GroupGone(pgrp));
  // Drive was not called, so the line "partial" was never read from the pipe, and stopping must
  // not bring it in.
  EXPECT_STREQ(bt->result, "");
}

TEST_F(BacktickTest, ACommandThatCannotStartIsRetriedLater) {
  ASSERT_EQ(setbacktick(8, 0, 5, Argv({"true"})), 0);
  backtick* bt = FindBacktick(8);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // The limit is one above the highest number allowed, so just 0 to 2 remain; descriptors already
  // open keep working.
  low.rlim_cur = 3;  // no descriptor left for the pipe
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  int interval = 0;
  const char* r = runbacktick(bt, &interval, 100);
  // Restored before the checks, so a failing one cannot leave the test program short of
  // descriptors.
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_STREQ(r, "");
  EXPECT_LT(bt->ev.fd, 0);
  EXPECT_FALSE(bt->run_timer.queued);
  // The lifespan is 0, yet the next try waits BACKTICK_MIN_RUN, so a failing start is not repeated
  // at every display.
  EXPECT_EQ(bt->valid_until, 100 + BACKTICK_MIN_RUN);
  runbacktick(bt, &interval, 105);
  EXPECT_LT(bt->ev.fd, 0);  // not before the retry time
  runbacktick(bt, &interval, 100 + BACKTICK_MIN_RUN);
  EXPECT_GE(bt->ev.fd, 0);
  ASSERT_TRUE(Finished(bt));
}

TEST_F(BacktickTest, RedefiningStopsTheRunningCommand) {
  ASSERT_EQ(setbacktick(6, 0, 0, Sh("echo hi; exec sleep 1000")), 0);
  backtick* bt = FindBacktick(6);
  ASSERT_TRUE(Drive(bt, [bt] { return std::strcmp(bt->result, "hi") == 0; }));
  pid_t pgrp = bt->pgrp;
  ASSERT_EQ(setbacktick(6, 10, 0, Sh("echo later")), 0);
  // Redefining reuses the same object, so pointers to it stay usable; the later null command
  // removes it, and bt must not be used after that.
  EXPECT_EQ(FindBacktick(6), bt);
  EXPECT_STREQ(bt->result, "");
  EXPECT_FALSE(bt->ev.queued);
  EXPECT_TRUE(GroupGone(pgrp));
  ASSERT_EQ(setbacktick(6, 0, 0, nullptr), 0);
  EXPECT_EQ(FindBacktick(6), nullptr);
}

TEST_F(BacktickTest, ListKeepsDefinitionOrder) {
  // The lifespan of 100 keeps these commands from starting, as nothing shows them.
  for (int id : {7, 3, 9}) ASSERT_EQ(setbacktick(id, 100, 0, Argv({"true"})), 0);
  std::vector<int> ids;
  for (backtick* b = backticks; b; b = b->next) ids.push_back(b->id);
  EXPECT_EQ(ids, (std::vector<int>{7, 3, 9}));
  ASSERT_EQ(setbacktick(3, 0, 0, nullptr), 0);
  ids.clear();
  for (backtick* b = backticks; b; b = b->next) ids.push_back(b->id);
  EXPECT_EQ(ids, (std::vector<int>{7, 9}));
}

TEST_F(BacktickTest, TemplatesShowBackticksAsNestedText) {
  // In "[up 3d|]" the bold text starts at index 1 and ends before index 3, which gives the two
  // rendition positions below. Backtick 2 is not defined yet and adds no text.
  ASSERT_EQ(setbacktick(1, 0, 0, Sh("printf '\\005{+b}up\\005{-} 3d\\n'")), 0);
  backtick* bt = FindBacktick(1);
  ASSERT_TRUE(Finished(bt));
  winmsg_numrend = 0;
  EXPECT_STREQ(MakeWinMsg("[%1`|%2`]", nullptr, '%'), "[up 3d|]");
  ASSERT_EQ(winmsg_numrend, 2);
  EXPECT_EQ(winmsg_rendpos[0], 1);
  EXPECT_EQ(winmsg_rendpos[1], 3);
  ASSERT_EQ(setbacktick(2, 100, 7, Argv({"true"})), 0);
  MakeWinMsg("%c%2`", nullptr, '%');
  EXPECT_EQ(winmsg_refresh, 7);
}

}  // namespace
