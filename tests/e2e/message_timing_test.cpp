// Messages as a user meets them while programs write and keys follow: the
// output that takes over after msgminwait, a start-up error that stays
// readable, the hard status coming back when a message goes, and keys
// typed after a one-key answer.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "session.h"

using e2e::Ms;

namespace {

constexpr const char* kPrompt = "plx$ ";

class MessageTiming : public ::testing::Test {
 protected:
  MessageTiming() : s({.env = {std::string("PS1=") + kPrompt, "ENV"}}) {}

  std::string WriteRc(const std::string& text) {
    std::string path = s.Home() + "/rc";
    std::ofstream(path) << text;
    return path;
  }
  void StartWith(const std::string& rc) {
    ASSERT_TRUE(s.Start({PLEXER_BIN, "-c", WriteRc(rc), "/bin/sh"}));
    ASSERT_TRUE(s.WaitForText(kPrompt));
  }
  int Last() const { return s.Rows() - 1; }

  e2e::Session s;
};

// msgwait 30 s, msgminwait 1 s: output must not wait the thirty.
TEST_F(MessageTiming, OutputTakesOverAfterMsgMinWait) {
  ASSERT_NO_FATAL_FAILURE(StartWith("msgwait 30\nmsgminwait 1\n"));
  // Slow enough that the terminal never falls behind (a blocked display
  // would drop the message).
  s.Type("i=0; while [ $i -lt 150 ]; do i=$((i+1)); echo tick $i; sleep 0.2; done\r");
  ASSERT_TRUE(s.WaitForText("tick 3"));
  s.TypeKey("C-a");
  s.Type("w");
  // The list was written (a loaded machine may render it and its removal
  // in one read, so the raw output is asked).
  auto listed = [&](const std::string& t) {
    return t.find("0* sh") != std::string::npos || t.find("0*$ sh") != std::string::npos;
  };
  ASSERT_TRUE(s.WaitFor([&] { return listed(s.Output()); }, "the window list"));
  // Well before msgwait the output shows again, and the message is gone.
  EXPECT_TRUE(s.WaitForText("tick 30", Ms(15000)));
  EXPECT_FALSE(listed(s.Row(Last())));
}

// A configuration error at start-up stays readable on the first display.
TEST_F(MessageTiming, AStartUpErrorStaysReadable) {
  ASSERT_TRUE(s.Start({PLEXER_BIN, "-c", WriteRc("msgwait 2\nonlybad\n"), "/bin/sh"}));
  std::string rc = s.Home() + "/rc";
  EXPECT_TRUE(s.WaitFor([&] { return s.Row(Last()).find(rc + ":2: unknown command 'onlybad'") == 0; },
                        "the error"));
  // The shell's first prompt waits for it, and then comes.
  EXPECT_TRUE(s.WaitForText(kPrompt));
}

// Several errors follow each other.
TEST_F(MessageTiming, StartUpErrorsShowInTurn) {
  ASSERT_TRUE(s.Start({PLEXER_BIN, "-c", WriteRc("msgminwait 1\nfirstbad\nsecondbad\n"), "/bin/sh"}));
  std::string rc = s.Home() + "/rc";
  EXPECT_TRUE(s.WaitFor([&] { return s.Row(Last()).find(rc + ":2: unknown command 'firstbad'") == 0; },
                        "the first error"));
  EXPECT_TRUE(s.WaitFor([&] { return s.Row(Last()).find(rc + ":3: unknown command 'secondbad'") == 0; },
                        "the second error"));
  EXPECT_TRUE(s.WaitForText(kPrompt));
}

// The neighbour: a clean start shows no message.
TEST_F(MessageTiming, ACleanStartShowsNoMessage) {
  ASSERT_NO_FATAL_FAILURE(StartWith("msgminwait 1\n"));
  EXPECT_EQ(s.Row(Last()), "");
}

}  // namespace
