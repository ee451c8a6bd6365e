#include "windows/logfile.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/settings.h"
#include "core/winmsg.h"
#include "vt/notice.h"
#include "vt/winmem.h"
#include "windows/procio.h"
#include "windows/window.h"

Log* logroot;
LogReopenFn lf_reopen_fn = logfile_reopen;
Event logflushev;

namespace {

// Never follows a link planted under the name, and a new file is the
// user's alone: logs hold everything the window showed.
constexpr int kLogOpenFlags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC | O_NONBLOCK;
constexpr mode_t kLogMode = 0600;
// Output is written to the file in pieces of this size (or at a flush).
constexpr size_t kLogBuffer = 1 << 16;
// Longest flush interval, so that the timer's milliseconds stay an int.
constexpr int kMaxInterval = 2000000;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }
bool Earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

void TakeStat(LogStat* st, const struct stat& sb) {
  st->dev = sb.st_dev;
  st->ino = sb.st_ino;
  st->nlink = sb.st_nlink;
  st->size = sb.st_size;
  st->mtime = sb.st_mtim;
  st->ctime = sb.st_ctim;
}

// A regular file opened for appending; the server must never wait on a
// FIFO or a terminal that happens to carry the name.
int OpenLogFd(const char* name, bool real_ids) {
  int fd = real_ids ? secopen(name, kLogOpenFlags, kLogMode) : open(name, kLogOpenFlags, kLogMode);
  if (fd < 0) return -1;
  struct stat sb;
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    int err = S_ISDIR(sb.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = err;
    return -1;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

int Reopen(char* name, int fd, Log* l, bool real_ids) {
  int nfd = OpenLogFd(name, real_ids);
  if (nfd < 0) return -1;
  if (lf_move_fd(nfd, fd) < 0) return -1;
  // The new file is what later tests compare with; the old one's size
  // would make the next test take the fresh file for a truncated one.
  struct stat sb;
  if (!real_ids && fstat(fd, &sb) == 0) {
    TakeStat(&l->st, sb);
  } else {
    l->st.dev = 0;
    l->st.ino = 0;
  }
  return 0;
}

// Stolen files are opened again by name first; false when that failed.
bool Recover(Log* l) {
  if (!stolen_logfile(l)) return true;
  return lf_reopen_fn(l->name, fileno(l->fp), l) == 0;
}

int FlushOne(Log* l) {
  if (!Recover(l)) return -1;
  int r = std::fflush(l->fp);
  changed_logfile(l);
  return r;
}

// Logging stops for every window on the record, each told once; the
// record goes with the last of them.
void LogFailed(Log* l, int err) {
  std::vector<Window*> users;
  for (Window* w = windows; w; w = w->next)
    if (w->log == l) users.push_back(w);
  for (Window* w : users) {
    WMsg(w, err, "Error writing logfile");
    w->log = nullptr;
    logfclose(l);
    WindowChanged(w, 'f');
  }
}

// One write for the window's log; false when logging had to stop.
bool WriteWindowLog(Window* w, const char* buf, int n) {
  Log* l = w->log;
  errno = 0;
  int r = logfwrite(l, buf, n);
  if (r >= 1 && log_flush == 0 && logfflush(l) != 0) r = 0;
  if (r >= 1) return true;
  LogFailed(l, errno);
  return false;
}

bool WriteStamp(Window* w) {
  const char* s = MakeWinMsg(logtstamp_string, w, '%');
  int n = static_cast<int>(std::strlen(s));
  return n == 0 || WriteWindowLog(w, s, n);
}

void QueueFlush() {
  if (logflushev.queued) return;
  InitEvent(&logflushev, EVENT_TIMEOUT, -1, logflush_fn, nullptr);
  int interval = LogFlushInterval();
  if (interval <= 0) return;
  SetTimeout(&logflushev, interval * 1000);
  evenq(&logflushev);
}

}  // namespace

void logreopen_register(LogReopenFn fn) { lf_reopen_fn = fn ? fn : logfile_reopen; }

int logfile_reopen(char* name, int fd, Log* l) { return Reopen(name, fd, l, false); }

int lf_secreopen(char* name, int fd, Log* l) { return Reopen(name, fd, l, true); }

int lf_move_fd(int fd, int target) {
  if (fd == target) return fd;
  if (fd < 0 || target < 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  int r = dup2(fd, target);
  close(fd);
  return r < 0 ? -1 : target;
}

Log* logfopen(const char* name, FILE* fp) {
  if (!name) return nullptr;
  if (!fp) {
    Log* l = lookup_logfile(name);
    if (l) l->opencount++;
    return l;
  }
  Log* l = new (std::nothrow) Log{};
  if (!l) return nullptr;
  l->name = strdup(name);
  if (!l->name) {
    delete l;
    return nullptr;
  }
  l->fp = fp;
  l->opencount = 1;
  changed_logfile(l);
  l->next = logroot;
  logroot = l;
  return l;
}

int logfclose(Log* l) {
  Log** pp = &logroot;
  while (*pp && *pp != l) pp = &(*pp)->next;
  if (!l || !*pp) return -1;
  if (--l->opencount > 0) return 0;
  *pp = l->next;
  std::fclose(l->fp);
  std::free(l->iobuf);
  std::free(l->name);
  delete l;
  return 0;
}

int logfwrite(Log* l, const char* buf, int n) {
  // Bytes reach the file only when the stream's buffer goes out, and only
  // then must the name still lead to it: most writes cost no system call.
  bool goes_out = __fpending(l->fp) + static_cast<size_t>(std::max(n, 0)) >= __fbufsize(l->fp);
  if (goes_out && !Recover(l)) return -1;
  int r = n > 0 ? static_cast<int>(std::fwrite(buf, static_cast<size_t>(n), 1, l->fp)) : 1;
  if (goes_out) changed_logfile(l);
  return r;
}

int logfflush(Log* l) {
  if (l) return FlushOne(l);
  int r = 0;
  for (l = logroot; l; l = l->next) {
    int one = FlushOne(l);
    if (one < 0 && errno != 0 && one == -1 && stolen_logfile(l)) return -1;
    r |= one;
  }
  return r;
}

int islogfile(const char* name) {
  if (!name) return logroot != nullptr;
  return lookup_logfile(name) != nullptr;
}

Log* lookup_logfile(const char* name) {
  for (Log* l = logroot; l; l = l->next)
    if (std::strcmp(name, l->name) == 0) return l;
  return nullptr;
}

void changed_logfile(Log* l) {
  struct stat sb;
  if (fstat(fileno(l->fp), &sb) != 0) return;
  if (sb.st_size > l->st.size) {
    l->st.size = sb.st_size;
    l->st.mtime = sb.st_mtim;
  }
}

int stolen_logfile(Log* l) {
  LogStat old = l->st;
  struct stat sb;
  if (fstat(fileno(l->fp), &sb) == 0) {
    TakeStat(&l->st, sb);
  } else {
    l->st.dev = 0;
    l->st.ino = 0;
  }
  if (old.dev == 0 && old.ino == 0) return 0;
  const LogStat& now = l->st;
  if (now.dev == 0 && now.ino == 0) return -1;
  if (now.nlink == 0 || now.size < old.size || !SameTime(now.mtime, old.mtime)) return -1;
  if (!SameTime(now.ctime, old.ctime) && !(SameTime(now.mtime, now.ctime) && Earlier(old.ctime, now.ctime)))
    return -1;
  // Moved away, or replaced by another file: the name is what counts.
  struct stat named;
  if (stat(l->name, &named) != 0 || named.st_dev != now.dev || named.st_ino != now.ino) return -1;
  return 0;
}

int LogFlushInterval() {
  int s = log_flush ? log_flush : (logtstamp_after + 4) / 5;
  return std::clamp(s, 0, kMaxInterval);
}

int DoStartLog(Window* w, char* buf, int size) {
  if (!w || !buf || size <= 0) return -1;
  const char* name = MakeWinMsgName(plexerlogfile ? plexerlogfile : "", w, '%');
  std::snprintf(buf, static_cast<size_t>(size), "%s", name);
  CloseWindowLog(w);
  if (!*buf) {
    errno = ENOENT;
    return -2;
  }
  Log* l = logfopen(buf, nullptr);
  if (!l) {
    int fd = OpenLogFd(buf, true);
    FILE* fp = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (!fp) {
      int err = errno;
      if (fd >= 0) close(fd);
      errno = err;
      return -2;
    }
    char* iobuf = static_cast<char*>(std::malloc(kLogBuffer));
    if (iobuf) setvbuf(fp, iobuf, _IOFBF, kLogBuffer);
    l = logfopen(buf, fp);
    if (!l) {
      std::fclose(fp);
      std::free(iobuf);
      errno = ENOMEM;
      return -2;
    }
    l->iobuf = iobuf;
  }
  w->log = l;
  QueueFlush();
  return 0;
}

void CloseWindowLog(Window* w) {
  if (!w->log) return;
  logfclose(w->log);
  w->log = nullptr;
}

void WLogString(Window* w, const char* buf, int len) {
  if (!w->log || len <= 0) return;
  // The stamp is expanded into the status buffer, which may be what is
  // being logged.
  char own[MAXWINMSG];
  if (buf >= winmsg_buf && buf < winmsg_buf + MAXWINMSG) {
    len = std::min(len, static_cast<int>(winmsg_buf + MAXWINMSG - buf));
    std::memcpy(own, buf, static_cast<size_t>(len));
    buf = own;
  }
  if (logtstamp_on && w->log_silence >= 2 * logtstamp_after && !WriteStamp(w)) return;
  w->log_silence = 0;
  WriteWindowLog(w, buf, len);
}

void logflush_fn(Event*, void*) {
  if (!logroot) return;
  std::vector<Log*> failed;
  for (Log* l = logroot; l; l = l->next) {
    errno = 0;
    if (FlushOne(l) != 0) failed.push_back(l);
  }
  for (Log* l : failed) LogFailed(l, errno ? errno : EIO);
  int interval = LogFlushInterval();
  if (interval > 0 && logroot) {
    SetTimeout(&logflushev, interval * 1000);
    evenq(&logflushev);
  }
  if (!logtstamp_on) return;
  for (Window* w = windows; w; w = w->next) {
    if (!w->log) continue;
    int before = w->log_silence;
    w->log_silence = before > INT_MAX - interval ? INT_MAX : before + interval;
    if (before < logtstamp_after && w->log_silence >= logtstamp_after) WriteStamp(w);
  }
}
