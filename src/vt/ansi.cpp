// The parser: every byte a window's program writes runs through this state
// machine.  Plain text takes a fast path; everything else is dispatched to
// the emulation operations.
#include "vt/ansi.h"

#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <string>

#include <unistd.h>

#include "core/base64.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/sched.h"
#include "core/settings.h"
#include "display/layer.h"
#include "vt/emulate.h"
#include "vt/encoding.h"
#include "vt/encodings.h"
#include "vt/frame.h"
#include "vt/notice.h"
#include "vt/resize.h"
#include "vt/winmem.h"
#include "windows/window.h"

const char* const state_t_string[9] = {"LIT",  "ESC",     "ASTR",    "STRESC", "CSI",
                                       "PRIN", "PRINESC", "PRINCSI", "PRIN4"};
const char* const string_t_string[8] = {"NONE", "DCS", "OSC", "APC", "PM", "AKA", "GM", "STATUS"};

namespace {

inline AnsiState State() { return AnsiState(curr->state); }
inline void SetState(AnsiState s) { curr->state = int(s); }
inline bool IsUtf8() { return curr->layer.encoding == UTF8; }

// The intermediates of CSI ? ... $ p (DECRQM for a private mode).
constexpr int kPrivateQuery = ('?' << 8) | '$';

// What a dispatch step asks the byte loop to do next.
enum class Step : unsigned char { Next, Again, Hold };

void StartCsi() {
  curr->nargs = 0;
  curr->arg_colon = 0;
  curr->intermediate = 0;
  curr->args[0] = 0;
  SetState(AnsiState::CSI);
}

// Adds a decoded character to the string buffer; UTF-8 windows keep their
// strings in UTF-8.
void StringCharU(int c) {
  if (c < 0x80 || !IsUtf8()) {
    StringChar(c & 0xff);
    return;
  }
  char b[UTF8_MAX];
  int l = ToUtf8(b, c);
  for (int i = 0; i < l && State() == AnsiState::ASTR; i++) StringChar(static_cast<unsigned char>(b[i]));
}

void PrintCharU(int c) {
  if (c < 0x80 || !IsUtf8()) {
    PrintChar(c & 0xff);
    return;
  }
  char b[UTF8_MAX];
  int l = ToUtf8(b, c);
  for (int i = 0; i < l; i++) PrintChar(static_cast<unsigned char>(b[i]));
}

// A combining character joins the cell before the cursor.
void CombineWithPrevious(int c) {
  int ox = curr->layer.x - 1, oy = curr->layer.y;
  // Without wrap the last character written on the last column is the one
  // under the cursor.
  if (!curr->wrap && curr->layer.x == cols - 1) ox = cols - 1;
  if (ox < 0) {
    ox = cols - 1;
    if (oy > 0) oy--;
  }
  if (ox > cols - 1) ox = cols - 1;
  mline* ml = &curr->lines[oy];
  if (ox > 0 && ml->image[ox] == 0xff && ml->font[ox] == 0xff) ox--;  // right half
  mchar omc = CellAt(ml, ox);
  if (ox + 1 < cols && ml->image[ox + 1] == 0xff && ml->font[ox + 1] == 0xff) omc.dw_second = 0xff;
  utf8_handle_comb(c, &omc);
  MFixLine(curr, oy, &omc);
  ml = &curr->lines[oy];
  ml->image[ox] = omc.image;
  ml->font[ox] = omc.font;
  if (ml->fontx != null) ml->fontx[ox] = omc.fontx;
  LPutChar(&curr->layer, &omc, ox, oy);
  LGotoPos(&curr->layer, curr->layer.x, curr->layer.y);
}

// A character for the screen (state LIT, step 4 on).  May turn it into a
// control character to be processed again.
Step PutCharacter(int& c) {
  const bool utf8 = IsUtf8();
  int font;
  if (curr->mbcs) {
    font = curr->rend.font;
  } else if (c >= 0x80 && curr->gr && !utf8) {
    font = (curr->gr == 2 && !curr->single_shift) ? curr->font_gr_locked : curr->font_gr;
  } else {
    font = curr->font_gl;
  }
  curr->rend.font = static_cast<unsigned char>(font);

  if (utf8) {
    if (font == '0') {
      c = recode_char(c, 1, '0');
      curr->rend.font = 0;
    }
    if (c >= 0x1100 && utf8_isdouble(c)) curr->mbcs = 0xff;
    if (c >= 0x300 && utf8_iscomb(c)) {
      CombineWithPrevious(c);
      return Step::Next;
    }
  } else if (font == 'I' && curr->layer.encoding == ENC_SJIS &&
             (curr->mbcs || (c >= 0x81 && c <= 0x9f) || (c >= 0xe0 && c <= 0xef))) {
    // Shift JIS: a lead byte waits; the pair is stored as JIS X 0208.
    if (!curr->mbcs) {
      curr->mbcs = c;
      return Step::Next;
    }
    int jis = SjisToJis(curr->mbcs, c);
    curr->mbcs = 0;
    if (jis < 0) return Step::Again;
    curr->rend.font = 2;
    c = jis >> 8;
    curr->mbcs = jis & 0xff;
  } else if (font >= 1 && font <= 31 && !(font == FONT_GBK && c == 0x80 && !curr->mbcs)) {
    // Two-byte sets: the first byte waits for the second.
    if (c == ' ') {
      curr->rend.font = 0;
    } else {
      int b = c;
      if (curr->gr && font != 24 && font != 25) b &= 0x7f;
      if (!curr->mbcs) {
        curr->mbcs = b;
        return Step::Next;
      }
      if (b == 0x7f) {
        curr->mbcs = 0;
        return Step::Next;
      }
      if (b < 0x20) {
        curr->mbcs = 0;
        c = b;
        return Step::Again;
      }
      c = curr->mbcs;
      if (curr->gr) c &= 0x7f;
      curr->mbcs = b;
    }
  } else {
    // GBK's lone 0x80 is the euro sign of its default font.
    if (font == FONT_GBK) font = curr->rend.font = 0;
    if (font == '<' && c > 0x1f) {
      curr->rend.font = 0;
      c |= 0x80;
    } else if (curr->gr && c == 0x80 && font == 0 && curr->layer.encoding == ENC_GBK) {
      c = 0xa4;
    } else if (curr->gr) {
      c &= 0x7f;
      if (c < 0x20) return Step::Again;
    }
  }
  if (c == 0x7f) {
    curr->mbcs = 0;
    return Step::Next;
  }

  int x = curr->layer.x, y = curr->layer.y;
  // A wrap left pending when autowrap was turned off never happens.
  if (x == cols && !curr->wrap) x = cols - 1;
  if (curr->mbcs) {
    // A pair never starts on the last column: it wraps (or moves left) so
    // that both halves fit.
    if (cols < 2) {
      curr->mbcs = 0;
    } else if (x == cols - 1) {
      if (curr->wrap)
        x = cols;
      else
        x = cols - 2;
    }
  }
  curr->rend.image = static_cast<unsigned char>(c & 0xff);
  if (utf8) {
    curr->rend.font = static_cast<unsigned char>(c >> 8);
    curr->rend.fontx = static_cast<unsigned char>(c >> 16);
  }
  curr->rend.dw_second = static_cast<unsigned char>(curr->mbcs);
  Layer* l = &curr->layer;
  if (x < cols - 1) {
    if (curr->insert) {
      SaveLineToOld(y);
      bool split = MInsChar(curr, &curr->rend, x, y);
      LInsChar(l, &curr->rend, x, y, &mline_old);
      if (split) RedrawSplit(y, x - 1, cols - 1);
    } else {
      bool split = MPutChar(curr, &curr->rend, x, y);
      LPutChar(l, &curr->rend, x, y);
      if (split) RedrawSplit(y, x - 1, x + 2);
    }
    x++;
  } else if (x == cols - 1) {
    bool split = MPutChar(curr, &curr->rend, x, y);
    LPutChar(l, &curr->rend, x, y);
    if (split) RedrawSplit(y, x - 1, x);
    if (curr->wrap) x++;
  } else {
    bool split = MWrapChar(curr, &curr->rend, y, curr->top, curr->bottom, curr->insert);
    LWrapChar(l, &curr->rend, y, curr->top, curr->bottom, curr->insert);
    if (y != curr->bottom && y != rows - 1) y++;
    if (split) RedrawSplit(y, 0, curr->insert ? cols - 1 : 2);
    x = 1;
  }
  if (curr->mbcs) {
    x++;
    if (x > cols || (!curr->wrap && x > cols - 1)) x = curr->wrap ? cols : cols - 1;
    curr->mbcs = 0;
    curr->rend.dw_second = 0;
  }
  l->x = x;
  l->y = y;
  curr->rend.fontx = 0;
  if (utf8) curr->rend.font = curr->font_gl;
  if (curr->single_shift) {
    curr->font_gl = static_cast<unsigned char>(curr->charsets[curr->gl_set]);
    curr->font_gr = static_cast<unsigned char>(curr->charsets[curr->gr_set]);
    curr->rend.font = curr->font_gl;
    LSetRendition(l, &curr->rend);
    curr->single_shift = 0;
  }
  return Step::Next;
}

Step DoLit(int& c) {
  if (curr->mbcs && (c <= 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0 && curr->c1)))
    curr->mbcs = 0;
  if (c < 0x20) {
    if (c == 0x1b) {
      curr->intermediate = 0;
      SetState(AnsiState::ESC);
      if (curr->aka_line < 0) curr->aka_line = 0;
    } else {
      Special(c);
    }
    return Step::Next;
  }
  if (c >= 0x80 && c < 0xa0 && curr->c1 && (IsUtf8() || (curr->font_gr & 0xf0) != 0x20)) {
    switch (c) {
      case 0x84:  // IND
      case 0x85:  // NEL
      case 0x88:  // HTS
      case 0x8d:  // RI
      case 0x8e:  // SS2
      case 0x8f:  // SS3
        DoESC(c ^ 0xc0, 0);
        break;
      case 0x90:  // DCS
        StringStart(StringType::DCS);
        break;
      case 0x9b:  // CSI
        StartCsi();
        if (curr->aka_line < 0) curr->aka_line = 0;
        break;
      default:
        break;
    }
    return Step::Next;
  }
  curr->last_char = c;
  return PutCharacter(c);
}

Step DoEscState(int c) {
  switch (c) {
    case '[':
      StartCsi();
      return Step::Next;
    case ']':
      StringStart(StringType::OSC);
      return Step::Next;
    case '_':
      StringStart(StringType::APC);
      return Step::Next;
    case 'P':
      StringStart(StringType::DCS);
      return Step::Next;
    case '^':
      StringStart(StringType::PM);
      return Step::Next;
    case '!':
      StringStart(StringType::GM);
      return Step::Next;
    case '"':
    case 'k':
      StringStart(StringType::AKA);
      return Step::Next;
    default:
      break;
  }
  // Controls inside the sequence are executed and the sequence goes on.
  if (Special(c)) return Step::Next;
  if (c >= 0x20 && c <= 0x2f) {
    if (!curr->intermediate)
      curr->intermediate = c;
    else if (curr->intermediate == '$')
      curr->intermediate = 0x2400 | c;
    else
      curr->intermediate = -1;
    return Step::Next;
  }
  SetState(AnsiState::LIT);
  if (c >= 0x30 && c <= 0x7e) {
    DoESC(c, curr->intermediate);
    return Step::Next;
  }
  return Step::Again;
}

Step DoCsiState(int c) {
  if (c >= '0' && c <= '9') {
    if (curr->nargs < MAXARGS) {
      int& v = curr->args[curr->nargs];
      if (v < 100000000) v = 10 * v + (c - '0');
    }
    return Step::Next;
  }
  if (c == ';' || c == ':') {
    if (curr->nargs < MAXARGS && ++curr->nargs < MAXARGS) {
      curr->args[curr->nargs] = 0;
      if (c == ':') curr->arg_colon |= uint64_t{1} << curr->nargs;
    }
    return Step::Next;
  }
  if (Special(c)) return Step::Next;
  if (c >= 0x40 && c <= 0x7e) {
    if (curr->nargs < MAXARGS) curr->nargs++;
    SetState(AnsiState::LIT);
    DoCSI(c, curr->intermediate);
    return Step::Next;
  }
  if ((c >= 0x20 && c <= 0x2f) || (c >= 0x3c && c <= 0x3f)) {
    curr->intermediate = curr->intermediate == '?' && c == '$' ? kPrivateQuery : curr->intermediate ? -1 : c;
    return Step::Next;
  }
  SetState(AnsiState::LIT);
  return Step::Again;
}

// Ends a string; a message shown by it holds back the rest of the output
// while a display shows that message.
Step EndString() {
  if (StringEnd() == -1 && WMessageShown(curr)) return Step::Hold;
  return Step::Next;
}

Step DoAstr(int c) {
  if (c == 0) return Step::Next;
  if (c == 0x1b) {
    SetState(AnsiState::STRESC);
    return Step::Next;
  }
  if (StringType(curr->string_type) == StringType::OSC && c < 0x20 && c != 0x05) {
    // Clipboard text ended by anything but BEL (or ST) was cut short.
    if (curr->clip_state == CLIP_COLLECT && c != 0x07) curr->clip_state = CLIP_DROP;
    return EndString();
  }
  if (c == 0x9c && curr->c1) return EndString();
  StringCharU(c);
  return Step::Next;
}

Step DoStrEsc(int c) {
  if (c == '\\') return EndString();
  if (c == 0x1b) {
    StringChar(0x1b);
    return Step::Next;
  }
  SetState(AnsiState::ASTR);
  StringChar(0x1b);
  // The buffer may have overflowed on the ESC: c is then plain text.
  if (State() != AnsiState::ASTR) return Step::Again;
  StringCharU(c);
  return Step::Next;
}

Step Dispatch(int& c) {
  switch (State()) {
    case AnsiState::LIT:
      return DoLit(c);
    case AnsiState::ESC:
      return DoEscState(c);
    case AnsiState::CSI:
      return DoCsiState(c);
    case AnsiState::ASTR:
      return DoAstr(c);
    case AnsiState::STRESC:
      return DoStrEsc(c);
    case AnsiState::PRIN:
      if (c == 0x1b)
        SetState(AnsiState::PRINESC);
      else
        PrintCharU(c);
      return Step::Next;
    case AnsiState::PRINESC:
      if (c == '[') {
        SetState(AnsiState::PRINCSI);
      } else {
        PrintChar(0x1b);
        PrintCharU(c);
        SetState(AnsiState::PRIN);
      }
      return Step::Next;
    case AnsiState::PRINCSI:
      if (c == '4') {
        SetState(AnsiState::PRIN4);
      } else {
        PrintChar(0x1b);
        PrintChar('[');
        PrintCharU(c);
        SetState(AnsiState::PRIN);
      }
      return Step::Next;
    case AnsiState::PRIN4:
      if (c == 'i') {
        PrintFlush();
        WPrintEnd(curr);
        SetState(AnsiState::LIT);
      } else {
        PrintChar(0x1b);
        PrintChar('[');
        PrintChar('4');
        PrintCharU(c);
        SetState(AnsiState::PRIN);
      }
      return Step::Next;
  }
  SetState(AnsiState::LIT);
  return Step::Next;
}

// Bytes the fast path may store directly in a window without UTF-8.
inline bool PlainByte(int c) {
  if (c < 0x20 || c == 0x7f) return false;
  if (c < 0x80) return true;
  return !curr->gr && (c >= 0xa0 || !curr->c1);
}

// Length of the run of plain text at s that the fast path can store at once,
// or 0 when the byte loop must take the next byte.
int FastRun(const unsigned char* s, int n) {
  if (State() != AnsiState::LIT || curr->mbcs || curr->single_shift || curr->insert) return 0;
  int room = cols - 1 - curr->layer.x;
  if (room <= 0) return 0;
  int font = curr->rend.font;
  if (IsUtf8()) {
    if (font != 0 || curr->decode_state) return 0;
    return AsciiRun(reinterpret_cast<const char*>(s), n < room ? n : room);
  }
  if (!(font == 0 || (font & 0x60)) || font == 'I' || font == '<') return 0;
  int lim = n < room ? n : room;
  int i = AsciiRun(reinterpret_cast<const char*>(s), lim);
  while (i < lim && PlainByte(s[i])) i++;
  return i;
}

}  // namespace

void ResetAnsiState(Window* p) {
  p->state = int(AnsiState::LIT);
  p->string_type = int(StringType::NONE);
  p->clip_state = CLIP_NONE;
  std::string().swap(p->clip_text);
}

void WriteString(Window* wp, const char* buf, int len) {
  if (!wp || !buf || len <= 0) return;
  if (wp->log) WLogString(wp, buf, len);
  if (wp->silence) {
    SetTimeout(&wp->silence_event, (wp->silence_wait < 2000000 ? wp->silence_wait : 2000000) * 1000);
    evenq(&wp->silence_event);
  }
  if (wp->monitor == 1) wp->monitor = 2;
  if (!wp->lines || wp->layer.width <= 0 || wp->layer.height <= 0) return;

  curr = wp;
  cols = wp->layer.width;
  rows = wp->layer.height;
  DeferCursor defer(&wp->layer);
  const auto* s = reinterpret_cast<const unsigned char*>(buf);
  const unsigned char* end = s + len;
  const bool utf8 = IsUtf8();
  while (s < end) {
    if (!curr->mbcs) curr->rend.font = curr->font_gl;
    AnsiState st = State();
    if (st == AnsiState::LIT) {
      if (int run = FastRun(s, int(end - s)); run > 0) {
        int x = curr->layer.x, y = curr->layer.y;
        const char* t = reinterpret_cast<const char*>(s);
        bool split = MPutStr(curr, t, run, &curr->rend, x, y);
        LPutStr(&curr->layer, t, run, &curr->rend, x, y);
        if (split) RedrawSplit(y, x - 1, x + run);
        curr->layer.x = x + run;
        curr->last_char = s[run - 1];
        s += run;
        continue;
      }
      if (*s == 0x1b && s + 1 < end && s[1] == '[' && !curr->decode_state) {
        // ESC [ in one step: the start of most sequences.
        curr->mbcs = 0;
        if (curr->aka_line < 0) curr->aka_line = 0;
        StartCsi();
        s += 2;
        continue;
      }
    } else if (st == AnsiState::CSI && !curr->decode_state) {
      // The arguments of a control sequence, without a dispatch per digit;
      // the one being read stays in a register.
      int n = curr->nargs;
      int v = n < MAXARGS ? curr->args[n] : 0;
      uint64_t colon = curr->arg_colon;
      while (s < end) {
        unsigned d = unsigned(*s) - '0';
        if (d <= 9) {
          if (v < 100000000) v = 10 * v + int(d);
        } else if (*s == ';' || *s == ':') {
          if (n < MAXARGS) {
            curr->args[n] = v;
            if (++n < MAXARGS && *s == ':') colon |= uint64_t{1} << n;
          }
          v = 0;
        } else {
          break;
        }
        s++;
      }
      if (n < MAXARGS) curr->args[n] = v;
      curr->nargs = n;
      curr->arg_colon = colon;
      if (s == end) break;
      if (*s >= 0x40 && *s <= 0x7e) {
        // The final byte, as the CSI state takes it.
        int f = *s++;
        if (curr->nargs < MAXARGS) curr->nargs++;
        SetState(AnsiState::LIT);
        DoCSI(f, curr->intermediate);
        if (!curr) {
          defer.Dismiss();
          return;
        }
        continue;
      }
    }
    int c = *s++;
    if (utf8 && (c >= 0x80 || curr->decode_state)) {
      c = FromUtf8(c, &curr->decode_state);
      if (c == -1) continue;
      if (c == -2) {
        c = UCS_REPL;
        s--;  // the byte that broke the sequence starts anew
      }
    }
    Step step;
    // "Again" re-runs the character in the state the last step left; each
    // such step ends in a state that consumes it, so this loop is short.
    for (int guard = 0; (step = Dispatch(c)) == Step::Again && guard < 4; guard++) {
    }
    if (!curr) {  // the window went away (out of memory on a resize)
      defer.Dismiss();
      return;
    }
    if (step == Step::Hold) {
      int rest = int(end - s);
      if (rest > IOSIZE) rest = IOSIZE;
      memmove(curr->held_buf, s, rest);  // s may point into held_buf itself
      curr->held_len = rest;
      return;
    }
  }
  if (!printcmd && State() == AnsiState::PRIN) PrintFlush();
}

int Special(int c) {
  switch (c) {
    case '\b':
      BackSpace();
      return 1;
    case '\r':
      Return();
      return 1;
    case '\n':
    case 0x0b:  // VT
    case 0x0c:  // FF
      if (curr->aka_line) FindAKA();
      LineFeed(0);
      return 1;
    case '\007':
      WBell(curr, visual_bell);
      return 1;
    case '\t':
      ForwardTab();
      return 1;
    case 0x0f:  // SI
      MapCharset(0);
      return 1;
    case 0x0e:  // SO
      MapCharset(1);
      return 1;
    default:
      return 0;
  }
}

void DoESC(int c, int intermediate) {
  Layer* l = &curr->layer;
  switch (intermediate) {
    case 0:
      switch (c) {
        case '7':  // DECSC
          SaveCursor();
          break;
        case '8':  // DECRC
          RestoreCursor();
          break;
        case '=':  // DECKPAM
          curr->keypad = 1;
          LKeypadMode(l, 1);
          WNewAutoFlow(curr, 0);
          break;
        case '>':  // DECKPNM
          curr->keypad = 0;
          LKeypadMode(l, 0);
          WNewAutoFlow(curr, 1);
          break;
        case 'D':  // IND
          LineFeed(0);
          break;
        case 'E':  // NEL
          LineFeed(1);
          break;
        case 'H':  // HTS
          if (l->x < cols) curr->tabs[l->x] = 1;
          break;
        case 'M':  // RI
          ReverseLineFeed();
          break;
        case 'N':  // SS2
        case 'O': {  // SS3
          int g = c == 'N' ? 2 : 3;
          int set = curr->charsets[g];
          if (set == curr->charsets[curr->gl_set] && set == curr->charsets[curr->gr_set]) {
            curr->single_shift = 0;
          } else {
            curr->single_shift = g;
            curr->font_gl = curr->font_gr = static_cast<unsigned char>(set);
          }
          break;
        }
        case 'Z':  // DECID
          Report("\033[?%d;%dc", 1, 2);
          break;
        case 'c':  // RIS
          ClearScreen();
          ResetWindow(curr);
          LKeypadMode(l, 0);
          LCursorkeysMode(l, 0);
          LMouseMode(l, 0);
          LCursorVisibility(l, 0);
          LCursorShape(l, 0);
          LSetRendition(l, &curr->rend);
          WNewAutoFlow(curr, 1);
          LGotoPos(l, l->x, l->y);
          break;
        case 'g':  // visual bell
          WBell(curr, 1);
          break;
        case 'n':  // LS2
          MapCharset(2);
          break;
        case 'o':  // LS3
          MapCharset(3);
          break;
        case '|':  // LS3R
          MapCharsetR(3);
          break;
        case '}':  // LS2R
          MapCharsetR(2);
          break;
        case '~':  // LS1R
          MapCharsetR(1);
          break;
        default:
          break;
      }
      break;
    case '#':
      if (c == '8') FillWithEs();  // DECALN
      break;
    case '(':
    case ')':
    case '*':
    case '+':  // SCS: one-byte sets into G0..G3
      DesignateCharset(c, intermediate - '(');
      break;
    case '$':  // two-byte set into G0
      DesignateCharset(c & 037, 0);
      break;
    case 0x2428:
    case 0x2429:
    case 0x242a:
    case 0x242b:  // two-byte sets into G0..G3
      DesignateCharset(c & 037, intermediate - 0x2428);
      break;
    default:
      break;
  }
}

namespace {

void SetCursorVisibility() {
  LCursorVisibility(&curr->layer, curr->cursor_invisible ? -1 : curr->cursor_very_visible);
}

// Private modes (CSI ? ... h / l).
void PrivateModes(int on) {
  Layer* l = &curr->layer;
  for (int i = 0; i < curr->nargs; i++) {
    int a = curr->args[i];
    switch (a) {
      case 1:  // DECCKM
        curr->cursorkeys = on;
        LCursorkeysMode(l, on);
        WNewAutoFlow(curr, !on);
        break;
      case 2:  // DECANM: back to ASCII everywhere
        if (on && curr->layer.encoding == 0) {
          for (int& g : curr->charsets) g = 0;
          curr->font_gl = curr->font_gr = 0;
          curr->gl_set = 0;
          curr->gr_set = 2;
          curr->single_shift = 0;
        }
        break;
      case 3:  // DECCOLM
        WChangeSize(curr, on ? Z0width : Z1width, curr->layer.height);
        if (!curr) return;
        cols = curr->layer.width;
        rows = curr->layer.height;
        break;
      case 5:  // DECSCNM
        if (on != curr->reverse_video) WReverseVideo(curr, on);
        curr->reverse_video = on;
        break;
      case 6:  // DECOM
        curr->origin = on;
        l->x = 0;
        l->y = on ? curr->top : 0;
        LGotoPos(l, l->x, l->y);
        break;
      case 7:  // DECAWM
        curr->wrap = on;
        break;
      case 9:
        curr->mouse = on ? 9 : 0;
        LMouseMode(l, curr->mouse);
        break;
      case 25:  // DECTCEM
        curr->cursor_invisible = !on;
        SetCursorVisibility();
        break;
      case 47:
      case 1047:
      case 1049:
        if (!use_altscreen) break;
        if (on)
          EnterAltScreen(curr);
        else
          LeaveAltScreen(curr);
        if (!curr->lines) {  // killed for lack of memory
          curr = nullptr;
          return;
        }
        if (a == 47 && !on) curr->saved_on = 0;
        cols = curr->layer.width;
        rows = curr->layer.height;
        if (!FrameOpen(curr)) LRefreshAll(l, 0);  // a frame's end draws the difference
        LGotoPos(l, l->x, l->y);
        break;
      case 1000:
      case 1001:
      case 1002:
      case 1003:
        curr->mouse = on ? a : 0;
        LMouseMode(l, curr->mouse);
        break;
      case 1004:  // focus in and out as ESC [ I and ESC [ O
        curr->focus_events = on;
        LMouseMode(l, curr->mouse);
        break;
      case 1005:  // the form of mouse reports
      case 1006:
      case 1015:
        if (on)
          curr->mouse_encoding = a;
        else if (curr->mouse_encoding == a)
          curr->mouse_encoding = 0;
        break;
      case 2004:  // pastes come between ESC [ 200 ~ and ESC [ 201 ~
        curr->bracketed_paste = on;
        break;
      case 2026:  // synchronized output
        SetFrameMode(curr, on);
        break;
      default:
        break;
    }
  }
}

// DECRQM for a private mode: 1 set, 2 reset, 0 not known.
void ReportPrivateMode(int a) {
  Window* p = curr;
  int on = -1;
  switch (a) {
    case 1: on = p->cursorkeys; break;
    case 5: on = p->reverse_video; break;
    case 6: on = p->origin; break;
    case 7: on = p->wrap; break;
    case 9: case 1000: case 1001: case 1002: case 1003: on = p->mouse == a; break;
    case 25: on = !p->cursor_invisible; break;
    case 1004: on = p->focus_events; break;
    case 1005: case 1006: case 1015: on = p->mouse_encoding == a; break;
    case 2004: on = p->bracketed_paste; break;
    case 2026: on = FrameOpen(p); break;
    default: break;
  }
  Report("\033[?%d;%d$y", a, on < 0 ? 0 : on ? 1 : 2);
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// REP: the last printed character n more times.  Beyond a screenful the
// screen only scrolls, so whole rows past that are not printed.
void Repeat(int n) {
  int c = curr->last_char;
  if (c < 0 || (IsUtf8() && c >= 0x300 && utf8_iscomb(c))) return;
  if (!curr->wrap && n > cols) n = cols;
  const int screen = cols * rows;
  if (n > screen + cols) n = screen + (n - screen) % cols;
  for (int i = 0; i < n; i++) {
    int ch = c;
    PutCharacter(ch);
  }
}

}  // namespace

void DoCSI(int c, int intermediate) {
  if (curr->nargs > MAXARGS) curr->nargs = MAXARGS;
  // Arguments past the last one given read as 0.
  for (int i = curr->nargs; i < 3; i++) curr->args[i] = 0;
  int a1 = curr->args[0], a2 = curr->args[1];
  Layer* l = &curr->layer;
  if (intermediate == '?') {
    if (c == 'h' || c == 'l') PrivateModes(c == 'h');
    return;
  }
  if (intermediate == kPrivateQuery) {
    if (c == 'p') ReportPrivateMode(a1);
    return;
  }
  if (intermediate == '>') {
    if (c == 'c' && a1 == 0) Report("\033[>%d;%d;0c", 80, nversion);  // secondary DA
    return;
  }
  if (intermediate == ' ') {
    if (c == 'q' && a1 <= 6) {  // DECSCUSR
      curr->cursor_shape = a1;
      LCursorShape(l, a1);
    }
    return;
  }
  if (intermediate) return;
  switch (c) {
    case 'H':  // CUP
    case 'f': {  // HVP
      int y = a1 < 1 ? 1 : a1;
      int x = a2 < 1 ? 1 : a2;
      if (curr->origin) {
        y += curr->top;
        if (y > curr->bottom + 1) y = curr->bottom + 1;
      }
      if (y > rows) y = rows;
      if (x > cols) x = cols;
      l->x = x - 1;
      l->y = y - 1;
      LGotoPos(l, l->x, l->y);
      if (curr->aka_line) curr->aka_line = l->y + 1;
      break;
    }
    case 'A':  // CUU
      CursorUp(a1 ? a1 : 1);
      break;
    case 'B':  // CUD
      CursorDown(a1 ? a1 : 1);
      break;
    case 'C':  // CUF
      CursorRight(a1 ? a1 : 1);
      break;
    case 'D':  // CUB
      CursorLeft(a1 ? a1 : 1);
      break;
    case 'E':  // CNL
      l->x = 0;
      CursorDown(a1 ? a1 : 1);
      break;
    case 'F':  // CPL
      l->x = 0;
      CursorUp(a1 ? a1 : 1);
      break;
    case 'G':  // CHA
    case '`':  // HPA
      l->x = Clamp(a1 ? a1 - 1 : 0, 0, cols - 1);
      LGotoPos(l, l->x, l->y);
      break;
    case 'd':  // VPA
      if (curr->origin)
        l->y = Clamp(curr->top + (a1 ? a1 - 1 : 0), curr->top, curr->bottom);
      else
        l->y = Clamp(a1 ? a1 - 1 : 0, 0, rows - 1);
      LGotoPos(l, l->x, l->y);
      break;
    case 'J':  // ED
      if (a1 > 2) a1 = 0;
      if (a1 == 0) {
        ClearToEOS();
      } else if (a1 == 1) {
        ClearFromBOS();
      } else {
        ClearScreen();
        LGotoPos(l, l->x, l->y);
      }
      break;
    case 'K':  // EL
      if (a1 > 2) a1 %= 3;
      if (a1 == 0)
        ClearLineRegion(l->x, cols - 1);
      else if (a1 == 1)
        ClearLineRegion(0, l->x);
      else
        ClearLineRegion(0, cols - 1);
      break;
    case 'X': {  // ECH
      int n = a1 < 1 ? 1 : a1;
      int to = n - 1 > cols - 1 - l->x ? cols - 1 : l->x + n - 1;
      ClearLineRegion(l->x, to);
      break;
    }
    case 'I':  // CHT; stops as soon as the cursor moves no further
      for (int n = a1 < 1 ? 1 : a1; n > 0; n--) {
        int ox = l->x, oy = l->y;
        ForwardTab();
        if (l->x == ox && l->y == oy) break;
      }
      break;
    case 'Z':  // CBT
      for (int n = a1 < 1 ? 1 : a1; n > 0; n--) {
        int ox = l->x;
        BackwardTab();
        if (l->x == ox) break;
      }
      break;
    case 'L':  // IL
      InsertLine(a1 ? a1 : 1);
      break;
    case 'M':  // DL
      DeleteLine(a1 ? a1 : 1);
      break;
    case 'P':  // DCH
      DeleteChar(a1 ? a1 : 1);
      break;
    case '@':  // ICH
      InsertChar(a1 ? a1 : 1);
      break;
    case 'S':  // SU
      ScrollRegion(a1 ? a1 : 1);
      break;
    case 'T':  // SD
    case '^':
      ScrollRegion(a1 ? -a1 : -1);
      break;
    case 'g':  // TBC
      if (a1 == 0) {
        if (l->x < cols) curr->tabs[l->x] = 0;
      } else if (a1 == 3) {
        memset(curr->tabs, 0, cols);
      }
      break;
    case 'h':  // SM
    case 'l':  // RM
      ASetMode(c == 'h');
      break;
    case 'b':  // REP
      Repeat(a1 ? a1 : 1);
      break;
    case 'i':  // MC
      if (a1 == 5) PrintStart();
      break;
    case 'm':  // SGR
      SelectRendition();
      break;
    case 'n':  // DSR
      if (a1 == 5) {
        Report("\033[0n", 0, 0);
      } else if (a1 == 6) {
        // At the pending-wrap column the cursor is shown on the last one.
        int x = l->x < cols ? l->x : cols - 1;
        Report("\033[%d;%dR", l->y + 1 - (curr->origin ? curr->top : 0), x + 1);
      }
      break;
    case 'c':  // DA
      if (a1 == 0) Report("\033[?%d;%dc", 1, 2);
      break;
    case 'x':  // DECREQTPARM
      if (a1 == 0 || a1 == 1) Report("\033[%d;1;1;112;112;1;0x", a1 + 2, 0);
      break;
    case 'p':
      if (a1 == 6 || a1 == 7) {
        curr->cursor_invisible = 7 - a1;
        SetCursorVisibility();
      }
      break;
    case 'r': {  // DECSTBM
      int t = a1 ? a1 : 1;
      int b = a2 ? a2 : rows;
      if (t < 1 || t >= b || b > rows) break;
      curr->top = t - 1;
      curr->bottom = b - 1;
      l->x = 0;
      l->y = curr->origin ? curr->top : 0;
      LGotoPos(l, l->x, l->y);
      break;
    }
    case 's':  // SCOSC
      SaveCursor();
      break;
    case 'u':  // SCORC
      RestoreCursor();
      break;
    case 't':  // window size request
      if (a1 == 8) {
        int w = curr->args[2] < 1 ? cols : curr->args[2];
        int h = a2 < 1 ? rows : a2;
        if (w > MAXREQSIZE || h > MAXREQSIZE) break;
        WChangeSize(curr, w, h);
        if (!curr) return;
        cols = curr->layer.width;
        rows = curr->layer.height;
      }
      break;
    default:
      break;
  }
}

void StringStart(StringType type) {
  curr->string_type = int(type);
  curr->string_ptr = curr->string;
  curr->clip_state = CLIP_NONE;
  SetState(AnsiState::ASTR);
}

void StringChar(int c) {
  if (curr->clip_state != CLIP_NONE) {
    std::string& t = curr->clip_text;
    if (curr->clip_state == CLIP_DROP) return;
    if (t.size() < CLIP_TEXT_MAX) {
      t.push_back(char(c));
    } else {
      // Too long: nothing of it is kept, the rest of it is read over.
      curr->clip_state = CLIP_DROP;
      std::string().swap(t);
    }
    return;
  }
  if (!curr->string_ptr) curr->string_ptr = curr->string;
  if (curr->string_ptr >= curr->string + MAXSTRLEN) {
    // Too long: the string is abandoned and what follows is text.
    SetState(AnsiState::LIT);
    curr->string_ptr = curr->string;
    return;
  }
  *curr->string_ptr++ = char(c);
  // Clipboard text outgrows the string buffer: from "52;" on, it goes apart.
  if (StringType(curr->string_type) == StringType::OSC && curr->string_ptr == curr->string + 3 &&
      !memcmp(curr->string, "52;", 3)) {
    curr->clip_state = CLIP_COLLECT;
    curr->clip_text.clear();
    curr->clip_text.reserve(256);
  }
}

namespace {

// OSC 52: "targets;base64 text".  A write is passed on re-encoded; a read
// ("?") is never answered: the clipboard holds other programs' data.
void ClipboardEnd() {
  std::string text;
  text.swap(curr->clip_text);
  bool whole = curr->clip_state == CLIP_COLLECT;
  curr->clip_state = CLIP_NONE;
  size_t semi = text.find(';');
  if (!whole || semi == std::string::npos || semi > 16) return;
  std::string_view targets(text.data(), semi), data(text);
  data.remove_prefix(semi + 1);
  if (targets.find_first_not_of("cpqs01234567") != std::string_view::npos) return;
  std::string bytes;
  if (data == "?" || !Base64Decode(data, &bytes, CLIPBOARD_MAX)) return;
  WSetClipboard(curr, targets, bytes);
}

}  // namespace

int StripControls(const char* s, int n, bool utf8, char* out, int max) {
  int o = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  for (int i = 0; i < n && o < max - 1;) {
    int c = p[i];
    if (c == 0) break;
    if (c < 0x20 || c == 0x7f) {
      i++;
      continue;
    }
    if (c < 0x80) {
      out[o++] = char(c);
      i++;
      continue;
    }
    if (!utf8) {
      if (c >= 0xa0) out[o++] = char(c);
      i++;
      continue;
    }
    // Keep only whole, well-formed sequences that are not C1 controls.
    int st = 0, j = i, v = -1;
    while (j < n) {
      v = FromUtf8(p[j], &st);
      if (v == -2) break;
      j++;
      if (v != -1) break;
    }
    if (v < 0 || v == UCS_REPL || (v >= 0x80 && v < 0xa0)) {
      i = (v == -2 || j == i) ? i + 1 : j;
      continue;
    }
    if (o + (j - i) > max - 1) break;
    memcpy(out + o, p + i, j - i);
    o += j - i;
    i = j;
  }
  out[o] = 0;
  return o;
}

int StringEnd() {
  SetState(AnsiState::LIT);
  if (!curr->string_ptr) curr->string_ptr = curr->string;
  *curr->string_ptr = 0;
  char* text = curr->string;
  int len = int(curr->string_ptr - curr->string);
  StringType type = StringType(curr->string_type);
  switch (type) {
    case StringType::DCS:
      // Raw pass-through to the users' terminals lets a program inject
      // sequences into them; it is off.
      return 0;
    case StringType::OSC: {
      if (curr->clip_state != CLIP_NONE) {
        ClipboardEnd();
        return 0;
      }
      char* semi = static_cast<char*>(memchr(text, ';', len));
      if (!semi || semi == text) return 0;
      int n = 0;
      for (char* p = text; p < semi; p++) {
        if (*p < '0' || *p > '9' || n > 100000) return 0;
        n = n * 10 + (*p - '0');
      }
      // OSC 80 (commands from the program) does not run: there is no
      // access control to run them under yet.
      if (n > 2) return 0;
      len -= int(semi + 1 - text);
      memmove(text, semi + 1, len + 1);
      [[fallthrough]];
    }
    case StringType::APC: {
      char clean[MAXSTR];
      StripControls(text, len, curr->layer.encoding == UTF8, clean, sizeof clean);
      if (curr->hstatus && !strcmp(curr->hstatus, clean)) return 0;
      if (!curr->hstatus && !*clean) return 0;
      free(curr->hstatus);
      curr->hstatus = *clean ? SaveStr(clean) : nullptr;
      WindowChanged(curr, 'h');
      return 0;
    }
    case StringType::AKA:
      if (curr->title == curr->title_buf && !*text) return 0;
      ChangeAKA(curr, text, len);
      if (!*text) curr->aka_line = curr->layer.y + 1;
      return 0;
    case StringType::PM:
    case StringType::GM: {
      WShowMessage(curr, text, len, type == StringType::GM);
      return -1;
    }
    case StringType::NONE:
    case StringType::STATUS:
      return 0;
  }
  return 0;
}

void PrintStart() {
  if (!WPrintStart(curr)) return;
  curr->string_ptr = curr->string;
  SetState(AnsiState::PRIN);
}

void PrintChar(int c) {
  if (!curr->string_ptr) curr->string_ptr = curr->string;
  if (curr->string_ptr - curr->string >= MAXSTRLEN) PrintFlush();
  *curr->string_ptr++ = char(c);
}

void PrintFlush() {
  int n = int(curr->string_ptr - curr->string);
  curr->string_ptr = curr->string;
  if (n > 0) WPrint(curr, curr->string, n);
}
