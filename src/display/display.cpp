/*
 * Runs the life of a terminal attached to the program: set-up, buffered output, typed input and
 * release. Most functions work on the global `display`, so the event handlers set it from their
 * data pointer before they call anything else. Output gathers in `out_buf` and leaves through the
 * write event or `Flush`; `out_ptr`, `out_free` and `out_size` describe that buffer and must
 * change together. When a terminal falls behind, `DisplayHoldsBack`, `disp_blocked_fn` and
 * `disp_writeev_fn` decide whether windows wait for it or go on without it until a redraw. Typed
 * bytes go from `disp_readev_fn` through `TypeInput` to the display's input handler.
 */
#include "display/display.h"

#include <fcntl.h>
#include <poll.h>
#include <termcap.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/report.h"
#include "core/settings.h"
#include "display/blanker.h"
#include "display/canvas.h"
#include "display/draw.h"
#include "display/layer.h"
#include "display/mouse.h"
#include "display/redisplay.h"
#include "display/status.h"
#include "display/termcap.h"
#include "display/termext.h"
#include "vt/encoding.h"
#include "vt/encodings.h"
#include "windows/tty.h"
#include "windows/window.h"

Display* displays = nullptr;
// Limits of `Flush` in milliseconds. The first restarts with each successful write, the second
// does not: a terminal that takes a few bytes every 900 ms never reaches the first and is given up
// after 5000 ms.
int FlushStallMs = 1000;
int FlushTotalMs = 5000;

namespace {

// Keeps the other status flags; when they cannot be read the descriptor stays as it was.
void SetNonBlocking(int fd) {
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl | O_NONBLOCK);
}

// The microsecond part may be negative and then corrects the seconds: from 11.9 s to 12.1 s gives
// 1000 - 800 = 200.
int64_t MsSince(EvTime t) {
  EvTime now = SchedNow();
  return (now.tv_sec - t.tv_sec) * 1000 + (now.tv_usec - t.tv_usec) / 1000;
}

// Moves the unwritten rest to the front after n bytes went out.
void Consume(Display* d, int n) {
  // n is limited to what is pending, so `out_ptr` cannot fall below `out_buf`. With 10 bytes
  // pending and 4 written, the last 6 move to the front and `out_free` grows by 4. The ranges may
  // overlap, hence memmove.
  int pending = Pending(d);
  if (n > pending) n = pending;
  if (n <= 0) return;
  std::memmove(d->out_buf, d->out_buf + n, static_cast<size_t>(pending - n));
  d->out_ptr -= n;
  d->out_free += n;
}

}  // namespace

// Creates a display, puts it at the head of the list and makes it the current one; null without
// memory. The display must be current before the output buffer is allocated, because `Resize_obuf`
// takes no argument. `Mode` holds the terminal settings to restore at the end; without it they are
// read from fd.
Display* MakeDisplay(AclUser* user, const char* utty, const char* term, int fd, int pid,
                     const mode* Mode) {
  Display* d = new (std::nothrow) Display;
  if (!d) return nullptr;
  d->next = displays;
  displays = d;
  display = d;

  d->flow = 1;
  d->nonblock = defnonblock;
  d->mousetrack = defmousetrack;
  d->tty_fd = fd;
  d->read_event = Event{};
  InitEvent(&d->read_event, EVENT_READ, fd, disp_readev_fn, d);
  InitEvent(&d->write_event, EVENT_WRITE, fd, disp_writeev_fn, d);
  // The event keeps the addresses of the counters, not their values, so it can be set up before
  // the buffer exists and follows later growth.
  d->write_event.cond_limit = &d->out_size;
  d->write_event.cond_level = &d->out_free;
  evenq(&d->read_event);
  evenq(&d->write_event);

  // These events only get their handlers here and are not queued yet; `DisplayHoldsBack`, for one,
  // sets the timeout of `blocked_event` and queues it when a backlog begins.
  d->status_event.handler = disp_status_fn;
  d->status_event.data = d;
  d->hstatus_event.handler = disp_hstatus_fn;
  d->hstatus_event.data = d;
  d->blocked_event.handler = disp_blocked_fn;
  d->blocked_event.data = d;
  d->blocked_event.cond_limit = &d->out_free;
  d->blocked_event.cond_level = &d->out_max_pending;
  d->keyseq_timer.handler = disp_map_fn;
  d->keyseq_timer.data = d;
  d->idle_event.handler = disp_idle_fn;
  d->idle_event.data = d;
  d->blanker_event.type = EVENT_READ;
  d->blanker_event.handler = disp_blanker_fn;
  d->blanker_event.data = d;
  d->blanker_event.fd = -1;

  if (Mode)
    d->old_mode = *Mode;
  else if (fd >= 0)
    tcgetattr(fd, &d->old_mode.tio);
  // Must come before `Resize_obuf`, which takes a value of 0 or more as a sign that a message is
  // being shown.
  d->parked_out_free = -1;
  Resize_obuf();
  d->obuflimit = defobuflimit;
  // Computed again because `Resize_obuf` ran before `obuflimit` was set. `out_free` exceeds this
  // value exactly while fewer than `obuflimit` bytes wait: with a size of 4096 and a limit of 256
  // it is 3840, and 300 waiting bytes leave 3796 free, which is below it.
  d->out_max_pending = d->out_size - d->obuflimit;
  d->auto_nuke = defautonuke;
  d->out_ptr = d->out_buf;
  d->print_fd = -1;
  d->attacher_pid = pid;

  // The capability library takes the system's own speed codes.
  d->out_speed = static_cast<short>(cfgetospeed(&d->old_mode.tio));

  snprintf(d->tty_path, sizeof d->tty_path, "%s", utty ? utty : "");
  snprintf(d->termname, sizeof d->termname, "%s", term ? term : "");
  d->user = user;
  if (fd >= 0) SetNonBlocking(fd);
  return d;
}

namespace {

// An overlay that holds a window's output back (copy mode) and that no
// display shows any more would keep the program waiting until someone
// looks at the window again: it goes with the last display showing it.
void ReleaseUnshownBlocks() {
  for (Window* p = windows; p; p = p->next) {
    Layer* top = p->saved_layer;
    // Only overlays above the window's own layer matter, and only while the window is blocked.
    if (!top || top == &p->layer || !p->blocked) continue;
    bool shown = false, blocking = false;
    for (Layer* l = top; l && l != &p->layer; l = l->next) {
      shown |= l->canvas_list != nullptr;
      blocking |= l->blocking != 0;
    }
    if (shown || !blocking) continue;
    // Killing the chain may free the layer that `flayer` points to, so the loop below notes
    // beforehand whether it is one of them; in that case the window's own layer takes its place.
    Layer* keep = flayer;
    bool keep_gone = false;
    for (Layer* l = top; l && l != &p->layer; l = l->next) keep_gone |= l == keep;
    KillLayerChain(top);
    flayer = keep_gone ? &p->layer : keep;
  }
}

}  // namespace

// Releases the current display and leaves `display` null. The terminal is restored while its
// descriptor is still open, the events are dequeued before their memory goes, and pointers to the
// display held by windows are cleared before the delete.
void FreeDisplay() {
  Display* d = display;
  if (!d) return;
  FreeTransTable();
  if (d->blanker_pid >= 0) KillBlanker();
  if (d->tty_fd >= 0) {
    Flush();
    // Quietly: after a hang-up the terminal is gone and this fails.
    tcsetattr(d->tty_fd, TCSADRAIN, &d->old_mode.tio);
    // O_NONBLOCK belongs to the open file description, which other processes using the terminal
    // may share; left set, it would make their reads fail with EAGAIN.
    int fl = fcntl(d->tty_fd, F_GETFL);
    if (fl >= 0) fcntl(d->tty_fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  freetty();
  if (d->attacher_conn >= 0) close(d->attacher_conn);
  d->attacher_conn = -1;
  std::free(d->cap_entry);
  d->cap_entry = nullptr;
  if (d->process_input_free)
    d->process_input_free(d->process_input_data);
  else
    std::free(d->process_input_data);
  d->process_input_data = nullptr;
  d->process_input_free = nullptr;
  d->caps_ready = 0;
  for (Event* ev : {&d->read_event, &d->write_event, &d->blocked_event, &d->status_event,
                    &d->hstatus_event, &d->keyseq_timer, &d->idle_event, &d->blanker_event,
                    &d->attacher_event})
    evdeq(ev);
  if (d->attacher_event.fd >= 0) {
    close(d->attacher_event.fd);
    d->attacher_event.fd = -1;
  }
  std::free(d->keyseq_map);
  d->keyseq_map = nullptr;
  d->keyseq_size = d->keyseq_used = 0;
  d->match_ptr = d->match_shorter = nullptr;
  d->match_len = 0;

  for (Display** pp = &displays; *pp; pp = &(*pp)->next) {
    if (*pp == d) {
      *pp = d->next;
      break;
    }
  }
  std::free(d->last_message);
  d->last_message = nullptr;

  for (Window* p = windows; p; p = p->next) {
    if (p->print_display == d) p->print_display = nullptr;
    if (p->last_display == d) p->last_display = nullptr;
    // A window's read event may wait on counters inside this display. Left in place, the pointers
    // would refer to freed memory; null removes the condition.
    if (p->read_event.cond_level == &d->status || p->read_event.cond_level == &d->out_max_pending ||
        p->read_event.cond_limit == &d->out_free || p->read_event.cond_limit == &d->status) {
      p->read_event.cond_limit = nullptr;
      p->read_event.cond_level = nullptr;
    }
    if (p->zmodem_display == d) p->zmodem_display = nullptr;
  }
  while (d->canvas_list) FreeCanvas(d->canvas_list);
  // Has to follow the release of the canvases: an overlay counts as shown as long as its canvas
  // list is not empty.
  ReleaseUnshownBlocks();
  if (fore && fore->last_display == d) fore->last_display = nullptr;
  delete d;
  display = nullptr;
}

// Brings the terminal to a known state and the recorded state in line with it. With adapt the
// terminal keeps its present size; otherwise it is first set to the default size, if there is one.
void InitTerm(int adapt) {
  Display* d = display;
  if (!d) return;
  d->top = d->bot = -1;
  AddCStr(CapStr(d, T_ti));
  AddCStr(CapStr(d, T_is));
  // Some terminals use one string to toggle insert mode. Sending it here would switch the mode on,
  // so the end string goes out only when it differs from the start string.
  if (CapStr(d, T_im) && (!CapStr(d, T_ei) || std::strcmp(CapStr(d, T_im), CapStr(d, T_ei))))
    AddCStr(CapStr(d, T_ei));
  d->insert = 0;
  AddCStr(CapStr(d, T_ks));
  AddCStr(CapStr(d, T_CS));
  d->keypad = d->cursorkeys = 0;
  AddCStr(CapStr(d, T_me));
  AddCStr(CapStr(d, T_eA));
  AddCStr(CapStr(d, T_E0));
  d->rend = mchar{0, 0, 0, 0, 0};
  d->attr_reset_used = 0;
  if (!adapt && d->def_width > 0 && d->def_height > 0) ResizeDisplay(d->def_width, d->def_height);
  ChangeScrollRegion(0, d->height - 1);
  d->x = d->y = 0;
  Flush();
  ClearAll();
  CheckScreenSize(adapt ? 2 : 0);
}

// Takes back the modes set while the display was in use and leaves the cursor on a fresh line at
// the bottom. Without loaded capabilities there is nothing to undo, and only the waiting output is
// sent.
void FinitTerm() {
  Display* d = display;
  if (!d) return;
  if (d->blanker_pid >= 0) KillBlanker();
  if (d->caps_ready) {
    if (d->def_width > 0 && d->def_height > 0) ResizeDisplay(d->def_width, d->def_height);
    InsertMode(0);
    ChangeScrollRegion(0, d->height - 1);
    KeypadMode(0);
    CursorkeysMode(0);
    CursorVisibility(0);
    MouseMode(0);
    FocusReports(0);
    CursorShape(0);
    SetRendition(mchar{0, 0, 0, 0, 0});
    SetFlow(1);
    AddCStr(CapStr(d, T_ke));
    AddCStr(CapStr(d, T_CE));
    if (d->hstatus_shown) ShowHStatus(nullptr);
    // The position is declared unknown, so that the move to the last row does not rely on the old
    // one.
    d->x = d->y = -1;
    GotoPos(0, d->height - 1);
    AddChar('\r');
    AddChar('\n');
    AddCStr(CapStr(d, T_te));
  }
  Flush();
}

// On a UTF-8 display each byte of str is taken as a character code of its own and encoded; text
// that is already UTF-8 would be encoded twice here. `AddRaw` sends bytes unchanged.
void AddStr(const char* str) {
  if (!display || !str) return;
  if (display->encoding == 8) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(str); *p; p++) AddUtf8(*p);
    return;
  }
  while (*str) AddChar(*str++);
}

// Puts out exactly n characters: longer text is cut, shorter text is padded with blanks. "ab" with
// n = 5 gives "ab" and three blanks. On a UTF-8 display n counts characters, not the bytes sent.
void AddStrn(const char* str, int n) {
  if (!display || !str) return;
  for (; n > 0 && *str; n--) {
    if (display->encoding == 8)
      AddUtf8(static_cast<unsigned char>(*str++));
    else
      AddChar(*str++);
  }
  for (; n > 0; n--) AddChar(' ');
}

void AddRaw(std::string_view bytes) {
  if (!display) return;
  const int n = static_cast<int>(bytes.size());
  // The comparison is strict, so this path leaves at least one byte free. A string that would fill
  // the buffer goes through `AddChar` byte by byte.
  if (display->out_free > n) {
    std::memcpy(display->out_ptr, bytes.data(), bytes.size());
    display->out_ptr += n;
    display->out_free -= n;
    return;
  }
  for (char c : bytes) AddChar(c);
}

// Length of a capability that can be copied as it stands, or -1 when it may hold padding and needs
// tputs. Padding is a leading number in the old style or a `$<...>` part: "\033[H" gives 3,
// "5\033[J" gives -1. A `$` that is ordinary text also gives -1, which only costs the slower way.
// s must not be null.
int PlainCapLength(const char* s) {
  if (*s == '.' || *s == '*' || (*s >= '0' && *s <= '9')) return -1;
  // One pass finds the end and any padding: a carriage return and a line
  // feed per line of output come here.
  int n = 0;
  while (s[n] && s[n] != '$') n++;
  return s[n] ? -1 : n;
}

void AddUtf8(int c) {
  if (!display) return;
  if (c >= 0 && c < 0x80) {  // most output: one byte, no combining chain
    AddChar(c);
    return;
  }
  char small[16];
  std::string big;
  // The first call only measures, the second writes. A combining chain may need more than the
  // small array; `big` is declared outside the branch so that p stays valid until the bytes are
  // out.
  int l = ToUtf8_comb(nullptr, c);
  char* p = small;
  if (l > static_cast<int>(sizeof small)) {
    big.resize(static_cast<size_t>(l));
    p = big.data();
  }
  ToUtf8_comb(p, c);
  for (int i = 0; i < l; i++) AddChar(p[i]);
}

void SetFlow(int on) {
  if (!display || display->flow == on) return;
  FlowMode(&display->old_mode, &display->new_mode, on, iflag);
  if (display->tty_fd >= 0 && tcsetattr(display->tty_fd, TCSANOW, &display->new_mode.tio) != 0)
    Msg(errno, "SetTTY (fd %d): ioctl failed", display->tty_fd);
  display->flow = on;
}

int DoAddChar(int c) {
  // The capability library's output routine: the target is the current
  // display, which is why it is a global.
  if (display) AddChar(c);
  return c;
}

void AddCStr(const char* s) {
  if (!display || !s || !*s) return;
  if (int n = PlainCapLength(s); n >= 0) {
    AddRaw(std::string_view(s, static_cast<size_t>(n)));
    return;
  }
  ospeed = display->out_speed;
  tputs(s, 1, DoAddChar);
}

// For capabilities with one number. tgoto takes the column before the row but fills in the row
// first, so n is passed as the row.
void AddCStr2(const char* s, int n) {
  if (!display || !s || !*s) return;
  ospeed = display->out_speed;
  tputs(tgoto(s, 0, n), 1, DoAddChar);
}

// Makes room in the current display's buffer, by `OBUF_STEP` bytes at a time, or allocates the
// first one. Pointers into the old buffer are invalid afterwards.
void Resize_obuf() {
  Display* d = display;
  if (d->parked_out_free >= 0) {
    // The message has been shown long enough once output must go on:
    // waiting here would stall every other terminal.
    RemoveStatus();
    // One byte is taken off the free count; if some room is left now that the message is gone, the
    // buffer need not grow.
    if (--d->out_free > 0) return;
  }
  // Offsets, not pointers, survive the move of the buffer.
  const size_t pending = d->out_buf ? static_cast<size_t>(d->out_ptr - d->out_buf) : 0;
  char* nb;
  if (d->out_size && d->out_buf) {
    nb = static_cast<char*>(std::malloc(static_cast<size_t>(d->out_size + OBUF_STEP)));
    if (nb) {
      std::memcpy(nb, d->out_buf, pending);
      std::free(d->out_buf);
      d->out_size += OBUF_STEP;
      d->out_free += OBUF_STEP;
      d->out_ptr = nb + pending;
    }
  } else {
    nb = static_cast<char*>(std::malloc(OBUF_STEP));
    if (nb) {
      d->out_size = OBUF_STEP;
      d->out_free = OBUF_STEP;
      d->out_ptr = nb;
    }
  }
  if (!nb) Panic(0, "Out of memory");
  d->out_buf = nb;
  // Follows the new size, so the number of bytes allowed to wait stays at `obuflimit` however
  // large the buffer becomes.
  d->out_max_pending = d->out_size - d->obuflimit;
}

void Flush() {
  Display* d = display;
  if (!d) return;
  int pending = Pending(d);
  // A parked message removal goes out only once the message is taken away.
  if (pending == 0 || d->parked_out_free >= 0) return;
  // Without a terminal the output is dropped, so the buffer does not grow for nobody.
  if (d->tty_fd < 0) {
    d->out_free += pending;
    d->out_ptr = d->out_buf;
    return;
  }
  // The descriptor stays non-blocking: a terminal that takes nothing for
  // FlushStallMs (or FlushTotalMs in all) keeps the rest pending for the
  // write event instead of freezing the server.
  EvTime start = SchedNow();
  EvTime progress = start;
  while (Pending(d) > 0) {
    ssize_t n = write(d->tty_fd, d->out_buf, static_cast<size_t>(Pending(d)));
    if (n > 0) {
      Consume(d, static_cast<int>(n));
      progress = SchedNow();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;  // stays pending
    // The nearer of the two limits counts: 300 ms after the last progress and 4800 ms after the
    // start, the wait is min(700, 200) = 200 ms.
    int64_t left = std::min<int64_t>(FlushStallMs - MsSince(progress), FlushTotalMs - MsSince(start));
    if (left <= 0) break;
    pollfd p{d->tty_fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
    if (display != d) return;
  }
  // A blocked display is freed only once nothing waits; a partial flush leaves it blocked, and the
  // write event goes on with the rest.
  if (Pending(d) == 0 && d->blocked == BLOCKED_OUTPUT) d->blocked = BLOCKED_NONE;
  if (Pending(d) == 0) d->blocked_slack = 0;
}

// Closes the terminal and drops the buffer with whatever was still unwritten. The display itself
// stays usable: with a descriptor of -1 `Flush` discards, and `Resize_obuf` can start a new
// buffer.
void freetty() {
  Display* d = display;
  if (!d) return;
  if (d->tty_fd >= 0) close(d->tty_fd);
  d->tty_fd = -1;
  d->read_event.fd = d->write_event.fd = -1;
  std::free(d->out_buf);
  d->out_buf = nullptr;
  d->out_ptr = nullptr;
  d->out_free = 0;
  d->out_size = 0;
  d->out_max_pending = -d->obuflimit;
  d->blocked = BLOCKED_NONE;
  d->blocked_slack = 0;
}

// Waits n milliseconds or until a key is pressed. The scheduler does not run meanwhile, so the
// whole program pauses. With eat one byte of the input is swallowed; otherwise it stays for
// `disp_readev_fn`.
void DisplaySleep1000(int n, int eat) {
  Display* d = display;
  if (!d || d->tty_fd < 0 || n <= 0) return;
  pollfd p{d->tty_fd, POLLIN, 0};
  EvTime start = SchedNow();
  for (;;) {
    int64_t left = n - MsSince(start);
    if (left <= 0) return;
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    if (eat) {
      char c;
      (void)read(d->tty_fd, &c, 1);
    }
    return;
  }
}

// Throws away output not yet shown, in the kernel's queue and in the buffer. The lost bytes may
// have held mode changes, so the terminal's state is no longer known: it is initialised again and
// then brought back to the modes noted at the top, before the fields are reset.
void NukePending() {
  Display* d = display;
  if (!d) return;
  mchar oldrend = d->rend;
  int oldtop = d->top, oldbot = d->bot;
  int oldkeypad = d->keypad, oldcursorkeys = d->cursorkeys;
  int oldcurvis = d->cursor_visibility, oldmouse = d->mouse, oldfocus = d->focus_reports;
  int oldshape = d->cursor_shape;

  if (d->tty_fd >= 0) tcflush(d->tty_fd, TCOFLUSH);
  int pending = Pending(d);
  d->out_ptr = d->out_buf;
  d->out_free += pending;

  // A clipboard write cut off by the flush would take what follows as its
  // text: a string terminator ends it.
  if (CapStr(d, T_Ms)) AddRaw("\033\\");
  d->top = d->bot = -1;
  AddCStr(CapStr(d, T_ti));
  AddCStr(CapStr(d, T_is));
  if (CapStr(d, T_me)) {
    AddCStr(CapStr(d, T_me));
  } else {
    if (d->hascolor) AddStr("\033[m");
    AddCStr(CapStr(d, T_se));
    AddCStr(CapStr(d, T_ue));
  }
  // True when a exists and is not the same string as its counterpart b; with equal strings,
  // sending one could toggle the mode the wrong way.
  auto differ = [](const char* a, const char* b) { return a && (!b || std::strcmp(a, b)); };
  if (differ(CapStr(d, T_im), CapStr(d, T_ei))) AddCStr(CapStr(d, T_ei));
  d->insert = 0;
  if (differ(CapStr(d, T_ks), CapStr(d, T_ke))) AddCStr(CapStr(d, T_ks));
  if (differ(CapStr(d, T_CS), CapStr(d, T_CE))) AddCStr(CapStr(d, T_CS));
  AddCStr(CapStr(d, T_E0));
  d->rend = mchar{0, 0, 0, 0, 0};
  d->attr_reset_used = 0;
  d->terminal_font = 0;
  AddCStr(CapStr(d, T_ds));
  d->hstatus_shown = 0;
  AddCStr(CapStr(d, T_ve));
  d->cursor_visibility = 0;
  d->x = d->y = -1;

  ChangeScrollRegion(oldtop, oldbot);
  SetRendition(oldrend);
  KeypadMode(oldkeypad);
  CursorkeysMode(oldcursorkeys);
  CursorVisibility(oldcurvis);
  // The records go back to off first, so that the two calls below start from there and ask for the
  // old modes anew.
  d->mouse = d->mouse_sgr = d->focus_reports = 0;
  MouseMode(oldmouse);
  FocusReports(oldfocus);
  // The initialisation string may have reset the shape.
  d->cursor_shape = 0;
  if (oldshape) CursorShape(oldshape);
  // The initialisation strings may have changed the terminal's size, so it is told again. Without
  // a general resize capability, only the two widths that have their own strings can be requested.
  if (CapStr(d, T_WS)) {
    ospeed = d->out_speed;
    tputs(tgoto(CapStr(d, T_WS), d->width, d->height), 1, DoAddChar);
  } else if (CapStr(d, T_Z0)) {
    if (d->width == Z0width)
      AddCStr(CapStr(d, T_Z0));
    else if (d->width == Z1width)
      AddCStr(CapStr(d, T_Z1));
  }
}

void disp_writeev_fn(Event*, void* data) {
  Display* d = static_cast<Display*>(data);
  display = d;
  // All that waits goes in one call: the descriptor is non-blocking, so a
  // slow terminal takes what it can and stalls nobody, and a fast one gets
  // a window's whole read at the cost of one system call.
  int len = Pending(d);
  if (len <= 0) return;
  ssize_t n = write(d->tty_fd, d->out_buf, static_cast<size_t>(len));
  if (n < 0) {
    if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)
      Msg(errno, "Error writing output to display");
    return;
  }
  int w = static_cast<int>(n);
  Consume(d, w);
  // The allowance shrinks with the bytes sent, so it covers only what is left of the redraw it was
  // granted for.
  if (d->blocked_slack) d->blocked_slack = std::max(0, d->blocked_slack - w);
  if (d->blocked_event.queued) {
    // As long as more than half the limit waits, progress just restarts the timer; at half or less
    // it is cancelled. With a limit of 256, 129 waiting bytes restart it and 128 cancel it.
    if (Pending(d) > d->obuflimit / 2)
      SetTimeout(&d->blocked_event, d->nonblock);
    else
      evdeq(&d->blocked_event);
  }
  if (d->blocked == BLOCKED_OUTPUT && Pending(d) == 0) {
    d->blocked = BLOCKED_NONE;
    // Window output was not held for the display while it was blocked, so its contents are drawn
    // afresh. The size of that redraw becomes the allowance: with 3000 bytes of it waiting and a
    // limit of 256, the display counts as behind only above 3256. `Activate` may change the
    // current display, hence the check.
    Activate(d->fore ? d->fore->no_refresh : 0);
    if (display == d) d->blocked_slack = Pending(d);
  }
}

// The time granted to a slow terminal is over. If it is still behind, it is marked blocked and the
// windows that waited for it read on; `disp_writeev_fn` redraws it once its output has drained.
void disp_blocked_fn(Event*, void* data) {
  Display* d = static_cast<Display*>(data);
  display = d;
  if (Pending(d) > d->obuflimit + d->blocked_slack) {
    d->blocked = BLOCKED_OUTPUT;
    for (Window* p = windows; p; p = p->next) {
      if (p->read_event.cond_level == &d->out_max_pending) {
        p->read_event.cond_limit = nullptr;
        p->read_event.cond_level = nullptr;
      }
    }
  }
}

// Returns 1 when ev has to wait for this display, with its condition set to the display's
// counters. `nonblock` decides: 0 blocks the display at once instead of waiting, a positive value
// is the time in milliseconds until `disp_blocked_fn` runs, and a negative one waits without a
// time limit.
int DisplayHoldsBack(Display* d, Event* ev) {
  if (d->blocked) return 0;
  if (Pending(d) <= d->obuflimit + d->blocked_slack) return 0;
  if (d->nonblock == 0) {
    d->blocked = BLOCKED_OUTPUT;
    return 0;
  }
  ev->cond_limit = &d->out_free;
  ev->cond_level = &d->out_max_pending;
  if (d->nonblock > 0 && !d->blocked_event.queued) {
    SetTimeout(&d->blocked_event, d->nonblock);
    evenq(&d->blocked_event);
  }
  return 1;
}

namespace {

// One typed character for the layer in front; with pastefont each
// character carries its own character-set switches.
int EncodeKey(char* buf, int c, int enc) {
  if (!pastefont) return EncodeChar(buf, c, enc, nullptr);
  int state = 0;
  int n = EncodeChar(buf, c, enc, &state);
  // The code -1 stands for no character: it adds what is needed to end the character set that
  // `state` still records.
  return n + EncodeChar(buf + n, -1, enc, &state);
}

// Typed bytes to the input handler, in the encoding of the layer in
// front; false once the display has gone.
bool TypeInput(Display* d, char* buf, int len) {
  int enc = (d->focus_canvas && d->focus_canvas->layer) ? d->focus_canvas->layer->encoding : 0;
  if (d->encoding == enc) {
    d->process_input(buf, len);
    WinWriteNow();
    return display == d;
  }
  // Recoded input goes on in pieces instead of being cut.
  char out[DISP_RECODE_MAX + 2 * ENCODED_MAX];
  int olen = 0;
  for (int i = 0; i < len; i++) {
    int c = static_cast<unsigned char>(buf[i]);
    c = DecodeChar(c, d->encoding, &d->decoder_state);
    // The byte does not continue the character begun before it. A replacement goes out for the
    // broken one, and stepping back decodes the same byte again as a new start.
    if (c == -2) {
      c = UCS_REPL;
      i--;
    }
    // An unfinished character gives nothing yet. Its state is kept in the display, so a character
    // split between two reads is still put together.
    if (c < 0) continue;
    olen += EncodeKey(out + olen, c, enc);
    // A key starts with `olen` below `DISP_RECODE_MAX`, so the extra space in `out` has to hold
    // just one key, including its closing switch.
    if (olen >= DISP_RECODE_MAX) {
      d->process_input(out, olen);
      if (display != d) return false;
      olen = 0;
    }
  }
  if (olen) d->process_input(out, olen);
  WinWriteNow();
  return display == d;
}

}  // namespace

void disp_readev_fn(Event*, void* data) {
  Display* d = static_cast<Display*>(data);
  display = d;

  // Messages are taken away on each display that shows the layer about to get the input, not just
  // on the one typed at. `RemoveStatus` works on the current display, so the guard switches it for
  // the call.
  if (d->focus_canvas && d->focus_canvas->layer) {
    Layer* l = d->focus_canvas->layer;
    for (Canvas* cv = l->canvas_list; cv; cv = cv->next_on_layer) {
      if (cv->display && cv->display->status == STATUS_LASTROW) {
        SaveDisplay guard(display, cv->display);
        RemoveStatus();
      }
    }
  }

  int size = DISP_READ_MAX;
  // Reads no more than the window can take, but at least one byte: a read of size 0 would return 0
  // and be mistaken below for a terminal that has gone.
  if (d->fore) size = std::clamp(WinInputRoom(d->fore), 1, DISP_READ_MAX);
  char buf[DISP_READ_MAX];
  ssize_t n = read(d->tty_fd, buf, static_cast<size_t>(size));
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (n <= 0) {
    // The terminal has gone.  No pause here: that would stall the others.
    Hangup();
    return;
  }
  int len = static_cast<int>(n);

  // The key that ends the blanker is used up by that and does not reach the window.
  if (d->blocked == BLOCKED_BLANKER) {
    d->blocked = BLOCKED_NONE;
    KillBlanker();
    Activate(d->fore ? d->fore->no_refresh : 0);
    ResetIdle();
    return;
  }
  // During a file transfer the bytes go straight to the window that owns it, without recoding or
  // key handling. The round limit ends the loop even if `Process` consumes nothing. When no window
  // claims the transfer it is aborted, and the bytes count as ordinary typing.
  if (ZmodemBlocked(d)) {
    Window* zw = nullptr;
    for (Window* p = windows; p; p = p->next)
      if (p->zmodem_display == d) zw = p;
    if (zw) {
      char* bp = buf;
      for (int guard = 0; len > 0 && guard < DISP_READ_MAX; guard++) {
        if (!zw->layer.funcs || !zw->layer.funcs->Process) break;
        SaveLayer lg(flayer, &zw->layer);
        zw->layer.funcs->Process(&bp, &len);
      }
      return;
    }
    zmodem_abort(nullptr, d);
  }
  ResetIdle();
  if (d->fore) d->fore->last_display = d;

  if (ReportsExpected(d)) {
    // Replies from the terminal are mixed with typed keys, so the filter gets `TypeInput` to pass
    // input on. A completely filled read is signalled, since more bytes may follow.
    FilterReports(d, buf, len, len == size, TypeInput);
    return;
  }
  TypeInput(d, buf, len);
}
