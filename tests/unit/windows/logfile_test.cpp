// Log records on real files in a private directory: sharing by name, files
// stolen from under the program, the flush timer on a fake clock, time
// stamps after silence, and the names and files the program is willing to
// open.
#include "windows/logfile.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/sched.h"
#include "core/server.h"
#include "core/settings.h"
#include "vt/ansi.h"
#include "vt/resize.h"
#include "windows/window.h"
#include "windows_test_util.h"

namespace {

// Drives the log code with windows that write to real files while time is only simulated. fake_now
// is the one clock: FakeClock reports it and FakeWait moves it on by the timeout the scheduler
// asks to sleep, so a SchedPass reaches the next timer at once. The fixture installs these hooks
// and gives each test an empty directory. A test then makes windows with NewWin, opens their logs
// with Start, sends bytes with Out and reads the result with Slurp. Output sits in a stdio buffer,
// so a test has to flush, let the timer run or set log_flush to 0 before it looks at the file.
EvTime fake_now{1000000, 0};
EvTime FakeClock() { return fake_now; }
// Nothing is ever ready: the wait is the time to the next timeout.
int FakeWait(pollfd*, unsigned long, const timespec* t) {
  // A null timeout leaves the clock alone. One carry is enough, since both microsecond parts are
  // below 1000000: 999999 + 1 becomes one more second and 0.
  if (t) {
    fake_now.tv_sec += t->tv_sec;
    fake_now.tv_usec += t->tv_nsec / 1000;
    if (fake_now.tv_usec >= 1000000) {
      fake_now.tv_sec++;
      fake_now.tv_usec -= 1000000;
    }
  }
  return 0;
}

// Global because the hook is a plain function with no place for state; SetUp sets it back to 0.
int reopens;
// Counts the attempt before passing it on, so a reopening that fails is counted too.
int CountingReopen(char* name, int fd, Log* l) {
  reopens++;
  return logfile_reopen(name, fd, l);
}

// Goes through a stream of its own and so sees only what has left the log's buffer. A missing file
// gives an empty string, the same as an empty one.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The search resumes one character after a match, so overlapping matches count: "aa" is found
// twice in "aaa".
size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) n++;
  return n;
}

class LogFiles : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    ResetRegistries();
    ResetSettings();
    SchedReset();
    fake_now = {1000000, 0};
    SetSchedClock(FakeClock);
    SetSchedWait(FakeWait);
    reopens = 0;
    logreopen_register(CountingReopen);
    // A fixed mask keeps file modes independent of the caller's environment; TearDown puts the old
    // one back.
    old_umask_ = umask(022);
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array, copied to
    // dir_ afterwards.
    char tmpl[] = "/tmp/plexer-logtest.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    SetTemplate("log.%n");
  }
  void TearDown() override {
    // The list head moves on before the window is deleted, so windows never points at freed
    // memory. Logs are closed while their window and the directory still exist.
    while (Window* w = windows) {
      windows = w->next;
      CloseWindowLog(w);
      ChangeWindowSize(w, 0, 0, 0);
      delete w;
    }
    ResetRegistries();
    ResetSettings();
    SchedReset();
    SetSchedClock(nullptr);
    SetSchedWait(nullptr);
    umask(old_umask_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  void SetTemplate(const std::string& t) {
    // The setting owns a heap string: free the old one and store a strdup copy. Tests that set a
    // name without the directory prefix do the same by hand.
    std::free(plexerlogfile);
    plexerlogfile = strdup((dir_ + "/" + t).c_str());
  }
  // The window belongs to the windows list, and TearDown deletes it from there. Use a different
  // number for each live window: it is the index in wtab and becomes the %n of the log name.
  Window* NewWin(int number, const char* title = "sh") {
    auto* w = new Window{};
    w->number = number;
    w->layer.data = w;
    w->layer.bottom = &w->layer;
    EXPECT_EQ(ChangeWindowSize(w, 80, 4, 0), 0);
    std::snprintf(w->title_buf, sizeof w->title_buf, "%s", title);
    w->title = w->title_buf;
    w->next = windows;
    windows = w;
    wtab[number] = w;
    return w;
  }
  // Returns the expanded name that DoStartLog leaves in the buffer. A failed start is reported but
  // does not end the test, because gtest's fatal checks need a void function.
  std::string Start(Window* w) {
    char buf[1024];
    EXPECT_EQ(DoStartLog(w, buf, sizeof buf), 0) << std::strerror(errno);
    return buf;
  }
  void Out(Window* w, const std::string& s) { WriteString(w, s.data(), static_cast<int>(s.size())); }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  mode_t old_umask_ = 022;
};

TEST_F(LogFiles, WindowsWithTheSameNameShareOneRecord) {
  SetTemplate("shared");
  Window* a = NewWin(0);
  Window* b = NewWin(1);
  std::string name = Start(a);
  EXPECT_EQ(Start(b), name);
  ASSERT_EQ(a->log, b->log);
  EXPECT_EQ(a->log->opencount, 2);
  EXPECT_EQ(islogfile(name.c_str()), 1);
  EXPECT_EQ(lookup_logfile(name.c_str()), a->log);
  // A name that merely begins with the record's name must not match.
  EXPECT_EQ(lookup_logfile((name + "x").c_str()), nullptr);

  Out(a, "from a\n");
  Out(b, "from b\n");
  CloseWindowLog(a);
  ASSERT_NE(b->log, nullptr);
  EXPECT_EQ(b->log->opencount, 1);
  Out(b, "b alone\n");
  EXPECT_EQ(logfflush(nullptr), 0);
  EXPECT_EQ(Slurp(name), "from a\nfrom b\nb alone\n");

  // Kept because the window's pointer can't be used after the close; the last check passes the old
  // record to logfclose again.
  Log* l = b->log;
  CloseWindowLog(b);
  EXPECT_EQ(logroot, nullptr);
  EXPECT_EQ(islogfile(nullptr), 0);
  EXPECT_EQ(logfclose(l), -1) << "a released record is not closed twice";
}

TEST_F(LogFiles, NewFilesAreTheUsersAloneAndLinksAreNotFollowed) {
  // With nothing masked, the 0600 below can only come from the log code itself.
  umask(0);
  Window* w = NewWin(0);
  std::string name = Start(w);
  struct stat sb;
  ASSERT_EQ(stat(name.c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  EXPECT_EQ(sb.st_uid, getuid());
  CloseWindowLog(w);

  // A link planted under the name is refused, its target left alone.
  std::string victim = Path("victim");
  { std::ofstream(victim) << "keep"; }
  // Window 1 expands the template to log.1, so the link sits exactly where its log would go.
  ASSERT_EQ(symlink(victim.c_str(), Path("log.1").c_str()), 0);
  Window* w1 = NewWin(1);
  char buf[1024];
  EXPECT_EQ(DoStartLog(w1, buf, sizeof buf), -2);
  EXPECT_EQ(errno, ELOOP);
  EXPECT_EQ(w1->log, nullptr);
  EXPECT_EQ(Slurp(victim), "keep");
}

TEST_F(LogFiles, NamesThatCannotBeLogsAreRefusedWithTheReason) {
  ASSERT_EQ(mkdir(Path("adir").c_str(), 0700), 0);
  ASSERT_EQ(mkfifo(Path("afifo").c_str(), 0600), 0);
  // With no reader, a non-blocking open for writing would fail with ENXIO. Holding one open means
  // that EINVAL has to come from a check of the file type.
  int reader = open(Path("afifo").c_str(), O_RDONLY | O_NONBLOCK);  // opening it would succeed
  ASSERT_GE(reader, 0);
  struct Case {
    const char* tmpl;  // relative to the directory, or absolute when it starts with '/'
    int err;
  } cases[] = {
      {"adir", EISDIR},
      {"afifo", EINVAL},  // would stall the server
      {"missing/dir/log", ENOENT},
  };
  Window* w = NewWin(0);
  for (const Case& c : cases) {
    SetTemplate(c.tmpl);
    char buf[1024];
    // Cleared so that the reason left by the previous case can't satisfy this one.
    errno = 0;
    EXPECT_EQ(DoStartLog(w, buf, sizeof buf), -2) << c.tmpl;
    EXPECT_EQ(errno, c.err) << c.tmpl;
    EXPECT_EQ(w->log, nullptr);
  }
  close(reader);
  // A template that expands to nothing names no file at all.
  std::free(plexerlogfile);
  plexerlogfile = strdup("%h");
  char buf[1024];
  EXPECT_EQ(DoStartLog(w, buf, sizeof buf), -2);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_STREQ(buf, "");
}

TEST_F(LogFiles, ProgramChosenTitlesCannotSteerTheFileName) {
  SetTemplate("log.%t");
  struct Case {
    const char* title;
    const char* file;
  } cases[] = {
      {"../../.bashrc", "log._._.._.bashrc"},
      {".profile", "log._profile"},
      {"a/b", "log.a_b"},
      {"bell\007here", "log.bellhere"},
      {"plain", "log.plain"},
  };
  int n = 0;
  for (const Case& c : cases) {
    Window* w = NewWin(n++, c.title);
    std::string name = Start(w);
    EXPECT_EQ(name, Path(c.file)) << c.title;
    struct stat sb;
    EXPECT_EQ(stat(Path(c.file).c_str(), &sb), 0) << c.title;
  }
}

TEST_F(LogFiles, ATemplateLongerThanTheBufferIsCut) {
  Window* w = NewWin(0);
  // Room for seven characters and the terminating NUL, so "abcdefghij" ends after the g.
  char buf[8];
  // The cut name is opened, relative to the current directory: use the
  // private one.
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  std::free(plexerlogfile);
  plexerlogfile = strdup("abcdefghij");
  EXPECT_EQ(DoStartLog(w, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "abcdefg");
  CloseWindowLog(w);
  // Go back before TearDown removes the directory, or later tests would run in a deleted one.
  ASSERT_EQ(chdir(cwd), 0);
  struct stat sb;
  EXPECT_EQ(stat(Path("abcdefg").c_str(), &sb), 0);
}

TEST_F(LogFiles, AMovedOrRemovedFileIsReplacedUnderItsName) {
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "removed" : "moved");
    Window* w = NewWin(remove ? 1 : 0);
    std::string name = Start(w);
    Out(w, "before\n");
    // Puts "before" into the old file first; still buffered, it could end up in the replacement
    // and spoil the exact comparison.
    ASSERT_EQ(logfflush(w->log), 0);
    std::string moved = name + ".1";
    if (remove)
      ASSERT_EQ(unlink(name.c_str()), 0);
    else
      ASSERT_EQ(rename(name.c_str(), moved.c_str()), 0);
    // Straight away: within the same clock tick as the last write.
    Out(w, "after\n");
    ASSERT_EQ(logfflush(w->log), 0);
    EXPECT_EQ(Slurp(name), "after\n");
    if (!remove) {
      EXPECT_EQ(Slurp(moved), "before\n") << "the moved file receives nothing more";
    }
    struct stat sb;
    ASSERT_EQ(stat(name.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 0777, 0600u);
    CloseWindowLog(w);
  }
  EXPECT_EQ(reopens, 2);
}

TEST_F(LogFiles, ATruncatedFileIsOpenedAgainAndAppendedToFromItsNewEnd) {
  Window* w = NewWin(0);
  std::string name = Start(w);
  Out(w, "a long first line\n");
  ASSERT_EQ(logfflush(w->log), 0);
  // Cuts 18 bytes to "a ". A write at the old offset would leave a gap of NUL bytes from 2 to 18;
  // appending gives "a new".
  ASSERT_EQ(truncate(name.c_str(), 2), 0);
  Out(w, "new\n");
  ASSERT_EQ(logfflush(w->log), 0);
  EXPECT_EQ(Slurp(name), "a new\n");
  EXPECT_EQ(reopens, 1);
}

TEST_F(LogFiles, TheProgramsOwnWritesAreNotTakenForTheft) {
  Window* w = NewWin(0);
  std::string name = Start(w);
  std::string all;
  for (int i = 0; i < 2000; i++) {
    std::string line = "line " + std::to_string(i) + " of output that fills the buffer\n";
    all += line;
    Out(w, line);
    // These flushes mix with the writes stdio makes when its buffer fills, so the file grows in
    // both ways and neither may count as a change from outside.
    if (i % 100 == 0) {
      ASSERT_EQ(logfflush(w->log), 0);
    }
  }
  ASSERT_EQ(logfflush(nullptr), 0);
  EXPECT_EQ(Slurp(name), all);
  EXPECT_EQ(reopens, 0);
  EXPECT_EQ(stolen_logfile(w->log), 0);
}

TEST_F(LogFiles, AFileThatCannotBeOpenedAgainStopsLoggingForEveryWindowOnce) {
  SetTemplate("shared");
  Window* a = NewWin(0);
  Window* b = NewWin(1);
  std::string name = Start(a);
  Start(b);
  Out(a, "kept\r\n");
  ASSERT_EQ(logfflush(nullptr), 0);
  ASSERT_EQ(rename(name.c_str(), (name + ".old").c_str()), 0);
  ASSERT_EQ(mkdir(name.c_str(), 0700), 0);  // the name cannot be a log now
  // Found when the output goes to the file: at the next flush at the latest.
  std::string msgs = CaptureMsgs([&] {
    Out(a, "lost\n");
    logflush_fn(&logflushev, nullptr);
  });
  // One message for each of the two windows that share the record.
  EXPECT_EQ(Count(msgs, "Error writing logfile"), 2u) << msgs;
  EXPECT_EQ(a->log, nullptr);
  EXPECT_EQ(b->log, nullptr);
  EXPECT_EQ(logroot, nullptr);
  msgs = CaptureMsgs([&] { Out(b, "more\n"); });
  EXPECT_EQ(msgs, "") << "reported once";
  // What was held for the file is kept in it rather than lost.
  EXPECT_EQ(Slurp(name + ".old"), "kept\r\nlost\n");
  // The carriage return in "kept\r\n" puts the cursor back in column 0, so "lost" starts at the
  // left of the second row.
  EXPECT_EQ(a->lines[1].image[0], 'l') << "the window itself goes on";
}

TEST_F(LogFiles, AWriteErrorStopsTheWindowsLogWithAMessage) {
  log_flush = 0;  // every chunk reaches the file at once
  Window* w = NewWin(0);
  std::string name = Start(w);
  // Ignored, the signal no longer kills the process and the write fails with EFBIG instead.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  // The first line takes 11 bytes and fits; the second has 27 and crosses the limit.
  small.rlim_cur = 16;  // a full disk after 16 bytes
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Messages go through a pipe: the file size limit would cut a capture
  // file too.
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // Flushed before and after the switch, so that text already buffered stays out of the pipe and
  // the messages don't miss it.
  std::fflush(stdout);
  int saved = dup(1);
  dup2(p[1], 1);
  Out(w, "0123456789\n");
  Out(w, "this does not fit any more\n");
  Out(w, "nor this\n");
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  // Descriptor 1 is already restored, so this closes the last write end: with no message at all
  // the read returns 0 instead of blocking.
  close(p[1]);
  setrlimit(RLIMIT_FSIZE, &old);
  char got[4096];
  ssize_t n = read(p[0], got, sizeof got);
  close(p[0]);
  std::string msgs(got, n > 0 ? static_cast<size_t>(n) : 0);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(Count(msgs, "Error writing logfile"), 1u) << msgs;
  EXPECT_EQ(w->log, nullptr);
  // Only the first line is compared, since part of the second may have reached the file before the
  // limit.
  EXPECT_EQ(Slurp(name).substr(0, 11), "0123456789\n");
}

TEST_F(LogFiles, TheFlushTimerRunsWhileLogsAreOpen) {
  Window* w = NewWin(0);
  EXPECT_FALSE(logflushev.queued);
  std::string name = Start(w);
  ASSERT_TRUE(logflushev.queued);
  EXPECT_EQ(logflushev.timeout.tv_sec, fake_now.tv_sec + 10);
  Out(w, "buffered");
  EXPECT_EQ(Slurp(name), "") << "stdio holds the bytes until the timer";
  int64_t start = fake_now.tv_sec;
  SchedPass();
  EXPECT_EQ(fake_now.tv_sec, start + 10);
  EXPECT_EQ(Slurp(name), "buffered");
  ASSERT_TRUE(logflushev.queued) << "queued again";
  EXPECT_EQ(logflushev.timeout.tv_sec, start + 20);

  // Without a flush interval the timer only serves the stamps.
  log_flush = 0;
  SchedPass();
  EXPECT_EQ(logflushev.timeout.tv_sec, start + 20 + 24);
  Out(w, " now");
  EXPECT_EQ(Slurp(name), "buffered now") << "flushed after every write";

  // The last log gone, the next run drops the timer.
  CloseWindowLog(w);
  SchedPass();
  EXPECT_FALSE(logflushev.queued);
  Start(w);
  EXPECT_TRUE(logflushev.queued) << "the next log queues it again";
}

TEST_F(LogFiles, SilenceGetsOneStampAndOutputAfterLongSilenceAnother) {
  logtstamp_on = 1;
  log_flush = 0;  // runs every (120 + 4) / 5 = 24 s
  std::free(logtstamp_string);
  logtstamp_string = strdup("[stamp %n]\n");
  Window* w = NewWin(3);
  std::string name = Start(w);
  Out(w, "hello\n");
  // Runs at 24, 48, 72 and 96 s; the fifth, at 120 s, writes the stamp.
  for (int i = 0; i < 4; i++) SchedPass();
  EXPECT_EQ(Slurp(name), "hello\n") << "96 s of silence: no stamp yet";
  SchedPass();
  EXPECT_EQ(Slurp(name), "hello\n[stamp 3]\n") << "at 120 s";
  for (int i = 0; i < 4; i++) SchedPass();
  EXPECT_EQ(Count(Slurp(name), "[stamp"), 1u) << "one per silent stretch";
  Out(w, "short\n");
  EXPECT_EQ(Slurp(name), "hello\n[stamp 3]\nshort\n") << "216 s: output without a stamp";
  // Ten runs make 240 s since "short". The stamp at 120 s brings the count to two, and the output
  // that follows adds a third.
  for (int i = 0; i < 10; i++) SchedPass();
  EXPECT_EQ(Count(Slurp(name), "[stamp"), 2u);
  Out(w, "back\n");
  EXPECT_EQ(Slurp(name), "hello\n[stamp 3]\nshort\n[stamp 3]\n[stamp 3]\nback\n")
      << "240 s of silence: a stamp before the output";
}

TEST_F(LogFiles, TimeStampsShowTheClock) {
  logtstamp_on = 1;
  log_flush = 0;
  // The stamp shows local time, so the zone is fixed to make the expected text the same on any
  // machine.
  setenv("TZ", "UTC", 1);
  tzset();
  // Set before the log starts, because the timer and the silence are both measured from that
  // moment. No output is needed for a stamp: the file holds nothing else.
  fake_now = {1700000000, 0};  // 14 Nov 2023 22:13:20 UTC
  Window* w = NewWin(0, "shell");
  std::string name = Start(w);
  for (int i = 0; i < 5; i++) SchedPass();
  // Five runs of 24 s later: 22:15:20.
  EXPECT_EQ(Slurp(name), "-- 0:shell -- time-stamp -- Nov/14/23 22:15:20 --\n");
}

}  // namespace
