// The command line: options, modes and the start-up checks.
#pragma once

#include "core/settings.h"
#include "windows/tty.h"

struct NewWindow;

// What the command line asked for.
extern int rflag, xflag, dflag, lsflag, wipeflag, cmdflag, quietflag, adaptflag;
extern int detached_start;  // -m with -d/-D: the session starts detached
extern int mflag;           // -m given
extern char* SockMatch;
extern char* preselect;
// The terminal plexer was started on.
extern char attach_tty[1024];
extern char attach_term[MAXTERMLEN + 1];
extern mode attach_Mode;
extern int tty_mode;
extern int tty_oldmode;

// Builds `version` and installs the defaults read before the options.
void InitStartupDefaults();

// Parses the options into the start-up globals.  Usage errors print the
// usage text and exit 1, fatal ones go through Panic.  Returns the index
// of the first word that is not an option.
int ParseCommandLine(int argc, char** argv);

// The -e argument: two characters, each plain, ^X or \\ooo.  0 on success, -1 when
// the argument is malformed.  Empty resets both characters to unset.
int ParseEscape(const char* p, int* esc, int* metaesc);

// Reattach level after one more -r/-x (add 1) or -R (add 2).
int AddReattachLevel(int level, int add);

// The option set of the first window: nwin_options with the encoding unset
// and the remaining words as program and arguments.
extern NewWindow nwin_first;

// Puts the start-up globals back to their initial state (tests).
void ResetStartupState();
