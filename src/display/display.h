// Displays: one record per attached terminal.  Only the fields the session
// socket needs so far; the display records replace this.
#pragma once

#include "core/globals.h"

struct Display {
  Display* next = nullptr;
  int attacher_pid = 0;  // process id of the attacher that owns the terminal
};

extern Display* displays;
