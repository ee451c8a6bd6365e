// Process-wide start-up state, reporting and termination.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <cstdarg>

#include "windows/tty.h"

struct NewWindow;

// Version
extern char version[120];
extern int nversion;

// Command-line state
extern int rflag, xflag, dflag, lsflag, wipeflag, cmdflag, quietflag, iflag, adaptflag;
extern int force_vt;
extern int detached_start;  // -m with -d/-D: the session starts detached
extern int mflag;           // -m given
extern char* SockMatch;
extern char* multi;
extern int multiattach;
extern uid_t multi_uid;
extern char* multi_home;
extern uid_t own_uid;
extern uid_t real_uid, eff_uid;
extern gid_t real_gid, eff_gid;
inline constexpr int MAXLOGINLEN = 20;
extern char LoginName[MAXLOGINLEN + 1];
extern passwd* ppp;
extern char* home;
extern char* ShellProg;
extern char* ShellArgs[2];
extern char attach_tty[1024];
extern char attach_term[21];
extern mode attach_Mode;
extern int tty_mode;
extern int tty_oldmode;
extern char HostName[256];
extern char SockPath[1024];
extern char* SockName;
extern pid_t MasterPid;
extern int ServerSocket;
extern int default_startup;
extern char* preselect;
extern char* RcFileName;
extern char plexerterm[20];
extern int DefaultEsc, DefaultMetaEsc;

// Settings whose defaults are installed before the command line is read.
extern char* BellString;
extern char* VisualBellString;
extern char* ActivityString;
extern char* plexerlogfile;
extern char* logtstamp_string;
extern char* hstatusstring;
extern char* captionstring;
extern char* timestring;
extern char* wlisttit;
extern char* wliststr;
extern char* BufferFile;
extern char* PowDetachString;
extern int VBellWait, MsgWait, MsgMinWait;
extern int SilenceWait;
extern char* zmodem_sendcmd;
extern char* zmodem_recvcmd;
extern char* plexerencodings;

// Reporting.  Msg shows a message where the user sees it; Panic restores
// every terminal and exits with status 1.
inline constexpr int MSGBUF_SIZE = 2048;
inline constexpr int MSGTEXT_MAX = 1947;
void Msg(int err, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
[[noreturn]] void Panic(int err, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// The text Msg and Panic show: DoNLS, at most 1947 characters, then ": "
// and the system's error text within 2047 characters.
int FormatMsg(char* buf, int err, const char* fmt, va_list ap);

// Removes the session socket when this process owns it, then exits.
[[noreturn]] void eexit(int status);
[[noreturn]] void Finit(int status);
// The current display's terminal has gone.
void Hangup();

// The whole program; main only calls this.
int PlexerMain(int argc, char** argv);
