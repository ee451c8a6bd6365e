// Login records: a window's record for its pseudo-terminal, the attaching
// terminal's own record taken away while a display is attached, and the
// login name of the program's terminal.
#pragma once

#include <utmpx.h>

#include <cstddef>

struct Window;

// While 0 nothing is written.
extern int utmpok;
// The database every record goes to, named in messages.
extern char UtmpName[1024];

// Chooses the database and allows writing.  An unprivileged program may be
// pointed at a private file with $PLEXERUTMP; a set-id one never is.
void InitUtmp();

// Writes a login record for the window's terminal; 0 or -1.
int SetUtmp(Window* w);
// Removes the window's login record; 0 or -1.
int RemoveUtmp(Window* w);
// The current display's terminal: its record is marked dead (or its group
// and other write bits taken away) on attach and given back on detach.
void RemoveLoginSlot();
void RestoreLoginSlot();
// The login command's action on the current window.
void SlotToggle(int on);

// The current record of the terminal slot (a name without "/dev/"); false
// when there is none.
bool getutslot(const char* slot, utmpx* rec);
// Writes the record; false on failure (errno tells why).
bool pututslot(const utmpx* rec);
void makeuser(utmpx* rec, const char* line, const char* user, pid_t pid);
void makedead(utmpx* rec);
// The host text of a window's record: where the session is shown, then
// ":S." and the window number, within size bytes.
void UtmpHost(char* out, size_t size, int number);

// The login name of the user on the program's terminal (the first of
// descriptors 0, 1, 2 that is one), from the login records; empty when
// there is none.
const char* TtyLogin();
