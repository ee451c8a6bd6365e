// Interfaces of the display side that the emulator calls and that are not
// in the tree yet.  Each goes away when its owner lands it.
#pragma once

// The 16-colour reduction of a 256-colour index (drawing primitives).
int color256to16(int c);
