// Capability overrides and output translation tables over arbitrary text:
// values are decoded within bounds, and a table is either built or refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/settings.h"
#include "display/display.h"
#include "display/termcap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();
  extra_incap = text.data();
  for (const char* cap : {"cm", "co", "XC", "a", ""}) {
    for (size_t limit : {size_t{0}, size_t{1}, size_t{8}}) {
      auto v = findcap(cap, limit);
      if (v && limit && v->size() >= limit) __builtin_trap();
    }
  }
  (void)e_tgetnum("co");
  (void)e_tgetflag("am");
  extra_incap = nullptr;

  Display d;
  display = &d;
  int rc = CreateTransTable(text.c_str());
  if (rc != 0 && rc != -1) __builtin_trap();
  if (rc == 0 && !d.char_map) __builtin_trap();
  FreeTransTable();
  display = nullptr;
  return 0;
}
