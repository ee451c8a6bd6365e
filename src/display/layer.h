// Layers, their operation tables, canvases and viewports.
#pragma once


struct Canvas;
struct Display;
struct mchar;
struct mline;

struct LayerFuncs {
  void (*Process)(char** buf, int* len) = nullptr;
  void (*Abort)() = nullptr;
  void (*RedisplayLine)(int y, int xs, int xe, int isblank) = nullptr;
  void (*ClearLine)(int y, int xs, int xe, int bce) = nullptr;
  int (*Rewrite)(int y, int xs, int xe, mchar* rend, int doit) = nullptr;
  int (*Resize)(int width, int height) = nullptr;
  void (*Restore)() = nullptr;
};

// What a window's layer holds back for synchronized output.  While a frame
// is open (OPEN and up) nothing drawn on the layer reaches a display.
enum : unsigned char {
  HOLD_NONE,
  HOLD_COPY,   // no frame; the frame's copy still equals the window's memory
  HOLD_OPEN,   // a frame is open and nothing was held back yet
  HOLD_HELD,   // drawing was held back
  HOLD_WHOLE,  // the displays may show anything: the frame's end repaints all
};

struct Layer {
  Canvas* canvas_list = nullptr;
  int width = 0;
  int height = 0;
  int x = 0;
  int y = 0;
  int encoding = 0;
  const LayerFuncs* funcs = nullptr;
  void* data = nullptr;
  Layer* next = nullptr;
  Layer* bottom = nullptr;
  int blocking = 0;
  // What an overlay's data holds beyond its block, released when the
  // overlay closes (its block is freed after).
  void (*release)(void* data) = nullptr;
  unsigned char hold = HOLD_NONE;
  unsigned char hold_passed = 0;  // redraws of what the displays show pass
  // While output is taken in, the cursor is placed once at the end, not
  // after every move: nobody sees the places between.
  unsigned char defer_cursor = 0;
  bool cursor_pending = false;
};

// LGotoPos only notes that the cursor moved while a DeferCursor is alive for
// the layer; when the outermost one ends, the cursor goes to the layer's
// (x, y).  The layer must outlive it (Dismiss when it may not).
// PlaceDeferredCursor places it at once: a message must find the cursor
// where the output before it left it.
void PlaceDeferredCursor();
class DeferCursor {
 public:
  explicit DeferCursor(Layer* l);
  ~DeferCursor();
  DeferCursor(const DeferCursor&) = delete;
  DeferCursor& operator=(const DeferCursor&) = delete;
  void Dismiss() { l_ = nullptr; }

 private:
  Layer* l_;
};

// Drawing into a layer, in layer coordinates.  Each visits every canvas
// and viewport that shows the layer (skipping blocked displays), clips the
// request to each viewport and draws it on that canvas's display.
void LGotoPos(Layer* l, int x, int y);
void LPutChar(Layer* l, mchar* c, int x, int y);
void LPutStr(Layer* l, const char* s, int n, const mchar* r, int x, int y);
void LPutWinMsg(Layer* l, const char* s, int n, mchar* r, int x, int y);
void LClearLine(Layer* l, int y, int xs, int xe, int bce, mline* ol);
void LClearArea(Layer* l, int xs, int ys, int xe, int ye, int bce, int uselayer);
void LClearAll(Layer* l, int uselayer);
void LCDisplayLine(Layer* l, const mline* ml, int y, int xs, int xe, int isblank);
void LCDisplayLineWrap(Layer* l, const mline* ml, int y, int xs, int xe, int isblank);
// Sends the cells of row y of ml that differ from oml, the row the
// displays show (null: unknown).
void LCDisplayLineOver(Layer* l, const mline* oml, const mline* ml, int y, int xs, int xe);
void LScrollV(Layer* l, int n, int ys, int ye, int bce);
void LScrollH(Layer* l, int n, int y, int xs, int xe, int bce, mline* ol);
void LInsChar(Layer* l, mchar* c, int x, int y, mline* ol);
void LWrapChar(Layer* l, mchar* c, int y, int top, int bot, int ins);
void LSetRendition(Layer* l, mchar* r);
void LCursorVisibility(Layer* l, int vis);
void LKeypadMode(Layer* l, int on);
void LCursorkeysMode(Layer* l, int on);
void LMouseMode(Layer* l, int on);
void LCursorShape(Layer* l, int shape);
void LSetFlow(Layer* l, int on);
void LRefreshAll(Layer* l, int isblank);
// Redraws the layer under the current overlay (flayer) completely through
// the overlay's canvases, so that the displays' cheap cursor moves rewrite
// that layer's cells and not the overlay's.
void LRefreshBelow();
void LMsg(int err, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The blank layer of canvases that show no window.
extern const LayerFuncs BlankLf;

// Default layer functions, for layers without one of their own.  They work
// on the current layer.
void DefProcess(char** buf, int* len);
void DefRedisplayLine(int y, int xs, int xe, int isblank);
void DefClearLine(int y, int xs, int xe, int bce);
int DefRewrite(int y, int xs, int xe, mchar* rend, int doit);
int DefResize(int wi, int he);
int BlankResize(int wi, int he);
void DefRestore();

// Opens an overlay of functions lf on the current layer, with a zeroed
// data block of datasize bytes; block holds the window's output back while
// it is open.  It becomes the current layer.  0 or -1.
int InitOverlayPage(int datasize, const LayerFuncs* lf, int block);
// Closes the current layer, which must be an overlay.
void ExitOverlayPage();
// Closes every overlay from lay down to its stack's bottom.
void KillLayerChain(Layer* lay);

// For the length of a call into l that must draw on cv only: l's canvas
// chain holds just cv and l is the current layer.
class NarrowCanvas {
 public:
  NarrowCanvas(Layer* l, Canvas* cv);
  ~NarrowCanvas();
  NarrowCanvas(const NarrowCanvas&) = delete;
  NarrowCanvas& operator=(const NarrowCanvas&) = delete;

 private:
  Layer* l_;
  Canvas* cv_;
  Canvas* list_;
  Canvas* next_;
  Layer* layer_;
};
