// Zmodem detection in window output: a header either offers the user a
// local transfer program or passes the window's bytes straight through to
// one terminal until the transfer ends.
#pragma once

#include <functional>

struct Display;
struct Layer;
struct Window;

inline constexpr int ZMODEM_OFF = 0;
inline constexpr int ZMODEM_AUTO = 1;
inline constexpr int ZMODEM_CATCH = 2;
inline constexpr int ZMODEM_PASS = 3;
// The mode names, by number.
extern const char* const zmodes[4];

// 1 when the bytes were taken here, 0 when they go to the emulator.
int zmodem_parse(Window* p, char* bp, int len);
// A header was seen; send is set when the program wants to receive.
void zmodem_found(Window* p, int send, char* bp, int len);

// The end of the offer: a confirmed, non-empty line runs as a command
// line; anything else cancels the transfer in the program.
void zmodem_fin(char* buf, int len, char* data);

// Around a local transfer program started for the window: the receiver
// shares the window's terminal with the program in it and, when it ends,
// puts back the raw modes it found there, after the program had already
// restored its own.  A terminal left in exactly those modes gets the modes
// of a new window again.
void ZmodemLocalStart(Window* p);
void ZmodemLocalEnd(Window* p);
// When no transfer program started after all.
void ZmodemLocalForget(Window* p);

// Asked by the scanner, answered by the commands: offer the local transfer
// program for the window (catch mode), and whether raw program output may
// go to the terminal of d (only the session owner's own terminals).
void ZmodemCatch(Window* p, int send);
bool ZmodemMayPass(const Display* d);

// The overlay above p's own layer, in the stack kept while p is out of
// sight or in any region showing p, for which match is true; *top is the
// top of its stack.  Null when there is none.
Layer* FindOverlay(Window* p, const std::function<bool(const Layer*)>& match, Layer** top = nullptr);
