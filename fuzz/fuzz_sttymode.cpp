// Line settings words over arbitrary text: the result is 0 or -1, and only
// the flags and speeds the words name may change.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "windows/tty.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string opt(reinterpret_cast<const char*>(data), size);
  opt = opt.c_str();
  mode m;
  InitTTY(&m, 1);
  const mode before = m;
  int rc = SttyMode(&m, opt.c_str());
  if (rc != 0 && rc != -1) __builtin_trap();
  if (m.tio.c_oflag != before.tio.c_oflag || m.tio.c_lflag != before.tio.c_lflag) __builtin_trap();
  if (std::memcmp(m.tio.c_cc, before.tio.c_cc, sizeof m.tio.c_cc) != 0) __builtin_trap();
  // glibc marks an input speed of 0 with a private high bit.
  tcflag_t iflags = ISTRIP | IXON | IXOFF | 0x80000000u;
  if ((m.tio.c_iflag & ~iflags) != (before.tio.c_iflag & ~iflags)) __builtin_trap();
  if (cfgetospeed(&m.tio) != cfgetospeed(&before.tio) && lookup_baud(static_cast<int>(cfgetospeed(&m.tio))) == nullptr)
    __builtin_trap();
  return 0;
}
