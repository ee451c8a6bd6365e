// The message line and the hard status.
#pragma once

struct Event;

// Messages that wait for the one shown to have been readable long enough.
inline constexpr int MAX_HELD_MESSAGES = 16;

// Shows msg as a message on the current display.  msg is cleaned in place:
// bells ring the terminal and every control character goes.
void MakeStatus(char* msg);
// Removes the message shown on the current display.
void RemoveStatus();
// Program output for the current display waits behind its last-row
// message: true while the message has stood less than MsgMinWait (the
// message timer then ends it when that is over); after that the message is
// removed and false returned, so that the output takes over.  A message
// from start-up holds output for its whole msgwait.
bool MessageHoldsOutput();
// While on, new messages wait in each display's queue and the message
// timer shows them in turn: messages from start-up would otherwise be
// drawn and wiped by the first window's redraw in one write.
void HoldNewMessages(bool on);
// Shows str as the hard status; null or empty erases it.
void ShowHStatus(const char* str);
// Expands the hard status template for the display's window and shows it.
void RefreshHStatus();
// As RefreshHStatus, but draws only when the text differs from what is
// shown.
void UpdateHStatus();
void disp_status_fn(Event* ev, void* data);
void disp_hstatus_fn(Event* ev, void* data);

// Removes from the last expansion what must not reach a terminal as it
// is (control characters, DEL, 8-bit controls); renditions move with the
// text.
void StripWinMsgControls();
