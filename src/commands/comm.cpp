/*
 * Maps a typed command name to its number, flag word and handler. The table is a compile-time
 * constant whose row index is the command number, so its rows run parallel to the RC_ enumeration
 * in the header, and a new command needs a row and an enumerator at the same position plus a
 * higher NCOMMS. FindCommnr turns a name into that index by binary search, which works only on
 * sorted rows; NamesAscend checks the order while compiling, so a misplaced row stops the build
 * instead of making a command unreachable. Nothing here changes at run time or runs a handler.
 */
#include "commands/comm.h"

#include <cstring>

#include "commands/cmd_acl.h"
#include "commands/cmd_bind.h"
#include "commands/cmd_copy.h"
#include "commands/cmd_display.h"
#include "commands/cmd_status.h"
#include "commands/cmd_files.h"
#include "commands/cmd_session.h"
#include "commands/cmd_settings.h"
#include "commands/cmd_window.h"

// In ascending byte order of the names: FindCommnr searches it.
constexpr std::array<comm, NCOMMS> comms = {{
    comm{"acladd", ARGS_1 | ARGS_PLUS1 | ARGS_PLUS2 | ARGS_PLUS3, CmdAcladd},
    comm{"aclchg", ARGS_2 | ARGS_PLUS1, CmdAclchg},
    comm{"acldel", ARGS_1, CmdAcldel},
    comm{"aclgrp", ARGS_1 | ARGS_PLUS1, CmdAclgrp},
    comm{"aclumask", ARGS_1 | ARGS_ORMORE, CmdAclumask},
    comm{"activity", ARGS_1, CmdActivity},
    comm{"addacl", ARGS_1 | ARGS_PLUS1 | ARGS_PLUS2 | ARGS_PLUS3, CmdAddacl},
    comm{"allpartial", ARGS_1 | NEED_DISPLAY, CmdAllpartial},
    comm{"altscreen", ARGS_0 | ARGS_PLUS1, CmdAltscreen},
    comm{"at", ARGS_2 | ARGS_ORMORE | NEED_DISPLAY, CmdAt},
    comm{"attrcolor", ARGS_1 | ARGS_PLUS1, CmdAttrcolor},
    comm{"autodetach", ARGS_1, CmdAutodetach},
    comm{"autonuke", ARGS_1 | NEED_DISPLAY, CmdAutonuke},
    comm{"backtick", ARGS_1 | ARGS_ORMORE, CmdBacktick},
    comm{"bce", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdBce},
    comm{"bell", ARGS_0 | ARGS_PLUS1, CmdBell},
    comm{"bell_msg", ARGS_0 | ARGS_PLUS1, CmdBellMsg},
    comm{"bind", ARGS_1 | ARGS_ORMORE, CmdBind},
    comm{"bindkey", ARGS_0 | ARGS_ORMORE, CmdBindkey},
    comm{"blanker", ARGS_0 | NEED_DISPLAY, CmdBlanker},
    comm{"blankerprg", ARGS_1 | ARGS_ORMORE, CmdBlankerprg},
    comm{"break", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdBreak},
    comm{"breaktype", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdBreaktype},
    comm{"bufferfile", ARGS_0 | ARGS_PLUS1, CmdBufferfile},
    comm{"c1", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdC1},
    comm{"caption", ARGS_1 | ARGS_PLUS1, CmdCaption},
    comm{"chacl", ARGS_2 | ARGS_PLUS1, CmdChacl},
    comm{"charset", ARGS_1 | NEED_FORE, CmdCharset},
    comm{"chdir", ARGS_0 | ARGS_PLUS1, CmdChdir},
    comm{"clear", ARGS_0 | NEED_FORE, CmdClear},
    comm{"clipboard", ARGS_0 | ARGS_PLUS1, CmdClipboard},
    comm{"colon", ARGS_0 | ARGS_PLUS1 | NEED_LAYER, CmdColon},
    comm{"command", ARGS_0 | ARGS_PLUS2 | NEED_DISPLAY, CmdCommand},
    comm{"compacthist", ARGS_0 | ARGS_PLUS1, CmdCompacthist},
    comm{"console", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdConsole},
    comm{"copy", ARGS_0 | NEED_FORE, CmdCopy},
    comm{"crlf", ARGS_0 | ARGS_PLUS1, CmdCrlf},
    comm{"debug", ARGS_0 | ARGS_PLUS1, CmdDebug},
    comm{"defautonuke", ARGS_1, CmdDefautonuke},
    comm{"defbce", ARGS_1, CmdDefbce},
    comm{"defbreaktype", ARGS_0 | ARGS_PLUS1, CmdDefbreaktype},
    comm{"defc1", ARGS_1, CmdDefc1},
    comm{"defcharset", ARGS_0 | ARGS_PLUS1, CmdDefcharset},
    comm{"defencoding", ARGS_1, CmdDefencoding},
    comm{"defescape", ARGS_1, CmdDefescape},
    comm{"defflow", ARGS_1 | ARGS_PLUS1, CmdDefflow},
    comm{"defgr", ARGS_1, CmdDefgr},
    comm{"defhstatus", ARGS_0 | ARGS_PLUS1, CmdDefhstatus},
    comm{"defkanji", ARGS_1, CmdDefkanji},
    comm{"deflog", ARGS_1, CmdDeflog},
    comm{"deflogin", ARGS_1, CmdDeflogin},
    comm{"defmode", ARGS_1, CmdDefmode},
    comm{"defmonitor", ARGS_1, CmdDefmonitor},
    comm{"defmousetrack", ARGS_1, CmdDefmousetrack},
    comm{"defnonblock", ARGS_1, CmdDefnonblock},
    comm{"defobuflimit", ARGS_1, CmdDefobuflimit},
    comm{"defscrollback", ARGS_1, CmdDefscrollback},
    comm{"defshell", ARGS_1, CmdDefshell},
    comm{"defsilence", ARGS_1, CmdDefsilence},
    comm{"defslowpaste", ARGS_1, CmdDefslowpaste},
    comm{"defutf8", ARGS_1, CmdDefutf8},
    comm{"defwrap", ARGS_1, CmdDefwrap},
    comm{"defwritelock", ARGS_1, CmdDefwritelock},
    comm{"detach", ARGS_0 | ARGS_PLUS1 | NEED_DISPLAY, CmdDetach},
    comm{"digraph", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2, CmdDigraph},
    comm{"dinfo", ARGS_0 | NEED_DISPLAY, CmdDinfo},
    comm{"displays", ARGS_0 | NEED_LAYER, CmdDisplays},
    comm{"dumptermcap", ARGS_0 | NEED_FORE, CmdDumptermcap},
    comm{"echo", ARGS_1 | ARGS_PLUS1, CmdEcho},
    comm{"encoding", ARGS_1 | ARGS_PLUS1, CmdEncoding},
    comm{"escape", ARGS_1, CmdEscape},
    comm{"eval", ARGS_1 | ARGS_ORMORE, CmdEval},
    comm{"exec", ARGS_0 | ARGS_ORMORE | NEED_FORE, CmdExec},
    comm{"fit", ARGS_0 | NEED_DISPLAY, CmdFit},
    comm{"flow", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdFlow},
    comm{"focus", ARGS_0 | ARGS_PLUS1 | NEED_DISPLAY, CmdFocus},
    comm{"gr", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdGr},
    comm{"hardcopy", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2, CmdHardcopy},
    comm{"hardcopy_append", ARGS_1, CmdHardcopyAppend},
    comm{"hardcopydir", ARGS_0 | ARGS_PLUS1, CmdHardcopydir},
    comm{"hardstatus", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2, CmdHardstatus},
    comm{"height", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2 | ARGS_PLUS3, CmdHeight},
    comm{"help", ARGS_0 | ARGS_PLUS2 | NEED_LAYER, CmdHelp},
    comm{"history", ARGS_0 | NEED_FORE | NEED_DISPLAY, CmdHistory},
    comm{"hstatus", ARGS_1 | NEED_FORE, CmdHstatus},
    comm{"idle", ARGS_0 | ARGS_ORMORE, CmdIdle},
    comm{"ignorecase", ARGS_0 | ARGS_PLUS1, CmdIgnorecase},
    comm{"info", ARGS_0 | NEED_LAYER, CmdInfo},
    comm{"kanji", ARGS_1 | ARGS_PLUS1 | NEED_FORE, CmdKanji},
    comm{"kill", ARGS_0 | NEED_FORE, CmdKill},
    comm{"lastmsg", ARGS_0 | NEED_DISPLAY, CmdLastmsg},
    comm{"license", ARGS_0 | NEED_LAYER, CmdLicense},
    comm{"lockscreen", ARGS_0 | NEED_DISPLAY, CmdLockscreen},
    comm{"log", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdLog},
    comm{"logfile", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2, CmdLogfile},
    comm{"login", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdLogin},
    comm{"logtstamp", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2, CmdLogtstamp},
    comm{"mapdefault", ARGS_0 | NEED_DISPLAY, CmdMapdefault},
    comm{"mapnotnext", ARGS_0 | NEED_DISPLAY, CmdMapnotnext},
    comm{"maptimeout", ARGS_0 | ARGS_PLUS1, CmdMaptimeout},
    comm{"markkeys", ARGS_1, CmdMarkkeys},
    comm{"maxwin", ARGS_1, CmdMaxwin},
    comm{"meta", ARGS_0 | NEED_LAYER, CmdMeta},
    comm{"monitor", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdMonitor},
    comm{"mousetrack", ARGS_0 | ARGS_PLUS1 | NEED_DISPLAY, CmdMousetrack},
    comm{"msgminwait", ARGS_1, CmdMsgminwait},
    comm{"msgwait", ARGS_1, CmdMsgwait},
    comm{"multiuser", ARGS_1, CmdMultiuser},
    comm{"nethack", ARGS_1, CmdNethack},
    comm{"next", ARGS_0, CmdNext},
    comm{"nonblock", ARGS_0 | ARGS_PLUS1 | NEED_DISPLAY, CmdNonblock},
    comm{"number", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdNumber},
    comm{"obuflimit", ARGS_0 | ARGS_PLUS1 | NEED_DISPLAY, CmdObuflimit},
    comm{"only", ARGS_0 | NEED_DISPLAY, CmdOnly},
    comm{"other", ARGS_0, CmdOther},
    comm{"partial", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdPartial},
    comm{"password", ARGS_0 | ARGS_PLUS1, CmdPassword},
    comm{"paste", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2 | NEED_LAYER, CmdPaste},
    comm{"pastefont", ARGS_0 | ARGS_PLUS1, CmdPastefont},
    comm{"plexer", ARGS_0 | ARGS_ORMORE, CmdPlexer},
    comm{"pow_break", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdPowBreak},
    comm{"pow_detach", ARGS_0 | NEED_DISPLAY, CmdPowDetach},
    comm{"pow_detach_msg", ARGS_0 | ARGS_PLUS1, CmdPowDetachMsg},
    comm{"prev", ARGS_0, CmdPrev},
    comm{"printcmd", ARGS_0 | ARGS_PLUS1, CmdPrintcmd},
    comm{"process", ARGS_0 | ARGS_PLUS1 | NEED_DISPLAY, CmdProcess},
    comm{"quit", ARGS_0, CmdQuit},
    comm{"readbuf", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2 | ARGS_PLUS3, CmdReadbuf},
    comm{"readreg", ARGS_0 | ARGS_ORMORE, CmdReadreg},
    comm{"redisplay", ARGS_0 | NEED_DISPLAY, CmdRedisplay},
    comm{"register", ARGS_2 | ARGS_PLUS2, CmdRegister},
    comm{"remove", ARGS_0 | NEED_DISPLAY, CmdRemove},
    comm{"removebuf", ARGS_0, CmdRemovebuf},
    comm{"reset", ARGS_0 | NEED_FORE, CmdReset},
    comm{"resize", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2 | NEED_DISPLAY, CmdResize},
    comm{"scrollback", ARGS_1 | NEED_FORE, CmdScrollback},
    comm{"select", ARGS_0 | ARGS_PLUS1, CmdSelect},
    comm{"sessionname", ARGS_0 | ARGS_PLUS1, CmdSessionname},
    comm{"setenv", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2, CmdSetenv},
    comm{"setsid", ARGS_1, CmdSetsid},
    comm{"shell", ARGS_1, CmdShell},
    comm{"shelltitle", ARGS_1, CmdShelltitle},
    comm{"silence", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdSilence},
    comm{"silencewait", ARGS_1, CmdSilencewait},
    comm{"sleep", ARGS_1, CmdSleep},
    comm{"slowpaste", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdSlowpaste},
    comm{"sorendition", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2, CmdSorendition},
    comm{"source", ARGS_1, CmdSource},
    comm{"split", ARGS_0 | ARGS_PLUS1 | NEED_DISPLAY, CmdSplit},
    comm{"startup_message", ARGS_1, CmdStartupMessage},
    comm{"stuff", ARGS_1 | ARGS_PLUS1 | NEED_LAYER, CmdStuff},
    comm{"su", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2 | NEED_DISPLAY, CmdSu},
    comm{"suspend", ARGS_0 | NEED_DISPLAY, CmdSuspend},
    comm{"term", ARGS_1, CmdTerm},
    comm{"termcap", ARGS_2 | ARGS_PLUS1, CmdTermcap},
    comm{"termcapinfo", ARGS_2 | ARGS_PLUS1, CmdTermcapinfo},
    comm{"terminfo", ARGS_2 | ARGS_PLUS1, CmdTerminfo},
    comm{"time", ARGS_0 | ARGS_PLUS1, CmdTime},
    comm{"title", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdTitle},
    comm{"umask", ARGS_1 | ARGS_ORMORE, CmdUmask},
    comm{"unsetenv", ARGS_1, CmdUnsetenv},
    comm{"utf8", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2 | NEED_FORE, CmdUtf8},
    comm{"vbell", ARGS_0 | ARGS_PLUS1, CmdVbell},
    comm{"vbell_msg", ARGS_0 | ARGS_PLUS1, CmdVbellMsg},
    comm{"vbellwait", ARGS_1, CmdVbellwait},
    comm{"verbose", ARGS_0 | ARGS_PLUS1, CmdVerbose},
    comm{"version", ARGS_0, CmdVersion},
    comm{"wall", ARGS_1 | NEED_DISPLAY, CmdWall},
    comm{"width", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2 | ARGS_PLUS3, CmdWidth},
    comm{"windowlist", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2 | NEED_DISPLAY, CmdWindowlist},
    comm{"windows", ARGS_0 | NEED_DISPLAY, CmdWindows},
    comm{"wrap", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdWrap},
    comm{"writebuf", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2 | ARGS_PLUS3, CmdWritebuf},
    comm{"writelock", ARGS_0 | ARGS_PLUS1 | NEED_FORE, CmdWritelock},
    comm{"xoff", ARGS_0 | NEED_LAYER, CmdXoff},
    comm{"xon", ARGS_0 | NEED_LAYER, CmdXon},
    comm{"zmodem", ARGS_0 | ARGS_PLUS1 | ARGS_PLUS2, CmdZmodem},
    comm{"zombie", ARGS_0 | ARGS_PLUS1, CmdZombie},
}};

namespace {
// Walks the table once and compares each name with the one before it; ascending neighbours are
// enough, because the order then holds across the whole table. The comparison is written out by
// hand since std::strcmp cannot be used in a constant expression. A row too few is caught as well:
// the array would be padded with an entry whose name is null, and reading through it is not
// allowed during constant evaluation.
constexpr bool NamesAscend() {
  // Starts at 1 because each step looks back at row i - 1; the last step compares rows 176 and
  // 177.
  for (size_t i = 1; i < comms.size(); i++) {
    const char* a = comms[i - 1].name;
    // The earlier name of the pair; the loop below moves both pointers past the common prefix and
    // stops at the first difference or at the end of a.
    const char* b = comms[i].name;
    while (*a && *a == *b) a++, b++;
    // Compared as unsigned char because strcmp orders bytes that way, while plain char may be
    // signed. A name that is a prefix of the next passes: for "bell" and "bell_msg" the terminator
    // 0 meets '_' (0x5f). Underscore sorts before lower-case letters, so "hardcopy_append" stands
    // ahead of "hardcopydir". Equal names end with 0 against 0 and fail, so duplicates are
    // rejected too.
    if (static_cast<unsigned char>(*a) >= static_cast<unsigned char>(*b)) return false;
  }
  // Reached only when every neighbouring pair was strictly ascending.
  return true;
}
}  // namespace

// Needs the table to be constexpr in its definition, although the header declares it merely const.
// It proves the order of the names alone; that row and enumerator agree is kept by editing both
// lists together, since the header's own assertion compares just their lengths.
static_assert(NamesAscend(), "FindCommnr needs the names in ascending byte order");

// Halves the range lo..hi until the name is hit or the range is empty, which takes at most eight
// comparisons for 178 rows. For "break" the probes are 88 ("kanji"), 43 ("defencoding") and 21,
// which matches, so 21 is returned, the value of RC_BREAK. The match is exact and case-sensitive:
// an abbreviation such as "zmod" finds nothing. The name must be a terminated string, not null.
int FindCommnr(const char* name) {
  // Both bounds are inclusive, so hi starts at the last valid index, 177, and not at the row
  // count.
  int lo = 0, hi = NCOMMS - 1;
  // With inclusive bounds a range of one row, lo == hi, still has to be probed; stopping at lo <
  // hi would miss names.
  while (lo <= hi) {
    // The sum is at most 354, so it cannot overflow, and m stays within lo..hi, which makes the
    // cast to size_t below lossless.
    int m = (lo + hi) / 2;
    // The sign of this result picks the half to keep, so it has to follow the same byte order that
    // NamesAscend checked.
    int r = std::strcmp(name, comms[static_cast<size_t>(m)].name);
    if (r == 0) return m;
    // The probed row is left out of the next range on either side; keeping it could repeat the
    // same m for ever once the range is down to one row.
    if (r < 0)
      hi = m - 1;
    else
      lo = m + 1;
  }
  // The same value as RC_ILLEGAL, and never a valid index. An empty name ends here after hi has
  // dropped to -1; one sorting after "zombie" ends with lo at 178.
  return -1;
}
