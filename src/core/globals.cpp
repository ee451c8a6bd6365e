#include "core/globals.h"

Display* display = nullptr;
Window* fore = nullptr;
Layer* flayer = nullptr;
AclUser* EffectiveAclUser = nullptr;

void ResetGlobals() {
  display = nullptr;
  fore = nullptr;
  flayer = nullptr;
  EffectiveAclUser = nullptr;
}
