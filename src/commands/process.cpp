#include "commands/process.h"

#include "core/plexer.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/redisplay.h"

// Before the key tables exist only the two default values are stored.
void SetEscape(AclUser* user, int esc, int metaesc) {
  if (user) return;
  DefaultEsc = esc;
  DefaultMetaEsc = metaesc;
}

// Minimal key dispatch: input goes straight to the focused layer.  The
// key-binding code replaces this.

Action umtab[KMAPSIZE];
Action dmtab[KMAPSIZE];
Action mmtab[KMAPSIZE];
kmap_ext* kmap_exts = nullptr;
int kmap_extn = 0;

void ProcessInput(char* buf, int len) {
  Display* d = display;
  if (!d || !d->focus_canvas) return;
  Layer* l = d->focus_canvas->layer;
  if (!l || !l->funcs || !l->funcs->Process) return;
  SaveLayer guard(flayer, l);
  while (len > 0) {
    int before = len;
    l->funcs->Process(&buf, &len);
    if (len == before) break;
  }
}
