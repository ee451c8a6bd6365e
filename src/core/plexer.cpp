#include "core/plexer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/nethack.h"

char version[120];
int nversion;

int rflag, xflag, dflag, lsflag, wipeflag, cmdflag, quietflag, iflag, adaptflag;
int force_vt = 1;
int detached_start;
int mflag;
char* SockMatch;
char* multi;
int multiattach;
uid_t multi_uid;
char* multi_home;
uid_t own_uid;
uid_t real_uid, eff_uid;
gid_t real_gid, eff_gid;
char LoginName[MAXLOGINLEN + 1];
passwd* ppp;
char* home;
char* ShellProg;
char* ShellArgs[2];
char attach_tty[1024];
char attach_term[21];
mode attach_Mode;
int tty_mode;
int tty_oldmode = -1;
char HostName[256];
char SockPath[1024];
char* SockName;
pid_t MasterPid;
int ServerSocket = -1;
int default_startup;
char* preselect;
char* RcFileName;
char plexerterm[20];
int DefaultEsc = -1, DefaultMetaEsc = -1;

char* BellString;
char* VisualBellString;
char* ActivityString;
char* plexerlogfile;
char* logtstamp_string;
char* hstatusstring;
char* captionstring;
char* timestring;
char* wlisttit;
char* wliststr;
char* BufferFile;
char* PowDetachString;
int VBellWait, MsgWait, MsgMinWait;
int SilenceWait;
char* zmodem_sendcmd;
char* zmodem_recvcmd;
char* plexerencodings;

int FormatMsg(char* buf, int err, const char* fmt, va_list ap) {
  fmt = DoNLS(fmt);
  char tmp[MSGBUF_SIZE];
  int n = vsnprintf(tmp, sizeof tmp, fmt, ap);
  if (n < 0) n = 0;
  if (n > MSGTEXT_MAX) n = MSGTEXT_MAX;
  std::memcpy(buf, tmp, static_cast<size_t>(n));
  buf[n] = 0;
  if (err) {
    int m = snprintf(buf + n, static_cast<size_t>(MSGBUF_SIZE - n), ": %s", std::strerror(err));
    if (m > 0) n = std::min(n + m, MSGBUF_SIZE - 1);
  }
  return n;
}

void Msg(int err, const char* fmt, ...) {
  char buf[MSGBUF_SIZE];
  va_list ap;
  va_start(ap, fmt);
  FormatMsg(buf, err, fmt, ap);
  va_end(ap);
  std::printf("%s\r\n", buf);
  std::fflush(stdout);
}

void Panic(int err, const char* fmt, ...) {
  char buf[MSGBUF_SIZE];
  va_list ap;
  va_start(ap, fmt);
  FormatMsg(buf, err, fmt, ap);
  va_end(ap);
  std::printf("%s\r\n", buf);
  std::fflush(stdout);
  if (tty_oldmode >= 0) {
    if (setuid(own_uid) != 0) (void)setuid(geteuid());
    if (attach_tty[0]) chmod(attach_tty, static_cast<mode_t>(tty_oldmode));
  }
  eexit(1);
}

void eexit(int status) {
  if (ServerSocket != -1 && SockPath[0]) {
    if (setegid(real_gid) == 0 && seteuid(real_uid) == 0) {
      unlink(SockPath);
      (void)seteuid(eff_uid);
      (void)setegid(eff_gid);
    } else {
      unlink(SockPath);
    }
  }
  std::exit(status);
}

void Finit(int status) {
  eexit(status);
}
