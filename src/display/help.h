// Help and list pages: the text routines every page draws with, closing a
// page, the copying-terms page, and the command-line usage text.  The pages
// that read the key tables and the windows live with the commands
// (commands/pages.h); the notices the window code sends them are declared
// here.
#pragma once

struct Canvas;
struct Layer;
struct LayerFuncs;
struct Window;
struct mchar;

// Prints the usage text, then "Error: " and the message when fmt is given;
// exits with status 1.
[[noreturn]] void exit_with_usage(const char* myname, const char* fmt, const char* arg);

// The copying terms: "%v" stands for the version.  One text for the page
// and for anyone else who shows the terms.
extern const char cpmsg[];

// Page drawing: the current layer, or only the row it was asked to
// redraw (see PageRedisplayLine).  PageClear clears the whole page and
// PageCursor puts the cursor back, both only for a whole page.
void PagePutStr(const char* s, int n, const mchar* r, int x, int y);
void PagePutWinMsg(const char* s, int n, const mchar* r, int x, int y);
void PageClear();
void PageCursor();

// Text routines; all draw into the current layer.
// The text cut to width - 1, centred on row y.
void centerline(const char* str, int y);
// The text cut to width - 1 at column 0 of row y; '$' in the last column
// when it was cut.
void leftline(const char* str, int y, const mchar* rend);
// At most n characters of str at (x, y), padded with blanks to n.
void PadStr(const char* str, int n, int x, int y);
// Appends the shown form of a key to buf (which has room for 6 bytes):
// "unset" for a negative key, "sp" for the space key, else AddXChar.
// Returns the number of bytes added.
int add_key_to_buf(char* buf, int key);
// "[Press Space %s Return to end.]" centred on row height - 2.
void PageFooter(const char* what);

// Closing a page: the layer below is redrawn on the page's canvases, then
// the overlay goes.  The abort of every page but the zmodem page.
void HelpAbort();
// The common key loop of the pages: Return or line feed closes the page,
// Space calls space() (which closes the page itself when there is nothing
// more to show), everything else is ignored.  What follows a closing key
// is left in the buffer for the layer below.
void PageProcess(char** ppbuf, int* plen, void (*space)());
// The page's answer to a row request: y < 0 redraws the page with
// redraw(); a row is cleared unless known blank and drawn again by
// redraw() with everything but that row left out, so that a page survives
// any redraw of its region.  redraw must draw the same page every time.
void PageRedisplayLine(int y, int xs, int xe, int isblank, void (*redraw)());

extern const LayerFuncs CopyrightLf;
// The copying-terms page on the current layer.
void display_copyright();

// Window-list notices, defined with the window list.  WListUpdatecv: the
// canvas's window list (if it shows one) redraws the window's row, or the
// whole page for none.  WListLinkChanged: the order of `windows` changed.
extern const LayerFuncs WListLf;
void WListUpdatecv(Canvas* cv, Window* p);
void WListLinkChanged();
