// Key dispatch and the commands.
#pragma once

struct AclUser;

// Sets a user's command and literal-command characters, or the session's
// defaults when no user is given (-1 = unset).
void SetEscape(AclUser* user, int esc, int metaesc);

#include "commands/comm.h"
#include "display/term.h"

// A bound command with its arguments.
struct Action {
  int nr = RC_ILLEGAL;
  char** args = nullptr;
  int* argl = nullptr;
  int quiet = 0;
};

// A user-defined key sequence and its three bindings.
struct kmap_ext {
  char* str = nullptr;
  int fl = 0;  // length, plus KMAP_NOTIMEOUT
  Action um;
  Action dm;
  Action mm;
};

inline constexpr int KMAP_NOTIMEOUT = 0x4000;

extern Action umtab[KMAPSIZE];
extern Action dmtab[KMAPSIZE];
extern Action mmtab[KMAPSIZE];
extern kmap_ext* kmap_exts;
extern int kmap_extn;

// Keyboard input of the current display.
void ProcessInput(char* buf, int len);
// Activate: the redisplay code.
#include "display/redisplay.h"
