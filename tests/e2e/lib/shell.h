// What most end-to-end tests share: plexer running a plain /bin/sh, keys
// after Ctrl-A, the colon command line and messages on the last row.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "session.h"

namespace e2e {

// A shell with the prompt "$ " and no start-up file.
extern const std::vector<std::string> kShellEnv;

// The contents of a file; "" when it cannot be read.
std::string Slurp(const std::string& path);

class ShellTest : public ::testing::Test {
 protected:
  explicit ShellTest(Options opts = {.env = kShellEnv}) : s(std::move(opts)) {}

  // plexer with these options running /bin/sh, up to its first prompt.
  void StartSession(std::vector<std::string> args = {});
  // Ctrl-A followed by key.
  void Cmd(std::string_view key);
  // A line typed on the colon command line once its prompt shows (on the
  // bottom row of the focused region).
  void Colon(const std::string& line);
  // The first row that reads exactly text, or -1.
  int PromptRow(std::string_view text) const;
  // Whether text shows on the last row within the wait bound.
  bool MessageShows(const std::string& text);

  Session s;
};

}  // namespace e2e
