/*
 * Steers plexer through its terminal alone: keys go in with Type, and each step that needs an
 * answer waits until the rendered screen shows it before going on.
 */
#include "shell.h"

#include <fstream>
#include <sstream>

namespace e2e {

const std::vector<std::string> kShellEnv = {"PS1=$ ", "ENV"};

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void ShellTest::StartSession(std::vector<std::string> args) {
  args.insert(args.begin(), PLEXER_BIN);
  args.push_back("/bin/sh");
  // ASSERT_TRUE leaves only this function; a test that calls it runs on unless it checks for the
  // failure itself.
  ASSERT_TRUE(s.Start(args));
  ASSERT_TRUE(s.WaitForText("$ "));
}

void ShellTest::Cmd(std::string_view key) {
  std::string k = "\x01";
  k += key;
  s.Type(k);
}

void ShellTest::Colon(const std::string& line) {
  Cmd(":");
  ASSERT_TRUE(s.WaitFor([&] { return PromptRow(":") >= 0; }, "the colon prompt"));
  s.Type(line + "\r");
}

int ShellTest::PromptRow(std::string_view text) const {
  for (int y = 0; y < s.Rows(); y++)
    if (s.Row(y) == text) return y;
  return -1;
}

bool ShellTest::MessageShows(const std::string& text) {
  return s.WaitFor([&] { return s.Row(s.Rows() - 1).find(text) != std::string::npos; }, text);
}

}  // namespace e2e
