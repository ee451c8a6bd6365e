// Window-level notices: the bell, reverse video, messages, size requests
// from the program, and changes that status lines and captions show.
#pragma once

struct Window;

void WBell(Window* p, int visual);
void WReverseVideo(Window* p, int on);
void WChangeSize(Window* p, int w, int h);
// what: the letter of a status escape, + 0x100 for its 'L' form, or 0.
void WindowChanged(Window* p, int what);
// Whether s uses the escape what ('%' escapes with out given, ^E without);
// *out becomes 1 when a %h was seen before the scan stopped.
int WindowChangedCheck(const char* s, int what, int* out);
