// Helpers shared by the window and terminal tests.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "core/globals.h"
#include "display/display.h"

// Everything Msg printed while fn ran, or the last message it showed on
// the current display (with the same line end).
template <class F>
std::string CaptureMsgs(F fn) {
  Display* d = display;
  const char* before = d ? d->last_message : nullptr;
  testing::internal::CaptureStdout();
  fn();
  std::string out = testing::internal::GetCapturedStdout();
  if (d && display == d && d->last_message && d->last_message != before) out += std::string(d->last_message) + "\r\n";
  return out;
}

// Reads from fd until pred(collected) holds or the deadline passes.
template <class P>
std::string ReadUntil(int fd, P pred, int timeout_ms = 5000) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred(got)) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[512];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

inline std::string ReadUntilContains(int fd, const std::string& want, int timeout_ms = 5000) {
  return ReadUntil(fd, [&](const std::string& s) { return s.find(want) != std::string::npos; }, timeout_ms);
}
