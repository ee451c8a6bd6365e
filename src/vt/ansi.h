// The escape-sequence parser that every byte of program output goes
// through, and the window-level notices it raises.
#pragma once

struct Display;
struct Window;

// Parser states, in the order of state_t_string (stored in Window::state).
enum class AnsiState : unsigned char { LIT, ESC, ASTR, STRESC, CSI, PRIN, PRINESC, PRINCSI, PRIN4 };

// String types, in the order of string_t_string (Window::string_type).
enum class StringType : unsigned char { NONE, DCS, OSC, APC, PM, AKA, GM, STATUS };

extern const char* const state_t_string[9];
extern const char* const string_t_string[8];



// The longest text string kept (255 bytes and the terminator).
inline constexpr int MAXSTRLEN = 255;
// Size requests from programs above this many cells per side are refused.
inline constexpr int MAXREQSIZE = 1000;

void WriteString(Window* wp, const char* buf, int len);
void ResetAnsiState(Window* p);

// These work on curr.
int Special(int c);
void DoESC(int c, int intermediate);
void DoCSI(int c, int intermediate);
void StringStart(StringType type);
void StringChar(int c);
int StringEnd();
void PrintStart();
void PrintChar(int c);
void PrintFlush();

// Copies at most max-1 bytes of s[0..n) to out without control characters
// (C0, DEL and C1; in UTF-8 text also malformed sequences), NUL-terminated.
// Returns the length written.
int StripControls(const char* s, int n, bool utf8, char* out, int max);

// Window-level notices.
