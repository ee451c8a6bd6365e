#include "commands/input.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "acl/passhash.h"
#include "commands/cmd_session.h"
#include "commands/comm.h"
#include "commands/process.h"
#include "core/globals.h"
#include "display/layer.h"

const LayerFuncs InpLf = {.Process = InpProcess,
                          .Abort = InpAbort,
                          .RedisplayLine = InpRedisplayLine,
                          .ClearLine = DefClearLine,
                          .Rewrite = DefRewrite,
                          .Resize = DefResize,
                          .Restore = DefRestore};

InpLine inphist;

namespace {

InpData* Data() { return static_cast<InpData*>(flayer->data); }

int BottomRow() { return flayer->height - 1; }

// Where the text starts on the bottom line.
int TextColumn(const InpData* d) { return d->promptlen; }

void PlaceCursor(InpData* d) {
  int x = TextColumn(d) + ((d->mode & INP_NOECHO) ? 0 : d->inp.pos);
  flayer->x = std::min(x, std::max(flayer->width - 1, 0));
  flayer->y = BottomRow();
  LGotoPos(flayer, flayer->x, flayer->y);
}

// Text bytes from..to-1 at their columns; with clear_after one more column
// is blanked (the one a deletion freed).
void DrawText(InpData* d, int from, int to, bool clear_after) {
  if (!(d->mode & INP_NOECHO) && to > from)
    LPutStr(flayer, d->inp.buf + from, to - from, &mchar_so, TextColumn(d) + from, BottomRow());
  if (clear_after) {
    int x = TextColumn(d) + ((d->mode & INP_NOECHO) ? 0 : to);
    LClearLine(flayer, BottomRow(), x, x, 0, nullptr);
  }
}

void DrawLine(InpData* d) {
  int y = BottomRow();
  LPutStr(flayer, d->prompt, d->promptlen, &mchar_so, 0, y);
  DrawText(d, 0, d->inp.len, false);
  int x = TextColumn(d) + ((d->mode & INP_NOECHO) ? 0 : d->inp.len);
  LClearLine(flayer, y, x, flayer->width - 1, 0, nullptr);
  PlaceCursor(d);
}

// The editing keys of the table; returns true when the byte ends the input
// (accepted when *accepted is set, else cancelled).
bool EditKey(InpData* d, int ch, bool* accepted) {
  InpLine& l = d->inp;
  if ((ch & 0x7f) >= 0x20 && ch != 0x7f) {
    if (l.len >= d->maxlen) return false;
    std::memmove(l.buf + l.pos + 1, l.buf + l.pos, static_cast<size_t>(l.len - l.pos));
    l.buf[l.pos++] = static_cast<char>(ch);
    l.len++;
    DrawText(d, l.pos - 1, l.len, false);
    PlaceCursor(d);
    return false;
  }
  switch (ch) {
    case 0x08:
    case 0x7f:
      if (l.pos == 0) return false;
      std::memmove(l.buf + l.pos - 1, l.buf + l.pos, static_cast<size_t>(l.len - l.pos));
      l.pos--;
      l.len--;
      DrawText(d, l.pos, l.len, true);
      PlaceCursor(d);
      return false;
    case 0x15:  // ^U
      l.len = l.pos = 0;
      DrawLine(d);
      return false;
    case 0x0b:  // ^K
      l.len = l.pos;
      DrawLine(d);
      return false;
    case 0x01:
    case 0x81:
      l.pos = 0;
      PlaceCursor(d);
      return false;
    case 0x02:
    case 0x82:
      if (l.pos > 0) l.pos--;
      PlaceCursor(d);
      return false;
    case 0x05:
    case 0x85:
      l.pos = l.len;
      PlaceCursor(d);
      return false;
    case 0x06:
    case 0x86:
      if (l.pos < l.len) l.pos++;
      PlaceCursor(d);
      return false;
    case 0x10:
    case 0x90:
      l = inphist;
      l.len = std::clamp(l.len, 0, d->maxlen);
      l.pos = std::clamp(l.pos, 0, l.len);
      DrawLine(d);
      return false;
    case 0x04:
    case 0x0a:
    case 0x0d:
      *accepted = true;
      return true;
    case 0x00:
    case 0x03:
    case 0x07:
    case 0x1b:
      *accepted = false;
      return true;
    default:
      return false;
  }
}

// An input closed without its callback (its window or display going):
// only what the callback would have freed goes, and a hidden answer is
// wiped.
void ReleaseInput(void* data) {
  auto* d = static_cast<InpData*>(data);
  if (d->drop) d->drop(d->priv);
  if (d->mode & INP_NOECHO) WipeSecret(d, sizeof *d);
}

// Ends the input: the overlay goes first, then the callback runs with the
// record it no longer owns.
void Finish(InpData* d, bool accepted, bool raw) {
  InpLine& l = d->inp;
  if (!raw) {
    if (!accepted) l.len = 0;
    l.buf[l.len] = 0;
    if (d->mode == INP_COOKED && l.len > 0) inphist = l;
  }
  flayer->data = nullptr;
  InpAbort();
  if (d->finish) d->finish(l.buf, raw ? 0 : l.len, d->priv);
  // A hidden answer is a secret, whether it was taken or cancelled.
  if (d->mode & INP_NOECHO) WipeSecret(d, sizeof *d);
  std::free(d);
}

}  // namespace

void Input(const char* prompt, int len, int mode, InputFinish finfunc, char* priv, InputDrop drop) {
  if (!flayer) return;
  int promptlen = static_cast<int>(std::min(std::strlen(prompt), static_cast<size_t>(MAXPROMPT)));
  len = std::min(len, MAXINPUT);
  if (!(mode & INP_NOECHO)) len = std::min(len, flayer->width - 1 - promptlen);
  if (len < 0) {
    LMsg(0, "Width %d chars too small", -len);
    return;
  }
  if (InitOverlayPage(static_cast<int>(sizeof(InpData)), &InpLf, 0)) return;
  // The block is zeroed memory; give it its defaults.
  auto* d = new (flayer->data) InpData;
  flayer->release = ReleaseInput;
  std::memcpy(d->prompt, prompt, static_cast<size_t>(promptlen));
  d->prompt[promptlen] = 0;
  d->promptlen = promptlen;
  d->maxlen = len;
  d->mode = mode;
  d->finish = finfunc;
  d->priv = priv;
  d->drop = drop;
  // Keys reach the input through the copy-mode map (arrows, home, end).
  auto& slots = EditModeLayers;
  if (std::find(slots.begin(), slots.end(), &InpLf) == slots.end())
    if (auto free = std::find(slots.begin(), slots.end(), nullptr); free != slots.end()) *free = &InpLf;
  DrawLine(d);
}

void inp_setprompt(const char* prompt, const char* s) {
  if (!InInput()) return;
  InpData* d = Data();
  if (prompt) {
    d->promptlen = static_cast<int>(std::min(std::strlen(prompt), static_cast<size_t>(MAXPROMPT)));
    std::memcpy(d->prompt, prompt, static_cast<size_t>(d->promptlen));
    d->prompt[d->promptlen] = 0;
  }
  if (s) {
    int n = static_cast<int>(std::min(std::strlen(s), static_cast<size_t>(MAXINPUT)));
    std::memcpy(d->inp.buf, s, static_cast<size_t>(n));
    d->inp.buf[n] = 0;
    d->inp.len = d->inp.pos = n;
  }
  DrawLine(d);
}

bool InInput() { return flayer && flayer->funcs == &InpLf && flayer->data; }

void InpProcess(char** ppbuf, int* plen) {
  InpData* d = Data();
  if (!ppbuf) {  // torn down: no callback
    InpAbort();
    return;
  }
  char* pbuf = *ppbuf;
  int len = *plen;
  InpLine& l = d->inp;
  while (len > 0) {
    int ch = static_cast<unsigned char>(*pbuf++);
    len--;
    if (d->mode & INP_EVERY) {
      l.buf[l.len] = static_cast<char>(ch);
      l.buf[l.len + 1] = static_cast<char>(ch);
      d->finish(l.buf, l.len, d->priv);
      ch = static_cast<unsigned char>(l.buf[l.len]);
    } else if (d->mode & INP_RAW) {
      char key = static_cast<char>(ch);
      d->finish(&key, 1, d->priv);
      if (key) continue;
      l.buf[0] = static_cast<char>(ch);
      l.buf[1] = 0;
      *ppbuf = pbuf;
      *plen = len;
      Finish(d, true, true);
      return;
    }
    bool accepted = false;
    if (EditKey(d, ch, &accepted)) {
      *ppbuf = pbuf;
      *plen = len;
      Finish(d, accepted, false);
      return;
    }
  }
  *ppbuf = pbuf;
  *plen = 0;
}

void InpAbort() {
  Layer* below = flayer->next;
  if (below && below->funcs && below->funcs->RedisplayLine) {
    // The layer below draws on this overlay's canvases for a moment.
    Layer* over = flayer;
    Canvas* mine = over->canvas_list;
    Canvas* theirs = below->canvas_list;
    below->canvas_list = mine;
    {
      SaveLayer l(flayer, below);
      LClearLine(below, over->height - 1, 0, over->width - 1, 0, nullptr);
      below->funcs->RedisplayLine(over->height - 1, 0, over->width - 1, 1);
    }
    below->canvas_list = theirs;
  }
  ExitOverlayPage();  // frees what is left of the input, with its release
}

void InpRedisplayLine(int y, int xs, int xe, int isblank) {
  if (y < 0) return;
  if (y != BottomRow()) {
    Layer* below = flayer->next;
    if (!below || !below->funcs || !below->funcs->RedisplayLine) return;
    Layer* over = flayer;
    Canvas* theirs = below->canvas_list;
    below->canvas_list = over->canvas_list;
    {
      SaveLayer l(flayer, below);
      below->funcs->RedisplayLine(y, xs, xe, isblank);
    }
    below->canvas_list = theirs;
    return;
  }
  if (InpData* d = Data()) DrawLine(d);
}

void InpTypeArgument(const CmdCall& call) {
  if (call.argc == 0 || !InInput()) return;
  int len = call.argl ? call.argl[0] : static_cast<int>(std::strlen(call.args[0]));
  std::string typed(call.args[0], static_cast<size_t>(len));
  LayProcessAll(typed.data(), len);
}

// The colon command line; an argument is typed into it first.
void CmdColon(const CmdCall& call) {
  Input(":", MAXINPUT, INP_COOKED, Colonfin, nullptr);
  InpTypeArgument(call);
}
