/*
 * Runs the commands behind captions, the hardstatus line, message times, regions and text
 * renditions. A handler checks its words, updates a global setting, and then brings the screens
 * into line by a relayout, refresh or redraw. The drawing functions work on the global display, so
 * loops over all displays set it in turn while a SaveDisplay keeps the caller's value. Region
 * commands act on the current display alone and end in Redraw, which does nothing without one.
 */
#include "commands/cmd_status.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/attrcolor.h"
#include "commands/comm.h"
#include "commands/input.h"
#include "commands/process.h"
#include "core/backtick.h"
#include "core/globals.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/draw.h"
#include "display/layer.h"
#include "display/redisplay.h"
#include "display/status.h"
#include "display/termcap.h"
#include "vt/encoding.h"
#include "vt/encodings.h"
#include "vt/notice.h"
#include "vt/resize.h"
#include "windows/window.h"

namespace {

// A template as the user can read it back.
std::string Visible(const char* s) { return AddXChars(s ? s : "", 256); }

// The old string is freed before the new one is copied, so text must not point into *var.
void ReplaceString(char** var, const char* text) {
  std::free(*var);
  *var = SaveStr(text);
}

// Every display with its canvases laid out again for the same size.
void RelayoutDisplays() {
  // The saved value comes back when this goes out of scope, so the loop may freely change the
  // current display.
  SaveDisplay saved(display);
  for (Display* d = displays; d; d = d->next) {
    display = d;
    ChangeScreenSize(d->width, d->height, 1);
  }
}

void RefreshHStatusEverywhere() {
  SaveDisplay saved(display);
  for (Display* d = displays; d; d = d->next) {
    display = d;
    RefreshHStatus();
  }
}

// The mode word of hardstatus: 0..2, plus HSTATUS_ALWAYS; -1 for none.
int HardstatusMode(const char* w) {
  // "alwayslastline" loses its first six characters and matches "lastline", giving
  // HSTATUS_LASTLINE with HSTATUS_ALWAYS added. "always" alone leaves nothing to match and returns
  // -1.
  int always = 0;
  if (std::strncmp(w, "always", 6) == 0) {
    always = HSTATUS_ALWAYS;
    w += 6;
  }
  if (std::strcmp(w, "lastline") == 0) return HSTATUS_LASTLINE | always;
  if (std::strcmp(w, "ignore") == 0) return HSTATUS_IGNORE | always;
  if (std::strcmp(w, "message") == 0) return HSTATUS_MESSAGE | always;
  return -1;
}

void SetHardstatusMode(int emu) {
  hardstatusemu = emu;
  SaveDisplay saved(display);
  for (Display* d = displays; d; d = d->next) {
    display = d;
    // The message and the old status text are taken down while hstatus_mode still holds the mode
    // they were drawn under.
    if (d->status) RemoveStatus();
    ShowHStatus(nullptr);
    int old = d->hstatus_mode;
    // A terminal with a status line of its own uses it, unless HSTATUS_ALWAYS forces the chosen
    // mode. That bit is stripped here and is kept only in hardstatusemu.
    if (!CapFlag(d, T_hs) || (emu & HSTATUS_ALWAYS))
      d->hstatus_mode = emu & ~HSTATUS_ALWAYS;
    else
      d->hstatus_mode = HSTATUS_HS;
    // The layout is redone only on entering or leaving the last-line mode, because that mode takes
    // a row from the regions; other changes leave the size alone.
    if ((old == HSTATUS_LASTLINE) != (d->hstatus_mode == HSTATUS_LASTLINE))
      ChangeScreenSize(d->width, d->height, 1);
    // The refresh works on the current display, so it is skipped if the calls above left another
    // one current.
    if (display == d) RefreshHStatus();
  }
}

void Redraw() {
  if (display) Activate(-1);
}

}  // namespace

void CmdBacktick(const CmdCall& call) {
  char** args = call.args;
  int id = 0, lifespan = 0, tick = 0;
  if (ParseBase(call.act, args[0], &id, 10, "decimal") != 0) return;
  if (!args[1]) {
    // A number alone passes no command and zero times. Otherwise number, lifespan, tick and at
    // least one command word are needed, which makes four arguments.
    setbacktick(id, 0, 0, nullptr);
  } else if (call.argc < 4) {
    Msg(0, "%s: usage: backtick num [lifespan tick cmd args...]", rc_name);
    return;
  } else {
    if (ParseBase(call.act, args[1], &lifespan, 10, "decimal") != 0 ||
        ParseBase(call.act, args[2], &tick, 10, "decimal") != 0)
      return;
    // Both times are parsed before the words are copied, so an early return has no copy to
    // release.
    setbacktick(id, lifespan, tick, CopyArgv(args + 3));
  }
  WindowChanged(nullptr, '`');
}

void CmdCaption(const CmdCall& call) {
  char** args = call.args;
  const char* w = args[0];
  if (std::strcmp(w, "always") == 0 || std::strcmp(w, "splitonly") == 0) {
    // Only two words get here, so the first letter tells them apart. A string may follow either,
    // and "caption always X" changes both the mode and the text.
    captionalways = w[0] == 'a';
    RelayoutDisplays();
  } else if (std::strcmp(w, "string") == 0) {
    if (!args[1]) {
      Msg(0, "caption string is '%s'", Visible(captionstring).c_str());
      return;
    }
  } else {
    Msg(0, "%s: usage: caption always|splitonly|string <string>", rc_name);
    return;
  }
  if (!args[1]) return;
  ReplaceString(&captionstring, args[1]);
  RedisplayDisplays(0);
}

void CmdHardstatus(const CmdCall& call) {
  char** args = call.args;
  if (display) {
    Msg(0, "%s", "");
    RemoveStatus();
  }
  const char* w = args[0];
  // A call without arguments goes to ParseSwitch just like "on" and "off", so the switch is
  // handled apart from the mode words.
  if (!w || std::strcmp(w, "on") == 0 || std::strcmp(w, "off") == 0) {
    if (ParseSwitch(call.act, &use_hardstatus) == 0 && call.interactive)
      Msg(0, "messages displayed on %s", use_hardstatus ? "hardstatus line" : "window");
    return;
  }
  if (std::strcmp(w, "string") == 0) {
    if (!args[1]) {
      Msg(0, "hardstatus string is '%s'", Visible(hstatusstring).c_str());
      return;
    }
  } else {
    int mode = HardstatusMode(w);
    if (mode < 0) {
      Msg(0, "%s: usage: hardstatus [always]lastline|ignore|message|string [string]", rc_name);
      return;
    }
    // The mode is applied before the optional string is stored, and the last call then refreshes
    // every display with the new text.
    SetHardstatusMode(mode);
  }
  if (!args[1]) return;
  ReplaceString(&hstatusstring, args[1]);
  RefreshHStatusEverywhere();
}

void CmdLastmsg(const CmdCall&) {
  if (display && display->last_message) {
    // The text is copied first because showing a message may replace last_message, the very string
    // being printed.
    std::string text = display->last_message;
    Msg(0, "%s", text.c_str());
  }
}

void CmdMsgminwait(const CmdCall& call) {
  if (ParseNum1000(call.act, &MsgMinWait) == 0 && call.interactive)
    Msg(0, "msgminwait set to %.10g seconds", MsgMinWait / 1000.0);
}

void CmdMsgwait(const CmdCall& call) {
  if (ParseNum1000(call.act, &MsgWait) == 0 && call.interactive)
    Msg(0, "msgwait set to %.10g seconds", MsgWait / 1000.0);
}

void CmdFocus(const CmdCall& call) {
  if (FocusCanvas(call.args[0]) < 0)
    Msg(0, "%s: usage: focus [next|prev|up|down|left|right|top|bottom]", rc_name);
}

void CmdOnly(const CmdCall&) {
  OneCanvas();
  Redraw();
}

void CmdRedisplay(const CmdCall&) { Redraw(); }

void CmdRemove(const CmdCall&) {
  // The last region cannot be removed. The list is read without a test for a display, so one must
  // be current when this runs.
  if (!display->canvas_list || !display->canvas_list->next) {
    Msg(0, "remove: this is the only region");
    return;
  }
  RemCanvas();
  Redraw();
}

void CmdSplit(const CmdCall& call) {
  bool side_by_side = false;
  if (call.argc) {
    if (std::strcmp(call.args[0], "-v") && std::strcmp(call.args[0], "-h")) {
      Msg(0, "%s: usage: split [-h|-v]", rc_name);
      return;
    }
    // "-v" puts the regions side by side; "-h" or no option stacks them.
    side_by_side = !std::strcmp(call.args[0], "-v");
  }
  int rc = SplitCanvas(side_by_side);
  // The redraw would take a message away with it.
  Redraw();
  if (rc == -2 && side_by_side)
    Msg(0, "split: this region is too narrow to split");
  else if (rc == -2 && call.argc)
    Msg(0, "split: this region is too low to split");
}

void CmdResize(const CmdCall& call) {
  int i = 0;
  SliceKind kind = SLICE_LEAF;
  if (i < call.argc && (!std::strcmp(call.args[i], "-h") || !std::strcmp(call.args[i], "-v"))) {
    // "-h" resizes along columns and "-v" along rows. SLICE_LEAF stands for no option given and
    // sends the amount to ResizeRegions, so "+5" goes there but "-h +5" goes to ResizeRegionsAlong
    // with SLICE_COLS.
    kind = call.args[i][1] == 'h' ? SLICE_COLS : SLICE_ROWS;
    i++;
  }
  // After the option at most one amount may be left; with none, the amount is asked for.
  if (i + 1 < call.argc) {
    Msg(0, "%s: usage: resize [-h|-v] [[+|-]n|=|min|max]", rc_name);
    return;
  }
  if (i < call.argc && kind == SLICE_LEAF)
    ResizeRegions(call.args[i]);
  else if (i < call.argc)
    ResizeRegionsAlong(kind, call.args[i]);
  else
    Input("resize # lines: ", 20, INP_COOKED, ResizeFin, nullptr);
}

void CmdFit(const CmdCall&) {
  Canvas* cv = display->focus_canvas;
  if (!cv || !cv->layer) return;
  // The layer's origin is moved to the region's corner before the viewports are recomputed from
  // it.
  cv->xoff = cv->xs;
  cv->yoff = cv->ys;
  RethinkViewportOffsets(cv);
  // xe and ye are inclusive, hence the added 1: columns 0 to 79 give a width of 80.
  ResizeLayer(cv->layer, cv->xe + 1 - cv->xs, cv->ye + 1 - cv->ys, nullptr);
  // The resized layer is made current before the cursor is put back at its position on it.
  flayer = cv->layer;
  LGotoPos(flayer, flayer->x, flayer->y);
}

// Renditions

void CmdSorendition(const CmdCall& call) {
  if (call.argc) {
    int v = ParseAttrColor(call.args[0], call.args[1], 1);
    // A string that does not parse leaves the standout rendition as it was.
    if (v == -1) return;
    ApplyAttrColor(v, &mchar_so);
  }
  if (call.argc && !call.interactive) return;
  Msg(0, "Standout attributes 0x%02x  color 0x%02x", mchar_so.attr, mchar_so.color ^ 0x99);
}

namespace {

// The attribute bit and variant of an attrcolor name ("b", "3", "ud."),
// or -1 when it names none.
int AttrColorSlot(const char* s, int* variant) {
  // A letter's position is its bit number: 'd' is 0, 'u' is 1, 'b' is 2. The digits 0 to 7 name
  // the bits directly, so the order must not change.
  static constexpr char letters[] = "dubrsBiI";
  int bit;
  if (*s >= '0' && *s <= '7') {
    bit = *s - '0';
  } else {
    // strchr also finds the terminating null, which for an empty name would yield bit 8, so that
    // case is excluded first.
    const char* hit = *s ? std::strchr(letters, *s) : nullptr;
    if (!hit) return -1;
    bit = static_cast<int>(hit - letters);
  }
  s++;
  *variant = 0;
  if (!*s) return bit;
  auto mark = [](char c) { return c == 'd' || c == '.'; };
  // Exactly two marks must follow, each 'd' or '.'. The first adds 1 and the second 2: "ud." is
  // bit 1 with variant 1, and "u.d" has variant 2. The tests run left to right, so a short name
  // stops at its null.
  if (!mark(s[0]) || !mark(s[1]) || s[2]) return -1;
  *variant = (s[0] == 'd' ? 1 : 0) + (s[1] == 'd' ? 2 : 0);
  return bit;
}

}  // namespace

void CmdAttrcolor(const CmdCall& call) {
  int variant;
  int bit = AttrColorSlot(call.args[0], &variant);
  if (bit < 0) {
    Msg(0, "%s: attrcolor: unknown attribute '%s'.", rc_name, call.args[0]);
    return;
  }
  // Without a color argument the entry is set to 0, which removes it.
  int value = 0;
  if (call.args[1]) {
    value = ParseAttrColor(call.args[1], nullptr, 1);
    if (value == -1) return;
  }
  attr2color[bit][variant] = value;
  // The mask is rebuilt from the whole table, because clearing one variant must not drop a bit
  // another variant still needs. A value in any variant of slot 2 sets bit value 4.
  nattr2color = 0;
  for (int i = 0; i < 8; i++)
    for (int v : attr2color[i])
      if (v) nattr2color |= 1 << i;
}

void CmdDinfo(const CmdCall&) {
  Display* d = display;
  char size[32];
  std::snprintf(size, sizeof size, "(%d,%d)", d->width, d->height);
  std::string s = size;
  // Encoding 0 is left out of the line, and an encoding without a name is shown as "?".
  if (d->encoding) s.append(" ").append(EncodingName(d->encoding) ? EncodingName(d->encoding) : "?");
  if (CapFlag(d, T_XT)) s.append(" xterm");
  if (d->hascolor) s.append(" color");
  // The alternate character set is mentioned only when T_G0 is not set, and only if its string is
  // not empty.
  if (CapFlag(d, T_G0))
    s.append(" iso2022");
  else if (CapStr(d, T_ac) && *CapStr(d, T_ac))
    s.append(" altchar");
  Msg(0, "%s", s.c_str());
}
