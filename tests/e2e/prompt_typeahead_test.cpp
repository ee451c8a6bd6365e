// Keys typed in one burst after the answer of a one-key prompt go on to
// what the region shows once the prompt has closed.
#include <gtest/gtest.h>

#include <string>

#include "session.h"

namespace {

class PromptTypeahead : public ::testing::Test {
 protected:
  PromptTypeahead() : s({.env = {"PS1=$ ", "ENV"}}) {}
  void StartTwoWindows() {
    ASSERT_TRUE(s.Start({PLEXER_BIN, "/bin/sh"}));
    ASSERT_TRUE(s.WaitForText("$ "));
    s.Type("\x01" "c");
    ASSERT_TRUE(s.WaitFor([&] { return s.Row(0) == "$" && s.Row(1).empty(); }, "window 1"));
    s.Type("echo in-$WINDOW\r");
    ASSERT_TRUE(s.WaitForText("in-1"));
  }
  e2e::Session s;
};

TEST_F(PromptTypeahead, AfterYesTheKeysReachTheWindowShownNext) {
  ASSERT_NO_FATAL_FAILURE(StartTwoWindows());
  s.Type("\x01" "kyecho reached-$WINDOW\r");
  EXPECT_TRUE(s.WaitForText("reached-0"));
}

TEST_F(PromptTypeahead, AfterNoTheKeysReachTheSameWindow) {
  ASSERT_NO_FATAL_FAILURE(StartTwoWindows());
  s.Type("\x01" "knecho stayed-$WINDOW\r");
  EXPECT_TRUE(s.WaitForText("stayed-1"));
}

}  // namespace
