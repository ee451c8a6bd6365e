// Window log files.
#pragma once

#include <cstdio>

struct Window;

// One open log file, shared by the windows that log to the same name.
struct Log {
  Log* next = nullptr;
  FILE* fp = nullptr;
  char* name = nullptr;
  int opencount = 0;
};


// Opens the window's log; its name goes into buf.  0, -1 without window or
// buffer, -2 when the file could not be opened (errno says why).
int DoStartLog(Window* w, char* buf, int size);
// Gives up one reference of a log; 0, or -1 when it is not open.
int logfclose(Log* l);
