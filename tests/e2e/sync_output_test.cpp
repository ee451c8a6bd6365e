// Synchronized output as a program meets it: a frame the program never
// ends is drawn by the timeout, and its query of the mode is answered.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "session.h"

namespace {

TEST(SyncOutput, AFrameThatNeverEndsIsDrawnAndTheModeQueryAnswered) {
  e2e::Session s({.env = {"PS1=$ ", "ENV", "PLEXERRC", "SYSPLEXERRC=/nonexistent/sysrc"}});
  std::string rc = s.Home() + "/rc";
  std::ofstream(rc) << "";
  ASSERT_TRUE(s.Start({PLEXER_BIN, "-c", rc, "/bin/sh"}));
  ASSERT_TRUE(s.WaitForText("$ "));
  // The text is spelt with an octal escape so that the echoed command
  // line cannot be taken for it.
  s.Type(
      "stty -echo -icanon; printf '\\033[?2026h\\033[2J\\033[Hnev\\145r ended\\033[?2026$p'; "
      "r=$(dd bs=1 count=11 2>/dev/null | od -An -c | tr -d ' '); stty sane; "
      "printf '\\nreply %s\\n' \"$r\"; sleep 30\r");
  ASSERT_TRUE(s.WaitForText("never ended"));
  EXPECT_TRUE(s.WaitForText("reply 033[?2026;1$y"));
}

}  // namespace
