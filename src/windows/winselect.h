// Choosing, listing, creating and killing windows: what the window
// commands and the rest of the server call to change which window a region
// shows.
#pragma once

struct Window;

// Shows window n on the current display, or lists the windows when n is
// out of range or unused.
void SwitchWindow(int n);
// Shows w (none: a blank region) in the focused region of the current
// display; without a display w just becomes the current window.
void SetForeWindow(Window* w);
// The next / previous occupied slot after / before the current window,
// round through all slots; the current number when there is no other.
int NextWindow();
int PreviousWindow();
// Whether there is another window to switch to; says why not otherwise.
bool MoreWindows();
// A window to show on the current display instead of w (see the body).
Window* FindNiceWindow(Window* w, const char* presel);
// The window list as a message, marking window n (-1: the display's).
void ShowWindows(int n);

// The prompts of `select` and `title`.
void InputSelect();
void InputAKA();

// Turns the current window's log on or off.
void LogToggle(int on);

// The `plexer` command: options, an optional number[:title], the program.
// ctx prefixes the messages about bad options.
void DoPlexer(const char* ctx, char** av);
