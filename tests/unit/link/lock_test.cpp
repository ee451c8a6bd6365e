// The lock program's outcomes as the attacher reports them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "link/lock.h"
#include "link_test_util.h"

namespace {

// Writes a small shell script for each outcome, names it in LOCKPRG and compares what LockTerminal
// prints on both streams with that outcome's row.
TEST(LockTerminal, ReportsHowTheLockProgramEnded) {
  ResetSockGlobals();
  TempDir dir;
  struct Case {
    const char* why;
    const char* script;
    const char* out;  // expected on standard output after the "\n"
    const char* err;  // expected on standard error
  };
  // $$ is the script's own process id, so the last script ends by SIGUSR1, which is 10 on common
  // Linux machines.
  const Case cases[] = {
      {"unlocked", "exit 0", "Welcome back to plexer !!\n", ""},
      {"refused", "exit 3", "", ""},
      {"killed", "kill -USR1 $$", "", "Killed by signal: 10"},
  };
  for (const Case& c : cases) {
    std::string prog = dir.path + "/lock.sh";
    {
      // The stream closes with this block, so the script is written out before LockTerminal runs
      // it.
      std::ofstream f(prog);
      f << "#!/bin/sh\n" << c.script << "\n";
    }
    chmod(prog.c_str(), 0755);
    setenv("LOCKPRG", prog.c_str(), 1);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    LockTerminal();
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, std::string("\n") + c.out) << c.why;
    // A signal report is searched for its start; otherwise standard error must be empty.
    if (*c.err)
      EXPECT_NE(err.find(c.err), std::string::npos) << c.why << ": " << err;
    else
      EXPECT_EQ(err, "") << c.why;
  }
  unsetenv("LOCKPRG");
}

}  // namespace
