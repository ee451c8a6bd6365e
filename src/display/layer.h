// Layers, their operation tables, canvases and viewports.
#pragma once

#include "core/sched.h"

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
};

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
};
