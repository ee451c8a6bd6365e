// Starting programs on windows: the environment they get, the fork and its
// child set-up, the path search, and filters.
#pragma once

struct Window;

// Environment of window programs: STY, TERM, TERMCAP, WINDOW, SHELL, then
// the server's own entries but those.
extern char** NewEnv;
void MakeNewEnv();
// The entry e is "s=...".
int IsSymbol(const char* e, const char* s);

// Starts the window's program, or its filter when it has one.  The child's
// pid, or -1 after telling the user why.
int ForkWindow(Window* p, char** args, const char* ttyn);
// Searches PATH (or DefaultPath) and executes; returns only on failure.
int execvpe(const char* prog, char** args, char** env);

// The exec command: attaches a filter to the current window.
int winexec(char** av);
void FreePseudowin(Window* w);
