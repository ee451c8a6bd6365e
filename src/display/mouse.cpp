/*
 * Terminal input enters at FilterReports, which finds reports with ScanReport, passes the bytes
 * between them to a callback in order and hands mouse reports to HandleMouse. That picks the
 * canvas and viewport under the pointer, or under the spot where a held button went down, converts
 * the cell to layer coordinates and puts what EncodeMouse builds into the window's input. In the
 * other direction, RethinkMouse derives a terminal's modes from the windows on its display, and
 * SyncFocus tells windows of focus changes. The display's grab fields and report_held carry state
 * between reports and reads, so input must be handled in arrival order.
 */
#include "display/mouse.h"

#include <algorithm>
#include <cstdio>

#include "acl/aclbits.h"
#include "core/globals.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "vt/encoding.h"
#include "windows/window.h"

namespace {

constexpr int kMotion = 32;
constexpr int kModifiers = 4 | 8 | 16;
// Longest start of a report held for the next read; a parameter list that
// long is no report.
constexpr int kHeldMax = 32;
// Larger numbers in a report are taken as malformed.
constexpr int kNumberMax = 100000;

bool Wheel(int code) { return (code & 0xc0) == 64; }

// Parameter bytes (digits and ';') from s[i]: the end, and the numbers
// when there are at most three that all fit.
int Parameters(const char* s, int n, int i, int num[3], int* count) {
  *count = 0;
  // Scanning goes on after a failure, so the caller still learns where the whole list ends. An
  // empty field fails: in "0;;5" the second ';' finds digits false. A trailing ';' fails the same
  // way at the end and gives a count of -1.
  bool ok = true, digits = false;
  num[0] = num[1] = num[2] = 0;
  for (; i < n && s[i] >= 0x30 && s[i] <= 0x3f; i++) {
    if (s[i] == ';' && ok) {
      ok = digits && *count < 2;
      if (ok) ++*count;
      digits = false;
    } else if (s[i] >= '0' && s[i] <= '9' && ok) {
      int& v = num[*count];
      v = v * 10 + (s[i] - '0');
      // Checked after each digit, so v stays at or below 1000009 and cannot overflow however many
      // digits follow.
      ok = v <= kNumberMax;
      digits = true;
    } else {
      ok = false;
    }
  }
  *count = ok && digits ? *count + 1 : -1;
  return i;
}

// ESC [ < b ; x ; y M|m, or the 1015 form ESC [ b ; x ; y M (b + 32).
ReportScan ScanParameters(const char* s, int n, int start, bool sgr) {
  ReportScan r;
  int num[3], count;
  int end = Parameters(s, n, start, num, &count);
  // No final byte has arrived yet. The length counts from the introducer, and only the '<' form
  // makes the partial sure, since a plain ESC [ 1 may still become a key.
  if (end == n) {
    if (end <= kHeldMax) return {REPORT_PARTIAL, n, sgr, {}};
    return sgr ? ReportScan{REPORT_MALFORMED, end, false, {}} : r;
  }
  unsigned char f = static_cast<unsigned char>(s[end]);
  bool final = f >= 0x40 && f <= 0x7e;
  bool ok = count == 3 && num[1] > 0 && num[2] > 0 && (f == 'M' || (sgr && f == 'm'));
  if (!sgr) {
    // Keys share the start of the form: only a complete report is one.
    if (!ok || num[0] < 32) return r;
    // ESC [ 32;5;7 M thus gives code 0 at cell 4,6.
    num[0] -= 32;
  }
  // A final byte is dropped with the broken report; any other byte, such as the ESC of a following
  // key, is left to be scanned again.
  if (!ok) return {REPORT_MALFORMED, final ? end + 1 : end, false, {}};
  r.kind = REPORT_MOUSE;
  r.len = end + 1;
  r.mouse.code = num[0];
  r.mouse.x = num[1] - 1;
  r.mouse.y = num[2] - 1;
  // Outside SGR a release is button value 3 with neither motion nor wheel set: 3 is a release, 35
  // is motion with no button and 67 is a wheel button.
  r.mouse.release = sgr ? f == 'm' : (num[0] & 3) == 3 && !(num[0] & (kMotion | 64));
  return r;
}

// ESC [ M b x y, each byte 32 more than its value and coordinates from 1.
ReportScan ScanX10(const char* s, int n, int start) {
  for (int i = start; i < start + 3; i++) {
    if (i == n) return {REPORT_PARTIAL, n, true, {}};
    // The code byte may be 32 (code 0), but a coordinate byte starts at 33 because cells count
    // from 1. The length stops at i, so the offending byte is kept as input.
    if (static_cast<unsigned char>(s[i]) < (i == start ? 32 : 33)) return {REPORT_MALFORMED, i, false, {}};
  }
  auto at = [&](int i) { return static_cast<unsigned char>(s[start + i]) - 32; };
  ReportScan r{REPORT_MOUSE, start + 3, false, {}};
  r.mouse.code = at(0);
  r.mouse.x = at(1) - 1;
  r.mouse.y = at(2) - 1;
  r.mouse.release = (r.mouse.code & 3) == 3 && !(r.mouse.code & (kMotion | 64));
  return r;
}

// In form 1005 the value becomes one UTF-8 character, so above 127 it takes two bytes. The caller
// caps v at 2047 there and at 255 for a plain byte.
void AppendNumber(std::string* s, int v, int form) {
  if (form == 1005) {
    char buf[UTF8_MAX];
    s->append(buf, static_cast<size_t>(ToUtf8(buf, v)));
  } else {
    s->push_back(static_cast<char>(v));
  }
}

// The canvas at a display cell; *caption when the cell is its caption row.
Canvas* CanvasAt(Display* d, int x, int y, bool* caption) {
  for (Canvas* cv = d->canvas_list; cv; cv = cv->next) {
    if (x < cv->xs || x > cv->xe) continue;
    *caption = y == cv->ye + 1;
    if ((y >= cv->ys && y <= cv->ye) || *caption) return cv;
  }
  return nullptr;
}

Viewport* ViewportAt(Canvas* cv, int x, int y) {
  for (Viewport* vp = cv->viewports; vp; vp = vp->next)
    if (x >= vp->xs && x <= vp->xe && y >= vp->ys && y <= vp->ye) return vp;
  return nullptr;
}

// The window whose own layer cv shows (none under an overlay).
Window* OwnWindow(const Canvas* cv) {
  Window* w = CanvasWindow(cv);
  return w && cv->layer == &w->layer ? w : nullptr;
}

// Input the program did not type: whole or not at all.
void SendToWindow(Window* w, const std::string& bytes) {
  // These checks come before Process is called, so a report that does not fit leaves nothing half
  // written in the window's input.
  if (w->pty_fd < 0 || !w->layer.funcs || !w->layer.funcs->Process) return;
  if (WinInputRoom(w) < static_cast<int>(bytes.size())) return;
  SaveFore sf(fore);
  SaveLayer sl(flayer, &w->layer);
  // Process takes pointers to the data pointer and the length and may change both, so it works on
  // a private copy.
  std::string copy = bytes;
  char* p = copy.data();
  int n = static_cast<int>(copy.size());
  w->layer.funcs->Process(&p, &n);
}

bool MayClick(const Display* d, Window* w) {
  AclUser* u = d->user;
  if (AclCheckPermWin(u, PERM_WRITE, w)) return false;
  // Lock value 2 admits only write_lock_user, even when that is null; value 1 restricts input only
  // while a lock user is set.
  if (w->write_lock == 2 || (w->write_lock == 1 && w->write_lock_user))
    return w->write_lock_user == u;
  return true;
}

void HandleMouse(Display* d, MouseReport r) {
  bool motion = r.code & kMotion;
  bool press = !motion && !r.release;
  // Drags and the release of a held button.
  bool grabbed = d->mouse_grab_x >= 0 && !press && (r.release || (r.code & 3) != 3);
  // The region is looked up at the press position while r keeps the real pointer. A press at
  // column 10 dragged to column 50 still goes to the region at column 10.
  int gx = grabbed ? d->mouse_grab_x : r.x, gy = grabbed ? d->mouse_grab_y : r.y;
  // A release in the X10 forms does not say which button.
  if (grabbed && r.release && (r.code & 3) == 3) r.code = (r.code & ~3) | d->mouse_grab_button;
  // Cleared after the grab has been read above, and before the early returns below, so a release
  // that reaches no window still ends the grab.
  if (r.release) d->mouse_grab_x = d->mouse_grab_y = -1;
  // A wheel step starts no grab: without a release to end it, later motion would stay tied to that
  // spot.
  if (press && !Wheel(r.code)) {
    d->mouse_grab_x = r.x;
    d->mouse_grab_y = r.y;
    d->mouse_grab_button = r.code & 3;
  }
  bool caption = false;
  Canvas* cv = CanvasAt(d, gx, gy, &caption);
  if (!cv) return;
  // A press on a caption row moves the focus too. The modes are worked out again because they
  // depend on the focused window, and the same press then goes on to the window.
  if (press && d->mousetrack && cv != d->focus_canvas) {
    SaveDisplay sd(display, d);
    SetFocusCanvas(cv);
    RethinkMouse(d);
  }
  Window* w = OwnWindow(cv);
  Viewport* vp = caption ? nullptr : ViewportAt(cv, gx, gy);
  if (!w || !w->mouse || !vp) return;
  r.x -= vp->xoff;
  r.y -= vp->yoff;
  if (grabbed) {
    // A drag past the region's edge goes on at the edge.
    r.x = std::clamp(r.x, 0, w->layer.width - 1);
    r.y = std::clamp(r.y, 0, w->layer.height - 1);
  } else if (r.x < 0 || r.y < 0 || r.x >= w->layer.width || r.y >= w->layer.height) {
    return;
  }
  std::string bytes = EncodeMouse(w, r);
  // The focus has already moved by this point, so a user without write permission can select a
  // region by clicking but sends nothing to its program.
  if (bytes.empty() || !MayClick(d, w)) return;
  SaveDisplay sd(display, d);
  SendToWindow(w, bytes);
}

// Any other non-zero mode, 9 included, needs 1000 from the terminal; EncodeMouse drops what mode 9
// does not want. RethinkMouse relies on the larger number reporting more when it takes the
// maximum.
int Tracking(int mode) { return mode == 1002 || mode == 1003 ? mode : mode ? 1000 : 0; }

}  // namespace

ReportScan ScanReport(const char* s, int n, bool eight_bit, bool mouse, bool focus) {
  int i = 1;
  if (static_cast<unsigned char>(s[0]) == 033) {
    if (n == 1) return {REPORT_PARTIAL, 1, false, {}};
    if (s[1] != '[') return {};
    i = 2;
  } else if (!eight_bit || static_cast<unsigned char>(s[0]) != 0x9b) {
    return {};
  }
  if (i == n) return {REPORT_PARTIAL, n, false, {}};
  char c = s[i];
  if (focus && (c == 'I' || c == 'O')) return {c == 'I' ? REPORT_FOCUS_IN : REPORT_FOCUS_OUT, i + 1, false, {}};
  if (!mouse) return {};
  if (c == 'M') return ScanX10(s, n, i + 1);
  if (c == '<') return ScanParameters(s, n, i + 1, true);
  // The digit already belongs to the first number, so parsing starts at i, not after it as with
  // '<'.
  if (c >= '0' && c <= '9') return ScanParameters(s, n, i, false);
  return {};
}

std::string EncodeMouse(const Window* w, const MouseReport& r) {
  int mode = w->mouse;
  bool motion = r.code & kMotion;
  if (!mode) return {};
  // Mode 1002 wants motion only with a button down: code 32 passes, 35 is dropped.
  if (motion && !(mode == 1003 || (mode == 1002 && (r.code & 3) != 3))) return {};
  if (r.release && (mode == 9 || Wheel(r.code))) return {};
  int code = mode == 9 ? r.code & ~kModifiers : r.code;
  int form = w->mouse_encoding;
  int x = r.x + 1, y = r.y + 1;
  char buf[48];
  if (form == 1006) {
    snprintf(buf, sizeof buf, "\033[<%d;%d;%d%c", code, x, y, r.release ? 'm' : 'M');
    return buf;
  }
  // The remaining forms have no release letter, so the button bits become 3 and the modifiers
  // stay: 18 becomes 19.
  if (r.release) code |= 3;
  if (form == 1015) {
    snprintf(buf, sizeof buf, "\033[%d;%d;%dM", code + 32, x, y);
    return buf;
  }
  // The byte forms stop where their values do: 255, or 2047 in UTF-8.
  int most = form == 1005 ? 2047 - 32 : 255 - 32;
  std::string s = "\033[M";
  // Values past the limit stick to it: in the plain byte form cell 300 becomes 301, is cut to 223
  // and goes out as byte 255.
  AppendNumber(&s, std::min(code, most) + 32, form);
  AppendNumber(&s, std::min(x, most) + 32, form);
  AppendNumber(&s, std::min(y, most) + 32, form);
  return s;
}

// Held bytes count even after the modes are switched off, or they would stay behind while later
// input overtook them.
bool ReportsExpected(const Display* d) {
  return d->mouse || d->focus_reports || d->reports_asked || !d->report_held.empty();
}

void FilterReports(Display* d, const char* buf, int len, bool more, bool (*typed)(Display*, char*, int)) {
  std::string in = std::move(d->report_held);
  d->report_held.clear();
  in.append(buf, static_cast<size_t>(len));
  // In UTF-8 the byte 0x9b can be part of a character, so it counts as CSI only in other
  // encodings.
  bool eight_bit = d->encoding != UTF8;
  int n = static_cast<int>(in.size());
  int start = 0;
  auto flush = [&](int end) {
    bool alive = end <= start || typed(d, in.data() + start, end - start);
    start = end;
    return alive;
  };
  for (int i = 0; i < n; i++) {
    unsigned char c = static_cast<unsigned char>(in[static_cast<size_t>(i)]);
    if (c != 033 && c != 0x9b) continue;
    ReportScan sc = ScanReport(in.data() + i, n - i, eight_bit, d->mouse || d->reports_asked,
                               d->focus_reports || d->reports_asked);
    // An unsure partial is held only when more input is likely. A lone ESC from a short read stays
    // in the typed run and goes out at once as the key.
    if (sc.kind == REPORT_NONE || (sc.kind == REPORT_PARTIAL && !sc.sure && !more)) continue;
    // Typed bytes before the report go out first to keep the order. When this fails the display
    // has gone, so d must not be touched again.
    if (!flush(i)) return;
    if (sc.kind == REPORT_PARTIAL) {
      d->report_held = in.substr(static_cast<size_t>(i));
      start = n;
      break;
    }
    if (sc.kind == REPORT_MOUSE) HandleMouse(d, sc.mouse);
    if (sc.kind == REPORT_FOCUS_IN || sc.kind == REPORT_FOCUS_OUT) {
      d->term_focused = sc.kind == REPORT_FOCUS_IN;
      SyncFocus();  // now: an out and an in in one read are both told
    }
    start = i + sc.len;
    i = start - 1;
  }
  if (!flush(n)) return;
  WinWriteNow();
}

void RethinkMouse(Display* d) {
  if (!d || !d->caps_ready) return;
  SaveDisplay sd(display, d);
  Window* f = OwnWindow(d->focus_canvas);
  int level = 0;
  // With mousetrack off and no mouse mode in the focused window the level stays 0, whatever the
  // other regions ask. Otherwise the most demanding visible window decides: 1000 beside 1003 gives
  // 1003.
  if (d->mousetrack || (f && f->mouse)) {
    level = 1000;
    for (Canvas* cv = d->canvas_list; cv; cv = cv->next)
      if (Window* w = OwnWindow(cv)) level = std::max(level, Tracking(w->mouse));
  }
  MouseMode(level);
  bool focus = false;
  for (Canvas* cv = d->canvas_list; cv; cv = cv->next)
    if (Window* w = CanvasWindow(cv); w && w->focus_events) focus = true;
  FocusReports(focus);
}

void SyncMouseAndFocus() {
  for (Display* d = displays; d; d = d->next)
    if (!d->blocked && d->status != STATUS_LASTROW) RethinkMouse(d);
  SyncFocus();
}

void SyncFocus() {
  for (Window* w = windows; w; w = w->next) {
    // One focused display is enough, so a window focused on two terminals hears nothing when just
    // one of them loses focus.
    int focused = 0;
    for (Display* d = displays; d; d = d->next)
      if (d->term_focused && d->focus_canvas && CanvasWindow(d->focus_canvas) == w) focused = 1;
    if (focused == w->has_focus) continue;
    // Recorded even for windows that did not ask, so one that turns focus_events on later hears of
    // the next change, not of an old one.
    w->has_focus = focused;
    if (w->focus_events) {
      // Not typed by anyone: no user's rights apply.
      SaveDisplay sd(display, nullptr);
      ScopedCurrent<AclUser> su(EffectiveAclUser, nullptr);
      SendToWindow(w, focused ? "\033[I" : "\033[O");
    }
  }
}
