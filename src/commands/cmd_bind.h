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

// The copy-mode key remapping: groups a=b[=c...] separated by ':' make the
// bytes b, c... act as a; an empty string resets the table.  0, or -1 on a
// syntax error (the groups before it stay applied).
int CompileKeys(const char* s, int len, unsigned char* array);
