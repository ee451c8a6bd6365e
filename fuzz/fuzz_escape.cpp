// The -e argument parser over arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/cmdline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string arg(reinterpret_cast<const char*>(data), size);
  arg = arg.c_str();  // the argument ends at its first NUL, as argv words do
  int esc = -2, meta = -2;
  int rc = ParseEscape(arg.c_str(), &esc, &meta);
  if (rc == 0 && !arg.empty() && (esc < 0 || esc > 255 || meta < 0 || meta > 255)) __builtin_trap();
  if (rc != 0 && rc != -1) __builtin_trap();
  return 0;
}
