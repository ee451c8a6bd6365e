#include "link/password.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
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

// Allocated with calloc: the display frees it through FreePwData.
struct pwdata {
  int len;
  char buf[MAXPASSLEN + 1];
  Message m;
};

void FreePwData(void* p) {
  if (!p) return;
  WipeSecret(p, sizeof(pwdata));
  std::free(p);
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
  auto* pw = static_cast<pwdata*>(std::calloc(1, sizeof(pwdata)));
  if (!pw) Panic(0, "Out of memory.");
  std::memcpy(&pw->m, m, sizeof *m);
  if (d->process_input_free)
    d->process_input_free(d->process_input_data);
  else
    std::free(d->process_input_data);
  d->process_input_data = pw;
  d->process_input_free = FreePwData;
  d->process_input = PasswordProcessInput;
  WriteTty(d->tty_fd, "Plexer password: ");
}

void PasswordProcessInput(char* ibuf, int ilen) {
  Display* d = display;
  auto* pw = static_cast<pwdata*>(d->process_input_data);
  if (!pw) return;
  for (int i = 0; i < ilen; i++) {
    int c = static_cast<unsigned char>(ibuf[i]);
    if (c == 3) {
      WriteTty(d->tty_fd, "\r\n");
      int pid = d->attacher_pid;
      FreePw(d);
      FreeDisplay();
      Kill(pid, SIGHUP);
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
        std::memcpy(&m, &pw->m, sizeof m);
        FreePw(d);
        d->process_input = ProcessInput;
        FinishAttach(&m);
      } else {
        WriteTty(d->tty_fd, "\r\nPassword incorrect.\r\n");
        int pid = d->attacher_pid;
        char tty[sizeof pw->m.tty];
        std::memcpy(tty, pw->m.tty, sizeof tty);
        FreePw(d);
        FreeDisplay();
        Msg(0, "Illegal reattach attempt from terminal %s.", tty);
        Kill(pid, SIGHUP);
      }
      break;
    }
    if (pw->len < MAXPASSLEN) pw->buf[pw->len++] = static_cast<char>(c);
  }
  WipeSecret(ibuf, static_cast<size_t>(ilen));
}
