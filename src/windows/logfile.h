// Window log files: records shared by name, watched for being moved away,
// removed or truncated behind their back, flushed on a timer, with time
// stamps after silence.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <ctime>

#include "core/sched.h"

struct Window;

// The file's status as last seen.  Times keep their nanoseconds: a file
// renamed within the second of the last write still shows a new change
// time.
struct LogStat {
  dev_t dev = 0;
  ino_t ino = 0;
  nlink_t nlink = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
};

// One open log file, shared by the windows that log to the same name.
struct Log {
  Log* next = nullptr;
  FILE* fp = nullptr;
  char* name = nullptr;
  int opencount = 0;
  LogStat st;
  char* iobuf = nullptr;  // the stream's buffer, when this record gave it one
};

extern Log* logroot;

// Opens name again on descriptor fd for l; 0 or -1.
using LogReopenFn = int (*)(char* name, int fd, Log* l);
extern LogReopenFn lf_reopen_fn;
// Installs fn; null installs logfile_reopen.
void logreopen_register(LogReopenFn fn);
int logfile_reopen(char* name, int fd, Log* l);
// As logfile_reopen, opening with the real user's ids.
int lf_secreopen(char* name, int fd, Log* l);
// Moves fd to target (closing fd); target, or -1.
int lf_move_fd(int fd, int target);

// With fp a new record for it; without, the open record of that name with
// one more user, or null.
Log* logfopen(const char* name, FILE* fp);
// Gives up one reference; 0, or -1 when l is not an open record.
int logfclose(Log* l);
// 1 when written, 0 on a write error, -1 when the file was stolen and
// could not be opened again.
int logfwrite(Log* l, const char* buf, int n);
// The stream's flush result; null flushes every log.  -1 when a stolen
// file could not be opened again.
int logfflush(Log* l);
// Whether a log of that name (null: any log) is open.
int islogfile(const char* name);
Log* lookup_logfile(const char* name);
// -1 when the file written to is no longer the one under its name (moved,
// removed, truncated or changed by someone else), else 0.
int stolen_logfile(Log* l);
// Takes the program's own growth of the file into the record.
void changed_logfile(Log* l);

// Opens the window's log; its name goes into buf.  0, -1 without window or
// buffer, -2 when the file could not be opened (errno says why).
int DoStartLog(Window* w, char* buf, int size);
// Ends the window's use of its log, if any.
void CloseWindowLog(Window* w);

// Every log flushed, and silent windows stamped, on this timer.
extern Event logflushev;
void logflush_fn(Event* ev, void* data);
// Seconds between runs of logflushev; 0 when it is not to run.
int LogFlushInterval();
