/*
 * Prints the command-line usage text and draws full-screen text pages as overlays on the current
 * layer, `flayer`. A page is opened by pushing an overlay whose data block holds its reading
 * position; keys then advance or close it, and row requests draw it again. Redrawing one row runs
 * the whole page routine with `page_row` set, and the page output helpers drop whatever falls
 * outside that row. A page must therefore draw through those helpers and give the same result on
 * each redraw.
 */
#include "display/help.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "display/canvas.h"
#include "display/layer.h"
#include "vt/cells.h"


// Login records on this system live in the C library's utmp file.
static const char* const kUtmpFile = "/var/run/utmp";

// `fmt` is itself a printf format and receives just `arg`, so it may hold at most one conversion,
// a string one.
void exit_with_usage(const char* myname, const char* fmt, const char* arg) {
  std::printf("Use: %s [-opts] [cmd [args]]\n", myname);
  std::printf(" or: %s -r [host.tty]\n\nOptions:\n", myname);
  std::printf("-a            Force all capabilities into each window's termcap.\n");
  std::printf("-A -[r|R]     Adapt all windows to the new display width & height.\n");
  std::printf("-c file       Read configuration file instead of '.plexerrc'.\n");
  std::printf("-d (-r)       Detach the elsewhere running plexer (and reattach here).\n");
  std::printf("-dmS name     Start as daemon: Plexer session in detached mode.\n");
  std::printf("-D (-r)       Detach and logout remote (and reattach here).\n");
  std::printf("-D -RR        Do whatever is needed to get a plexer session.\n");
  std::printf("-e xy         Change command characters.\n");
  std::printf("-f            Flow control on, -fn = off, -fa = auto.\n");
  std::printf("-h lines      Set the size of the scrollback history buffer.\n");
  std::printf("-i            Interrupt output sooner when flow control is on.\n");
  std::printf("-l            Login mode on (update %s), -ln = off.\n", kUtmpFile);
  std::printf("-list         or -ls. Do nothing, just list our SockDir.\n");
  std::printf("-L            Turn on output logging.\n");
  std::printf("-m            ignore $STY variable, do create a new plexer session.\n");
  std::printf("-O            Choose optimal output rather than exact vt100 emulation.\n");
  std::printf("-p window     Preselect the named window if it exists.\n");
  std::printf("-q            Quiet startup. Exits with non-zero return code if unsuccessful.\n");
  std::printf("-r            Reattach to a detached plexer process.\n");
  std::printf("-R            Reattach if possible, otherwise start a new session.\n");
  std::printf("-s shell      Shell to execute rather than $SHELL.\n");
  std::printf("-S sockname   Name this session <pid>.sockname instead of <pid>.<tty>.<host>.\n");
  std::printf("-t title      Set title. (window's name).\n");
  std::printf("-T term       Use term as $TERM for windows, rather than \"plexer\".\n");
  std::printf("-U            Tell plexer to use UTF-8 encoding.\n");
  std::printf("-v            Print \"Plexer version %s\".\n", version);
  std::printf("-wipe         Do nothing, just clean up SockDir.\n");
  std::printf("-x            Attach to a not detached plexer. (Multi display mode).\n");
  std::printf("-X            Execute <cmd> as a plexer command in the specified session.\n");
  if (fmt && *fmt) {
    std::printf("\nError: ");
    std::printf(fmt, arg);
    std::printf("\n");
  }
  std::fflush(stdout);
  std::exit(1);
}

// Page drawing

namespace {

// The row a page is redrawing for a row request, -1 for the whole page.
int page_row = -1;

bool RowWanted(int y) { return page_row < 0 || page_row == y; }

}  // namespace

void PagePutStr(const char* s, int n, const mchar* r, int x, int y) {
  if (RowWanted(y)) LPutStr(flayer, s, n, r, x, y);
}

void PagePutWinMsg(const char* s, int n, const mchar* r, int x, int y) {
  // LPutWinMsg takes a non-const rendition, so it gets a copy and the caller's stays untouched.
  mchar rend = *r;
  if (RowWanted(y)) LPutWinMsg(flayer, s, n, &rend, x, y);
}

// Does nothing during a row request: clearing the layer then would wipe the rows that are not
// being redrawn.
void PageClear() {
  if (page_row < 0) LClearAll(flayer, 0);
}

void PageCursor() {
  if (page_row < 0) LGotoPos(flayer, flayer->x, flayer->y);
}

// Text routines

namespace {

int Width() { return flayer->width; }

void PutBlank(const char* s, int n, int x, int y) {
  if (n > 0) PagePutStr(s, n, &mchar_blank, x, y);
}

}  // namespace

// The last column stays free. At width 80 a 20-character text starts at column (79 - 20) / 2 = 29.
void centerline(const char* str, int y) {
  int n = std::min(static_cast<int>(std::strlen(str)), Width() - 1);
  PutBlank(str, n, std::max((Width() - 1 - n) / 2, 0), y);
}

// At width 80 a 100-character text fills columns 0 to 78 and '$' goes in column 79. A text of
// exactly 80 characters is cut too.
void leftline(const char* str, int y, const mchar* rend) {
  int len = static_cast<int>(std::strlen(str));
  int n = std::min(len, Width() - 1);
  if (n > 0) PagePutStr(str, n, rend ? rend : &mchar_blank, 0, y);
  if (len > n && Width() > 0) PagePutStr("$", 1, rend ? rend : &mchar_blank, Width() - 1, y);
}

void PadStr(const char* str, int n, int x, int y) {
  if (n <= 0) return;
  std::string s(str, std::min(std::strlen(str), static_cast<size_t>(n)));
  s.resize(static_cast<size_t>(n), ' ');
  PutBlank(s.data(), n, x, y);
}

// The two fixed names are written without a terminating zero, so the caller must go by the
// returned count.
int add_key_to_buf(char* buf, int key) {
  if (key < 0) {
    std::memcpy(buf, "unset", 5);
    return 5;
  }
  if (key == ' ') {
    std::memcpy(buf, "sp", 2);
    return 2;
  }
  return AddXChar(buf, key);
}

void PageFooter(const char* what) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "[Press Space %s Return to end.]", what);
  centerline(buf, flayer->height - 2);
}

// Closing a page

void HelpAbort() {
  // ExitOverlayPage frees the page and its data, so nothing may use either after this function has
  // closed it.
  Layer* page = flayer;
  Layer* below = page->next;
  if (!below) return;
  // The layer below draws on the page's canvases for a moment.
  Canvas* mine = page->canvas_list;
  Canvas* theirs = below->canvas_list;
  // Both directions of the link are switched: drawing walks the layer's canvas list, while redraws
  // started from a canvas follow its `layer`. The list is walked through `mine`, which stays valid
  // because the chain itself is not altered.
  for (Canvas* cv = mine; cv; cv = cv->next_on_layer) cv->layer = below;
  below->canvas_list = mine;
  LRefreshAll(below, 0);
  // Ownership goes back before closing, since ExitOverlayPage moves the page's canvases to the
  // layer below by itself.
  for (Canvas* cv = mine; cv; cv = cv->next_on_layer) cv->layer = page;
  below->canvas_list = theirs;
  flayer = page;
  ExitOverlayPage();
}

void PageProcess(char** ppbuf, int* plen, void (*space)()) {
  Layer* page = flayer;
  while (*plen > 0) {
    char c = **ppbuf;
    // The key is consumed before it is acted on, so a closing key never reaches the layer below.
    ++*ppbuf;
    --*plen;
    if (c == '\r' || c == '\n') {
      HelpAbort();
      return;
    }
    if (c == ' ') {
      space();
      // The page closed itself: the rest belongs to the layer below.
      if (flayer != page) return;
    }
  }
}

// `xs` and `xe` limit only the clearing; the redraw covers the whole row.
void PageRedisplayLine(int y, int xs, int xe, int isblank, void (*redraw)()) {
  if (y < 0) {
    redraw();
    return;
  }
  if (y >= flayer->height) return;
  if (!isblank) LClearLine(flayer, y, xs, xe, 0, nullptr);
  // The previous value is put back rather than -1, so a nested row request leaves the outer one's
  // filter intact.
  int outer = page_row;
  page_row = y;
  redraw();
  page_row = outer;
}

// The copying-terms page

namespace {

// Lives in the overlay's zeroed block, which is released with free() and no destructor call, so
// members must not need destruction. A null `text` means that no page follows.
struct copydata {
  const char* text = nullptr;    // where the next page starts
  const char* resume = nullptr;  // where the text continues after the version
  // Start of the page now shown, kept so that a redraw can go back to it.
  const char* page_text = nullptr;
  const char* page_resume = nullptr;
};

copydata* Copy() { return static_cast<copydata*>(flayer->data); }

// A reading position in the terms with the version put in for "%v".
struct TermsCursor {
  const char* p;
  const char* resume;
  // The next character, 0 at the end; "%v" is entered here.
  char Peek() {
    for (;;) {
      if (!resume && p[0] == '%' && p[1] == 'v') {
        resume = p + 2;
        p = version;
        continue;
      }
      if (!*p && resume) {
        p = resume;
        resume = nullptr;
        continue;
      }
      return *p;
    }
  }
  void Next() {
    // Peek first steps into or out of the version, so the increment applies to the character
    // really shown; at the end of the text nothing moves.
    if (Peek()) p++;
  }
};

void copypage() {
  copydata* c = Copy();
  // With 24 rows, text uses rows 0 to 20, the footer row 22 and the cursor row 23.
  int w = flayer->width, last = flayer->height - 4;
  PageClear();
  c->page_text = c->text;
  c->page_resume = c->resume;
  TermsCursor at{c->text, c->resume};
  int x = 0, y = 0;
  std::string word;
  while (y <= last && at.Peek()) {
    if (at.Peek() == '\n') {
      at.Next();
      y++;
      x = 0;
      continue;
    }
    // Saved ahead of the blanks, so that a word with no room left on this page can be read again
    // for the next.
    TermsCursor before = at;
    while (at.Peek() == ' ') at.Next();
    if (!at.Peek() || at.Peek() == '\n') continue;
    word.clear();
    for (char ch; (ch = at.Peek()) && ch != ' ' && ch != '\n'; at.Next()) word += ch;
    int len = static_cast<int>(word.size());
    int sep = x > 0 ? 1 : 0;
    // At width 80 with x = 70, a 6-letter word ends at 77 and stays, while a 7-letter one reaches
    // 78 and wraps. A word at column 0 is never wrapped, so an overlong one cannot loop.
    if (sep && x + sep + len >= w - 2) {
      y++;
      x = sep = 0;
      if (y > last) {
        at = before;
        break;
      }
    }
    // An overlong word loses its tail, as the reader has already passed all of it.
    len = std::min(len, w - 1);
    PutBlank(word.data(), len, x + sep, y);
    x += sep + len;
  }
  while (at.Peek() == '\n') at.Next();
  // Newlines were skipped first, so a tail made only of them does not announce another page.
  bool more = at.Peek() != 0;
  c->text = more ? at.p : nullptr;
  c->resume = more ? at.resume : nullptr;
  PageFooter(more ? "for next page;" : "or");
  PageCursor();
}

void CopyrightSpace() {
  if (Copy()->text)
    copypage();
  else
    HelpAbort();
}

void CopyrightProcess(char** ppbuf, int* plen) { PageProcess(ppbuf, plen, CopyrightSpace); }

// Rewinds to the start of the shown page; copypage then works out the next page's position again,
// so Space still continues correctly.
void CopyrightRedraw() {
  copydata* c = Copy();
  c->text = c->page_text;
  c->resume = c->page_resume;
  copypage();
}

void CopyrightRedisplayLine(int y, int xs, int xe, int isblank) {
  PageRedisplayLine(y, xs, xe, isblank, CopyrightRedraw);
}

}  // namespace

// The default Rewrite draws nothing and returns 1000, and the default Resize returns -1 for any
// size.
const LayerFuncs CopyrightLf = {.Process = CopyrightProcess,
                                .Abort = HelpAbort,
                                .RedisplayLine = CopyrightRedisplayLine,
                                .ClearLine = DefClearLine,
                                .Rewrite = DefRewrite,
                                .Resize = DefResize,
                                .Restore = DefRestore};

void display_copyright() {
  if (!flayer) return;
  // At the minimum height of 5, two text rows remain, with the footer on row 3.
  if (flayer->width < 10 || flayer->height < 5) {
    LMsg(0, "Window size too small for copyright page");
    return;
  }
  if (InitOverlayPage(static_cast<int>(sizeof(copydata)), &CopyrightLf, 0)) return;
  // `flayer` is now the new overlay, so this builds the state in its own block.
  copydata* c = new (flayer->data) copydata;
  c->text = cpmsg;
  flayer->x = 0;
  flayer->y = flayer->height - 1;
  copypage();
}
