// Redrawing the display from the windows' memory.
#pragma once

struct mline;

// Redraws columns from..to of display row y from the layers shown there.
void RefreshLine(int y, int from, int to, int isblank);
void RefreshArea(int xs, int ys, int xe, int ye, int isblank);
// Draws columns from..to of ml on row y; oml is what the row shows now
// (null: unknown).
void DisplayLine(const mline* oml, const mline* ml, int y, int from, int to);
// Redraws the whole current display.
void Redisplay(int cur_only);
