// The user's settings: what commands, configuration files and the command
// line change, with the defaults ResetSettings puts back.
#pragma once

// Options of a window to be made; -1 / null mean "not given".
struct NewWindow {
  int first_number = -1;
  char* title = nullptr;
  char** args = nullptr;
  char* dir = nullptr;
  char* term = nullptr;
  int all_caps = -1;
  int flow = -1;
  int login = -1;
  int hist_height = -1;
  int monitor = -1;
  int write_lock = -1;
  int silence = -1;
  int wrap = -1;
  int logging = -1;
  int paste_delay = -1;
  int gr = -1;
  int c1 = -1;
  int bce = -1;
  int encoding = -1;
  char* hstatus = nullptr;
  char* charset = nullptr;
};

// Every field of nwin_undef says "not given".
extern const NewWindow nwin_undef;
extern NewWindow nwin_default;
extern NewWindow nwin_options;  // from the command line

// Every setting back to its default; the one place defaults are written.
void ResetSettings();

// Texts and templates.
extern char* BellString;
extern char* VisualBellString;
extern char* ActivityString;
extern char* plexerlogfile;
extern char* logtstamp_string;
extern char* hstatusstring;
extern char* captionstring;
extern char* timestring;
extern char* wlisttit;
extern char* wliststr;
extern char* BufferFile;
extern char* PowDetachString;
extern char* zmodem_sendcmd;
extern char* zmodem_recvcmd;
extern char* plexerencodings;
extern char* printcmd;     // command that receives printed data, or null
extern char* hardcopydir;  // null: the window's directory
extern char* extra_incap;  // termcapinfo additions for the terminal
extern char* extra_outcap; // and for the windows' descriptions
extern char* RcFileName;   // -c file
extern char* ShellProg;
extern char* ShellArgs[2];
// Terminal type names (the user's TERM, -T, the window option): at most
// this many characters.
inline constexpr int MAXTERMLEN = 32;
extern char plexerterm[MAXTERMLEN + 1];  // TERM of new windows

// Times.
extern int VBellWait, MsgWait, MsgMinWait;
extern int SilenceWait;
extern int maptimeout;
extern int log_flush;  // seconds between flushes of the logs
extern int logtstamp_on;
extern int logtstamp_after;
// Zmodem handling of window output: 0 off, 1 auto, 2 catch, 3 pass.
extern int zmodem_mode;

// The idle blanker: idle time in milliseconds (0 = off) and the program
// run instead of the built-in blank (null = built-in).
extern int idletimo;
extern char** blankerprg;

// Keys.
extern int DefaultEsc, DefaultMetaEsc;
// The two keys of zombie windows (0: dead windows disappear).
extern int ZombieKey_destroy;
extern int ZombieKey_resurrect;

// Displays and drawing.
extern int defobuflimit;
extern int defnonblock;
extern int defmousetrack;  // new displays: a click selects the region under it
extern int defautonuke;
extern int captionalways;  // a caption row below a lone canvas too
extern int all_norefresh;  // skip the window contents when switching windows ("allpartial")
// Messages go to the hard status when it is shown in the last row or in
// the terminal's own status line.
extern int use_hardstatus;
// 0 ignore, 1 last line, 2 message; 4 = even when the terminal has a status line.
inline constexpr int HSTATUS_IGNORE = 0;
inline constexpr int HSTATUS_LASTLINE = 1;
inline constexpr int HSTATUS_MESSAGE = 2;
inline constexpr int HSTATUS_HS = 3;
inline constexpr int HSTATUS_ALWAYS = 4;
extern int hardstatusemu;
extern int Z0width, Z1width;  // the two widths of the terminal's width switch
// Colours for attributes, set by the "attrcolor" command.
extern int attr2color[8][4];
extern int nattr2color;
extern int force_vt;   // -a clears it: windows get a description with all capabilities
extern int iflag;      // -i: the interrupt key flushes output

// The emulator.
extern int visual_bell;  // vbell
extern int use_altscreen;
// Clipboard writes of programs and copies of copy mode reach terminals
// that have a clipboard (clipboard).
extern int use_clipboard;
// Blank rows below the last used one never reach the history.
extern int compacthist;

// Windows and their terminals.
extern int VerboseCreate;  // show the command a new window starts
extern int TtyMode;        // permission bits of a window's terminal
extern int pty_preopen;    // open the terminal side before the fork
extern int breaktype;      // 0 set/clear break, 1 TCSBRK, 2 tcsendbreak
extern int separate_sids;  // processes opening terminals get their own session
extern int hardcopy_append;

// Copy mode and search.
extern int join_with_cr;  // copied line ends get a line feed too (crlf)
extern int pastefont;     // copied text keeps its character sets
extern int search_ic;     // letters match whatever their case (ignorecase)
// Every byte b typed in copy mode acts as the key mark_key_tab[b] (markkeys).
extern unsigned char mark_key_tab[256];

// The session.
// A hang-up of the last display detaches instead of ending the session.
extern int auto_detach;
extern int nethackflag;
// Show the copyright page at start-up (startup_message); the command line
// sets it first.
extern int default_startup;
