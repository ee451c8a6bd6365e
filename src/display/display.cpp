#include "display/display.h"

Display* displays = nullptr;
