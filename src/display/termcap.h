// Terminal capabilities: reading the terminal's entry with the overrides
// from the configuration, the derived drawing values, the windows'
// terminal description, and the per-display key-sequence map.
#pragma once

struct Display;

#include <optional>
#include <string>

struct Event;

inline constexpr int TERMCAP_BUFSIZE = 2048;
inline constexpr int MAXSTR_TERM = 256;
// The longest sequence a key-sequence map record holds.
inline constexpr int MAXKEYSEQ = 253;

extern char Termcap[TERMCAP_BUFSIZE + 8];
inline constexpr int TERM_BUFSIZE = MAXSTR_TERM + 5;
extern char Term[TERM_BUFSIZE];
extern int Termcaplen;
extern int tcLineLen;


int InitTermcap(int wi, int he);
// The flow control new windows get on display d when no -f option was
// given: off for a terminal that needs no flow control, on when it has no
// XON/XOFF, else automatic.  The display's creator installs it.
int TermFlowDefault(Display* d);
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

// The current display's key-sequence map made afresh from its key
// capabilities, the three key maps and the user sequences, in that order:
// a user sequence equal to a key's wins.  The matcher starts over.
void MakeKeySeqMap();
int remap(int n, int add);
int addmapseq(const char* seq, int k, int nr);
int remmapseq(const char* seq, int k);
int findseq_ge(const char* seq, int k, unsigned char** sp);
void setseqoff(unsigned char* p, int i, int o);

void disp_map_fn(Event* ev, void* data);

// Asked of the key bindings, which answer them: the user's sequences past
// the terminal's keys (e counts from 0), whether key n is bound to more
// than typing its own sequence, the binding key n has for the windows'
// descriptions (at_fallback: the key before it counts too; *stuffed: the
// text it types, when that is all it does), and the end of a partial match.
int KeyMapExtCount();
bool KeyMapExt(int e, const char** seq, int* len, int* flags);
bool KeyBound(int n, const char* seq, int len);
bool KeyBinding(int n, bool at_fallback, const char** stuffed);
void KeySeqTimeout();
