// Key dispatch, the command line parser and the command dispatcher.
#pragma once

#include <array>

#include "commands/comm.h"
#include "display/term.h"
#include "windows/window.h"  // MAXARGS: 63 arguments and the terminating null

struct AclUser;
struct Display;
struct Layer;
struct LayerFuncs;
struct Paster;
struct Window;
struct mode;

// The shared, never-freed argument vector of argument-less Actions.
extern char* noargs[1];

// A bound command with private copies of its arguments.
struct Action {
  int cmd_number = RC_ILLEGAL;
  char** args = noargs;
  int* arg_lengths = nullptr;  // none for argument-less Actions
};

// A key-sequence entry code carries this bit when the sequence never times out.
inline constexpr int SEQ_NO_TIMEOUT = 0x4000;

// A user-defined key sequence (key slot KMAPSIZE + index) and its bindings.
struct kmap_ext {
  char* str = nullptr;  // none for a free record
  int fl = 0;           // length, plus SEQ_NO_TIMEOUT
  Action um;            // user map
  Action dm;            // default map
  Action mm;            // copy-mode map
};

struct kclass {
  kclass* next = nullptr;
  char* name = nullptr;
  std::array<Action, 256> ktab{};
};

inline constexpr int MAXKCLASSNAME = 80;

extern std::array<Action, 256> ktab;
extern kclass* kclasses;
extern std::array<Action, KMAPSIZE> umtab;
extern std::array<Action, KMAPSIZE> dmtab;
extern std::array<Action, KMAPSIZE> mmtab;
extern kmap_ext* kmap_exts;
extern int kmap_extn;
extern Action idleaction;

// The context commands run in: a configuration file name, "-X", or empty.
extern const char* rc_name;

// Layers whose keys go through the copy-mode map first (copy mode, line
// input, the window list); set by the code that owns each of them.
extern std::array<const LayerFuncs*, 3> EditModeLayers;

void SaveAction(Action* act, int nr, char** args, int* argl);
void ClearAction(Action* act);
char** SaveArgs(char** args);
// ktab for a null name; otherwise the class of that name, made when
// create is set.  Null (after a message) on failure.
Action* FindKtab(const char* name, int create);
void InitKeytab();
// Frees the user-defined key sequences with their bindings.
void FreeKmapExts();

// Keyboard input of the current display.
void ProcessInput(char* ibuf, int ilen);
// A display of the named user (added when new) that takes keys as commands
// and input; null when the user or the display could not be made.
Display* MakeUserDisplay(const char* uname, const char* utty, const char* term, int fd, int pid,
                         const mode* Mode);
// Command-character handling of bytes that are not a bound key sequence.
void ProcessInput2(char* ibuf, int ilen);
// Runs the Action bound to a key slot: 0, or -1 when bound nowhere.
int StuffKey(int i);
void SetEscape(AclUser* user, int esc, int metaesc);
// Feeds bytes to the current layer until it takes no more.
void LayProcessAll(char* buf, int len);

// Command lines.
int Parse(char* buf, int bufl, char** args, int* argl);
int CheckArgNum(int nr, char** args);
void DoAction(Action* act, int key);
void DoCommand(char** args, int* argl);
void RcLine(char* ubuf, int ubufl);
void Colonfin(char* buf, int len, char* data);
// Failures of the command running now, for a sender waiting for the
// answer.  A message starting with the context string, or carrying a system
// error, counts by itself; CmdFailed marks refusals whose text does not
// say so.
extern int CmdFailures;
void CmdFailed();
// Whether argument i (0 = the first after the name) of command nr with argc
// arguments is a password; wherever a command is shown it reads "****".
bool SecretArg(int nr, int argc, int i);
// The answer of a command that has no implementation: "not available yet".
void NotAvailable(const CmdCall& call);

// Value parsers shared by the commands: 0, or -1 after a message.
int ParseOnOff(const Action* act, int* var);
int ParseSwitch(const Action* act, int* var);
int ParseSaveStr(const Action* act, char** var);
int ParseNum(const Action* act, int* var);
int ParseNum1000(const Action* act, int* var);
int ParseWinNum(const Action* act, int* var);
int ParseBase(const Action* act, const char* p, int* var, int base, const char* bname);

int WindowByNumber(const char* s);
Window* WindowByName(const char* s);
int WindowByNoN(const char* s);
// Digits of the base only; an empty text counts as a number.
bool IsNum(const char* s, int base);
bool IsNumColon(char* s, int base, char* p, int psize);
