// The command table: every command by name, with the argument counts it
// accepts and what it needs to run.  A command's number is its index.
#pragma once

#include <cstring>

#include <array>

struct Action;

// Argument-count and requirement bits of a command's flag word.
inline constexpr int ARGS_0 = 0;
inline constexpr int ARGS_1 = 1;
inline constexpr int ARGS_2 = 2;
inline constexpr int ARGS_3 = 3;
inline constexpr int ARGS_MASK = 3;
inline constexpr int ARGS_PLUS1 = 0x004;
inline constexpr int ARGS_PLUS2 = 0x008;
inline constexpr int ARGS_PLUS3 = 0x010;
inline constexpr int ARGS_ORMORE = 0x020;
inline constexpr int NEED_FORE = 0x040;
inline constexpr int NEED_DISPLAY = 0x080;
inline constexpr int NEED_LAYER = 0x100;

// One run of a command, as the dispatcher hands it to the handler: the
// arguments are already counted and checked.
struct CmdCall {
  int nr = -1;            // command number
  Action* act = nullptr;
  char** args = nullptr;  // NULL-terminated
  int* argl = nullptr;    // lengths, or null: use strlen
  int argc = 0;
  int key = -1;           // triggering key, -1 from a line, file or message
  int interactive = 0;    // a display is current and the context is empty
};

// The length of argument i (arguments may hold NUL bytes).
inline int ArgLen(const CmdCall& call, int i) {
  return call.argl ? call.argl[i] : static_cast<int>(std::strlen(call.args[i]));
}

using CmdFn = void (*)(const CmdCall& call);

struct comm {
  const char* name;
  int flags;
  CmdFn fn;
};

inline constexpr int RC_ILLEGAL = -1;

enum : int {
  RC_ACLADD,
  RC_ACLCHG,
  RC_ACLDEL,
  RC_ACLGRP,
  RC_ACLUMASK,
  RC_ACTIVITY,
  RC_ADDACL,
  RC_ALLPARTIAL,
  RC_ALTSCREEN,
  RC_AT,
  RC_ATTRCOLOR,
  RC_AUTODETACH,
  RC_AUTONUKE,
  RC_BACKTICK,
  RC_BCE,
  RC_BELL,
  RC_BELL_MSG,
  RC_BIND,
  RC_BINDKEY,
  RC_BLANKER,
  RC_BLANKERPRG,
  RC_BREAK,
  RC_BREAKTYPE,
  RC_BUFFERFILE,
  RC_C1,
  RC_CAPTION,
  RC_CHACL,
  RC_CHARSET,
  RC_CHDIR,
  RC_CLEAR,
  RC_CLIPBOARD,
  RC_COLON,
  RC_COMMAND,
  RC_COMPACTHIST,
  RC_CONSOLE,
  RC_COPY,
  RC_CRLF,
  RC_DEBUG,
  RC_DEFAUTONUKE,
  RC_DEFBCE,
  RC_DEFBREAKTYPE,
  RC_DEFC1,
  RC_DEFCHARSET,
  RC_DEFENCODING,
  RC_DEFESCAPE,
  RC_DEFFLOW,
  RC_DEFGR,
  RC_DEFHSTATUS,
  RC_DEFKANJI,
  RC_DEFLOG,
  RC_DEFLOGIN,
  RC_DEFMODE,
  RC_DEFMONITOR,
  RC_DEFMOUSETRACK,
  RC_DEFNONBLOCK,
  RC_DEFOBUFLIMIT,
  RC_DEFSCROLLBACK,
  RC_DEFSHELL,
  RC_DEFSILENCE,
  RC_DEFSLOWPASTE,
  RC_DEFUTF8,
  RC_DEFWRAP,
  RC_DEFWRITELOCK,
  RC_DETACH,
  RC_DIGRAPH,
  RC_DINFO,
  RC_DISPLAYS,
  RC_DUMPTERMCAP,
  RC_ECHO,
  RC_ENCODING,
  RC_ESCAPE,
  RC_EVAL,
  RC_EXEC,
  RC_FIT,
  RC_FLOW,
  RC_FOCUS,
  RC_GR,
  RC_HARDCOPY,
  RC_HARDCOPY_APPEND,
  RC_HARDCOPYDIR,
  RC_HARDSTATUS,
  RC_HEIGHT,
  RC_HELP,
  RC_HISTORY,
  RC_HSTATUS,
  RC_IDLE,
  RC_IGNORECASE,
  RC_INFO,
  RC_KANJI,
  RC_KILL,
  RC_LASTMSG,
  RC_LICENSE,
  RC_LOCKSCREEN,
  RC_LOG,
  RC_LOGFILE,
  RC_LOGIN,
  RC_LOGTSTAMP,
  RC_MAPDEFAULT,
  RC_MAPNOTNEXT,
  RC_MAPTIMEOUT,
  RC_MARKKEYS,
  RC_MAXWIN,
  RC_META,
  RC_MONITOR,
  RC_MOUSETRACK,
  RC_MSGMINWAIT,
  RC_MSGWAIT,
  RC_MULTIUSER,
  RC_NETHACK,
  RC_NEXT,
  RC_NONBLOCK,
  RC_NUMBER,
  RC_OBUFLIMIT,
  RC_ONLY,
  RC_OTHER,
  RC_PARTIAL,
  RC_PASSWORD,
  RC_PASTE,
  RC_PASTEFONT,
  RC_PLEXER,
  RC_POW_BREAK,
  RC_POW_DETACH,
  RC_POW_DETACH_MSG,
  RC_PREV,
  RC_PRINTCMD,
  RC_PROCESS,
  RC_QUIT,
  RC_READBUF,
  RC_READREG,
  RC_REDISPLAY,
  RC_REGISTER,
  RC_REMOVE,
  RC_REMOVEBUF,
  RC_RESET,
  RC_RESIZE,
  RC_SCROLLBACK,
  RC_SELECT,
  RC_SESSIONNAME,
  RC_SETENV,
  RC_SETSID,
  RC_SHELL,
  RC_SHELLTITLE,
  RC_SILENCE,
  RC_SILENCEWAIT,
  RC_SLEEP,
  RC_SLOWPASTE,
  RC_SORENDITION,
  RC_SOURCE,
  RC_SPLIT,
  RC_STARTUP_MESSAGE,
  RC_STUFF,
  RC_SU,
  RC_SUSPEND,
  RC_TERM,
  RC_TERMCAP,
  RC_TERMCAPINFO,
  RC_TERMINFO,
  RC_TIME,
  RC_TITLE,
  RC_UMASK,
  RC_UNSETENV,
  RC_UTF8,
  RC_VBELL,
  RC_VBELL_MSG,
  RC_VBELLWAIT,
  RC_VERBOSE,
  RC_VERSION,
  RC_WALL,
  RC_WIDTH,
  RC_WINDOWLIST,
  RC_WINDOWS,
  RC_WRAP,
  RC_WRITEBUF,
  RC_WRITELOCK,
  RC_XOFF,
  RC_XON,
  RC_ZMODEM,
  RC_ZOMBIE,
  RC_LAST
};

inline constexpr int NCOMMS = 178;
static_assert(RC_LAST == NCOMMS, "the command enumeration and the table disagree");

extern const std::array<comm, NCOMMS> comms;

// Binary search by name; the command number or -1.
int FindCommnr(const char* name);
