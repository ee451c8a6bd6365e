/*
 * Redraws the current display by handing each row to whatever covers it, then sends only the cells
 * that changed. Redisplay clears the terminal and goes through RefreshAll or RefreshArea to
 * RefreshLine, which cuts a row into viewport pieces, drawn by the canvas's layer, and gaps, drawn
 * here as captions, separators or blanks. The drawing works on the global display, so a caller
 * must set that first. The isblank argument travels down the whole path and means the cells are
 * already erased, so blanks need not be sent.
 */
#include "display/redisplay.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/globals.h"
#include "core/report.h"
#include "core/settings.h"
#include "core/winmsg.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/layer.h"
#include "display/status.h"
#include "vt/ansi.h"
#include "vt/encoding.h"
#include "vt/notice.h"
#include "windows/window.h"

// Filled on the first call, while ml.image is still null, and shared by later callers. The arrays
// have one cell more than the widest display because DisplayLine also reads image[width].
const mline* BlankMline() {
  static unsigned char image[DISPLAY_MAX_DIM + 1];
  static unsigned char zero[DISPLAY_MAX_DIM + 1];
  static uint32_t zerox[2 * (DISPLAY_MAX_DIM + 1)];
  static mline ml;
  if (!ml.image) {
    std::memset(image, ' ', sizeof image);
    ml = mline{image, zero, zero, zero, zero, zero, zerox};
  }
  return &ml;
}

// Its zero image cells differ from a space, so passing it as the old line makes even blanks count
// as changed.
const mline* NullMline() {
  static unsigned char zero[DISPLAY_MAX_DIM + 1];
  static uint32_t zerox[2 * (DISPLAY_MAX_DIM + 1)];
  static const mline ml{zero, zero, zero, zero, zero, zero, zerox};
  return &ml;
}

namespace {

bool Has(int i) { return CapStr(display, i) != nullptr; }
bool Flag(int i) { return CapFlag(display, i) != 0; }

bool SameCell(const mline* a, const mline* b, int x) { return SameCell(a, x, b, x); }

bool Utf8Display() { return display->encoding == UTF8; }

// On a UTF-8 display 0xff in both planes marks the right half. Otherwise fonts 0x80 to 0x9f do:
// 0x83 & 0xe0 is 0x80, but 0xa1 & 0xe0 is 0xa0.
bool RightHalf(const mline* ml, int x) {
  if (Utf8Display()) return ml->image[x] == 0xff && ml->font[x] == 0xff;
  return (ml->font[x] & 0xe0) == 0x80;
}

// A double-width character starts at x (its right half at x + 1).
bool LeftHalf(const mline* ml, int x, int last) {
  if (Utf8Display()) return x < last && RightHalf(ml, x + 1);
  return ml->font[x] >= 1 && ml->font[x] <= 31;
}

bool PartOfPair(const mline* ml, int x) {
  int last = display->width - 1;
  return RightHalf(ml, x) || LeftHalf(ml, x, last);
}

bool BlankCell(const mline* ml, int x) {
  return ml->image[x] == ' ' && !ml->attr[x] && !ml->font[x] && !ml->color[x] && !ml->attrx[x] &&
         !ml->colorx[2 * x] && !ml->colorx[2 * x + 1];
}

// Blanks columns from..to of row y whatever they show now.
void BlankRange(int y, int from, int to) {
  if (from <= to) DisplayLine(NullMline(), BlankMline(), y, from, to);
}

// The caption row of cv, in standout, columns xs..xe of the display
// (within the canvas's columns).
void DrawCaption(Canvas* cv, int y, int xs, int xe) {
  Display* D = display;
  char text[MSGBUF_SIZE];
  CaptionText(cv, text, sizeof text, CaptionWidth(cv));
  // A partly drawn new text leaves the rest of the row stale.
  if (WinMsgChanged(&cv->caption_cache) && (xs > cv->xs || xe < cv->xe)) cv->caption_cache.numrend = -1;
  // The vectors keep their storage between calls, but assign refills every cell, so nothing of an
  // earlier caption remains. The line built below points into them.
  static std::vector<unsigned char> image, attr, font, color, zero;
  static std::vector<uint32_t> zerox;
  auto n = static_cast<size_t>(D->width) + 1;
  zero.assign(n, 0);
  zerox.assign(2 * n, 0);
  image.assign(n, ' ');
  attr.assign(n, mchar_so.attr);
  font.assign(n, mchar_so.font);
  color.assign(n, mchar_so.color);
  auto at = static_cast<size_t>(cv->xs);
  // Cuts the text at the right edge of the display: with width 80 and cv->xs 41, n is 81 and at
  // most 39 bytes fit, columns 41 to 79.
  size_t len = std::min(std::strlen(text), n - 1 - at);
  std::memcpy(image.data() + at, text, len);
  WinMsgPlanes(mchar_so, attr.data() + at, font.data() + at, color.data() + at, static_cast<int>(len));
  image[n - 1] = ' ';
  attr[n - 1] = font[n - 1] = color[n - 1] = 0;
  mline ml{image.data(), attr.data(), font.data(), color.data(), zero.data(), zero.data(), zerox.data()};
  DisplayLine(NullMline(), &ml, y, xs, xe);
}

// The column between regions side by side, in the caption rendition.
void DrawSeparator(int x, int y) {
  mchar c = mchar_so;
  c.image = '|';
  GotoPos(x, y);
  SetRendition(c);
  PUTCHAR(c.image);
}

Canvas* CaptionAt(Display* D, int x, int y) {
  for (Canvas* c = D->canvas_list; c; c = c->next)
    if (y == c->ye + 1 && x >= c->xs && x <= c->xe) return c;
  return nullptr;
}

// Columns xs..xe of row y that no viewport covers: captions, separators
// and blanks.
void DrawGap(int y, int xs, int xe, int isblank) {
  Display* D = display;
  // Each pass draws one piece and moves xs past it. On the shared caption row of canvases 0..39
  // and 41..79 that gives a caption, the separator at column 40 and the second caption.
  while (xs <= xe) {
    Canvas* cap = CaptionAt(D, xs, y);
    if (cap) {
      int end = std::min(xe, cap->xe);
      DrawCaption(cap, y, xs, end);
      xs = end + 1;
      continue;
    }
    if (SeparatorCell(D, xs, y)) {
      DrawSeparator(xs, y);
      xs++;
      continue;
    }
    int end = xs;
    while (end < xe && !SeparatorCell(D, end + 1, y) && !CaptionAt(D, end + 1, y)) end++;
    if (!isblank) BlankRange(y, xs, end);
    xs = end + 1;
  }
}

}  // namespace

void Redisplay(int cur_only) {
  Display* D = display;
  if (!D) return;
  // Modes and rendition are reset before ClearAll. The clear leaves the screen empty, which is why
  // the refresh calls below pass isblank as 1.
  InsertMode(0);
  ChangeScrollRegion(0, D->height - 1);
  KeypadMode(0);
  CursorkeysMode(0);
  CursorVisibility(0);
  MouseMode(0);
  SetRendition(mchar_null);
  SetFlow(1);
  ClearAll();
  Canvas* fcv = D->focus_canvas;
  // Without a foreground window or a focused layer the whole display is drawn even when cur_only
  // is positive. The row is in display terms: layer row 5 with yoff 13 is row 18. A row off the
  // display draws nothing.
  if (cur_only > 0 && D->fore && fcv && fcv->layer) {
    int row = fcv->layer->y + fcv->yoff;
    if (row >= 0 && row < D->height) RefreshArea(0, row, D->width - 1, row, 1);
  } else {
    RefreshAll(1);
  }
  RefreshHStatus();
  if (fcv && fcv->layer) {
    Layer* l = fcv->layer;
    NarrowCanvas only(l, fcv);
    if (l->funcs && l->funcs->Restore) l->funcs->Restore();
    LGotoPos(l, l->x, l->y);
  }
}

void RedisplayDisplays(int cur_only) {
  SaveDisplay saved(display);
  // Redisplay reads the global display, so each one is made current in turn.
  for (Display* d = displays; d; d = d->next) {
    display = d;
    Redisplay(cur_only);
  }
}

void RefreshAll(int isblank) {
  Display* D = display;
  if (!D) return;
  for (Canvas* cv = D->canvas_list; cv; cv = cv->next) {
    Layer* l = cv->layer;
    if (!l || !l->funcs || !l->funcs->RedisplayLine) continue;
    NarrowCanvas only(l, cv);
    // Line -1 is no real row; RefreshLine passes only rows from 0 up, so a layer can tell this
    // call apart.
    l->funcs->RedisplayLine(-1, -1, -1, isblank);
  }
  RefreshArea(0, 0, D->width - 1, D->height - 1, isblank);
}

void RefreshArea(int xs, int ys, int xe, int ye, int isblank) {
  Display* D = display;
  if (!D) return;
  // One clear replaces blanking row by row. It needs the full width and the bottom row, and either
  // a start at row 0 or T_cd to clear from ys down.
  if (xs == 0 && !isblank && xe == D->width - 1 && ye == D->height - 1 && (ys == 0 || Has(T_cd))) {
    ClearArea(0, ys, 0, xe, xe, ye, 0, 0);
    isblank = 1;
  }
  for (int y = std::max(ys, 0); y <= ye && y < D->height; y++) RefreshLine(y, xs, xe, isblank);
}

void RefreshLine(int y, int xs, int xe, int isblank) {
  Display* D = display;
  if (!D || y < 0 || y >= D->height) return;
  // The last row belongs to a message shown there, on its own or in the
  // hard status; taking the message away redraws it.
  if (y == D->height - 1 &&
      (D->status == STATUS_LASTROW || (D->status == STATUS_HARDSTATUS && D->hstatus_mode == HSTATUS_LASTLINE)))
    return;
  xs = std::max(xs, 0);
  xe = std::min(xe, D->width - 1);
  // T_ce erases to the end of the row, so it serves only when the range reaches the last column. A
  // single cell is left to the ordinary blanking.
  if (!isblank && Has(T_ce) && xe == D->width - 1 && xs < xe) {
    GotoPos(xs, y);
    // Resetting the rendition first keeps the erased cells from taking the current colours.
    if (Flag(T_ut) || Flag(T_be)) SetRendition(mchar_null);
    AddCStr(CapStr(D, T_ce));
    isblank = 1;
  } else if (xe < xs) {
    return;
  }
  // Each pass finds the leftmost viewport touching xs..xe, fills the gap before it, draws one
  // piece of it and moves xs on.
  while (xs <= xe) {
    Canvas* cv = nullptr;
    Viewport* vp = nullptr;
    for (Canvas* c = D->canvas_list; c; c = c->next) {
      if (y < c->ys || y > c->ye || c->xe < xs || c->xs > xe) continue;
      for (Viewport* v = c->viewports; v; v = v->next) {
        if (y < v->ys || y > v->ye || v->xe < xs || v->xs > xe) continue;
        if (!vp || v->xs < vp->xs) cv = c, vp = v;
      }
    }
    if (!vp) {
      if (y == D->height - 1 && D->hstatus_mode == 1) {
        RefreshHStatus();
        return;
      }
      DrawGap(y, xs, xe, isblank);
      return;
    }
    if (vp->xs > xs) {
      DrawGap(y, xs, vp->xs - 1, isblank);
      xs = vp->xs;
    }
    int end = std::min(xe, vp->xe);
    Layer* l = cv->layer;
    int ly = y - vp->yoff;
    // With layer height 10, width 60 and no offsets in an 80-column viewport, row 10 gets dashes
    // in columns 0 to 59 and blanks in 60 to 79.
    if (l && ly == l->height) {
      // The row below a layer lower than its canvas.
      int dash_end = std::min(end, vp->xoff + l->width - 1);
      if (xs <= dash_end) {
        GotoPos(xs, y);
        SetRendition(mchar_blank);
        for (int x = xs; x <= dash_end; x++) PUTCHAR('-');
        xs = dash_end + 1;
      }
      if (!isblank) BlankRange(y, xs, end);
      xs = end + 1;
      continue;
    }
    // The layer draws only within its own width. Viewport columns to its right come round in the
    // next pass, fail this test and are blanked below.
    if (l && ly >= 0 && ly < l->height && xs - vp->xoff >= 0 && xs - vp->xoff < l->width &&
        l->funcs && l->funcs->RedisplayLine) {
      int e = std::min(end, vp->xoff + l->width - 1);
      {
        NarrowCanvas only(l, cv);
        l->funcs->RedisplayLine(ly, xs - vp->xoff, e - vp->xoff, isblank);
      }
      xs = e + 1;
      continue;
    }
    if (!isblank) BlankRange(y, xs, end);
    xs = end + 1;
  }
}

void DisplayLine(const mline* oml, const mline* ml, int y, int from, int to) {
  Display* D = display;
  if (!D || !ml || y < 0 || y >= D->height) return;
  int last = D->width - 1;
  from = std::max(from, 0);
  to = std::min(to, last);
  if (!oml) oml = NullMline();
  bool insert_last = false, delete_old = false;
  // Without T_LP, writing the last cell of row D->bot could scroll the screen, so each branch
  // shortens to and keeps that cell out of the main loop.
  if (!Flag(T_LP) && y == D->bot && to == last) {
    // The last cell may be pushed into place by inserting.
    BeforeMove(last - 1, y, last, y);
    if (!D->lastpos_pending && SameCell(oml, ml, last)) {
      to--;
    } else if ((Has(T_ic) || Has(T_im)) && from < to && !PartOfPair(ml, last - 1) &&
               !PartOfPair(ml, last)) {
      D->lastpos_pending = 0;
      // With width 80 the loop stops at column 77; cell 79 is later written at column 78 and
      // pushed right when cell 78 is inserted there.
      to -= 2;
      insert_last = true;
    } else {
      // The new last cell is not written here but remembered in lastpos_char. A visible old one is
      // deleted at the end so that it does not stay on screen.
      delete_old = !BlankCell(oml, last) && (Has(T_ce) || Has(T_dc) || Has(T_DC));
      D->lastpos_pending = !BlankCell(ml, last);
      D->lastpos_char = CellAt(ml, last);
      to--;
    }
  }
  if (D->mbcs && from <= to) {
    SetRenditionMline(ml, from);
    PUTCHAR(ml->image[from]);
    from++;
  }
  int x = from;
  for (; x <= to; x++) {
    // A zero just past the last column forces the last cell out even when unchanged. Blank lines
    // and captions hold a space there and so avoid this.
    bool continuing = x == to && x == last && ml->image[D->width] == 0;
    if (!continuing && SameCell(oml, ml, x)) continue;
    GotoPos(x, y);
    // A change in the right half alone still needs the whole character, so drawing steps back to
    // its left half.
    if (RightHalf(ml, x) && x > 0) {
      x--;
      GotoPos(x, y);
    }
    bool pair = LeftHalf(ml, x, last);
    // A pair whose right half lies beyond to is not started, since half a character cannot be
    // drawn.
    if (pair && x + 1 > to) break;
    SetRenditionMline(ml, x);
    PUTCHAR(ml->image[x]);
    if (pair) {
      x++;
      PUTCHAR(ml->image[x]);
    }
  }
  if (insert_last) {
    // Writes the last cell one column early, then inserts the cell before
    // it: the last cell is pushed into place without scrolling.
    int x2 = last - 1;
    GotoPos(x2, y);
    SetRenditionMline(ml, last);
    PUTCHAR(ml->image[last]);
    GotoPos(x2, y);
    SetRenditionMline(ml, x2);
    INSERTCHAR(ml->image[x2]);
  }
  if (delete_old) {
    // T_ce can stand in for a character delete because, at the last column, it erases just that
    // cell.
    if (Flag(T_ut)) SetRendition(mchar_null);
    GotoPos(last, y);
    if (Has(T_dc))
      AddCStr(CapStr(D, T_dc));
    else if (Has(T_DC))
      AddCStr2(CapStr(D, T_DC), 1);
    else
      AddCStr(CapStr(D, T_ce));
  }
}

void Activate(int norefresh) {
  Display* D = display;
  if (!D) return;
  // The message goes first, because RefreshLine skips the last row while a message holds it.
  if (D->status) RemoveStatus();
  Canvas* cv = D->focus_canvas;
  // Canvas edges are inclusive, hence the added 1: xs 0 and xe 79 make 80 columns.
  if (cv && cv->layer && MayResizeLayer(cv->layer))
    ResizeLayer(cv->layer, cv->xe + 1 - cv->xs, cv->ye + 1 - cv->ys, D);
  if (Window* p = D->fore) {
    if (p->monitor) p->monitor = 1;
    p->bell = 0;
    WindowChanged(p, 'f');
  }
  // -1 asks for everything, whatever allpartial says.
  Redisplay(norefresh < 0 ? 0 : (norefresh || all_norefresh));
}
