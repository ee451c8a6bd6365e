// The session password prompt between an attach request and the attached
// display, and the hash checks shared with the terminal lock.
#pragma once

#include <cstddef>

struct Message;

// Longest password the prompt takes.
inline constexpr int MAXPASSLEN = 128;

// Whether typed is the password of hash.  A failed hash (none, or the
// library's "*" failure token) never matches; the comparison is whole and
// takes the same time wherever the texts differ.
bool PasswordMatches(const char* typed, const char* hash);

// A new hash of key with the system's default strong method, written into
// out (size bytes); -1 on failure.
int MakePasswordHash(const char* key, char* out, size_t size);

// Zeroes memory the compiler may not skip.
void WipeSecret(void* p, size_t n);

// Puts the current display into the password prompt for the attach m.
void AskPassword(Message* m);
// The display's input processor while the prompt is open.
void PasswordProcessInput(char* buf, int len);
