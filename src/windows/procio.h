// Processes and files on behalf of the user: the print command, programs
// read through a pipe, and files opened with the user's own rights.
#pragma once

#include <sys/types.h>

#include <cstdio>

struct Window;

// Opened with the real user and group ids as effective ids.
FILE* secfopen(const char* name, const char* mode);
int secopen(const char* name, int flags, int mode);

// Runs cmd with "/bin/sh -c" reading a new pipe; its writing end or -1.
int printpipe(Window* p, const char* cmd);
// Starts cmdv[0] (searched in the path) with cmdv as arguments and its
// standard output on a new pipe; returns the pipe's reading end (close on
// exec) or -1 after "pipe" or "fork".  The program runs in its own process
// group, whose id goes to *pgrp when given, so that it can be stopped as a
// whole; the server never has to reap it.
int readpipe(char** cmdv, pid_t* pgrp = nullptr);
