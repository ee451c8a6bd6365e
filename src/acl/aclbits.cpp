/*
 * Grows a bit array by building a complete copy and swapping it in at the end, so failed memory
 * leaves the original untouched.
 */
#include "acl/aclbits.h"

#include <new>

int GrowBitfield(AclBits* b, int len, int add, int fill) {
  if (len < 0 || add < 0) return -1;
  AclBits grown;
  try {
    grown.assign(static_cast<std::size_t>((len + add + 7) / 8), 0);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (int i = 0; i < len; i++) AclBitSet(grown, i, AclBitIsSet(*b, i));
  for (int i = len; i < len + add; i++) AclBitSet(grown, i, fill != 0);
  b->swap(grown);
  return 0;
}
