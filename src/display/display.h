// Displays: one record per attached terminal, its output buffer with the
// flow-control rules, and the keyboard read side.
#pragma once

#include <sys/types.h>
#include <utmpx.h>

#include <array>
#include <deque>
#include <string>
#include <string_view>

#include "core/globals.h"
#include "core/sched.h"
#include "core/settings.h"
#include "core/winmsg.h"
#include "display/blanker.h"
#include "display/term.h"
#include "vt/cells.h"
#include "windows/tty.h"

struct AclUser;
struct Canvas;
struct Window;

// One capability value: flags and numbers in num, strings in str (a
// pointer into cap_entry, null when absent).
struct capval {
  int num = 0;
  const char* str = nullptr;
};

inline constexpr int OBUF_STEP = 4096;
inline constexpr int DISP_READ_MAX = 4096;
inline constexpr int DISP_RECODE_MAX = 8192; // recoded input handed on at a time
// Terminal sizes from the environment, the attach request or the device are
// capped so that a bogus value cannot become a huge allocation.
inline constexpr int DISPLAY_MAX_DIM = 4096;

// Where the display's message is (Display::status); non-zero while one is
// shown.  Plain ints: a window's read gate points at the field.
inline constexpr int STATUS_NONE = 0;
inline constexpr int STATUS_LASTROW = 1;     // on the last row, in standout
inline constexpr int STATUS_HARDSTATUS = 2;  // in place of the hard status

// Why window output is not drawn on a display (Display::blocked); non-zero
// while it is not.
inline constexpr int BLOCKED_NONE = 0;
inline constexpr int BLOCKED_OUTPUT = 1;       // fell behind; redrawn once drained
inline constexpr int BLOCKED_ZMODEM_RECV = 2;  // zmodem pass-through, the program sends
inline constexpr int BLOCKED_ZMODEM_SEND = 3;  // zmodem pass-through, the program receives
inline constexpr int BLOCKED_BLANKER = 4;      // the idle blanker owns the terminal

// Colour depths of a terminal.
inline constexpr int COLORS_16 = 1;
inline constexpr int COLORS_256 = 2;
inline constexpr int COLORS_RGB = 3;

struct Display {
  Display* next = nullptr;
  AclUser* user = nullptr;
  Canvas* canvas_list = nullptr;
  Canvas* focus_canvas = nullptr;
  void (*process_input)(char* buf, int len) = nullptr;
  void* process_input_data = nullptr;
  // Frees process_input_data when set (the password prompt wipes it).
  void (*process_input_free)(void* data) = nullptr;
  int canvas_xmin = -1;
  int canvas_xmax = -1;
  Window* fore = nullptr;
  Window* other = nullptr;
  int nonblock = -1;
  char termname[MAXTERMLEN + 1] = {};
  char* cap_entry = nullptr;
  char caps_ready = 0;
  int width = 0;
  int height = 0;
  int def_width = 0;
  int def_height = 0;
  int top = -1;
  int bot = -1;
  int x = -1;
  int y = -1;
  mchar rend{0, 0, 0, 0, 0};
  int col_resend = 0;
  char attr_reset_used = 0;
  int mbcs = 0;
  int encoding = 0;
  int decoder_state = 0;
  int terminal_font = 0;
  int insert = 0;
  int keypad = 0;
  int cursorkeys = 0;
  int reverse_video = 0;
  int cursor_visibility = 0;
  int hstatus_mode = 0;
  int hstatus_shown = 0;
  int lastpos_pending = 0;
  // Cells a scroll left to be drawn again once the pass ends (none while
  // repaint_ys > repaint_ye): lines scrolling in a burst draw them once.
  int repaint_xs = 0, repaint_ys = 0, repaint_xe = -1, repaint_ye = -1;
  // Bytes spent this pass scrolling between left and right margins.
  int margin_spent = 0;
  int mouse = 0;        // tracking set in the terminal: 0, 1000, 1002, 1003
  int mouse_sgr = 0;    // and its reports asked for in the SGR form (1006)
  int focus_reports = 0;  // the terminal reports focus changes (1004)
  int term_focused = 1;   // what it last reported; 1 until it says otherwise
  // Either was asked for since the terminal attached: reports still on
  // their way after the modes end are taken out of the input too.
  int reports_asked = 0;
  int mousetrack = 0;     // a click selects the region under it
  // A button held since a press at this cell: drags and the release go to
  // the region pressed in (-1: none).
  int mouse_grab_x = -1, mouse_grab_y = -1, mouse_grab_button = 0;
  // The start of a report cut by the end of a read.
  std::string report_held;
  int cursor_shape = 0;  // the shape last sent (CursorShape); 0 the terminal's own
  mchar lastpos_char{0, 0, 0, 0, 0};
  EvTime status_time;
  int status = STATUS_NONE;
  char status_bell = 0;
  int status_len = 0;
  char* last_message = nullptr;
  int last_message_size = 0;
  int status_saved_x = 0;
  int status_saved_y = 0;
  int parked_out_size = 0;
  int parked_out_free = -1;
  Event status_event;
  Event hstatus_event;
  // Messages waiting for the one shown to have been readable long enough.
  std::deque<std::string> held_messages;
  // How many of them came from start-up; while one of those is shown,
  // program output waits its whole msgwait, so that it can be read.
  int held_from_startup = 0;
  int status_keep = 0;
  // What the hard status shows, so that a timer redraws it only on change.
  WinMsgCache hstatus_cache;
  int overlays_aborted = 0;
  void* input_keytab = nullptr;
  int attacher_pid = 0;
  Event attacher_event;  // readable once the attacher has ended
  int attacher_conn = -1;  // connection to an attacher we may not signal
  char tty_path[1024] = {};
  int tty_fd = -1;
  Event read_event;
  Event write_event;
  Event blocked_event;
  mode old_mode;
  mode new_mode;
  int flow = 1;
  char* out_buf = nullptr;
  int out_size = 0;
  int obuflimit = 0;
  int out_max_pending = 0;
  char* out_ptr = nullptr;
  int out_free = 0;
  int auto_nuke = 0;
  int keyseq_used = 0;
  int keyseq_size = 0;
  unsigned char* keyseq_map = nullptr;
  unsigned char* match_ptr = nullptr;
  int match_len = 0;
  unsigned char* match_shorter = nullptr;
  Event keyseq_timer;
  int skip_map_once = 0;
  int default_map_once = 0;
  std::array<capval, T_CAPS> caps{};
  std::array<const char*, 6> attr_start{};
  std::array<char, 6> attr_end_kind{};
  int hascolor = 0;
  int color_depth = 0;  // COLORS_*: the best colours the terminal shows
  short out_speed = 0;
  unsigned char linedraw_map[256] = {};
  char*** char_map = nullptr;  // 256 tables of 257 strings, or null
  int UPcost = 0, DOcost = 0, BCcost = 0, NDcost = 0, CRcost = 0, IMcost = 0, EIcost = 0, NLcost = 0;
  int print_fd = -1;
  int login_slot = -1;
  utmpx saved_login_record{};
  int saved_tty_mode = 0;
  int blocked = BLOCKED_NONE;
  int blocked_slack = 0;
  Event idle_event;
  int blanker_pid = -1;
  Event blanker_event;
  BlankerFilter blanker_filter;
};

// Capability access for the drawing and capability code.
inline const char* CapStr(const Display* d, int i) { return d->caps[static_cast<size_t>(i)].str; }
inline int CapFlag(const Display* d, int i) { return d->caps[static_cast<size_t>(i)].num; }
inline int CapNum(const Display* d, int i) { return d->caps[static_cast<size_t>(i)].num; }
inline int Pending(const Display* d) { return d->out_buf ? static_cast<int>(d->out_ptr - d->out_buf) : 0; }
inline bool ZmodemBlocked(const Display* d) {
  return d->blocked == BLOCKED_ZMODEM_RECV || d->blocked == BLOCKED_ZMODEM_SEND;
}

extern Display* displays;
// How long Flush waits for a terminal that takes nothing, and in total.
extern int FlushStallMs;
extern int FlushTotalMs;

// How a display leaves the session; Detach (the session's) does it to the
// current display.
inline constexpr int DETACH_NORMAL = 0;
inline constexpr int DETACH_STOP = 1;
inline constexpr int DETACH_REMOTE = 2;
inline constexpr int DETACH_POWER = 3;
inline constexpr int DETACH_REMOTE_POWER = 4;
inline constexpr int DETACH_LOCK = 5;
inline constexpr int DETACH_HANGUP = 6;
void Detach(int mode);

// A new display of the user, current and first in the list; its input
// handler is its creator's to install.
Display* MakeDisplay(AclUser* user, const char* utty, const char* term, int fd, int pid,
                     const mode* Mode);
void FreeDisplay();
void InitTerm(int adapt);
void FinitTerm();

// Flow control of the current display.
void SetFlow(int on);
// A character in UTF-8 to the current display, with its combining chain.
void AddUtf8(int c);
void AddStr(const char* str);
void AddStrn(const char* str, int n);
void AddCStr(const char* s);
void AddCStr2(const char* s, int n);
int DoAddChar(int c);
// Appends bytes as they are (no recoding).
void AddRaw(std::string_view bytes);
// The length of a capability string that has no padding, so that the
// capability library would output it as it is; -1 for any other.
int PlainCapLength(const char* s);
void Flush();
void freetty();
void Resize_obuf();
void DisplaySleep1000(int n, int eat);
void NukePending();

void disp_readev_fn(Event* ev, void* data);
void disp_writeev_fn(Event* ev, void* data);
void disp_blocked_fn(Event* ev, void* data);

// The per-display half of throttling a window's output: 1 when ev (a
// window's read event) was gated on d's output buffer and must wait.
int DisplayHoldsBack(Display* d, Event* ev);

// Appends one byte to the current display's buffer.
inline void AddChar(int c) {
  if (--display->out_free <= 0) Resize_obuf();
  *display->out_ptr++ = static_cast<char>(c);
}
