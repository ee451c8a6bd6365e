// The system's load average for the status strings.
#pragma once

#include <cstddef>

extern int loadok;
extern double loadav[3];

void InitLoadav();
// Asks the system for up to three values into loadav; how many came.
int GetLoadav();
// Writes the values, each "%2.2f", one blank apart, into buf (size bytes);
// nothing when none is known.  The number of bytes written.
int AddLoadav(char* buf, size_t size);
