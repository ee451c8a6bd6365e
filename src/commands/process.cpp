/*
 * Carries typed and pasted bytes to the commands or layers they are meant for, and parses and runs
 * command lines. ProcessInput first matches bytes against the display's key-sequence map; what
 * matches nothing goes to ProcessInput2, which splits it at the command character, looks command
 * keys up in a key table and gives the rest to the focused layer through DoProcess. Matched
 * sequences run through StuffKey. Key bindings and command lines meet in DoAction, which checks
 * arguments and permission before calling the handler. These steps work on the globals display,
 * flayer and fore, and a command can change or close them, so they are checked again after each
 * call that may run one.
 */
#include "commands/process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "acl/acls.h"
#include "acl/passhash.h"
#include "commands/input.h"
#include "commands/kmapdef.h"
#include "copy/mark.h"
#include "core/globals.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/sched.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/termcap.h"
#include "vt/ansi.h"
#include "vt/notice.h"
#include "windows/window.h"

// The shared empty argument vector. It is recognized by its address, so it must never be freed or
// written to.
char* noargs[1] = {nullptr};

// The main key table, indexed by the byte that follows the command character.
std::array<Action, 256> ktab;
kclass* kclasses = nullptr;
// These three tables are indexed by key number. StuffKey tries mmtab first when the layer is in
// EditModeLayers, then umtab, then dmtab.
std::array<Action, KMAPSIZE> umtab;
std::array<Action, KMAPSIZE> dmtab;
std::array<Action, KMAPSIZE> mmtab;
// Allocated with new[] and released with delete[]. Entry e is addressed as key number KMAPSIZE +
// e, and an entry whose string is null is unused.
kmap_ext* kmap_exts = nullptr;
int kmap_extn = 0;
Action idleaction;
// Layers whose keys go through mmtab, recognized by the address of their function table. Null
// slots are free, and Input puts its own layer into one.
std::array<const LayerFuncs*, 3> EditModeLayers{};

// Actions

void SaveAction(Action* act, int nr, char** args, int* argl) {
  // Overwrites the action without freeing what it held, so a bound action must go through
  // ClearAction first.
  act->cmd_number = nr;
  if (!args || !*args) {
    act->args = noargs;
    act->arg_lengths = nullptr;
    return;
  }
  size_t n = 0;
  while (args[n]) n++;
  // One extra slot for the closing null. The strings, the vector and the lengths are separate
  // blocks, which ClearAction frees one by one.
  auto** v = static_cast<char**>(std::malloc((n + 1) * sizeof(char*)));
  auto* l = static_cast<int*>(std::malloc(n * sizeof(int)));
  if (!v || !l) Panic(0, "%s", "Out of memory.");
  for (size_t i = 0; i < n; i++) {
    // Given lengths let an argument contain NUL bytes; without them the strings must end in NUL.
    l[i] = argl ? argl[i] : static_cast<int>(std::strlen(args[i]));
    v[i] = SaveStrn(args[i], static_cast<size_t>(l[i]));
  }
  v[n] = nullptr;
  act->args = v;
  act->arg_lengths = l;
}

// Leaves the action unbound with args at noargs. A caller can then set cmd_number alone to get a
// binding without arguments. Clearing twice does no harm, because an unbound action returns at
// once.
void ClearAction(Action* act) {
  if (act->cmd_number == RC_ILLEGAL) return;
  act->cmd_number = RC_ILLEGAL;
  if (act->args == noargs) return;
  for (char** p = act->args; *p; p++) std::free(*p);
  std::free(act->args);
  std::free(act->arg_lengths);
  act->args = noargs;
  act->arg_lengths = nullptr;
}

// Copies a null-terminated vector and its strings into memory the caller owns. Lengths are not
// carried over, so each string ends at its first NUL.
char** SaveArgs(char** args) {
  size_t n = 0;
  while (args[n]) n++;
  auto** v = static_cast<char**>(std::malloc((n + 1) * sizeof(char*)));
  if (!v) Panic(0, "%s", "Out of memory.");
  for (size_t i = 0; i < n; i++) v[i] = SaveStr(args[i]);
  v[n] = nullptr;
  return v;
}

// A null name means the main table. Returns null, with a message, for a name that is too long or
// when memory runs out, and null without a message for an unknown class that is not to be created.
Action* FindKtab(const char* name, int create) {
  if (!name) return ktab.data();
  if (std::strlen(name) > static_cast<size_t>(MAXKCLASSNAME)) {
    Msg(0, "%s", "Command class name too long.");
    return nullptr;
  }
  // kp points at the link rather than the class, so after a failed search it is the null link at
  // the end of the list, where a new class is attached.
  kclass** kp = &kclasses;
  for (; *kp; kp = &(*kp)->next)
    if (std::strcmp((*kp)->name, name) == 0) return (*kp)->ktab.data();
  if (!create) return nullptr;
  auto* k = new (std::nothrow) kclass;
  char* n = k ? static_cast<char*>(std::malloc(std::strlen(name) + 1)) : nullptr;
  // Covers both failures: without a class no name is allocated, and deleting a null class does
  // nothing.
  if (!n) {
    delete k;
    Msg(0, "%s", "Out of memory.");
    return nullptr;
  }
  std::strcpy(n, name);
  k->name = n;
  *kp = k;
  return k->ktab.data();
}

// Default bindings

namespace {

struct DefaultKey {
  int key;
  int cmd;
  const char* arg;
};

// Keeps the low five bits: 'B' is 0x42 and gives 2, '[' is 0x5b and gives 27.
constexpr int Ctrl(char c) { return c & 0x1f; }

// Each key must be listed once. InitKeytab saves these without clearing in between, so a second
// entry for a key would lose the first one's copied arguments.
constexpr DefaultKey default_keys[] = {
    {0, RC_NEXT, nullptr},
    {Ctrl('B'), RC_BREAK, nullptr},
    {Ctrl('C'), RC_PLEXER, nullptr},
    {Ctrl('D'), RC_DETACH, nullptr},
    {Ctrl('F'), RC_FLOW, nullptr},
    {Ctrl('G'), RC_VBELL, nullptr},
    {Ctrl('H'), RC_PREV, nullptr},
    {Ctrl('I'), RC_FOCUS, nullptr},
    {Ctrl('K'), RC_KILL, nullptr},
    {Ctrl('L'), RC_REDISPLAY, nullptr},
    {Ctrl('M'), RC_LASTMSG, nullptr},
    {Ctrl('N'), RC_NEXT, nullptr},
    {Ctrl('P'), RC_PREV, nullptr},
    {Ctrl('Q'), RC_XON, nullptr},
    {Ctrl('R'), RC_WRAP, nullptr},
    {Ctrl('S'), RC_XOFF, nullptr},
    {Ctrl('T'), RC_TIME, nullptr},
    {Ctrl('V'), RC_DIGRAPH, nullptr},
    {Ctrl('W'), RC_WINDOWS, nullptr},
    {Ctrl('X'), RC_LOCKSCREEN, nullptr},
    {Ctrl('Z'), RC_SUSPEND, nullptr},
    {Ctrl('['), RC_COPY, nullptr},
    {Ctrl('\\'), RC_QUIT, nullptr},
    {Ctrl(']'), RC_PASTE, "."},
    {' ', RC_NEXT, nullptr},
    {'"', RC_WINDOWLIST, "-b"},
    {'\'', RC_SELECT, nullptr},
    {'*', RC_DISPLAYS, nullptr},
    {',', RC_LICENSE, nullptr},
    {'-', RC_SELECT, "-"},
    {'.', RC_DUMPTERMCAP, nullptr},
    {'0', RC_SELECT, "0"},
    {'1', RC_SELECT, "1"},
    {'2', RC_SELECT, "2"},
    {'3', RC_SELECT, "3"},
    {'4', RC_SELECT, "4"},
    {'5', RC_SELECT, "5"},
    {'6', RC_SELECT, "6"},
    {'7', RC_SELECT, "7"},
    {'8', RC_SELECT, "8"},
    {'9', RC_SELECT, "9"},
    {':', RC_COLON, nullptr},
    {'<', RC_READBUF, nullptr},
    {'=', RC_REMOVEBUF, nullptr},
    {'>', RC_WRITEBUF, nullptr},
    {'?', RC_HELP, nullptr},
    {'A', RC_TITLE, nullptr},
    {'B', RC_POW_BREAK, nullptr},
    {'C', RC_CLEAR, nullptr},
    {'D', RC_POW_DETACH, nullptr},
    {'F', RC_FIT, nullptr},
    {'H', RC_LOG, nullptr},
    {'L', RC_LOGIN, nullptr},
    {'M', RC_MONITOR, nullptr},
    {'N', RC_NUMBER, nullptr},
    {'Q', RC_ONLY, nullptr},
    {'S', RC_SPLIT, nullptr},
    {'W', RC_WIDTH, nullptr},
    {'X', RC_REMOVE, nullptr},
    {'Z', RC_RESET, nullptr},
    {'[', RC_COPY, nullptr},
    {']', RC_PASTE, "."},
    {'_', RC_SILENCE, nullptr},
    {'b', RC_BREAK, nullptr},
    {'c', RC_PLEXER, nullptr},
    {'d', RC_DETACH, nullptr},
    {'f', RC_FLOW, nullptr},
    {'h', RC_HARDCOPY, nullptr},
    {'i', RC_INFO, nullptr},
    {'k', RC_KILL, nullptr},
    {'l', RC_REDISPLAY, nullptr},
    {'m', RC_LASTMSG, nullptr},
    {'n', RC_NEXT, nullptr},
    {'p', RC_PREV, nullptr},
    {'q', RC_XON, nullptr},
    {'r', RC_WRAP, nullptr},
    {'s', RC_XOFF, nullptr},
    {'t', RC_TIME, nullptr},
    {'v', RC_VERSION, nullptr},
    {'w', RC_WINDOWS, nullptr},
    {'x', RC_LOCKSCREEN, nullptr},
    {'z', RC_SUSPEND, nullptr},
    {'{', RC_HISTORY, nullptr},
    {'|', RC_SPLIT, "-v"},
    {'}', RC_HISTORY, nullptr},
    {0x7f, RC_PREV, nullptr},
};

void BindStuff(Action* act, const char* s) {
  // The cast is harmless because SaveAction copies the text and never writes to it.
  char* args[2] = {const_cast<char*>(s), nullptr};
  ClearAction(act);
  SaveAction(act, RC_STUFF, args, nullptr);
}

}  // namespace

// Puts the key tables back to their defaults. User-defined sequences keep their entries but lose
// their actions, and the tables of command classes are left alone.
void InitKeytab() {
  for (Action& a : ktab) ClearAction(&a);
  for (Action& a : umtab) ClearAction(&a);
  for (Action& a : dmtab) ClearAction(&a);
  for (Action& a : mmtab) ClearAction(&a);
  for (int i = 0; i < kmap_extn; i++) {
    ClearAction(&kmap_exts[i].um);
    ClearAction(&kmap_exts[i].dm);
    ClearAction(&kmap_exts[i].mm);
  }
  for (const DefaultKey& k : default_keys) {
    char* args[2] = {const_cast<char*>(k.arg), nullptr};
    // A null vector, not one with a null first element alone, is passed for keys without an
    // argument; either way SaveAction stores noargs.
    SaveAction(&ktab[static_cast<size_t>(k.key)], k.cmd, k.arg ? args : nullptr, nullptr);
  }
  // The command and meta characters reach these two bindings whatever
  // they are; they win over the list above.
  if (DefaultEsc >= 0) {
    ClearAction(&ktab[static_cast<size_t>(DefaultEsc)]);
    ktab[static_cast<size_t>(DefaultEsc)].cmd_number = RC_OTHER;
  }
  if (DefaultMetaEsc >= 0) {
    ClearAction(&ktab[static_cast<size_t>(DefaultMetaEsc)]);
    ktab[static_cast<size_t>(DefaultMetaEsc)].cmd_number = RC_META;
  }
  // Default translations go to dmtab, so that a user's binding in umtab can cover one without
  // destroying it. The application-mode variants follow from KMAP_OFF on.
  for (int i = 0; i < KMAP_KEYS; i++)
    if (kmapdef[i]) BindStuff(&dmtab[static_cast<size_t>(i)], kmapdef[i]);
  for (int i = 0; i < KMAP_AKEYS; i++)
    if (kmapadef[i]) BindStuff(&dmtab[static_cast<size_t>(KMAP_OFF + i)], kmapadef[i]);
  for (int i = 0; i < KMAPM_KEYS; i++)
    if (kmapmdef[i]) BindStuff(&mmtab[static_cast<size_t>(KMAPM_FIRST + i)], kmapmdef[i]);
  ClearAction(&idleaction);
  idleaction.cmd_number = RC_BLANKER;
}

void FreeKmapExts() {
  for (int i = 0; i < kmap_extn; i++) {
    std::free(kmap_exts[i].str);
    ClearAction(&kmap_exts[i].um);
    ClearAction(&kmap_exts[i].dm);
    ClearAction(&kmap_exts[i].mm);
  }
  // The strings and actions must be released first, since the array holds the only pointers to
  // them. The zero count then keeps every loop over the sequences from touching the freed array.
  delete[] kmap_exts;
  kmap_exts = nullptr;
  kmap_extn = 0;
}

void SetEscape(AclUser* user, int esc, int metaesc) {
  // With a user given, only that user's characters change; ktab stays as it is, because
  // ProcessInput2 translates them to the default slots.
  if (user) {
    user->u_Esc = esc;
    user->u_MetaEsc = metaesc;
    return;
  }
  // Both old slots are cleared before either new one is set. If the new command character is the
  // old meta character, clearing later would remove the fresh binding. A slot given up stays
  // unbound; its earlier default is not restored.
  if (users) {
    if (DefaultEsc >= 0) ClearAction(&ktab[static_cast<size_t>(DefaultEsc)]);
    if (DefaultMetaEsc >= 0) ClearAction(&ktab[static_cast<size_t>(DefaultMetaEsc)]);
  }
  DefaultEsc = esc;
  DefaultMetaEsc = metaesc;
  // While there are no users only the two values are recorded, and InitKeytab binds them when it
  // runs.
  if (users) {
    if (DefaultEsc >= 0) {
      ClearAction(&ktab[static_cast<size_t>(DefaultEsc)]);
      ktab[static_cast<size_t>(DefaultEsc)].cmd_number = RC_OTHER;
    }
    if (DefaultMetaEsc >= 0) {
      ClearAction(&ktab[static_cast<size_t>(DefaultMetaEsc)]);
      ktab[static_cast<size_t>(DefaultMetaEsc)].cmd_number = RC_META;
    }
  }
}

// Input path

namespace {

Layer* FocusLayer(Display* d) { return d->focus_canvas ? d->focus_canvas->layer : nullptr; }

bool InEditMode(const Layer* l) {
  if (!l || !l->funcs) return false;
  for (const LayerFuncs* f : EditModeLayers)
    if (f && f == l->funcs) return true;
  return false;
}

// Key-sequence map records: two code bytes, the length, the bytes, then
// one skip byte per position.  Pointers here are at a record's bytes.
int SeqLen(const unsigned char* seq) { return seq[-1]; }
// High byte first. The result still contains the SEQ_NO_TIMEOUT bit.
int SeqCode(const unsigned char* seq) { return (seq[-3] << 8) | seq[-2]; }
// The record to try when the byte at pos does not match, or null when there is none. It shares the
// first pos bytes with this one, so the match can go on at the same position. Records have an even
// size, which lets the distance be stored halved in one byte.
unsigned char* SeqSkip(unsigned char* seq, int pos) {
  int skip = seq[SeqLen(seq) + pos];
  return skip ? seq + 2 * skip : nullptr;
}
unsigned char* SeqNext(Display* d, unsigned char* seq) {
  // A record takes 2 * length + 4 bytes: three of header, the bytes, the skips and one more. For
  // length 3 the next record's bytes therefore start 10 further on.
  unsigned char* n = seq + 2 * SeqLen(seq) + 4;
  return n - 3 < d->keyseq_map + d->keyseq_used ? n : nullptr;
}

// Points at the first record's bytes, past its three header bytes. match_shorter is left for the
// caller to deal with.
void ResetMatch(Display* d) {
  d->match_len = 0;
  d->match_ptr = d->keyseq_map ? d->keyseq_map + 3 : nullptr;
}

// Runs a complete sequence; when it is bound nowhere its bytes are
// typed input after all.
void RunSequence(unsigned char* seq) {
  // The length is a single byte, so 256 always suffices. The bytes are copied because the command
  // about to run may change the map that seq points into.
  char bytes[256];
  int len = SeqLen(seq);
  std::memcpy(bytes, seq, static_cast<size_t>(len));
  if (StuffKey(SeqCode(seq) & ~SEQ_NO_TIMEOUT)) ProcessInput2(bytes, len);
}

// The bytes matched so far are resolved as if a byte that matches nothing
// had arrived.
void ResolvePartial(Display* d) {
  char p[256];
  // match_ptr has moved on by one per matched byte, so stepping back gives the start of the
  // record, whose first match_len bytes equal what was typed.
  unsigned char* seq = d->match_ptr - d->match_len;
  int plen = d->match_len;
  std::memcpy(p, seq, static_cast<size_t>(plen));
  d->default_map_once = 0;
  // The match state is reset before anything runs, since the calls below enter ProcessInput again.
  ResetMatch(d);
  // A complete sequence was being held back in case a longer one followed. With "ab" and "abcd" in
  // the map and "abc" typed, "ab" runs now and "c" is treated as new input.
  if (d->match_shorter) {
    unsigned char* sh = d->match_shorter;
    d->match_shorter = nullptr;
    int shlen = SeqLen(sh);
    RunSequence(sh);
    if (!display) return;
    ProcessInput(p + shlen, plen - shlen);
  } else {
    // Makes the first byte plain. Without it the same bytes would match the same partial sequence
    // again and never get through. The bytes after it may still start another sequence.
    d->skip_map_once = 1;
    ProcessInput(p, plen);
  }
}

}  // namespace

Display* MakeUserDisplay(const char* uname, const char* utty, const char* term, int fd, int pid,
                         const mode* Mode) {
  // FindUserPtr gives the address of the user's link, so UserAdd can fill in a missing user there
  // and *u is valid afterwards.
  AclUser** u = FindUserPtr(uname);
  if (!*u && UserAdd(uname, nullptr, u) != 0) return nullptr;
  Display* d = MakeDisplay(*u, utty, term, fd, pid, Mode);
  if (d) d->process_input = ProcessInput;
  return d;
}

// Matches byte by byte and keeps a partial match in the display, so a sequence may arrive split
// over several calls. Unmatched bytes are collected from plain on and handed over in one run.
void ProcessInput(char* ibuf, int ilen) {
  Display* d = display;
  if (!d || ilen <= 0) return;
  // New bytes have arrived, so the timer that would resolve the partial match must not fire in the
  // middle of this.
  if (d->match_len > 0) evdeq(&d->keyseq_timer);
  char* plain = ibuf;  // start of the plain bytes not yet handed on
  char* end = ibuf + ilen;
  for (char* cp = ibuf; cp < end; cp++) {
    auto c = static_cast<unsigned char>(*cp);
    if (d->skip_map_once || d->keyseq_used == 0 || !d->keyseq_map) {
      d->skip_map_once = 0;
      continue;
    }
    if (!d->match_ptr) ResetMatch(d);
    for (;;) {
      if (*d->match_ptr == c) break;
      unsigned char* seq = d->match_ptr - d->match_len;
      // Another record begins with the same bytes: go on comparing there, at the same position.
      if (unsigned char* alt = SeqSkip(seq, d->match_len)) {
        d->match_ptr = alt + d->match_len;
        continue;
      }
      if (d->match_len == 0) {
        // The next byte is compared from the first record again.
        ResetMatch(d);
        goto plain_byte;
      }
      // The bytes matched earlier are dealt with before this one, which keeps input in order. The
      // current byte is then compared afresh from the first record.
      ResolvePartial(d);
      if (!display) return;
      // Resolving can leave a new partial match with its timer running, and this byte is about to
      // extend or end it.
      evdeq(&d->keyseq_timer);
      // A command run for those bytes may have emptied the map.
      if (d->keyseq_used == 0 || !d->keyseq_map) goto plain_byte;
      if (!d->match_ptr) ResetMatch(d);
    }
    // The first byte of a possible sequence: the plain bytes before it are sent now, or a command
    // run by the sequence would overtake them.
    if (d->match_len == 0) {
      if (cp > plain) {
        ProcessInput2(plain, static_cast<int>(cp - plain));
        if (!display) return;
      }
      d->match_shorter = nullptr;
    }
    d->match_len++;
    d->match_ptr++;
    // A matched byte is no longer plain. If the match fails, ResolvePartial recovers it from the
    // map record.
    plain = cp + 1;
    {
      unsigned char* seq = d->match_ptr - d->match_len;
      int len = SeqLen(seq);
      if (d->match_len == len) {
        // Relies on a longer sequence standing directly after the one it extends. If "abc" follows
        // "ab", a typed "ab" is remembered in match_shorter and the match goes on into "abc".
        unsigned char* next = SeqNext(d, seq);
        if (next && SeqLen(next) > len && std::memcmp(next, seq, static_cast<size_t>(len)) == 0) {
          d->match_shorter = seq;
          d->match_ptr = next + len;
        } else {
          // Reset before running, as the command may read more input or replace the map. seq is
          // still good here because RunSequence copies its bytes first.
          ResetMatch(d);
          d->match_shorter = nullptr;
          RunSequence(seq);
          if (!display) return;
        }
      }
    }
    continue;
  plain_byte:;
  }
  // A sequence is still incomplete. The timer is started unless one of the records that could
  // still match is marked SEQ_NO_TIMEOUT, in which case the match waits for the next byte.
  if (d->match_len > 0) {
    bool notimeout = false;
    for (unsigned char* seq = d->match_ptr - d->match_len; seq; seq = SeqSkip(seq, d->match_len))
      if (SeqCode(seq) & SEQ_NO_TIMEOUT) notimeout = true;
    if (!notimeout) {
      SetTimeout(&d->keyseq_timer, maptimeout);
      evenq(&d->keyseq_timer);
    }
  }
  if (end > plain) ProcessInput2(plain, static_cast<int>(end - plain));
}

namespace {

// Whether the action merely sends the key's own bytes, compared by length so that NUL bytes count.
bool StuffsExactly(const Action& a, const char* seq, int len) {
  if (a.cmd_number != RC_STUFF || !a.args || !a.args[0]) return false;
  int l = a.arg_lengths ? a.arg_lengths[0] : static_cast<int>(std::strlen(a.args[0]));
  return l == len && !std::memcmp(a.args[0], seq, static_cast<size_t>(len));
}

// A binding that sends just what the key sends anyway does not count, since mapping the key would
// change nothing.
bool Bound(const Action& a, const char* seq, int len) {
  return a.cmd_number != RC_ILLEGAL && !StuffsExactly(a, seq, len);
}

}  // namespace

int KeyMapExtCount() { return kmap_extn; }

// Returns false and leaves the outputs alone for an index out of range or an unused entry, so
// callers can walk from 0 to KeyMapExtCount and skip those.
bool KeyMapExt(int e, const char** seq, int* len, int* flags) {
  if (e < 0 || e >= kmap_extn || !kmap_exts[e].str) return false;
  *seq = kmap_exts[e].str;
  *len = kmap_exts[e].fl & ~SEQ_NO_TIMEOUT;
  *flags = kmap_exts[e].fl & SEQ_NO_TIMEOUT;
  return true;
}

// Sequence numbers are not range-checked here: n must stay below KMAPSIZE + kmap_extn.
bool KeyBound(int n, const char* seq, int len) {
  if (n >= KMAPSIZE) {
    const kmap_ext& e = kmap_exts[n - KMAPSIZE];
    return Bound(e.um, seq, len) || Bound(e.dm, seq, len) || Bound(e.mm, seq, len);
  }
  bool mapped = Bound(umtab[n], seq, len) || Bound(dmtab[n], seq, len) || Bound(mmtab[n], seq, len);
  // From T_ku on a key also has an application-mode slot, KMAP_AKEYS further up: key 60 has its
  // variant at 82. A binding in either slot makes the key bound.
  if (n >= T_ku - T_CAPKEYS && n < KMAP_KEYS) {
    int a = n + KMAP_AKEYS;
    mapped = mapped || Bound(umtab[a], seq, len) || Bound(dmtab[a], seq, len) || Bound(mmtab[a], seq, len);
  }
  return mapped;
}

// A user's binding covers the default one. With at_fallback set, an unbound key takes the binding
// of key n - 1, so n must then be at least 1. stuffed becomes null when the key runs another
// command than RC_STUFF.
bool KeyBinding(int n, bool at_fallback, const char** stuffed) {
  const Action* act = umtab[n].cmd_number != RC_ILLEGAL ? &umtab[n] : &dmtab[n];
  if (act->cmd_number == RC_ILLEGAL && at_fallback)
    act = umtab[n - 1].cmd_number != RC_ILLEGAL ? &umtab[n - 1] : &dmtab[n - 1];
  if (act->cmd_number == RC_ILLEGAL) return false;
  *stuffed = act->cmd_number == RC_STUFF && act->args && act->args[0] ? act->args[0] : nullptr;
  return true;
}

// Resolves the current display's partially matched key sequence when its
// timer fires.
void KeySeqTimeout() {
  Display* d = display;
  // The partial match may have been settled before the timer got here, so there may be nothing
  // left to do.
  if (!d || d->match_len <= 0 || !d->match_ptr) return;
  ResolvePartial(d);
}

void ProcessInput2(char* ibuf, int ilen) {
  while (ilen > 0 && display) {
    Display* d = display;
    // Looked up again on every round, because the previous key's command may have moved the focus
    // or changed the window.
    flayer = FocusLayer(d);
    fore = d->fore;
    int esc = d->user ? d->user->u_Esc : DefaultEsc;
    int metaesc = d->user ? d->user->u_MetaEsc : DefaultMetaEsc;
    // A table set here means the command character has already been read and the next byte is a
    // command key. Otherwise all bytes before the next command character go to the layer: of "ls",
    // the command character and "c", DoProcess gets "ls" and "c" is looked up.
    if (!d->input_keytab) {
      int n = 0;
      while (n < ilen && static_cast<unsigned char>(ibuf[n]) != esc) n++;
      if (n > 0) {
        char* b = ibuf;
        int l = n;
        DoProcess(fore, &b, &l, nullptr);
        if (!display) return;
      }
      if (n == ilen) return;
      ibuf += n + 1;
      ilen -= n + 1;
      // The command character came last in this buffer. The table is kept in the display so that
      // the first byte of the next call is taken as its key.
      if (ilen == 0) {
        display->input_keytab = ktab.data();
        return;
      }
    }
    auto* tab = static_cast<Action*>(display->input_keytab);
    if (!tab) tab = ktab.data();
    // Cleared before the action runs, so that a table the action sets for the following key
    // survives.
    display->input_keytab = nullptr;
    int k = static_cast<unsigned char>(*ibuf++);
    ilen--;
    // The user's own command and meta characters stand for the default ones, whose slots hold
    // RC_OTHER and RC_META. A default below 0 means there is no such slot, and the key is dropped
    // by the test below.
    if (k == esc)
      k = DefaultEsc;
    else if (k == metaesc)
      k = DefaultMetaEsc;
    if (k >= 0) DoAction(&tab[k], k);
  }
}

namespace {
// Compares addresses only, so it can be asked about a display that has already been freed.
bool Alive(const Display* d) {
  for (Display* e = displays; e; e = e->next)
    if (e == d) return true;
  return false;
}
}  // namespace

void DoProcess(Window* p, char** bufp, int* lenp, Paster* pa) {
  // A slow paste is put off: the timer is set and nothing is consumed now. A single byte passes,
  // which lets the paste move on one byte at a time.
  if (pa && *lenp > 1 && p && p->paste_delay > 0) {
    SetTimeout(&pa->slow_event, p->paste_delay);
    evenq(&pa->slow_event);
    return;
  }
  // Pasted bytes are never keys of a dead window: they would destroy or
  // restart it.
  if (pa && p && p->pty_fd < 0 && flayer == &p->layer) {
    FreePaster(pa);
    return;
  }
  // A pasted line can end in a command that kills the window, and the
  // paster with it: the paste's position is then no longer touched.
  Window* owner = pa ? PasterWindow(pa) : nullptr;
  Display* d = display;
  while (flayer && *lenp > 0) {
    // Typed bytes are dropped with a bell while a paste into the same layer is under way, or they
    // would land in the middle of the pasted text.
    if (!pa && p && p->paster.bytes_left > 0 && p->paster.target_layer == flayer) {
      WBell(p, visual_bell);
      *bufp += *lenp;
      *lenp = 0;
      display = d;
      return;
    }
    int oldlen = *lenp;
    if (!flayer->funcs || !flayer->funcs->Process) break;
    // The layer works on copies, so that *bufp and *lenp are written only after the window is
    // known to have survived.
    char* b = *bufp;
    int l = *lenp;
    flayer->funcs->Process(&b, &l);
    if (owner && !WindowAlive(owner)) {
      display = Alive(d) ? d : nullptr;
      return;
    }
    *bufp = b;
    *lenp = l;
    // The paste has lost its target layer, so the remaining bytes have nowhere to go.
    if (pa && !pa->target_layer) break;
    if (!pa) {
      // Typed bytes go to whatever the focused region shows now: answering
      // a prompt may have closed it, killed the window, shown another.
      if (!Alive(d)) break;
      flayer = FocusLayer(d);
      p = d->fore;
    }
    // The layer took nothing. A paste keeps its remaining bytes for a later call; typed bytes are
    // dropped with a bell, as trying again would loop forever.
    if (*lenp == oldlen) {
      if (pa) {
        display = d;
        return;
      }
      if (p) WBell(p, visual_bell);
      break;
    }
  }
  *bufp += *lenp;
  *lenp = 0;
  // A line input's callback may have detached the display.
  display = Alive(d) ? d : nullptr;
  if (pa && pa->bytes_left == 0) FreePaster(pa);
}

// Runs the action bound to key number i and returns 0, or returns -1 when no table binds it and
// the caller should treat the bytes as typed text.
int StuffKey(int i) {
  Display* d = display;
  if (!d || i < 0 || i >= KMAPSIZE + kmap_extn) return -1;
  constexpr int ku = T_ku - T_CAPKEYS, kl = T_kl - T_CAPKEYS;
  constexpr int f0 = T_f0 - T_CAPKEYS, fe = T_fe - T_CAPKEYS;
  // In application mode a key moves to its variant slot: T_ku's number becomes KMAP_OFF and the
  // ones after it follow in the same order.
  if (i >= ku && i <= kl && d->cursorkeys) i += KMAP_OFF - ku;
  if (i >= f0 && i <= fe && d->keypad) i += KMAP_OFF - ku;
  flayer = FocusLayer(d);
  fore = d->fore;
  bool ext = i >= KMAPSIZE;
  kmap_ext* x = ext ? &kmap_exts[i - KMAPSIZE] : nullptr;
  auto slot = static_cast<size_t>(i);
  Action* act;
  if (InEditMode(flayer)) {
    act = ext ? &x->mm : &mmtab[slot];
    // An edit-mode binding wins even over default_map_once, which is used up in both cases. An
    // unbound key without that flag falls through to umtab and dmtab.
    if (act->cmd_number != RC_ILLEGAL || d->default_map_once) {
      d->default_map_once = 0;
      if (act->cmd_number != RC_ILLEGAL) {
        DoAction(act, 0);
        return 0;
      }
      goto default_map;
    }
  }
  // For this one key the user's table is passed over.
  if (d->default_map_once) {
    d->default_map_once = 0;
    goto default_map;
  }
  act = ext ? &x->um : &umtab[slot];
  if (act->cmd_number != RC_ILLEGAL) {
    DoAction(act, 0);
    return 0;
  }
default_map:
  act = ext ? &x->dm : &dmtab[slot];
  if (act->cmd_number != RC_ILLEGAL) {
    DoAction(act, 0);
    return 0;
  }
  return -1;
}

// Feeds bytes directly to the current layer, without looking for the command character. flayer is
// read anew each time, since processing may open or close a layer. It gives up on the rest when a
// layer takes nothing.
void LayProcessAll(char* buf, int len) {
  while (len > 0 && flayer && flayer->funcs && flayer->funcs->Process) {
    int old = len;
    flayer->funcs->Process(&buf, &len);
    if (len == old) break;
  }
}

// Command lines

const char* rc_name = "";

namespace {

// Indexed by argument count, so the largest count a command's flags allow may not exceed four.
constexpr const char* argss[] = {"no", "one", "two", "three", "four"};

// The range check lets messages name an action that is unbound.
const char* CommName(int nr) { return nr >= 0 && nr < NCOMMS ? comms[static_cast<size_t>(nr)].name : "?"; }

bool IsVarChar(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The value of a variable of a command line: a capability of the current
// display, its terminal type and size, or the environment.
std::string VarValue(const std::string& name, bool cap) {
  if (cap) {
    // Without a display, or for a capability that is unknown or unset, the variable expands to
    // nothing.
    if (!display) return {};
    for (int i = 0; i < T_CAPS; i++) {
      if (name != term[static_cast<size_t>(i)].tcname) continue;
      switch (term[static_cast<size_t>(i)].type) {
        case T_STR:
          return CapStr(display, i) ? CapStr(display, i) : "";
        case T_NUM:
          return CapNum(display, i) >= 0 ? std::to_string(CapNum(display, i)) : "";
        case T_FLG:
          return CapFlag(display, i) ? "1" : "";
      }
    }
    return {};
  }
  // These three names are answered here first, so environment variables of the same name are not
  // consulted.
  if (name == "TERM") return display ? display->termname : "unknown";
  if (name == "COLUMNS") return std::to_string(display ? display->width : -1);
  if (name == "LINES") return std::to_string(display ? display->height : -1);
  const char* v = std::getenv(name.c_str());
  return v ? v : "";
}

}  // namespace

// Splits the line in place: args point into buf, so buf must be writable, end in NUL and live as
// long as the arguments. bufl is the full size of the buffer, not of the text, as expansion uses
// the spare room. Returns the word count, with 0 for an empty line, a comment or an error already
// reported.
int Parse(char* buf, int bufl, char** args, int* argl) {
  static char exec_name[] = "exec";
  char* p = buf;       // read position
  char* wp = buf;      // write position, never ahead of p
  char* bufend = buf + bufl;
  int argc = 0;
  args[0] = nullptr;
  for (;;) {
    while (*p == ' ' || *p == '\t') p++;
    // A leading '!' stands for the word exec, so "!ls" gives "exec" and "ls".
    if (argc == 0 && *p == '!') {
      args[0] = exec_name;
      argl[0] = 4;
      argc = 1;
      p++;
      wp = p;
      continue;
    }
    // '#' starts a comment only where a word would begin; inside a word it is ordinary text.
    if (*p == 0 || *p == '\n' || *p == '#') {
      args[argc] = nullptr;
      return argc;
    }
    // Keeps the last slot of args for the closing null.
    if (argc >= MAXARGS - 1) {
      Msg(0, "%s: too many tokens.", rc_name);
      return 0;
    }
    char* start = wp;
    int delim = 0;
    for (;;) {
      int c = static_cast<unsigned char>(*p);
      if (c == 0 || c == '\n') break;
      if (!delim && (c == ' ' || c == '\t')) break;
      // Quotes may open and close within a word and are removed, so a"b c"d is the single word "ab
      // cd".
      if (!delim && (c == '"' || c == '\'')) {
        delim = c;
        p++;
        continue;
      }
      if (delim && c == delim) {
        delim = 0;
        p++;
        continue;
      }
      // Inside single quotes everything is literal; inside double quotes the escapes and variables
      // below still work.
      if (delim != '\'') {
        if (c == '\\') {
          int n = static_cast<unsigned char>(p[1]);
          if (n == '\'' || n == '"' || n == '\\' || n == '$' || n == '#' || n == '^') {
            *wp++ = static_cast<char>(n);
            p += 2;
            continue;
          }
          // Takes one to three octal digits: \033 runs through 0, 3 and 27, and stores byte 27. \0
          // stores a NUL, which is why lengths are returned beside the strings.
          if (n >= '0' && n <= '7') {
            int v = 0;
            p++;
            for (int k = 0; k < 3 && *p >= '0' && *p <= '7'; k++) v = v * 8 + (*p++ - '0');
            *wp++ = static_cast<char>(v);
            continue;
          }
          *wp++ = '\\';
          // Before any other character the backslash is kept as text, and that character is then
          // handled in the usual way.
          p++;
          continue;
        }
        // Caret notation: ^C gives 3 and ^? gives 127. A caret at the end of the line stays a
        // caret.
        if (c == '^' && p[1] && p[1] != '\n') {
          *wp++ = p[1] == '?' ? '\177' : static_cast<char>(p[1] & 0x1f);
          p += 2;
          continue;
        }
        // Accepts $NAME, ${NAME} and, for a terminal capability, $:name:. Any other '$' is copied
        // as it stands.
        if (c == '$' && (p[1] == '{' || p[1] == ':' || IsVarChar(static_cast<unsigned char>(p[1])))) {
          std::string name;
          bool cap = p[1] == ':';
          if (p[1] == '{' || p[1] == ':') {
            const char* close = std::strchr(p + 2, p[1] == '{' ? '}' : ':');
            if (!close) {
              Msg(0, "%s: bad variable name.", rc_name);
              return 0;
            }
            name.assign(p + 2, static_cast<size_t>(close - (p + 2)));
            p = const_cast<char*>(close) + 1;
          } else {
            char* q = p + 1;
            while (IsVarChar(static_cast<unsigned char>(*q))) q++;
            name.assign(p + 1, static_cast<size_t>(q - (p + 1)));
            p = q;
          }
          std::string v = VarValue(name, cap);
          auto vl = static_cast<std::ptrdiff_t>(v.size());
          // The value may only overwrite what has been read. With wp at 2 and p at 7 there is room
          // for 5 bytes; a value of 8 needs the unread rest moved away first.
          if (vl > p - wp) {
            // Make room: move the rest of the line to the end of the buffer.
            size_t rest = std::strlen(p) + 1;
            char* dest = bufend - rest;
            // Moving towards the front would overwrite the part already written, and the gap up to
            // dest must hold the whole value.
            if (dest < p || dest - wp < vl) {
              Msg(0, "%s: no space left for variable expansion.", rc_name);
              return 0;
            }
            std::memmove(dest, p, rest);
            p = dest;
          }
          std::memcpy(wp, v.data(), v.size());
          wp += vl;
          continue;
        }
      }
      *wp++ = static_cast<char>(c);
      p++;
    }
    if (delim) {
      Msg(0, "%s: Missing %c quote.", rc_name, delim);
      return 0;
    }
    // Remembered before the terminator is written, because wp can be at p, and the write would
    // then hide how the word ended.
    int endc = static_cast<unsigned char>(*p);
    if (endc == ' ' || endc == '\t') p++;
    args[argc] = start;
    argl[argc] = static_cast<int>(wp - start);
    *wp++ = 0;
    if (wp > p) p = wp;  // the terminator took the end-of-line byte's place
    argc++;
    if (endc == 0 || endc == '\n') {
      args[argc] = nullptr;
      return argc;
    }
  }
}

// Returns the number of arguments, or -1 after reporting a wrong one. nr must be a valid index
// into comms.
int CheckArgNum(int nr, char** args) {
  int n = 0;
  while (args[n]) n++;
  int fl = comms[static_cast<size_t>(nr)].flags;
  int b = fl & ARGS_MASK;
  const char* name = comms[static_cast<size_t>(nr)].name;
  if (fl & ARGS_ORMORE) {
    if (n >= b) return n;
    Msg(0, "%s: %s: at least %s argument%s required", rc_name, name, argss[b], b == 1 ? "" : "s");
    return -1;
  }
  // The base count plus up to three optional larger ones. With base 0 and ARGS_PLUS1 the allowed
  // counts are 0 and 1, and two arguments give "no or one argument required".
  int allowed[4];
  int na = 0;
  allowed[na++] = b;
  if (fl & ARGS_PLUS1) allowed[na++] = b + 1;
  if (fl & ARGS_PLUS2) allowed[na++] = b + 2;
  if (fl & ARGS_PLUS3) allowed[na++] = b + 3;
  for (int i = 0; i < na; i++)
    if (n == allowed[i]) return n;
  switch (na) {
    case 1:
      Msg(0, "%s: %s: %s argument%s required", rc_name, name, argss[b], b == 1 ? "" : "s");
      break;
    case 2: {
      int d = allowed[1] - b;
      const char* s = d == 1 ? (b == 0 ? "" : "s") : d == 2 ? "s" : "";
      Msg(0, "%s: %s: %s or %s argument%s required", rc_name, name, argss[b], argss[allowed[1]], s);
      break;
    }
    case 3:
      Msg(0, "%s: %s: %s, %s or %s argument%s required", rc_name, name, argss[b], argss[allowed[1]],
          argss[allowed[2]], "");
      break;
    default:
      Msg(0, "%s: %s: %s, %s, %s or %s argument%s required", rc_name, name, argss[b], argss[allowed[1]],
          argss[allowed[2]], argss[allowed[3]], "");
      break;
  }
  return -1;
}

// Tells which argument is a password; i counts from 0 after the command name. The access-list
// commands have one in second place only when called with two or four arguments. An unknown
// command number gives false.
bool SecretArg(int nr, int argc, int i) {
  switch (nr) {
    case RC_SU:
      return i >= 1;
    case RC_PASSWORD:
      return i == 0;
    case RC_ACLADD:
    case RC_ADDACL:
    case RC_ACLCHG:
    case RC_CHACL:
      return i == 1 && (argc == 2 || argc == 4);
    default:
      return false;
  }
}

int CmdFailures = 0;

void CmdFailed() { CmdFailures++; }

void NotAvailable(const CmdCall& call) {
  Msg(0, "%s: %s: not available yet.", rc_name, CommName(call.nr));
}

// Checks in turn the command number, what the command needs, the argument count and the
// permission, and calls the handler only if all hold. A failure is reported, except for an unbound
// or invalid number, which is ignored.
void DoAction(Action* act, int key) {
  Display* odisplay = display;
  // Without a display the command is checked as the first user in the list.
  AclUser* user = display ? display->user : users;
  int nr = act->cmd_number;
  if (nr == RC_ILLEGAL || nr < 0 || nr >= NCOMMS) return;
  const comm& c = comms[static_cast<size_t>(nr)];
  if ((c.flags & NEED_DISPLAY) && !display) {
    Msg(0, "%s: %s: display required", rc_name, c.name);
    return;
  }
  if ((c.flags & NEED_FORE) && !fore) {
    Msg(0, "%s: %s: window required", rc_name, c.name);
    return;
  }
  if ((c.flags & NEED_LAYER) && !flayer) {
    Msg(0, "%s: %s: display or window required", rc_name, c.name);
    return;
  }
  int argc = CheckArgNum(nr, act->args);
  if (argc < 0) return;
  // Asked on every path: commands sent while no display is attached are
  // checked like typed ones.
  if (AclCheckPermCmd(user, 0, &c)) {
    AclUser* who = EffectiveAclUser ? EffectiveAclUser : user;
    Msg(0, "%s: %s: permission denied (user %s)", rc_name, c.name, who ? who->u_name : "");
    return;
  }
  // The call borrows the action's argument vectors; nothing is copied for the handler.
  CmdCall call;
  call.nr = nr;
  call.act = act;
  call.args = act->args;
  call.argl = act->arg_lengths;
  call.argc = argc;
  call.key = key;
  // Counts as interactive only with a display and with rc_name empty.
  call.interactive = display && !*rc_name;
  if (c.fn) c.fn(call);
  // A handler may switch displays. The earlier one is restored only if it is still in the list;
  // otherwise display becomes null, and callers test for that.
  if (display != odisplay) {
    Display* d = displays;
    while (d && d != odisplay) d = d->next;
    display = d;
  }
}

void DoCommand(char** args, int* argl) {
  int nr = FindCommnr(args[0]);
  if (nr < 0) {
    Msg(0, "%s: unknown command '%s'", rc_name, args[0]);
    return;
  }
  // A temporary action that borrows args from the second word on. It must not be given to
  // ClearAction, which would free memory it does not own.
  Action act;
  act.cmd_number = nr;
  act.args = args + 1;
  act.arg_lengths = argl ? argl + 1 : nullptr;
  // The key -1 sets a command line apart from a key binding, which passes 0 or more.
  DoAction(&act, -1);
}

// The buffer is rewritten by Parse, so callers must not need the line afterwards.
void RcLine(char* ubuf, int ubufl) {
  char* args[MAXARGS];
  int argl[MAXARGS];
  if (display) {
    fore = display->fore;
    flayer = FocusLayer(display);
  } else {
    // With no display the command acts on the window in fore, on its saved layer if it has one.
    // fore may be null, which leaves no layer.
    flayer = fore ? (fore->saved_layer ? fore->saved_layer : &fore->layer) : nullptr;
  }
  if (Parse(ubuf, ubufl, args, argl) <= 0) return;
  if (display) {
    DoCommand(args, argl);
    return;
  }
  // Without a display the line runs with the rights of the first user in the list.
  ScopedCurrent<AclUser> eu(EffectiveAclUser, users);
  DoCommand(args, argl);
}

namespace {

// Whether a command line carries a password among its words.
bool HasSecret(const char* line, int len) {
  // Splits at blanks into copies instead of calling Parse, which would change the line before it
  // is run.
  std::vector<std::string> words;
  for (int i = 0; i < len;) {
    while (i < len && (line[i] == ' ' || line[i] == '\t')) i++;
    int start = i;
    while (i < len && line[i] != ' ' && line[i] != '\t') i++;
    if (i > start) words.emplace_back(line + start, static_cast<size_t>(i - start));
  }
  if (words.empty()) return false;
  int nr = FindCommnr(words[0].c_str());
  int argc = static_cast<int>(words.size()) - 1;
  for (int i = 0; i < argc; i++)
    if (SecretArg(nr, argc, i)) return true;
  return false;
}

}  // namespace

// Runs the line typed at the colon prompt. A cancelled or empty one arrives with length 0 and does
// nothing.
void Colonfin(char* buf, int len, char* data) {
  (void)data;
  if (len <= 0) return;
  // A typed password is not kept for recalling the line.
  if (HasSecret(buf, len) && inphist.len == len &&
      std::memcmp(inphist.buf, buf, static_cast<size_t>(len)) == 0) {
    // The input editor has already stored the line in inphist before this callback runs, so it has
    // to be removed again here. The new InpLine puts the record back to an empty line.
    WipeSecret(&inphist, sizeof inphist);
    inphist = InpLine{};
  }
  // The larger copy gives Parse spare room to expand variables. A longer line is run where it
  // stands and has just its own bytes and the terminator.
  if (len < 256) {
    char mybuf[256];
    std::memcpy(mybuf, buf, static_cast<size_t>(len));
    mybuf[len] = 0;
    RcLine(mybuf, static_cast<int>(sizeof mybuf));
    return;
  }
  RcLine(buf, len + 1);
}

// Value parsers

int ParseOnOff(const Action* act, int* var) {
  // Like the number parsers below, leaves *var unchanged when the argument is refused.
  char** args = act->args;
  if (args[0] && !args[1]) {
    if (std::strcmp(args[0], "on") == 0) {
      *var = 1;
      return 0;
    }
    if (std::strcmp(args[0], "off") == 0) {
      *var = 0;
      return 0;
    }
  }
  Msg(0, "%s: %s: invalid argument. Give 'on' or 'off'", rc_name, CommName(act->cmd_number));
  return -1;
}

// Without an argument the value is flipped, which works as a switch only if it is 0 or 1.
int ParseSwitch(const Action* act, int* var) {
  if (!act->args[0]) {
    *var ^= 1;
    return 0;
  }
  return ParseOnOff(act, var);
}

int ParseSaveStr(const Action* act, char** var) {
  char** args = act->args;
  if (!args[0] || args[1]) {
    Msg(0, "%s: %s: one argument required.", rc_name, CommName(act->cmd_number));
    return -1;
  }
  // *var must be null or own a malloc block. The old string is released only after the argument
  // has been accepted.
  std::free(*var);
  *var = SaveStr(args[0]);
  return 0;
}

// Accepts digits only, without a sign. For 99999999999 the value passes the int range at the tenth
// digit, stops growing and is stored as 2147483647.
int ParseNum(const Action* act, int* var) {
  char** args = act->args;
  const char* p = args[0];
  if (!p || !*p || args[1]) {
    Msg(0, "%s: %s: invalid argument. Give one argument.", rc_name, CommName(act->cmd_number));
    return -1;
  }
  long long i = 0;
  for (; *p; p++) {
    if (*p < '0' || *p > '9') {
      Msg(0, "%s: %s: invalid argument. Give numeric argument.", rc_name, CommName(act->cmd_number));
      return -1;
    }
    // Values past the int range stay at its top.
    if (i < 2147483647LL) i = i * 10 + (*p - '0');
  }
  *var = i > 2147483647LL ? 2147483647 : static_cast<int>(i);
  return 0;
}

// Reads a decimal number and stores it times 1000. "1.5" collects 15 with one fraction digit and
// is scaled by 100 to 1500. "0.1236" collects 123, is rounded up by the fourth digit to 124 and is
// not scaled further.
int ParseNum1000(const Action* act, int* var) {
  char** args = act->args;
  const char* p = args[0];
  if (!p || !*p || args[1]) {
    Msg(0, "%s: %s: invalid argument. Give one argument.", rc_name, CommName(act->cmd_number));
    return -1;
  }
  long long i = 0;
  int dig = 0;  // fraction digits seen
  bool point = false;
  for (; *p; p++) {
    if (*p == '.' && !point) {
      point = true;
      continue;
    }
    if (*p < '0' || *p > '9') {
      Msg(0, "%s: %s: invalid argument. Give floating point argument.", rc_name, CommName(act->cmd_number));
      return -1;
    }
    int v = *p - '0';
    if (!point) {
      if (i < 2147483647LL) i = i * 10 + v;
    } else if (dig < 3) {
      i = i * 10 + v;
      dig++;
    } else if (dig == 3) {
      if (v > 4) i++;
      dig++;
    }
  }
  if (!point) dig = 0;
  static constexpr int scale[] = {1000, 100, 10, 1};
  i *= scale[dig > 3 ? 3 : dig];
  *var = i > 2147483647LL || i < 0 ? 2147483647 : static_cast<int>(i);
  return 0;
}

int ParseWinNum(const Action* act, int* var) {
  char** args = act->args;
  if (!args[0] || args[1]) {
    Msg(0, "%s: %s: one argument required.", rc_name, CommName(act->cmd_number));
    return -1;
  }
  int i = WindowByNoN(args[0]);
  if (i < 0) {
    Msg(0, "%s: %s: invalid argument. Give window number or name.", rc_name, CommName(act->cmd_number));
    return -1;
  }
  *var = i;
  return 0;
}

// Letters count from 10 in either case, so "1f" in base 16 is 31. Other characters get 99, which
// is beyond any base up to 36. The text comes in p, so it need not be the action's first argument.
int ParseBase(const Action* act, const char* p, int* var, int base, const char* bname) {
  if (!*p) {
    Msg(0, "%s: %s: empty argument.", rc_name, CommName(act->cmd_number));
    return -1;
  }
  long long i = 0;
  for (; *p; p++) {
    int c = static_cast<unsigned char>(*p);
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
    if (v >= base) {
      Msg(0, "%s: %s: argument is not %s.", rc_name, CommName(act->cmd_number), bname);
      return -1;
    }
    if (i < 2147483647LL) i = i * base + v;
  }
  *var = i > 2147483647LL ? 2147483647 : static_cast<int>(i);
  return 0;
}

// Returns -1 unless the text is all digits. Growth stops from 100000 on, so the result stays below
// a million and cannot overflow; the caller compares it with MAXWIN.
int WindowByNumber(const char* s) {
  if (!*s) return -1;
  int i = 0;
  for (const char* p = s; *p; p++) {
    if (*p < '0' || *p > '9') return -1;
    if (i < 100000) i = i * 10 + (*p - '0');
  }
  return i;
}

// An exact title wins over a prefix, even if the prefix match comes earlier: with "mail-old"
// before "mail", the name "mail" finds the second. An empty name is a prefix of everything and
// finds the first window with a title, unless one has an empty title.
Window* WindowByName(const char* s) {
  for (Window* p = windows; p; p = p->next)
    if (p->title && std::strcmp(p->title, s) == 0) return p;
  size_t l = std::strlen(s);
  for (Window* p = windows; p; p = p->next)
    if (p->title && std::strncmp(p->title, s, l) == 0) return p;
  return nullptr;
}

int WindowByNoN(const char* s) {
  int i = WindowByNumber(s);
  // A number too large for a window is tried as a title instead. One in range is returned without
  // checking that such a window exists.
  if (i >= 0 && i < MAXWIN) return i;
  Window* p = WindowByName(s);
  return p ? p->number : -1;
}

// Works for bases up to 10: base 8 makes '8' the first character refused. An empty string passes.
bool IsNum(const char* s, int base) {
  for (base += '0'; *s; ++s)
    if (*s < '0' || *s >= base) return false;
  return true;
}

// Splits s at its last colon, changing it in place, and tells whether the front part is a number.
// "12:ab" leaves "12" in s and "ab" in p, cut to psize. Without a colon p becomes empty. The split
// remains even when the result is false.
bool IsNumColon(char* s, int base, char* p, int psize) {
  char* q = std::strrchr(s, ':');
  if (q) {
    std::snprintf(p, static_cast<size_t>(psize), "%s", q + 1);
    *q = 0;
  } else if (psize > 0) {
    *p = 0;
  }
  return IsNum(s, base);
}
