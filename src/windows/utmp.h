// Login records of windows.
#pragma once

struct Window;

// Writes a login record for the window's terminal; 0 or -1.
int SetUtmp(Window* w);
// Removes the window's login record; 0 or -1.
int RemoveUtmp(Window* w);
// The login command's action on the current window.
void SlotToggle(int on);
