// Commands of the status lines and messages: hard status, captions,
// backticks, message times and the last message; how standout and
// attributes are drawn; the display information; and the region commands.
#pragma once

struct CmdCall;

void CmdBacktick(const CmdCall& call);
void CmdCaption(const CmdCall& call);
void CmdHardstatus(const CmdCall& call);
void CmdLastmsg(const CmdCall& call);
void CmdMsgminwait(const CmdCall& call);
void CmdMsgwait(const CmdCall& call);
void CmdFocus(const CmdCall& call);
void CmdOnly(const CmdCall& call);
void CmdRedisplay(const CmdCall& call);
void CmdRemove(const CmdCall& call);
void CmdSplit(const CmdCall& call);
void CmdResize(const CmdCall& call);
void CmdFit(const CmdCall& call);
void CmdSorendition(const CmdCall& call);
void CmdAttrcolor(const CmdCall& call);
void CmdDinfo(const CmdCall& call);
