// The current-object globals: whoever calls into another subsystem sets
// them and restores them afterwards.
#pragma once

struct Display;
struct Window;
struct Layer;
struct AclUser;

extern Display* display;          // current display
extern Window* fore;              // current window
extern Layer* flayer;             // current layer
extern AclUser* EffectiveAclUser; // the user a command runs for
// The emulator's current window and its cached size; set by WriteString.
extern Window* curr;
extern int cols, rows;

// Restores a current-object global on every return path.
template <class T>
class ScopedCurrent {
 public:
  ScopedCurrent(T*& slot, T* value) : slot_(slot), saved_(slot) { slot_ = value; }
  explicit ScopedCurrent(T*& slot) : slot_(slot), saved_(slot) {}
  ~ScopedCurrent() { slot_ = saved_; }
  ScopedCurrent(const ScopedCurrent&) = delete;
  ScopedCurrent& operator=(const ScopedCurrent&) = delete;

 private:
  T*& slot_;
  T* saved_;
};

using SaveDisplay = ScopedCurrent<Display>;
using SaveFore = ScopedCurrent<Window>;
using SaveLayer = ScopedCurrent<Layer>;

// Tests start each case from a clean set of current objects.
void ResetGlobals();
