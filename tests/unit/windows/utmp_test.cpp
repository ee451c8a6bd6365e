// Login records, always in a private database file: a window's record and
// its host field, the attaching terminal's record taken away and given
// back, the login command, and failing soft when the file cannot be written.
#include "windows/utmp.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/identity.h"
#include "core/report.h"
#include "display/display.h"
#include "windows/loadav.h"
#include "windows/window.h"

namespace {

std::string Field(const char* f, size_t n) { return std::string(f, strnlen(f, n)); }
#define FIELD(rec, name) Field((rec).name, sizeof(rec).name)

class Utmp : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    char tmpl[] = "/tmp/plexer-utmp-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    file_ = dir_ + "/utmp";
    UseFile(file_, true);
    std::snprintf(LoginName, sizeof LoginName, "%s", "owner");
    saved_eff_uid_ = eff_uid;
    real_uid = getuid();
  }
  void TearDown() override {
    endutxent();
    utmpok = 0;
    eff_uid = saved_eff_uid_;
    unsetenv("PLEXERUTMP");
    display = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    ResetGlobals();
  }
  // The database every call below uses; never the system's.
  static void UseFile(const std::string& path, bool create) {
    if (create) {
      FILE* f = std::fopen(path.c_str(), "w");
      ASSERT_NE(f, nullptr);
      std::fclose(f);
    }
    endutxent();
    setenv("PLEXERUTMP", path.c_str(), 1);
    InitUtmp();
    ASSERT_STREQ(UtmpName, path.c_str());
  }
  // Every record in the file, in order.
  std::vector<utmpx> Records() const {
    std::vector<utmpx> out;
    FILE* f = std::fopen(file_.c_str(), "rb");
    if (!f) return out;
    utmpx u;
    while (std::fread(&u, sizeof u, 1, f) == 1) out.push_back(u);
    std::fclose(f);
    return out;
  }
  static Window MakeWin(const char* tty, int number, pid_t pid) {
    Window w{};
    std::snprintf(w.tty, sizeof w.tty, "%s", tty);
    w.number = number;
    w.pid = pid;
    w.type = 0;
    w.utmp_slot = 0;
    return w;
  }
  static std::string Said(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    std::string s = testing::internal::GetCapturedStdout();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
  }

  std::string dir_, file_;
  uid_t saved_eff_uid_ = 0;
};

TEST_F(Utmp, WindowRecordIsWrittenRemovedAndWrittenAgain) {
  Window w = MakeWin("/dev/pts/7", 3, 4321);
  ASSERT_EQ(SetUtmp(&w), 0);
  EXPECT_EQ(w.utmp_slot, 1);
  std::vector<utmpx> recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  const utmpx r = recs[0];
  EXPECT_EQ(r.ut_type, USER_PROCESS);
  EXPECT_EQ(FIELD(r, ut_line), "pts/7");
  EXPECT_EQ(FIELD(r, ut_user), "owner");
  EXPECT_EQ(FIELD(r, ut_id), "ts/7");
  EXPECT_EQ(r.ut_pid, 4321);
  // Made while no display is attached.
  EXPECT_EQ(FIELD(r, ut_host), "local:S.3");
  EXPECT_NE(r.ut_tv.tv_sec, 0);

  ASSERT_EQ(RemoveUtmp(&w), 0);
  EXPECT_EQ(w.utmp_slot, -1);
  recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].ut_type, DEAD_PROCESS);

  // The kept record comes back with its login time and a new host field.
  auto login_time = r.ut_tv.tv_sec;
  w.number = 5;
  ASSERT_EQ(SetUtmp(&w), 0);
  recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].ut_type, USER_PROCESS);
  EXPECT_EQ(recs[0].ut_tv.tv_sec, login_time);
  EXPECT_EQ(FIELD(recs[0], ut_host), "local:S.5");

  // Two terminals whose names end alike keep their own records.
  Window other = MakeWin("/dev/pts/17", 4, 99);
  ASSERT_EQ(SetUtmp(&other), 0);
  EXPECT_EQ(Records().size(), 2u);
}

TEST_F(Utmp, RecordOfAVanishedSlotIsNotRemoved) {
  Window w = MakeWin("/dev/pts/7", 1, 10);
  ASSERT_EQ(SetUtmp(&w), 0);
  std::filesystem::resize_file(file_, 0);
  EXPECT_EQ(Said([&] { EXPECT_EQ(RemoveUtmp(&w), -1); }), "Utmp slot not found -> not removed");
  EXPECT_EQ(w.utmp_slot, 1);
}

TEST_F(Utmp, NothingIsWrittenForOtherWindowsOrBeforeInit) {
  Window line = MakeWin("/dev/ttyS0", 1, 10);
  line.type = 1;
  EXPECT_EQ(SetUtmp(&line), -1);
  Window w = MakeWin("/dev/pts/7", 1, 10);
  utmpok = 0;
  EXPECT_EQ(SetUtmp(&w), -1);
  EXPECT_EQ(w.utmp_slot, 0);
  EXPECT_TRUE(Records().empty());
}

struct HostCase {
  const char* host;  // the attaching terminal's own record
  int login_slot;
  const char* expected;
};

TEST_F(Utmp, HostFieldTellsWhereTheSessionIsShown) {
  Display d{};
  std::snprintf(d.tty_path, sizeof d.tty_path, "%s", "/dev/pts/9");
  display = &d;
  const std::string digits(300, '1');
  const HostCase cases[] = {
      {"host.example.com", 1, "host:S.2"},
      {"10.0.0.1", 1, "10.0.0.1:S.2"},
      {"", 1, ":pts/9:S.2"},
      {"host.example.com", 0, ":pts/9:S.2"},
      {"host.example.com", -1, ":pts/9:S.2"},
      {"box:0.0", 1, "box:S.2"},
      {":0.0", 1, ":0:S.2"},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.expected);
    std::memset(d.saved_login_record.ut_host, 0, sizeof d.saved_login_record.ut_host);
    std::strncpy(d.saved_login_record.ut_host, c.host, sizeof d.saved_login_record.ut_host);
    d.login_slot = c.login_slot;
    char out[sizeof(utmpx{}.ut_host)];
    UtmpHost(out, sizeof out, 2);
    EXPECT_STREQ(out, c.expected);
  }
  // A full field of digits stays whole and the record's field is cut to
  // what it holds.
  std::memset(d.saved_login_record.ut_host, '1', sizeof d.saved_login_record.ut_host);
  d.login_slot = 1;
  Window w = MakeWin("/dev/pts/7", 2, 10);
  ASSERT_EQ(SetUtmp(&w), 0);
  std::vector<utmpx> recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  std::string host = FIELD(recs[0], ut_host);
  EXPECT_EQ(host.size(), sizeof recs[0].ut_host - 1);
  EXPECT_EQ(host, digits.substr(0, host.size()));
  display = nullptr;
}

TEST_F(Utmp, AttachingTerminalsRecordIsDeadWhileAttached) {
  utmpx own;
  makeuser(&own, "pts/9", "someone", 777);
  std::strncpy(own.ut_host, "far.example.com", sizeof own.ut_host);
  ASSERT_TRUE(pututslot(&own));
  Display d{};
  std::snprintf(d.tty_path, sizeof d.tty_path, "%s", "/dev/pts/9");
  display = &d;
  eff_uid = 0;
  RemoveLoginSlot();
  EXPECT_EQ(d.login_slot, 1);
  std::vector<utmpx> recs = Records();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].ut_type, DEAD_PROCESS);

  // A window made now names the far end.
  Window w = MakeWin("/dev/pts/7", 0, 10);
  ASSERT_EQ(SetUtmp(&w), 0);
  utmpx rec;
  ASSERT_TRUE(getutslot("pts/7", &rec));
  EXPECT_EQ(FIELD(rec, ut_host), "far:S.0");

  RestoreLoginSlot();
  EXPECT_EQ(d.login_slot, 0);
  ASSERT_TRUE(getutslot("pts/9", &rec));
  EXPECT_EQ(rec.ut_type, USER_PROCESS);
  EXPECT_EQ(FIELD(rec, ut_user), "someone");
  display = nullptr;
}

TEST_F(Utmp, WithoutRootTheTerminalLosesItsWriteBitsInstead) {
  int master, slave;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  ASSERT_EQ(fchmod(slave, 0622), 0);
  utmpx own;
  makeuser(&own, name + 5, "someone", 777);
  ASSERT_TRUE(pututslot(&own));
  Display d{};
  std::snprintf(d.tty_path, sizeof d.tty_path, "%s", name);
  d.tty_fd = slave;
  display = &d;
  // A program without root; run by root, the test only pretends.
  eff_uid = geteuid() != 0 ? geteuid() : 1000;
  RemoveLoginSlot();
  EXPECT_EQ(d.login_slot, 0);
  utmpx rec;
  ASSERT_TRUE(getutslot(name + 5, &rec));
  EXPECT_EQ(rec.ut_type, USER_PROCESS);
  struct stat st {};
  ASSERT_EQ(fstat(slave, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  RestoreLoginSlot();
  ASSERT_EQ(fstat(slave, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0622u);
  display = nullptr;
  close(master);
  close(slave);
}

TEST_F(Utmp, LoginCommandOnTheCurrentWindow) {
  Window w = MakeWin("/dev/pts/7", 1, 10);
  w.utmp_slot = -1;
  fore = &w;
  EXPECT_EQ(Said([] { SlotToggle(0); }), "This window is already logged out");
  EXPECT_EQ(Said([] { SlotToggle(1); }), "This window is now logged in.");
  EXPECT_EQ(Said([] { SlotToggle(1); }), "This window is already logged in.");
  EXPECT_EQ(Said([] { SlotToggle(0); }), "This window is no longer logged in.");
  EXPECT_EQ(w.utmp_slot, -1);
  // A wish that was never written is only cleared.
  w.utmp_slot = 0;
  EXPECT_EQ(Said([] { SlotToggle(0); }), "This window is not logged in.");
  EXPECT_EQ(w.utmp_slot, -1);
  w.type = 1;
  EXPECT_EQ(Said([] { SlotToggle(1); }), "Can only work with normal windows.");
  fore = nullptr;
}

// An ordinary user who may not write the database hears it once and the
// windows are still made, their records still wanted.
TEST_F(Utmp, UnwritableDatabaseFailsSoftOnce) {
  // Under a plain file even root cannot make the database.
  UseFile(dir_ + "/plain", true);
  UseFile(dir_ + "/plain/utmp", false);
  Window a = MakeWin("/dev/pts/7", 1, 10), b = MakeWin("/dev/pts/8", 2, 11);
  EXPECT_EQ(Said([&] { EXPECT_EQ(SetUtmp(&a), -1); }), "Could not write " + dir_ + "/plain/utmp: Not a directory");
  EXPECT_EQ(Said([&] { EXPECT_EQ(SetUtmp(&b), -1); }), "");
  EXPECT_EQ(a.utmp_slot, 0);
  fore = &b;
  EXPECT_EQ(Said([] { SlotToggle(1); }), "This window should now be logged in.");
  EXPECT_EQ(b.utmp_slot, 0);
  fore = nullptr;
}

// A system without the database keeps no login records: nothing is said,
// and the windows are made as usual.
TEST_F(Utmp, MissingDatabaseIsNotReported) {
  UseFile(dir_ + "/missing/utmp", false);
  Window a = MakeWin("/dev/pts/7", 1, 10);
  EXPECT_EQ(Said([&] { EXPECT_EQ(SetUtmp(&a), -1); }), "");
  EXPECT_EQ(a.utmp_slot, 0);
}

// The program's own login-name lookup: the live record of its terminal.
TEST_F(Utmp, LoginNameOfTheProgramsTerminal) {
  int master, slave;
  char name[64];
  ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
  int saved = dup(0);
  ASSERT_GE(saved, 0);
  ASSERT_EQ(dup2(slave, 0), 0);
  std::string none = TtyLogin();
  utmpx rec;
  makeuser(&rec, name + 5, "someone", 777);
  ASSERT_TRUE(pututslot(&rec));
  std::string live = TtyLogin();
  makedead(&rec);
  ASSERT_TRUE(pututslot(&rec));
  std::string dead = TtyLogin();
  dup2(saved, 0);
  close(saved);
  close(master);
  close(slave);
  EXPECT_EQ(none, "");
  EXPECT_EQ(live, "someone");
  EXPECT_EQ(dead, "");
}

TEST(Loadav, AsManyValuesAsTheSystemGives) {
  char buf[64];
  loadok = 0;
  EXPECT_EQ(AddLoadav(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");
  InitLoadav();
  int n = AddLoadav(buf, sizeof buf);
  int values = GetLoadav();
  ASSERT_GT(values, 0);
  // Each value "%2.2f", one blank apart.
  std::string text(buf, static_cast<size_t>(n));
  int blanks = 0;
  for (char c : text) blanks += c == ' ';
  EXPECT_EQ(blanks, values - 1) << text;
  EXPECT_NE(text.find('.'), std::string::npos);
  // Too small a buffer holds only whole values.
  int first = AddLoadav(buf, 7);
  EXPECT_EQ(static_cast<size_t>(first), std::strlen(buf));
  EXPECT_EQ(std::string(buf).find(' '), std::string::npos) << buf;
  loadok = 0;
}

}  // namespace
