/*
 * Swaps plain message formats for joking ones while nethackflag is set. FormatMsg sends the format
 * of every Msg and Panic through DoNLS before expanding it, and the session listing calls DoNLS
 * directly, so callers of Msg and Panic write just the plain text. The table is constant and
 * searched from the top on each call, so it needs no setup beyond the flag.
 */
#include "core/nethack.h"

#include <cstring>

#include "core/settings.h"


// The first string of a row is a lookup key and has to equal the caller's format byte for byte,
// trailing newline included; rewording one side alone silently ends the substitution. Both formats
// are expanded with the same arguments, so the replacement must take them in the same order and
// types. It may take fewer, as the row for activity monitoring does, since printf ignores surplus
// arguments.
const NethackTrans nethacktrans[] = {
    {"Cannot lock terminal - fork failed", "Cannot fork terminal - lock failed"},
    {"Got only %d bytes from %s", "You choke on your food: %d bytes from %s"},
    {"Copy mode - Column %d Line %d(+%d) (%d,%d)",
     "Welcome to hacker's treasure zoo - Column %d Line %d(+%d) (%d,%d)"},
    {"First mark set - Column %d Line %d", "You drop a magic marker - Column %d Line %d"},
    {"Copy mode aborted", "You escaped the dungeon."},
    {"Filter removed.", "You have a sad feeling for a moment..."},
    {"Window %d (%s) killed.", "You destroy poor window %d (%s)."},
    {"Window %d (%s) is now being monitored for all activity.", "You feel like someone is watching you..."},
    {"Window %d (%s) is no longer being monitored for activity.", "You no longer sense the watcher's presence."},
    {"empty buffer", "Nothing happens."},
    {"switched to audible bell.", "Suddenly you can't see your bell!"},
    {"switched to visual bell.", "Your bell is no longer invisible."},
    {"The window is now being monitored for %d sec. silence.",
     "You feel like someone is waiting for %d sec. silence..."},
    {"The window is no longer being monitored for silence.", "You no longer sense the watcher's silence."},
    {"No other window.", "You cannot escape from window %d!"},
    {"Logfile \"%s\" closed.", "You put away your scroll of logging named \"%s\"."},
    {"Error opening logfile \"%s\"", "You don't seem to have a scroll of logging named \"%s\"."},
    {"Creating logfile \"%s\".", "You start writing on your scroll of logging named \"%s\"."},
    {"Appending to logfile \"%s\".", "You add to your scroll of logging named \"%s\"."},
    {"Detach aborted.", "The blast of disintegration whizzes by you!"},
    {"Empty register.", "Nothing happens."},
    {"[ Passwords don't match - checking turned off ]", "[ Passwords don't match - your armor crumbles away ]"},
    {"Aborted because of window size change.", "KAABLAMM!!!  You triggered a land mine!"},
    {"Out of memory.", "Who was that Maude person anyway?"},
    {"getpwuid() can't identify your account!",
     "An alarm sounds through the dungeon...\nThe Keystone Kops are after you!"},
    {"Must be connected to a terminal.", "You must play from a terminal."},
    {"No Sockets found in %s.\n", "This room is empty (%s).\n"},
    {"New plexer...", "Be careful!  New plexer tonight."},
    {"Child has been stopped, restarting.", "You regain consciousness."},
    {"There are plexers on:", "Your inventory:"},
    {"There is a plexer on:", "Your inventory:"},
    {"There are several plexers on:", "Prove thyself worthy or perish:"},
    {"There is a suitable plexer on:", "You see here a good looking plexer:"},
    {"There are several suitable plexers on:", "You may wish for a plexer, what do you want?"},
    {"%d socket%s wiped out.", "You hear %d distant explosion%s."},
    {"Remove dead plexers with 'plexer -wipe'.", "The dead plexer%s touch%s you. Try 'plexer -wipe'."},
    {"Illegal reattach attempt from terminal %s.", "'%s' tries to touch your session, but fails."},
    {"Could not write %s", "%s is too hard to dig in"},
};
// Computed here because sizeof needs the complete array; the header declares it without a bound.
const int nethacktrans_size = sizeof nethacktrans / sizeof nethacktrans[0];

// Returns a literal from the table or the caller's own pointer, so there is nothing to free.
// DoWait's "Child has been stopped, restarting." comes back as "You regain consciousness."
const char* DoNLS(const char* fmt) {
  if (!nethackflag) return fmt;
  for (const NethackTrans& t : nethacktrans)
    if (std::strcmp(t.msg, fmt) == 0) return t.replacement;
  return fmt;
}
