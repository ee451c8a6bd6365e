// The keys the README names do what the default key table does.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cmdtest.h"
#include "commands/comm.h"

namespace {

// "C-a x" -> x; "C-a C-x" -> Ctrl-x; "C-a Tab" -> Tab.  -1 when not a key.
int KeyAfterEscape(const std::string& k) {
  if (k.rfind("C-a ", 0) != 0) return -1;
  std::string rest = k.substr(4);
  if (rest == "Tab") return '\t';
  if (rest.size() == 3 && rest.rfind("C-", 0) == 0) return rest[2] & 0x1f;
  if (rest.size() == 1) return static_cast<unsigned char>(rest[0]);
  return -1;
}

class ReadmeKeys : public CmdTest {};

TEST_F(ReadmeKeys, EveryNamedKeyIsBoundAndDoesWhatTheTextSays) {
  std::string path = __FILE__;
  path = path.substr(0, path.rfind("/tests/")) + "/README.md";
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = std::regex_replace(ss.str(), std::regex("\\s+"), " ");

  // Each key written `C-a ...` is bound.
  const std::regex key("`(C-a [^`]+)`");
  int keys = 0;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it) {
    int c = KeyAfterEscape((*it)[1]);
    if (c < 0) continue;
    keys++;
    EXPECT_NE(ktab[c].cmd_number, RC_ILLEGAL) << (*it)[1] << " is not bound";
  }
  EXPECT_GE(keys, 15);

  // The key right before what the text says it does runs that command.
  const std::vector<std::pair<std::string, const char*>> says = {
      {"` ends the session", "quit"},     {"` kills it", "kill"},
      {"` renames the", "title"},         {"` opens the command line", "colon"},
      {"` makes a new window", "plexer"}, {"` detaches", "detach"},
      {"` locks the terminal", "lockscreen"}};
  for (const auto& [what, cmd] : says) {
    SCOPED_TRACE(what);
    size_t at = text.find(what);
    ASSERT_NE(at, std::string::npos);
    size_t open = text.rfind("`C-a ", at);
    ASSERT_NE(open, std::string::npos);
    int c = KeyAfterEscape(text.substr(open + 1, at - open - 1));
    ASSERT_GE(c, 0) << text.substr(open, at - open + 1);
    EXPECT_EQ(ktab[c].cmd_number, FindCommnr(cmd)) << text.substr(open, at - open + 1) << " should run " << cmd;
  }
}

}  // namespace
