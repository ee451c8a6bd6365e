#include "windows/window.h"

Window* windows = nullptr;
Window* wtab[MAXWIN] = {};
int maxwin = MAXWIN;
