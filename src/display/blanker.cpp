/*
 * Blanks an idle display and feeds a blanker program's output to the terminal through a byte-wise
 * filter. disp_idle_fn fires when the timer armed by ResetIdle runs out and calls RunIdleAction.
 * RunBlanker opens a pseudo-terminal, starts the program and queues blanker_event; from then on
 * disp_blanker_fn reads, filters and writes. The filter state is kept in the display between
 * reads, so a sequence may be split across them. A non-negative blanker_event.fd marks a program
 * as running, and KillBlanker does nothing without it. All of this works on the global display,
 * which the two event handlers set first.
 */
#include "display/blanker.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "core/globals.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "core/sched.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/term.h"
#include "windows/pty.h"
#include "windows/window.h"

// Output filter

namespace {

// F_GROUND has to stay 0, the value a fresh BlankerFilter starts with.
enum : int { F_GROUND, F_ESC, F_ESC_MORE, F_CSI, F_STRING, F_STRING_ESC, F_DESIGNATE };

// Longest parameter text of a control sequence passed on.
constexpr size_t MAX_SEQ = 32;

// An empty string passes, so a sequence without parameters is accepted; a private marker such as
// '?' or an intermediate byte such as ' ' is not.
bool IsDigits(const std::string& s) {
  for (char c : s)
    if (!(c >= '0' && c <= '9') && c != ';') return false;
  return true;
}

// Control sequences that only draw.
bool SafeCsi(const std::string& params, char final) {
  // Tested before IsDigits, which would refuse the '?'. The comparison is exact, so a list such as
  // "?25;7" is dropped whole.
  if (final == 'h' || final == 'l') return params == "?25";  // cursor visibility
  if (!IsDigits(params)) return false;
  // strchr would also match a NUL; Csi passes only finals of 0x40 to 0x7e.
  return std::strchr("@ABCDEFGHJKLMPSTXdfmr`", final) != nullptr;
}

void Ground(BlankerFilter* f, unsigned char c, std::string* out) {
  if (c >= 0x80) {
    if (c <= 0xbf && f->utf8_left > 0) {
      f->utf8_left--;
      out->push_back(static_cast<char>(c));
      return;
    }
    // A lead byte sets how many continuation bytes may follow. 0xe2 gives 2, so 0xe2 0x82 0xac
    // passes whole, although a lone 0x82 would be dropped.
    f->utf8_left = c >= 0xc2 && c <= 0xdf ? 1 : c >= 0xe0 && c <= 0xef ? 2 : c >= 0xf0 && c <= 0xf4 ? 3 : 0;
    // A lone byte of 0x80..0x9f is an eight-bit control to some terminals.
    if (f->utf8_left > 0 || c >= 0xa0) out->push_back(static_cast<char>(c));
    return;
  }
  // An ASCII byte ends an unfinished character; continuation bytes after it count as lone ones.
  f->utf8_left = 0;
  if (c == 0x1b) {
    f->state = F_ESC;
    return;
  }
  if (c >= 0x20 && c < 0x7f) {
    out->push_back(static_cast<char>(c));
    return;
  }
  // Of the controls only those that move the cursor.
  if (c == '\b' || c == '\t' || c == '\n' || c == '\r') out->push_back(static_cast<char>(c));
}

void Escape(BlankerFilter* f, unsigned char c, std::string* out) {
  // Set first, so that each case which starts no longer sequence falls back to plain text.
  f->state = F_GROUND;
  switch (c) {
    case '[':
      f->state = F_CSI;
      f->seq.clear();
      return;
    case ']':
    case 'P':
    case '_':
    case '^':
    case 'X':
      f->state = F_STRING;
      return;
    case '(':
    case ')':
      f->state = F_DESIGNATE;
      f->seq.assign(1, static_cast<char>(c));
      return;
    case '7':
    case '8':
    case 'D':
    case 'E':
    case 'M':
      out->push_back('\033');
      out->push_back(static_cast<char>(c));
      return;
    case 0x1b:
      f->state = F_ESC;
      return;
    default:
      // Other escape sequences are dropped with their final byte.
      if (c >= 0x20 && c <= 0x2f) f->state = F_ESC_MORE;
      // The state is already F_GROUND here, so a control that interrupts the escape is handled as
      // in plain text.
      if (c < 0x20) Ground(f, c, out);
      return;
  }
}

void Csi(BlankerFilter* f, unsigned char c, std::string* out) {
  if (c >= 0x20 && c <= 0x3f) {
    // Too long to be drawing: the whole sequence goes.
    if (f->seq.size() <= MAX_SEQ) f->seq.push_back(static_cast<char>(c));
    return;
  }
  f->state = F_GROUND;
  if (c >= 0x40 && c <= 0x7e) {
    // seq grows to at most MAX_SEQ + 1 = 33 bytes, and that length marks a sequence as too long.
    if (f->seq.size() <= MAX_SEQ && SafeCsi(f->seq, static_cast<char>(c))) {
      *out += "\033[";
      *out += f->seq;
      out->push_back(static_cast<char>(c));
    }
    return;
  }
  // A control character breaks off the sequence; an ESC among them starts a new one through
  // Ground.
  if (c < 0x20) Ground(f, c, out);
}

}  // namespace

void FilterBlankerOutput(BlankerFilter* f, std::string_view in, std::string* out) {
  for (char ch : in) {
    auto c = static_cast<unsigned char>(ch);
    switch (f->state) {
      case F_GROUND:
        Ground(f, c, out);
        break;
      case F_ESC:
        Escape(f, c, out);
        break;
      case F_ESC_MORE:
        if (c >= 0x30 && c <= 0x7e) f->state = F_GROUND;
        // Bytes of 0x20 to 0x2f keep the state. A control or eight-bit byte cannot belong to the
        // escape, so it is judged again as plain text.
        if (c < 0x20 || c > 0x7e) {
          f->state = F_GROUND;
          Ground(f, c, out);
        }
        break;
      case F_CSI:
        Csi(f, c, out);
        break;
      case F_STRING:
        if (c == 0x07) f->state = F_GROUND;
        if (c == 0x1b) f->state = F_STRING_ESC;
        break;
      case F_STRING_ESC:
        f->state = c == '\\' ? F_GROUND : c == 0x1b ? F_STRING_ESC : F_STRING;
        break;
      case F_DESIGNATE:
        f->state = F_GROUND;
        if (c == '0' || c == 'A' || c == 'B') {
          out->push_back('\033');
          *out += f->seq;
          out->push_back(static_cast<char>(c));
        } else if (c < 0x20) {
          Ground(f, c, out);
        }
        break;
      default:
        f->state = F_GROUND;
        break;
    }
  }
}

// Idle timer

void ResetIdle() {
  Display* d = display;
  if (!d) return;
  // An event armed earlier would still fire, so it has to leave the queue when the timeout is
  // switched off.
  if (idletimo <= 0) {
    evdeq(&d->idle_event);
    return;
  }
  SetTimeout(&d->idle_event, idletimo);
  evenq(&d->idle_event);
}

void disp_idle_fn(Event*, void* data) {
  Display* d = static_cast<Display*>(data);
  display = d;
  if (idletimo <= 0) return;
  // The idle action runs like a command on this display, so flayer and fore are set to match its
  // focus.
  flayer = d->focus_canvas ? d->focus_canvas->layer : nullptr;
  fore = d->fore;
  if (!RunIdleAction()) return;
  // The action may have detached the display.
  for (Display* e = displays; e; e = e->next) {
    // d may be freed by now: it is only compared with the live displays, and used once it is found
    // among them.
    if (e != d) continue;
    display = d;
    ResetIdle();
    return;
  }
}

// Blanking

void StartBlanker() {
  Display* d = display;
  // A zmodem transfer passing through the terminal is not idle.
  if (!d || ZmodemBlocked(d)) return;
  if (blankerprg && blankerprg[0]) {
    RunBlanker(blankerprg);
    return;
  }
  ClearAll();
  CursorVisibility(-1);
  d->blocked = BLOCKED_BLANKER;
}

void RunBlanker(char** argv) {
  Display* d = display;
  if (!d || !argv || !argv[0]) return;
  char term[32];
  // "TERM=" (5), at most 24 name bytes and the NUL make 30, which fits the 32 of term.
  std::snprintf(term, sizeof term, "TERM=%.24s", d->termname);
  // One blanker per display: an earlier program is stopped and the terminal restored before a new
  // one starts.
  KillBlanker();
  d->blanker_pid = -1;
  char* ttyn = nullptr;
  // Owned by UniqueFd until the release below, so each early return closes it.
  UniqueFd master(OpenPTY(&ttyn));
  if (!master.valid()) {
    Msg(0, "OpenPty failed");
    return;
  }
  char slave[MAXPTYNAME];
  std::snprintf(slave, sizeof slave, "%s", ttyn);
  UniqueFd preopen;
  if (pty_preopen) {
    preopen.reset(open(slave, O_RDWR | O_NOCTTY));
    if (!preopen.valid()) {
      Msg(errno, "%s", slave);
      return;
    }
  }
  pid_t pid = SpawnBlanker(argv, slave, preopen.get(), &d->old_mode, d->width, d->height, term);
  display = d;
  if (pid < 0) return;
  // With the slave side still open here, reading the master would not report the end of the
  // program.
  preopen.reset();
  int fl = fcntl(master.get(), F_GETFL);
  // A read must not block, as it would hold up the whole event loop.
  if (fl >= 0) fcntl(master.get(), F_SETFL, fl | O_NONBLOCK);
  fcntl(master.get(), F_SETFD, FD_CLOEXEC);
  d->blanker_pid = pid;
  // A sequence left unfinished by the previous program must not swallow the start of this one's
  // output.
  d->blanker_filter = BlankerFilter{};
  d->blanker_event.fd = master.release();
  // Read only while the terminal keeps up: the program may write faster.
  d->blanker_event.cond_limit = &d->out_free;
  d->blanker_event.cond_level = &d->out_max_pending;
  evenq(&d->blanker_event);
  d->blocked = BLOCKED_BLANKER;
  ClearAll();
}

namespace {

void CloseBlankerPty(Display* d) {
  // The event leaves the queue before its descriptor is closed; the -1 makes a second call
  // harmless.
  evdeq(&d->blanker_event);
  if (d->blanker_event.fd >= 0) close(d->blanker_event.fd);
  d->blanker_event.fd = -1;
}

}  // namespace

void disp_blanker_fn(Event*, void* data) {
  Display* d = static_cast<Display*>(data);
  display = d;
  char buf[DISP_READ_MAX];
  ssize_t n = read(d->blanker_event.fd, buf, sizeof buf);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    // The display stays blank until a key arrives.
    CloseBlankerPty(d);
    return;
  }
  std::string out;
  FilterBlankerOutput(&d->blanker_filter, std::string_view(buf, static_cast<size_t>(n)), &out);
  AddRaw(out);
}

void KillBlanker() {
  Display* d = display;
  if (!d || d->blanker_event.fd < 0) return;
  // Taken before the fields are reset below; both are put back at the end.
  int top = d->top, bot = d->bot;
  mchar rend = d->rend;
  if (d->blocked == BLOCKED_BLANKER) d->blocked = BLOCKED_NONE;
  CloseBlankerPty(d);
  Kill(d->blanker_pid, SIGHUP);
  d->blanker_pid = -1;

  // The program may have left the terminal in any state.
  d->top = d->bot = -1;
  if (CapStr(d, T_me)) {
    AddCStr(CapStr(d, T_me));
    AddCStr(CapStr(d, T_me));
  } else {
    if (d->hascolor) AddStr("\033[m\033[m");
    AddCStr(CapStr(d, T_se));
    AddCStr(CapStr(d, T_ue));
  }
  AddCStr(CapStr(d, T_ve));
  AddCStr(CapStr(d, T_E0));
  // Matches the terminal after the resets above, so that SetRendition starts from a true state.
  // The -1 in x and y marks the cursor position as unknown.
  d->rend = mchar{0, 0, 0, 0, 0};
  d->attr_reset_used = 0;
  d->cursor_visibility = 0;
  d->x = d->y = -1;
  ChangeScrollRegion(top, bot);
  SetRendition(rend);
  ClearAll();
}
