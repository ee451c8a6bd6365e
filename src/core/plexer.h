// The whole program; main only calls this.
#pragma once

int PlexerMain(int argc, char** argv);
