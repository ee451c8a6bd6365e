// Copy mode: the overlay, its keys and the margins.
#include "copy/mark.h"

#include <algorithm>
#include <new>

#include "acl/acls.h"
#include "commands/process.h"
#include "copy/markint.h"
#include "copy/search.h"
#include "core/report.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/redisplay.h"

using namespace mark;

// One pointer serves all open copy modes, so MarkProcess and MarkAbort call Enter before they use
// it. It is null again once a copy mode has closed.
MarkData* markdata = nullptr;

const LayerFuncs MarkLf = {.Process = MarkProcess,
                           .Abort = MarkAbort,
                           .RedisplayLine = MarkRedisplayLine,
                           .ClearLine = DefClearLine,
                           .Rewrite = MarkRewrite,
                           .Resize = DefResize,
                           .Restore = DefRestore};

bool InMark() { return flayer && flayer->funcs == &MarkLf && flayer->data; }

void MarkRoutine() {
  Window* p = LayerWindow(flayer);
  // Copy mode opens only directly on a window's own layer that has lines to show; over another
  // overlay the call does nothing.
  if (!p || flayer != &p->layer || !p->lines) return;
  if (InitOverlayPage(static_cast<int>(sizeof(MarkData)), &MarkLf, 1)) return;
  flayer->encoding = p->layer.encoding;
  auto* md = new (flayer->data) MarkData;
  markdata = md;
  md->window = p;
  md->user = display ? display->user : users;
  md->right_margin = p->layer.width - 1;
  // History lines are numbered first, so the screen begins at hist_height. With 100 history lines
  // and the cursor on row 5, view_top is 100 and cy 105.
  md->view_top = p->hist_height;
  // The column is limited in case the window's cursor stands past the last column.
  md->cx = md->x1 = std::min(p->layer.x, p->layer.width - 1);
  md->cy = md->y1 = p->layer.y + p->hist_height;
  // Keys reach copy mode through the copy-mode map (arrows, home, end).
  auto& slots = EditModeLayers;
  if (std::find(slots.begin(), slots.end(), &MarkLf) == slots.end())
    if (auto free = std::find(slots.begin(), slots.end(), nullptr); free != slots.end()) *free = &MarkLf;
  PlaceCursor();
  LMsg(0, "Copy mode - Column %d Line %d(+%d) (%d,%d)", md->cx + 1, p->layer.y + 1, p->hist_height,
       p->layer.width, p->layer.height);
}

namespace {

constexpr int Ctrl(char c) { return c & 0x1f; }

// c, C, v and V: a new margin.
void SetMargin(int key, int rep_cnt) {
  MarkData* md = markdata;
  int value;
  // v and V switch the left margin between 8 and 0. For c and C a count is a column counted from
  // 1, and without one the cursor's column is used.
  if (key == 'v' || key == 'V')
    value = md->left_margin == 8 ? 0 : 8;
  else
    value = rep_cnt ? rep_cnt - 1 : md->cx;
  bool had_mark = md->mark_set;
  if (had_mark) {
    // The highlight depends on the margins, so it is removed while the old ones still hold. rem
    // clears mark_set, which is therefore set again.
    rem(md->x1, md->y1, md->cx, md->cy, 1, nullptr, Height() - 1);
    md->mark_set = 1;
  }
  int w = Width();
  value = std::clamp(value, 0, w - 1);
  // The margins may meet but not cross: with the left one at 10, a right one of 4 becomes 10.
  if (key == 'C')
    md->right_margin = std::max(value, md->left_margin);
  else
    md->left_margin = std::min(value, md->right_margin);
  if (had_mark) {
    // Starting from the first mark and moving back to the old position makes revto draw the whole
    // region with the new margins.
    int x = md->cx, y = md->cy;
    md->cx = md->x1;
    md->cy = md->y1;
    revto(x, y);
  }
  if (key == 'v' || key == 'V') LMsg(0, md->left_margin == 8 ? ":set nu" : ":set nonu");
}

void ShowPosition() {
  const MarkData* md = markdata;
  if (md->left_margin == 0 && md->right_margin == Width() - 1)
    LMsg(0, "Column %d Line %d(+%d)", md->cx + 1, md->cy - md->view_top + 1, md->view_top);
  else
    LMsg(0, "Column %d(%d..%d) Line %d(+%d)", md->cx + 1, md->left_margin + 1, md->right_margin + 1,
         md->cy - md->view_top + 1, md->view_top);
}

void JoinMode() {
  MarkData* md = markdata;
  md->join_mode = (md->join_mode + 1) % 4;
  switch (md->join_mode) {
    case 0:
      LMsg(0, join_with_cr ? "Multiple lines (CR/LF)" : "Multiple lines (LF)");
      break;
    case 1:
      LMsg(0, "Lines joined");
      break;
    case 2:
      LMsg(0, "Lines joined with blanks");
      break;
    default:
      LMsg(0, "Lines joined with comma");
      break;
  }
}

// Y and y: whole lines from the cursor's.
void MarkLines(int n1) {
  MarkData* md = markdata;
  if (!md->mark_set) {
    revto(linestart(md->cy), md->cy);
    MarkKey();
  }
  revto(md->cx, md->cy + n1 - 1);
  revto(lineend(md->cy), md->cy);
}

// What a key does; false when copy mode has closed or a prompt took over
// and the rest of the input is not copy mode's.
bool MarkKeyAction(int od, int rep_cnt) {
  MarkData* md = markdata;
  // A count of 0 means none was typed. n1 turns it into 1 for repeated moves, while keys that need
  // to tell the difference look at rep_cnt.
  int n1 = rep_cnt ? rep_cnt : 1;
  int h = Height(), last = Lines() - 1;
  int mid = (h - 1) / 2;
  switch (od) {
    case 'h':
    case Ctrl('H'):
    case 0x82:
      revto(md->cx - n1, md->cy);
      break;
    case 'l':
    case 0x86:
      revto(md->cx + n1, md->cy);
      break;
    case 'j':
    case Ctrl('N'):
    case 0x8e:
      revto(md->cx, md->cy + n1);
      break;
    case 'k':
    case Ctrl('P'):
    case 0x90:
      revto(md->cx, md->cy - n1);
      break;
    case Ctrl('A'):
    case '0':
      revto(md->left_margin, md->cy);
      break;
    case '^':
      revto(linestart(md->cy), md->cy);
      break;
    case '$':
      revto(lineend(md->cy), md->cy);
      break;
    case '|':
      revto(rep_cnt ? rep_cnt - 1 : 0, md->cy);
      break;
    case Ctrl('J'):
      revto(md->left_margin, md->cy + 1);
      break;
    case '+': {
      // The line is limited here because linestart needs an existing one.
      int y = std::min(md->cy + n1, last);
      revto(linestart(y), y);
      break;
    }
    case '-': {
      int y = std::max(md->cy - n1, 0);
      revto(linestart(y), y);
      break;
    }
    case 'H':
      revto(md->left_margin, md->view_top);
      break;
    case 'M':
      revto(md->left_margin, md->view_top + mid);
      break;
    case 'L':
      revto(md->left_margin, md->view_top + h - 1);
      break;
    case 'g':
    case 0x81:
      revto_line(md->left_margin, 0, mid);
      break;
    case 'G':
    case 0x85:
      revto_line(md->left_margin, rep_cnt ? rep_cnt - 1 : last, mid);
      break;
    case '%': {
      long pct = std::min(std::max(rep_cnt - 1, 0), 100);
      revto_line(md->left_margin, static_cast<int>(pct * (last + 1) / 100), mid);
      break;
    }
    case Ctrl('B'):
      revto(md->cx, md->cy - n1 * h);
      break;
    case Ctrl('F'):
      revto(md->cx, md->cy + n1 * h);
      break;
    case Ctrl('U'):
      // Without a count the move is half a screen rounded up, 12 lines for a height of 24. The
      // last argument keeps the cursor on its row.
      revto_line(md->cx, md->cy - (rep_cnt ? rep_cnt : (h + 1) / 2), md->cy - md->view_top);
      break;
    case Ctrl('D'):
      revto_line(md->cx, md->cy + (rep_cnt ? rep_cnt : (h + 1) / 2), md->cy - md->view_top);
      break;
    case Ctrl('E'):
      MarkScrollUpDisplay(n1);
      // The scroll may leave the cursor above the view, in which case it is brought to the top
      // row.
      revto(md->cx, md->cy < md->view_top ? md->view_top : md->cy);
      break;
    case Ctrl('Y'):
      MarkScrollDownDisplay(n1);
      revto(md->cx, md->cy > md->view_top + h - 1 ? md->view_top + h - 1 : md->cy);
      break;
    case 'w':
    case 'b':
    case 'B':
    case 'e':
    case 'E': {
      // The bits add up: w is 4, b is 1 + 2 + 4 and e is 2 + 4. The capitals add 8, giving 15 for
      // B and 14 for E.
      int flags = od == 'w' ? 4 : (od == 'b' || od == 'B') ? 7 : 6;
      if (od == 'B' || od == 'E') flags |= 8;
      int x = md->cx, y = md->cy;
      nextword(&x, &y, flags, n1);
      revto(x, y);
      break;
    }
    case Ctrl('G'):
      ShowPosition();
      break;
    case Ctrl('L'):
      Redisplay(0);
      PlaceCursor();
      break;
    case 'A':
    case '>':
    case ' ':
    case Ctrl('M'): {
      if (od == 'A') md->append_mode = 1;
      if (od == '>') md->write_buffer = 1;
      // Read beforehand, since with a mark set MarkKey copies and closes copy mode, after which md
      // must not be touched. Without one it only sets the mark, and the append or write choice
      // waits for the copy.
      bool copies = md->mark_set;
      MarkKey();
      if (copies) return false;
      break;
    }
    case 'a':
      md->append_mode ^= 1;
      LMsg(0, md->append_mode ? ":set append" : ":set noappend");
      break;
    case 'W': {
      // Without a mark the region starts at the beginning of the word. With one, only the end
      // moves before the copy.
      if (!md->mark_set) {
        int x = md->cx, y = md->cy;
        nextword(&x, &y, 3, 1);
        revto(x, y);
        MarkKey();
      }
      int x = md->cx, y = md->cy;
      nextword(&x, &y, 2, n1);
      revto(x, y);
      MarkKey();
      return false;
    }
    case 'Y':
      MarkLines(n1);
      MarkKey();
      return false;
    case 'y':
      MarkLines(n1);
      break;
    case 'o':
    case 'x':
      // The old mark is saved and the cursor's position stored in its place before revto moves, so
      // the same region stays marked with its ends exchanged.
      if (md->mark_set) {
        int x = md->x1, y = md->y1;
        md->x1 = md->cx;
        md->y1 = md->cy;
        revto(x, y);
      }
      break;
    case 'c':
    case 'C':
    case 'v':
    case 'V':
      SetMargin(od, rep_cnt);
      break;
    case 'J':
      JoinMode();
      break;
    case '/':
      Search(1);
      return false;
    case '?':
      Search(-1);
      return false;
    case 'n':
      Search(0);
      break;
    case Ctrl('S'):
      ISearch(1);
      return false;
    case Ctrl('R'):
      ISearch(-1);
      return false;
    // This key is ignored, whereas one without a case closes copy mode.
    case '@':
      break;
    default:
      MarkAbort();
      LMsg(0, "Copy mode aborted");
      return false;
  }
  return true;
}

}  // namespace

// A null buffer pointer asks for copy mode to be closed. Otherwise keys are handled until the
// input ends or an action reports that the rest belongs elsewhere; the unread part is handed back.
void MarkProcess(char** inbufp, int* inlenp) {
  if (!inbufp) {
    MarkAbort();
    return;
  }
  if (!flayer->data) return;
  Enter();
  PlaceCursor();
  char* pt = *inbufp;
  int inlen = *inlenp;
  bool in_mark = true;
  while (in_mark && inlen > 0) {
    int od = mark_key_tab[static_cast<unsigned char>(*pt++)];
    inlen--;
    MarkData* md = markdata;
    int rep_cnt = md->repeat_count;
    // A 0 begins no count, as it is a motion of its own. Digits are added while the count is at
    // most 1000, so it cannot pass 10009 and overflow.
    if (od >= '0' && od <= '9' && (rep_cnt > 0 || od != '0') && rep_cnt <= 1000) {
      md->repeat_count = rep_cnt * 10 + (od - '0');
      continue;
    }
    // The count is cleared before the action, which may release the record.
    md->repeat_count = 0;
    in_mark = MarkKeyAction(od, rep_cnt);
  }
  // Copy mode may have closed; its cursor matters only while it is open.
  if (in_mark) PlaceCursor();
  *inbufp = pt;
  *inlenp = inlen;
}
