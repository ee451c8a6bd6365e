// Canvases (regions) of a display: layout, viewports, showing windows,
// focus, fitting layers to their canvases and the caption timer.
#pragma once

#include "core/sched.h"
#include "core/winmsg.h"
#include "display/layer.h"

struct Canvas;
struct Display;
struct Window;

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
};

// The first canvas of the current display; 0 or -1.
int MakeDefaultCanvas();
// Splits: a canvas below the focused one, rows shared equally; 0 or -1.
int AddCanvas();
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
// The `focus` command's argument: "up", "down" (or none), "top", "bottom".
// -1 for anything else (the command reports its usage).
int FocusCanvas(const char* arg);

// The `resize` command on the focused region.
void ResizeRegions(const char* arg);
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

// The caption text of cv, at most width characters, NUL-terminated in buf
// (size bytes).
void CaptionText(Canvas* cv, char* buf, int size, int width);
