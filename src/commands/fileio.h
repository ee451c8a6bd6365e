// Configuration and exchange files, and the child programs that read from
// or write to a pipe.
#pragma once

#include <sys/types.h>

// Starts cmdv[0] (searched in the path) with cmdv as arguments and its
// standard output on a new pipe; returns the pipe's reading end (close on
// exec) or -1 after "pipe" or "fork".  The program runs in its own process
// group, whose id goes to *pgrp when given, so that it can be stopped as a
// whole; the server never has to reap it.
int readpipe(char** cmdv, pid_t* pgrp = nullptr);
