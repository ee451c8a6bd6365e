// The page shown on the other displays while a zmodem transfer passes
// through one of them.
#pragma once

struct LayerFuncs;

extern const LayerFuncs ZmodemLf;
// Opens the page, blocking, on the current layer.
void ZmodemPage();
