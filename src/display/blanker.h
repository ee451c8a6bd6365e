// The idle blanker.
#pragma once

struct Event;

// Stops the current display's blanker program.
void KillBlanker();
// Restarts the idle timer of the current display.
void ResetIdle();
void disp_idle_fn(Event* ev, void* data);
void disp_blanker_fn(Event* ev, void* data);
