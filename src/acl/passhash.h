// Password hashes: making them with the system's strong method and
// checking typed passwords against them.
#pragma once

#include <cstddef>

// Whether typed is the password of hash.  A failed hash (none, or the
// library's "*" failure token) never matches; the comparison is whole and
// takes the same time wherever the texts differ.
bool PasswordMatches(const char* typed, const char* hash);

// A new hash of key with the system's default strong method, written into
// out (size bytes); -1 on failure.
int MakePasswordHash(const char* key, char* out, size_t size);

// Zeroes memory the compiler may not skip.
void WipeSecret(void* p, size_t n);

// Whether hash is a hash the system can check passwords against.
bool UsableHash(const char* hash);
