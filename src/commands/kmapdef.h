// Default key translations: what a window receives for each key of the
// terminal, in normal and application mode, and copy mode's own keys.
#pragma once

#include "display/term.h"

// Key numbers 0..76 (null: no default).
extern const char* const kmapdef[KMAP_KEYS];
// Key numbers 77..98, the application-mode variants of 55..76.
extern const char* const kmapadef[KMAP_AKEYS];
// Copy-mode bindings of key numbers 32..58.
inline constexpr int KMAPM_FIRST = T_kF - T_k0;
inline constexpr int KMAPM_KEYS = T_kl - T_kF + 1;
extern const char* const kmapmdef[KMAPM_KEYS];
