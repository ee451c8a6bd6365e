// Backticks: texts produced by external commands for status templates.
#pragma once

#include <sys/types.h>

#include <ctime>

#include "core/sched.h"

inline constexpr int BACKTICK_BUF = 256;
// An on-demand command still running after max(lifespan, this) seconds is
// stopped, so that a command that never ends holds nothing up.
inline constexpr int BACKTICK_MIN_RUN = 10;

struct backtick {
  backtick* next = nullptr;
  int id = 0;
  int tick = 0;      // seconds; refresh at least this often when shown (0 = no)
  int lifespan = 0;  // seconds a result stays valid
  time_t valid_until = 0;
  char result[BACKTICK_BUF] = {};
  char** command_argv = nullptr;  // owned, from CopyArgv
  Event ev;                       // output of the running command
  char buf[BACKTICK_BUF] = {};
  int buf_fill = 0;
  pid_t pgrp = 0;  // process group of the running command, 0 when none
  Event run_timer;
};

extern backtick* backticks;  // in order of definition

// A heap copy of a null-terminated argument vector, for setbacktick.
char** CopyArgv(const char* const* argv);
void FreeArgv(char** argv);

// Defines or redefines backtick id, taking ownership of argv; a null argv
// removes it.  0, or -1 after a message.
int setbacktick(int id, int lifespan, int tick, char** argv);
backtick* FindBacktick(int id);
// The current text of bt; lowers *interval to the tick.  An expired result
// starts the command, whose output replaces the text when it ends.
const char* runbacktick(backtick* bt, int* interval, time_t now);
void backtick_fn(Event* ev, void* data);
// Keeps Ctrl-E and printable bytes of the result, tabs as blanks.
void backtick_filter(backtick* bt);
