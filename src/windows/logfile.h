// Window log files.
#pragma once

struct Window;

// Appends program output to the window's log.
void WLogString(Window* p, const char* buf, int len);
