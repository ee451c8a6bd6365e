// The terminal lock the attacher runs while its display is detached for
// locking: an external lock program or the built-in one.
#pragma once

// Locks the terminal until the user unlocks it.
void LockTerminal();
// Hang-up while the terminal is locked; never returns.
[[noreturn]] void LockHup(int sig);
// The built-in lock: a key (asked for when the account has no password)
// must be typed to unlock.
void plexer_builtin_lck();

// Reads a line from the terminal without echo after writing prompt; at
// most size - 1 characters are kept.  0, or -1 when nothing could be read.
int ReadSecret(const char* prompt, char* buf, int size);
// The user name shown by the built-in lock: the comment field of the
// password entry up to its first ",", with "&" standing for the login
// name, capitalised.
void LockDisplayName(const char* gecos, const char* login, char* out, int size);
