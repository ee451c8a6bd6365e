#include "windows/utmp.h"

#include "core/globals.h"
#include "core/report.h"
#include "windows/window.h"

// No login records are written: a window counts as logged out.
int SetUtmp(Window*) { return 0; }
int RemoveUtmp(Window*) { return 0; }

void SlotToggle(int on) {
  Window* p = fore;
  if (!p) return;
  if (p->type != 0) {
    Msg(0, "Can only work with normal windows.\n");
    return;
  }
  if (on) {
    if (p->utmp_slot != 0 && p->utmp_slot != -1) {
      Msg(0, "This window is already logged in.");
      return;
    }
    p->utmp_slot = 0;
    if (SetUtmp(p) == 0 && p->utmp_slot != 0 && p->utmp_slot != -1)
      Msg(0, "This window is now logged in.");
    else
      Msg(0, "This window should now be logged in.");
    return;
  }
  if (p->utmp_slot == -1) {
    Msg(0, "This window is already logged out\n");
    return;
  }
  if (p->utmp_slot == 0) {
    Msg(0, "This window is not logged in.");
    p->utmp_slot = -1;
    return;
  }
  RemoveUtmp(p);
  if (p->utmp_slot == -1)
    Msg(0, "This window is no longer logged in.");
  else
    Msg(0, "What? Cannot remove Utmp slot?");
}
