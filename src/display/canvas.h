// Canvases (regions) of a display.
#pragma once

struct Canvas;

// The first canvas of the current display, covering it whole.
int MakeDefaultCanvas();
void FreeCanvas(Canvas* cv);
// Reads the terminal's size from the device and takes it when it changed.
void CheckScreenSize(int change_flag);
void ChangeScreenSize(int wi, int he, int change_flag);
