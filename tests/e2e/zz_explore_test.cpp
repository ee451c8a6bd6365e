/*
 * Runs one plexer session with a shell script as its blanker program and prints the title and
 * screen dumps to be read by eye. Only the start and the first prompt are asserted; the later
 * waits ignore their result, so a blanker that never shows still gets as far as the dumps.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fstream>
#include <chrono>
#include <iostream>
#include "session.h"
namespace {
TEST(Explore, Look) {
  e2e::Session s({.env = {"PS1=$ ", "ENV", "PLEXERRC", "SYSPLEXERRC=/nonexistent"}});
  std::string rc = s.Home() + "/rc";
  std::string prg = s.Home() + "/blank.sh";
  std::ofstream(prg) << "#!/bin/sh\nprintf '\\033]0;evil\\007\\033[5;10HBLANKER $TERM %s\\033[6n' \"$(stty size)\"\nexec sleep 1000\n";
  chmod(prg.c_str(), 0755);
  std::ofstream(rc) << "blankerprg " << prg << "\n";
  ASSERT_TRUE(s.Start({PLEXER_BIN, "-c", rc, "/bin/sh"}));
  ASSERT_TRUE(s.WaitForText("$ "));
  auto colon = [&](const std::string& l) { s.Type("\x01:"); s.WaitFor([&]{ return s.HasText(":"); }); s.Type(l + "\r"); };
  s.Type("echo hello\r");
  s.WaitForText("hello");
  colon("blanker");
  s.WaitForText("BLANKER");
  // The script asks for the cursor position after it prints BLANKER, so this pause lets that be
  // handled too.
  usleep(300000);
  std::cout << "title=" << s.Title() << "\n" << s.Dump() << std::endl;
  s.Type("x");
  s.WaitForText("hello");
  usleep(300000);
  std::cout << s.Dump() << std::endl;
  colon("blankerprg /nonexistent/prog");
  colon("blanker");
  s.WaitForText("nonexistent");
  std::cout << s.Dump() << std::endl;
  s.Kill(9);
}
}
