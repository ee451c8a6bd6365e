// Pasting from the user's side: what was copied arrives in the shell, a
// megabyte arrives whole, slow pastes and registers, and a program that
// asks for bracketed pastes gets its markers, across a detach too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "session.h"
#include "shell.h"

namespace {

using e2e::Slurp;

long Size(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Lines of text in which a lost, doubled or swapped piece shows.
std::string Lines(size_t total) {
  std::string s;
  for (int i = 0; s.size() < total; i++) {
    std::string line = "line " + std::to_string(i) + " ";
    while (line.size() < 63) line.push_back(static_cast<char>('a' + (i + line.size()) % 26));
    s += line + "\n";
  }
  s.resize(total - 1);
  return s + "\n";
}

// Records every byte it reads, raw, until it has read END; with "on" it
// first asks for bracketed pastes.
constexpr const char* kRecorder = R"(import os, sys, termios, tty
if sys.argv[2] == "on":
    os.write(1, b"\033[?2004h")
old = termios.tcgetattr(0)
tty.setraw(0)
os.write(1, b"READY " + sys.argv[2].encode() + b"\r\n")
data = b""
while not data.endswith(b"END"):
    data += os.read(0, 4096)
termios.tcsetattr(0, termios.TCSADRAIN, old)
with open(sys.argv[1], "wb") as f:
    f.write(data)
os.write(1, b"RECORDED\r\n")
)";

class Paste : public e2e::ShellTest {
 protected:
  // Runs the recorder; its record goes to HOME/name.
  void Record(const std::string& name, const char* mode) {
    std::string script = s.Home() + "/recorder.py";
    std::ofstream(script) << kRecorder;
    s.Type("clear; /usr/bin/python3 " + script + " " + s.Home() + "/" + name + " " + mode + "\r");
    ASSERT_TRUE(s.WaitForText(std::string("READY ") + mode));
  }
};

TEST_F(Paste, WhatCopyModeCopiedArrivesInTheShell) {
  StartSession();
  std::string out = s.Home() + "/out";
  s.Type("echo 'alpha  beta-gamma  '\r");
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(1) == "alpha  beta-gamma" && s.Row(2) == "$"; }, "the echo"));
  Cmd("[");
  ASSERT_TRUE(MessageShows("Copy mode - Column"));
  s.Type("k0 $ ");
  ASSERT_TRUE(MessageShows("Copied 17 characters into buffer"));
  s.Type("cat > " + out + "\r");
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(3).empty(); }, "cat to start"));
  Cmd("]");
  ASSERT_TRUE(s.WaitForText("alpha  beta-gamma"));
  s.Type("\r\x04");
  ASSERT_TRUE(s.WaitFor([&] { return Slurp(out) == "alpha  beta-gamma\n"; }, "the pasted line in the file"));
  // Ctrl-] after the command character pastes as well.
  ASSERT_TRUE(s.WaitForText("$ "));
  s.Type("echo ");
  Cmd("\x1d");
  s.Type(" >> " + out + "\r");
  ASSERT_TRUE(s.WaitFor([&] { return Slurp(out) == "alpha  beta-gamma\nalpha beta-gamma\n"; }, "the second paste"));
}

TEST_F(Paste, AMegabyteArrivesWhole) {
  StartSession();
  std::string text = Lines(1 << 20);
  std::string in = s.Home() + "/in", out = s.Home() + "/out";
  std::ofstream(in, std::ios::binary) << text;
  Colon("readbuf " + in);
  ASSERT_TRUE(MessageShows("Slurped 1048576 characters into buffer"));
  // No echo: the test is about the program's input, not the screen.
  s.Type("stty -echo; cat > " + out + "\r");
  Colon("paste .");
  ASSERT_TRUE(s.WaitFor([&] { return Size(out) == static_cast<long>(text.size()); }, "the whole paste", e2e::Ms(60000)));
  s.Type("\x04");
  ASSERT_TRUE(s.WaitForText("$ "));
  EXPECT_TRUE(Slurp(out) == text) << "the pasted file differs";
}

TEST_F(Paste, SlowPasteArrivesWholeAndInOrder) {
  StartSession();
  std::string text = Lines(200);
  std::string in = s.Home() + "/in", out = s.Home() + "/out";
  std::ofstream(in, std::ios::binary) << text;
  Colon("slowpaste 10");
  ASSERT_TRUE(MessageShows("Slowpaste in window 0 set to 10 milliseconds."));
  Colon("readbuf " + in);
  ASSERT_TRUE(MessageShows("Slurped 200 characters into buffer"));
  s.Type("stty -echo; cat > " + out + "\r");
  Colon("paste .");
  ASSERT_TRUE(s.WaitFor([&] { return Size(out) == static_cast<long>(text.size()); }, "the slow paste", e2e::Ms(30000)));
  s.Type("\x04");
  EXPECT_EQ(Slurp(out), text);
}

TEST_F(Paste, RegistersAndProcess) {
  StartSession();
  Colon("register a 'echo from-register'");
  Colon("paste a");
  ASSERT_TRUE(s.WaitForText("$ echo from-register"));
  s.Type("\r");
  ASSERT_TRUE(s.WaitForRow(1, "from-register"));
  // Typed as keys, command character included: a colon command runs.
  Colon("register p \"^A:echo processed-keys^M\"");
  Colon("process p");
  ASSERT_TRUE(MessageShows("processed-keys"));
  Colon("process q");
  ASSERT_TRUE(MessageShows("Empty register."));
  Colon("paste q");
  ASSERT_TRUE(MessageShows("empty buffer"));
  Colon("paste a bc");
  ASSERT_TRUE(MessageShows("paste destination: character, ^x, or (octal) \\032 expected."));
}

TEST_F(Paste, BracketedOnlyWhenTheProgramAsks) {
  StartSession();
  Colon("register a 'pasted text'");
  ASSERT_NO_FATAL_FAILURE(Record("plain", "off"));
  s.Type("ab");
  Colon("paste a");
  s.Type("END");
  ASSERT_TRUE(s.WaitForText("RECORDED"));
  EXPECT_EQ(Slurp(s.Home() + "/plain"), "abpasted textEND");

  ASSERT_NO_FATAL_FAILURE(Record("wrapped", "on"));
  s.Type("ab");
  Colon("paste a");
  // Across a detach and a reattach the window keeps the mode.
  s.Type("\x01" "d");
  ASSERT_TRUE(s.WaitForText("[detached]"));
  ASSERT_EQ(s.WaitExit(), 0);
  auto t = s.NewTerminal({.env = e2e::kShellEnv});
  ASSERT_TRUE(t->Start({PLEXER_BIN, "-r"}));
  ASSERT_TRUE(t->WaitForText("READY on"));
  t->Type("\x01:");
  ASSERT_TRUE(t->WaitFor([&] { return t->Row(t->Rows() - 1) == ":"; }, "the colon prompt"));
  t->Type("paste a\r");
  t->Type("cdEND");
  ASSERT_TRUE(t->WaitForText("RECORDED"));
  EXPECT_EQ(Slurp(s.Home() + "/wrapped"), "ab\033[200~pasted text\033[201~\033[200~pasted text\033[201~cdEND");
  t->Type("\x01" "d");
  ASSERT_TRUE(t->WaitForText("[detached]"));
}

}  // namespace
