// The session password prompt between an attach request and the attached
// display, and the hash checks shared with the terminal lock.
#pragma once

#include <cstddef>

#include "acl/passhash.h"

struct Message;

// Longest password the prompt takes.
inline constexpr int MAXPASSLEN = 128;

// Puts the current display into the password prompt for the attach m.
void AskPassword(Message* m);
// The display's input processor while the prompt is open.
void PasswordProcessInput(char* buf, int len);
