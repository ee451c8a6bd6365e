// Per-user bit arrays: one bit for each user number, most significant bit
// first in each byte.  Every array of the session has the same length and
// grows by 8 users at a time.
#pragma once

#include <cstddef>
#include <vector>

struct AclUser;
struct Window;

// Right numbers: the index of a window's access array.
inline constexpr int PERM_EXEC = 0;
inline constexpr int PERM_WRITE = 1;
inline constexpr int PERM_READ = 2;
inline constexpr int PERM_COUNT = 3;

using AclBits = std::vector<unsigned char>;

inline bool AclBitIsSet(const AclBits& b, int n) {
  if (n < 0 || static_cast<std::size_t>(n / 8) >= b.size()) return false;
  return (b[static_cast<std::size_t>(n / 8)] & (0x80 >> (n % 8))) != 0;
}

// Bits beyond the array are left alone: the array was never grown to them.
inline void AclBitSet(AclBits& b, int n, bool on) {
  if (n < 0 || static_cast<std::size_t>(n / 8) >= b.size()) return;
  unsigned char m = static_cast<unsigned char>(0x80 >> (n % 8));
  if (on)
    b[static_cast<std::size_t>(n / 8)] |= m;
  else
    b[static_cast<std::size_t>(n / 8)] &= static_cast<unsigned char>(~m);
}

// Grows an array of len bits by add bits, each added bit set to fill;
// 0, or -1 with the array unchanged when memory ran out.
int GrowBitfield(AclBits* b, int len, int add, int fill);

// Asked of access control (it answers them): the user's number, -1 for
// none; whether the user may use the window in that way (0 permitted, 1
// refused, -1 for a right out of range).
int AclUserIndex(const AclUser* u);
int AclCheckPermWin(AclUser* u, int right, Window* w);
// The user a command acts for: the effective user when one is set, else
// the current display's user, else the session owner.
AclUser* AclInvokingUser();
// Notify arrays: a user put in or taken out, every user put in or taken
// out, whether none is left.
void AclNotify(AclBits* b, const AclUser* u, bool on);
void AclNotifyAllUsers(AclBits* b, bool on);
bool AclNotifyEmpty(const AclBits& b);
// Whether the user is in a notify array.
inline bool AclNotified(const AclBits& b, const AclUser* u) { return AclBitIsSet(b, AclUserIndex(u)); }
