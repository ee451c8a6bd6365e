/*
 * Holds a new display at a password prompt until its user may attach. AskPassword stores the
 * attach record and makes PasswordProcessInput the display's input handler, which gathers bytes
 * until Enter. A match passes the stored record to FinishAttach; a mismatch starts a timer whose
 * handler frees the display and hangs up the attacher.
 */
#include "link/password.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <new>

#include "acl/acls.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/misc.h"
#include "core/report.h"
#include "display/display.h"
#include "link/message.h"
#include "link/receive.h"

namespace {

// A wrong password is answered only after this long, so that guessing
// takes time; the display takes no input meanwhile.
inline constexpr int kFailDelayMs = 2000;

// The display frees it through FreePwData.
struct pwdata {
  // Stays within 0 to MAXPASSLEN; buf has one byte more for the terminator.
  int len = 0;
  char buf[MAXPASSLEN + 1] = {};
  // A copy, because the caller's record is gone by the time the user has typed.
  Message m{};
  Display* d = nullptr;
  bool failed = false;
  Event fail_event;
};

void FreePwData(void* p) {
  if (!p) return;
  auto* pw = static_cast<pwdata*>(p);
  // Dequeued before the delete, since the event is part of the freed block.
  evdeq(&pw->fail_event);
  WipeSecret(pw->buf, sizeof pw->buf);
  delete pw;
}

void WriteTty(int fd, const char* s) {
  size_t n = std::strlen(s);
  while (n > 0) {
    ssize_t r = write(fd, s, n);
    if (r <= 0) return;
    s += r;
    n -= static_cast<size_t>(r);
  }
}

// Frees the prompt state, wiping what was typed.
void FreePw(Display* d) {
  FreePwData(d->process_input_data);
  d->process_input_data = nullptr;
  d->process_input_free = nullptr;
}

}  // namespace

void AskPassword(Message* m) {
  Display* d = display;
  auto* pw = new (std::nothrow) pwdata;
  if (!pw) Panic(0, "Out of memory.");
  std::memcpy(&pw->m, m, sizeof *m);
  pw->d = d;
  // The previous input state goes first, by its own function if it has one.
  if (d->process_input_free)
    d->process_input_free(d->process_input_data);
  else
    std::free(d->process_input_data);
  d->process_input_data = pw;
  d->process_input_free = FreePwData;
  d->process_input = PasswordProcessInput;
  WriteTty(d->tty_fd, "Plexer password: ");
}

namespace {

// The delay after a wrong password is over: the attempt is refused.
void pw_failev_fn(Event*, void* data) {
  auto* pw = static_cast<pwdata*>(data);
  Display* d = pw->d;
  display = d;
  int pid = d->attacher_pid;
  // The display gives up the connection; SignalAttacher closes it.
  int conn = std::exchange(d->attacher_conn, -1);
  char tty[sizeof pw->m.tty];
  // FreePw deletes pw, but the message below still needs the name.
  std::memcpy(tty, pw->m.tty, sizeof tty);
  FreePw(d);
  FreeDisplay();
  display = nullptr;
  Msg(0, "Illegal reattach attempt from terminal %s.", tty);
  SignalAttacher(pid, conn, SIGHUP);
}

}  // namespace

void PasswordProcessInput(char* ibuf, int ilen) {
  Display* d = display;
  auto* pw = static_cast<pwdata*>(d->process_input_data);
  if (!pw) return;
  if (pw->failed) {
    WipeSecret(ibuf, static_cast<size_t>(ilen));
    return;
  }
  for (int i = 0; i < ilen; i++) {
    int c = static_cast<unsigned char>(ibuf[i]);
    if (c == 3) {
      WriteTty(d->tty_fd, "\r\n");
      int pid = d->attacher_pid;
      int conn = std::exchange(d->attacher_conn, -1);
      FreePw(d);
      FreeDisplay();
      SignalAttacher(pid, conn, SIGHUP);
      // The display and pw are gone, so the remaining bytes must not be looked at.
      break;
    }
    if (c == 8 || c == 127) {
      if (pw->len > 0) pw->buf[--pw->len] = 0;
      continue;
    }
    if (c == 21) {
      WipeSecret(pw->buf, sizeof pw->buf);
      pw->len = 0;
      continue;
    }
    if (c == '\r' || c == '\n') {
      pw->buf[pw->len] = 0;
      bool ok = d->user && PasswordMatches(pw->buf, d->user->u_password);
      WipeSecret(pw->buf, sizeof pw->buf);
      pw->len = 0;
      if (ok) {
        WriteTty(d->tty_fd, "\r\n");
        Message m;
        // Copied out before FreePw deletes the stored record.
        std::memcpy(&m, &pw->m, sizeof m);
        FreePw(d);
        // Set before FinishAttach, which may free the display.
        d->process_input = ProcessInput;
        FinishAttach(&m);
      } else {
        WriteTty(d->tty_fd, "\r\nPassword incorrect.\r\n");
        pw->failed = true;
        InitEvent(&pw->fail_event, EVENT_TIMEOUT, -1, pw_failev_fn, pw);
        SetTimeout(&pw->fail_event, kFailDelayMs);
        evenq(&pw->fail_event);
      }
      break;
    }
    // Characters past the 128th are dropped without notice.
    if (pw->len < MAXPASSLEN) pw->buf[pw->len++] = static_cast<char>(c);
  }
  WipeSecret(ibuf, static_cast<size_t>(ilen));
}
