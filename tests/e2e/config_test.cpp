// Configuration files as a user meets them: read at start, every setting
// visible in the session, bad lines and bad files told without stopping it.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"

using e2e::Session;

namespace {

constexpr const char* kPrompt = "plx$ ";

e2e::Options WithPrompt() {
  e2e::Options o;
  o.env = {std::string("PS1=") + kPrompt, "ENV", "PLEXERRC", "SYSPLEXERRC=/nonexistent/sysrc"};
  return o;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Config : public ::testing::Test {
 protected:
  std::string WriteRc(const std::string& name, const std::string& text) {
    std::string path = s.Home() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    chmod(path.c_str(), 0644);
    return path;
  }
  // The message line is the last row.
  std::string MessageRow() { return s.Row(s.Rows() - 1); }
  Session s{WithPrompt()};
};

TEST_F(Config, SettingsFromTheFileTakeEffect) {
  ASSERT_EQ(mkdir((s.Home() + "/conf").c_str(), 0755), 0);
  std::string rc = WriteRc("conf/rc",
                           "# escape, a binding, hard copies\n"
                           "escape ^Tt\n"
                           "bind y stuff \"echo bound-$((6*7))\"\n"
                           "hardcopydir " + s.Home() + "\n"
                           "hardcopy_append on\n"
                           "bogus line\n"
                           "source more\n"
                           "bind z source " + s.Home() + "/conf/more\n");
  WriteRc("conf/more", "# found next to rc\nbind w stuff \"echo from-more\"\nbogus again\n");
  ASSERT_TRUE(s.Start({PLEXER_BIN, "-c", rc, "/bin/sh"}));
  ASSERT_TRUE(s.WaitForText(kPrompt));

  s.TypeKey("C-t");
  s.Type("y");
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText("bound-42"));

  // Ctrl-A is no longer the command character: it reaches the shell.
  s.Type("echo a");
  s.TypeKey("C-a");
  s.Type("b\r");
  ASSERT_TRUE(s.WaitForText("echo a^Ab"));

  // A bad line is told with its file and line; the bad line in rc did not
  // stop the binding after it.
  s.TypeKey("C-t");
  s.Type("z");
  EXPECT_TRUE(s.WaitForRow(s.Rows() - 1, s.Home() + "/conf/more:3: unknown command 'bogus'"));
  s.TypeKey("C-t");
  s.Type("w");
  s.Type("\r");
  ASSERT_TRUE(s.WaitForText("from-more"));

  s.Type("echo copied-text\r");
  ASSERT_TRUE(s.WaitForRow(7, "copied-text"));
  std::string file = s.Home() + "/hardcopy.0";
  s.TypeKey("C-t");
  s.Type("h");
  ASSERT_TRUE(s.WaitFor([&] { return Slurp(file).find("copied-text") != std::string::npos; }, "hard copy"));
  s.TypeKey("C-t");
  s.Type("h");
  ASSERT_TRUE(s.WaitFor([&] { return Slurp(file).find(">=====") != std::string::npos; }, "appended copy"));
  // Two copies in one file, the second after one separator line.
  std::string text = Slurp(file);
  size_t sep = text.find("\n>" + std::string(78, '=') + "<\n");
  ASSERT_NE(sep, std::string::npos) << text;
  EXPECT_EQ(text.find(">=", sep + 2), std::string::npos);
  EXPECT_LT(text.find("copied-text"), sep);
  EXPECT_GT(text.rfind("copied-text"), sep);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  s.Type("exit\r");
  EXPECT_EQ(s.WaitExit(), 0);
}

}  // namespace
