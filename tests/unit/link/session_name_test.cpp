// Renaming the session: the socket moves to "<pid>.<name>" in its own
// directory, new windows learn the name, and names that would leave the
// directory or take another session's are refused with nothing changed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "acl/acls.h"
#include "commands/cmd_session.h"
#include "commands/process.h"
#include "link/socket.h"
#include "link_test_util.h"
#include "windows/launch.h"

namespace {

// Each test starts with a real listening socket at "<pid>.pts-1.host" in a private temporary
// directory, and the globals are set by hand to match.
class SessionName : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSockGlobals();
    ASSERT_FALSE(dir_.path.empty());
    pid_ = std::to_string(getpid());
    std::snprintf(SockPath, sizeof SockPath, "%s/%s.pts-1.host", dir_.path.c_str(), pid_.c_str());
    // SockName points into SockPath, just past the slash: a directory of 7 characters puts the
    // slash at index 7 and the name at 8.
    SockName = SockPath + dir_.path.size() + 1;
    fd_ = ListenAt(SockPath, 0600);
    ASSERT_GE(fd_, 0);
    rc_name = "";
    UserAdd(LoginName, nullptr, nullptr);
  }
  void TearDown() override {
    ResetAcl();
    if (fd_ >= 0) close(fd_);
    SockPath[0] = 0;
    SockName = nullptr;
  }
  static std::string Run(const std::string& line) {
    testing::internal::CaptureStdout();
    // RcLine takes a mutable buffer, so the line is copied and padded with 256 zero bytes that
    // also terminate it. The size passed includes the padding.
    std::vector<char> buf(line.begin(), line.end());
    buf.resize(line.size() + 256, 0);
    RcLine(buf.data(), static_cast<int>(buf.size()));
    std::string out = testing::internal::GetCapturedStdout();
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  static bool IsSocket(const std::string& path) {
    // lstat does not follow links, and a missing path gives false, so the same helper can show
    // that the old socket is gone.
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  static std::string Sty() {
    for (char** e = NewEnv; e && *e; e++)
      if (std::strncmp(*e, "STY=", 4) == 0) return *e + 4;
    return "(none)";
  }

  TempDir dir_;
  std::string pid_;
  int fd_ = -1;
};

TEST_F(SessionName, RenamesTheSocketAndTheWindowsLearnIt) {
  EXPECT_EQ(Run("sessionname"), "This session is named '" + pid_ + ".pts-1.host'");
  // Copied before the rename, because SockPath itself is rewritten.
  std::string old = SockPath;
  EXPECT_EQ(Run("sessionname work"), "");
  EXPECT_EQ(std::string(SockPath), dir_.path + "/" + pid_ + ".work");
  EXPECT_EQ(std::string(SockName), pid_ + ".work");
  EXPECT_TRUE(IsSocket(SockPath));
  EXPECT_FALSE(IsSocket(old));
  EXPECT_EQ(Sty(), pid_ + ".work");
  EXPECT_EQ(Run("sessionname"), "This session is named '" + pid_ + ".work'");
}

TEST_F(SessionName, RefusedNamesChangeNothing) {
  // The two obstacles differ: "4242.taken" carries another pid, so only the name clashes, while
  // "<pid>.mine" occupies the very path the rename would need.
  ASSERT_GE(ListenAt(dir_.path + "/4242.taken", 0600), 0);
  ASSERT_TRUE(DeadAt(dir_.path + "/" + pid_ + ".mine", 0600));
  std::string own = pid_ + ".pts-1.host";
  std::string path = dir_.path + "/";
  struct Case {
    std::string line;
    std::string message;
  } cases[] = {
      {"sessionname a/b", ": bad session name 'a/b'"},
      {"sessionname ..", ": bad session name '..'"},
      {"sessionname x..y", ": bad session name 'x..y'"},
      {"sessionname ''", ": bad session name ''"},
      {"sessionname " + std::string(1100, 'n'), ": bad session name '" + std::string(1100, 'n') + "'"},
      // Another session already answers to the name.
      {"sessionname taken", ": inappropriate path: '" + path + "4242.taken'."},
      // The new path exists already.
      {"sessionname mine", ": inappropriate path: '" + path + pid_ + ".mine'."},
      {"sessionname pts-1.host", ": inappropriate path: '" + path + own + "'."},
  };
  // Builds NewEnv for the original name first, since a refused rename gives Sty() nothing new to
  // find.
  MakeNewEnv();
  for (const Case& c : cases) {
    // Cut to 40 characters because the longest line has 1112.
    SCOPED_TRACE(c.line.substr(0, 40));
    EXPECT_EQ(Run(c.line), c.message);
    EXPECT_EQ(std::string(SockPath), path + own);
    EXPECT_TRUE(IsSocket(SockPath));
    EXPECT_EQ(Sty(), own);
  }
}

}  // namespace
