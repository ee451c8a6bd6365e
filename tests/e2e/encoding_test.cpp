// Windows in other encodings on a UTF-8 terminal, as a user sees them.
#include <gtest/gtest.h>

#include <string>

#include "shell.h"

namespace {

// Every window on a UTF-8 display.
class Encodings : public e2e::ShellTest {
 protected:
  void StartUtf8() { StartSession({"-U"}); }
};

TEST_F(Encodings, Latin1AndEucJpWindowsShowTheirCharacters) {
  StartUtf8();
  Colon("encoding iso8859-1");
  s.Type("printf 'x\\344y\\n'\r");
  EXPECT_TRUE(s.WaitForText("x\xc3\xa4y")) << s.Dump();  // xäy

  Colon("encoding eucJP");
  s.Type("printf '[\\244\\242\\264\\301]\\n'\r");
  EXPECT_TRUE(s.WaitForText("[\xe3\x81\x82\xe6\xbc\xa2]")) << s.Dump();  // [あ漢]
  Cmd("i");
  EXPECT_TRUE(s.WaitForText("eucJP")) << s.Dump();

  // Back to UTF-8: what the window holds is recoded and still reads the same.
  Colon("encoding utf8");
  s.Type("clear; printf '\\303\\251\\n'\r");
  EXPECT_TRUE(s.WaitForText("\xc3\xa9")) << s.Dump();
}

TEST_F(Encodings, KeysTypedOnAUtf8TerminalReachALatin1WindowAsItsBytes) {
  StartUtf8();
  Colon("encoding iso8859-1");
  s.Type("read x; printf %s \"$x\" | od -An -tx1\r");
  s.Type("\xc3\xa9\xc3\xa4\r");  // é ä
  EXPECT_TRUE(s.WaitForText("e9 e4")) << s.Dump();
}

TEST_F(Encodings, UnknownEncodingIsTold) {
  StartUtf8();
  Colon("encoding klingon");
  EXPECT_TRUE(s.WaitForText("encoding: unknown encoding 'klingon'"));
  Colon("defencoding klingon");
  EXPECT_TRUE(s.WaitForText("defencoding: unknown encoding 'klingon'"));
}

}  // namespace
