// The escape-sequence parser that every byte of program output goes
// through, and the window-level notices it raises.
#pragma once

#include <cstddef>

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
// Clipboard contents (OSC 52) beyond this many bytes are dropped; the
// string that carries them is collected in Window::clip_text, up to the
// base64 text of that many bytes and a few bytes of targets.
inline constexpr int CLIPBOARD_MAX = 100 * 1024;
inline constexpr size_t CLIP_TEXT_MAX = (CLIPBOARD_MAX + 2) / 3 * 4 + 32;
// Window::clip_state: no OSC 52 string open, one being collected, one
// that will be dropped (too long, or not ended by BEL or ST).
inline constexpr int CLIP_NONE = 0;
inline constexpr int CLIP_COLLECT = 1;
inline constexpr int CLIP_DROP = 2;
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
