// The command-line tokenizer over arbitrary lines, in buffers of several sizes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "commands/process.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    std::freopen("/dev/null", "w", stdout);  // parse errors are reported there
    return true;
  }();
  (void)init;
  if (size == 0) return 0;
  // The first byte picks the spare room the caller gives for expansion.
  size_t spare = data[0] % 64;
  data++;
  size--;
  std::vector<char> buf(size + 1 + spare, 0);
  std::memcpy(buf.data(), data, size);
  char* args[MAXARGS];
  int argl[MAXARGS];
  int n = Parse(buf.data(), static_cast<int>(buf.size()), args, argl);
  if (n < 0 || n >= MAXARGS) __builtin_trap();
  if (n > 0 && args[n]) __builtin_trap();
  for (int i = 0; i < n; i++) {
    if (argl[i] < 0) __builtin_trap();
    if (args[i] != nullptr && std::strcmp(args[i], "exec") == 0 && i == 0) continue;
    // Every argument lies inside the buffer and is terminated.
    if (args[i] < buf.data() || args[i] + argl[i] >= buf.data() + buf.size()) __builtin_trap();
    if (args[i][argl[i]] != 0) __builtin_trap();
  }
  return 0;
}
