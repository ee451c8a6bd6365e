// Helpers shared by the window and terminal tests.
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "core/globals.h"
#include "display/display.h"

// Everything Msg printed while fn ran: what went to standard output, what
// a display whose terminal is not set up yet was sent as plain lines, or
// the last message shown on a ready display (with the same line end).
template <class F>
std::string CaptureMsgs(F fn) {
  Display* d = display;
  std::string before = d && d->last_message ? d->last_message : "";
  int p[2] = {-1, -1};
  int saved_fd = -1;
  bool raw = d && !d->caps_ready && pipe(p) == 0;
  if (raw) {
    saved_fd = d->tty_fd;
    d->tty_fd = p[1];
    fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
  }
  testing::internal::CaptureStdout();
  fn();
  std::string out = testing::internal::GetCapturedStdout();
  bool alive = false;
  for (Display* q = displays; q; q = q->next) alive |= q == d;
  if (raw) {
    if (alive) d->tty_fd = saved_fd;
    close(p[1]);
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(p[0]);
  } else if (alive && display == d && d->last_message && before != d->last_message) {
    out += std::string(d->last_message) + "\r\n";
  }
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
