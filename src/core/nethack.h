// Alternative message texts used when the nethack setting is on.
#pragma once

struct NethackTrans {
  const char* msg;
  const char* replacement;
};

extern const NethackTrans nethacktrans[];
extern const int nethacktrans_size;

// The replacement format for fmt when substitution is on, else fmt itself.
// A replacement may consume arguments its original does not: callers pass
// them anyway ("No other window." gets the window number).
const char* DoNLS(const char* fmt);
