/*
 * Turns the argument vector into start-up globals. ParseCommandLine walks the words and, inside
 * each word, the letters; an option's argument is the rest of the word or the next word, depending
 * on the option. Flags and the session name go to their own globals, settings of new windows to
 * nwin_options. InitStartupDefaults has to run first: it builds the version text that -v prints,
 * and its reset of the settings would undo what the options stored. Parsing does not clear the
 * flags itself, so a second parse in one process needs ResetStartupState before it.
 */
#include "core/cmdline.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/process.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/help.h"

NewWindow nwin_first;

int rflag, xflag, dflag, lsflag, wipeflag, cmdflag, quietflag, adaptflag;
int detached_start;
int mflag;
char* SockMatch;
char* preselect;
char attach_tty[1024];
char attach_term[MAXTERMLEN + 1];
mode attach_Mode;
int tty_mode;
int tty_oldmode = -1;

namespace {

const char* myname = "plexer";
constexpr int kUtf8 = 8;  // encoding number of UTF-8

char* Dup(const char* s) { return SaveStr(s); }

// The slot must hold a heap string or null. The old string is freed before the copy is made, so
// value must not point into it.
void SetDefault(char*& slot, const char* value) {
  std::free(slot);
  slot = value ? Dup(value) : nullptr;
}

// One character of the -e argument; advances *pp.  -1 when malformed.
int ParseChar(const char** pp) {
  // Read as unsigned, bytes from 0x80 up give 128 to 255 and cannot be mistaken for the -1 of a
  // malformed argument.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*pp);
  int c;
  if (*p == '^') {
    p++;
    if (*p == '?') {
      c = 127;
      p++;
    } else if (*p == 0) {
      // A caret with nothing after it stands for itself.
      c = '^';
    } else if (*p >= '@') {
      // Keeps the low five bits, so case does not matter: 'A' (0x41) and 'a' (0x61) both give 1.
      c = *p++ & 0x1f;
    } else {
      return -1;
    }
  } else if (*p == '\\') {
    p++;
    if (*p >= '0' && *p <= '7') {
      // Octal digits build up the value, of which the low eight bits are kept: \101 gives 65.
      c = 0;
      while (*p >= '0' && *p <= '7') c = (c * 8 + (*p++ - '0')) & 0xff;
    } else if (*p == 0) {
      c = 0;  // a trailing backslash stands for NUL
    } else {
      c = *p++;
    }
  } else if (*p == 0) {
    return -1;
  } else {
    c = *p++;
  }
  *pp = reinterpret_cast<const char*>(p);
  return c;
}

[[noreturn]] void Usage(const char* fmt, const char* arg) { exit_with_usage(myname, fmt, arg); }

// Takes the next word as an option's argument, or exits with the usage.
char* NextArg(int& ac, char**& av, const char* missing) {
  // ac still counts the word being parsed, so 1 means that no word follows. Both parameters are
  // references: the caller's loop moves past the word taken here.
  if (ac <= 1) Usage(missing, nullptr);
  ac--;
  return *++av;
}

}  // namespace

// An earlier level of any size counts as 2 before the new one is added: -r gives 1, -r -r gives 3,
// -R gives 2 and -R -R gives 4.
int AddReattachLevel(int level, int add) {
  if (level) level = 2;
  return level + add;
}

int ParseEscape(const char* p, int* esc, int* metaesc) {
  if (*p == 0) {
    *esc = *metaesc = -1;
    return 0;
  }
  // Both characters are parsed into locals, so a malformed argument leaves *esc and *metaesc
  // untouched. "^Aa" gives 1 and 97; anything left after the second character is an error.
  int e = ParseChar(&p);
  if (e < 0) return -1;
  int m = ParseChar(&p);
  if (m < 0 || *p) return -1;
  *esc = e;
  *metaesc = m;
  return 0;
}

void InitStartupDefaults() {
  std::snprintf(version, sizeof version, "%d.%.2d.%.2d%s (%s) %s", PLEXER_VERSION_MAJOR,
                PLEXER_VERSION_MINOR, PLEXER_VERSION_PATCH, "", "plexer", PLEXER_BUILD_DATE);
  // Two decimal digits each for minor and patch: 4.9.1 would become 40901. Comparing such numbers
  // works while both stay below 100.
  nversion = PLEXER_VERSION_MAJOR * 10000 + PLEXER_VERSION_MINOR * 100 + PLEXER_VERSION_PATCH;
  ResetSettings();
}

void ResetStartupState() {
  rflag = xflag = dflag = lsflag = wipeflag = cmdflag = quietflag = adaptflag = 0;
  detached_start = mflag = 0;
  // The parser points SockMatch, like preselect below, into argv, so it is dropped without being
  // freed.
  SockMatch = multi = nullptr;
  multiattach = 0;
  preselect = nullptr;
  default_startup = 0;
  InitStartupDefaults();
}

int ParseCommandLine(int argc, char** argv) {
  myname = argc > 0 && argv[0] ? argv[0] : "plexer";
  if (myname[0] == '-') {  // started as a login shell
    // A later -r still goes through AddReattachLevel, which turns this 4 into 3.
    rflag = 4;
    xflag = 1;
    SetDefault(ShellProg, "/bin/sh");
  }
  default_startup = argc == 1;
  int ac = argc - 1;
  char** av = argv + 1;
  for (; ac > 0; ac--, av++) {
    char* ap = *av;
    // The long options are compared as whole words before the letter loop, which would take their
    // second dash for an unknown option.
    if (std::strcmp(ap, "--version") == 0) {
      std::printf("Plexer version %s\n", version);
      std::fflush(stdout);
      std::exit(1);
    }
    if (std::strcmp(ap, "--help") == 0) Usage(nullptr, nullptr);
    if (ap[0] != '-') break;
    if (std::strcmp(ap, "--") == 0) {
      // The "--" itself is consumed, so the returned index names the word after it.
      ac--;
      av++;
      break;
    }
    ap++;
    // Letters without an argument can share a word, as in -dm. An option that uses up the rest of
    // the word sets ap to null to end the loop.
    while (ap && *ap) {
      switch (*ap++) {
        case 'A':
          adaptflag = 1;
          break;
        case 'a':
          nwin_options.all_caps = 1;
          break;
        case 'c':
          RcFileName = *ap ? ap : NextArg(ac, av, "Specify an alternate rc-filename with -c");
          ap = nullptr;
          break;
        case 'D':
        case 'd':
          // ap has already moved on, so ap[-1] is the letter being handled. -d sets 1 whatever
          // came before, while -D sets 2 only if neither was given yet.
          if (ap[-1] == 'd')
            dflag = 1;
          else if (!dflag)
            dflag = 2;
          // Exactly one word must follow for it to be the session name; with more, they are left
          // to be read as further options or as the program and its arguments.
          if (ac == 2 && av[1][0] != '-' && !SockMatch) {
            SockMatch = *++av;
            ac--;
          }
          break;
        case 'e': {
          const char* arg = *ap ? ap : NextArg(ac, av, "Specify command characters with -e");
          int esc, meta;
          if (ParseEscape(arg, &esc, &meta))
            Panic(0, "Two characters are required with -e option, not '%s'.", arg);
          SetEscape(nullptr, esc, meta);
          ap = nullptr;
          break;
        }
        case 'f':
        case 'l': {
          char opt = ap[-1];
          char sub = *ap;
          int value;
          // -ls and -li ask for the session list; other letters after -l are values of the login
          // setting.
          if (opt == 'l' && (sub == 'i' || sub == 's')) {
            lsflag = 1;
            if (ac > 1 && !SockMatch) {
              SockMatch = *++av;
              ac--;
            }
            ap = nullptr;
            break;
          }
          // A bare letter means on. The 'a' state has its own number for each option: -fa stores
          // 4, -la stores 3.
          if (sub == 0 || sub == '1' || sub == 'y')
            value = 1;
          else if (sub == '0' || sub == 'n')
            value = 0;
          else if (sub == 'a')
            value = opt == 'f' ? 4 : 3;
          else if (opt == 'f')
            Usage("Unknown flow option -%s", ap);
          else
            Usage("%s: Unknown suboption to -l", ap);
          if (opt == 'f')
            nwin_options.flow = value;
          else
            nwin_options.login = value;
          if (sub == 0) {
            ap = nullptr;
          } else {
            ap++;
            if (*ap) ap++;  // one more character of the word is skipped
          }
          break;
        }
        case 'h': {
          char* arg = NextArg(ac, av, nullptr);
          // atoi turns a word that is not a number into 0, which is accepted as a size.
          int lines = std::atoi(arg);
          if (lines < 0) Usage("-h: %s: negative scrollback size?", arg);
          nwin_options.hist_height = lines;
          break;
        }
        case 'i':
          iflag = 1;
          break;
        case 'L':
          nwin_options.logging = 1;
          break;
        case 'm':
          mflag = 1;
          break;
        case 'O':
          force_vt = 0;
          break;
        case 'p':
          preselect = *ap ? ap : NextArg(ac, av, "Specify a window to preselect with -p");
          ap = nullptr;
          break;
        case 'q':
          quietflag = 1;
          break;
        case 'R':
        case 'r':
        case 'x':
          rflag = AddReattachLevel(rflag, ap[-1] == 'R' ? 2 : 1);
          if (ap[-1] == 'x') xflag = 1;
          // Unlike -d, this takes a following name even when more words come after it. A name set
          // earlier is kept, and the word is then not consumed.
          if (ac > 1 && av[1][0] != '-' && !SockMatch) {
            SockMatch = *++av;
            ac--;
          }
          break;
        case 'S':
          if (!SockMatch) {
            SockMatch = NextArg(ac, av, "Specify session-name with -S");
            if (!*SockMatch) Usage("Empty session-name?", nullptr);
          }
          break;
        case 's':
          SetDefault(ShellProg, NextArg(ac, av, "Specify shell with -s"));
          break;
        case 'T': {
          char* term = NextArg(ac, av, "Specify terminal-type with -T");
          // One byte of the buffer is reserved for the terminating NUL. nwin_options.term points
          // at this global buffer, not at a copy.
          if (std::strlen(term) > sizeof plexerterm - 1)
            Panic(0, "-T: terminal name too long. (max. %d char)", MAXTERMLEN);
          std::snprintf(plexerterm, sizeof plexerterm, "%s", term);
          nwin_options.term = plexerterm;
          break;
        }
        case 't':
          nwin_options.title = NextArg(ac, av, "Specify a new window-name with -t");
          break;
        case 'U':
          // The first -U turns the unset encoding into UTF-8; a further one sets it to 0.
          nwin_options.encoding = nwin_options.encoding == -1 ? kUtf8 : 0;
          break;
        case 'v':
          std::printf("Plexer version %s\n", version);
          std::fflush(stdout);
          std::exit(1);
        case 'w':
          lsflag = wipeflag = 1;
          if (ac > 1 && !SockMatch) {
            SockMatch = *++av;
            ac--;
          }
          break;
        case 'X':
          cmdflag = 1;
          break;
        default:
          Usage("Unknown option %s", ap - 2);
      }
    }
  }
  // ac is the number of words left over: for "plexer -q vi x" that is 2 of 4, so the result is 2,
  // the index of "vi".
  return argc - ac;
}
