// What a terminal may do beyond drawing, each only where its description
// says it can: take clipboard contents (Ms) and change the cursor's shape
// (Ss, Se).  Both work on the current display.
#pragma once

#include <string_view>

// Shape 1..6 as DECSCUSR numbers them; 0 gives the terminal its own shape
// back.  Nothing is sent when the terminal shows that shape already.
void CursorShape(int shape);
// Sets the terminal's clipboard (targets as OSC 52 names them) to data,
// sent base64-encoded.  Nothing without Ms.
void SetClipboard(std::string_view targets, std::string_view data);
