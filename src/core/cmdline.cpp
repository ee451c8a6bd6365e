#include "core/plexer.h"

int PlexerMain(int, char**) { return 0; }
