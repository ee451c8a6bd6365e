#include "display/help.h"

#include <cstdio>
#include <cstdlib>

#include "core/identity.h"


// Login records on this system live in the C library's utmp file.
static const char* const kUtmpFile = "/var/run/utmp";

void exit_with_usage(const char* myname, const char* fmt, const char* arg) {
  std::printf("Use: %s [-opts] [cmd [args]]\n", myname);
  std::printf(" or: %s -r [host.tty]\n\nOptions:\n", myname);
  std::printf("-a            Force all capabilities into each window's termcap.\n");
  std::printf("-A -[r|R]     Adapt all windows to the new display width & height.\n");
  std::printf("-c file       Read configuration file instead of '.plexerrc'.\n");
  std::printf("-d (-r)       Detach the elsewhere running plexer (and reattach here).\n");
  std::printf("-dmS name     Start as daemon: Plexer session in detached mode.\n");
  std::printf("-D (-r)       Detach and logout remote (and reattach here).\n");
  std::printf("-D -RR        Do whatever is needed to get a plexer session.\n");
  std::printf("-e xy         Change command characters.\n");
  std::printf("-f            Flow control on, -fn = off, -fa = auto.\n");
  std::printf("-h lines      Set the size of the scrollback history buffer.\n");
  std::printf("-i            Interrupt output sooner when flow control is on.\n");
  std::printf("-l            Login mode on (update %s), -ln = off.\n", kUtmpFile);
  std::printf("-list         or -ls. Do nothing, just list our SockDir.\n");
  std::printf("-L            Turn on output logging.\n");
  std::printf("-m            ignore $STY variable, do create a new plexer session.\n");
  std::printf("-O            Choose optimal output rather than exact vt100 emulation.\n");
  std::printf("-p window     Preselect the named window if it exists.\n");
  std::printf("-q            Quiet startup. Exits with non-zero return code if unsuccessful.\n");
  std::printf("-r            Reattach to a detached plexer process.\n");
  std::printf("-R            Reattach if possible, otherwise start a new session.\n");
  std::printf("-s shell      Shell to execute rather than $SHELL.\n");
  std::printf("-S sockname   Name this session <pid>.sockname instead of <pid>.<tty>.<host>.\n");
  std::printf("-t title      Set title. (window's name).\n");
  std::printf("-T term       Use term as $TERM for windows, rather than \"plexer\".\n");
  std::printf("-U            Tell plexer to use UTF-8 encoding.\n");
  std::printf("-v            Print \"Plexer version %s\".\n", version);
  std::printf("-wipe         Do nothing, just clean up SockDir.\n");
  std::printf("-x            Attach to a not detached plexer. (Multi display mode).\n");
  std::printf("-X            Execute <cmd> as a plexer command in the specified session.\n");
  if (fmt && *fmt) {
    std::printf("\nError: ");
    std::printf(fmt, arg);
    std::printf("\n");
  }
  std::fflush(stdout);
  std::exit(1);
}
