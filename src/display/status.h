// The message line and the hard status.
#pragma once

struct Event;

// Shows msg on the current display's last line until it times out.
void MakeStatus(const char* msg);
// Removes the message shown on the current display.
void RemoveStatus();
// Shows str as the hard status; null erases it.
void ShowHStatus(const char* str);
// Redraws the hard status of the current display.
void RefreshHStatus();
void disp_status_fn(Event* ev, void* data);
void disp_hstatus_fn(Event* ev, void* data);
