// Window programs find the terminal types plexer gives them on a machine
// where nothing was installed: the descriptions compiled beside the
// executable come first in TERMINFO_DIRS, and the user's own value stays.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "session.h"

using e2e::Session;

namespace {

std::string ShippedTerminfo() {
  std::string bin = PLEXER_BIN;
  std::string dir = bin.substr(0, bin.rfind('/')) + "/terminfo";
  char real[PATH_MAX];
  return realpath(dir.c_str(), real) ? real : dir;
}

// The window reports what its terminal library sees, and stays open.
const char* kReport =
    "echo \"T=$TERM\"; echo \"D=$TERMINFO_DIRS\"; "
    "infocmp -x \"$TERM\" >/dev/null 2>&1 && echo FOUND; echo \"C=$(tput colors)\"; exec sleep 100";

void Quit(Session& s) {
  s.Type("\x01:quit\r");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace

TEST(ShippedTerminfo, WindowsResolveTheirTerminalTypeWithoutAnInstall) {
  struct Case {
    const char* user_value;  // TERMINFO_DIRS of the user, or null
    std::string expected;
  };
  const std::string dir = ShippedTerminfo();
  for (const Case& c :
       {Case{nullptr, dir + ":"}, Case{"/nonexistent/terminfo", dir + ":/nonexistent/terminfo"}}) {
    SCOPED_TRACE(c.user_value ? c.user_value : "unset");
    e2e::Options o;
    o.env = {c.user_value ? std::string("TERMINFO_DIRS=") + c.user_value : std::string("TERMINFO_DIRS")};
    Session s(o);
    ASSERT_TRUE(s.Start({PLEXER_BIN, "sh", "-c", kReport}));
    ASSERT_TRUE(s.WaitForText("C="));
    // The attached terminal is xterm-256color: its own variant is found.
    EXPECT_TRUE(s.HasText("T=plexer.xterm-256color")) << s.Dump();
    EXPECT_TRUE(s.HasText("D=" + c.expected)) << s.Dump();
    EXPECT_TRUE(s.HasText("FOUND")) << s.Dump();
    // A window on a 256-colour terminal is told it has 256 colours.
    EXPECT_TRUE(s.HasText("C=256")) << s.Dump();
    Quit(s);
  }
}
