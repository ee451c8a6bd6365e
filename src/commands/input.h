// The one-line input editor: an overlay on the bottom line of the current
// layer that collects a line (or one key) and hands it to a callback.
#pragma once

struct CmdCall;
struct LayerFuncs;

// Mode bits.
inline constexpr int INP_COOKED = 0;
inline constexpr int INP_NOECHO = 1;  // passwords; not limited by the width
inline constexpr int INP_RAW = 2;     // one key at a time, see Input
inline constexpr int INP_EVERY = 4;   // the callback sees every byte first

inline constexpr int MAXINPUT = 100;
inline constexpr int MAXPROMPT = 255;

// Called once when the input ends: the text (NUL-terminated), its length (0
// when cancelled) and the private data.  The text is freed after the call.
//
// Raw mode: every key first arrives as a one-byte text of length 1; leaving
// the byte keeps the input open (the key is consumed), clearing it to 0 ends
// the input, and the callback is called again with the key and length 0.
//
// Every-byte mode: before each byte the callback gets the buffer with that
// byte at buf[len] and buf[len + 1]; the editor then processes buf[len],
// which the callback may replace ('\n' ends the input, 0x1c drops the byte).
using InputFinish = void (*)(char* buf, int len, char* priv);
// Frees priv when the input is torn down (its display or window going)
// and the callback never runs.
using InputDrop = void (*)(char* priv);

// The line record: the text, its length and the cursor.
struct InpLine {
  char buf[MAXINPUT + 2] = {};  // one spare byte for the every-byte copy
  int len = 0;
  int pos = 0;
};

// The overlay's private record.
struct InpData {
  InpLine inp;
  int maxlen = 0;
  char prompt[MAXPROMPT + 1] = {};  // a copy: callers need not keep theirs
  int promptlen = 0;
  int mode = 0;
  InputFinish finish = nullptr;
  char* priv = nullptr;
  InputDrop drop = nullptr;
};

extern const LayerFuncs InpLf;
// The last accepted non-empty line of a normal input.
extern InpLine inphist;

// Opens the editor on the current layer with at most len bytes (100, and
// unless no echo the room the layer width leaves after the prompt).  A
// layer too narrow gets "Width %d chars too small" and no input opens.
void Input(const char* prompt, int len, int mode, InputFinish finfunc, char* priv, InputDrop drop = nullptr);
// Replaces the prompt and/or the text (cursor at its end) of the input
// that is the current layer, and redraws its line.
void inp_setprompt(const char* prompt, const char* s);
// Whether the current layer is a line input.
bool InInput();
// Types a command's first argument, if any, into the input it just opened.
void InpTypeArgument(const CmdCall& call);

// The layer operations of the input overlay.
void InpProcess(char** ppbuf, int* plen);
void InpAbort();
void InpRedisplayLine(int y, int xs, int xe, int isblank);
