// The shipped description's rep, instantiated by terminfo as a program
// would, gives the run it asks for.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "vt_fixture.h"

#include <curses.h>  // last: these define macros named like common words
#include <term.h>

namespace {

TEST(ShippedDescription, RepGivesTheRunAskedFor) {
  std::string src = __FILE__;
  src = src.substr(0, src.rfind("/tests/")) + "/terminfo/plexer.terminfo";
  char dir[] = "/tmp/plexer-rep-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string cmd = "tic -x -o " + std::string(dir) + " " + src + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  setenv("TERMINFO", dir, 1);
  int err = 0;
  ASSERT_EQ(setupterm("plexer", -1, &err), 0) << err;
  const char* rep = tigetstr("rep");
  ASSERT_TRUE(rep && rep != reinterpret_cast<char*>(-1));
  for (int n : {1, 2, 7}) {
    SCOPED_TRACE(n);
    ResetVtGlobals();
    VtWindow w(10, 2);
    w.Feed(std::string("a") + tiparm(rep, 'x', n) + "b");
    EXPECT_EQ(w.Row(0), "a" + std::string(static_cast<size_t>(n), 'x') + "b" +
                            std::string(static_cast<size_t>(8 - n), ' '));
  }
  del_curterm(cur_term);
  unsetenv("TERMINFO");
  EXPECT_EQ(system(("rm -rf " + std::string(dir)).c_str()), 0);
  ResetVtGlobals();
}

}  // namespace
