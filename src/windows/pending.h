// Interfaces of other subsystems that window creation calls and that are
// not in the tree yet.  Each goes away when its owner lands it.
#pragma once

struct Window;
struct AclUser;

// Emulator (vt): program output, reset, charset designation, notices.
#include "vt/ansi.h"
#include "vt/emulate.h"

// Terminal capabilities (display): Term and MakeTermcap.
#include "display/termcap.h"

// Access control (acl): a new window's rights, and their release.
int NewWindowAcl(Window* w, AclUser* u);
void FreeWindowAcl(Window* w);

// Login records (windows/utmp).
int SetUtmp(Window* w);
int RemoveUtmp(Window* w);
// The login command's action on the current window.
void SlotToggle(int on);
