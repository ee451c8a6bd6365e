// Layer drawing operations.
// NOT DRAWING YET: there are no displays to draw on.  Every body below is
// intentionally empty until the display side replaces it; the emulator
// already calls each operation where a display must be told.
#include "display/layer.h"

void LGotoPos(Layer*, int, int) {}
void LPutChar(Layer*, mchar*, int, int) {}
void LPutStr(Layer*, const char*, int, const mchar*, int, int) {}
void LPutWinMsg(Layer*, const char*, int, mchar*, int, int) {}
void LClearLine(Layer*, int, int, int, int, mline*) {}
void LClearArea(Layer*, int, int, int, int, int, int) {}
void LClearAll(Layer*, int) {}
void LCDisplayLine(Layer*, mline*, int, int, int, int) {}
void LCDisplayLineWrap(Layer*, mline*, int, int, int, int) {}
void LScrollV(Layer*, int, int, int, int) {}
void LScrollH(Layer*, int, int, int, int, int, mline*) {}
void LInsChar(Layer*, mchar*, int, int, mline*) {}
void LWrapChar(Layer*, mchar*, int, int, int, int) {}
void LSetRendition(Layer*, mchar*) {}
void LCursorVisibility(Layer*, int) {}
void LKeypadMode(Layer*, int) {}
void LCursorkeysMode(Layer*, int) {}
void LMouseMode(Layer*, int) {}
void LSetFlow(Layer*, int) {}
void LRefreshAll(Layer*, int) {}
void LMsg(int, const char*, ...) {}
