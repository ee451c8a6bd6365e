#include "commands/cmd_display.h"

#include "acl/acls.h"
#include "commands/cmd_files.h"
#include "commands/fileio.h"
#include "commands/process.h"
#include "core/globals.h"
#include "display/display.h"
#include "windows/winselect.h"

// Not built yet: each tells the user so.
void CmdAltscreen(const CmdCall& call) { NotAvailable(call); }
void CmdAttrcolor(const CmdCall& call) { NotAvailable(call); }
void CmdAutonuke(const CmdCall& call) { NotAvailable(call); }
void CmdBlanker(const CmdCall& call) { NotAvailable(call); }
void CmdBlankerprg(const CmdCall& call) { NotAvailable(call); }
void CmdCompacthist(const CmdCall& call) { NotAvailable(call); }
void CmdDefautonuke(const CmdCall& call) { NotAvailable(call); }
void CmdDefbce(const CmdCall& call) { NotAvailable(call); }
void CmdDefc1(const CmdCall& call) { NotAvailable(call); }
void CmdDefcharset(const CmdCall& call) { NotAvailable(call); }
void CmdDefencoding(const CmdCall& call) { NotAvailable(call); }
void CmdDefflow(const CmdCall& call) { NotAvailable(call); }
void CmdDefgr(const CmdCall& call) { NotAvailable(call); }
void CmdDefhstatus(const CmdCall& call) { NotAvailable(call); }
void CmdDefkanji(const CmdCall& call) { NotAvailable(call); }
void CmdDeflog(const CmdCall& call) { NotAvailable(call); }
void CmdDeflogin(const CmdCall& call) { NotAvailable(call); }
void CmdDefmode(const CmdCall& call) { NotAvailable(call); }
void CmdDefmonitor(const CmdCall& call) { NotAvailable(call); }
void CmdDefnonblock(const CmdCall& call) { NotAvailable(call); }
void CmdDefobuflimit(const CmdCall& call) { NotAvailable(call); }
void CmdDefscrollback(const CmdCall& call) { NotAvailable(call); }
void CmdDefshell(const CmdCall& call) { NotAvailable(call); }
void CmdDefsilence(const CmdCall& call) { NotAvailable(call); }
void CmdDefslowpaste(const CmdCall& call) { NotAvailable(call); }
void CmdDefutf8(const CmdCall& call) { NotAvailable(call); }
void CmdDefwrap(const CmdCall& call) { NotAvailable(call); }
void CmdDefwritelock(const CmdCall& call) { NotAvailable(call); }
void CmdDinfo(const CmdCall& call) { NotAvailable(call); }
void CmdDisplays(const CmdCall& call) { NotAvailable(call); }
void CmdDumptermcap(const CmdCall&) { WriteFile(display ? display->user : users, nullptr, DUMP_TERMCAP); }
void CmdFit(const CmdCall& call) { NotAvailable(call); }
void CmdHeight(const CmdCall& call) { NotAvailable(call); }
void CmdHelp(const CmdCall& call) { NotAvailable(call); }
void CmdIdle(const CmdCall& call) { NotAvailable(call); }
void CmdLicense(const CmdCall& call) { NotAvailable(call); }
void CmdNonblock(const CmdCall& call) { NotAvailable(call); }
void CmdObuflimit(const CmdCall& call) { NotAvailable(call); }
void CmdPrintcmd(const CmdCall& call) { NotAvailable(call); }
void CmdResize(const CmdCall& call) { NotAvailable(call); }
void CmdSorendition(const CmdCall& call) { NotAvailable(call); }
void CmdTermcap(const CmdCall& call) { TooLateForTermcap(call); }
void CmdTerminfo(const CmdCall& call) { TooLateForTermcap(call); }
void CmdVersion(const CmdCall& call) { NotAvailable(call); }
void CmdWidth(const CmdCall& call) { NotAvailable(call); }
// The list of windows is shown on the message line.
void CmdWindowlist(const CmdCall&) {
  if (display) ShowWindows(-1);
}
void CmdXoff(const CmdCall& call) { NotAvailable(call); }
void CmdXon(const CmdCall& call) { NotAvailable(call); }
void CmdZmodem(const CmdCall& call) { NotAvailable(call); }
