// Binding commands.
#pragma once

struct CmdCall;

void CmdBind(const CmdCall& call);
void CmdBindkey(const CmdCall& call);
void CmdCommand(const CmdCall& call);
void CmdDefescape(const CmdCall& call);
void CmdDigraph(const CmdCall& call);
void CmdEscape(const CmdCall& call);
void CmdMapdefault(const CmdCall& call);
void CmdMapnotnext(const CmdCall& call);
void CmdMaptimeout(const CmdCall& call);
void CmdMarkkeys(const CmdCall& call);
void CmdMeta(const CmdCall& call);
void CmdStuff(const CmdCall& call);
