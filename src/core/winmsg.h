// Status templates: the %-escape language of hard status lines, captions,
// window-list lines, bell and activity messages and log names.
#pragma once

#include <ctime>

struct Event;
struct Window;

inline constexpr int MAXWINMSG = 256;      // bytes of winmsg_buf: 255 characters
inline constexpr int MAXWINMSGREND = 16;   // rendition changes per result
inline constexpr int MAXWINMSGDEPTH = 10;  // nesting of %h and backticks
// Nested expansions per outermost call: a hard status that names %h several
// times would otherwise multiply its work at every level.
inline constexpr int MAXWINMSGNESTED = 64;
inline constexpr int MAXWINMSGRENDSPEC = 127;
inline constexpr int WINMSG_PAD = 127;     // padding point marker
inline constexpr int WINMSG_CTRLE = 5;     // escape of texts that come from programs

// The result of the last expansion; every expansion overwrites it.
extern char winmsg_buf[MAXWINMSG];
extern int winmsg_numrend;  // negative on entry: continue the caller's list
extern int winmsg_rendpos[MAXWINMSGREND];
extern int winmsg_rend[MAXWINMSGREND];  // packed attribute/colour, -1 = back to previous
extern int winmsg_refresh;              // seconds until the clock changes the text; 0 = never

// Expands str for win (or none) with escape character esc.  width 0 means
// unknown.  ev, when given, is dequeued and re-timed to the next moment the
// text changes; the caller queues it again when it has a time.  depth is 0
// for outside callers.
char* MakeWinMsgEv(const char* str, Window* win, int esc, int width, Event* ev, int depth);
char* MakeWinMsg(const char* str, Window* win, int esc);

// As MakeWinMsg for texts that become file names: what titles, hard
// status texts, backticks and window lists substitute has '/' turned
// into '_', a leading '.' into '_' and control characters dropped.
char* MakeWinMsgName(const char* str, Window* win, int esc);

// Draws s[start, end) on the current display with its renditions.  1 when
// s was winmsg_buf and was drawn, 0 when the caller must draw it plainly.
int PutWinMsg(const char* s, int start, int end);

// The renditions of the last result as cell planes: cell i gets the
// rendition in force at text position i (as PutWinMsg would draw it),
// starting from base; n cells.
struct mchar;
void WinMsgPlanes(const mchar& base, unsigned char* attr, unsigned char* font, unsigned char* color,
                  int n);

// Turns the n padding points of buf[0, end) into blanks, distributing
// width - end extra blanks over them from the right; rendition positions
// move with the text.  Returns the new end.
int pad_expand(char* buf, int end, int n, int width);

// The last drawn expansion of a status line, so that it is redrawn only
// when its text or renditions change.
struct WinMsgCache {
  char text[MAXWINMSG] = {};
  int numrend = -1;  // -1: nothing cached yet
  int rendpos[MAXWINMSGREND] = {};
  int rend[MAXWINMSGREND] = {};
};
// 1 when the current result differs from the cached one, which it replaces.
int WinMsgChanged(WinMsgCache* cache);

// The window-list line, window flags and user lists shown by the window
// list message and by status templates; the window list defines them.
// AddWindows flag bits.
inline constexpr int WLIST_NOFORE = 1;   // leave out the display's window
inline constexpr int WLIST_SHORT = 2;    // no other-window mark, no flags
inline constexpr int WLIST_AFTER = 4;    // only the windows after `where`
inline constexpr int WLIST_MARGIN = 24;  // bytes kept free at the end of the buffer
inline constexpr int WLIST_TITLE = 20;   // title characters per entry

// Writes the list of windows in number order into buf (size bytes,
// NUL-terminated); returns the offset of the entry of window `where`, -1
// when it is not listed.
int AddWindows(char* buf, int size, int flags, int where);
// Writes the flags of p (&@!$(L)Z); returns the number of characters.
int AddWindowFlags(char* buf, int size, Window* p);
// Writes the users, other than the current display's, whose displays show
// p, separated by commas; returns the number of characters.
int AddOtherUsers(char* buf, int size, Window* p);

// The output of backtick id for a status template, and the seconds until
// it changes (0: never); null when there is no such backtick.  The
// backticks define it.
const char* BacktickText(int id, int* interval, time_t now);
