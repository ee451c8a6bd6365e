// Terminal modes of windows, serial lines and the user's terminal.
#pragma once

#include <termios.h>

// One terminal-attribute record.
struct mode {
  termios tio{};
};
