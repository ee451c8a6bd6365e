// The encoding commands: a window's encoding with its memory recoded, the
// default of new windows, the translation directory and files.
#include <cstdio>
#include <string>

#include "cmdtest.h"
#include "core/misc.h"
#include "unit/vt/test_window.h"
#include "vt/ansi.h"
#include "vt/emulate.h"
#include "vt/encoding.h"
#include "vt/encodings.h"
#include "vt/fonttrans.h"

namespace {

class EncodingCmd : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    ResetSettings();
    // The setting owns a heap string, so the old one is freed before a copy takes its place. This
    // follows the resets so that the test directory is the one in force.
    std::free(plexerencodings);
    plexerencodings = SaveStr(TEST_ENCODINGS_DIR);
    InitBuiltinTabs();
  }
  void TearDown() override {
    // The windows belong to the test bodies and are gone by now, so the pointer is dropped before
    // the resets run.
    fore = nullptr;
    ResetSettings();
    // Rebuilds the tables so that a font loaded by one test does not reach the next.
    InitBuiltinTabs();
    CmdTest::TearDown();
  }
};

// kanji and defkanji answer under the names encoding and defencoding. In "encoding utf8 klingon"
// the first name is valid, yet the window must stay at 0 because the second is refused.
TEST_F(EncodingCmd, BadArgumentsAreToldAndChangeNothing) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"encoding klingon", "encoding: unknown encoding 'klingon'"},
      {"encoding utf8 klingon", "encoding: unknown encoding 'klingon'"},
      {"kanji klingon", "encoding: unknown encoding 'klingon'"},
      {"encoding -l", "encoding: -l: argument required"},
      {"encoding -l /nonexistent/font", "encoding: could not load utf8 encoding file"},
      {"defencoding klingon", "defencoding: unknown encoding 'klingon'"},
      {"defkanji klingon", "defencoding: unknown encoding 'klingon'"},
  };
  MemWindow w(10, 2, 0, 0);
  fore = w.get();
  ResetWindow(fore);
  for (const Case& c : cases) {
    EXPECT_EQ(Messages([&] { RunLine(c.line); }), c.message) << c.line;
    EXPECT_EQ(fore->layer.encoding, 0) << c.line;
    EXPECT_EQ(nwin_default.encoding, 0) << c.line;
  }
  fore = nullptr;
}

TEST_F(EncodingCmd, DirectoryIsShownAndChanged) {
  EXPECT_EQ(Messages([] { RunLine("encoding -d"); }), std::string("encodings directory is ") + TEST_ENCODINGS_DIR);
  RunLine("encoding -d /tmp/elsewhere");
  EXPECT_EQ(Messages([] { RunLine("encoding -d"); }), "encodings directory is /tmp/elsewhere");
}

TEST_F(EncodingCmd, DefencodingSetsTheDefaultOfNewWindows) {
  RunLine("defencoding eucJP");
  EXPECT_EQ(nwin_default.encoding, ENC_EUCJP);
  RunLine("defkanji sjis");
  EXPECT_EQ(nwin_default.encoding, ENC_SJIS);
  RunLine("defencoding off");
  EXPECT_EQ(nwin_default.encoding, 0);
}

TEST_F(EncodingCmd, EncodingSwitchesTheWindowAndRecodesWhatItHolds) {
  MemWindow w(10, 2, 0, ENC_EUCJP);
  fore = w.get();
  ResetWindow(fore);
  // The first two bytes are one EUC-JP character that fills two columns, so x lands in column 2.
  WriteString(fore, "\xa4\xa2x", 3);  // あx
  RunLine("encoding utf8");
  EXPECT_EQ(fore->layer.encoding, UTF8);
  // In a UTF-8 window a cell splits the code point: image has the low byte 0x42 and font the high
  // byte 0x30, together 0x3042.
  EXPECT_EQ(fore->lines[0].image[0] | fore->lines[0].font[0] << 8, 0x3042);
  EXPECT_EQ(fore->lines[0].image[2], 'x');
  EXPECT_EQ(fore->gr, 0) << "the character sets are reset for the new encoding";
  RunLine("kanji euc");
  EXPECT_EQ(fore->layer.encoding, ENC_EUCJP);
  EXPECT_EQ(fore->lines[0].font[0], 2);
  // Back in EUC the cell holds the first byte without its high bit: 0xa4 becomes 0x24.
  EXPECT_EQ(fore->lines[0].image[0], 0x24);
  EXPECT_EQ(fore->gr, 2);
  RunLine("encoding . utf8");
  EXPECT_EQ(fore->layer.encoding, ENC_EUCJP) << "'.' leaves the window alone";
  fore = nullptr;
}

TEST_F(EncodingCmd, LoadingAFileTakesItsSections) {
  std::string path = testing::TempDir() + "/encoding_cmd_font";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f);
  const char section[] = "PlexerI2UTF8\0U\0\1ab\0\0\0\x41\x26\x3a";
  // The section contains NUL bytes, so its size comes from the array, less the literal's own
  // terminator.
  std::fwrite(section, 1, sizeof section - 1, f);
  // Closing flushes the data, which must be in the file before the command reads it.
  std::fclose(f);
  EXPECT_EQ(Messages([&] { RunLine("encoding -l " + path); }), "");
  EXPECT_EQ(FontToUnicode('U', 0x41), 0x263a);
  std::remove(path.c_str());
}

}  // namespace
