#include "commands/cmd_status.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "commands/comm.h"
#include "commands/process.h"
#include "core/backtick.h"
#include "core/globals.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/redisplay.h"
#include "display/status.h"
#include "vt/notice.h"

namespace {

// A template as the user can read it back.
std::string Visible(const char* s) { return AddXChars(s ? s : "", 256); }

void ReplaceString(char** var, const char* text) {
  std::free(*var);
  *var = SaveStr(text);
}

// Every display with its canvases laid out again for the same size.
void RelayoutDisplays() {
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
    if (d->status) RemoveStatus();
    ShowHStatus(nullptr);
    int old = d->hstatus_mode;
    if (!CapFlag(d, T_hs) || (emu & HSTATUS_ALWAYS))
      d->hstatus_mode = emu & ~HSTATUS_ALWAYS;
    else
      d->hstatus_mode = HSTATUS_HS;
    if ((old == HSTATUS_LASTLINE) != (d->hstatus_mode == HSTATUS_LASTLINE))
      ChangeScreenSize(d->width, d->height, 1);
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
    setbacktick(id, 0, 0, nullptr);
  } else if (call.argc < 4) {
    Msg(0, "%s: usage: backtick num [lifespan tick cmd args...]", rc_name);
    return;
  } else {
    if (ParseBase(call.act, args[1], &lifespan, 10, "decimal") != 0 ||
        ParseBase(call.act, args[2], &tick, 10, "decimal") != 0)
      return;
    setbacktick(id, lifespan, tick, CopyArgv(args + 3));
  }
  WindowChanged(nullptr, '`');
}

void CmdCaption(const CmdCall& call) {
  char** args = call.args;
  const char* w = args[0];
  if (std::strcmp(w, "always") == 0 || std::strcmp(w, "splitonly") == 0) {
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
    SetHardstatusMode(mode);
  }
  if (!args[1]) return;
  ReplaceString(&hstatusstring, args[1]);
  RefreshHStatusEverywhere();
}

void CmdLastmsg(const CmdCall&) {
  if (display && display->last_message) {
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
  if (FocusCanvas(call.args[0]) < 0) Msg(0, "%s: usage: focus [up|down|top|bottom]", rc_name);
}

void CmdOnly(const CmdCall&) {
  OneCanvas();
  Redraw();
}

void CmdRedisplay(const CmdCall&) { Redraw(); }

void CmdRemove(const CmdCall&) {
  RemCanvas();
  Redraw();
}

void CmdSplit(const CmdCall&) {
  AddCanvas();
  Redraw();
}
