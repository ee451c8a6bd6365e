// Searching in copy mode: the line search (/ ? n) and the incremental
// search (^S ^R).
#pragma once

struct MarkData;

// 1 and -1 prompt for a pattern and search forward or backward; 0 repeats
// the last search of either kind.
void Search(int dir);
// The prompt callbacks of the line search.
void searchend(char* buf, int len, char* data);
void backsearchend(char* buf, int len, char* data);
// The first column in xs..xe of line y where the pattern starts, or -1;
// a match never runs past the line's last column.
int matchword(const char* pattern, int y, int xs, int xe);

// Starts an incremental search, 1 forward, -1 backward.
void ISearch(int dir);
// The callback of the incremental search's one-key prompt.
void is_process(char* p, int n, char* data);
// The incremental search computed again from its start.
int is_redo(MarkData* md);
// Horspool search of the whole buffer as one text of width bytes per
// line: the first position of the match, or -1.
int is_bm(const char* str, int l, int p, int end, int dir);
