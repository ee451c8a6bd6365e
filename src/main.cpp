#include "core/plexer.h"

int main(int argc, char** argv) { return PlexerMain(argc, argv); }
