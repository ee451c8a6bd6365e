// Copy mode and pasting.
#pragma once

struct AclUser;
struct Paster;

// One stored text: a user's paste buffer or a register.
struct PasteRegister {
  char* buf = nullptr;  // may hold NUL bytes; none when empty
  int len = 0;
  int enc = 0;  // the encoding the text is in
};

// Stops a paste: frees its own text, clears it and stops its timer.
void FreePaster(Paster* pa);
