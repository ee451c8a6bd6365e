// The message line and the hard status.
#pragma once

struct Event;

// Removes the message shown on the current display.
void RemoveStatus();
// Shows str as the hard status; null erases it.
void ShowHStatus(const char* str);
void disp_status_fn(Event* ev, void* data);
void disp_hstatus_fn(Event* ev, void* data);
