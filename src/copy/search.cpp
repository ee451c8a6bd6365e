// Searching in copy mode.  The line search matches inside one line; the
// incremental search reads the whole memory as one text, so that a match
// may run from the end of one line (its trailing blanks included) into the
// next.
#include "copy/search.h"

#include <array>
#include <cstring>

#include "commands/input.h"
#include "copy/markint.h"
#include "display/layer.h"

using namespace mark;

namespace {

// One byte of the buffer is kept for the closing NUL.
constexpr int kMaxPattern = SEARCH_TEXT_SIZE - 1;

const char* const isprompts[] = {"I-search backward: ", "failing I-search backward: ", "I-search: ",
                                 "failing I-search: "};

bool IsLetter(int c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

bool Match(unsigned char t, unsigned char p) {
  // The cases of a letter differ only in bit 0x20: 'A' is 0x41, 'a' is 0x61. The letter test keeps
  // pairs such as '@' and '`', which differ by the same bit, apart.
  return t == p || (search_ic && (t ^ p) == 0x20 && IsLetter(t));
}

// Takes the prompt's text as the pattern; an empty one keeps the old.
bool TakePattern(const char* buf, int len) {
  MarkData* md = markdata;
  if (buf && len > 0) {
    int n = std::min(len, kMaxPattern);
    std::memcpy(md->search_text, buf, static_cast<size_t>(n));
    md->search_text[n] = 0;
  }
  if (md->search_text[0]) return true;
  LMsg(0, "No previous pattern");
  return false;
}

void NotFound() {
  PlaceCursor();
  LMsg(0, "Pattern not found");
}

unsigned char TextAt(int pos, int w) { return Line(pos / w)->image[pos % w]; }

}  // namespace

int matchword(const char* pattern, int y, int xs, int xe) {
  int w = Width();
  auto len = static_cast<int>(std::strlen(pattern));
  const unsigned char* img = Line(y)->image;
  // Start columns that leave too little room are cut off: with w 80 and 5 bytes the last start is
  // 75. A pattern longer than the line makes xe negative, and the loop doesn't run.
  xe = std::min(xe, w - len);
  const auto* pat = reinterpret_cast<const unsigned char*>(pattern);
  for (int i = xs; i <= xe; i++) {
    int k = 0;
    while (k < len && Match(img[i + k], pat[k])) k++;
    if (k == len) return i;
  }
  return -1;
}

void searchend(char* buf, int len, char*) {
  if (!InMark()) return;
  Enter();
  MarkData* md = markdata;
  // The direction is stored before the pattern is checked; Search(0) picks its function by it
  // later.
  md->search_dir = 1;
  if (!TakePattern(buf, len)) return;
  int last = Lines() - 1, w = Width();
  for (int y = md->cy; y <= last; y++) {
    // On the cursor's line the search starts one column further on, otherwise a repeated search
    // would find the same match again. It ends at the last line without going round.
    int x = matchword(md->search_text, y, y == md->cy ? md->cx + 1 : 0, w - 1);
    if (x >= 0) {
      revto(x, y);
      return;
    }
  }
  NotFound();
}

void backsearchend(char* buf, int len, char*) {
  if (!InMark()) return;
  Enter();
  MarkData* md = markdata;
  md->search_dir = -1;
  if (!TakePattern(buf, len)) return;
  int w = Width();
  for (int y = md->cy; y >= 0; y--) {
    int xe = y == md->cy ? md->cx - 1 : w - 1;
    int found = -1;
    // matchword only looks forward, so it is called again from behind each hit until none is left;
    // the last hit is the one nearest the cursor.
    for (int x = 0; (x = matchword(md->search_text, y, x, xe)) >= 0; x++) found = x;
    if (found >= 0) {
      revto(found, y);
      return;
    }
  }
  NotFound();
}

void Search(int dir) {
  MarkData* md = markdata;
  if (dir == 0) {
    // A null buffer makes the callback reuse the pattern kept in search_text.
    if (md->search_dir > 0)
      searchend(nullptr, 0, nullptr);
    else if (md->search_dir < 0)
      backsearchend(nullptr, 0, nullptr);
    else
      LMsg(0, "No previous pattern");
    return;
  }
  Input(dir > 0 ? "/" : "?", kMaxPattern, INP_COOKED, dir > 0 ? searchend : backsearchend, nullptr);
}

// Positions are y * w + x. For "abc" forward, the table shifts by 2 on 'a', 1 on 'b' and 3 on
// anything else. In "xxabc" from 0 the first probe is position 2, an 'a'; 2 further on the 'c'
// matches, then the bytes before it, and the result is 2. Backward the same is done mirrored, with
// negative shifts and the probe on the pattern's first byte.
int is_bm(const char* str, int l, int p, int end, int dir) {
  if (p < 0 || p + l > end) return -1;
  // An empty pattern matches where it stands, which leaves the cursor in place.
  if (l == 0) return p;
  int w = Width();
  const auto* s = reinterpret_cast<const unsigned char*>(str);
  // Pattern byte at scan index k: first to last forward, last to first
  // backward.
  auto scan = [&](int k) { return dir > 0 ? s[k] : s[l - 1 - k]; };
  std::array<int, 256> tab;
  tab.fill(l * dir);
  // The byte scanned last is left out: its own shift would be 0 and the search would never move
  // on. Repeated bytes keep the smallest shift, so no match is jumped over.
  for (int k = 0; k < l - 1; k++) {
    unsigned char c = scan(k);
    tab[c] = (l - 1 - k) * dir;
    // Both cases get the same shift, or a match in the other case could be skipped.
    if (search_ic && IsLetter(c)) tab[c ^ 0x20] = (l - 1 - k) * dir;
  }
  int a = dir > 0 ? p + l - 1 : p;
  if (a >= end) return -1;
  for (;;) {
    unsigned char first = TextAt(a, w);
    int i = 0;
    while (i < l && Match(i ? TextAt(a - i * dir, w) : first, scan(l - 1 - i))) i++;
    if (i == l) return dir > 0 ? a - l + 1 : a;
    a += tab[first];
    if (a < 0 || a >= end) return -1;
  }
}

// Replays the typed keys from the starting position. typed_text holds the direction keys as well
// as the characters, so dropping its last byte and calling this undoes either kind of key.
int is_redo(MarkData* md) {
  int w = Width();
  int end = w * Lines();
  int pos = md->start_pos, dir = md->start_dir;
  int r = md->start_pos;
  md->search_len = 0;
  for (int i = 0; i < md->typed_len; i++) {
    char c = md->typed_text[i];
    if (c == 0x12) {
      pos--;
      dir = -1;
    } else if (c == 0x13) {
      pos++;
      dir = 1;
    } else if (md->search_len < kMaxPattern) {
      md->search_text[md->search_len++] = c;
    }
    if (pos >= 0) {
      r = is_bm(md->search_text, md->search_len, pos, end, dir);
      // A failed step leaves pos alone, so the next key searches on from the last match, while r
      // still reports the failure.
      if (r >= 0) pos = r;
    }
  }
  md->search_text[md->search_len] = 0;
  md->search_dir = dir;
  return r;
}

namespace {

// One key of the incremental search; -2 when it made no search step.
int IsKey(MarkData* md, unsigned char c, bool* ended) {
  int w = Width();
  int end = w * Lines();
  // The cursor stands on the current match, so a longer pattern is tried there first and the
  // cursor stays if it still fits.
  int pos = md->cx + md->cy * w;
  if (c >= 0x20 && c <= 0x7e) {
    if (md->typed_len >= SEARCH_TYPED_SIZE || md->search_len >= kMaxPattern) return -2;
    md->search_text[md->search_len++] = static_cast<char>(c);
    md->search_text[md->search_len] = 0;
    md->typed_text[md->typed_len++] = static_cast<char>(c);
    return is_bm(md->search_text, md->search_len, pos, end, md->search_dir);
  }
  switch (c) {
    case 0x13:  // ^S
    case 0x12: {  // ^R
      if (md->typed_len >= SEARCH_TYPED_SIZE) return -2;
      int dir = c == 0x13 ? 1 : -1;
      // One position on, so that the present match isn't found again.
      pos += dir;
      // With nothing typed yet, the key for the current direction brings back the previous
      // pattern, still in search_text because ISearch clears only the lengths. It is copied into
      // typed_text as though typed, so that deleting works on it.
      if (md->typed_len == 0 && dir == md->search_dir) {
        int n = static_cast<int>(std::strlen(md->search_text));
        std::memcpy(md->typed_text, md->search_text, static_cast<size_t>(n));
        md->search_len = md->typed_len = n;
      } else {
        md->typed_text[md->typed_len++] = static_cast<char>(c);
        md->search_dir = dir;
      }
      return is_bm(md->search_text, md->search_len, pos, end, md->search_dir);
    }
    case 0x08:
    case 0x7f:
      if (md->typed_len == 0) return -2;
      md->typed_len--;
      return is_redo(md);
    case 0x0b:  // ^K
    case 0x17:  // ^W
      md->typed_len = 0;
      return is_redo(md);
    case 0x07:  // ^G
      // Goes back to where the search began; the other ending keys leave the cursor at the match.
      revto(md->start_pos % w, md->start_pos / w);
      *ended = true;
      return -2;
    case 0x1b:
    case 0x00:
      *ended = true;
      return -2;
    default:
      return -2;
  }
}

// Keeps the cursor off the bottom row, which the prompt covers.
void AboveBottomRow() {
  MarkData* md = markdata;
  int h = Height();
  // With a single row, 1 is outside the range revto_line accepts, so no row is forced.
  if (md->cy - md->view_top == h - 1) revto_line(md->cx, md->cy, h > 1 ? h - 2 : 1);
}

}  // namespace

void ISearch(int dir) {
  Enter();
  MarkData* md = markdata;
  md->start_dir = md->search_dir = dir;
  md->search_len = md->typed_len = 0;
  // Taken before the prompt opens and before any key moves the cursor; is_redo and ^G both return
  // to it.
  md->start_pos = md->cx + md->cy * Width();
  AboveBottomRow();
  // dir + 1 selects prompt 0 for backward and 2 for forward; the failing form is the one after it.
  Input(isprompts[dir + 1], kMaxPattern, INP_RAW, is_process, nullptr);
  if (!InInput()) return;
  flayer->x = md->cx;
  flayer->y = md->cy - md->view_top;
  LGotoPos(flayer, flayer->x, flayer->y);
}

void is_process(char* p, int n, char*) {
  if (n == 0) return;
  Layer* prompt = flayer;
  Layer* below = prompt->next;
  if (!below || below->funcs != &MarkLf || !below->data) {
    *p = 0;
    return;
  }
  bool ended = false;
  int r;
  {
    // Copy mode draws where the prompt's canvases are.
    Canvas* theirs = below->canvas_list;
    below->canvas_list = prompt->canvas_list;
    // Enter and the drawing work on flayer, so the copy-mode layer has to take the prompt's place
    // there first.
    SaveLayer on(flayer, below);
    Enter();
    MarkData* md = markdata;
    r = IsKey(md, static_cast<unsigned char>(*p), &ended);
    if (r >= 0) {
      int w = Width();
      // The bottom row holds the prompt. It is redrawn as text before revto, whose scrolling could
      // otherwise carry the prompt's text up into the view.
      MarkRedisplayLine(Height() - 1, 0, w - 1, 0);
      revto(r % w, r / w);
      AboveBottomRow();
    }
    below->canvas_list = theirs;
  }
  MarkData* md = static_cast<MarkData*>(below->data);
  if (ended) {
    *p = 0;
    below->x = md->cx;
    below->y = md->cy - md->view_top;
    return;
  }
  // A failed backward search gives -1 + 1 + 1, entry 1. After -2 no search was made and the prompt
  // stays as it is.
  if (r != -2) inp_setprompt(isprompts[md->search_dir + 1 + (r < 0 ? 1 : 0)], md->search_text);
  prompt->x = md->cx;
  prompt->y = md->cy - md->view_top;
  LGotoPos(prompt, prompt->x, prompt->y);
}
