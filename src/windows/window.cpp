#include "windows/window.h"

Window* windows = nullptr;
Window* wtab[MAXWIN] = {};
int maxwin = MAXWIN;

const NewWindow nwin_undef{};
NewWindow nwin_default{.first_number = 0,
                       .title = nullptr,
                       .args = nullptr,  // ShellArgs, filled in at start-up
                       .dir = nullptr,
                       .term = nullptr,  // plexerterm, filled in at start-up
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
NewWindow nwin_options{};

// Until window creation and teardown exist, killing a window releases its
// screen memory; the record itself stays with its owner.
void KillWindow(Window* win) {
  FreeAltScreen(win);
  ChangeWindowSize(win, 0, 0, 0);
}
