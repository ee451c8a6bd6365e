// The running session: per-pass housekeeping, signals, hanging up and
// detaching displays, the end of window programs, termination.
#pragma once

#include <sys/types.h>

struct Event;
struct Window;


// The session socket, -1 when this process has none.
extern int ServerSocket;

// Signal handlers only note what happened (and wake the loop); the loop
// acts on it.
extern volatile int GotSigChld;
extern volatile int InterruptPlease;

// Server signals: hang-up, quit and terminate go through the loop; with
// interrupt_too the interrupt ends the session as well (start-up), else
// it is passed on to the foreground window.
void InstallServerSignals(int interrupt_too);
void InstallSigChld();
void InstallSigInt();
// Queues the event that carries signals into the loop.
void StartSignalEvent();

void DoWait();
void SigChldHandler();
[[noreturn]] void CoreDump(int sig);

void serv_select_fn(Event* ev, void* data);
// The always-event of the per-pass housekeeping.
extern Event serv_select;

// Signals sent to the attacher for each detach mode (0: none).
int DetachSignal(int mode);
// The text a detach writes on the terminal, without PowDetachString.
const char* DetachText(int mode);

// Empties every registry: windows and the window table, the console
// window, displays, users, backticks, key tables and classes, the input
// history.  What a registry owns (users, backticks, bindings) is freed;
// windows and displays are only forgotten, their owners free them.
void ResetRegistries();
