// Reporting: messages where the user sees them, and the fatal exits.
#pragma once

#include <cstdarg>

inline constexpr int MSGBUF_SIZE = 2048;
inline constexpr int MSGTEXT_MAX = 1947;

// Msg shows a message where the user sees it; Panic restores every
// terminal and exits with status 1.
void Msg(int err, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void Panic(int err, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The text Msg and Panic show: DoNLS, at most 1947 characters, then ": "
// and the system's error text within 2047 characters.
int FormatMsg(char* buf, int err, const char* fmt, va_list ap);

// While set, Msg also hands every text to it (with the system error
// number it was given): the answer to a remote command is collected so.
extern void (*MsgCollector)(int err, const char* text);

// Where the text of Msg and Panic goes; the server defines them.  The
// message text may be cleaned in place.
void DeliverMsg(char* text);
// Puts every terminal back as it was, showing the text; Panic then exits.
void DeliverPanic(const char* text);

// Removes the session socket when this process owns it, then exits.
[[noreturn]] void eexit(int status);
// Ends the session: frees every window, restores every terminal, exits.
[[noreturn]] void Finit(int status);
// The current display's terminal has gone.
void Hangup();
