// Window log files.  No log file is ever opened: the log name is made and
// the request refused, so no window has a log to write to or to close.
#include "windows/logfile.h"

#include <cerrno>
#include <cstdio>

#include "core/settings.h"
#include "vt/notice.h"



void WLogString(Window*, const char*, int) {}

int DoStartLog(Window* w, char* buf, int size) {
  if (!w || !buf || size <= 0) return -1;
  std::snprintf(buf, static_cast<size_t>(size), "%s", plexerlogfile ? plexerlogfile : "");
  errno = ENOSYS;
  return -2;
}

int logfclose(Log*) { return -1; }
