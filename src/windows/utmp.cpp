#include "windows/utmp.h"

#include <paths.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "display/display.h"
#include "vt/notice.h"
#include "windows/window.h"

int utmpok = 0;
char UtmpName[1024] = _PATH_UTMPX;

namespace {

template <size_t N>
void SetField(char (&field)[N], const char* s) {
  std::strncpy(field, s, N);  // record fields need not end with NUL
}

bool AllZero(const utmpx& u) {
  const auto* p = reinterpret_cast<const unsigned char*>(&u);
  for (size_t i = 0; i < sizeof u; i++)
    if (p[i]) return false;
  return true;
}

// A failed write is said once: an ordinary user who may not write the
// database would otherwise hear it for every window.  A system without the
// database keeps no login records at all, and hears nothing.
bool said = false;

void WriteFailed(int err) {
  if (said || err == ENOENT) return;
  said = true;
  Msg(err, "Could not write %s", UtmpName);
}

// The database named by the environment, for an unprivileged program only.
void ChooseUtmpFile() {
  const char* given = std::getenv("PLEXERUTMP");
  bool privileged = getuid() != geteuid() || getgid() != getegid();
  const char* name = given && *given && !privileged ? given : _PATH_UTMPX;
  if (std::strlen(name) >= sizeof UtmpName) name = _PATH_UTMPX;
  std::snprintf(UtmpName, sizeof UtmpName, "%s", name);
  utmpxname(UtmpName);
}

// The name of the display's terminal by its descriptor, else by its path.
const char* DisplayTtyName(const Display* d) {
  const char* name = d->tty_fd >= 0 ? ttyname(d->tty_fd) : nullptr;
  return name ? name : d->tty_path;
}

}  // namespace

void InitUtmp() {
  ChooseUtmpFile();
  said = false;
  utmpok = 1;
}

bool getutslot(const char* slot, utmpx* rec) {
  utmpx key{};
  SetField(key.ut_line, slot);
  setutxent();
  utmpx* u = getutxline(&key);
  if (!u) return false;
  *rec = *u;
  return true;
}

bool pututslot(const utmpx* rec) {
  setutxent();
  return pututxline(rec) != nullptr;
}

void makeuser(utmpx* rec, const char* line, const char* user, pid_t pid) {
  *rec = utmpx{};
  rec->ut_type = USER_PROCESS;
  SetField(rec->ut_user, user);
  // The id is the tail of the line as long as the field: two characters
  // would give pts/10 and pts/110 one record.
  size_t n = std::strlen(line), idl = sizeof rec->ut_id;
  std::strncpy(rec->ut_id, line + (n > idl ? n - idl : 0), idl);
  SetField(rec->ut_line, line);
  rec->ut_pid = pid;
  rec->ut_tv.tv_sec = static_cast<decltype(rec->ut_tv.tv_sec)>(time(nullptr));
}

void makedead(utmpx* rec) {
  rec->ut_type = DEAD_PROCESS;
  rec->ut_exit.e_termination = 0;
  rec->ut_exit.e_exit = 0;
}

void UtmpHost(char* out, size_t size, int number) {
  char host[sizeof(utmpx{}.ut_host) + 1] = {};
  if (Display* d = display) {
    std::memcpy(host, d->saved_login_record.ut_host, sizeof d->saved_login_record.ut_host);
    if (d->login_slot <= 0 || !host[0]) {
      std::snprintf(host, sizeof host, ":%.255s", stripdev(d->tty_path));
    } else if (host[std::strspn(host, "0123456789.")] != 0) {
      // A name: its first part is enough; an address stays whole.
      for (char* p = host; *p; p++)
        if (*p == '.' || (*p == ':' && p != host)) {
          *p = 0;
          break;
        }
    }
  } else {
    std::snprintf(host, sizeof host, "local");
  }
  std::snprintf(out, size, "%s:S.%d", host, number);
}

int SetUtmp(Window* w) {
  w->utmp_slot = 0;
  if (!utmpok || w->type != 0) return -1;
  const char* slot = stripdev(w->tty);
  if (!*slot) return -1;
  utmpx rec;
  // The kept record, while it is still this terminal's.
  if (!AllZero(w->saved_utmp) && std::strncmp(w->saved_utmp.ut_line, slot, sizeof rec.ut_line) == 0) {
    rec = w->saved_utmp;
    rec.ut_type = USER_PROCESS;
  } else {
    makeuser(&rec, slot, LoginName, w->pid);
  }
  // The field holds 255 characters and its terminator.
  char host[sizeof rec.ut_host];
  UtmpHost(host, sizeof host, w->number);
  std::memset(rec.ut_host, 0, sizeof rec.ut_host);
  std::memcpy(rec.ut_host, host, std::strlen(host));
  if (!pututslot(&rec)) {
    WriteFailed(errno);
    return -1;
  }
  w->utmp_slot = 1;
  w->saved_utmp = rec;
  return 0;
}

int RemoveUtmp(Window* w) {
  if (!utmpok) return -1;
  if (w->utmp_slot != 0 && w->utmp_slot != -1) {
    utmpx rec;
    if (!getutslot(stripdev(w->tty), &rec)) {
      Msg(0, "Utmp slot not found -> not removed");
      return -1;
    }
    w->saved_utmp = rec;
    makedead(&rec);
    if (!pututslot(&rec)) {
      WriteFailed(errno);
      return -1;
    }
  }
  w->utmp_slot = -1;
  return 0;
}

void RemoveLoginSlot() {
  Display* d = display;
  if (!d) return;
  const char* slot = stripdev(d->tty_path);
  d->login_slot = *slot ? 1 : 0;
  if (!d->login_slot) return;
  // Only a program started as root may touch another login's record.
  utmpx rec;
  if (eff_uid != 0 || !utmpok || !getutslot(slot, &rec)) {
    d->login_slot = 0;
  } else {
    d->saved_login_record = rec;
    makedead(&rec);
    if (!pututslot(&rec)) d->login_slot = 0;
  }
  if (d->login_slot) return;
  d->saved_tty_mode = 0;
  const char* name = DisplayTtyName(d);
  struct stat st {};
  if (!*name || stat(name, &st) != 0 || st.st_uid != real_uid || (st.st_mode & 0777) == 0666) return;
  d->saved_tty_mode = static_cast<int>(st.st_mode & 0777);
  AsRealUser ids;
  chmod(name, st.st_mode & 0600);
}

void RestoreLoginSlot() {
  Display* d = display;
  if (!d) return;
  if (utmpok && d->login_slot > 0 && !pututslot(&d->saved_login_record))
    Msg(errno, "Could not write %s", UtmpName);
  d->login_slot = 0;
  if (d->saved_tty_mode) {
    AsRealUser ids;
    chmod(DisplayTtyName(d), static_cast<mode_t>(d->saved_tty_mode));
    d->saved_tty_mode = 0;
  }
}

void SlotToggle(int on) {
  Window* p = fore;
  if (!p) return;
  if (p->type != 0) {
    Msg(0, "Can only work with normal windows.\n");
    return;
  }
  if (on) {
    if (p->utmp_slot != 0 && p->utmp_slot != -1) {
      Msg(0, "This window is already logged in.");
      return;
    }
    if (SetUtmp(p) == 0)
      Msg(0, "This window is now logged in.");
    else
      Msg(0, "This window should now be logged in.");
    WindowChanged(p, 'f');
    return;
  }
  if (p->utmp_slot == -1) {
    Msg(0, "This window is already logged out\n");
    return;
  }
  if (p->utmp_slot == 0) {
    Msg(0, "This window is not logged in.");
    p->utmp_slot = -1;
    return;
  }
  RemoveUtmp(p);
  if (p->utmp_slot == -1)
    Msg(0, "This window is no longer logged in.");
  else
    Msg(0, "What? Cannot remove Utmp slot?");
  WindowChanged(p, 'f');
}

const char* TtyLogin() {
  static char name[sizeof(utmpx{}.ut_user) + 1];
  name[0] = 0;
  const char* tty = nullptr;
  for (int fd = 0; fd < 3 && !tty; fd++) tty = ttyname(fd);
  if (!tty) return name;
  ChooseUtmpFile();
  utmpx rec;
  if (getutslot(stripdev(tty), &rec) && rec.ut_type == USER_PROCESS)
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof rec.ut_user), rec.ut_user);
  endutxent();
  return name;
}
