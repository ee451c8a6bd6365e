/*
 * Expands message templates into winmsg_buf, with a parallel list of rendition changes, and puts
 * the result on the terminal or into attribute planes. MakeWinMsgEv copies plain text and hands
 * escapes to Escape; both work on a State, and conditionals, padding and truncation edit the text
 * made so far and move the recorded positions with it. Backticks and %h run the same expansion one
 * level deeper in the same buffer. The result lives in globals, so PutWinMsg, WinMsgPlanes and
 * WinMsgChanged have to be called before the next expansion replaces it.
 */
#include "core/winmsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "commands/attrcolor.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/sched.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "windows/loadav.h"
#include "windows/window.h"

char winmsg_buf[MAXWINMSG];
// Number of recorded changes. A negative count -n set before an expansion tells it to keep the
// first n entries and add its own behind them; NestedEscape uses this.
int winmsg_numrend;
int winmsg_rendpos[MAXWINMSGREND];
// -1 goes back to the rendition in force before the latest change not yet undone; other values are
// given to ApplyAttrColor.
int winmsg_rend[MAXWINMSGREND];
// Seconds after which the last text may be out of date, 0 when it does not depend on the time.
int winmsg_refresh;

namespace {

// One byte of the buffer stays free for the terminating null.
constexpr int kMaxLen = MAXWINMSG - 1;
constexpr int kUtf8 = 8;

// Clock of the outermost expansion: taken once, broken down on first use.
time_t clock_now;
tm clock_tm;
bool clock_tm_valid;
bool name_mode;  // sanitise substitutions for file names
int nested_left;  // nested expansions this outermost call may still make

// Nested expansions share this time, so a text made at 12:59:59 cannot show the minute of one
// moment and the second of the next.
const tm& LocalNow() {
  if (!clock_tm_valid) {
    localtime_r(&clock_now, &clock_tm);
    clock_tm_valid = true;
  }
  return clock_tm;
}

// 0 stands for no refresh, so it must not win as the smallest: 0 and 60 give 60, 3600 and 60 give
// 60.
int MinNonZero(int a, int b) {
  if (!a) return b;
  if (!b) return a;
  return a < b ? a : b;
}

bool IsC1(unsigned char c) { return c >= 0x80 && c < 0xa0; }

// Bytes a program put in a text that must never reach a terminal raw.
bool DropFromProgramText(unsigned char c, bool utf8) {
  // In UTF-8 the bytes 0x80 to 0x9f also occur inside characters (0xc3 0x80 is one letter), so
  // they are dropped in other encodings only.
  return c < 32 || c == 127 || (!utf8 && IsC1(c));
}

// Work in progress of one expansion. len stays at or below kMaxLen, and numpad equals the number
// of WINMSG_PAD bytes in the text; code that removes or adds text has to keep both true.
struct State {
  char* buf = winmsg_buf;
  int len = 0;
  int first_rend = 0;  // changes before it belong to an enclosing expansion
  int numrend = 0;
  int refresh = 0;
  int width = 0;
  bool utf8 = false;

  // The open conditional: where its removable part starts.
  int qm_pos = -1;
  int qm_numrend = 0;
  int qm_else = 0;  // 0 no else yet, 1 else after a bad part (kept), 2 after a good one (removed)
  // Set when an escape yields something; decides whether the current part of the conditional
  // stays.
  bool good = false;

  int numpad = 0;
  // Column where the last positioned %= field ended. The '+' forms measure from it, and Truncate
  // leaves the text before it alone.
  int lastpad = 0;
  int truncpos = -1;
  // Share, in percent, of the kept text that should stand before the truncation point.
  int truncper = 0;
  bool trunclong = false;

  int Room() const { return kMaxLen - len; }

  // All or nothing: a text that does not fit is left out whole, so no half number or name appears.
  bool Append(const char* s, int n) {
    if (n < 0 || n > Room()) return false;
    std::memcpy(buf + len, s, static_cast<size_t>(n));
    len += n;
    return true;
  }
};

// Cuts the text back to pos, with the rendition changes recorded after it.
void RemoveFrom(State& st, int pos, int numrend) {
  // Padding points in the removed part must leave the count as well, or later padding would be
  // shared among points that are gone.
  for (int i = pos; i < st.len; i++)
    if (st.buf[i] == WINMSG_PAD) st.numpad--;
  st.len = pos;
  if (st.numrend > numrend) st.numrend = numrend;
  if (st.lastpad > st.len) st.lastpad = st.len;
  if (st.truncpos > st.len) st.truncpos = -1;
}

// Closes the open conditional: the part that did not earn its place goes.
void CloseConditional(State& st) {
  if (st.qm_pos < 0) return;
  // Removed are a lone part in which nothing was good, and an else part that follows a good one.
  if (st.qm_else == 2 || (st.qm_else == 0 && !st.good)) RemoveFrom(st, st.qm_pos, st.qm_numrend);
  st.qm_pos = -1;
  st.qm_else = 0;
}

// File-name form of the text an escape produced at buf[from, len).
void SanitizeName(State& st, int from) {
  // Works in place on one escape's output; slashes typed in the template itself still separate
  // directories. "../x" becomes "_._x", so a substituted title can neither change the directory
  // nor hide the file.
  int j = from;
  for (int i = from; i < st.len; i++) {
    unsigned char c = static_cast<unsigned char>(st.buf[i]);
    if (c < 32 || c == 127 || IsC1(c)) continue;
    if (c == '/' || (j == from && c == '.')) c = '_';
    st.buf[j++] = static_cast<char>(c);
  }
  st.len = j;
  for (int i = st.first_rend; i < st.numrend; i++)
    if (winmsg_rendpos[i] > st.len) winmsg_rendpos[i] = st.len;
}

// A program-supplied text (a title) when all of it fits.
bool AppendProgramText(State& st, const char* s) {
  // Counts the bytes that survive the filter first, so that dropped ones do not make a fitting
  // title look too long.
  int n = 0;
  for (const char* q = s; *q; q++)
    if (!DropFromProgramText(static_cast<unsigned char>(*q), st.utf8)) n++;
  if (n > st.Room()) return false;
  for (const char* q = s; *q; q++)
    if (!DropFromProgramText(static_cast<unsigned char>(*q), st.utf8)) st.buf[st.len++] = *q;
  return n > 0;
}

bool AppendFormatted(State& st, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
bool AppendFormatted(State& st, const char* fmt, ...) {
  char tmp[64];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(tmp, sizeof tmp, fmt, ap);
  va_end(ap);
  // vsnprintf returns the full length even when it had to cut, so a result too long for tmp is
  // refused here instead of being appended in part.
  if (n < 0 || n >= static_cast<int>(sizeof tmp)) return false;
  return st.Append(tmp, n);
}

bool AppendStrftime(State& st, const char* fmt) {
  char tmp[64];
  size_t n = strftime(tmp, sizeof tmp, fmt, &LocalNow());
  return n > 0 && st.Append(tmp, static_cast<int>(n));
}

bool AppendLoad(State& st) {
  char text[64];
  int n = st.Room() > 20 ? AddLoadav(text, sizeof text) : 0;
  if (n <= 0) return st.Append("?", 1);
  return st.Append(text, n);
}

// The escape's qualifiers.
struct Qual {
  bool plus = false;
  bool minus = false;
  bool zero = false;
  bool has_num = false;
  int num = 0;
  bool longform = false;
};

// Time escapes; false when the letter is not one.
bool TimeEscape(State& st, int c, const Qual& q) {
  const char* letters = "aAcCdDmMyYs";
  // strchr would also match the null at the end of letters, but Escape has already turned c == 0
  // away.
  if (!std::strchr(letters, c)) return false;
  st.good = true;
  // Seconds the text may stand: an hour for dates and am/pm, a minute for hours with minutes, a
  // second for seconds. It is noted even if the text then finds no room.
  int interval = 3600;
  if (c == 'c' || c == 'C') interval = 60;
  if (c == 's') interval = 1;
  st.refresh = c == 's' ? 1 : MinNonZero(st.refresh, interval);
  if (st.Room() < 4) return true;
  const tm& t = LocalNow();
  switch (c) {
    case 'a': st.Append(t.tm_hour >= 12 ? "pm" : "am", 2); break;
    case 'A': st.Append(t.tm_hour >= 12 ? "PM" : "AM", 2); break;
    case 'c':
    case 'C': {
      int h = t.tm_hour;
      // Maps 0 to 12, 12 to 12 and 13 to 1.
      if (c == 'C') h = (h + 11) % 12 + 1;
      AppendFormatted(st, q.zero ? "%02d:%02d" : "%2d:%02d", h, t.tm_min);
      break;
    }
    case 'd': AppendFormatted(st, "%02d", t.tm_mday); break;
    case 'D': AppendStrftime(st, q.longform ? "%A" : "%a"); break;
    case 'm': AppendFormatted(st, "%02d", t.tm_mon + 1); break;
    case 'M': AppendStrftime(st, q.longform ? "%B" : "%b"); break;
    case 'y': AppendFormatted(st, "%02d", t.tm_year % 100); break;
    case 'Y': AppendFormatted(st, "%04d", t.tm_year + 1900); break;
    case 's': AppendFormatted(st, "%02d", t.tm_sec); break;
    default: break;
  }
  return true;
}

// The window number in a field of the number's width.
void NumberEscape(State& st, Window* win, const Qual& q) {
  // Counts as good even without a window. "%3n" gives "  7" for window 7 and " --" for none; "%n"
  // gives "-" for none.
  int w = q.num > 0 ? q.num : 1;
  st.good = true;
  if (st.Room() <= w + 10) return;
  if (win)
    AppendFormatted(st, "%*d", w, win->number);
  else
    AppendFormatted(st, "%*s", w, w > 1 ? "--" : "-");
}

void WindowListEscape(State& st, Window* win, int c, const Qual& q) {
  int flags = (c == 'W' ? 1 : 0) | (q.longform ? 0 : 2) | (q.plus ? 4 : 0);
  int where = win ? win->number : -1;
  int pos;
  if (display) {
    ScopedCurrent<Window> marked(display->fore, win);
    pos = AddWindows(st.buf + st.len, st.Room() + 1, flags, where);
  } else {
    pos = AddWindows(st.buf + st.len, st.Room() + 1, flags, where);
  }
  // AddWindows returns a place in the list, not its length, so the length is measured. With '-',
  // the list is cut at that place.
  int n = static_cast<int>(std::strlen(st.buf + st.len));
  // A list that stopped before reaching the window is all "before" it.
  if (q.minus && pos >= 0 && pos < n) n = pos;
  if (q.minus && !win) n = 0;
  st.len += n;
}

// %F: the focused canvas's caption, or the display's window.
void FocusEscape(State& st, Window* win, Event* ev) {
  // Adds no text and only marks the conditional as good. With an event the caption it belongs to
  // decides; without one, the window is compared with the display's foreground window.
  if (!display) return;
  if (ev) {
    if (display->focus_canvas && ev == &display->focus_canvas->caption_event) st.good = true;
  } else if (win && win == display->fore) {
    st.good = true;
  }
}

void RenditionEscape(State& st, const char* rend, int n) {
  int value;
  if (n == 1 && rend[0] == '-') {
    value = -1;
  } else {
    char tmp[MAXWINMSGRENDSPEC + 1];
    std::memcpy(tmp, rend, static_cast<size_t>(n));
    tmp[n] = 0;
    value = ParseAttrColor(tmp, nullptr, 0);
    // A spec that cannot be parsed also comes back as -1 and must not be recorded, since it would
    // then undo an earlier change.
    if (value == -1) return;
  }
  if (st.numrend >= MAXWINMSGREND) return;
  winmsg_rendpos[st.numrend] = st.len;
  winmsg_rend[st.numrend] = value;
  st.numrend++;
}

// %h and backticks: text expanded one level deeper, appended when it fits.
void NestedEscape(State& st, const char* text, Window* win, int depth, int inner_refresh) {
  // Two limits are needed: depth stops a text that contains itself, and nested_left bounds the
  // total, which could grow with each level when a text holds several nested escapes.
  if (depth >= MAXWINMSGDEPTH || nested_left <= 0) return;
  nested_left--;
  char saved[MAXWINMSG];
  // The inner expansion writes from the start of the same buffer, so the text made so far is put
  // aside.
  std::memcpy(saved, st.buf, static_cast<size_t>(st.len));
  int first_new = st.numrend;
  winmsg_numrend = -st.numrend;
  MakeWinMsgEv(text, win, WINMSG_CTRLE, 0, nullptr, depth + 1);
  int n = static_cast<int>(std::strlen(winmsg_buf));
  bool fits = n <= st.Room();
  // The inner text moves up before the saved text returns to the front; the other order would
  // overwrite it. With "ab " saved and "xyz" produced, the buffer ends up as "ab xyz".
  if (fits) std::memmove(st.buf + st.len, winmsg_buf, static_cast<size_t>(n));
  std::memcpy(st.buf, saved, static_cast<size_t>(st.len));
  st.numrend = winmsg_numrend;
  for (int i = first_new; i < st.numrend; i++) {
    // Inner positions count from the start of the inner text. If that did not fit, its changes
    // gather at the current end, so that sets and undos still pair up.
    int pos = st.len + (fits ? winmsg_rendpos[i] : 0);
    winmsg_rendpos[i] = pos;
  }
  inner_refresh = MinNonZero(inner_refresh, winmsg_refresh);
  st.refresh = MinNonZero(st.refresh, inner_refresh);
  if (fits) {
    st.len += n;
    if (n > 0) st.good = true;
  }
}

// pad_expand for the rendition changes first..last-1 only; the n_more
// positions at more[] move with the text as well.
int PadExpand(char* buf, int end, int n, int width, int first, int last, int* const* more = nullptr,
              int n_more = 0) {
  if (end < 0) end = 0;
  if (end > kMaxLen) end = kMaxLen;
  if (width > kMaxLen) width = kMaxLen;
  int points = 0;
  // The points are counted again in the text itself, and n merely says whether to expand at all. A
  // count that disagreed with the text would upset the sharing below.
  for (int i = 0; i < end; i++)
    if (buf[i] == WINMSG_PAD) points++;
  if (n <= 0 || points == 0) {
    buf[end] = 0;
    return end;
  }
  n = points;
  int free_space = width > end ? width - end : 0;
  int orig_pos[MAXWINMSGREND];
  // Shifts are decided by the positions before expansion; comparing with values already moved
  // could shift a change for a point that lies behind it.
  std::memcpy(orig_pos, winmsg_rendpos, sizeof orig_pos);
  int orig_more[4] = {};
  if (n_more > 4) n_more = 4;
  for (int m = 0; m < n_more; m++) orig_more[m] = *more[m];
  int newend = end + free_space;
  int j = newend;
  for (int i = end - 1; i >= 0; i--) {
    if (buf[i] != WINMSG_PAD) {
      buf[--j] = buf[i];
      continue;
    }
    // Rounded up, so points further right get the larger share. Three letters around two points,
    // with width 10, leave 5 spare columns: the right point takes 3 and the left 2. The point
    // itself turns into a space too, making 4 and 3 spaces and a total of 10.
    int extra = (free_space + n - 1) / n;
    free_space -= extra;
    n--;
    for (int k = 0; k <= extra; k++) buf[--j] = ' ';
    // A change exactly on a point stays in front of its spaces, which therefore show the new
    // rendition.
    for (int r = first; r < last; r++)
      if (orig_pos[r] > i) winmsg_rendpos[r] += extra;
    for (int m = 0; m < n_more; m++)
      if (orig_more[m] > i) *more[m] += extra;
  }
  buf[newend] = 0;
  return newend;
}

// Expands the pending padding points to width; the open conditional and
// the truncation point move with the text.
void ExpandPadding(State& st, int width) {
  // An unset position is -1 and lies behind no point, so it stays -1.
  int* more[] = {&st.qm_pos, &st.truncpos};
  st.len = PadExpand(st.buf, st.len, st.numpad, width, st.first_rend, st.numrend, more, 2);
  st.numpad = 0;
}

// Target column of %< and the non-bare %= forms.
int TargetColumn(const State& st, int c, const Qual& q) {
  // With width 80, %50= gives column 40, %020= column 20 and %-10= column 70. With lastpad at 20,
  // %+50= gives 50, half of the remaining 60 columns further on. Without a width the target is the
  // current end, so nothing is padded or cut.
  long t;
  if (q.zero) {
    t = q.num;
  } else if (!st.width) {
    t = st.len;
  } else if (q.minus) {
    t = (q.plus ? st.lastpad : st.width) - static_cast<long>(q.num);
  } else {
    long pct = q.has_num ? q.num : (c == '<' ? (q.plus ? 0 : 100) : 0);
    if (pct > 100) pct = 100;
    if (q.plus)
      t = pct * (st.width - st.lastpad) / 100 + st.lastpad;
    else
      t = pct * st.width / 100;
  }
  if (t < 0) t = 0;
  if (t > kMaxLen) t = kMaxLen;
  return static_cast<int>(t);
}

// Cuts the text to column t, removing first what follows the truncation point.
void Truncate(State& st, int t) {
  // Text before p is kept. For p 0, length 100, target 50 and a point at 60 with 50 percent, want
  // is 25, so 35 bytes go from the front part; the remaining 65 are then cut at 50 and the point
  // lands in the middle. Without a truncation point, remove is 0 and only the end is cut.
  int p = st.lastpad < t ? st.lastpad : t;
  int point = st.truncpos >= 0 ? st.truncpos : p;
  if (point < p) point = p;
  if (point > st.len) point = st.len;
  int per = st.truncpos >= 0 ? st.truncper : 0;
  bool dots = st.truncpos >= 0 && st.trunclong;
  int want = p + per * (t - p) / 100;
  int remove = point - want;
  // Takes out no more than the excess, so the text does not become shorter than t.
  if (remove > st.len - t) remove = st.len - t;
  if (remove > 0) {
    std::memmove(st.buf + p, st.buf + p + remove, static_cast<size_t>(st.len - p - remove));
    st.len -= remove;
    for (int i = st.first_rend; i < st.numrend; i++) {
      if (winmsg_rendpos[i] >= p + remove)
        winmsg_rendpos[i] -= remove;
      else if (winmsg_rendpos[i] > p)
        winmsg_rendpos[i] = p;
    }
    if (st.qm_pos >= p + remove)
      st.qm_pos -= remove;
    else if (st.qm_pos > p)
      st.qm_pos = p;
    // The dots replace characters instead of being inserted, so the length just reached does not
    // change.
    if (dots)
      for (int i = p; i < p + 3 && i < st.len; i++) st.buf[i] = '.';
  }
  if (st.len > t) {
    st.len = t;
    for (int i = st.first_rend; i < st.numrend; i++)
      if (winmsg_rendpos[i] > t) winmsg_rendpos[i] = t;
    if (st.qm_pos > t) st.qm_pos = t;
    if (dots)
      for (int i = t - 3; i < t; i++)
        if (i >= p && i >= 0) st.buf[i] = '.';
  }
  st.truncpos = -1;
  if (st.lastpad > st.len) st.lastpad = st.len;
}

void PadEscape(State& st, int c, const Qual& q) {
  if (c == '>') {
    // Only marks the place; the next escape that truncates uses it.
    st.truncpos = st.len;
    st.truncper = q.num > 100 ? 100 : q.num;
    st.trunclong = q.longform;
    return;
  }
  if (c == '=' && !q.has_num && !q.plus && !q.minus && !q.zero && !q.longform) {
    if (st.Room() < 1) return;
    // With a width a marker byte goes in, and its size is settled once the surrounding text is
    // known. Without one there is nothing to share out, and a single space stands in.
    if (st.width) {
      st.buf[st.len++] = static_cast<char>(WINMSG_PAD);
      st.numpad++;
    } else {
      st.buf[st.len++] = ' ';
    }
    return;
  }
  int t = TargetColumn(st, c, q);
  // Pending points are filled up to this column before anything is cut or padded here, so earlier
  // fields spread within their own section.
  if (st.numpad) ExpandPadding(st, t);
  if (st.len > t && !q.longform) Truncate(st, t);
  if (c == '=') {
    if (st.len < t) {
      std::memset(st.buf + st.len, ' ', static_cast<size_t>(t - st.len));
      st.len = t;
    }
    st.lastpad = st.len;
  }
}

// Reads the qualifiers after the escape character; s is advanced.
Qual ReadQualifiers(const char*& s) {
  Qual q;
  // The order is fixed: '+', '-', '0', digits, 'L'. A '+' after a '-' is taken as the escape
  // letter.
  if (*s == '+') q.plus = true, s++;
  if (*s == '-') q.minus = true, s++;
  if (*s == '0') q.zero = true, s++;
  while (*s >= '0' && *s <= '9') {
    q.has_num = true;
    // Further digits are skipped once the number has six, so it cannot overflow an int.
    if (q.num < 100000) q.num = q.num * 10 + (*s - '0');
    s++;
  }
  if (*s == 'L') q.longform = true, s++;
  return q;
}

// The state of one expansion for win; the outermost one also takes
// the clock and the nesting budget.
State StartExpansion(Window* win, int width, int depth) {
  // Nested expansions leave these alone: they share the outer clock and use up the same budget.
  if (depth == 0) {
    clock_now = static_cast<time_t>(SchedNow().tv_sec);
    clock_tm_valid = false;
    nested_left = MAXWINMSGNESTED;
  }
  State st;
  st.width = width > 0 ? width : 0;
  st.numrend = winmsg_numrend < 0 ? -winmsg_numrend : 0;
  if (st.numrend > MAXWINMSGREND) st.numrend = MAXWINMSGREND;
  st.first_rend = st.numrend;
  int enc = win ? win->layer.encoding : (display ? display->encoding : 0);
  st.utf8 = enc == kUtf8;
  return st;
}

// "^X" in a '%' template, s just after the '^'; returns where the
// template goes on, null when it ends after the '^'.
const char* CaretEscape(State& st, const char* s) {
  unsigned char n = static_cast<unsigned char>(*s);
  if (!n) return nullptr;
  s++;
  // "^G" gives byte 7, "^^" a plain caret, and characters below 64 stand for themselves. One byte
  // has room, because the template loop runs only while len is below kMaxLen.
  unsigned char ch = n == '^' ? '^' : (n >= 64 ? n & 31 : n);
  // ^@ would end the text; a DEL would pass for a padding point.
  if (ch && ch != WINMSG_PAD) st.buf[st.len++] = static_cast<char>(ch);
  return s;
}

// %? opens a conditional or closes the open one; %: starts its else part.
void ConditionalEscape(State& st, int c) {
  if (c == '?') {
    // Conditionals do not nest: a second %? closes the open one. With "%?%F*%:-%?" a focused
    // caption keeps "*" and loses "-"; another one loses "*" at the %: and keeps "-".
    if (st.qm_pos >= 0) {
      CloseConditional(st);
    } else {
      st.qm_pos = st.len;
      st.qm_numrend = st.numrend;
      st.qm_else = 0;
      st.good = false;
    }
    return;
  }
  if (st.qm_pos < 0 || st.qm_else) return;
  if (st.good) {
    st.qm_else = 2;
    st.qm_pos = st.len;
    st.qm_numrend = st.numrend;
  } else {
    RemoveFrom(st, st.qm_pos, st.qm_numrend);
    st.qm_else = 1;
  }
  st.good = false;
}

// %{...}, s just after the '{'; returns where the template goes on.
const char* RenditionSpec(State& st, const char* s) {
  const char* close = std::strchr(s, '}');
  // Without a closing brace the rest of the template is swallowed. A spec that is too long is
  // skipped, and the text goes on after the brace.
  if (!close) return s + std::strlen(s);
  int n = static_cast<int>(close - s);
  if (n <= MAXWINMSGRENDSPEC) RenditionEscape(st, s, n);
  return close + 1;
}

// The escapes that produce text, and plain letters after an escape.
void TextEscape(State& st, int c, const Qual& q, Window* win, int depth, bool program_text) {
  switch (c) {
    case 'H':
      if (std::strlen(HostName) <= static_cast<size_t>(st.Room()))
        st.Append(HostName, static_cast<int>(std::strlen(HostName)));
      break;
    case 't':
      if (win && win->title) AppendProgramText(st, win->title);
      break;
    case 'f':
      // Room() leaves out the byte for the null, while this size includes it.
      if (win) st.len += AddWindowFlags(st.buf + st.len, st.Room() + 1, win);
      break;
    case 'u':
      if (win) st.len += AddOtherUsers(st.buf + st.len, st.Room() + 1, win);
      break;
    case 'w':
    case 'W':
      WindowListEscape(st, win, c, q);
      break;
    case 'l':
      st.refresh = MinNonZero(st.refresh, 60);
      AppendLoad(st);
      break;
    case 'h':
      if (win && win->hstatus) NestedEscape(st, win->hstatus, win, depth, 0);
      break;
    case '`': {
      // Tested before BacktickText, so that a text that could not be expanded is not asked for.
      if (depth >= MAXWINMSGDEPTH) break;
      int interval = 0;
      const char* text = BacktickText(q.num, &interval, clock_now);
      if (!text) break;
      NestedEscape(st, text, win, depth, interval);
      break;
    }
    default:
      if (TimeEscape(st, c, q)) break;
      // An unknown letter comes out behind the window number: "%x" in window 3 gives "3x".
      NumberEscape(st, win, q);
      if (c != 'n' && st.Room() > 0 && c != WINMSG_PAD &&
          !(program_text && DropFromProgramText(static_cast<unsigned char>(c), st.utf8)))
        st.buf[st.len++] = static_cast<char>(c);
      break;
  }
}

// One escape, s just after the escape character; returns where the
// template goes on, null when it ends inside the escape.
const char* Escape(State& st, const char* s, Window* win, Event* ev, int depth, bool program_text) {
  Qual q = ReadQualifiers(s);
  int c = static_cast<unsigned char>(*s);
  if (!c) return nullptr;
  s++;
  switch (c) {
    case '?':
    case ':':
      ConditionalEscape(st, c);
      return s;
    case '{':
      return RenditionSpec(st, s);
    case '=':
    case '<':
    case '>':
      PadEscape(st, c, q);
      return s;
    case 'F':
      FocusEscape(st, win, ev);
      return s;
    default:
      break;
  }
  // Conditional, rendition, padding and focus escapes have returned by now. What remains counts as
  // good as soon as it adds a byte.
  int start = st.len;
  TextEscape(st, c, q, win, depth, program_text);
  if (st.len > start) {
    st.good = true;
    if (name_mode) SanitizeName(st, start);
  }
  return s;
}

// Time-dependent output arms ev for the next change.
void ArmRefresh(Event* ev, int refresh) {
  // The event is taken off its queue before its time changes, and stays off.
  evdeq(ev);
  ev->timeout = EvTime{};
  if (!refresh) return;
  int64_t now = static_cast<int64_t>(clock_now);
  // Rounded up to the next multiple, so the text changes with the clock: at second 125 an interval
  // of 60 gives 180, not 185.
  int64_t next = refresh == 1 ? now + 1 : (now / refresh + 1) * refresh;
  ev->timeout = EvTime{next, 100000};
}

}  // namespace

char* MakeWinMsgEv(const char* str, Window* win, int esc, int width, Event* ev, int depth) {
  State st = StartExpansion(win, width, depth);
  bool program_text = esc != '%';

  // The template may be the previous result.
  char own[MAXWINMSG];
  if (!str) str = "";
  if (str >= winmsg_buf && str < winmsg_buf + MAXWINMSG) {
    std::snprintf(own, sizeof own, "%s", str);
    str = own;
  }

  const char* s = str;
  while (*s && st.len < kMaxLen) {
    unsigned char ch = static_cast<unsigned char>(*s++);
    if (ch == '^' && esc == '%') {
      s = CaretEscape(st, s);
      if (!s) break;
      continue;
    }
    if (ch != esc) {
      // A literal WINMSG_PAD byte would later be taken for a padding point that numpad does not
      // count.
      if (ch == WINMSG_PAD || (program_text && DropFromProgramText(ch, st.utf8))) continue;
      st.buf[st.len++] = static_cast<char>(ch);
      continue;
    }
    if (static_cast<unsigned char>(*s) == esc) {
      s++;
      // A doubled escape character stands for itself in user templates and for nothing in program
      // texts.
      if (!program_text) st.buf[st.len++] = static_cast<char>(esc);
      continue;
    }
    s = Escape(st, s, win, ev, depth, program_text);
    if (!s) break;
  }
  // Closed before the padding is shared out, so that points in a removed part take no columns.
  CloseConditional(st);
  if (st.numpad) ExpandPadding(st, st.width);
  st.buf[st.len] = 0;
  winmsg_numrend = st.numrend;
  winmsg_refresh = st.refresh;
  // Nested calls pass no event; their interval travels up through winmsg_refresh, and the
  // outermost call arms the event for the shortest.
  if (ev) ArmRefresh(ev, st.refresh);
  return winmsg_buf;
}

char* MakeWinMsg(const char* str, Window* win, int esc) {
  return MakeWinMsgEv(str, win, esc, 0, nullptr, 0);
}

char* MakeWinMsgName(const char* str, Window* win, int esc) {
  // The flag is global so that nested expansions are cleaned as well; the old value comes back
  // afterwards.
  bool saved = name_mode;
  name_mode = true;
  MakeWinMsgEv(str, win, esc, 0, nullptr, 0);
  name_mode = saved;
  return winmsg_buf;
}

int pad_expand(char* buf, int end, int n, int width) {
  int numrend = winmsg_numrend < 0 ? -winmsg_numrend : winmsg_numrend;
  if (numrend > MAXWINMSGREND) numrend = MAXWINMSGREND;
  return PadExpand(buf, end, n, width, 0, numrend);
}

int PutWinMsg(const char* s, int start, int end) {
  // The recorded positions describe winmsg_buf and nothing else. 0 tells the caller that nothing
  // was written.
  if (s != winmsg_buf || !display) return 0;
  mchar rend = display->rend;
  mchar stack[MAXWINMSGREND];
  int depth = 0;
  int len = static_cast<int>(std::strlen(s));
  if (end > len) end = len;
  int i = 0;
  // The terminal learns a rendition only when a character needs it.
  auto output_upto = [&](int pos) {
    // Text before start is skipped, but changes recorded there still take effect: one at 3 applies
    // to output that starts at 5.
    if (i < start) i = pos < start ? pos : start;
    if (i < pos && i < end) SetRendition(rend);
    for (; i < pos && i < end; i++) PUTCHARLP(static_cast<unsigned char>(s[i]));
  };
  for (int r = 0; r < winmsg_numrend && r < MAXWINMSGREND && i < end; r++) {
    output_upto(winmsg_rendpos[r]);
    if (i >= end) break;
    if (winmsg_rend[r] != -1) {
      if (depth < MAXWINMSGREND) stack[depth++] = rend;
      ApplyAttrColor(winmsg_rend[r], &rend);
    } else if (depth > 0) {
      rend = stack[--depth];
    }
  }
  output_upto(end);
  // Changes behind the last character written may not have reached the terminal yet.
  SetRendition(rend);
  return 1;
}

void WinMsgPlanes(const mchar& base, unsigned char* attr, unsigned char* font, unsigned char* color,
                  int n) {
  mchar rend = base;
  mchar stack[MAXWINMSGREND];
  int depth = 0;
  int r = 0;
  int numrend = winmsg_numrend < 0 ? 0 : winmsg_numrend;
  if (numrend > MAXWINMSGREND) numrend = MAXWINMSGREND;
  for (int i = 0; i < n; i++) {
    // Changes at or before cell i are applied first, several at one position in their recorded
    // order. Cells beyond the text keep the last rendition.
    for (; r < numrend && winmsg_rendpos[r] <= i; r++) {
      if (winmsg_rend[r] != -1) {
        if (depth < MAXWINMSGREND) stack[depth++] = rend;
        ApplyAttrColor(winmsg_rend[r], &rend);
      } else if (depth > 0) {
        rend = stack[--depth];
      }
    }
    attr[i] = rend.attr;
    font[i] = rend.font;
    color[i] = rend.color;
  }
}

int WinMsgChanged(WinMsgCache* cache) {
  int n = winmsg_numrend < 0 ? 0 : winmsg_numrend;
  if (n > MAXWINMSGREND) n = MAXWINMSGREND;
  size_t rs = sizeof(int) * static_cast<size_t>(n);
  // The counts are compared first, so that both memcmp calls look at entries that are valid on
  // both sides.
  if (cache->numrend == n && std::strcmp(cache->text, winmsg_buf) == 0 &&
      std::memcmp(cache->rendpos, winmsg_rendpos, rs) == 0 &&
      std::memcmp(cache->rend, winmsg_rend, rs) == 0)
    return 0;
  std::snprintf(cache->text, sizeof cache->text, "%s", winmsg_buf);
  cache->numrend = n;
  std::memcpy(cache->rendpos, winmsg_rendpos, rs);
  std::memcpy(cache->rend, winmsg_rend, rs);
  return 1;
}
