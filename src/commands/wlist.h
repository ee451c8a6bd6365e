// The window-list line, window flags and user lists shown by the window
// list message and by status templates.
#pragma once

struct Window;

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
