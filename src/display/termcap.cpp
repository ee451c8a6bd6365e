/*
 * Reads the capabilities of the current display's terminal, fills the gaps with defaults, and
 * writes the TERM and TERMCAP texts that describe the emulated terminal. InitTermcap drives the
 * first half as a chain of steps on display->caps, where a later step relies on what earlier ones
 * set or nulled. It then builds the sorted key sequence table and ends in MakeTermcap, which
 * appends entries to the shared Termcap buffer through AddCap. User overrides from extra_incap are
 * consulted before the system's terminal database. The key table is kept by addmapseq and
 * remmapseq, which must recompute its skip bytes and reset the input matcher when records move.
 */
#include "display/termcap.h"

#include <termcap.h>

// terminfo's calls for capabilities without termcap names (ncurses'
// <term.h> would bring its capability macros along).
extern "C" {
char* tigetstr(const char*);
int tigetflag(const char*);
int tigetnum(const char*);
}

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "vt/encodings.h"

// The 8 extra bytes make room for the "TERMCAP=" prefix. UserTermcap accepts at most
// TERMCAP_BUFSIZE - 1 characters, which with prefix and final null fill the buffer exactly.
char Termcap[TERMCAP_BUFSIZE + 8];
char Term[TERM_BUFSIZE];
// Length of the text in Termcap without its null; AddCap appends at this offset.
int Termcaplen;
// Characters added since the last line break that AddCap made. A value above 55 makes the next
// AddCap start a new continuation line.
int tcLineLen;

namespace {

// Capabilities of the emulator itself, which do not depend on the real terminal. The text carries
// its own continuation breaks because AddFixedCaps copies it whole, without AddCap.
const char TermcapConst[] =
    "\\\n\t:DO=\\E[%dB:LE=\\E[%dD:RI=\\E[%dC:UP=\\E[%dA:bs:bt=\\E[Z:\\\n\t:cd=\\E[J:ce=\\E[K:cl=\\E[H\\E["
    "J:cm=\\E[%i%d;%dH:ct=\\E[3g:\\\n\t:do=^J:nd=\\E[C:pt:rc=\\E8:rs=\\Ec:sc=\\E7:st=\\EH:up=\\EM:\\\n\t:le="
    "^H:bl=^G:cr=^M:it#8:ho=\\E[H:nw=\\EE:ta=^I:is=\\E)0:";

bool Contains(const char* s, const char* pat) { return s && std::strstr(s, pat); }

// Decodes one override value up to the next ':'.
std::string DecodeValue(const char* p, size_t size) {
  // A size of 0 means no limit; otherwise at most size - 1 bytes are produced, leaving the caller
  // room for a null.
  std::string out;
  while (*p && *p != ':' && (size == 0 || out.size() + 1 < size)) {
    int c = static_cast<unsigned char>(*p++);
    if (c == '^' && *p) {
      // Control notation keeps the low five bits: "^H" is 0x48 & 0x1f = 8, a backspace.
      c = *p++ & 0x1f;
    } else if (c == '\\' && *p) {
      c = static_cast<unsigned char>(*p++);
      switch (c) {
        case 'E': c = 033; break;
        case 'b': c = '\b'; break;
        case 'f': c = '\f'; break;
        case 'n': c = '\n'; break;
        case 'r': c = '\r'; break;
        case 't': c = '\t'; break;
        default:
          // Up to three octal digits make one byte, so "\072" yields ':' without ending the value.
          // Any other escaped character, including ':' itself, falls through and stands for
          // itself.
          if (c >= '0' && c <= '7') {
            c -= '0';
            for (int i = 0; i < 2 && *p >= '0' && *p <= '7'; i++) c = c * 8 + (*p++ - '0');
            c &= 0xff;
          }
      }
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

int& Num(Display* d, int i) { return d->caps[static_cast<size_t>(i)].num; }
const char*& Str(Display* d, int i) { return d->caps[static_cast<size_t>(i)].str; }

// Two missing strings do not count as the same, so callers can compare capabilities without
// testing for null first.
bool SameStr(const char* a, const char* b) { return a && b && !std::strcmp(a, b); }

// Starts from identity and returns there if ac is null, so the bytes go out unchanged. A non-null
// ac brings in the ASCII approximations, for example 'q' drawn as '-', and pairs from C0 then
// replace them one by one.
void BuildLinedrawMap(Display* d) {
  for (int i = 0; i < 256; i++) d->linedraw_map[i] = static_cast<unsigned char>(i);
  if (!Str(d, T_ac)) return;
  static const char builtin[] =
      "l+m+k+j+u+t+v+w+q-x|n+o~s_p\"r#`+a:f'g#~o.v-^+<,>h#I#0#y<z>";
  auto apply = [d](const char* pairs) {
    size_t n = std::strlen(pairs) / 2;
    // Pairs are applied from last to first so that the earliest pair wins when a character is
    // listed twice. An odd trailing byte is ignored by the division above.
    for (size_t i = n; i-- > 0;)
      d->linedraw_map[static_cast<unsigned char>(pairs[2 * i])] = static_cast<unsigned char>(pairs[2 * i + 1]);
  };
  apply(builtin);
  if (Str(d, T_C0)) apply(Str(d, T_C0));
}

// A key's sequence: its capability, or the stored user sequence.
bool KeySequence(Display* d, int n, const char** seq, int* len, int* flags) {
  *flags = 0;
  // Key numbers fall into three ranges. The first two read terminal capabilities, and numbers from
  // KMAP_AKEYS up share capabilities with lower numbers; from KMAPSIZE on, the sequence and its
  // flags come from KeyMapExt.
  if (n < KMAP_KEYS) {
    *seq = Str(d, n + T_CAPKEYS);
  } else if (n < KMAPSIZE) {
    *seq = Str(d, n - KMAP_AKEYS + T_CAPKEYS);
  } else {
    return KeyMapExt(n - KMAPSIZE, seq, len, flags) && *len > 0;
  }
  // A key without a sequence cannot be recognised in input, so callers leave it out of the table.
  if (!*seq || !**seq) return false;
  *len = static_cast<int>(std::strlen(*seq));
  return true;
}

// Orders by unsigned bytes, with a prefix before the longer sequence: "\033" sorts before
// "\033[A". The skip computation relies on this order, since it keeps sequences with a common
// start next to each other.
int CompareSeq(const unsigned char* a, int la, const unsigned char* b, int lb) {
  int m = std::min(la, lb);
  int c = std::memcmp(a, b, static_cast<size_t>(m));
  if (c) return c;
  return la - lb;
}

// Recomputes every skip byte: for position i, the next record that shares
// the first i bytes and differs at byte i.
void FixSkips(Display* d) {
  // A record is two bytes of key number, one of length, the k sequence bytes and k + 1 skip bytes,
  // so 2k + 4 in all. "\033OA" takes 2 + 1 + 3 + 4 = 10 bytes.
  std::vector<int> starts;
  for (int o = 0; o < d->keyseq_used; o += 2 * d->keyseq_map[o + 2] + 4) starts.push_back(o);
  for (size_t r = 0; r < starts.size(); r++) {
    unsigned char* p = d->keyseq_map + starts[r] + 3;
    int l = p[-1];
    for (int i = 0; i <= l; i++) {
      int target = 0;
      for (size_t s = r + 1; s < starts.size(); s++) {
        unsigned char* q = d->keyseq_map + starts[s] + 3;
        int ql = q[-1];
        // Sorting keeps records with the same first i bytes together, so the first one that
        // differs there ends the search and the skip stays 0, meaning no alternative.
        if (ql < i || std::memcmp(p, q, static_cast<size_t>(i))) break;
        // At i == l the whole of this sequence has matched, and the next record that extends it is
        // the target.
        if (i == l || ql == i || q[i] != p[i]) {
          target = starts[s] - starts[r];
          break;
        }
      }
      // Record sizes are even, so half the distance loses nothing and doubles the reach of one
      // byte. With "\033[A" followed by "\033[B", the skip at i = 2 is 10 / 2 = 5.
      setseqoff(p, i, target / 2);
    }
  }
}

// While the whole table is entered at once the skips are made once at the
// end (they cost a pass over every pair of sequences).
bool batch_remap = false;

// Puts the matcher back on the first sequence and forgets a partial match along with its timer.
// match_ptr and match_shorter point into keyseq_map, so they would be stale once records move or
// the buffer is reallocated.
void ResetMatcher(Display* d) {
  d->match_ptr = d->keyseq_map ? d->keyseq_map + 3 : nullptr;
  d->match_len = 0;
  d->match_shorter = nullptr;
  evdeq(&d->keyseq_timer);
}

}  // namespace

// Returns 1 when the entry was found, which is what callers test for. The guard lives until
// tgetent has returned, so the lookup runs under it.
int e_tgetent(const char* name) {
  AsRealUser guard;
  return tgetent(nullptr, name);
}

// Looks cap up in the user's override list; the first match wins. The character after the name
// must end it, so "k1" does not match an entry for "k10". "Km@" comes back as "@", which the
// e_tget functions read as cancelled; a bare flag gives an empty value. Null means that there is
// no override and the database decides.
std::optional<std::string> findcap(const char* cap, size_t size) {
  if (!extra_incap) return std::nullopt;
  size_t cl = std::strlen(cap);
  for (const char* p = extra_incap; *p;) {
    if (!std::strncmp(p, cap, cl)) {
      const char* v = p + cl;
      if (*v == 0 || *v == ':' || *v == '@') return DecodeValue(v, size);
      if (*v == '#' || *v == '=') return DecodeValue(v + 1, size);
    }
    p = std::strchr(p, ':');
    if (!p) break;
    p++;
  }
  return std::nullopt;
}

std::optional<std::string> e_tgetstr(const char* cap) {
  if (auto v = findcap(cap, 0)) {
    if (!v->empty() && (*v)[0] == '@') return std::nullopt;
    return v;
  }
  char* s;
  if (std::strlen(cap) > 2) {
    // terminfo's own name: no termcap name exists.
    s = tigetstr(cap);
  } else {
    char name[3] = {cap[0], cap[1], 0};
    s = tgetstr(name, nullptr);
  }
  // tigetstr gives (char*)-1 for a name that is not a string capability, so both that and null
  // mean absent. The copy below frees callers from the library's own storage.
  if (!s || s == reinterpret_cast<char*>(-1)) return std::nullopt;
  return std::string(s);
}

int e_tgetflag(const char* cap) {
  // An override of whatever form switches the flag on, unless it is cancelled with '@'.
  if (auto v = findcap(cap, 0)) return (!v->empty() && (*v)[0] == '@') ? 0 : 1;
  if (std::strlen(cap) > 2) {
    // Extended flags come as booleans or, for RGB, as numbers or strings.
    if (tigetflag(cap) > 0 || tigetnum(cap) > 0) return 1;
    char* s = tigetstr(cap);
    return s && s != reinterpret_cast<char*>(-1) ? 1 : 0;
  }
  char name[3] = {cap[0], cap[1], 0};
  return tgetflag(name) > 0 ? 1 : 0;
}

int e_tgetnum(const char* cap) {
  if (auto v = findcap(cap, 0)) {
    if (!v->empty() && (*v)[0] == '@') return -1;
    // A leading 0 selects octal, as in "010" for 8. Reading stops at the first character that is
    // no digit of the base, so an empty value gives 0, while a cancelled one gives -1 like a
    // missing number.
    int base = (!v->empty() && (*v)[0] == '0') ? 8 : 10;
    long n = 0;
    for (char c : *v) {
      if (c < '0' || c > (base == 8 ? '7' : '9')) break;
      n = n * base + (c - '0');
      if (n > 1000000000) break;
    }
    return static_cast<int>(n);
  }
  char name[3] = {cap[0], cap[1], 0};
  return tgetnum(name);
}

// Finds a string capability of the current display by its termcap name. Null covers a missing
// display, one whose entry was not read, an unknown name, and a flag or number of that name.
const char* gettermcapstring(const char* s) {
  if (!display || !display->cap_entry) return nullptr;
  for (int i = 0; i < T_CAPS; i++) {
    if (term[static_cast<size_t>(i)].type == T_STR && !std::strcmp(term[static_cast<size_t>(i)].tcname, s))
      return CapStr(display, i);
  }
  return nullptr;
}

int TermFlowDefault(Display* d) { return Num(d, T_NF) ? 0 : Num(d, T_nx) ? 1 : 4; }

namespace {

// Reads every capability of the display's terminal into cap_entry.
bool ReadEntry(Display* d) {
  if (!d->termname[0] || e_tgetent(d->termname) != 1) {
    Msg(0, "Cannot find terminfo entry for '%s'.", d->termname);
    return false;
  }

  // Every string first, so that the entry buffer is allocated to fit.
  std::vector<std::optional<std::string>> strs(T_CAPS);
  size_t total = 0;
  for (int i = 0; i < T_CAPS; i++) {
    const TermEntry& e = term[static_cast<size_t>(i)];
    switch (e.type) {
      case T_FLG:
        Num(d, i) = e_tgetflag(e.tcname);
        break;
      case T_NUM:
        Num(d, i) = e_tgetnum(e.tcname);
        break;
      case T_STR:
        strs[static_cast<size_t>(i)] = e_tgetstr(e.tcname);
        // An empty string is treated as absent, so later steps need to test only for null.
        if (strs[static_cast<size_t>(i)] && strs[static_cast<size_t>(i)]->empty()) strs[static_cast<size_t>(i)].reset();
        if (strs[static_cast<size_t>(i)]) total += strs[static_cast<size_t>(i)]->size() + 1;
        break;
    }
  }
  std::free(d->cap_entry);
  // total counts each string with its null, so taking the larger of the two sizes guarantees that
  // the copy below fits.
  size_t cap_size = std::max<size_t>(TERMCAP_BUFSIZE + (extra_incap ? std::strlen(extra_incap) : 0) + 1, total);
  d->cap_entry = static_cast<char*>(std::malloc(cap_size));
  if (!d->cap_entry) {
    Msg(0, "Out of memory.");
    return false;
  }
  char* area = d->cap_entry;
  for (int i = 0; i < T_CAPS; i++) {
    Str(d, i) = nullptr;
    if (!strs[static_cast<size_t>(i)]) continue;
    const std::string& s = *strs[static_cast<size_t>(i)];
    std::memcpy(area, s.c_str(), s.size() + 1);
    Str(d, i) = area;
    area += s.size() + 1;
  }
  return true;
}

// Refuses terminals the session cannot draw on.
bool UsableTerminal(Display* d) {
  if (Num(d, T_hc)) {
    Msg(0, "You can't run plexer on a hardcopy terminal.");
    return false;
  }
  if (Num(d, T_os)) {
    Msg(0, "You can't run plexer on a terminal that overstrikes.");
    return false;
  }
  if (!Str(d, T_cl)) {
    Msg(0, "Clear screen capability required.");
    return false;
  }
  if (!Str(d, T_cm)) {
    Msg(0, "Addressable cursor capability required.");
    return false;
  }
  return true;
}

// Size from the environment, then the caller's wish, within bounds.
void ChooseSize(Display* d, int wi, int he) {
  if (const char* s = getenv("COLUMNS"); s && atoi(s) > 0) Num(d, T_co) = atoi(s);
  if (const char* s = getenv("LINES"); s && atoi(s) > 0) Num(d, T_li) = atoi(s);
  if (wi) Num(d, T_co) = wi;
  if (he) Num(d, T_li) = he;
  if (Num(d, T_co) <= 0) Num(d, T_co) = 80;
  if (Num(d, T_li) <= 0) Num(d, T_li) = 24;
  Num(d, T_co) = std::min(Num(d, T_co), DISPLAY_MAX_DIM);
  Num(d, T_li) = std::min(Num(d, T_li), DISPLAY_MAX_DIM);
}

// TF: the entry may be trusted for what its strings show it can do.
void GuessFromStrings(Display* d) {
  if (!Num(d, T_TF)) return;
  if (!Str(d, T_AF) && (Contains(Str(d, T_me), "\033[m") || Contains(Str(d, T_me), "\033[0m"))) {
    Str(d, T_AF) = "\033[3%p1%dm";
    Str(d, T_AB) = "\033[4%p1%dm";
  }
  if (Contains(Str(d, T_op), "\033[39;49m")) Num(d, T_AX) = 1;
  // "\033[m" resets all renditions and not just the colours, so such a string cannot serve to
  // restore colours alone and is dropped.
  if (Contains(Str(d, T_op), "\033[m") || Contains(Str(d, T_op), "\033[0m")) Str(d, T_op) = nullptr;
  if (Contains(Str(d, T_eA), "\033(B") || Contains(Str(d, T_as), "\033(0")) Num(d, T_G0) = 1;
  if (std::strstr(d->termname, "xterm") || std::strstr(d->termname, "rxvt")) Num(d, T_XT) = 1;
  if (Num(d, T_XT)) Num(d, T_be) = 1;
}

// An xterm-like terminal whose description names no mouse report still
// sends the X10 form; "Km@" in a termcapinfo line says it has no mouse.
void GuessMouse(Display* d) {
  // Needs the XT flag from GuessFromStrings, so it runs after it. findcap also finds a cancelled
  // "Km@", which keeps the default from undoing the user's choice.
  if (Num(d, T_XT) && !Str(d, T_Km) && !findcap("Km", 0)) Str(d, T_Km) = "\033[M";
}

void DefaultMotions(Display* d) {
  if (!Str(d, T_bl)) Str(d, T_bl) = "\007";
  if (!Str(d, T_bc)) Str(d, T_bc) = Num(d, T_bs) ? "\010" : Str(d, T_le);
  if (!Str(d, T_cr)) Str(d, T_cr) = "\r";
  if (!Str(d, T_nl)) Str(d, T_nl) = "\n";
}

// The start string of each attribute and how it is ended; an attribute
// the terminal lacks borrows a neighbour's.
void SetupAttributes(Display* d) {
  // A positive ug or sg means that switching the attribute leaves blanks on the screen, which
  // would shift the text, so these attributes are given up.
  if (Num(d, T_ug) > 0) Str(d, T_us) = Str(d, T_ue) = nullptr;
  if (Num(d, T_sg) > 0) Str(d, T_so) = Str(d, T_se) = nullptr;
  if (Num(d, T_ug) > 0 && Num(d, T_sg) > 0)
    Str(d, T_me) = Str(d, T_mb) = Str(d, T_mr) = Str(d, T_md) = Str(d, T_mh) = nullptr;

  int so_kind = 2, us_kind = 4;
  if (Str(d, T_so) && !Str(d, T_se)) {
    Msg(0, "Warning: 'so' but no 'se' capability.");
    if (Str(d, T_me))
      so_kind = 1;
    else
      Str(d, T_so) = nullptr;
  }
  if (Str(d, T_us) && !Str(d, T_ue)) {
    Msg(0, "Warning: 'us' but no 'ue' capability.");
    if (Str(d, T_me))
      us_kind = 1;
    else
      Str(d, T_us) = nullptr;
  }
  if ((Str(d, T_mh) || Str(d, T_md) || Str(d, T_mr) || Str(d, T_mb)) && !Str(d, T_me)) {
    Msg(0, "Warning: 'm?' but no 'me' capability.");
    Str(d, T_mh) = Str(d, T_md) = Str(d, T_mr) = Str(d, T_mb) = nullptr;
  }
  // Equal end strings must share one kind, as sending either ends both attributes. The comparisons
  // with me come last so that kind 1 wins when all three are the same.
  if (SameStr(Str(d, T_se), Str(d, T_ue))) so_kind = us_kind;
  if (SameStr(Str(d, T_se), Str(d, T_me))) so_kind = 1;
  if (SameStr(Str(d, T_ue), Str(d, T_me))) us_kind = 1;
  const int order[6] = {T_mh, T_us, T_md, T_mr, T_so, T_mb};
  const char kinds[6] = {1, static_cast<char>(us_kind), 1, 1, static_cast<char>(so_kind), 1};
  for (size_t i = 0; i < 6; i++) {
    d->attr_start[i] = Str(d, order[i]);
    d->attr_end_kind[i] = d->attr_start[i] ? kinds[i] : 0;
  }
  int first = -1;
  for (int i = 0; i < 6; i++)
    if (d->attr_start[static_cast<size_t>(i)]) {
      first = i;
      break;
    }
  if (first >= 0) {
    for (size_t i = 0; i < 6; i++) {
      if (d->attr_start[i]) continue;
      // Attributes before the first present one copy it; later ones copy their left neighbour,
      // which is already filled. With only us (1) and mr (3) present, slots 0 and 2 take us, and
      // slots 4 and 5 take mr.
      size_t from = static_cast<int>(i) < first ? static_cast<size_t>(first) : i - 1;
      d->attr_start[i] = d->attr_start[from];
      d->attr_end_kind[i] = d->attr_end_kind[from];
    }
  }
}

// do and sf default to nl; capabilities useless without their partner go.
void DropUnpaired(Display* d) {
  if (!Str(d, T_do)) Str(d, T_do) = Str(d, T_nl);
  if (!Str(d, T_sf)) Str(d, T_sf) = Str(d, T_nl);
  if (Num(d, T_in)) {
    Str(d, T_im) = Str(d, T_ic) = nullptr;
  } else {
    if (!Str(d, T_ei)) Str(d, T_im) = nullptr;
    // If ic is the same string as im it merely enters insert mode, so it is not kept as a separate
    // way to insert a character.
    if (SameStr(Str(d, T_ic), Str(d, T_im))) Str(d, T_ic) = nullptr;
  }
  if (!Str(d, T_ke)) Str(d, T_ks) = nullptr;
  if (!Str(d, T_VN)) Str(d, T_VR) = nullptr;
  if (!Str(d, T_ve)) Str(d, T_vs) = Str(d, T_vi) = nullptr;
  if (!Str(d, T_CE)) Str(d, T_CS) = nullptr;
}

// How the line-drawing set is switched to (S0/E0) and mapped (C0).
void SetupCharsets(Display* d) {
  if (Num(d, T_G0)) {
    if (!Str(d, T_S0)) Str(d, T_S0) = "\033(%p1%c";
    if (!Str(d, T_E0)) Str(d, T_E0) = "\033(B";
    // The set is selected by S0 itself here, so ac is removed and BuildLinedrawMap keeps the
    // identity mapping.
    Str(d, T_ac) = Str(d, T_eA) = nullptr;
  } else if (Str(d, T_ac)) {
    if (Str(d, T_as) && Str(d, T_ae)) {
      Str(d, T_S0) = Str(d, T_as);
      Str(d, T_E0) = Str(d, T_ae);
    } else {
      Str(d, T_S0) = Str(d, T_E0) = "";
    }
    Str(d, T_C0) = Str(d, T_ac);
  } else {
    if (Str(d, T_as) && Str(d, T_ae)) {
      Str(d, T_S0) = Str(d, T_as);
      Str(d, T_E0) = Str(d, T_ae);
    } else {
      Str(d, T_S0) = Str(d, T_E0) = "";
    }
    Str(d, T_C0) = nullptr;
    // Without as and ae there is no set to switch to; a non-null ac makes BuildLinedrawMap use its
    // ASCII approximations. With both present ac stays null and the bytes go through unchanged.
    if (!(Str(d, T_as) && Str(d, T_ae))) Str(d, T_ac) = "";
  }
  BuildLinedrawMap(d);
}

// A hardware status line needs ts, fs and ds together, otherwise hs is cleared. If hs remains it
// is used, unless HSTATUS_ALWAYS in hardstatusemu forces the configured emulation.
void SetupHardStatus(Display* d) {
  if (Str(d, T_ts) && Str(d, T_fs) && Str(d, T_ds)) {
    if (Num(d, T_hs) && Num(d, T_ws) < 0) Num(d, T_ws) = 0;
  } else {
    Num(d, T_hs) = 0;
  }
  d->hstatus_mode = hardstatusemu & ~HSTATUS_ALWAYS;
  if (Num(d, T_hs) && !(hardstatusemu & HSTATUS_ALWAYS)) d->hstatus_mode = HSTATUS_HS;
}

// The terminal's encoding from KJ.
void SetupEncoding(Display* d) {
  const char* kj = Str(d, T_KJ);
  if (!kj) return;
  // An unknown name leaves the display's encoding as it was.
  if (int e = FindEncoding(kj); e >= 0) d->encoding = e;
}

void MotionCosts(Display* d) {
  d->UPcost = CalcCost(Str(d, T_up));
  d->DOcost = CalcCost(Str(d, T_do));
  d->NLcost = CalcCost(Str(d, T_nl));
  d->BCcost = CalcCost(Str(d, T_bc));
  d->NDcost = CalcCost(Str(d, T_nd));
  d->CRcost = CalcCost(Str(d, T_cr));
  d->IMcost = CalcCost(Str(d, T_im));
  d->EIcost = CalcCost(Str(d, T_ei));
}

}  // namespace

// Works on the current display and returns 0, or -1 when the terminal cannot be used. The order
// matters: defaults come before pairs are dropped, costs are taken from the final strings, and the
// key table and TERMCAP text come last. caps_ready is set only after all steps that can fail.
int InitTermcap(int wi, int he) {
  Display* d = display;
  if (!ReadEntry(d) || !UsableTerminal(d)) return -1;
  ChooseSize(d, wi, he);
  GuessFromStrings(d);
  GuessMouse(d);
  if (!Num(d, T_am) || Num(d, T_xv) || Num(d, T_xn)) Num(d, T_LP) = 1;
  DefaultMotions(d);
  SetupAttributes(d);
  d->hascolor = Str(d, T_AF) || Str(d, T_AB) || Str(d, T_Sf) || Str(d, T_Sb);
  // Tests run from the richest depth down, so a direct colour flag wins even if Co is 8. A
  // terminal with Co 256 but without both AF and AB gets COLORS_16.
  d->color_depth = !d->hascolor ? 0
                   : (Num(d, T_Tc) || Num(d, T_RGB) || (Str(d, T_setrgbf) && Str(d, T_setrgbb))) ? COLORS_RGB
                   : (Num(d, T_Co) >= 256 && Str(d, T_AF) && Str(d, T_AB)) ? COLORS_256
                                                                            : COLORS_16;
  if (!Str(d, T_ZR)) Str(d, T_ZH) = nullptr;
  if (!Str(d, T_rmxx)) Str(d, T_smxx) = nullptr;
  if (Num(d, T_ut)) Num(d, T_be) = 1;
  DropUnpaired(d);
  SetupCharsets(d);

  if (!Str(d, T_pf)) Str(d, T_po) = nullptr;
  if (Str(d, T_XC) && CreateTransTable(Str(d, T_XC)) != 0) return -1;
  if (!Str(d, T_Z1)) Str(d, T_Z0) = nullptr;
  Z0width = 132;
  Z1width = 80;

  d->width = Num(d, T_co);
  d->height = Num(d, T_li);
  CheckScreenSize(0);
  SetupHardStatus(d);
  SetupEncoding(d);
  // These fallbacks, like the removal of k0 below, must come before MakeKeySeqMap, which takes its
  // sequences from the capabilities.
  if (!Str(d, T_kh)) Str(d, T_kh) = Str(d, T_AT1);
  if (!Str(d, T_kH)) Str(d, T_kH) = Str(d, T_AT7);
  MotionCosts(d);

  if (Num(d, T_AN)) d->auto_nuke = 1;
  if (Num(d, T_OL) > 0) {
    d->obuflimit = Num(d, T_OL);
    // Derived from obuflimit and out_size, so it must be set again whenever obuflimit changes.
    d->out_max_pending = d->out_size - d->obuflimit;
  }
  // One sequence can stand for one key only in the table, so a k0 equal to kSEMI is dropped in
  // favour of the latter.
  if (SameStr(Str(d, T_k0), Str(d, T_kSEMI))) Str(d, T_k0) = nullptr;

  MakeKeySeqMap();

  d->caps_ready = 1;
  MakeTermcap(0);
  return 0;
}

// Writes "cap=value:" into buf with the value escaped for termcap, and returns buf. A buffer too
// small for the name and its punctuation gets an empty string. A null s gives an empty value.
char* MakeString(const char* cap, char* buf, int buflen, const char* s) {
  char* p = buf;
  char* pmax = buf + buflen;
  size_t cl = std::strlen(cap);
  if (static_cast<int>(cl) + 3 > buflen) {
    if (buflen > 0) *buf = 0;
    return buf;
  }
  std::memcpy(p, cap, cl);
  p += cl;
  *p++ = '=';
  // One character takes at most 4 bytes, and ':' with the null needs 2 more, so stopping below 9
  // free bytes cuts a long value between characters and never inside an escape.
  for (; s && *s && pmax - p >= 9; s++) {
    unsigned char c = static_cast<unsigned char>(*s);
    switch (c) {
      case '\033':
        *p++ = '\\';
        *p++ = 'E';
        break;
      // A plain ':' would end the capability, so it is written as its octal code.
      case ':':
        std::memcpy(p, "\\072", 4);
        p += 4;
        break;
      case '^':
      case '\\':
        *p++ = '\\';
        *p++ = static_cast<char>(c);
        break;
      default:
        if (c >= 0x7f) {  // DEL too: "^?" means something else to termcap readers
          p += snprintf(p, 5, "\\%03o", c);
        } else if (c < 32) {
          *p++ = '^';
          *p++ = static_cast<char>((c + 64) & 0x7f);
        } else {
          *p++ = static_cast<char>(c);
        }
    }
  }
  *p++ = ':';
  *p = 0;
  return buf;
}

// Appends one or more complete "name...:" entries to Termcap, breaking the line first if it would
// pass 55 characters. Returns -1 if the text does not fit; a shorter entry may still fit later.
int AddCap(const char* s) {
  int n = static_cast<int>(std::strlen(s));
  if (tcLineLen + n > 55 && Termcaplen < TERMCAP_BUFSIZE - 4 - 1) {
    std::memcpy(Termcap + Termcaplen, "\\\n\t:", 4);
    Termcaplen += 4;
    tcLineLen = 0;
  }
  if (Termcaplen + n > TERMCAP_BUFSIZE - 1) {
    // One entry too many must not end the session: leave it out.
    Msg(0, "TERMCAP overflow - sorry.");
    // The line break above may have overwritten the old null, so the text is ended again here.
    Termcap[Termcaplen] = 0;
    return -1;
  }
  std::memcpy(Termcap + Termcaplen, s, static_cast<size_t>(n) + 1);
  Termcaplen += n;
  tcLineLen += n;
  return 0;
}

namespace {

// A whole entry from the user's environment replaces the built one.
bool UserTermcap() {
  const char* cap = getenv("PLEXERCAP");
  if (!cap || std::strlen(cap) >= TERMCAP_BUFSIZE) return false;
  snprintf(Termcap, sizeof Termcap, "TERMCAP=%s", cap);
  snprintf(Term, sizeof Term, "TERM=plexer");
  Termcaplen = static_cast<int>(std::strlen(Termcap));
  return true;
}

// The first of plexerterm.<terminal>, plexerterm-256color(-bce) on a
// terminal of 256 or more colours (deep; only for this system's own
// descriptions: a type the user named stays as named), plexerterm-bce and
// plexerterm that the terminal database knows, else vt100; starts TERM and
// the entry.
void ChooseTermName(const char* tname, int aflag, bool deep) {
  if (!plexerterm[0] || std::strlen(plexerterm) > MAXSTR_TERM - 3) snprintf(plexerterm, sizeof plexerterm, "%s", "plexer");
  // Tested after the default name is filled in, so an unset plexerterm counts as the system's own
  // description.
  deep = deep && std::strncmp(plexerterm, "plexer", 6) == 0;

  char name[MAXSTR_TERM];
  bool found = false;
  if (!aflag && std::strlen(plexerterm) + std::strlen(tname) < MAXSTR_TERM - 1) {
    snprintf(name, sizeof name, "%s.%s", plexerterm, tname);
    // A successful probe makes the probed entry the library's current one. The real terminal's
    // capabilities must therefore be in caps before this runs.
    found = e_tgetent(name) == 1;
  }
  if (!found && deep && nwin_default.bce > 0) {
    snprintf(name, sizeof name, "%s-256color-bce", plexerterm);
    found = e_tgetent(name) == 1;
  }
  if (!found && deep) {
    snprintf(name, sizeof name, "%s-256color", plexerterm);
    found = e_tgetent(name) == 1;
  }
  if (!found && nwin_default.bce > 0) {
    snprintf(name, sizeof name, "%s-bce", plexerterm);
    found = e_tgetent(name) == 1;
  }
  if (!found) {
    snprintf(name, sizeof name, "%s", plexerterm);
    found = e_tgetent(name) == 1;
  }
  if (!found) snprintf(name, sizeof name, "vt100");
  snprintf(Term, sizeof Term, "TERM=%s", name);
  snprintf(Termcap, sizeof Termcap, "TERMCAP=PL|%s|VT 100/ANSI X3.64 virtual terminal:", name);
  Termcaplen = static_cast<int>(std::strlen(Termcap));
  // Larger than the 55 allowed, so the first AddCap starts on a new line.
  tcLineLen = 100;
}

// The user's extra entries (termcap "out" part), one capability at a time.
void AddExtraOutcap() {
  if (!extra_outcap) return;
  std::string entry;
  for (const char* p = extra_outcap; *p; p++) {
    entry.push_back(*p);
    // An entry is handed over when its ':' arrives, so the last one needs its ':' as well.
    if (*p == ':') {
      AddCap(entry.c_str());
      entry.clear();
    }
  }
}

// What every window emulates, whatever the terminal.
void AddFixedCaps(int width, int height) {
  // The block goes in whole or not at all; the copied size includes the null.
  if (Termcaplen + static_cast<int>(sizeof TermcapConst) - 1 < TERMCAP_BUFSIZE) {
    std::memcpy(Termcap + Termcaplen, TermcapConst, sizeof TermcapConst);
    Termcaplen += static_cast<int>(sizeof TermcapConst) - 1;
  }
  char buf[TERMCAP_BUFSIZE];
  snprintf(buf, sizeof buf, "li#%d:co#%d:", height, width);
  AddCap(buf);
  AddCap("am:");
}

// Editing and scrolling where the terminal (d, may be null) can show them
// (all of them with aflag), then the modes every window has.
void AddEditingCaps(const Display* d, int aflag) {
  // Both tests give false without a display. MakeTermcap sets aflag in that case, so the full list
  // is still written.
  auto flag = [d](int i) { return d && CapFlag(d, i); };
  auto has = [d](int i) { return d && CapStr(d, i); };
  if (aflag || (force_vt && !flag(T_OP)) || flag(T_LP) || !flag(T_am)) {
    AddCap("xn:");
    AddCap("xv:");
    AddCap("LP:");
  }
  // Line insertion can also be done with a scrolling region and reverse scroll, so cs together
  // with sr is enough. With sr alone, the branch below offers only the reverse scroll.
  if (aflag || has(T_al) || has(T_AL) || (has(T_cs) && has(T_sr))) {
    AddCap("sr=\\EM:");
    AddCap("al=\\E[L:");
    AddCap("AL=\\E[%dL:");
  } else if (has(T_sr)) {
    AddCap("sr=\\EM:");
  }
  if (aflag || has(T_cs)) AddCap("cs=\\E[%i%d;%dr:");
  if (aflag || has(T_cs) || has(T_dl) || has(T_DL)) {
    AddCap("dl=\\E[M:");
    AddCap("DL=\\E[%dM:");
  }
  if (aflag || has(T_dc) || has(T_DC)) {
    AddCap("dc=\\E[P:");
    AddCap("DC=\\E[%dP:");
  }
  if (aflag || has(T_IC) || has(T_ic) || has(T_im)) {
    AddCap("im=\\E[4h:");
    AddCap("ei=\\E[4l:");
    AddCap("mi:");
    AddCap("IC=\\E[%d@:");
  }
  AddCap("ks=\\E[?1h\\E=:");
  AddCap("ke=\\E[?1l\\E>:");
  AddCap("vi=\\E[?25l:");
  AddCap("ve=\\E[34h\\E[?25h:");
  AddCap("vs=\\E[34l:");
  AddCap("ti=\\E[?1049h:");
  AddCap("te=\\E[?1049l:");
}

// Renditions, colours, character sets and the rest the terminal has.
void AddTerminalCaps(const Display* d) {
  auto has = [d](int i) { return CapStr(d, i) != nullptr; };
  // A window on a terminal of 256 or more colours is told what the
  // emulator keeps: the palette, 24-bit colours, italics.
  const bool deep = d->color_depth >= COLORS_256;
  if (has(T_us)) {
    AddCap("us=\\E[4m:");
    AddCap("ue=\\E[24m:");
  }
  if (deep) {
    AddCap("so=\\E[7m:");
    AddCap("se=\\E[27m:");
    AddCap("ZH=\\E[3m:");
    AddCap("ZR=\\E[23m:");
  } else if (has(T_so)) {
    AddCap("so=\\E[3m:");
    AddCap("se=\\E[23m:");
  }
  if (has(T_mb)) AddCap("mb=\\E[5m:");
  if (has(T_md)) AddCap("md=\\E[1m:");
  if (has(T_mh)) AddCap("mh=\\E[2m:");
  if (has(T_mr)) AddCap("mr=\\E[7m:");
  if (has(T_mb) || has(T_md) || has(T_mh) || has(T_mr)) AddCap("me=\\E[m:ms:");
  if (deep)
    AddCap("Co#256:pa#32767:AF=\\E[38;5;%dm:AB=\\E[48;5;%dm:op=\\E[39;49m:AX:");
  else if (d->hascolor)
    AddCap("Co#8:pa#64:AF=\\E[3%dm:AB=\\E[4%dm:op=\\E[39;49m:AX:");
  if (has(T_vb)) AddCap("vb=\\Eg:");
  if (CapFlag(d, T_G0)) AddCap("G0:");
  // SetupCharsets may leave S0 empty when there is no set to switch to; an S0 like that does not
  // count as line drawing support.
  if (has(T_C0) || (has(T_S0) && *CapStr(d, T_S0))) {
    AddCap("as=\\E(0:");
    AddCap("ae=\\E(B:");
    AddCap("ac=\\140\\140aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~..--++,,hhII00:");
  }
  if (has(T_po)) {
    AddCap("po=\\E[5i:");
    AddCap("pf=\\E[4i:");
  }
  if (has(T_Z0)) {
    AddCap("Z0=\\E[?3h:");
    AddCap("Z1=\\E[?3l:");
  }
  if (has(T_WS)) AddCap("WS=\\E[8;%d;%dt:");
}

// Keys: the text a key is bound to stuff, else the terminal's own
// sequence; then the capabilities after the keys (km, ko, key labels).
void AddKeyCaps(const Display* d) {
  char buf[TERMCAP_BUFSIZE];
  for (int i = T_CAPKEYS; i < T_CAPSTYLES; i++) {
    const char* cname = term[static_cast<size_t>(i)].tcname;
    if (i >= T_f0 && i <= T_fe) continue;
    if (i < T_f0) {
      int n = i - T_CAPKEYS;
      // The cursor keys have their bindings under the KMAP_AKEYS numbers, so the index is moved
      // there before the lookup.
      if (i >= T_ku && i <= T_kl) n += KMAP_AKEYS;
      const char* stuffed = nullptr;
      if (KeyBinding(n, i == T_AT1 || i == T_AT7, &stuffed)) {
        if (stuffed) {
          MakeString(cname, buf, sizeof buf, stuffed);
          AddCap(buf);
        }
        // A bound key is finished here even if it stuffs no text: its own sequence is not
        // announced, because the binding takes the key.
        continue;
      }
    }
    if (!d) continue;
    if (term[static_cast<size_t>(i)].type == T_STR && CapStr(d, i)) {
      MakeString(cname, buf, sizeof buf, CapStr(d, i));
      AddCap(buf);
    } else if (term[static_cast<size_t>(i)].type == T_FLG && CapFlag(d, i)) {
      snprintf(buf, sizeof buf, "%s:", cname);
      AddCap(buf);
    }
  }
}

}  // namespace

// Builds the texts in Term and Termcap and returns Termcap, a shared buffer that the next call
// overwrites. Without a display it describes a vt100 of 80 by 24 with aflag on.
char* MakeTermcap(int aflag) {
  Display* d = display;
  if (!d) aflag = 1;
  const char* tname = d ? d->termname : "vt100";
  int width = d ? d->width : 80, height = d ? d->height : 24;

  if (UserTermcap()) return Termcap;
  ChooseTermName(tname, aflag, d && d->color_depth >= COLORS_256);
  // Termcap readers take the first occurrence of a capability, so the user's entries go in before
  // the built-in ones in order to override them.
  AddExtraOutcap();
  AddFixedCaps(width, height);
  AddEditingCaps(d, aflag);
  if (d) AddTerminalCaps(d);
  AddKeyCaps(d);
  return Termcap;
}

// Copies one argument up to an unescaped ',' or the end, and returns its length without escapes.
// With s null it only measures; otherwise s needs that length plus 1. For "a\,b,c" it yields
// "a,b", returns 3 and leaves *pp at ",c".
int copyarg(const char** pp, char* s) {
  const char* p = *pp;
  int l = 0;
  for (; *p && *p != ','; p++, l++) {
    if (*p == '\\' && (p[1] == '\\' || p[1] == ',' || p[1] == '%')) p++;
    if (s) *s++ = *p;
  }
  if (s) *s = 0;
  *pp = p;
  return l;
}

void FreeTransTable() {
  Display* d = display;
  if (!d || !d->char_map) return;
  for (int i = 0; i < 256; i++) {
    char** t = d->char_map[i];
    if (!t) continue;
    // Each table has 257 slots: one per byte value, and slot 256 for the string given under '%'.
    for (int j = 0; j <= 256; j++) std::free(t[j]);
    std::free(t);
  }
  std::free(d->char_map);
  d->char_map = nullptr;
}

// Parses a charset letter, a template, and pairs of a character and its argument; an empty item
// (",,") starts the next charset. "B<%>,a1,b2" fills charset 0 with 'a' as "<1>" and 'b' as "<2>".
// Returns -1 when memory runs out.
int CreateTransTable(const char* s) {
  Display* d = display;
  FreeTransTable();
  d->char_map = static_cast<char***>(std::calloc(256, sizeof(char**)));
  if (!d->char_map) {
    Msg(0, "Out of memory.");
    return -1;
  }
  while (*s) {
    int cs = static_cast<unsigned char>(*s++);
    if (cs == 'B') cs = 0;
    const char* templ = s;
    int templlen = copyarg(&s, nullptr);
    if (!*s) break;
    s++;  // ','
    char** ctable = d->char_map[cs];
    if (!ctable) {
      ctable = static_cast<char**>(std::calloc(257, sizeof(char*)));
      if (!ctable) {
        Msg(0, "Out of memory.");
        FreeTransTable();
        return -1;
      }
      d->char_map[cs] = ctable;
    }
    while (*s && *s != ',') {
      int c = static_cast<unsigned char>(*s++);
      const char* arg = s;
      int arglen = copyarg(&s, nullptr);
      if (c == '%') {
        char* v = static_cast<char*>(std::malloc(static_cast<size_t>(arglen) + 1));
        if (!v) {
          Msg(0, "Out of memory.");
          FreeTransTable();
          return -1;
        }
        // The '%' entry is stored as given, without the template.
        copyarg(&arg, v);
        std::free(ctable[256]);
        ctable[256] = v;
      } else {
        // One byte more than the argument, for the null that copyarg writes; the resize then
        // removes it.
        std::string a(static_cast<size_t>(arglen) + 1, '\0');
        copyarg(&arg, a.data());
        a.resize(static_cast<size_t>(arglen));
        std::string out;
        out.reserve(static_cast<size_t>(templlen) + a.size());
        for (const char* t = templ; *t && *t != ','; t++) {
          // templ still points at the raw text, since copyarg only measured it, so the escapes are
          // resolved here and "\%" gives a literal '%'.
          if (*t == '\\' && (t[1] == '\\' || t[1] == ',' || t[1] == '%')) {
            out.push_back(*++t);
          } else if (*t == '%') {
            out += a;
          } else {
            out.push_back(*t);
          }
        }
        char* v = SaveStrn(out.c_str(), out.size());
        // If a character is listed twice, the later definition replaces the earlier one.
        std::free(ctable[c]);
        ctable[c] = v;
      }
      if (*s == ',') s++;
    }
    if (*s == ',') s++;
  }
  return 0;
}

// Stores skip o, counted in 2-byte units, for position i of the record whose sequence starts at p.
// The skip bytes follow the sequence, hence p[-1] + i.
void setseqoff(unsigned char* p, int i, int o) {
  if (o < 256) {
    p[p[-1] + i] = static_cast<unsigned char>(o);
    return;
  }
  // Too far for one byte: point at the farthest record still reachable.
  int best = 0, off = 0;
  unsigned char* q = p;
  while (off + (2 * q[-1] + 4) / 2 < 256 && off + (2 * q[-1] + 4) / 2 < o) {
    off += (2 * q[-1] + 4) / 2;
    q += 2 * q[-1] + 4;
    best = off;
  }
  p[p[-1] + i] = static_cast<unsigned char>(best);
}

// Scans for the first record not below seq and returns 0 for an exact match, 1 for a greater one,
// and -1 if there is none. sp points at the sequence, three bytes into the record; after -1 it
// marks where a new last record would go.
int findseq_ge(const char* seq, int k, unsigned char** sp) {
  Display* d = display;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(seq);
  for (int o = 0; o < d->keyseq_used; o += 2 * d->keyseq_map[o + 2] + 4) {
    unsigned char* p = d->keyseq_map + o + 3;
    int c = CompareSeq(p, p[-1], s, k);
    if (c >= 0) {
      *sp = p;
      return c == 0 ? 0 : 1;
    }
  }
  *sp = d->keyseq_map ? d->keyseq_map + d->keyseq_used + 3 : nullptr;
  return -1;
}

// Inserts seq at its sorted place with nr as its key number, or just replaces the number if seq is
// already there. nr is stored in two bytes, high byte first. Returns -1 for a bad length or no
// memory.
int addmapseq(const char* seq, int k, int nr) {
  Display* d = display;
  if (k <= 0 || k > MAXKEYSEQ) return -1;
  unsigned char* p;
  int j = findseq_ge(seq, k, &p);
  if (j == 0) {
    p[-3] = static_cast<unsigned char>(nr >> 8);
    p[-2] = static_cast<unsigned char>(nr);
    return 0;
  }
  // Kept as an offset because realloc may move the table and leave p dangling.
  int at = j < 0 ? d->keyseq_used : static_cast<int>(p - 3 - d->keyseq_map);
  int need = 2 * k + 4;
  // Grows by one step of 256, which is enough as long as 2 * MAXKEYSEQ + 4 does not exceed 256.
  if (d->keyseq_size - d->keyseq_used < need) {
    unsigned char* nm = static_cast<unsigned char*>(std::realloc(d->keyseq_map, static_cast<size_t>(d->keyseq_size + 256)));
    if (!nm) return -1;
    d->keyseq_map = nm;
    d->keyseq_size += 256;
  }
  ResetMatcher(d);
  unsigned char* r = d->keyseq_map + at;
  std::memmove(r + need, r, static_cast<size_t>(d->keyseq_used - at));
  r[0] = static_cast<unsigned char>(nr >> 8);
  r[1] = static_cast<unsigned char>(nr);
  r[2] = static_cast<unsigned char>(k);
  std::memcpy(r + 3, seq, static_cast<size_t>(k));
  std::memset(r + 3 + k, 0, static_cast<size_t>(k) + 1);
  d->keyseq_used += need;
  if (!batch_remap) FixSkips(d);
  ResetMatcher(d);
  return 0;
}

// Removes the record of an exactly matching sequence and closes the gap. The distances between the
// remaining records change, so the skips are made anew.
int remmapseq(const char* seq, int k) {
  Display* d = display;
  if (k <= 0 || k > MAXKEYSEQ) return -1;
  unsigned char* p;
  if (findseq_ge(seq, k, &p) != 0) return -1;
  int at = static_cast<int>(p - 3 - d->keyseq_map);
  int size = 2 * k + 4;
  std::memmove(d->keyseq_map + at, d->keyseq_map + at + size, static_cast<size_t>(d->keyseq_used - at - size));
  d->keyseq_used -= size;
  FixSkips(d);
  ResetMatcher(d);
  return 0;
}

// Rebuilds the table from the bound keys, reusing its buffer. If two keys have the same sequence
// the one added later wins, so the extended keys override the terminal's.
void MakeKeySeqMap() {
  Display* d = display;
  d->keyseq_used = 0;
  batch_remap = true;
  for (int i = 0; i < KMAP_KEYS; i++) remap(i, 1);
  for (int i = KMAPSIZE; i < KMAPSIZE + KeyMapExtCount(); i++) remap(i, 1);
  batch_remap = false;
  FixSkips(d);
  ResetMatcher(d);
}

// Brings the table in line with key n's bindings. With add set, a bound key is entered; without
// it, the sequence is removed only once KeyBound finds no binding left. Returns 0 if there was
// nothing to do.
int remap(int n, int add) {
  Display* d = display;
  const char* seq;
  int len, flags;
  if (!KeySequence(d, n, &seq, &len, &flags)) return 0;
  bool mapped = KeyBound(n, seq, len);
  if (add && mapped) return addmapseq(seq, len, n | flags);
  if (!add && !mapped) return remmapseq(seq, len);
  return 0;
}

// Timer callback for a key sequence that stayed incomplete. It sets the current display first, as
// KeySeqTimeout takes no argument to say which one is meant.
void disp_map_fn(Event*, void* data) {
  display = static_cast<Display*>(data);
  KeySeqTimeout();
}
