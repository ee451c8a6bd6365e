// The idle blanker: the idle timer of each display, the built-in blank and
// a blanker program running on a pseudo-terminal of its own.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

struct Event;
struct mode;

// What of a blanker program's output may reach the user's terminal: text,
// cursor motion, erasing, renditions, scrolling and cursor visibility.
// Strings (titles, clipboard, device controls), reports, answer-back
// requests and mode changes are dropped: their answers would arrive as
// keyboard input, and the terminal is shared with the windows.
struct BlankerFilter {
  int state = 0;
  int utf8_left = 0;  // continuation bytes still expected
  std::string seq;    // parameters of the control sequence being read
};
void FilterBlankerOutput(BlankerFilter* f, std::string_view in, std::string* out);

// Restarts the idle timer of the current display.
void ResetIdle();
// Blanks the current display: the blanker program when one is set, else
// a cleared terminal with the cursor hidden.
void StartBlanker();
// Starts argv on the current display; the user was told when it failed.
void RunBlanker(char** argv);
// Stops the current display's blanker program and puts the terminal
// state it may have changed back.
void KillBlanker();
void disp_idle_fn(Event* ev, void* data);
void disp_blanker_fn(Event* ev, void* data);

// Defined with the commands: runs the idle action on the current display.
// False when the idle timer is to stay off (no action, or the blanker).
bool RunIdleAction();
// Defined with the window programs: runs argv on the terminal side ttyn
// (preopen: that side already open, or -1) with mode m, size cols x rows
// and the window environment with term as its TERM entry.  The pid, or -1
// after telling the user why it could not run.
pid_t SpawnBlanker(char** argv, const char* ttyn, int preopen, const mode* m, int cols, int rows,
                   const char* term);
