/*
 * Holds the current-object pointers and the cached size; resetting clears them and frees nothing
 * they pointed to.
 */
#include "core/globals.h"

Display* display = nullptr;
Window* fore = nullptr;
Layer* flayer = nullptr;
AclUser* EffectiveAclUser = nullptr;
Window* curr = nullptr;
int cols = 0, rows = 0;

void ResetGlobals() {
  display = nullptr;
  fore = nullptr;
  flayer = nullptr;
  EffectiveAclUser = nullptr;
  curr = nullptr;
  cols = rows = 0;
}
