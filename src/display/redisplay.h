// Redrawing the current display from the layers its canvases show, down
// to the row update that sends only the cells that differ.
#pragma once

struct mline;


// Resets the terminal and redraws the whole current display; with a
// positive argument only the row of the foreground window's cursor.
void Redisplay(int cur_only);
void RedisplayDisplays(int cur_only);
// Every canvas's extra status, then the whole display.
void RefreshAll(int isblank);
void RefreshArea(int xs, int ys, int xe, int ye, int isblank);
// Redraws columns xs..xe of display row y from whatever is shown there.
void RefreshLine(int y, int xs, int xe, int isblank);
// Sends the cells of ml that differ from oml, columns from..to of row y;
// both lines are indexed by display column (oml: what the row shows now).
void DisplayLine(const mline* oml, const mline* ml, int y, int from, int to);

// A blank line and an all-zero ("unknown") line as wide as any display.
const mline* BlankMline();
const mline* NullMline();

// Shows the display's foreground window after a switch or a layout
// change: fits its layer, resets its activity and bell, redraws.
void Activate(int norefresh);
