// Pseudo-terminal allocation.
#pragma once

inline constexpr int MAXPTYNAME = 32;

extern char PtyName[MAXPTYNAME];       // master device
extern char PtySlaveName[MAXPTYNAME];  // slave of the last OpenPTY

// Allocates a pseudo-terminal; *ttyn points to PtySlaveName, which the
// caller copies before the next call.  Master descriptor or -1.
int OpenPTY(char** ttyn);
// Prepares the slave in the child before the program runs on it.
int InitPTY(int fd);
// Discards whatever a fresh master has pending.
void initmaster(int fd);
