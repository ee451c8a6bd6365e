// What the emulator tells the rest of the program: the bell, reverse video,
// messages, size requests from the program, changes that status lines and
// captions show, insert mode and printing on the terminals that show the
// window, and output for the log.  The emulator draws nothing itself.
#pragma once

#include <string_view>

struct Window;

void WBell(Window* p, int visual);
void WReverseVideo(Window* p, int on);
void WChangeSize(Window* p, int w, int h);
// what: the letter of a status escape, + 0x100 for its 'L' form, or 0.
void WindowChanged(Window* p, int what);
// Whether s uses the escape what ('%' escapes with out given, ^E without);
// *out becomes 1 when a %h was seen before the scan stopped.
int WindowChangedCheck(const char* s, int what, int* out);

// The insert mode of every terminal that shows the window follows the
// window's.
void WInsertMode(Window* p, int on);
// A message of the program (PM, or GM for every display) on the displays
// that show the window.
void WShowMessage(Window* p, const char* text, int len, bool everywhere);
// Whether a display that shows the window's own layer has a message on its
// last line, so that output after a PM or GM string waits.
bool WMessageShown(Window* p);
// Whether a message on a display that shows the window holds the window's
// output back still; one past its minimum time is taken away.
bool WMessageHolds(Window* p);

// Print mode: finds the display that prints and opens the print command;
// false when nothing can print.  WPrint passes printed bytes on, WPrintEnd
// closes the print command.
bool WPrintStart(Window* p);
void WPrint(Window* p, const char* s, int n);
void WPrintEnd(Window* p);

// A program's clipboard write (OSC 52, decoded) for the terminals of the
// displays that show the window.
void WSetClipboard(Window* p, std::string_view targets, std::string_view data);

// Closes the overlays above the window on every canvas that shows it.
void WCloseOverlays(Window* p);

// Program output for the window's log.
void WLogString(Window* p, const char* buf, int len);
