// Helpers shared by the command tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <string>
#include <vector>

#include "acl/acls.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/server.h"
#include "core/settings.h"
#include "display/display.h"
#include "windows/window.h"

// The messages a piece of work printed (no display is current), one per
// line, without the line ends.
template <class F>
std::string Messages(F&& f) {
  testing::internal::CaptureStdout();
  f();
  std::string out = testing::internal::GetCapturedStdout();
  std::string r;
  for (char c : out)
    if (c != '\r') r += c;
  while (!r.empty() && r.back() == '\n') r.pop_back();
  return r;
}

// Runs one command line as the colon line would, with its own buffer.
inline void RunLine(const std::string& line, int bufsize = 256) {
  std::vector<char> buf(static_cast<size_t>(bufsize) > line.size() + 1 ? static_cast<size_t>(bufsize)
                                                                        : line.size() + 1);
  std::memcpy(buf.data(), line.c_str(), line.size() + 1);
  RcLine(buf.data(), static_cast<int>(buf.size()));
}

// A session with its owner and the default key tables, nothing attached.
class CmdTest : public testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    rc_name = "";
    DefaultEsc = 1;
    DefaultMetaEsc = 'a';
    owner.u_Esc = 1;
    owner.u_MetaEsc = 'a';
    std::snprintf(owner.u_name, sizeof owner.u_name, "%s", "alice");
    users = &owner;
    InitKeytab();
  }
  void TearDown() override {
    users = nullptr;  // the owner is the fixture's own
    ResetRegistries();
    rc_name = "";
    ResetGlobals();
  }
  AclUser owner;
};
