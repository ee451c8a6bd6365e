/*
 * Gives the settings their storage and writes the defaults into it. A static initialiser calls
 * ResetSettings, so the values are in force before main runs, and a later call puts them back over
 * whatever commands or configuration changed. Texts stored through SetText are heap copies owned
 * by their variable: the old copy is freed when a new one is stored, so such a variable must not
 * be pointed at a literal.
 */
#include "core/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/misc.h"

const NewWindow nwin_undef{};
NewWindow nwin_default;
NewWindow nwin_options;

char* BellString;
char* VisualBellString;
char* ActivityString;
char* plexerlogfile;
char* logtstamp_string;
char* hstatusstring;
char* captionstring;
char* timestring;
char* wlisttit;
char* wliststr;
char* BufferFile;
char* PowDetachString;
char* zmodem_sendcmd;
char* zmodem_recvcmd;
char* plexerencodings;
char* printcmd;
char* hardcopydir;
char* extra_incap;
char* extra_outcap;
char* RcFileName;
char* ShellProg;
char* ShellArgs[2];
char plexerterm[MAXTERMLEN + 1];

int VBellWait, MsgWait, MsgMinWait;
int SilenceWait;
int maptimeout;
int log_flush;
int logtstamp_on;
int logtstamp_after;
int zmodem_mode;
int idletimo;
char** blankerprg;

int DefaultEsc, DefaultMetaEsc;
int ZombieKey_destroy;
int ZombieKey_resurrect;

int defobuflimit;
int defnonblock;
int defmousetrack;
int defautonuke;
int captionalways;
int all_norefresh;
int use_hardstatus;
int hardstatusemu;
int Z0width, Z1width;
int attr2color[8][4];
int nattr2color;
int force_vt;
int iflag;

int visual_bell;
int use_altscreen;
int use_clipboard;
int compacthist;

int VerboseCreate;
int TtyMode;
int pty_preopen;
int breaktype;
int separate_sids;
int hardcopy_append;

int join_with_cr;
int pastefont;
int search_ic;
unsigned char mark_key_tab[256];
int auto_detach;
int nethackflag;
int default_startup;

namespace {

// The old text is freed before the new one is copied, so value must not point into the slot's own
// text. A null value leaves the slot null.
void SetText(char*& slot, const char* value) {
  std::free(slot);
  slot = value ? SaveStr(value) : nullptr;
}

// Settings are in force from the start, before any configuration is read.
const bool settings_ready = (ResetSettings(), true);

}  // namespace

// Can run any number of times, but a pointer taken earlier from one of the texts is stale
// afterwards and has to be fetched again.
void ResetSettings() {
  (void)settings_ready;
  // The texts the def commands and shelltitle saved are the settings' own.
  std::free(nwin_default.title);
  std::free(nwin_default.hstatus);
  std::free(nwin_default.charset);
  // The first window's program and terminal type are filled in at start-up.
  nwin_default = NewWindow{.first_number = 0,
                           .title = nullptr,
                           .args = nullptr,
                           .dir = nullptr,
                           .term = nullptr,
                           .all_caps = 0,
                           .flow = 1,
                           .login = 1,
                           .hist_height = 100,
                           .monitor = 0,
                           .write_lock = 0,
                           .silence = 0,
                           .wrap = 1,
                           .logging = 0,
                           .paste_delay = 0,
                           .gr = 0,
                           .c1 = 1,
                           .bce = 0,
                           .encoding = 0,
                           .hstatus = nullptr,
                           .charset = nullptr};
  // Back to -1 and null throughout, which StartNewSession reads as no option given: a negative
  // flow, for instance, lets the terminal decide.
  nwin_options = nwin_undef;

  SetText(BellString, "Bell in window %n");
  SetText(VisualBellString, "   Wuff,  Wuff!!  ");
  SetText(ActivityString, "Activity in window %n");
  SetText(plexerlogfile, "plexerlog.%n");
  SetText(logtstamp_string, "-- %n:%t -- time-stamp -- %M/%d/%y %c:%s --\n");
  SetText(hstatusstring, "%h");
  SetText(captionstring, "%3n %t");
  SetText(timestring, "%c:%s %M %d %H%? %l%?");
  SetText(wlisttit, "Num Name%=Flags");
  // The bare %= is a padding point: when the expansion has a width, the spare columns go there and
  // push the flags to the right edge.
  SetText(wliststr, "%3n %t%=%f");
  SetText(BufferFile, nullptr);  // the per-user default (DefaultBufferFile)
  SetText(PowDetachString, nullptr);
  SetText(zmodem_sendcmd, "!!! sz -vv -b ");
  SetText(zmodem_recvcmd, "!!! rz -vv -b -E");
  SetText(plexerencodings, "/usr/local/share/plexer/utf8encodings");
  SetText(printcmd, nullptr);
  SetText(hardcopydir, nullptr);
  SetText(extra_incap, nullptr);
  SetText(extra_outcap, nullptr);
  RcFileName = nullptr;
  SetText(ShellProg, nullptr);
  ShellArgs[0] = ShellArgs[1] = nullptr;
  std::snprintf(plexerterm, sizeof plexerterm, "%s", "plexer");

  VBellWait = 1000;
  MsgWait = 5000;
  MsgMinWait = 1000;
  SilenceWait = 30;
  maptimeout = 300;
  log_flush = 10;
  logtstamp_on = 0;
  logtstamp_after = 120;
  zmodem_mode = 0;
  idletimo = 0;
  // The argument list ends with a null pointer, and both the strings and the array are heap memory
  // owned here. Clearing the pointer afterwards keeps the next reset from freeing them again.
  if (blankerprg) {
    for (char** p = blankerprg; *p; p++) std::free(*p);
    std::free(blankerprg);
  }
  blankerprg = nullptr;

  // -1 means no key chosen yet. StartNewSession turns it into 1 and 'a', unless something has set
  // the keys by then.
  DefaultEsc = DefaultMetaEsc = -1;
  ZombieKey_destroy = ZombieKey_resurrect = 0;

  defobuflimit = 256;
  defnonblock = -1;
  defmousetrack = 0;
  defautonuke = 0;
  captionalways = 0;
  all_norefresh = 0;
  use_hardstatus = 1;
  hardstatusemu = HSTATUS_IGNORE;
  Z0width = 132;
  Z1width = 80;
  std::memset(attr2color, 0, sizeof attr2color);
  nattr2color = 0;
  force_vt = 1;
  iflag = 0;

  visual_bell = 0;
  use_altscreen = 0;
  use_clipboard = 1;
  compacthist = 0;

  VerboseCreate = 0;
  // Octal: the owner reads and writes, the group writes, others get nothing.
  TtyMode = 0620;
  pty_preopen = 0;
  breaktype = 2;
  separate_sids = 1;
  hardcopy_append = 0;

  join_with_cr = 0;
  pastefont = 1;
  search_ic = 0;
  // The identity map: each key means itself until markkeys changes it. A zeroed table would turn
  // all keys into byte 0.
  for (int i = 0; i < 256; i++) mark_key_tab[i] = static_cast<unsigned char>(i);

  auto_detach = 1;
  nethackflag = 0;
  default_startup = 0;
}
