#include "windows/pending.h"

#include <cstdio>

#include "core/plexer.h"
#include "windows/window.h"

// Least behaviour until the owners land: everybody allowed, no login
// records.

int NewWindowAcl(Window*, AclUser*) { return 0; }
void FreeWindowAcl(Window*) {}

int SetUtmp(Window*) { return 0; }
int RemoveUtmp(Window*) { return 0; }
