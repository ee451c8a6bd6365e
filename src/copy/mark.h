// Copy mode and pasting.
#pragma once

struct Paster;

// Stops a paste: frees its own text, clears it and stops its timer.
void FreePaster(Paster* pa);
