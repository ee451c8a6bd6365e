#include "windows/winio.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/globals.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/status.h"
#include "vt/ansi.h"
#include "vt/notice.h"
#include "windows/launch.h"
#include "windows/window.h"
#include "windows/winlayer.h"
#include "windows/zmodem.h"

const int const_IOSIZE = IOSIZE;
static_assert(READ_BUDGET >= IOSIZE, "a turn takes at least one full read");
const int const_one = 1;
const int const_zero = 0;

namespace {

bool Transient(ssize_t n) { return n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK); }

void Gate(Event* ev, const int* limit, const int* level) {
  ev->cond_limit = limit;
  ev->cond_level = level;
}

// Writes what the descriptor takes; a failed write drops everything.
void WriteOut(int fd, char* buf, int* len) {
  if (*len <= 0) return;
  ssize_t n = write(fd, buf, static_cast<size_t>(*len));
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    *len = 0;
    return;
  }
  std::memmove(buf, buf + n, static_cast<size_t>(*len - n));
  *len -= static_cast<int>(n);
}

// Held output is processed before anything new is read.
bool FeedHeld(Window* p) {
  if (p->held_len <= 0) return false;
  char buf[IOSIZE];
  int n = std::min(p->held_len, IOSIZE);
  std::memcpy(buf, p->held_buf, static_cast<size_t>(n));
  p->held_len = 0;
  WriteString(p, buf, n);
  return true;
}

bool FilterTakesOutput(const Pseudowin* pw) { return pw && (pw->fd_routing & 3) == 3; }
bool FilterFeedsProgram(const Pseudowin* pw) {
  return pw && (((pw->fd_routing >> 2) & 3) == 3 || ((pw->fd_routing >> 4) & 3) == 3);
}

bool MayWrite(AclUser* u, Window* p) { return AclCheckPermWin(u, PERM_WRITE, p) == 0; }

std::string Visible(int c) {
  char buf[8];
  int n = AddXChar(buf, c & 0xff);
  return std::string(buf, static_cast<size_t>(n));
}

}  // namespace

int muchpending(Window* p, Event* ev) {
  SaveDisplay guard(display);
  for (Canvas* cv = p->layer.canvas_list; cv; cv = cv->next_on_layer) {
    Display* d = cv->display;
    if (!d) continue;
    display = d;
    if (MessageHoldsOutput()) {
      Gate(ev, &const_one, &d->status);  // open again at STATUS_NONE
      return 1;
    }
    if (d->blocked) continue;
    if (DisplayHoldsBack(d, ev)) return 1;
  }
  return 0;
}

namespace {

// One read of program (or filter) output into the window, held back while a
// display showing it is full or a message or overlay blocks it.  A copy goes
// to copy_buf (IOSIZE bytes, *copy_len used) when one is given: the filter
// that sees the output, or the program that reads the filter's.  Program
// output goes past the zmodem scanner first when scan is set.  The number
// of bytes that went into the window, 0 when none did (held back, not
// ready, or taken by the zmodem scanner), -1 when the descriptor has ended.
int ReadIntoWindow(Event* ev, Window* p, char* copy_buf, int* copy_len, bool may_block, bool scan) {
  int room = copy_len ? IOSIZE - *copy_len : IOSIZE;
  if (room <= 0) {
    Gate(ev, &const_IOSIZE, copy_len);
    return 0;
  }
  if (p->layer.canvas_list && muchpending(p, ev)) return 0;
  if (may_block && p->blocked > 0) {
    Gate(ev, &const_one, &p->blocked);
    return 0;
  }
  Gate(ev, nullptr, nullptr);
  if (FeedHeld(p)) return 0;

  char buf[IOSIZE];
  ssize_t n = read(ev->fd, buf, static_cast<size_t>(room));
  if (Transient(n)) return 0;
  if (n <= 0) return -1;
  if (scan && zmodem_mode && zmodem_parse(p, buf, static_cast<int>(n))) return 0;
  if (copy_buf) {
    std::memcpy(copy_buf + *copy_len, buf, static_cast<size_t>(n));
    *copy_len += static_cast<int>(n);
  }
  WriteString(p, buf, static_cast<int>(n));
  // What the read drew leaves at once: an echo without delay, and a flood
  // with one write per read, after which the display's limit lets the
  // window read on in the same turn.
  SaveDisplay guard(display);
  for (Display* d = displays; d; d = d->next)
    if (Pending(d) > 0) evrun_now(&d->write_event);
  return static_cast<int>(n);
}

// A window with more output waiting is read again in the same pass, up to
// READ_BUDGET bytes, while nothing holds it back: fewer passes, and so fewer
// polls of every descriptor, per megabyte.  Only a read that came back at
// least half full is followed by another; a short one (an echo) means the
// program has paused, and a further read would find nothing.  The bound
// keeps one window from taking a whole pass, and a window that had its turn
// lets the others go first in the next pass.  False when the descriptor has
// ended.
template <typename ReadOnce>
bool ReadTurn(Event* ev, Window* p, ReadOnce read_once) {
  int total = 0;
  for (;;) {
    int n = read_once();
    if (n < 0) return false;
    if (n == 0) break;
    if (!WindowAlive(p)) return true;  // its output ended it (a resize that failed)
    total += n;
    if (n < IOSIZE / 2 || total >= READ_BUDGET) break;
  }
  if (total > 0) evrotate(ev);
  return true;
}

}  // namespace

void win_readev_fn(Event* ev, void* data) {
  Window* p = static_cast<Window*>(data);
  bool alive = ReadTurn(ev, p, [&] {
    Pseudowin* pw = FilterTakesOutput(p->pseudo) ? p->pseudo : nullptr;
    return ReadIntoWindow(ev, p, pw ? pw->input_buf : nullptr, pw ? &pw->input_len : nullptr, !p->zmodem_display,
                          true);
  });
  if (!alive) WindowDied(p);
}

namespace {

// The write lock was checked for the user who started a paste; the display
// that happens to be current when it goes on has no say.  The one current
// before is current again afterwards unless a pasted command freed it.
class NoDisplay {
 public:
  NoDisplay() : saved_(display) { display = nullptr; }
  ~NoDisplay() {
    Display* d = displays;
    while (d && d != saved_) d = d->next;
    display = d;
  }
  NoDisplay(const NoDisplay&) = delete;
  NoDisplay& operator=(const NoDisplay&) = delete;

 private:
  Display* saved_;
};

// A paste that waited for room goes on with as much as now fits.
void ContinuePaste(Window* p) {
  Paster* pa = &p->paster;
  if (pa->bytes_left <= 0 || p->paste_delay != 0) return;
  if (!pa->target_layer) {
    FreePaster(pa);
    return;
  }
  NoDisplay guard;
  SaveLayer layer(flayer, pa->target_layer);
  DoProcess(LayerWindow(pa->target_layer), &pa->next_byte, &pa->bytes_left, pa);
}

}  // namespace

void win_writeev_fn(Event* ev, void* data) {
  Window* p = static_cast<Window*>(data);
  WriteOut(ev->fd, p->input_buf, &p->input_len);
  ContinuePaste(p);
}

void WinWriteNow() {
  for (Window* p = windows; p; p = p->next)
    if (p->write_event.queued && p->write_event.fd >= 0) WriteOut(p->write_event.fd, p->input_buf, &p->input_len);
}

void WinProcess(char** bufp, int* lenp) {
  Window* p = static_cast<Window*>(flayer->data);
  fore = p;
  if (p->pty_fd < 0) {
    ZombieProcess(bufp, lenp);
    return;
  }
  // Input for a user: typed on his display, or sent by a command that
  // runs for him (also while nothing is attached).
  if (display || EffectiveAclUser) {
    AclUser* u = EffectiveAclUser ? EffectiveAclUser : display->user;
    if (p->write_lock == 1 && !p->write_lock_user && MayWrite(u, p)) p->write_lock_user = u;
    bool refused = (p->write_lock == 1 || p->write_lock == 2) ? p->write_lock_user != u : !MayWrite(u, p);
    if (refused) {
      *bufp += *lenp;
      *lenp = 0;
      WBell(p, visual_bell);
      return;
    }
  }
  char* dst;
  int* used;
  if (p->pseudo && (p->pseudo->fd_routing & PSEUDO_INPUT_TO_FILTER)) {
    dst = p->pseudo->input_buf;
    used = &p->pseudo->input_len;
  } else {
    dst = p->input_buf;
    used = &p->input_len;
  }
  // Bytes held back by the key map, or a bound string, can make more than
  // the read size allowed for: what the program has room for goes first.
  if (IOSIZE - *used < *lenp) WinFlushInput(p);
  int room = IOSIZE - *used;
  int n = std::min(*lenp, room);
  if (n <= 0) return;
  std::memcpy(dst + *used, *bufp, static_cast<size_t>(n));
  int stored = n;
  int back = 0;
  if (p->autolf) back = DoAutolf(dst + *used, &stored, room - n);
  *used += stored;
  *bufp += n - back;
  *lenp -= n - back;
}

int DoAutolf(char* buf, int* lenp, int room) {
  int len = *lenp;
  int back = 0;
  for (int i = 0; i < len; i++) {
    if (buf[i] != '\r') continue;
    if (room > 0) {
      std::memmove(buf + i + 2, buf + i + 1, static_cast<size_t>(len - i - 1));
      buf[i + 1] = '\n';
      len++;
      room--;
      i++;
      continue;
    }
    // No room for the LF: the data ends one byte earlier instead.
    if (i == len - 1) {
      len--;  // the CR itself waits
      back++;
      break;
    }
    len--;
    back++;
    std::memmove(buf + i + 2, buf + i + 1, static_cast<size_t>(len - i - 1));
    buf[i + 1] = '\n';
    len++;
    i++;
  }
  *lenp = len;
  return back;
}

void ZombieProcess(char** bufp, int* lenp) {
  Window* p = static_cast<Window*>(flayer->data);
  char* buf = *bufp;
  int len = *lenp;
  *bufp += len;
  *lenp = 0;
  for (int i = 0; i < len; i++) {
    int c = static_cast<unsigned char>(buf[i]);
    if (c == ZombieKey_destroy) {
      KillWindow(p);
      return;
    }
    if (c == ZombieKey_resurrect) {
      WriteString(p, "\r\n", 2);
      RemakeWindow(p);
      return;
    }
  }
  Msg(0, "Press %s to destroy or %s to resurrect window", Visible(ZombieKey_destroy).c_str(),
      Visible(ZombieKey_resurrect).c_str());
}

void pseu_readev_fn(Event* ev, void* data) {
  Window* p = static_cast<Window*>(data);
  if (!p->pseudo) return;
  bool alive = ReadTurn(ev, p, [&] {
    bool to_program = FilterFeedsProgram(p->pseudo);
    return ReadIntoWindow(ev, p, to_program ? p->input_buf : nullptr, to_program ? &p->input_len : nullptr, true,
                          false);
  });
  if (!alive) FreePseudowin(p);
}

int WinInputRoom(const Window* p) {
  if (p->pseudo && (p->pseudo->fd_routing & PSEUDO_INPUT_TO_FILTER)) return IOSIZE - p->pseudo->input_len;
  return IOSIZE - p->input_len;
}

void WinFlushInput(Window* p) {
  if (p->pseudo && (p->pseudo->fd_routing & PSEUDO_INPUT_TO_FILTER)) {
    if (p->pseudo->write_event.fd >= 0) WriteOut(p->pseudo->write_event.fd, p->pseudo->input_buf, &p->pseudo->input_len);
    return;
  }
  if (p->write_event.fd >= 0) WriteOut(p->write_event.fd, p->input_buf, &p->input_len);
}

void pseu_writeev_fn(Event* ev, void* data) {
  Window* p = static_cast<Window*>(data);
  if (!p->pseudo) return;
  WriteOut(ev->fd, p->pseudo->input_buf, &p->pseudo->input_len);
  if (p->pseudo->fd_routing & PSEUDO_INPUT_TO_FILTER) ContinuePaste(p);
}

void paste_slowev_fn(Event* ev, void* data) {
  Paster* pa = static_cast<Paster*>(data);
  Window* owner = PasterWindow(pa);
  Layer* l = pa->target_layer;
  Window* p = LayerWindow(l);
  if (!owner || !p || pa->bytes_left <= 0) {
    FreePaster(pa);
    return;
  }
  {
    NoDisplay no_display;
    SaveLayer guard(flayer, l);
    int one = 1;
    char* b = pa->next_byte;
    DoProcess(p, &b, &one, pa);
    if (!WindowAlive(owner)) return;  // the paster went with its window
    if (one == 0 && pa->bytes_left > 0) {
      pa->next_byte++;
      pa->bytes_left--;
    }
  }
  if (pa->bytes_left <= 0 || !pa->target_layer) {
    FreePaster(pa);
    return;
  }
  SetTimeout(ev, owner->paste_delay > 0 ? owner->paste_delay : 1);
  evenq(ev);
}

void FreePaster(Paster* pa) {
  if (!pa) return;
  std::free(pa->paste_text);
  pa->paste_text = nullptr;
  pa->next_byte = nullptr;
  pa->bytes_left = 0;
  pa->target_layer = nullptr;
  evdeq(&pa->slow_event);
}

bool WindowAlive(const Window* p) {
  for (const Window* w = windows; w; w = w->next)
    if (w == p) return true;
  return false;
}

Window* PasterWindow(const Paster* pa) {
  for (Window* w = windows; w; w = w->next)
    if (&w->paster == pa) return w;
  return nullptr;
}

void win_silenceev_fn(Event*, void* data) {
  Window* p = static_cast<Window*>(data);
  SaveDisplay guard(display);
  for (Display* d = displays; d; d = d->next) {
    bool shown = false;
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next)
      if (cv->layer && cv->layer->bottom == &p->layer) shown = true;
    if (shown || !AclNotified(p->silence_notify, d->user)) continue;
    display = d;
    Msg(0, "Window %d: silence for %d seconds", p->number, p->silence_wait);
  }
}

int ObtainAutoWritelock(Display* d, Window* w) {
  if (w->write_lock == 1 && !w->write_lock_user && MayWrite(d->user, w)) {
    w->write_lock_user = d->user;
    return 0;
  }
  return 1;
}

int ReleaseAutoWritelock(Display* d, Window* w) {
  if (w->write_lock != 1 || w->write_lock_user != d->user) return 1;
  for (Display* o = displays; o; o = o->next)
    if (o != d && o->user == d->user && o->fore == w) return 1;
  w->write_lock_user = nullptr;
  return 0;
}
