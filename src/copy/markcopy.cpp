// Copy mode: the text of a region, the copy into the user's paste buffer,
// leaving copy mode, and picking an earlier line for the history command.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "acl/acls.h"
#include "commands/fileio.h"
#include "commands/process.h"
#include "copy/markint.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/termext.h"
#include "vt/ansi.h"
#include "vt/encodings.h"

using namespace mark;

namespace {

// Byte counts of a region; far larger than any buffer could be.
using Count = long long;

// Writes (or, without out, counts) n bytes.
void Put(char* out, Count* cnt, const char* s, int n) {
  if (out) std::memcpy(out + *cnt, s, static_cast<size_t>(n));
  *cnt += n;
}

void PutByte(char* out, Count* cnt, int c) {
  char b = static_cast<char>(c);
  Put(out, cnt, &b, 1);
}

// Cells from..to of a line.
void CopyCells(const mline* ml, int from, int to, char* out, Count* cnt) {
  if (from > 0 && RightHalf(ml, from)) from--;
  if (Utf8()) {
    for (int x = from; x <= to; x++) {
      if (RightHalf(ml, x)) continue;
      char buf[64];
      int code = CellCode(CellAt(ml, x));
      int n = ToUtf8_comb(nullptr, code);
      if (n <= 0 || n > static_cast<int>(sizeof buf)) continue;
      ToUtf8_comb(buf, code);
      Put(out, cnt, buf, n);
    }
    return;
  }
  int state = 0;
  for (int x = from; x <= to; x++) {
    int f = ml->font[x];
    bool pair = f != 0 && !(f & 0x60) && x + 1 < Width();
    if (pastefont) {
      // A right half met alone stands for nothing.
      if (f >= 0x80 && f <= 0x9f) continue;
      // Upper-half bytes without a set are in the encoding's own.
      if (!f && ml->image[x] >= 0x80 && EncodingDefFont(Win()->layer.encoding) > 0)
        f = EncodingDefFont(Win()->layer.encoding);
      int code = pair ? ml->image[x] << 8 | ml->image[x + 1] : ml->image[x];
      char bytes[ENCODED_MAX];
      Put(out, cnt, bytes, EncodeChar(bytes, f << DECODED_FONT_SHIFT | code, Win()->layer.encoding, &state));
    } else {
      PutByte(out, cnt, pair ? ml->image[x + 1] : ml->image[x]);
    }
    if (pair) x++;
  }
  if (state) Put(out, cnt, "\033(B", 3);
}

void PutJoin(char* out, Count* cnt, int join_mode, bool separator_of_append) {
  switch (join_mode) {
    case 0:
      if (separator_of_append) {
        if (join_with_cr) PutByte(out, cnt, '\r');
        PutByte(out, cnt, '\n');
      } else {
        PutByte(out, cnt, '\r');
        if (join_with_cr) PutByte(out, cnt, '\n');
      }
      break;
    case 2:
      PutByte(out, cnt, ' ');
      break;
    case 3:
      PutByte(out, cnt, ',');
      break;
    default:
      break;
  }
}

// The copy also fills the clipboard of the copying user's terminal, in the
// terminal's encoding; copies beyond what a clipboard write may carry stay
// in the buffer only.
void CopyToClipboard(const PasteRegister& b) {
  if (!use_clipboard || !display || !b.buf) return;
  int n = RecodeBuf(b.buf, b.len, b.enc, display->encoding, nullptr);
  if (n > CLIPBOARD_MAX) return;
  std::string text(static_cast<size_t>(n), '\0');
  RecodeBuf(b.buf, b.len, b.enc, display->encoding, text.data());
  SetClipboard("c", text);
}

// Brings the view back to the bottom when it is within a screen of it; the
// last row still to redraw.
int BackToBottom() {
  MarkData* md = markdata;
  int yend = Height() - 1;
  if (HistHeight() - md->view_top < Height()) {
    md->mark_set = 0;
    yend -= MarkScrollUpDisplay(HistHeight() - md->view_top);
  }
  return yend;
}

void CloseMark() {
  ExitOverlayPage();
  markdata = nullptr;
}

// The user, while still a user of the session.
AclUser* Known(AclUser* u) {
  for (AclUser* v = users; v; v = v->u_next)
    if (v == u) return u;
  return nullptr;
}

}  // namespace

int rem(int xs, int ys, int xe, int ye, int redisplay, char* pt, int yend) {
  MarkData* md = markdata;
  md->mark_set = 0;
  if (ys > ye || (ys == ye && xs > xe)) {
    std::swap(xs, xe);
    std::swap(ys, ye);
  }
  int w = Width();
  Count cnt = 0;
  for (int y = ys; y <= ye; y++) {
    int row = y - md->view_top;
    if (redisplay == 1 && !pt) {
      if (row < 0) continue;
      if (row > yend) break;
    }
    const mline* ml = Line(y);
    int from = y == ys ? xs : 0;
    from = std::max(from, md->left_margin);
    int to = TextEnd(ml);
    if (y == ye) to = std::min(to, xe);
    to = std::min(to, md->right_margin);
    if (redisplay == 1 && row >= 0 && row <= yend && row < Height() && from <= to)
      MarkRedisplayLine(row, from, to, 0);
    if (redisplay != 1 || pt) {
      if (from <= to) CopyCells(ml, from, to, pt, &cnt);
      if (y != ye && !(to >= w - 1 && Wraps(ml))) PutJoin(pt, &cnt, md->join_mode, false);
    }
  }
  // Room for the separators of an append stays below the int limit.
  return cnt > INT_MAX - 16 ? -1 : static_cast<int>(cnt);
}

void MarkKey() {
  MarkData* md = markdata;
  if (!md->mark_set) {
    md->x1 = md->cx;
    md->y1 = md->cy;
    md->mark_set = 1;
    if (InRegion(md->cx, md->cy, md->cx, md->cy)) {
      const mline* ml = Line(md->cy);
      int x0 = md->cx > 0 && RightHalf(ml, md->cx) ? md->cx - 1 : md->cx;
      mchar c = Highlight(ml, x0);
      LPutChar(flayer, &c, x0, md->cy - md->view_top);
    }
    revto(md->cx, md->cy);
    LMsg(0, "First mark set - Column %d Line %d", md->cx + 1, md->cy - md->view_top + 1);
    return;
  }
  AclUser* u = Known(md->user);
  if (!u) {
    MarkAbort();
    return;
  }
  int n = rem(md->x1, md->y1, md->cx, md->cy, 2, nullptr, 0);
  PasteRegister& b = u->copybuffer;
  if (n < 0 || (b.buf && md->append_mode && b.len > INT_MAX - 16 - n)) {
    MarkAbort();
    LMsg(0, "Not enough memory... Sorry.");
    return;
  }
  if (b.buf && !md->append_mode) UserFreeCopyBuffer(u);
  int yend = BackToBottom();
  bool at_bottom = md->view_top == HistHeight();
  if (n > 0) {
    char* nb = b.buf ? static_cast<char*>(std::realloc(b.buf, static_cast<size_t>(b.len) + n + 3))
                     : static_cast<char*>(std::malloc(static_cast<size_t>(n) + 3));
    if (!nb) {
      UserFreeCopyBuffer(u);
      MarkAbort();
      LMsg(0, "Not enough memory... Sorry.");
      return;
    }
    if (!b.buf) b.len = 0;
    b.buf = nb;
    Count len = b.len;
    if (md->append_mode) PutJoin(b.buf, &len, md->join_mode, true);
    b.len = static_cast<int>(len);
    b.len += rem(md->x1, md->y1, md->cx, md->cy, at_bottom ? 1 : 0, b.buf + b.len, yend);
    b.enc = Win()->layer.encoding;
  } else if (at_bottom) {
    rem(md->x1, md->y1, md->cx, md->cy, 1, nullptr, yend);
  }
  if (!at_bottom) LRefreshBelow();
  bool append = md->append_mode, write = md->write_buffer;
  CloseMark();
  CopyToClipboard(b);  // before the message, which output after it would take away
  if (append)
    LMsg(0, "Appended %d characters to buffer", n);
  else
    LMsg(0, "Copied %d characters into buffer", b.len);
  if (write) WriteFile(u, nullptr, DUMP_EXCHANGE);
}

void MarkAbort() {
  if (!flayer || flayer->funcs != &MarkLf || !flayer->data) return;
  Enter();
  MarkData* md = markdata;
  int was_set = md->mark_set;
  int yend = BackToBottom();
  if (md->view_top == HistHeight()) {
    if (was_set) rem(md->x1, md->y1, md->cx, md->cy, was_set, nullptr, yend);
  } else {
    LRefreshBelow();
  }
  CloseMark();
}

namespace {

bool eq(int a, int b) {
  return a == b || a == 0 || b == 0 || (a >= '0' && a <= '9' && b >= '0' && b <= '9');
}

}  // namespace

int GetHistory() {
  Window* p = fore;
  if (!p || !p->lines) return 0;
  int w = p->layer.width;
  int c = std::min(p->layer.x, w - 1);
  int L = p->hist_height + p->layer.y;
  const mline* ml = ReadCombinedLine(p, L);
  int k = c - 1;
  while (k >= 0 && ml->image[k] == ' ') k--;
  int key = k >= 0 ? ml->image[k] : 0;
  for (int y = L - 1; y >= 0; y--) {
    const mline* ol = ReadCombinedLine(p, y);
    if (k >= 0 && !eq(ol->image[k], key)) continue;
    int j = w - 1;
    while (j >= c && ol->image[j] == ' ') j--;
    if (j < c) continue;
    AclUser* u = display ? display->user : users;
    if (!u) return 0;
    int len = j - c + 1;
    auto* buf = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
    if (!buf) {
      Msg(0, "Not enough memory... Sorry.");
      return 0;
    }
    std::memcpy(buf, ol->image + c, static_cast<size_t>(len));
    buf[len] = 0;
    UserFreeCopyBuffer(u);
    u->copybuffer = PasteRegister{buf, len, p->layer.encoding};
    return 1;
  }
  return 0;
}
