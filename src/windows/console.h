// Requests on a window's terminal line that involve windows and displays:
// breaks on serial lines, and the console's output redirected to a window.
#pragma once

#include "core/sched.h"

struct Window;

extern int consredirfd[2];
extern Event consredir_ev;
extern Window* console_window;

// Sends a break on a serial-line window, or closes and reopens its line.
void SendBreak(Window* wp, int n, int closeopen);
// Redirects the console's output into console_window (on > 0) or stops it.
int TtyGrabConsole(int fd, int on, const char* rc_name);
void consredir_readev_fn(Event* ev, void* data);
