// Moving bytes between windows and the session: program output to the
// emulator, user input to the program (WinProcess, windows/winlayer.h),
// filters, slow paste, flow control towards slow displays, the write lock
// and monitoring.
#pragma once

struct Display;
struct Event;
struct Window;

// Limits the read gates point at.
extern const int const_IOSIZE;  // 4096
extern const int const_one;     // 1
extern const int const_zero;    // 0

// The most a window's (or filter's) output is read in one pass of the loop
// before the other windows have their turn.
inline constexpr int READ_BUDGET = 4 * 4096;

// A filter whose routing has this bit gets the user's input.
inline constexpr int PSEUDO_INPUT_TO_FILTER = 0x1000;

// 1 when reading the window must pause for a display; ev is then gated.
int muchpending(Window* p, Event* ev);

// Writes out the keyboard input waiting for the program (or the filter
// taking it) now, as far as the descriptor takes it.
void WinFlushInput(Window* p);

// Input of a dead window: its keys destroy or resurrect it.
void ZombieProcess(char** bufp, int* lenp);
// Inserts an LF after every CR of buf (len bytes, room free); returns the
// bytes given back for lack of room, *lenp becomes what is stored.
int DoAutolf(char* buf, int* lenp, int room);

