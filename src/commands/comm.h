// The command table.
#pragma once

inline constexpr int RC_ILLEGAL = -1;
inline constexpr int RC_STUFF = 0;
