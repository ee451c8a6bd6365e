// The emulation operations the parser calls.  Each changes the current
// window's (curr's) memory first and then tells its layer.
#pragma once

struct Window;

// Cursor and lines
void BackSpace();
void Return();
void LineFeed(int out_mode);  // out_mode 1: with carriage return
void ReverseLineFeed();
void CursorUp(int n);
void CursorDown(int n);
void CursorRight(int n);
void CursorLeft(int n);
void ForwardTab();
void BackwardTab();
void ScrollRegion(int n);
void InsertLine(int n);
void DeleteLine(int n);
void InsertChar(int n);
void DeleteChar(int n);

// Erasing
void ClearScreen();
void ClearFromBOS();
void ClearToEOS();
void ClearLineRegion(int from, int to);
void FillWithEs();

// Attributes and modes
void SelectRendition();
void ASetMode(int on);
void WNewAutoFlow(Window* win, int on);
// The background value for erasing with the current rendition.
int CurrentBce();
// Copies row y of curr into mline_old, the previous contents a layer
// operation gets for an in-line change.
void SaveLineToOld(int y);
// Draws columns xs..xe of row y from memory on the window's layer: the
// cells a memory operation blanked when it separated a double-width pair.
void RedrawSplit(int y, int xs, int xe);

// Character sets
void DesignateCharset(int c, int n);
void MapCharset(int n);
void MapCharsetR(int n);
void SetCharsets(Window* p, const char* s);
void ResetCharsets(Window* p);

// Cursor saving
void SaveCursor();
void RestoreCursor();
void RestorePosRendition();

// Replies to the program: at most 40 characters, appended to the window's
// input buffer when they fit, reported when they do not.
void Report(const char* fmt, int n1, int n2);

// Titles
void ChangeAKA(Window* p, const char* s, int l);
void FindAKA();

void ResetWindow(Window* p);
// The parser state for `info`; buf holds at least 40 bytes.
int GetAnsiStatus(Window* w, char* buf);
