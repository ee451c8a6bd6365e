// Terminal capabilities: reading the terminal's entry with the overrides
// from the configuration, the derived drawing values, the windows'
// terminal description, and the per-display key-sequence map.
#pragma once

#include <optional>
#include <string>

struct Event;

inline constexpr int TERMCAP_BUFSIZE = 2048;
inline constexpr int MAXSTR_TERM = 256;

extern char* extra_incap;
extern char* extra_outcap;
extern char Termcap[TERMCAP_BUFSIZE + 8];
inline constexpr int TERM_BUFSIZE = MAXSTR_TERM + 5;
extern char Term[TERM_BUFSIZE];
extern int Termcaplen;
extern int tcLineLen;
extern int Z0width, Z1width;
extern int hardstatusemu;
extern int maptimeout;

// 0 ignore, 1 last line, 2 message; 4 = even when the terminal has a status line.
inline constexpr int HSTATUS_IGNORE = 0;
inline constexpr int HSTATUS_LASTLINE = 1;
inline constexpr int HSTATUS_MESSAGE = 2;
inline constexpr int HSTATUS_HS = 3;
inline constexpr int HSTATUS_ALWAYS = 4;

int InitTermcap(int wi, int he);
int e_tgetent(const char* name);
// Override first, then the terminal's entry.  Strings come back as copies.
std::optional<std::string> e_tgetstr(const char* cap);
int e_tgetflag(const char* cap);
int e_tgetnum(const char* cap);
// The decoded value of cap in extra_incap (a leading '@' means removed),
// at most size-1 bytes (size 0: no limit); nullopt when not mentioned.
std::optional<std::string> findcap(const char* cap, size_t size);
const char* gettermcapstring(const char* s);

char* MakeTermcap(int aflag);
// Appends one entry to Termcap; -1 (with a message) when it does not fit.
int AddCap(const char* s);
char* MakeString(const char* cap, char* buf, int buflen, const char* s);

int CreateTransTable(const char* s);
void FreeTransTable();
// Copies (or, with a null output, counts) one argument up to the next
// unescaped ','; advances *pp past it.
int copyarg(const char** pp, char* s);

int remap(int n, int add);
int addmapseq(const char* seq, int k, int nr);
int remmapseq(const char* seq, int k);
int findseq_ge(const char* seq, int k, unsigned char** sp);
void setseqoff(unsigned char* p, int i, int o);

void disp_map_fn(Event* ev, void* data);
