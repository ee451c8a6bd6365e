// Display commands: the terminal's size and output policy, the idle
// blanker, pages, the version and the flow-control keys.
#pragma once

// Declares command handlers that share one shape: each takes the call by const reference and
// returns nothing, so a result shows only in messages or changed state. CmdCall is merely
// forward-declared, so a source that reads its fields needs the full definition from elsewhere.
// CmdDefencoding and CmdDefkanji are implemented in cmd_encoding.cpp, where the second forwards to
// the first.
struct CmdCall;

void CmdAutonuke(const CmdCall& call);
void CmdBlanker(const CmdCall& call);
void CmdBlankerprg(const CmdCall& call);
void CmdDefautonuke(const CmdCall& call);
void CmdDefencoding(const CmdCall& call);
void CmdDefkanji(const CmdCall& call);
void CmdDefmousetrack(const CmdCall& call);
void CmdDefnonblock(const CmdCall& call);
void CmdDefobuflimit(const CmdCall& call);
void CmdDisplays(const CmdCall& call);
void CmdDumptermcap(const CmdCall& call);
void CmdHeight(const CmdCall& call);
void CmdHelp(const CmdCall& call);
void CmdIdle(const CmdCall& call);
void CmdLicense(const CmdCall& call);
void CmdMousetrack(const CmdCall& call);
void CmdNonblock(const CmdCall& call);
void CmdObuflimit(const CmdCall& call);
void CmdTermcap(const CmdCall& call);
void CmdTerminfo(const CmdCall& call);
void CmdVersion(const CmdCall& call);
void CmdWidth(const CmdCall& call);
void CmdWindowlist(const CmdCall& call);
void CmdXoff(const CmdCall& call);
void CmdXon(const CmdCall& call);
void CmdZmodem(const CmdCall& call);
