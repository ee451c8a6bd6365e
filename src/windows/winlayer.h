// The layer functions of a window's own layer.
#pragma once

#include "display/layer.h"

extern const LayerFuncs WinLf;

// Keyboard input for the current layer's window: queued for its program
// (windows/winio).
void WinProcess(char** buf, int* len);
void WinRedisplayLine(int y, int xs, int xe, int isblank);
void WinClearLine(int y, int xs, int xe, int bce);
int WinRewrite(int y, int xs, int xe, mchar* rend, int doit);
int WinResize(int wi, int he);
void WinRestore();
