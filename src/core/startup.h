// The start of a new session: the fork, the parent becoming the attacher
// and the server's start-up sequence.
#pragma once

// Never returns: the parent attaches, the server runs its loop.
[[noreturn]] void StartNewSession(int argc, char** argv);

// The server's process name: the last "plexer" in name becomes "PLEXER",
// else the first character becomes 'P'.
void ServerProcessName(char* name);
