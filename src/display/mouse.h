// Mouse and focus reports.  What a display's terminal reports is taken out
// of the typed input, moved into the coordinates of the region under the
// pointer and sent to that region's window in the form the window asked
// for; each terminal is kept in the tracking and focus modes its windows
// need.
#pragma once

#include <string>

struct Display;
struct Window;

// One mouse report in xterm's button code: buttons 0..2 (3: none),
// +4 shift, +8 meta, +16 control, +32 motion, +64 wheel (buttons 4..7),
// +128 buttons 8..11.  Cells count from 0.
struct MouseReport {
  int code = 0;
  int x = 0;
  int y = 0;
  bool release = false;
};

enum ReportKind {
  REPORT_NONE,       // not a report: typed bytes
  REPORT_PARTIAL,    // all of the bytes may begin one
  REPORT_MOUSE,
  REPORT_FOCUS_IN,
  REPORT_FOCUS_OUT,
  REPORT_MALFORMED,  // the start of a mouse report that went wrong: dropped
};

struct ReportScan {
  ReportKind kind = REPORT_NONE;
  int len = 0;        // bytes it takes (the partial: all of them)
  bool sure = false;  // a partial that can only be a mouse report
  MouseReport mouse;
};

// What s[0..n) begins with; s[0] is ESC, or CSI when eight_bit.  Mouse
// reports (SGR, X10 and the 1015 form) are looked for with mouse, ESC [ I
// and ESC [ O with focus.  A malformed report ends before the first byte
// that cannot belong to it, so that the key it was cut by is kept.
ReportScan ScanReport(const char* s, int n, bool eight_bit, bool mouse, bool focus);

// The bytes w's program gets for r (in its layer's cells) in the form it
// asked for; empty when its mode does not report r.
std::string EncodeMouse(const Window* w, const MouseReport& r);

// Whether d's input is to be searched for reports.
bool ReportsExpected(const Display* d);
// Takes the reports out of what was read (after the start of a report held
// from the last read); the rest goes to typed in order.  more: the read
// filled its buffer, so a sequence cut at its end most likely goes on.
// typed returns false once the display has gone.
void FilterReports(Display* d, const char* buf, int len, bool more, bool (*typed)(Display*, char*, int));

// The tracking and focus modes d's terminal needs for what d shows.
void RethinkMouse(Display* d);
// Once per pass: the modes of every display, then SyncFocus.
void SyncMouseAndFocus();
// ESC [ I / ESC [ O to each window that asked, when it gained or lost the
// focus: shown in the focused region of a display whose terminal has it.
void SyncFocus();
