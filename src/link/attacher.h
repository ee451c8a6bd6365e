// The attacher: the client that stays on the user's terminal while a
// display of the session is attached there.  It relays no terminal data;
// it sleeps and reacts to the server's signals.
#pragma once

// Asks the session for an attach, continue, detach or size change (the
// MESSAGE_ types); 1 when attached or sent, 0 when nothing was found.
int Attach(int how);
// Sleeps until the session tells it something; never returns.
[[noreturn]] void Attacher();
// The end of a normal detach, or the terminal hung up.
[[noreturn]] void AttacherFinit();
// Power detach: the user's login shell is hung up too.
[[noreturn]] void AttacherFinitBye();

// One pass of the attacher's reactions to what its signals noted; 0 while
// the server lives.  Attacher() repeats it after each wait.
int AttacherPass();
