// Encoding commands: a window's and the display's encoding, the default of
// new windows, and the font translation files.
#include <cstdlib>
#include <cstring>

#include "commands/cmd_display.h"
#include "commands/cmd_window.h"
#include "commands/comm.h"
#include "core/globals.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/redisplay.h"
#include "vt/emulate.h"
#include "vt/encoding.h"
#include "vt/encodings.h"
#include "vt/fonttrans.h"
#include "windows/window.h"

namespace {

// The option itself is counted in argc, so a count of 1 means "-d" came without a directory and
// the current setting is shown instead.
void EncodingsDir(const CmdCall& call) {
  if (call.argc == 1) {
    Msg(0, "encodings directory is %s", plexerencodings ? plexerencodings : "<unset>");
    return;
  }
  std::free(plexerencodings);
  plexerencodings = SaveStr(call.args[1]);
}

void LoadFile(const CmdCall& call) {
  if (call.argc == 1) {
    Msg(0, "encoding: -l: argument required");
    return;
  }
  // A failed load is always reported, a successful one only to an interactive caller.
  if (LoadFontTranslation(-1, call.args[1]) != 0)
    Msg(0, "encoding: could not load utf8 encoding file");
  else if (call.interactive)
    Msg(0, "encoding: utf8 encoding file loaded");
}

}  // namespace

// The first name is for the window, the second for the display, and "." or a missing name keeps
// -1, meaning no change. Both names are looked up before anything is switched, so an unknown
// second name leaves the window untouched too. With ". X", only e[1] is set and only the display
// changes.
void CmdEncoding(const CmdCall& call) {
  if (std::strcmp(call.args[0], "-d") == 0) return EncodingsDir(call);
  if (std::strcmp(call.args[0], "-l") == 0) return LoadFile(call);
  int e[2] = {-1, -1};
  for (int i = 0; i < call.argc && i < 2; i++) {
    if (std::strcmp(call.args[i], ".") == 0) continue;
    e[i] = FindEncoding(call.args[i]);
    if (e[i] < 0) {
      Msg(0, "encoding: unknown encoding '%s'", call.args[i]);
      return;
    }
  }
  if (e[0] >= 0 && fore) {
    WinSwitchEncoding(fore, e[0]);
    ResetCharsets(fore);
    LRefreshAll(&fore->layer, 0);
  }
  if (e[1] >= 0 && display) {
    display->encoding = e[1];
    // State kept from a character begun in the old encoding would be misread in the new one.
    display->decoder_state = 0;
    Redisplay(0);
  }
}

void CmdKanji(const CmdCall& call) { CmdEncoding(call); }

void CmdDefencoding(const CmdCall& call) {
  int e = FindEncoding(call.args[0]);
  if (e < 0) {
    Msg(0, "defencoding: unknown encoding '%s'", call.args[0]);
    return;
  }
  // Only the template for new windows changes; existing windows keep their encoding.
  nwin_default.encoding = e;
}

void CmdDefkanji(const CmdCall& call) { CmdDefencoding(call); }
