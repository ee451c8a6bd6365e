// Drawing primitives of the current display: cursor motion by cost,
// characters, clearing, scrolling, insert and delete, renditions, modes.
// Each keeps the display's model of the terminal exact and sends nothing
// when the terminal already is in the wanted state.
#pragma once

#include "vt/cells.h"

struct Display;


int CalcCost(const char* s);
void GotoPos(int x2, int y2);
// Bytes (or width) that rewriting columns xs..xe of display row y would
// cost; with doit set, rewrites them.
int CallRewrite(int y, int xs, int xe, int doit);

void RAW_PUTCHAR(int c);
// Byte c of a character in the display's encoding: sends what must come
// first and returns the byte to send (a pending second byte may change).
int PrepareEncodedChar(int c);
void PUTCHAR(int c);
void PUTCHARLP(int c);
// n bytes, each as PUTCHARLP would write it.
void PUTSTRLP(const char* s, int n);
void INSERTCHAR(int c);
void PutChar(const mchar& c, int x, int y);
void InsChar(const mchar& c, int x, int xe, int y, const mline* oml);
void WrapChar(const mchar& c, int x, int y, int xs, int ys, int xe, int ye, int ins);
void WriteLP(int x2, int y2);

void ClearAll();
void ClearArea(int x1, int y1, int xs, int xe, int x2, int y2, int bce, int uselayfn);
void ClearLine(const mline* oml, int y, int from, int to, int bce);
void ScrollV(int xs, int ys, int xe, int ye, int n, int bce);
void ScrollH(int y, int xs, int xe, int n, int bce, const mline* oml);
void ChangeScrollRegion(int newtop, int newbot);
// Draws the cells that scrolls of the current display left for later and
// starts a new pass; false when there were none.
bool RepaintDeferred();
// Terminal content in columns xs..xe of rows ys..ye is about to move within
// them.  Where that meets cells left stale for the deferred repaint, the
// stale content would move out of them: the whole rectangle is repainted
// too, and true says the move itself may be left out.
bool BeforeMove(int xs, int ys, int xe, int ye);
int ResizeDisplay(int wi, int he);

void SetRendition(const mchar& mc);
void SetRenditionMline(const mline* ml, int x);
void SetAttr(int new_attr);
void SetFont(int new_font);
void SetColor(int f, int b);
void SetBackColor(int new_color);
// The display drops its extended foreground (bg false) or background.
void LeaveExtendedColor(bool bg);

// Applies a packed attribute-and-colour value (from "attrcolor") to a cell.
void ApplyAttrColor(int i, mchar* mc);

void InsertMode(int on);
void KeypadMode(int on);
void CursorkeysMode(int on);
void ReverseVideo(int on);
void CursorVisibility(int v);
// A window's mouse mode (0, 9, 1000..1003) on a terminal with Km: the
// tracking it needs, reported in the SGR form where Km says the terminal
// has it.
void MouseMode(int mode);
// Focus reports (1004) on xterm-like terminals.
void FocusReports(int on);
