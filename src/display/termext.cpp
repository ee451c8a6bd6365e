/*
 * Turns requests into escape strings for the current display by filling its capabilities in with
 * tiparm and handing the result to AddCStr.
 */
#include "display/termext.h"

#include <string>

#include "core/base64.h"
#include "core/globals.h"
#include "display/display.h"

extern "C" char* tiparm(const char*, ...);

void CursorShape(int shape) {
  Display* D = display;
  if (!D || shape == D->cursor_shape) return;
  const char* ss = CapStr(D, T_Ss);
  if (shape > 0) {
    // Leaving before cursor_shape is stored means a later call for this shape is not taken as
    // already done.
    if (!ss) return;
    AddCStr(tiparm(ss, shape));
  } else if (CapStr(D, T_Se)) {
    AddCStr(CapStr(D, T_Se));
  } else if (ss) {
    AddCStr(tiparm(ss, 0));
  }
  D->cursor_shape = shape;
}

void SetClipboard(std::string_view targets, std::string_view data) {
  Display* D = display;
  if (!D || !CapStr(D, T_Ms)) return;
  std::string t(targets), text = Base64Encode(data);
  AddCStr(tiparm(CapStr(D, T_Ms), t.c_str(), text.c_str()));
}
