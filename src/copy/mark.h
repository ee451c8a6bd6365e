// Copy mode and pasting.
#pragma once

#include "core/settings.h"

struct AclUser;
struct LayerFuncs;
struct Paster;
struct Window;
struct mchar;

// One stored text: a user's paste buffer or a register.
struct PasteRegister {
  char* buf = nullptr;  // may hold NUL bytes; none when empty
  int len = 0;
  int enc = 0;  // the encoding the text is in
};

inline constexpr int SEARCH_TEXT_SIZE = 100;   // the pattern, NUL included
inline constexpr int SEARCH_TYPED_SIZE = 200;  // keys of an incremental search

// The private record of a copy-mode overlay.  Lines are numbered as the
// window's combined numbering: history oldest first, then the screen.
struct MarkData {
  Window* window = nullptr;  // copied from
  AclUser* user = nullptr;   // whose paste buffer receives the copy
  int cx = 0, cy = 0;        // cursor: column, line
  int x1 = 0, y1 = 0;        // first mark
  int mark_set = 0;
  int left_margin = 0, right_margin = 0;
  int join_mode = 0;  // 0 lines, 1 joined, 2 with blanks, 3 with commas
  int repeat_count = 0;
  int append_mode = 0;
  int write_buffer = 0;  // write the buffer to the exchange file afterwards
  int view_top = 0;      // line shown on the overlay's top row

  // Search
  char search_text[SEARCH_TEXT_SIZE] = {};
  int search_len = 0;
  char typed_text[SEARCH_TYPED_SIZE] = {};
  int typed_len = 0;
  int search_dir = 0;  // 1 forward, -1 backward, 0 none yet
  int start_pos = 0;
  int start_dir = 0;
};

// The record being served.
extern MarkData* markdata;

extern const LayerFuncs MarkLf;

// Opens copy mode on the current layer, a window's own layer.
void MarkRoutine();
// Whether the current layer is copy mode.
bool InMark();

void MarkProcess(char** inbufp, int* inlenp);
void MarkAbort();
void MarkRedisplayLine(int y, int xs, int xe, int isblank);
int MarkRewrite(int ry, int xs, int xe, mchar* rend, int doit);

// The operations below work on markdata, which must be the current layer's.
// Moves the cursor, scrolling the view just enough (or so that ty lands on
// row line when that is a row of the view) and redrawing the highlight.
void revto(int tx, int ty);
void revto_line(int tx, int ty, int line);
// Scroll the view towards the newest (up) or oldest (down) lines; the
// number of lines scrolled.
int MarkScrollUpDisplay(int n);
int MarkScrollDownDisplay(int n);
// Text of the region between the two points: redraws it without highlight
// (redisplay 1), copies it to pt, or only counts; the number of bytes.
int rem(int xs, int ys, int xe, int ye, int redisplay, char* pt, int yend);
// Word motion; flags: 1 backward, 2 end of word, 4 (with 2) move first,
// 8 words are runs of non-blanks.
void nextword(int* xp, int* yp, int flags, int num);
int linestart(int y);
int lineend(int y);

// The mark key: sets the first mark, or copies the region and leaves.
void MarkKey();
// The line before the cursor's, looked up by the character before the
// cursor, into the user's paste buffer.  1 when a line was taken.
int GetHistory();


