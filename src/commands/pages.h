// The pages that show key tables, displays and windows: the key-binding
// help page, the key-sequence binding pages, the displays page and the
// window list.  Each opens on the current layer and draws itself.
#pragma once

#include <string>

struct Action;
struct LayerFuncs;

extern const LayerFuncs HelpLf;
extern const LayerFuncs BindkeyLf;
extern const LayerFuncs DisplaysLf;

// The bindings of a key table; cls is the command class shown, null for
// the main table.
void display_help(const char* cls, Action* table);
// The bindings of a key-sequence table (umtab, dmtab or mmtab).
void display_bindkey(const char* title, Action* table);
// The entries of those pages: 0 .. KMAPSIZE - 1 the table's own key slots,
// then the user-defined sequences.  BindkeyEntry: the Action of entry i in
// the table, null when unbound.  BindkeyText: "key  [marker] -> " for it.
int BindkeyEntries();
Action* BindkeyEntry(Action* table, int i);
std::string BindkeyText(int i);
void display_displays();
// The window list; onblank first shows no window in the focused region,
// mru lists the windows most recently shown first.
void display_wlist(int onblank, int mru);

// The command and arguments of an Action at (x, y) of the current layer,
// cut with '$' at the layer's last column but one; passwords show as
// "****".
void AddAction(const Action* act, int x, int y);
// An argument as the pages show it: printable, quoted when it holds a
// blank, '' when empty.
std::string ShownArg(const char* a, int len);
// The whole command line of an Action in that form.
std::string ShownAction(const Action& a);
