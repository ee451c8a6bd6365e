// Paste registers and the paste itself: text handed to a window's layer as
// if typed, in the pieces the window has room for.
#pragma once

#include "copy/mark.h"

struct AclUser;
struct Paster;

// The 256 named registers, indexed by the name byte.
inline constexpr int PLOP_REGISTERS = 256;
extern PasteRegister plop_tab[PLOP_REGISTERS];

// The user a command runs for: the current display's, else the owner.
AclUser* InvokingUser();
// The encoding text typed by the user is in: the current window's, else
// the current display's, else 0.
int TargetEncoding();

// Empties a register, first stopping every paste that reads from it.
void FreeRegister(PasteRegister* r);
// Empties every register (a fresh start of the server's state).
void FreeRegisters();
// A heap copy of len bytes (one more, a NUL, so that even an empty text
// has a buffer); null when memory is out.
char* CopyBytes(const char* buf, int len);

// Starts a paste of len bytes at buf into the current layer; the paster
// frees buf at the end when it is its own copy.  A program that asked for
// bracketed pastes gets the text between ESC [ 200 ~ and ESC [ 201 ~, any
// end marker inside the text taken out.
void MakePaster(Paster* pa, char* buf, int len, int bufiscopy);
