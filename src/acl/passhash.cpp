/*
 * Makes and checks password hashes through the crypt library, each call using its own crypt_data,
 * wiped before it is freed. A stored hash also serves as the setting for crypt_r: the right
 * password reproduces it, while UsableHash tries it with an empty key and compares only the
 * lengths.
 */
#include "acl/passhash.h"

#include <crypt.h>

#include <cstdlib>
#include <cstring>
#include <new>

void WipeSecret(void* p, size_t n) { explicit_bzero(p, n); }

bool PasswordMatches(const char* typed, const char* hash) {
  if (!typed || !hash || !*hash) return false;
  auto* cd = new (std::nothrow) crypt_data{};
  if (!cd) return false;
  const char* r = crypt_r(typed, hash, cd);
  bool ok = false;
  if (r && r[0] != '*') {
    size_t lr = std::strlen(r), lh = std::strlen(hash);
    // Unequal lengths must count from the start, since the loop covers only the shorter text and
    // would accept a mere prefix.
    unsigned diff = lr != lh;
    for (size_t i = 0; i < lr && i < lh; i++) diff |= static_cast<unsigned char>(r[i] ^ hash[i]);
    ok = diff == 0;
  }
  WipeSecret(cd, sizeof *cd);
  delete cd;
  return ok;
}

int MakePasswordHash(const char* key, char* out, size_t size) {
  char* salt = crypt_gensalt_ra(nullptr, 0, nullptr, 0);
  if (!salt) return -1;
  auto* cd = new (std::nothrow) crypt_data{};
  int ret = -1;
  if (cd) {
    const char* r = crypt_r(key, salt, cd);
    if (r && r[0] != '*' && std::strlen(r) < size) {
      std::memcpy(out, r, std::strlen(r) + 1);
      ret = 0;
    }
    WipeSecret(cd, sizeof *cd);
    delete cd;
  }
  std::free(salt);
  return ret;
}

bool UsableHash(const char* hash) {
  if (!hash || !*hash) return false;
  auto* cd = new (std::nothrow) crypt_data{};
  if (!cd) return false;
  const char* r = crypt_r("", hash, cd);
  bool ok = r && r[0] != '*' && std::strlen(r) == std::strlen(hash);
  WipeSecret(cd, sizeof *cd);
  delete cd;
  return ok;
}
