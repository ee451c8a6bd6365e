// Windows: the option set they are made from and the window record.
#pragma once

#include <sys/types.h>
#include <utmpx.h>

#include <memory>
#include <string>
#include <vector>

#include "acl/aclbits.h"
#include "core/sched.h"
#include "display/layer.h"
#include "vt/cells.h"

struct AclUser;
struct Display;
struct Log;
struct NewWindow;

inline constexpr int MAXWIN = 40;
inline constexpr int IOSIZE = 4096;
inline constexpr int MAXARGS = 64;  // at most 64: arg_colon has a bit for each
inline constexpr int MAXSTR = 256;

// An ongoing paste into a window.
struct Paster {
  char* paste_text = nullptr;
  char* next_byte = nullptr;
  int bytes_left = 0;
  Layer* target_layer = nullptr;
  Event slow_event;
};

// A filter program attached to a window.
struct Pseudowin {
  int fd_routing = 0;
  pid_t pid = 0;
  Event read_event;
  Event write_event;
  int pty_fd = -1;
  char cmd[MAXSTR - 4] = {};
  char tty[MAXSTR] = {};
  char input_buf[IOSIZE] = {};
  int input_len = 0;
};

// The screen a window's displays show while it holds a frame open
// (synchronized output): its rows as the frame began, in planes of their own.
struct SyncFrame {
  std::vector<unsigned char> bytes;  // six planes of width + 1 per row
  std::vector<uint32_t> colorx;
  std::vector<mline> rows;
  // Per row, bit i: byte plane i (bit 5: colorx) was the shared zero plane.
  std::vector<unsigned char> zero;
  const mline* source = nullptr;  // the memory copied, to notice a swap
  int width = 0;
  int height = 0;
  Event timeout;
  ~SyncFrame() { evdeq(&timeout); }
};

struct Window {
  Window* next = nullptr;
  int type = 0;  // 0 pseudo-terminal, 1 terminal line
  Layer layer;
  Layer* saved_layer = nullptr;
  int blocked = 0;
  Pseudowin* pseudo = nullptr;
  Display* print_display = nullptr;
  Display* last_display = nullptr;
  int number = -1;
  Event read_event;
  Event write_event;
  Event silence_event;
  int pty_fd = -1;
  char input_buf[IOSIZE] = {};
  int input_len = 0;
  char held_buf[IOSIZE] = {};
  int held_len = 0;
  int all_caps = 0;
  char* title = nullptr;
  char* title_tail = nullptr;
  char title_buf[MAXSTR] = {};
  int aka_line = 0;

  // Control-sequence collection
  int intermediate = 0;
  int args[MAXARGS] = {};
  int nargs = 0;
  uint64_t arg_colon = 0;  // bit i: args[i] followed a ':' (a sub-parameter)

  int write_lock = 0;
  AclUser* write_lock_user = nullptr;
  AclBits acl_bits[PERM_COUNT];  // execute, write, read
  AclBits silence_notify;        // users told when it falls silent
  AclBits activity_notify;       // users told of activity

  // Parser and emulator state
  int state = 0;
  int string_type = 0;
  mline* lines = nullptr;
  mchar rend;
  unsigned char font_gl = 0;
  unsigned char font_gr = 0;
  unsigned char font_gr_locked = 0;
  int gl_set = 0;
  int gr_set = 0;
  int charsets[4] = {};
  int single_shift = 0;
  int saved_on = 0;
  int saved_x = 0;
  int saved_y = 0;
  mchar saved_rend;
  int saved_gl_set = 0;
  int saved_gr_set = 0;
  int saved_charsets[4] = {};
  int saved_origin = 0;
  int top = 0;
  int bottom = 0;
  int wrap = 1;
  int origin = 0;
  int insert = 0;
  int keypad = 0;
  int cursorkeys = 0;
  int reverse_video = 0;
  int cursor_invisible = 0;
  int cursor_very_visible = 0;
  int autolf = 0;
  char* hstatus = nullptr;
  int gr = 0;
  int c1 = 1;
  int bce = 0;
  int decode_state = 0;
  int mbcs = 0;
  int last_char = -1;  // the last character printed, for REP; -1 none
  char string[MAXSTR] = {};
  char* string_ptr = nullptr;
  int mouse = 0;
  int mouse_encoding = 0;  // 0 (X10 bytes), 1005, 1006 or 1015
  int focus_events = 0;    // ESC [ I / ESC [ O on focus changes (1004)
  int has_focus = 0;       // focused on some display, as last computed
  int bracketed_paste = 0;  // the program asked for pastes between markers
  int cursor_shape = 0;     // DECSCUSR 1..6; 0 the terminal's own
  // OSC 52 text, too long for string: CLIP_* of vt/ansi.h says what it is.
  int clip_state = 0;
  std::string clip_text;
  std::unique_ptr<SyncFrame> frame;  // kept from the first frame on

  unsigned char* tabs = nullptr;
  int bell = 0;
  int flow = 0;
  Log* log = nullptr;
  int log_silence = 0;
  int monitor = 0;
  int silence_wait = 0;
  int silence = 0;
  unsigned char no_refresh = 0;
  int paste_delay = 0;
  int hist_height = 0;
  int hist_index = 0;
  mline** hist_lines = nullptr;  // the ring's block table (vt/history.h)
  Paster paster;
  pid_t pid = 0;
  char* cmd_args[MAXARGS] = {};
  char* dir = nullptr;
  char* term = nullptr;
  int login = 0;
  int utmp_slot = -1;  // -1 no login record wanted, 0 wanted, 1 written
  utmpx saved_utmp{};  // the record last written or removed
  char tty[MAXSTR] = {};
  int zmodem_state = 0;
  Display* zmodem_display = nullptr;

  // Alternate-screen store
  mline* alt_lines = nullptr;
  int alt_width = 0;
  int alt_height = 0;
  mline** alt_hist_lines = nullptr;
  int alt_hist_height = 0;
  int alt_hist_index = 0;
  int alt_x = 0;
  int alt_y = 0;
};


extern Window* windows;
extern Window* wtab[MAXWIN];
extern int maxwin;

// Takes the window out of every list and region and frees it; killing the
// last window ends the session.
void KillWindow(Window* win);

extern const char DefaultShell[];
extern const char DefaultPath[];  // PATH when the environment has none

// Every field of the result is the given one unless it says "not given".
void nwin_compose(const NewWindow* def, const NewWindow* given, NewWindow* res);

// Makes a window from the options; its number or -1 (the user was told).
int MakeWindow(NewWindow* newwin);
// Reopens a dead window and starts its program again.
int RemakeWindow(Window* p);
// A terminal line (first word names a character device) or a new
// pseudo-terminal; *typep 1 or 0 and *namep the device path.
int OpenDevice(char** args, int lflag, int* typep, char** namep);
void CloseDevice(Window* p);
void FreeWindow(Window* p);

// Window I/O handlers.
void win_readev_fn(Event* ev, void* data);
void win_writeev_fn(Event* ev, void* data);
void win_silenceev_fn(Event* ev, void* data);
void pseu_readev_fn(Event* ev, void* data);
void pseu_writeev_fn(Event* ev, void* data);
void paste_slowev_fn(Event* ev, void* data);
// Stops a paste: frees its own text, clears it and stops its timer.
void FreePaster(Paster* pa);
// Whether the window is still in the window list.
bool WindowAlive(const Window* p);
// The window whose paster pa is, or null.
Window* PasterWindow(const Paster* pa);
// Ends the zmodem pass-through of a window (or of the window using d).
void zmodem_abort(Window* p, Display* d);

// A new window's rights for its creator, and their release (access control).
int NewWindowAcl(Window* w, AclUser* u);
void FreeWindowAcl(Window* w);

// Asked by the displays, answered by the windows' input and output.
// Room left for keyboard input in the buffer that takes it: the filter's
// when the filter gets the user's input, else the window's.
int WinInputRoom(const Window* p);
// Typed input goes to the programs now where their descriptors take it,
// saving the pass the write events would wait for.
void WinWriteNow();
int ObtainAutoWritelock(Display* d, Window* w);
int ReleaseAutoWritelock(Display* d, Window* w);
// The window at the bottom of l's stack, or null for a blank layer.
Window* LayerWindow(const Layer* l);

// Asked by the windows, answered by the commands and the session: input
// (a paste) through the window's layers, and a window whose program ended.
void DoProcess(Window* p, char** bufp, int* lenp, Paster* pa);
void WindowDied(Window* p);
