// Terminal type names up to 32 characters: the user's TERM, -T and the
// window's terminal type carried by a window request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session.h"

namespace {

const std::vector<std::string> kShellEnv = {"PS1=$ ", "ENV"};
const std::string k32 = "abcdefghijklmnopqrstuvwxyz012345";  // 32 characters

TEST(TermNames, LongTermAttachesAndAWindowGetsA32CharacterType) {
  // rxvt-unicode-256color: 21 characters, a real description.
  e2e::Session s({.term = "rxvt-unicode-256color", .env = kShellEnv});
  // A description by the 32-character name, in the user's own database.
  e2e::RunResult tic = s.Run({"sh", "-c", "printf '" + k32 +
                                              "|long name,\\n\\tuse=vt100,\\n' > \"$HOME/t.src\" && "
                                              "tic -o \"$HOME/.terminfo\" \"$HOME/t.src\""});
  ASSERT_EQ(tic.status, 0) << tic.output;
  ASSERT_TRUE(s.Start({PLEXER_BIN, "/bin/sh"}));
  ASSERT_TRUE(s.WaitForText("$ "));
  s.Type(std::string(PLEXER_BIN) + " -T " + k32 + " /bin/sh\r");
  // The new window shows a fresh prompt.
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(0) == "$" && s.Row(1).empty(); }, "the new window"));
  s.Type("echo \"T=$TERM.\"\r");
  EXPECT_TRUE(s.WaitForText("T=" + k32 + ".")) << s.Dump();
  s.Type("exit\r");
  ASSERT_TRUE(s.WaitForText(" -T " + k32));  // back in the first window
  s.Type("exit\r");
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST(TermNames, A33CharacterTermIsRefused) {
  e2e::Session s({.term = k32 + "x", .env = kShellEnv});
  ASSERT_TRUE(s.Start({PLEXER_BIN, "/bin/sh"}));
  EXPECT_TRUE(s.WaitForText("$TERM too long - sorry."));
  EXPECT_EQ(s.WaitExit(), 1);
}

}  // namespace
