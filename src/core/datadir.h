// Files that come with the program: compiled terminal descriptions and font
// translation files.  Installed, they live in share/plexer beside the bin
// directory of the executable; in a build tree, straight beside it.  Looking
// them up from the executable lets a copy run from anywhere without an
// install step.
#pragma once

#include <string>

// The directory `name` of the shipped files of the executable at `exe`: first
// <bin>/../share/plexer/name, then <bin>/name; "" when neither is a directory.
std::string ShippedDirFor(const std::string& exe, const char* name);

// The same for the running executable (`argv0` helps where the system cannot
// tell the executable's path).
std::string ShippedDir(const char* argv0, const char* name);

// TERMINFO_DIRS with `dir` first and the previous value (or null) kept after
// it.  Without a previous value an empty entry follows, which terminal
// libraries read as their compiled-in database.
std::string PrependTerminfoDir(const std::string& dir, const char* old);

// Puts the shipped terminal descriptions first in TERMINFO_DIRS, so that this
// process and every program it starts find the window terminal types.
void UseShippedTerminfo(const char* argv0);
