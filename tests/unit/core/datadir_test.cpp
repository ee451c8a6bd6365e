/*
 * Checks how a shipped terminfo directory is put at the head of a search list, and how shipped
 * data directories are found from the path of the executable. The first check is a table over a
 * string function; the others look at real directories, so the fixture makes a fresh temporary
 * tree before each test and removes it afterwards.
 */
#include "core/datadir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

TEST(PrependTerminfoDir, PutsTheDirectoryFirstAndKeepsTheUsersValue) {
  struct Case {
    const char* old;
    const char* expected;
  } cases[] = {
      {nullptr, "/p/terminfo:"},  // the empty entry keeps the system database
      {"", "/p/terminfo:"},
      {"/home/u/ti", "/p/terminfo:/home/u/ti"},
      {"/a:/b:", "/p/terminfo:/a:/b:"},
      {":/a", "/p/terminfo::/a"},
      // A session inside a session does not repeat it...
      {"/p/terminfo:/a", "/p/terminfo:/a"},
      {"/p/terminfo", "/p/terminfo"},
      // ...but a longer name that merely starts like it is another directory.
      {"/p/terminfo2:/a", "/p/terminfo:/p/terminfo2:/a"},
      {"/a:/p/terminfo", "/p/terminfo:/a:/p/terminfo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.old ? c.old : "(unset)");
    EXPECT_EQ(PrependTerminfoDir("/p/terminfo", c.old), c.expected);
  }
}

class ShippedDirForTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/plexer-datadir.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // A /tmp that is a symbolic link is resolved here, so paths built from root are canonical when
    // compared as strings.
    root = fs::canonical(tmpl);
  }
  void TearDown() override { fs::remove_all(root); }
  fs::path root;
};

TEST_F(ShippedDirForTest, FindsTheInstalledLayoutBeforeTheBuildTree) {
  // Both candidates exist, so the result shows which one wins. The executable is never created:
  // its path is enough.
  fs::create_directories(root / "bin" / "terminfo");
  fs::create_directories(root / "share" / "plexer" / "terminfo");
  std::string exe = (root / "bin" / "plexer").string();
  EXPECT_EQ(ShippedDirFor(exe, "terminfo"), (root / "share" / "plexer" / "terminfo").string());
}

TEST_F(ShippedDirForTest, FindsTheBuildTreeCopyBesideTheExecutable) {
  fs::create_directories(root / "build" / "terminfo");
  EXPECT_EQ(ShippedDirFor((root / "build" / "plexer").string(), "terminfo"),
            (root / "build" / "terminfo").string());
}

TEST_F(ShippedDirForTest, FindsNothingWhereThereIsNothingOrOnlyAFile) {
  fs::create_directories(root / "bin");
  fs::create_directories(root / "share" / "plexer");
  // The name is right but it is a regular file. The temporary stream is closed, and the file
  // written, by the end of this statement.
  std::ofstream(root / "share" / "plexer" / "terminfo") << "not a directory\n";
  EXPECT_EQ(ShippedDirFor((root / "bin" / "plexer").string(), "terminfo"), "");
  EXPECT_EQ(ShippedDirFor((root / "bin" / "plexer").string(), "utf8encodings"), "");
  // A bare name has no directory part to search from.
  EXPECT_EQ(ShippedDirFor("plexer", "terminfo"), "");
}
