// Canvases (regions) of a display: layout, viewports, showing windows,
// focus, fitting layers to their canvases and the caption timer.
#pragma once

#include "core/sched.h"
#include "core/winmsg.h"
#include "display/layer.h"

#include <vector>

struct Canvas;
struct Display;
struct Window;
struct Slice;

// The part of a canvas that shows one part of its layer.
struct Viewport {
  Viewport* next = nullptr;
  Canvas* canvas = nullptr;
  int xoff = 0;
  int yoff = 0;
  int xs = 0;
  int xe = 0;
  int ys = 0;
  int ye = 0;
};

// A region of a display and the layer it shows.
struct Canvas {
  Canvas* next = nullptr;
  Display* display = nullptr;
  Viewport* viewports = nullptr;
  Layer* layer = nullptr;
  Canvas* next_on_layer = nullptr;
  Layer blank;
  int xoff = 0;
  int yoff = 0;
  int xs = 0;
  int xe = 0;
  int ys = 0;
  int ye = 0;
  Event caption_event;
  // What the caption row shows, so that a timer redraws it only on change.
  WinMsgCache caption_cache;
  // Its leaf in the display's layout of slices.
  Slice* slice = nullptr;
};

// How a slice divides its rectangle among its children.
enum SliceKind { SLICE_LEAF, SLICE_ROWS, SLICE_COLS };

// One node of a display's layout: a leaf holds a canvas; SLICE_ROWS stacks
// its children one above the other, SLICE_COLS puts them side by side with
// a separator column after each but the last.  `size` is the extent along
// the parent's direction: rows with the caption row, or columns plus the
// separator.
struct Slice {
  Slice* parent = nullptr;
  SliceKind kind = SLICE_LEAF;
  std::vector<Slice*> kids;
  Canvas* canvas = nullptr;
  int size = 0;
  int x = 0, y = 0, w = 0, h = 0;
};

// The layout tree of d (built from a plain list of canvases when a display
// got its canvases some other way); null without canvases.
Slice* SliceRoot(Display* d);
// Splits cv's slice in two along kind and puts fresh in the second half;
// 0, or -1 when either half would be below the minimum (nothing changes).
int SliceSplit(Display* d, Canvas* cv, Canvas* fresh, SliceKind kind);
// Takes cv's leaf out; its room goes to its siblings.
void SliceRemove(Display* d, Canvas* cv);
// Only cv's leaf remains.
void SliceOnly(Display* d, Canvas* cv);
// Shares the room of cv's nearest ancestor of the kind equally; -1 when the
// children's minimums do not fit.
int SliceEqual(Display* d, Canvas* cv, SliceKind kind);
// Scales the layout to the display's size; the canvases that no longer fit
// (never the first) are returned, already out of the layout.
std::vector<Canvas*> SliceScale(Display* d);
// Sets every canvas's rectangle from the layout and the canvas list to the
// layout's order.  With reset_offsets the offsets become xs/ys, otherwise
// they move with the rectangle.
void SliceLayout(Display* d, bool reset_offsets);
// Resizes cv (or the ancestor that lies in a slice of the kind) by arg:
// [+|-]N, min or max; -1 with a message when there is nothing to resize.
// A size beyond the limits is limited, and the size taken is put in
// *limited.
int SliceResize(Display* d, Canvas* cv, SliceKind kind, const char* arg, int* limited);
// The kind of cv's parent slice; SLICE_LEAF for a lone canvas.
SliceKind SliceParentKind(const Canvas* cv);
// A separator column cell: part of the canvas area, no canvas nor caption.
bool SeparatorCell(const Display* d, int x, int y);

// The first canvas of the current display; 0 or -1.
int MakeDefaultCanvas();
// Splits: a canvas below the focused one, rows shared equally; 0 or -1.
int AddCanvas();
// Splits the focused region: side_by_side puts the new one right of it.
// 0, -1 without memory, -2 when the region is too small (nothing changes).
int SplitCanvas(bool side_by_side);
// Removes the focused canvas; the one below (or the first) gets the focus.
void RemCanvas();
// Keeps only the focused canvas.
void OneCanvas();
// Releases one canvas; also takes it out of its display's list.
void FreeCanvas(Canvas* cv);
int RethinkDisplayViewports();
void RethinkViewportOffsets(Canvas* cv);
// Shows w (or nothing) in cv; cv's display becomes current.
void SetCanvasWindow(Canvas* cv, Window* w);
Window* CanvasWindow(const Canvas* cv);

// Gives the focus to cv: its window becomes the display's and the current
// one, its layer the current layer, its modes and cursor are restored.
void SetFocusCanvas(Canvas* cv);
// The `focus` command's argument: "next" (or none), "prev", "up", "down",
// "left", "right", "top", "bottom".  -1 for anything else (the command
// reports its usage).
int FocusCanvas(const char* arg);

// The `resize` command on the focused region, in the direction of the slice
// it lies in.
void ResizeRegions(const char* arg);
// The same along one direction: SLICE_ROWS changes the height, SLICE_COLS
// the width.
void ResizeRegionsAlong(SliceKind kind, const char* arg);
void ResizeFin(char* buf, int len, char* data);

void CheckScreenSize(int change_flag);
void ChangeScreenSize(int wi, int he, int change_flag);
void ResizeLayersToCanvases();
int MayResizeLayer(Layer* l);
// Resizes l's stack to wi x he; norefresh is a display not to redraw.
void ResizeLayer(Layer* l, int wi, int he, struct Display* norefresh);
void kaablamm();
void cv_winid_fn(Event* ev, void* data);
// Redraws cv's caption row when its text or renditions changed since it
// was last drawn.
void UpdateCaption(Canvas* cv);

// Keeps the cursor of cv's layer inside cv: moves the offsets and scrolls
// the canvas contents when it left it.  Moves the terminal cursor there
// when cv has its display's focus.
void CanvasCursorInView(Canvas* cv);
// Once per scheduler pass: every canvas of every display not showing a
// message keeps its cursor in view; displays with several canvases get
// their focused layer's modes and cursor back.
void KeepCursorsInView();

// Columns the caption of cv may fill.
int CaptionWidth(const Canvas* cv);
// The caption text of cv, at most width characters, NUL-terminated in buf
// (size bytes).
void CaptionText(Canvas* cv, char* buf, int size, int width);
