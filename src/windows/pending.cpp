#include "windows/pending.h"

#include <cstdio>

#include "core/plexer.h"
#include "windows/window.h"

// Least behaviour until the owners land: an empty terminal description,
// everybody allowed, no login records.

char Term[TERM_BUFSIZE] = "TERM=plexer";

char* MakeTermcap(int) {
  static char termcap[300];
  std::snprintf(Term, sizeof Term, "TERM=%s", plexerterm[0] ? plexerterm : "plexer");
  std::snprintf(termcap, sizeof termcap, "TERMCAP=PL|%s|VT 100/ANSI X3.64 virtual terminal:", Term + 5);
  return termcap;
}

int NewWindowAcl(Window*, AclUser*) { return 0; }
void FreeWindowAcl(Window*) {}

int SetUtmp(Window*) { return 0; }
int RemoveUtmp(Window*) { return 0; }
