#include "core/plexer.h"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <csignal>
#include <langinfo.h>
#include <fcntl.h>
#include <shadow.h>
#include <sys/utsname.h>

#include "core/cmdline.h"
#include "core/datadir.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/nethack.h"
#include "core/server.h"
#include "core/startup.h"
#include "link/attacher.h"
#include "link/message.h"
#include "link/socket.h"
#include "windows/utmp.h"
#include "vt/encodings.h"
#include "vt/fonttrans.h"

namespace {

bool CryptAlphabet(const char* pw) {
  if (std::strlen(pw) < 13) return false;
  for (int i = 0; i < 13; i++) {
    unsigned char c = static_cast<unsigned char>(pw[i]);
    if (!std::isalnum(c) && c != '.' && c != '/' && c != '$') return false;
  }
  return true;
}

// The password field is usable when it is "##name" or looks like a hash.
bool UsablePassword(const char* pw, const char* name) {
  if (!pw) return false;
  if (pw[0] == '#' && pw[1] == '#' && std::strcmp(pw + 2, name) == 0) return true;
  return CryptAlphabet(pw);
}

void IdentifyUser() {
  const char* login = TtyLogin();
  passwd* pw = nullptr;
  if (login && *login) {
    pw = getpwnam(login);
    if (pw && pw->pw_uid != real_uid) pw = nullptr;
  }
  if (!pw) {
    pw = getpwuid(real_uid);
    if (!pw) Panic(0, "getpwuid() can't identify your account!");
  }
  ppp = pw;
  if (!UsablePassword(ppp->pw_passwd, ppp->pw_name)) {
    spwd* sp = getspnam(ppp->pw_name);
    if (sp && UsablePassword(sp->sp_pwdp, ppp->pw_name))
      ppp->pw_passwd = sp->sp_pwdp;
    else
      ppp->pw_passwd = nullptr;  // no password
  }
  if (std::strlen(ppp->pw_name) > MAXLOGINLEN) Panic(0, "LoginName too long - sorry.");
  std::snprintf(LoginName, sizeof LoginName, "%s", ppp->pw_name);
  if (!home || !*home) home = ppp->pw_dir;
  if (std::strlen(home) >= 1000) Panic(0, "$HOME too long - sorry.");
}

void CheckOwner() {
  multi_uid = own_uid = real_uid;
  char* slash = SockMatch ? std::strchr(SockMatch, '/') : nullptr;
  if (!slash) return;
  *slash = 0;
  multi = SockMatch;
  SockMatch = slash + 1;
  if (*multi) {
    if (std::strlen(multi) > MAXLOGINLEN) Panic(0, "Plexer owner name too long - sorry.");
    passwd* mppp = getpwnam(multi);
    if (!mppp) Panic(0, "Cannot identify account '%s'.", multi);
    multi_uid = mppp->pw_uid;
    if (std::strlen(mppp->pw_dir) > 1014) Panic(0, "home directory path too long");
    multi_home = SaveStr(mppp->pw_dir);
    if (rflag || lsflag) xflag = 1;
    detached_start = 0;
    multiattach = 1;
  }
  if (!*SockMatch) SockMatch = nullptr;
}

// `type_needed`: the terminal type goes into a display; a window asked of
// the enclosing session never reads it.
void CheckTerminal(bool type_needed) {
  const char* tty = ttyname(0);
  if (!tty) Panic(0, "Must be connected to a terminal.");
  if (std::strlen(tty) >= sizeof attach_tty) Panic(0, "TtyName too long - sorry.");
  struct stat st {};
  if (stat(tty, &st) != 0) Panic(errno, "Cannot access '%s'", tty);
  tty_mode = static_cast<int>(st.st_mode & 0777);
  int fd = open(tty, O_RDWR | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) Panic(0, "Cannot open your terminal '%s' - please check.", tty);
  close(fd);
  std::snprintf(attach_tty, sizeof attach_tty, "%s", tty);
  const char* term = getenv("TERM");
  if (!term || !*term) Panic(0, "Please set a terminal type.");
  if (std::strlen(term) > sizeof attach_term - 1) {
    // The session's own window types ("plexer.xterm-256color") can be longer
    // than a display's name may be.
    if (type_needed) Panic(0, "$TERM too long - sorry.");
    term = "";
  }
  std::snprintf(attach_term, sizeof attach_term, "%s", term);
  tcgetattr(0, &attach_Mode.tio);
}

// Gives up set-uid and set-gid privileges for good.
// -ls, -list and -wipe.
[[noreturn]] void ListSessions() {
  // Another owner's sessions are listed with our own ids: the listing
  // needs nothing the directory does not show everybody.
  DropPrivileges();
  int count = 0, others = 0;
  int found = FindSocket(nullptr, &count, &others, SockMatch);
  if (quietflag) {
    if (count == 0) eexit(8);
    if (found + others == 0) eexit(9);  // only dead sessions
    eexit(10 + found);
  }
  if (count)
    std::printf("%d Socket%s in %s.\n", count, count > 1 ? "s" : "", SockPath);
  else
    std::printf(DoNLS("No Sockets found in %s.\n"), SockPath);
  std::fflush(stdout);
  eexit(1);
}

// Whether the socket directory (SockPath) holds a socket of exactly this name.
bool SessionSocketExists(const char* name) {
  char path[sizeof SockPath + 256];
  std::snprintf(path, sizeof path, "%s/%s", SockPath, name);
  struct stat st {};
  return lstat(path, &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

int PlexerMain(int argc, char** argv) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  closeallfiles(-1);
  InitStartupDefaults();

  int first = ParseCommandLine(argc, argv);
  char** words = argv + first;
  int nwords = argc - first;

  real_uid = getuid();
  real_gid = getgid();
  eff_uid = geteuid();
  eff_gid = getegid();
  if (eff_uid != real_uid) {
    // A privileged process leaves no core behind; no user file is removed
    // to make sure of it.
    prctl(PR_SET_DUMPABLE, 0);
    xsignal(SIGBUS, CoreDump);
    xsignal(SIGSEGV, CoreDump);
  }
  // Only the categories the program uses: loading all of them is a good part
  // of the start-up time.
  for (int category : {LC_CTYPE, LC_TIME, LC_MESSAGES}) std::setlocale(category, "");
  UseShippedTerminfo(argv[0]);
  // An installed copy keeps its font translation files with its other files,
  // wherever it was installed.
  if (std::string enc = ShippedDir(argv[0], "utf8encodings"); !enc.empty()) {
    std::free(plexerencodings);
    plexerencodings = SaveStr(enc.c_str());
  }
  InitBuiltinTabs();
  if (nwin_options.encoding == -1) {
    int e = LocaleEncoding(nl_langinfo(CODESET));
    if (e >= 0) nwin_options.encoding = e;
  }
  if (SockMatch && std::strlen(SockMatch) >= 256) Panic(0, "Ridiculously long socketname - try again.");

  if (cmdflag && !rflag && !dflag && !xflag) xflag = 1;
  detached_start = !cmdflag && dflag && mflag && !rflag && !xflag;

  nwin_first = nwin_options;
  nwin_first.encoding = -1;
  if (nwords > 0) nwin_first.args = words;
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);

  if (!ShellProg) {
    const char* sh = getenv("SHELL");
    ShellProg = SaveStr(sh && *sh ? sh : "/bin/sh");
  }
  ShellArgs[0] = ShellProg;
  home = getenv("HOME");
  if (getenv("NETHACKOPTIONS")) {
    nethackflag = 1;
  } else if (home && std::strlen(home) < 1004) {
    char rc[1100];
    std::snprintf(rc, sizeof rc, "%s/.nethackrc", home);
    nethackflag = access(rc, F_OK) == 0;
  }

  CheckOwner();
  IdentifyUser();

  bool need_tty = !(lsflag || cmdflag || detached_start || (dflag && !rflag && !xflag && !mflag));
  const char* sty = getenv("STY");
  // Without a session to attach or detach, such a start asks the enclosing
  // session for a window.
  bool window_request = !SockMatch && !mflag && sty && *sty;
  if (need_tty) CheckTerminal(!window_request || rflag || xflag || (dflag && !mflag));

  mode_t oumask = umask(0);
  if (oumask == static_cast<mode_t>(-1)) Panic(errno, "Cannot change umask to zero");
  SelectSockDir();
  umask(oumask);
  utsname un{};
  if (uname(&un) != 0) Panic(errno, "uname");
  std::snprintf(HostName, sizeof HostName, "%s", un.nodename);
  if (char* dot = std::strchr(HostName, '.')) *dot = 0;

  // Only an attacher's lock needs the account's hash.
  if (lsflag || cmdflag) ForgetAccountHash();
  if (lsflag) ListSessions();
  if (cmdflag) {
    const char* tty = ttyname(0);
    if (tty && std::strlen(tty) >= sizeof attach_tty) Panic(0, "TtyName too long - sorry.");
    std::snprintf(attach_tty, sizeof attach_tty, "%s", tty ? tty : "");
    if (nwords == 0) Panic(0, "Please specify a command.");
    DropPrivileges();
    const char* target = mflag || SockMatch ? SockMatch : sty && *sty ? sty : nullptr;
    // "-S name" also finds the session "<pid>.name" when no socket has exactly that name.
    if (target && target == SockMatch && !mflag && !SessionSocketExists(target)) target = nullptr;
    eexit(SendCmdMessage(target, SockMatch, words, nwords));
  }
  xsignal(SIGHUP, [](int) { AttacherFinit(); });
  if (rflag || xflag) {
    if (Attach(MESSAGE_ATTACH)) Attacher();
    if (multiattach) Panic(0, "Can't create sessions of other users.");
  } else if (dflag && !mflag) {
    Attach(MESSAGE_DETACH);
    std::printf("[%s %sdetached.]\n", SockName, dflag == 2 ? "power " : "");
    std::fflush(stdout);
    eexit(0);
  }
  if (window_request) {
    DropPrivileges();
    SendCreateMsg(sty, &nwin_first);
    eexit(0);
  }
  StartNewSession(argc, argv);
}
