/*
 * Turns drawing requests into output for the current display: cursor motion, characters, clearing,
 * scrolling and renditions become capability strings or escape sequences in its buffer. The
 * Display record mirrors the terminal's state (x, y, top, bot, rend, insert), and requests are
 * answered by sending the difference from that mirror, so whatever changes the terminal has to
 * update it too. A character normally passes through GotoPos, then SetRendition, then PUTCHARLP
 * and RAW_PUTCHAR. One that cannot be printed in the bottom right corner without scrolling is held
 * in lastpos_char until WriteLP finds it a harmless place. Scrolls that would cost too much only
 * grow a pending rectangle, which RepaintDeferred draws at the end of the pass.
 */
#include "display/draw.h"

#include <termcap.h>

// ncurses' parameter formatter for more than two arguments (<term.h> would
// bring its capability macros along).
extern "C" char* tiparm(const char*, ...);

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/misc.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/redisplay.h"
#include "display/termcap.h"
#include "vt/encoding.h"
#include "vt/encodings.h"


namespace {

// Bytes counted by CountChars; CalcCost sets it to zero before each tputs, so the value means
// nothing outside that call.
int StrCost;

// Output function handed to tputs: it counts the byte, padding included, instead of sending it.
int CountChars(int c) {
  StrCost++;
  return c;
}

// Sf/Sb take the colours in another order than AF/AB.
constexpr int sftrans[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Scratch rows for clearing: blanks, and coloured blanks built on demand.
unsigned char blank_image[DISPLAY_MAX_DIM + 1];
// Stands in for several planes of the blank line and of ClearLine's coloured line at once, so it
// must stay zero.
unsigned char zero_plane[DISPLAY_MAX_DIM + 1];
// ClearLine fills these rows just for the columns it is about to draw; the other columns keep
// whatever an earlier call left there.
unsigned char old_image[DISPLAY_MAX_DIM + 1];
unsigned char old_attr[DISPLAY_MAX_DIM + 1];
unsigned char old_font[DISPLAY_MAX_DIM + 1];
unsigned char old_color[DISPLAY_MAX_DIM + 1];
// Two entries per cell: the extended foreground at 2 * x and the extended background at 2 * x + 1.
uint32_t zero_colorx[2 * (DISPLAY_MAX_DIM + 1)];
uint32_t old_colorx[2 * (DISPLAY_MAX_DIM + 1)];

// Builds the line on the first call, told by the null image, and hands out the same one
// afterwards; callers share it and cannot write through it.
const mline* BlankLine() {
  static mline ml;
  if (!ml.image) {
    std::memset(blank_image, ' ', sizeof blank_image);
    ml = mline{blank_image, zero_plane, zero_plane, zero_plane, zero_plane, zero_plane, zero_colorx};
  }
  return &ml;
}

bool Has(int i) { return CapStr(display, i) != nullptr; }
bool Flag(int i) { return CapFlag(display, i) != 0; }

void AddCap(int i) { AddCStr(CapStr(display, i)); }
void AddCap2(int i, int n) { AddCStr2(CapStr(display, i), n); }

// The cost of a parameterised motion.  Kept per capability: a carriage
// return after each line of output asks for the same left motion each time.
int CostOf2(int i, int n) {
  // Four slots, picked by the capability number modulo 4, so two capabilities that share a slot
  // push each other out.
  struct Kept {
    int index = -1, n = 0, cost = 0;
    short speed = -1;
    std::string cap;
  };
  static Kept kept[4];
  const char* s = CapStr(display, i);
  if (!s) return CalcCost(s);
  Kept& k = kept[static_cast<unsigned>(i) % 4];
  // The slots serve whichever display is current, so the speed (it decides the padding) and the
  // text of the capability belong to the key as well as the count.
  if (k.index == i && k.n == n && k.speed == display->out_speed && std::strcmp(k.cap.c_str(), s) == 0) return k.cost;
  // tgoto passes its last argument as the first parameter of the string, which is where a
  // capability with a single count expects it.
  k.cost = CalcCost(tgoto(s, 0, n));
  k.index = i;
  k.n = n;
  k.speed = display->out_speed;
  k.cap = s;
  return k.cost;
}

// Tells whether an erase leaves the wanted background: either the default one is asked for or the
// terminal erases in the current background.
bool BceOk(int bce) { return bce == 0 || Flag(T_be); }

// Rendition off and background set before clearing or scrolling.
void PrepareErase(int bce) {
  // The reset has to come first; after SetBackColor it would take the background away again.
  if (Flag(T_ut)) SetRendition(mchar{0, 0, 0, 0, 0});
  if (Flag(T_be)) SetBackColor(bce);
}

// Colour index: -1 default, 0..7, +8 bright.
int ColorIndex(int nibble, bool bright) {
  // Colour nibbles are stored xor 9, so that 0 can mean the default colour. Nibble 8 gives 8 ^ 9 =
  // 1, and nibble 9 gives 0, or 8 when bright.
  if (nibble == 0) return -1;
  return ((nibble ^ 9) & 7) | (bright ? 8 : 0);
}

// A canvas without a viewport means that the span touches the canvas but none of its viewports;
// both are null when no canvas is touched.
struct CanvasHit {
  Canvas* cv = nullptr;
  Viewport* vp = nullptr;
};

// The canvas and viewport showing row y, columns xs..xe, wholly or not.
CanvasHit FindViewport(int y, int xs, int xe) {
  // An overlap is enough for a match and the first canvas touched ends the search, so a caller
  // that needs the whole span inside the viewport must check that itself.
  for (Canvas* cv = display->canvas_list; cv; cv = cv->next) {
    if (y < cv->ys || y > cv->ye || xe < cv->xs || xs > cv->xe) continue;
    for (Viewport* vp = cv->viewports; vp; vp = vp->next) {
      if (y < vp->ys || y > vp->ye || xe < vp->xs || xs > vp->xe) continue;
      return {cv, vp};
    }
    return {cv, nullptr};
  }
  return {};
}

// Calls into a layer with its canvas list narrowed to one canvas.
class OnlyCanvas {
 public:
  // Narrows the layer's list, cuts the canvas off from its successor and makes the layer current
  // in flayer. The destructor puts all three back, so an early return inside the scope cannot
  // leave the list cut short.
  OnlyCanvas(Layer* l, Canvas* cv)
      : l_(l), cv_(cv), saved_list_(l->canvas_list), saved_next_(cv->next_on_layer),
        saved_layer_(flayer) {
    l->canvas_list = cv;
    cv->next_on_layer = nullptr;
    flayer = l;
  }
  ~OnlyCanvas() {
    l_->canvas_list = saved_list_;
    cv_->next_on_layer = saved_next_;
    flayer = saved_layer_;
  }
  // A copy would restore the saved pointers a second time, possibly after they had changed again.
  OnlyCanvas(const OnlyCanvas&) = delete;
  OnlyCanvas& operator=(const OnlyCanvas&) = delete;

 private:
  Layer* l_;
  Canvas* cv_;
  Canvas* saved_list_;
  Canvas* saved_next_;
  Layer* saved_layer_;
};

// Follows the terminal's cursor over one printed column. Without T_am it stays in the last column;
// with T_am and T_LP it rests at x == width, which stands for a wrap that the next character will
// carry out.
void Advance() {
  Display* D = display;
  if (++D->x >= D->width) {
    if (!Flag(T_am)) {
      D->x = D->width - 1;
    } else if (!(Flag(T_LP) && D->x == D->width)) {
      // On 80 columns with T_LP, x rests at 80 and the next character makes it 81, which becomes
      // column 1 of the next row. On the last row, or the bottom of the scroll region, y stays
      // because the terminal scrolls instead.
      D->x -= D->width;
      if (D->y != D->height - 1 && D->y != D->bot) D->y++;
    }
  }
}

// A string from char_map takes precedence over the line drawing table. However many bytes a
// mapping sends, the cursor advances by one column. The byte indexes tables of 256 entries and so
// must lie in 0..255.
void OutputByte(int c) {
  Display* D = display;
  int font = D->rend.font;
  if (D->char_map && D->char_map[font] && D->char_map[font][c]) {
    for (const char* s = D->char_map[font][c]; *s; s++) AddChar(*s);
  } else if (font == '0') {
    AddChar(D->linedraw_map[c]);
  } else {
    AddChar(c);
  }
  Advance();
}

// The cursor column is corrected when a double-width character that was
// started in the last column completes.
void FixMarginForSecondHalf() {
  Display* D = display;
  // In UTF-8 the first half has only counted x up. Begun in column 79 of 80, it leaves x at 80;
  // with T_am this makes it 81, and Advance turns 82 into column 2 of the next row, just past the
  // character's two cells.
  if (D->x == D->width) D->x = Flag(T_am) ? D->width + 1 : D->width - 1;
}

void WriteSecondHalf(const mchar& c, bool lp) {
  // Zero marks a single-width cell, which has no second half. With lp set, the half goes through
  // PUTCHARLP, so that one falling into the bottom right corner is held back.
  if (!c.dw_second) return;
  if (display->encoding == 8) display->rend.font = display->rend.fontx = 0;
  if (lp)
    PUTCHARLP(c.dw_second);
  else
    RAW_PUTCHAR(c.dw_second);
}

}  // namespace

// Sends the bytes that the encoder wants in front and returns the byte to print. A second byte
// waiting in mbcs is converted along with it, and is left alone when there is none.
int PrepareEncodedChar(int c) {
  Display* D = display;
  char pre[2];
  int npre = 0, second = D->mbcs;
  c = PrepareEncoded(c, D->encoding, D->rend.font, &second, pre, &npre);
  for (int i = 0; i < npre; i++) AddChar(pre[i]);
  if (D->mbcs) D->mbcs = second;
  return c;
}

// An absent capability costs 1000, far more than a real motion, so comparisons discard it without
// a separate test. A string without padding costs its length; others are run through tputs and
// counted.
int CalcCost(const char* s) {
  if (!s) return 1000;
  if (int n = PlainCapLength(s); n >= 0) return n;
  // tputs works out the padding from this global of the termcap library, so it has to hold the
  // speed of the display being measured.
  if (display) ospeed = display->out_speed;
  StrCost = 0;
  tputs(s, 1, CountChars);
  return StrCost;
}

namespace {

// The cost of the absolute motion to (x, y).  The last answer is kept:
// output scrolling at the bottom asks for the same position line after line.
int AbsoluteCost(const Display* D, int x, int y) {
  static std::string cap;
  static int cx = -1, cy = -1, cost = 0;
  static short speed = -1;
  const char* cm = CapStr(D, T_cm);
  if (!cm) return CalcCost(tgoto(cm, x, y));
  // One answer is shared by the displays, so the speed and the text of the motion string are
  // compared too; both affect the cost.
  if (x == cx && y == cy && speed == D->out_speed && std::strcmp(cap.c_str(), cm) == 0) return cost;
  cost = CalcCost(tgoto(cm, x, y));
  cap = cm;
  cx = x;
  cy = y;
  speed = D->out_speed;
  return cost;
}

}  // namespace

// Moves the cursor right by printing again what the columns already show. With doit 0 it returns
// the cost, or 1000 where this is impossible; with doit 1 it prints. Coordinates are the display's
// and are turned into the layer's with the viewport offsets.
int CallRewrite(int y, int xs, int xe, int doit) {
  Display* D = display;
  CanvasHit h = FindViewport(y, xs, xe);
  if (doit) {
    if (!h.cv || !h.vp || !h.cv->layer || !h.cv->layer->funcs || !h.cv->layer->funcs->Rewrite) return 0;
    Layer* l = h.cv->layer;
    OnlyCanvas only(l, h.cv);
    l->funcs->Rewrite(y - h.vp->yoff, xs - h.vp->xoff, xe - h.vp->xoff, &D->rend, 1);
    return 0;
  }
  if (!h.cv || !h.vp || !h.cv->layer) return 1000;
  Layer* l = h.cv->layer;
  // The span must lie wholly in one viewport, since the cells beyond its edge do not come from
  // this layer.
  if (xs < h.vp->xs || xe > h.vp->xe) return 1000;
  int ly = y - h.vp->yoff, lxs = xs - h.vp->xoff, lxe = xe - h.vp->xoff;
  if (ly < 0 || ly >= l->height || lxs < 0 || lxe >= l->width) return 1000;
  if (!l->funcs || !l->funcs->Rewrite) return 1000;
  if (D->encoding == 8) D->rend.font = D->rend.fontx = 0;
  int cost;
  {
    OnlyCanvas only(l, h.cv);
    cost = l->funcs->Rewrite(ly, lxs, lxe, &D->rend, 0);
  }
  // Printing over cells in insert mode would push the row along, so leaving the mode and entering
  // it again is charged as well.
  if (D->insert) cost += D->EIcost + D->IMcost;
  return cost;
}

// Compares absolute motion with the cheapest horizontal step plus the cheapest vertical one and
// sends the winner. A tracked position of -1 means unknown and rules relative motion out.
void GotoPos(int x2, int y2) {
  Display* D = display;
  if (!D) return;
  int x1 = D->x, y1 = D->y;
  // While a wrap is pending, the column from which a relative motion would start is not
  // dependable. It is taken as unknown, which leaves a carriage return or absolute motion.
  if (x1 == D->width) x1 = (Flag(T_LP) && Flag(T_am)) ? -1 : D->width - 1;
  if (x2 == D->width) x2 = D->width - 1;
  if (x1 == x2 && y1 == y2) return;
  // Without T_ms the terminal may not move properly with attributes on. They are switched off
  // here, so callers set the rendition after the motion, not before.
  if (!Flag(T_ms)) SetRendition(mchar{0, 0, 0, 0, 0});

  enum class H : unsigned char { None, Left, LE, Right, RI, CR, Rewrite };
  enum class V : unsigned char { None, Up, UP, Down, NL, DO };

  // Line motions stop or scroll at the edges of the scroll region. A relative move is therefore
  // allowed to a row inside it, or outside it when moving further away: with a region of 5..10,
  // going from row 12 to 14 may be relative, while 14 to 12 is absolute.
  bool relative = y1 >= 0 && ((y2 >= D->top && y2 <= D->bot) ||
                              (y1 > D->bot && y2 > D->bot && y2 >= y1) ||
                              (y1 < D->top && y2 < D->top && y2 <= y1));
  bool absolute = !relative;
  H hm = H::None;
  V vm = V::None;
  int dx = x2 - x1, dy = y2 - y1;
  if (!absolute) {
    int acost = (x2 == 0 && y2 == 0 && Has(T_ho)) ? CalcCost(CapStr(D, T_ho)) : AbsoluteCost(D, x2, y2);
    int hcost;
    if (x1 < 0) {
      hcost = 1000;
    } else if (dx > 0) {
      hcost = 1000;
      // For a single column the plain T_nd is preferred, and the parameterised form is tried only
      // where T_nd is missing.
      if (Has(T_RI) && !(dx == 1 && Has(T_nd))) {
        hcost = CostOf2(T_RI, dx);
        hm = H::RI;
      }
      if (Has(T_nd) && dx * D->NDcost < hcost) {
        hcost = dx * D->NDcost;
        hm = H::Right;
      }
      // Reprinting takes at least a byte per column, so the layer is not asked when that alone
      // could not win.
      if (dx < hcost) {
        int c = CallRewrite(y1, x1, x2 - 1, 0);
        if (c < hcost) {
          hcost = c;
          hm = H::Rewrite;
        }
      }
    } else if (dx < 0) {
      hcost = 1000;
      if (Has(T_LE) && !(dx == -1 && Has(T_bc))) {
        hcost = CostOf2(T_LE, -dx);
        hm = H::LE;
      }
      if (Has(T_bc) && -dx * D->BCcost < hcost) {
        hcost = -dx * D->BCcost;
        hm = H::Left;
      }
    } else {
      hcost = 0;
    }
    // The lower bound for a carriage return followed by reprinting x2 columns. From column 40 to 3
    // with a 5-byte T_LE and a 1-byte return, 3 + 1 is below 5, so the real cost of the reprint is
    // worth asking for.
    if (x2 + D->CRcost < hcost) {
      int c = D->CRcost + (x2 ? CallRewrite(y1, 0, x2 - 1, 0) : 0);
      if (c < hcost) {
        hcost = c;
        hm = H::CR;
      }
    }
    // Equal costs go to the absolute motion, which does not depend on the tracked position being
    // right.
    if (hcost >= acost) absolute = true;

    if (!absolute) {
      int vcost = 0;
      if (dy > 0) {
        vcost = 1000;
        if (Has(T_DO) && dy > 1) {
          vcost = CostOf2(T_DO, dy);
          vm = V::DO;
        }
        // T_nl may return the carriage as well as move down, so it is considered only when the
        // target is column 0.
        int unit = x2 == 0 ? D->NLcost : D->DOcost;
        if (dy * unit < vcost) {
          vcost = dy * unit;
          vm = x2 == 0 ? V::NL : V::Down;
        }
      } else if (dy < 0) {
        vcost = 1000;
        if (Has(T_UP) && !(dy == -1 && Has(T_up))) {
          vcost = CostOf2(T_UP, -dy);
          vm = V::UP;
        }
        if (Has(T_up) && -dy * D->UPcost < vcost) {
          vcost = -dy * D->UPcost;
          vm = V::Up;
        }
      }
      if (hcost + vcost >= acost) absolute = true;
    }
  }

  if (absolute) {
    if (x2 == 0 && y2 == 0 && Has(T_ho))
      AddCap(T_ho);
    else
      AddCStr(tgoto(CapStr(D, T_cm), x2, y2));
    D->x = x2;
    D->y = y2;
    return;
  }

  // The horizontal part goes first: the cost of reprinting was worked out for the cells of the old
  // row y1, not for those of y2.
  switch (hm) {
    case H::Left:
      for (int i = dx; i < 0; i++) AddCap(T_bc);
      break;
    case H::LE:
      AddCap2(T_LE, -dx);
      break;
    case H::Right:
      for (int i = 0; i < dx; i++) AddCap(T_nd);
      break;
    case H::RI:
      AddCap2(T_RI, dx);
      break;
    // After the return the next case reprints columns 0..x2-1; for column 0 there is nothing left
    // to print.
    case H::CR:
      AddCap(T_cr);
      D->x = 0;
      x1 = 0;
      [[fallthrough]];
    case H::Rewrite:
      if (x1 < x2) {
        D->y = y1;
        CallRewrite(y1, x1, x2 - 1, 1);
      }
      break;
    case H::None:
      break;
  }
  switch (vm) {
    case V::Up:
      for (int i = dy; i < 0; i++) AddCap(T_up);
      break;
    case V::UP:
      AddCap2(T_UP, -dy);
      break;
    case V::NL:
      for (int i = 0; i < dy; i++) AddCap(T_nl);
      break;
    case V::Down:
      for (int i = 0; i < dy; i++) AddCap(T_do);
      break;
    case V::DO:
      AddCap2(T_DO, dy);
      break;
    case V::None:
      break;
  }
  D->x = x2;
  D->y = y2;
}

namespace {

bool HasDeferred(const Display* D) { return D->repaint_ys <= D->repaint_ye; }

// Keeps one rectangle that encloses the old and the new area. Columns 0..39 of rows 2..5 joined
// with columns 20..59 of rows 4..9 give columns 0..59 of rows 2..9, including cells that neither
// of them covered.
void DeferRepaint(int xs, int ys, int xe, int ye) {
  Display* D = display;
  if (HasDeferred(D)) {
    xs = std::min(xs, D->repaint_xs);
    ys = std::min(ys, D->repaint_ys);
    xe = std::max(xe, D->repaint_xe);
    ye = std::max(ye, D->repaint_ye);
  }
  D->repaint_xs = xs;
  D->repaint_ys = ys;
  D->repaint_xe = xe;
  D->repaint_ye = ye;
}

}  // namespace

// To be called before the terminal moves cells. Where they overlap the pending rectangle their
// contents are stale, and moving them would carry stale cells out of it, so the rectangle grows
// over the whole area. ScrollV then skips the scroll altogether; the other callers go on, since
// the later repaint covers whatever they move.
bool BeforeMove(int xs, int ys, int xe, int ye) {
  Display* D = display;
  if (!HasDeferred(D)) return false;
  if (xe < D->repaint_xs || xs > D->repaint_xe || ye < D->repaint_ys || ys > D->repaint_ye) return false;
  DeferRepaint(xs, ys, xe, ye);
  return true;
}

bool RepaintDeferred() {
  Display* D = display;
  if (!D) return false;
  // The budget for scrolling between margins belongs to one pass, so it starts afresh even when
  // nothing is waiting to be drawn.
  D->margin_spent = 0;
  if (!HasDeferred(D)) return false;
  int xs = D->repaint_xs, ys = D->repaint_ys, xe = D->repaint_xe, ye = D->repaint_ye;
  // Emptied before the refresh, so that drawing done by RefreshArea does not find the rectangle
  // still pending and extend it again.
  D->repaint_ys = 0;
  D->repaint_ye = -1;
  RefreshArea(xs, ys, xe, ye, 0);
  return true;
}

// A double-width character takes two calls. The first stores its half in mbcs and counts a column
// without sending anything; the second sends the whole character. Nothing else may be printed
// between the two.
void RAW_PUTCHAR(int c) {
  Display* D = display;
  c &= 0xff;
  if (D->encoding == 8) {
    // The two font bytes are the upper parts of the code point: font 0x4e with c 0x2d gives
    // 0x4e2d.
    int code = (D->rend.fontx << 16) | (D->rend.font << 8) | c;
    if (code >= 32 && code < 0x80 && !D->mbcs) {  // plain text: one byte
      AddChar(code);
      Advance();
      return;
    }
    // The whole code point is kept in mbcs, so the byte passed by the second call only serves to
    // complete the character.
    if (!D->mbcs && utf8_isdouble(code)) {
      D->mbcs = code;
      D->x++;
      return;
    }
    if (D->mbcs) {
      code = D->mbcs;
      D->mbcs = 0;
      FixMarginForSecondHalf();
    }
    // Codes below 32 stand for line drawing characters: 18 + 95 is 'q', the horizontal line of the
    // DEC special graphics set, sent between the strings that switch that set on and off.
    if (code < 32) {
      AddCStr2(CapStr(D, T_S0), '0');
      AddChar(code + 95);
      AddCStr(CapStr(D, T_E0));
    } else {
      AddUtf8(code);
    }
    Advance();
    return;
  }
  int font = D->rend.font;
  // A nonzero font without the 0x60 bits is a double-byte set, whose two bytes have to be sent
  // together.
  if (font && !(font & 0x60)) {
    if (!D->mbcs) {
      D->mbcs = c;
      D->x++;
      return;
    }
    int first = D->mbcs;
    // The halves change places: mbcs now holds the second byte, so that PrepareEncodedChar can
    // convert the pair. The column counted by the first call is taken back, because OutputByte
    // advances for each byte.
    D->mbcs = c;
    D->x--;
    FixMarginForSecondHalf();
    c = first;
  }
  if (D->encoding) c = PrepareEncodedChar(c);
  OutputByte(c);
  if (D->mbcs && font && !(font & 0x60)) {
    int second = D->mbcs;
    D->mbcs = 0;
    OutputByte(second);
  }
}

void PUTCHAR(int c) {
  // In the last column there is nothing to the right that insert mode could push along, so the
  // mode may stay on.
  if (display->insert && display->x < display->width - 1) InsertMode(0);
  RAW_PUTCHAR(c);
}

// Opens a cell at the cursor before printing. If the terminal has no means of doing so, the rest
// of the row is redrawn and c itself is not printed, so the row in memory must already contain it.
void INSERTCHAR(int c) {
  Display* D = display;
  if (!D->insert && D->x < D->width - 1) {
    if (Has(T_ic)) {
      AddCap(T_ic);
    } else if (Has(T_IC)) {
      AddCap2(T_IC, 1);
    } else if (Has(T_im)) {
      InsertMode(1);
    } else {
      RefreshLine(D->y, D->x, D->width - 1, 0);
      return;
    }
  }
  RAW_PUTCHAR(c);
}

// Prints c unless that would scroll the terminal: in the last column of the scroll region's bottom
// row without T_LP it is stored in lastpos_char instead. There is room for one such character, and
// a later one replaces it.
void PUTCHARLP(int c) {
  Display* D = display;
  if (D->x < D->width - 1) {
    PUTCHAR(c);
    return;
  }
  if (Flag(T_LP) || D->y != D->bot) {
    int y = D->y;
    PUTCHAR(c);
    // Such a terminal has already wrapped to the next row, so the cursor is brought back to the
    // last column.
    if (Flag(T_am) && !Flag(T_LP)) GotoPos(D->width - 1, y);
    return;
  }
  D->lastpos_pending = 1;
  D->lastpos_char = D->rend;
  D->lastpos_char.image = static_cast<unsigned char>(c);
  D->lastpos_char.dw_second = 0;
  // This is the second half of a double-width character whose first half was only stored. Both go
  // into the held cell, and the column counted for the first half is given back.
  if (D->mbcs) {
    D->lastpos_char.image = static_cast<unsigned char>(D->mbcs & 0xff);
    D->lastpos_char.dw_second = static_cast<unsigned char>(c);
    D->mbcs = 0;
    D->x--;
  }
}

void PUTSTRLP(const char* s, int n) {
  Display* D = display;
  while (n > 0) {
    // Printable ASCII in the base character set, short of the last column
    // and outside insert mode, is written as it is and moves the cursor one
    // column per byte; everything else takes the per-character path.
    int room = D->width - 1 - D->x;
    bool plain = !D->mbcs && D->rend.font == 0 && D->rend.fontx == 0 && room > 0 &&
                 (D->encoding == 8 || !D->char_map || !D->char_map[0]);
    int k = 0;
    if (plain) {
      if (D->insert) InsertMode(0);
      k = AsciiRun(s, std::min(n, room));
    }
    if (k == 0) {
      PUTCHARLP(static_cast<unsigned char>(*s++));
      n--;
      continue;
    }
    // This bypasses Advance, so the column is moved by hand. As k is at most room, it ends no
    // further than the last column, whose character then takes the careful path.
    AddRaw(std::string_view(s, static_cast<size_t>(k)));
    D->x += k;
    s += k;
    n -= k;
  }
}

// Prints the held character at (x2, y2), where it now belongs, and restores the rendition. The
// caller has to choose a moment when printing there no longer scrolls the terminal unexpectedly.
void WriteLP(int x2, int y2) {
  Display* D = display;
  if (!D->lastpos_pending) return;
  mchar oldrend = D->rend;
  mchar c = D->lastpos_char;
  D->lastpos_pending = 0;
  if (c.dw_second) {
    // The position names the right half of the pair, so printing starts one column to the left. At
    // column 0 there is no room for the left half and a blank takes its place.
    if (x2 > 0) {
      x2--;
    } else {
      c.image = ' ';
      c.dw_second = 0;
      c.font = 0;
    }
  }
  GotoPos(x2, y2);
  SetRendition(c);
  PUTCHAR(c.image);
  WriteSecondHalf(c, false);
  SetRendition(oldrend);
}

// The motion has to precede the rendition, because GotoPos may switch attributes off or reprint
// cells on its way.
void PutChar(const mchar& c, int x, int y) {
  GotoPos(x, y);
  SetRendition(c);
  PUTCHARLP(c.image);
  WriteSecondHalf(c, true);
}

void InsChar(const mchar& c, int x, int xe, int y, const mline*) {
  Display* D = display;
  // Opening a cell moves the row up to the terminal's right edge, not just to xe, so the check
  // extends that far.
  BeforeMove(x, y, D->width - 1, y);
  GotoPos(x, y);
  if (y == D->bot && !Flag(T_LP)) {
    if (x == D->width - 1) {
      D->lastpos_pending = 1;
      D->lastpos_char = c;
      return;
    }
    // The insertion pushes the old corner character off the row, so the held one must not be
    // written later.
    if (xe == D->width - 1) D->lastpos_pending = 0;
  }
  // With a single cell in the span there is nothing to move, and overwriting it is enough.
  if (x == xe) {
    SetRendition(c);
    PUTCHARLP(c.image);
    WriteSecondHalf(c, true);
    return;
  }
  // Terminals differ in how far their insert mode moves the line for a
  // double-width character: its two columns are opened explicitly.
  bool wide = c.dw_second != 0;
  bool opens = Has(T_IC) || Has(T_ic) || (!wide && Has(T_im));
  // An insert would also shift the cells beyond xe. Unless the span ends at the right edge and the
  // terminal can open cells, the span is redrawn from memory, which must already show the new
  // character.
  if (!opens || xe != D->width - 1) {
    RefreshLine(y, x, xe, 0);
    GotoPos(x + 1, y);
    return;
  }
  InsertMode(wide ? 0 : 1);
  if (!D->insert) {
    int n = c.dw_second ? 2 : 1;
    if (Has(T_IC) && !(n == 1 && Has(T_ic))) {
      AddCap2(T_IC, n);
    } else {
      for (int i = 0; i < n; i++) AddCap(T_ic);
    }
  }
  SetRendition(c);
  RAW_PUTCHAR(c.image);
  if (c.dw_second) WriteSecondHalf(c, D->x == D->width - 1);
}

// Puts the first character of the next row after row y has been filled. A full-width region lets
// the terminal wrap by itself where possible; otherwise the region is scrolled or the next row
// chosen, and the character is placed at xs.
void WrapChar(const mchar& c, int x, int y, int xs, int ys, int xe, int ye, int ins) {
  Display* D = display;
  int bce = CellBce(c);
  if (xs == 0 && x == D->width && Flag(T_am)) {
    BeforeMove(0, ys, D->width - 1, ye);
    // The terminal's own wrap scrolls the line in, filled with the
    // background: the character lands on a blank line, nothing to open.
    bool selfwrap = false;
    if (y == ye) {
      ChangeScrollRegion(ys, ye);
      selfwrap = D->x == D->width && D->y == D->bot && y == D->bot && (bce || Flag(T_be));
      // Without the self-wrap the region is scrolled first and the finished line is now one row
      // higher, so y follows it and the wrap leads into the blank row ye.
      if (!selfwrap) {
        ScrollV(0, ys, xe, ye, 1, bce);
        y--;
      }
    } else if (y == D->bot) {
      ChangeScrollRegion(0, D->height - 1);
    }
    if (!(D->x == D->width && D->y == y)) {
      // Printing the last cell again brings the terminal back to its pending wrap. If the cursor
      // still is not there, the code below moves explicitly instead.
      if (Flag(T_LP) && y >= 0) RefreshLine(y, D->width - 1, D->width - 1, 0);
      if (!(D->x == D->width && D->y == y)) {
        if (y == ye) {
          ScrollV(0, ys, xe, ye, 1, bce);
          GotoPos(0, y);
        } else {
          GotoPos(0, y + 1 < D->height ? y + 1 : y);
        }
      }
    }
    // The row the character lands on. After a scroll of rows 0..23, y has become 22 and this gives
    // 23; a self-wrap on the bottom row keeps y, because the text moved up instead.
    int row = (y == ye || y == D->height - 1) ? y : y + 1;
    // A double-width character opens its columns explicitly (InsChar).
    if (selfwrap) ins = 0;
    InsertMode(ins && !c.dw_second);
    if (ins && !D->insert) {
      InsChar(c, 0, xe, row, nullptr);
      return;
    }
    // No motion is sent: the terminal is wrapping by itself or already stands here, and the mirror
    // is set to the place where the character will appear.
    D->y = row;
    D->x = 0;
    SetRendition(c);
    RAW_PUTCHAR(c.image);
    WriteSecondHalf(c, false);
    return;
  }
  if (y == ye) {
    // The row scrolled in is blank but for the character (and a redraw
    // from memory already shows it): nothing to insert into.
    ScrollV(xs, ys, xe, ye, 1, bce);
    ins = 0;
  } else if (y < D->height - 1) {
    y++;
  }
  if (ins)
    InsChar(c, xs, xe, y, nullptr);
  else
    PutChar(c, xs, y);
}

void ClearAll() {
  Display* D = display;
  ClearArea(0, 0, 0, D->width - 1, D->width - 1, D->height - 1, 0, 0);
}

// Clears an area shaped like running text: x1..xe on the first row, xs..xe on the rows between and
// xs..x2 on the last. With x1 5, y1 2, xs 0, xe 79, x2 10, y2 4, row 2 is cleared from column 5,
// row 3 wholly and row 4 up to column 10. An xs or xe of -1 stands for x1 or x2.
void ClearArea(int x1, int y1, int xs, int xe, int x2, int y2, int bce, int uselayfn) {
  Display* D = display;
  if (!D || D->width <= 0 || D->height <= 0) return;
  int last = D->width - 1;
  if (x1 == D->width) x1 = last;
  if (x2 == D->width) x2 = last;
  if (xs == -1) xs = x1;
  if (xe == -1) xe = x2;
  PrepareErase(bce);
  // A held corner character inside the area is erased along with it; writing it later would bring
  // it back.
  if (D->lastpos_pending && y1 <= D->bot && xe == last && (y2 > D->bot || (y2 == D->bot && x2 == last)))
    D->lastpos_pending = 0;

  if (x2 == last && (xs == 0 || y1 == y2) && xe == last && y2 == D->height - 1 && BceOk(bce)) {
    if (x1 == 0 && y1 == 0) {
      if (D->auto_nuke) NukePending();
      if (Has(T_cl)) {
        AddCap(T_cl);
        // T_cl also homes the cursor, so no separate motion is needed.
        D->x = D->y = 0;
        return;
      }
    }
    // Erasing to the end of the screen reaches beyond y2 in no case here, as the area ends in the
    // last cell. For a single row T_ce is preferred when there is one.
    if (Has(T_cd) && (y1 < y2 || !Has(T_ce))) {
      GotoPos(x1, y1);
      AddCap(T_cd);
      return;
    }
  }
  // The counterpart from the top: T_CD erases from the start of the screen through the cursor,
  // which is why the cursor goes to the end of the area.
  if (x1 == 0 && y1 == 0 && xs == 0 && (xe == last || y1 == y2) && Has(T_CD) && BceOk(bce)) {
    GotoPos(x2, y2);
    AddCap(T_CD);
    return;
  }
  for (int y = y1; y <= y2; y++) {
    int from = y == y1 ? x1 : xs;
    int to = y == y2 ? x2 : xe;
    // T_cb erases from the start of the row through the cursor. For a whole row it is used only
    // when the cursor already stands at the end; otherwise T_ce from column 0 gets its turn below.
    if (from == 0 && Has(T_cb)) {
      if (to == last) {
        if (D->x == to && D->y == y) {
          AddCap(T_cb);
          continue;
        }
      } else if (BceOk(bce)) {
        GotoPos(to, y);
        AddCap(T_cb);
        continue;
      }
    }
    if (to == last && Has(T_ce) && BceOk(bce)) {
      GotoPos(from, y);
      AddCap(T_ce);
      continue;
    }
    // A layer may clear its own part, but only when one viewport holds the whole span and the
    // translated columns exist in the layer.
    if (uselayfn) {
      CanvasHit h = FindViewport(y, from, to);
      if (h.cv && h.vp && h.cv->layer && from >= h.vp->xs && to <= h.vp->xe) {
        Layer* l = h.cv->layer;
        int ly = y - h.vp->yoff, lf = from - h.vp->xoff, lt = to - h.vp->xoff;
        if (ly >= 0 && ly < l->height && lf >= 0 && lt < l->width && l->funcs && l->funcs->ClearLine) {
          OnlyCanvas only(l, h.cv);
          l->funcs->ClearLine(ly, lf, lt, bce);
          continue;
        }
      }
    }
    ClearLine(nullptr, y, from, to, bce);
  }
}

// Tries the terminal's erase strings first, then draws blanks through DisplayLine, with oml as the
// row's old contents. An erase string is used only where BceOk says that it leaves the right
// background.
void ClearLine(const mline* oml, int y, int from, int to, int bce) {
  Display* D = display;
  int last = D->width - 1;
  PrepareErase(bce);
  if (from == 0 && Has(T_cb)) {
    if (to != last) {
      if (BceOk(bce)) {
        GotoPos(to, y);
        AddCap(T_cb);
        return;
      }
    } else if (D->x == to && D->y == y) {
      if (BceOk(bce)) {
        AddCap(T_cb);
        return;
      }
    } else if (Has(T_ce)) {
      if (BceOk(bce)) {
        GotoPos(0, y);
        AddCap(T_ce);
        return;
      }
    } else if (bce == 0) {
      DisplayLine(oml, BlankLine(), y, from, to);
      return;
    }
  } else {
    if (to != last) {
      if (bce == 0) {
        DisplayLine(oml, BlankLine(), y, from, to);
        return;
      }
    } else if (Has(T_ce)) {
      if (BceOk(bce)) {
        GotoPos(from, y);
        AddCap(T_ce);
        return;
      }
    }
    if (bce == 0) {
      DisplayLine(oml, BlankLine(), y, from, to);
      return;
    }
  }
  if (bce == 0) {
    DisplayLine(oml, BlankLine(), y, from, to);
    return;
  }
  // A coloured background the terminal cannot erase with: draw blanks.
  mline ml{old_image, old_attr, old_font, old_color, zero_plane, zero_plane, old_colorx};
  const mchar bc = BceCell(bce);
  // The bounds keep the loop inside the scratch rows, whatever columns the caller passes.
  for (int i = std::max(from, 0); i <= to && i < DISPLAY_MAX_DIM; i++) {
    old_image[i] = ' ';
    old_attr[i] = bc.attr;
    old_font[i] = 0;
    old_color[i] = bc.color;
    old_colorx[2 * i] = 0;
    old_colorx[2 * i + 1] = bc.bgx;
  }
  DisplayLine(oml, &ml, y, from, to);
}

namespace {

// Private mode 69 has to be on for the CSI s that follows to set left and right margins.
constexpr const char kMarginsOn[] = "\033[?69h";
constexpr const char kMarginsOff[] = "\033[?69l";

// Scrolls columns xs..xe of rows ys..ye by n (up when positive) between
// left and right margins, when the terminal has them and that costs less
// than drawing the rows that move again; false when it sent nothing.  The
// margins are set for the one scroll only: with margins in force, carriage
// return, wrapping and insert/delete would all act within them.
bool ScrollInMargins(int xs, int ys, int xe, int ye, int n, int bce) {
  Display* D = display;
  if (!Flag(T_DECSLRM) || !Has(T_cs)) return false;
  // A character held back for the last position would land unscrolled.
  if (D->lastpos_pending && xe == D->width - 1 && D->bot >= ys && D->bot <= ye) return false;
  bool up = n > 0;
  int count = up ? n : -n;
  // Up: line feeds on the bottom row or deleting lines at the top; down:
  // reverse line feeds or inserting lines at the top.
  int feed = up ? T_nl : T_sr, many = up ? T_DL : T_AL, one = up ? T_dl : T_al;
  int op = -1, opcost = 1000;
  // The feed is the first candidate and the others must be strictly cheaper, so equal costs stay
  // with it.
  if (Has(feed)) op = feed, opcost = count * CalcCost(CapStr(D, feed));
  if (Has(many) && CostOf2(many, count) < opcost) op = many, opcost = CostOf2(many, count);
  if (Has(one) && count * CalcCost(CapStr(D, one)) < opcost) op = one, opcost = count * CalcCost(CapStr(D, one));
  if (op < 0) return false;
  // Line feeds scroll from the bottom row; deleting, inserting and reverse feeds act at the top.
  int row = op == T_nl ? ye : ys;

  char margins[32];
  // The sequence counts columns from 1: columns 0..39 are sent as 1;40.
  std::snprintf(margins, sizeof margins, "\033[%d;%ds", xs + 1, xe + 1);
  int cost = CalcCost(kMarginsOn) + CalcCost(margins) + AbsoluteCost(D, xs, row) + opcost + CalcCost(kMarginsOff);
  if (D->top != ys || D->bot != ye) cost += CalcCost(tgoto(CapStr(D, T_cs), ye, ys));
  // Drawing again costs at least a byte per cell, and a carriage return
  // and line feed per row: for the cells that move now, or for all once at
  // the end of the pass.  Many lines in one pass cost more between margins
  // than the one repaint; once they have, the rest of the pass waits for it.
  int row_cost = xe - xs + 1 + D->CRcost + D->NLcost;
  // With 40 columns, 20 rows and one byte each for return and feed, row_cost is 42. A one-line
  // scroll must cost less than 19 * 42 = 798, and the pass may spend less than 20 * 42 = 840: at
  // 30 bytes each, 27 scrolls are sent and the 28th is left to the repaint.
  if (cost >= (ye - ys + 1 - count) * row_cost || D->margin_spent + cost >= (ye - ys + 1) * row_cost) return false;
  D->margin_spent += cost;

  ChangeScrollRegion(ys, ye);
  AddStr(kMarginsOn);
  AddStr(margins);
  // Setting margins homes the cursor.
  D->x = D->y = -1;
  PrepareErase(bce);
  GotoPos(xs, row);
  if (op == T_DL || op == T_AL) {
    AddCap2(op, count);
  } else {
    for (int i = 0; i < count; i++) AddCap(op);
  }
  AddStr(kMarginsOff);
  // The rows that the scroll opened lack the wanted background if the terminal cannot erase in
  // colour, so they are cleared once the margins are off.
  if (bce && !Flag(T_be)) {
    if (up)
      ClearArea(xs, ye - count + 1, xs, xe, xe, ye, bce, 0);
    else
      ClearArea(xs, ys, xs, xe, xe, ys + count - 1, bce, 0);
  }
  return true;
}

}  // namespace

// Moves the rows ys..ye by n, up when positive, and leaves the opened rows in the background bce.
// It may instead mark the area for repainting or redraw it at once, so the caller's memory must
// already hold the scrolled contents.
void ScrollV(int xs, int ys, int xe, int ye, int n, int bce) {
  Display* D = display;
  if (n == 0) return;
  int h = ye - ys + 1;
  // No row survives such a distance, so clearing gives the same picture.
  if (n >= h || -n >= h) {
    ClearArea(xs, ys, xs, xe, xe, ye, bce, 0);
    return;
  }
  // The terminal scrolls whole rows unless it has left and right margins:
  // a region beside another is scrolled between margins or redrawn.
  if (xs > D->canvas_xmin || xe < D->canvas_xmax) {
    if (BeforeMove(xs, ys, xe, ye)) return;
    if (!ScrollInMargins(xs, ys, xe, ye, n, bce)) DeferRepaint(xs, ys, xe, ye);
    return;
  }
  if (BeforeMove(xs, ys, xe, ye)) return;
  // The held character travels with its row. If that row leaves the area, there is nothing left to
  // write.
  if (D->lastpos_pending && D->bot >= ys && D->bot <= ye) {
    int ny = D->bot - n;
    if (ny < ys || ny > ye) D->lastpos_pending = 0;
  }
  bool up = n > 0;
  int count = up ? n : -n;
  int oldbot = D->bot;
  // With the lower edges equal and ys within the scroll region, inserting or deleting lines at ys
  // moves exactly the rows ys..ye.
  auto aligned = [&] { return ys >= D->top && ye == D->bot; };
  if (!aligned()) ChangeScrollRegion(ys, ye);
  // Scrolling up in an aligned region needs only a deletion at the top, and scrolling down only an
  // insertion, so the opposite capability counts as available.
  bool alok = Has(T_al) || Has(T_AL) || (up && aligned());
  bool dlok = Has(T_dl) || Has(T_DL) || (!up && aligned());
  // Without line deletion the work falls to feeds, and those need a scroll region that matches the
  // area exactly.
  if (!Has(T_dl) && !Has(T_DL) && (D->top != ys || !alok)) {
    ChangeScrollRegion(ys, ye);
    alok = alok || (up && aligned());
    dlok = dlok || (!up && aligned());
  }

  // The held character can be written now if the bottom margin has moved away from its row, or if
  // the scroll this causes is wanted anyway. In the second case it has done one of the count
  // lines, and a scroll by one is thereby finished.
  if (D->lastpos_pending && (D->bot != oldbot || (up && D->top == ys && D->bot == ye))) {
    bool scrolls = D->bot == oldbot;
    WriteLP(D->width - 1, oldbot);
    if (scrolls && --count == 0) {
      if (bce && !Flag(T_be)) ClearLine(nullptr, ye, xs, xe, bce);
      return;
    }
  }

  PrepareErase(bce);
  bool done = false;
  if (aligned() && count > 1 && Has(up ? T_DL : T_AL)) {
    // parameterised insert/delete below
  } else if (up && D->top == ys && D->bot == ye) {
    GotoPos(0, ye);
    for (int i = 0; i < count; i++) AddCap(T_nl);
    done = true;
  } else if (!up && Has(T_sr) && D->top == ys && D->bot == ye) {
    GotoPos(0, ys);
    for (int i = 0; i < count; i++) AddCap(T_sr);
    done = true;
  }
  if (!done) {
    if (!alok || !dlok) {
      RefreshArea(xs, ys, xe, ye, 0);
      return;
    }
    auto lines = [&](int one, int many) {
      if (Has(many) && !(count == 1 && Has(one)))
        AddCap2(many, count);
      else
        for (int i = 0; i < count; i++) AddCap(one);
    };
    if (up) {
      GotoPos(0, ys);
      lines(T_dl, T_DL);
      // Deleting at the top also pulled up the rows below ye, and inserting at the end of the area
      // pushes them back. For rows 2..10 and count 2, old row 11 has moved to 9, and two lines
      // inserted at row 9 return it to 11.
      if (ye != D->bot) {
        GotoPos(0, ye - count + 1);
        lines(T_al, T_AL);
      }
    } else {
      // Downwards the bottom is deleted first; inserting at the top first would push the rows
      // below ye out of place and possibly off the region.
      if (ye != D->bot) {
        GotoPos(0, ye - count + 1);
        lines(T_dl, T_DL);
      }
      GotoPos(0, ys);
      lines(T_al, T_AL);
    }
  }
  if (bce && !Flag(T_be)) {
    if (up)
      ClearArea(xs, ye - count + 1, xs, xe, xe, ye, bce, 0);
    else
      ClearArea(xs, ys, xs, xe, xe, ys + count - 1, bce, 0);
  }
  // After the scroll the held character belongs on row oldbot - n. If that is not the bottom row,
  // printing its last column no longer scrolls.
  if (D->lastpos_pending && oldbot - n != D->bot) WriteLP(D->width - 1, oldbot - n);
}

// Shifts the columns xs..xe of a row by n, to the left when positive. Terminals shift up to their
// right edge, so a span that ends before it is redrawn instead.
void ScrollH(int y, int xs, int xe, int n, int bce, const mline*) {
  Display* D = display;
  if (n == 0) return;
  if (xe != D->width - 1) {
    RefreshLine(y, xs, xe, 0);
    return;
  }
  BeforeMove(xs, y, xe, y);
  GotoPos(xs, y);
  PrepareErase(bce);
  // A shift by more than the span's width would only repeat work on columns that are blank by
  // then.
  int count = std::min(n > 0 ? n : -n, xe - xs + 1);
  bool cleared = false;
  if (n > 0) {
    if (Has(T_DC) && !(count == 1 && Has(T_dc))) {
      AddCap2(T_DC, count);
    } else if (Has(T_dc)) {
      for (int i = 0; i < count; i++) AddCap(T_dc);
    } else {
      RefreshLine(y, xs, xe, 0);
      return;
    }
  } else {
    // Blanks printed in insert mode do the shifting and bring the background with them, so the
    // opened cells need no clearing afterwards.
    if (D->insert) {
      SetRendition(mchar{0, 0, 0, 0, 0});
      SetBackColor(bce);
      for (int i = 0; i < count; i++) INSERTCHAR(' ');
      cleared = true;
    } else if (Has(T_IC) && !(count == 1 && Has(T_ic))) {
      AddCap2(T_IC, count);
    } else if (Has(T_ic)) {
      for (int i = 0; i < count; i++) AddCap(T_ic);
    } else if (Has(T_im)) {
      InsertMode(1);
      SetRendition(mchar{0, 0, 0, 0, 0});
      SetBackColor(bce);
      for (int i = 0; i < count; i++) INSERTCHAR(' ');
      cleared = true;
    } else {
      RefreshLine(y, xs, xe, 0);
      return;
    }
  }
  if (bce && !cleared && !Flag(T_be)) {
    if (n > 0)
      ClearArea(xe - count + 1, y, -1, -1, xe, y, bce, 0);
    else
      ClearArea(xs, y, -1, -1, xs + count - 1, y, bce, 0);
  }
  // Shifted left by 2 on 80 columns, the held character belongs in column 77 and can be printed
  // there. Shifted right it has left the row, so it is just dropped.
  if (D->lastpos_pending && y == D->bot) {
    if (n > 0) WriteLP(D->width - 1 - count, y);
    D->lastpos_pending = 0;
  }
}

// Sets the scroll region, with -1 for the screen's own edge. The request may be refused, so
// callers that depend on the result have to look at top and bot afterwards.
void ChangeScrollRegion(int newtop, int newbot) {
  Display* D = display;
  if (!D) return;
  if (newtop == -1) newtop = 0;
  if (newbot == -1) newbot = D->height - 1;
  // Terminals want at least two rows in a region, so one of a single row leaves the old region in
  // force.
  if (newtop == newbot) return;
  if (!Has(T_cs)) {
    D->top = 0;
    D->bot = D->height - 1;
    return;
  }
  if (D->top == newtop && D->bot == newbot) return;
  // The arguments look reversed because tgoto puts its last one, the row, first in the output:
  // top, then bottom.
  AddCStr(tgoto(CapStr(D, T_cs), newbot, newtop));
  D->top = newtop;
  D->bot = newbot;
  // Setting the region moves the cursor, so the position is marked unknown and the next GotoPos is
  // absolute.
  D->x = D->y = -1;
}

// Returns 0 when the terminal has or was given the size, and -1 when it could not be reached in
// full.
int ResizeDisplay(int wi, int he) {
  Display* D = display;
  if (!D) return -1;
  if (D->width == wi && D->height == he) return 0;
  auto z = [&](int w) -> bool {
    if (!Has(T_Z0)) return false;
    if (w == Z0width) {
      AddCap(T_Z0);
      return true;
    }
    if (w == Z1width) {
      AddCap(T_Z1);
      return true;
    }
    return false;
  };
  if (D->height == he) {
    if (z(wi)) {
      ChangeScreenSize(wi, D->height, 0);
      return 0;
    }
  }
  if (Has(T_WS)) {
    AddCStr(tgoto(CapStr(D, T_WS), wi, he));
    ChangeScreenSize(wi, he, 0);
    return 0;
  }
  // Only the width can be switched here. The size changes that far, but the result is still -1
  // because the height was not met.
  if (D->height != he && D->width != wi && z(wi)) {
    ChangeScreenSize(wi, D->height, 0);
    return -1;
  }
  return -1;
}

void SetAttr(int new_attr) {
  Display* D = display;
  if (!D || new_attr == D->rend.attr) return;
  int old = D->rend.attr;
  constexpr int bright = A_BFG | A_BBG;
  // The brightness bits belong to the colours and are left as they were. A difference in them is
  // noted here, so that SetRendition goes on to call SetColor.
  D->col_resend = (old ^ new_attr) & bright;
  new_attr = (new_attr & ~bright) | (old & bright);
  if (new_attr == old) return;
  int typ = D->attr_reset_used;
  // Going from bold and underline to underline alone cannot be done by subtraction: the ending
  // strings of the attributes in use are sent, and what is still wanted is started again from
  // nothing.
  if ((old & ~new_attr) & ~bright) {
    // Switching an attribute off: the ending strings reset more than one.
    if (typ & 4) AddCap(T_ue);
    if (typ & 2) AddCap(T_se);
    if (typ & 1) {
      // T_me also resets colours and, without T_G0, the character set. The mirror forgets them so
      // that the callers send them again.
      AddCap(T_me);
      D->rend.attrx = 0;
      if (D->hascolor) {
        D->rend.color = 0;
        D->rend.fgx = D->rend.bgx = 0;
        new_attr &= ~bright;
      }
      if (!Flag(T_G0)) D->rend.font = static_cast<unsigned char>(D->terminal_font = 0);
    }
    D->attr_reset_used = 0;
    D->rend.attrx = static_cast<unsigned char>(D->rend.attrx & ~AX_UL);
    old = 0;
  }
  D->rend.attr = static_cast<unsigned char>(new_attr);
  for (int i = 0; i < 6; i++) {
    if ((new_attr & ~old) & (1 << i)) {
      if (D->attr_start[static_cast<size_t>(i)]) AddCStr(D->attr_start[static_cast<size_t>(i)]);
      // Remembers which ending strings the attributes now on will need, as the bits tested above.
      D->attr_reset_used = static_cast<char>(D->attr_reset_used | D->attr_end_kind[static_cast<size_t>(i)]);
    }
  }
}

void SetFont(int new_font) {
  Display* D = display;
  if (!D || new_font == D->rend.font) return;
  int old = D->rend.font;
  // rend.font is the set wanted for the text, while terminal_font is the one last selected in the
  // terminal. They can differ when an encoder does the selecting.
  D->rend.font = static_cast<unsigned char>(new_font);
  if (D->encoding && CanEncodeFont(D->encoding, new_font)) return;  // the encoder selects sets itself
  if (new_font == D->terminal_font) return;
  D->terminal_font = new_font;
  // Entry 256 of a font's table is the string that selects the font; entries 0 to 255 are for
  // characters.
  if (D->char_map && D->char_map[new_font] && D->char_map[new_font][256]) {
    for (const char* s = D->char_map[new_font][256]; *s; s++) AddChar(*s);
    return;
  }
  if (Flag(T_G0)) {
    if (new_font == 0) {
      AddCap(T_E0);
    } else if (new_font < 32) {
      // Double-byte sets are designated by their final letter: font 2 gives ESC $ B and font 3
      // gives ESC $ ( C.
      AddChar('\033');
      AddChar('$');
      if (new_font > 2) AddChar('(');
      AddChar(new_font + 64);
    } else {
      AddCap2(T_S0, new_font);
    }
    return;
  }
  if (new_font == '0')
    AddCap2(T_S0, '0');
  else if (old)
    AddCap(T_E0);
}

// Each colour is a stored nibble, with 0x100 added for bright. A bright default does not exist and
// counts as the plain default.
void SetColor(int f, int b) {
  Display* D = display;
  if (!D) return;
  if (f == 0x100) f = 0;
  if (b == 0x100) b = 0;
  int of = (D->rend.color & 0x0f) | ((D->rend.attr & A_BFG) ? 0x100 : 0);
  int ob = (D->rend.color >> 4) | ((D->rend.attr & A_BBG) ? 0x100 : 0);
  if (f == of && b == ob) {  // the colours the terminal has (every scroll asks)
    D->col_resend = 0;
    return;
  }
  if (of == 0x100) of = 0;
  if (ob == 0x100) ob = 0;
  // Without T_AX there is no way back to the default for one colour alone. Both colours are reset,
  // by T_op or together with the attributes, and setting of and ob to 0 makes the one still wanted
  // go out again.
  if (D->hascolor && !Flag(T_AX) && ((f == 0 && of != 0) || (b == 0 && ob != 0))) {
    D->rend.fgx = D->rend.bgx = 0;
    if (Has(T_op)) {
      AddCap(T_op);
    } else {
      int oattr = D->rend.attr;
      if (Has(T_me))
        AddCap(T_me);
      else
        AddStr("\033[m");
      D->rend.attrx = 0;
      D->attr_reset_used = 0;
      if (Has(T_me) && !Flag(T_G0)) D->rend.font = static_cast<unsigned char>(D->terminal_font = 0);
      D->rend.attr = 0;
      D->rend.color = 0;
      D->col_resend = 0;
      SetAttr(oattr & ~(A_BFG | A_BBG));
    }
    of = ob = 0;
  }
  D->rend.color = static_cast<unsigned char>((f & 0x0f) | ((b & 0x0f) << 4));
  D->rend.attr = static_cast<unsigned char>((D->rend.attr & ~(A_BFG | A_BBG)) | ((f & 0x100) ? A_BFG : 0) |
                                            ((b & 0x100) ? A_BBG : 0));
  D->col_resend = 0;
  if (!D->hascolor) return;
  int t = ColorIndex(f & 0x0f, f & 0x100), t0 = ColorIndex(of & 0x0f, of & 0x100);
  // If only brightness is added, say from 1 to 9, the base colour is already in place and just the
  // bright code below is missing.
  if (t != t0 && t != (t0 | 8)) {
    // A default colour gets here only with T_AX; in the other case the reset above has made both
    // indexes -1.
    if (t < 0)
      AddStr("\033[39m");
    else if (Has(T_AF))
      AddCap2(T_AF, t & 7);
    else if (Has(T_Sf))
      AddCap2(T_Sf, sftrans[t & 7]);
  }
  int u = ColorIndex(b & 0x0f, b & 0x100), u0 = ColorIndex(ob & 0x0f, ob & 0x100);
  if (u != u0 && u != (u0 | 8)) {
    if (u < 0)
      AddStr("\033[49m");
    else if (Has(T_AB))
      AddCap2(T_AB, u & 7);
    else if (Has(T_Sb))
      AddCap2(T_Sb, sftrans[u & 7]);
  }
  if (Flag(T_XT)) {
    // Bright colours follow the base colour as a second code, so index 9 sends ESC [ 91 m here.
    if (t != t0 && t >= 8) AddCStr(tgoto("\033[9%p1%dm", 0, t & 7));
    if (u != u0 && u >= 8) AddCStr(tgoto("\033[10%p1%dm", 0, u & 7));
  }
}

// Changes just the background and keeps foreground and attributes, ready for an erase that fills
// with the current background.
void SetBackColor(int new_color) {
  Display* D = display;
  if (!D) return;
  mchar b = BceCell(new_color);
  if (b.bgx) {
    // The terminal erases with what it was last told.
    mchar c = D->rend;
    c.color = static_cast<unsigned char>((c.color & 0x0f) | b.color);
    c.attr = static_cast<unsigned char>((c.attr & ~A_BBG) | b.attr);
    c.bgx = b.bgx;
    SetRendition(c);
    return;
  }
  int f = (D->rend.color & 0x0f) | ((D->rend.attr & A_BFG) ? 0x100 : 0);
  if (D->rend.bgx) LeaveExtendedColor(true);
  SetColor(f, new_color & 0x10f);
}

namespace {

// What the current display shows for an extended colour: itself, the
// nearest of the 256-colour palette, or 0 for the 16-colour fold.
uint32_t DisplayColor(uint32_t cx) {
  if (!cx) return 0;
  switch (display->color_depth) {
    case COLORS_RGB:
      return cx;
    case COLORS_256:
      // Palette entries pass unchanged; only direct colours are reduced to the palette.
      return (cx & CX_KIND) == CX_RGB ? CX_256 | uint32_t(rgbto256(cx & CX_VALUE)) : cx;
    default:
      return 0;
  }
}

void SendExtendedColor(bool bg, uint32_t cx) {
  char buf[32];
  int v = int(cx & CX_VALUE);
  if ((cx & CX_KIND) == CX_256) {
    // Where setaf/setab take direct colours (more than 256), 8 and up are
    // not palette indexes.
    if (Has(bg ? T_AB : T_AF) && CapNum(display, T_Co) <= 256) {
      AddCap2(bg ? T_AB : T_AF, v);
      return;
    }
    snprintf(buf, sizeof buf, "\033[%d;5;%dm", bg ? 48 : 38, v);
  } else {
    // The value packs red, green and blue from the top down: 0xff8000 gives 255, 128 and 0.
    int r = v >> 16, g = (v >> 8) & 0xff, b = v & 0xff;
    if (Has(bg ? T_setrgbb : T_setrgbf)) {
      AddCStr(tiparm(CapStr(display, bg ? T_setrgbb : T_setrgbf), r, g, b));
      return;
    }
    snprintf(buf, sizeof buf, "\033[%d;2;%d;%d;%dm", bg ? 48 : 38, r, g, b);
  }
  AddStr(buf);
}

}  // namespace

void LeaveExtendedColor(bool bg) {
  Display* D = display;
  // The default colour drops the extended one; the 16-colour code that is
  // wanted follows from a known state.
  AddStr(bg ? "\033[49m" : "\033[39m");
  if (bg) {
    D->rend.bgx = 0;
    D->rend.color &= 0x0f;
    D->rend.attr = static_cast<unsigned char>(D->rend.attr & ~A_BBG);
  } else {
    D->rend.fgx = 0;
    D->rend.color &= 0xf0;
    D->rend.attr = static_cast<unsigned char>(D->rend.attr & ~A_BFG);
  }
}

// Brings the terminal to the rendition mc by sending what differs from rend. Attributes go first,
// then colours, extras and the font, because the string that ends attributes can also reset all
// the later ones.
void SetRendition(const mchar& mc) {
  Display* D = display;
  if (!D) return;
  // Plain text after plain text, the usual case, changes nothing.
  const mchar& r = D->rend;
  if (!(mc.attr | mc.color | mc.attrx | r.attr | r.color | r.attrx) && !(mc.fgx | mc.bgx | r.fgx | r.bgx) &&
      !D->col_resend && mc.font == r.font) {
    D->rend.fontx = mc.fontx;
    return;
  }
  mchar c = mc;
  if (nattr2color && D->hascolor && (c.attr & nattr2color)) {
    for (int i = 0; i < 8; i++) {
      if (!(c.attr & (1 << i)) || !(nattr2color & (1 << i))) continue;
      int v;
      // Variant 3 serves a cell without colours, 2 one with a default foreground, 1 one with a
      // default background and 0 the rest. An empty variant falls back to a lower one.
      if (c.color) {
        int fg = c.color & 0x0f, bg = c.color >> 4;
        if (fg == 0 && attr2color[i][2])
          v = attr2color[i][2];
        else if (bg == 0 && attr2color[i][1])
          v = attr2color[i][1];
        else
          v = attr2color[i][0];
      } else {
        v = attr2color[i][3] ? attr2color[i][3]
            : attr2color[i][2] ? attr2color[i][2]
            : attr2color[i][1] ? attr2color[i][1]
                               : attr2color[i][0];
      }
      if (v) ApplyAttrColor(v, &c);
    }
  }
  // Extended colours the display can show replace their 16-colour fold:
  // the fold's part of the rendition is left as the display has it.
  uint32_t fx = DisplayColor(c.fgx), bx = DisplayColor(c.bgx);
  if (D->rend.fgx && !fx) LeaveExtendedColor(false);
  if (D->rend.bgx && !bx) LeaveExtendedColor(true);
  if (fx) {
    c.color = static_cast<unsigned char>((c.color & 0xf0) | (D->rend.color & 0x0f));
    c.attr = static_cast<unsigned char>((c.attr & ~A_BFG) | (D->rend.attr & A_BFG));
  }
  if (bx) {
    c.color = static_cast<unsigned char>((c.color & 0x0f) | (D->rend.color & 0xf0));
    c.attr = static_cast<unsigned char>((c.attr & ~A_BBG) | (D->rend.attr & A_BBG));
  }
  unsigned char ax = 0;
  // Italics turn into standout where the terminal has none; strikeout and underline styles are
  // simply left out.
  if (c.attrx & AX_IT) {
    if (Has(T_ZH))
      ax |= AX_IT;
    else
      c.attr |= A_SO;
  }
  if ((c.attrx & AX_ST) && Has(T_smxx)) ax |= AX_ST;
  if ((c.attr & A_US) && Has(T_Smulx)) ax |= c.attrx & AX_UL;
  int a = c.attr;
  // Terminals of this kind show bright colours through bold for the foreground and blink for the
  // background.
  if (D->hascolor && Flag(T_C8) && (a & (A_BFG | A_BBG))) {
    if (a & A_BFG) a |= A_BD;
    if (a & A_BBG) a |= A_BL;
  }
  if (a != D->rend.attr) SetAttr(a);
  if (c.color != D->rend.color || D->col_resend)
    SetColor((c.color & 0x0f) | ((c.attr & A_BFG) ? 0x100 : 0), (c.color >> 4) | ((c.attr & A_BBG) ? 0x100 : 0));
  // Compared only now, because a reset in SetAttr or SetColor zeroes the mirror and the extended
  // colours have to go out again. A zero is not sent from here, since LeaveExtendedColor has
  // already dealt with that change.
  if (fx != D->rend.fgx) SendExtendedColor(false, fx);
  if (bx != D->rend.bgx) SendExtendedColor(true, bx);
  D->rend.fgx = fx;
  D->rend.bgx = bx;
  if (ax != D->rend.attrx) {
    unsigned char on = ax & ~D->rend.attrx, off = D->rend.attrx & ~ax;
    if (off & AX_IT) AddCap(T_ZR);
    if (off & AX_ST) AddCap(T_rmxx);
    if (on & AX_IT) AddCap(T_ZH);
    if (on & AX_ST) AddCap(T_smxx);
    // smul has started a plain underline; a style replaces it.
    if ((ax ^ D->rend.attrx) & AX_UL) {
      int style = (ax & AX_UL) >> AX_UL_SHIFT;
      AddCStr(tiparm(CapStr(D, T_Smulx), style ? style : 1));
    }
    D->rend.attrx = ax;
  }
  if (c.font != D->rend.font) SetFont(c.font);
  D->rend.fontx = c.fontx;
}

void SetRenditionMline(const mline* ml, int x) { SetRendition(CellAt(ml, x)); }

// Without T_im the state does not change, so callers that ask for the mode check insert
// afterwards.
void InsertMode(int on) {
  Display* D = display;
  if (!D || on == D->insert || !Has(T_im)) return;
  D->insert = on;
  AddCap(on ? T_im : T_ei);
}

// Only records the mode; nothing is sent to the terminal here.
void KeypadMode(int on) {
  if (display) display->keypad = on;
}

void CursorkeysMode(int on) {
  if (display) display->cursorkeys = on;
}

void ReverseVideo(int on) {
  Display* D = display;
  if (!D || on == D->reverse_video || !Has(T_VR)) return;
  D->reverse_video = on;
  AddCap(on ? T_VR : T_VN);
}

// Takes -1 for hidden, 1 for very visible and 0 for normal. The cursor returns to normal before
// another state is set, and stays normal if the terminal lacks the string for it.
void CursorVisibility(int v) {
  Display* D = display;
  if (!D || v == D->cursor_visibility) return;
  if (D->cursor_visibility) AddCap(T_ve);
  D->cursor_visibility = 0;
  int cap = v == -1 ? T_vi : v == 1 ? T_vs : -1;
  if (cap >= 0 && Has(cap)) {
    AddCap(cap);
    D->cursor_visibility = v;
  }
}

void MouseMode(int mode) {
  Display* D = display;
  // The windows' X10 and highlight modes are served by plain tracking.
  if (mode == 9 || mode == 1001) mode = 1000;
  if (!D || !Has(T_Km) || mode == D->mouse) return;
  char buf[32];
  // The old tracking mode is ended before the new one starts, so at most one is set in the
  // terminal.
  if (D->mouse) {
    snprintf(buf, sizeof buf, "\033[?%dl", D->mouse);
    AddStr(buf);
  }
  if (!mode && D->mouse_sgr) AddStr("\033[?1006l");
  if (!mode) D->mouse_sgr = 0;
  if (mode) {
    // The SGR form first, so that no report comes in the X10 one.
    if (!D->mouse_sgr && std::strncmp(CapStr(D, T_Km), "\033[<", 3) == 0) {
      AddStr("\033[?1006h");
      D->mouse_sgr = 1;
    }
    snprintf(buf, sizeof buf, "\033[?%dh", mode);
    AddStr(buf);
    D->reports_asked = 1;
  }
  D->mouse = mode;
}

void FocusReports(int on) {
  Display* D = display;
  // Reduced to 0 or 1, so that the comparison with the stored state and the or into reports_asked
  // work for other nonzero values too.
  on = on != 0;
  if (!D || !Flag(T_XT) || on == D->focus_reports) return;
  AddStr(on ? "\033[?1004h" : "\033[?1004l");
  D->focus_reports = on;
  D->reports_asked |= on;
  if (!on) D->term_focused = 1;  // nothing will tell otherwise
}

// Applies a packed change to a cell: the low byte flips attributes, the next byte sets them, and
// the bits from 16 up hold colours and their flags.
void ApplyAttrColor(int i, mchar* mc) {
  // A bit in the flip byte alone toggles, one in the set byte alone switches on, and one in both
  // is set and then flipped, so it ends up off.
  int a = ((mc->attr | ((i >> 8) & 0xff)) ^ i) & 0xff;
  int c = (i >> 16) ^ 0xff;
  // With this flag and a reversed or standout cell, the two colours trade places along with their
  // brightness bits, so that the change hits the sides as they are seen.
  if (c & 0x100) {
    c &= ~0x100;
    if (a & (A_RV | A_SO))
      c = (c & ~0x6ff) | ((c & 0x0f) << 4) | ((c >> 4) & 0x0f) | ((c & 0x200) << 1) | ((c & 0x400) >> 1);
  }
  // Nibble 15 leaves a side as it is, 14 changes only its brightness, and anything lower sets the
  // colour and drops the extended one.
  if ((c & 0x0f) != 15) a = (a & ~A_BFG) | ((c & 0x200) ? A_BFG : 0);
  if (((c >> 4) & 0x0f) != 15) a = (a & ~A_BBG) | ((c & 0x400) ? A_BBG : 0);
  // The xor turns stored nibbles into plain colour numbers and back. Foreground 1 is stored as 8,
  // which ColorIndex reads as 1 again, and 9 is stored as 0, the default.
  int cc = mc->color ^ 0x99;
  int fg = c & 0x0f, bg = (c >> 4) & 0x0f;
  if (fg < 14) {
    cc = (cc & 0xf0) | fg;
    mc->fgx = 0;
  }
  if (bg < 14) {
    cc = (cc & 0x0f) | (bg << 4);
    mc->bgx = 0;
  }
  mc->color = static_cast<unsigned char>(cc ^ 0x99);
  mc->attr = static_cast<unsigned char>(a);
}
