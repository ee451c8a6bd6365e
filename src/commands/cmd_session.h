// Session and user commands.
#pragma once

struct CmdCall;

void CmdAutodetach(const CmdCall& call);
void CmdChdir(const CmdCall& call);
void CmdColon(const CmdCall& call);
void CmdDebug(const CmdCall& call);
void CmdDetach(const CmdCall& call);
void CmdEcho(const CmdCall& call);
void CmdEval(const CmdCall& call);
void CmdLockscreen(const CmdCall& call);
void CmdMaxwin(const CmdCall& call);
void CmdMultiuser(const CmdCall& call);
void CmdNethack(const CmdCall& call);
void CmdPassword(const CmdCall& call);
void CmdPowDetach(const CmdCall& call);
void CmdPowDetachMsg(const CmdCall& call);
void CmdQuit(const CmdCall& call);
void CmdSessionname(const CmdCall& call);
void CmdSetenv(const CmdCall& call);
void CmdSetsid(const CmdCall& call);
void CmdShell(const CmdCall& call);
void CmdShelltitle(const CmdCall& call);
void CmdStartupMessage(const CmdCall& call);
void CmdSu(const CmdCall& call);
void CmdSuspend(const CmdCall& call);
void CmdTerm(const CmdCall& call);
void CmdTime(const CmdCall& call);
void CmdUnsetenv(const CmdCall& call);
void CmdVerbose(const CmdCall& call);
void CmdWall(const CmdCall& call);

// The variable name the setenv prompt keeps while it asks for the value.
inline constexpr int MAXSETENVVAR = 30;
extern char setenv_var[MAXSETENVVAR + 1];
// Asks for the variable's value, or first for its name when name is null.
void InputSetenv(const char* name);

// Defined with the session socket.  SetSessionName renames the socket to
// "<pid>.<name>" and reports what went wrong; chsock shows the session
// state in the socket's bits.
void SetSessionName(const char* name);
void chsock();

// The one-key confirmations of pow_detach and quit (line-input callbacks).
void pow_detach_fn(char* buf, int len, char* data);
void confirm_fn(char* buf, int len, char* data);
