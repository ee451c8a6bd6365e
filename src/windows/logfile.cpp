// Window log files.
// STUB: logging is not built yet; no window has a log to write to.
#include "windows/logfile.h"

void WLogString(Window*, const char*, int) {}
