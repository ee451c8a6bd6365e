// Configuration and exchange files, hard copies, the file primitives that
// run under the invoking user's own ids, and the child programs that read
// from or write to a pipe.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

struct AclUser;
struct Window;

// Longest piece of a configuration line; longer lines are read in pieces.
inline constexpr int RC_LINE_SIZE = 2048;
// Depth of `source` nesting beyond which files are refused.
inline constexpr int RC_MAX_DEPTH = 10;
// Files one pass may open, its sourced files included.
inline constexpr int RC_MAX_FILES = 256;
// Configuration files stop being read past this many bytes.
inline constexpr long RC_MAX_FILE = 1L << 20;
// Largest file `readbuf` takes into a buffer.
inline constexpr long READ_MAX_FILE = 16L << 20;

inline constexpr const char* DEFAULT_SYSRC = "/usr/local/etc/plexerrc";
// The shared exchange name in /tmp: never the default, but when named it is
// used only as carefully as the default.
inline constexpr const char* DEFAULT_BUFFERFILE = "/tmp/plexer-exchange";

extern int rc_recursion;

// Write modes of WriteFile.
inline constexpr int DUMP_TERMCAP = 0;
inline constexpr int DUMP_HARDCOPY = 1;
inline constexpr int DUMP_EXCHANGE = 2;
inline constexpr int DUMP_SCROLLBACK = 3;

// Puts str (ended by ':') in front of *to; an empty str changes nothing.
void CatExtra(const char* str, char** to);
// Empties extra_incap and extra_outcap (a new display attaches).
void ResetExtraCaps();
// Whether the display's terminal type matches a '|'-separated pattern
// list; "name*" matches every type beginning with name.
bool TermMatches(const char* patterns, const char* termname);

// The system file: SYSPLEXERRC, ignored when running with raised ids.
std::string SysRcFile();
// The path of a configuration file: a relative name next to the file being
// read when it exists there; no name: PLEXERRC or ~/.plexerrc.  Empty when
// the home directory is too long (the user was told).
std::string findrcfile(const char* rcfile);
// Whether the file would open as a configuration file: 0, or why not.
int RcFileOpenError(const std::string& name);

// The early pass: collects termcap/terminfo/termcapinfo lines for the
// current display and runs echo and sleep.  Reports nothing about files
// that cannot be opened (the full pass does).
void StartRc(const char* rcfilename, int nopanic);
// The full pass: every line through RcLine with "file:line" as context.
void FinishRc(const char* rcfilename);
// Both passes over the system file, then the user's (RcFileName).
void StartRcFiles(int nopanic);
void FinishRcFiles();
// The `source` command.
void do_source(const char* rcfilename);
// Whether a configuration file is being read (the full pass).
bool InRcFile();

// Writes a file for a command: the terminal description, a hard copy (with
// or without scrollback) or the user's paste buffer.
void WriteFile(AclUser* user, const char* fn, int dump);
// Reads a file into a new buffer, line feeds turned into carriage returns;
// null after a message.
char* ReadFile(const char* fn, int* lenp);
// The `removebuf` command.
void KillBuffers();
// Whether fn is the exchange file, which lives in a directory other users
// can write and so is opened only when it is plainly the user's own.
bool IsExchangeFile(const char* fn);

