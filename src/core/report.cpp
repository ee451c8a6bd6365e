/*
 * Formats messages into a fixed buffer, with translated wording and the system's error text, and
 * passes them on for delivery; Msg then returns, while Panic exits.
 */
#include "core/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/nethack.h"

int FormatMsg(char* buf, int err, const char* fmt, va_list ap) {
  fmt = DoNLS(fmt);
  char tmp[MSGBUF_SIZE];
  int n = vsnprintf(tmp, sizeof tmp, fmt, ap);
  if (n < 0) n = 0;
  // vsnprintf returns the length it wanted, so 3000 is cut to 1947, which leaves 101 bytes for the
  // error text and the final null.
  if (n > MSGTEXT_MAX) n = MSGTEXT_MAX;
  std::memcpy(buf, tmp, static_cast<size_t>(n));
  buf[n] = 0;
  if (err) {
    int m = snprintf(buf + n, static_cast<size_t>(MSGBUF_SIZE - n), ": %s", std::strerror(err));
    if (m > 0) n = std::min(n + m, MSGBUF_SIZE - 1);
  }
  return n;
}

void (*MsgCollector)(int err, const char* text) = nullptr;

void Msg(int err, const char* fmt, ...) {
  char buf[MSGBUF_SIZE];
  va_list ap;
  va_start(ap, fmt);
  FormatMsg(buf, err, fmt, ap);
  va_end(ap);
  if (MsgCollector) MsgCollector(err, buf);
  DeliverMsg(buf);
}

void Panic(int err, const char* fmt, ...) {
  static int panicking;
  char buf[MSGBUF_SIZE];
  va_list ap;
  va_start(ap, fmt);
  FormatMsg(buf, err, fmt, ap);
  va_end(ap);
  if (panicking++) eexit(1);  // a fault while restoring the terminals
  DeliverPanic(buf);
  eexit(1);
}
