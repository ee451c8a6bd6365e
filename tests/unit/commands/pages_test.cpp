// The help and list pages on displays whose terminals are libvterm screens:
// what each page's first screen shows, its keys, and what happens to a page
// when its display, its window or its room goes away.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "acl/acls.h"
#include "commands/pages.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/server.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/help.h"
#include "display/redisplay.h"
#include "unit/commands/cmdtest.h"
#include "unit/display/fanout_fixture.h"
#include "vt/emulate.h"
#include "vt/notice.h"
#include "windows/window.h"
#include "windows/winlayer.h"
#include "windows/winselect.h"

namespace {

class PagesTest : public FanoutTest {
 protected:
  void SetUp() override {
    ResetSettings();
    FanoutTest::SetUp();
    rc_name = "";
    DefaultEsc = 1;
    DefaultMetaEsc = 'a';
    InitKeytab();
  }
  void TearDown() override {
    wins_.clear();
    for (auto* t : {&umtab, &dmtab, &mmtab})
      for (Action& a : *t) ClearAction(&a);
    FanoutTest::TearDown();
    ResetRegistries();
    ResetSettings();
  }
  // A window in the window table, with the given number and title.
  Window* AddWin(int number, const char* title, int cols = 80, int rows = 24) {
    wins_.push_back(std::make_unique<Registered>(cols, rows, number, title));
    return wins_.back()->win.w;
  }
  // The window goes as FreeWindow takes it off the displays.
  void DropWin(Window* w) {
    for (Display* d = displays; d; d = d->next)
      if (d->other == w) d->other = nullptr;
    for (auto it = wins_.begin(); it != wins_.end(); ++it)
      if ((*it)->win.w == w) {
        wins_.erase(it);
        WindowChanged(nullptr, 0);
        return;
      }
  }
  Display* Attach(Window* w, int cols = 80, int rows = 24) {
    Display* d = AddDisplay(cols, rows);
    if (!d) return nullptr;
    Show(d, d->focus_canvas, w);
    Settle();
    return d;
  }
  // A command line typed on d's colon line.
  static void Run(Display* d, const std::string& line) {
    Current(d);
    RunLine(line, 1024);
  }
  static void Keys(Display* d, const std::string& keys) {
    Current(d);
    std::string b = keys;
    char* p = b.data();
    int len = static_cast<int>(b.size());
    DoProcess(fore, &p, &len, nullptr);
  }
  static void Current(Display* d) {
    display = d;
    flayer = d->focus_canvas->layer;
    fore = d->fore;
  }
  std::vector<std::string> Screen(Display* d) {
    Settle();
    TermScreen* t = Term(d);
    std::vector<std::string> rows;
    for (int y = 0; y < t->rows(); y++) {
      std::string r = t->Row(y);
      while (!r.empty() && r.back() == ' ') r.pop_back();
      rows.push_back(r);
    }
    return rows;
  }
  // Rows first..first+n-1 of the screen.
  std::vector<std::string> Rows(Display* d, int first, int n) {
    std::vector<std::string> s = Screen(d);
    return std::vector<std::string>(s.begin() + first, s.begin() + first + n);
  }
  static std::string Message(Display* d) { return d->last_message ? d->last_message : ""; }
  static const LayerFuncs* Front(Display* d) { return d->focus_canvas->layer->funcs; }

  struct Registered {
    TestWin win;
    Registered(int cols, int rows, int number, const char* title) : win(cols, rows, 0, number, title) {
      wtab[number] = win.w;
    }
    ~Registered() { wtab[win.w->number] = nullptr; }
  };
  std::vector<std::unique_ptr<Registered>> wins_;
};

std::string Repeat(char c, int n) { return std::string(static_cast<size_t>(n), c); }

TEST_F(PagesTest, HelpPageOfACommandClass) {
  Window* w = AddWin(0, "sh");
  Display* d = Attach(w);
  ASSERT_TRUE(d);
  Run(d, "bind -c demo n next");
  Run(d, "bind -c demo ' ' next");
  Run(d, "bind -c demo \\201 other");
  Run(d, "bind -c demo ^P prev");
  Run(d, "bind -c demo s stuff \"a b\"");
  Run(d, "bind -c demo e stuff \"it's\"");
  Run(d, "bind -c demo S su bob secret");
  EXPECT_EQ(Message(d), "");
  Run(d, "help -c demo");
  ASSERT_EQ(Front(d), &HelpLf);
  // Three commands in the grid, the longest name "other" (5), the widest
  // key list " sp n" (5): columns of 10 with gaps of 1.  One blank line
  // before the bindings with arguments.
  std::vector<std::string> want(24);
  want[0] = Repeat(' ', 23) + "Plexer key bindings, page 1 of 1.";
  want[2] = Repeat(' ', 29) + "Command class: 'demo'";
  want[4] = "next  sp n other \\201 prev  ^P";
  want[6] = "S   su bob ****";
  want[7] = "e   stuff it's";
  want[8] = "s   stuff 'a b'";
  want[22] = Repeat(' ', 24) + "[Press Space or Return to end.]";
  EXPECT_EQ(Screen(d), want);
  EXPECT_EQ(Term(d)->Cursor().row, 23);
  // A redraw of the whole display draws the same page.
  display = d;
  Redisplay(0);
  EXPECT_EQ(Screen(d), want);
  Keys(d, " ");  // the last page: Space closes it
  EXPECT_EQ(Front(d), &WinLf);
  Settle();
  ExpectConsistent(w, "after the help page");
}

TEST_F(PagesTest, HelpPageOfTheMainTablePagesThrough) {
  Window* w = AddWin(0, "sh");
  Display* d = Attach(w);
  ASSERT_TRUE(d);
  Run(d, "help");
  ASSERT_EQ(Front(d), &HelpLf);
  std::vector<std::string> s = Screen(d);
  EXPECT_NE(s[0].find("Plexer key bindings, page 1 of "), std::string::npos) << s[0];
  EXPECT_NE(s[2].find("Command key:  ^A   Literal ^A:  a"), std::string::npos) << s[2];
  EXPECT_NE(s[22].find("[Press Space for next page; Return to end.]"), std::string::npos) << s[22];
  // Every page but the last says so; Space after the last one closes.
  int pages = 1;
  while (Front(d) == &HelpLf && pages < 20) {
    Keys(d, " ");
    if (Front(d) != &HelpLf) break;
    pages++;
    s = Screen(d);
    EXPECT_NE(s[0].find("page " + std::to_string(pages) + " of "), std::string::npos) << s[0];
  }
  EXPECT_GE(pages, 2);
  EXPECT_EQ(Front(d), &WinLf);
  // Return closes any page, the first one included.
  Run(d, "help");
  Keys(d, "x\r");
  EXPECT_EQ(Front(d), &WinLf);
  Settle();
  ExpectConsistent(w, "after Return");
}

TEST_F(PagesTest, CopyrightPageFirstScreen) {
  Window* w = AddWin(0, "sh");
  Display* d = Attach(w);
  ASSERT_TRUE(d);
  Run(d, "license");
  ASSERT_EQ(Front(d), &CopyrightLf);
  std::vector<std::string> s = Screen(d);
  EXPECT_EQ(s[0], "");
  std::string v = std::string("plexer version ") + version;
  while (!v.empty() && v.back() == ' ') v.pop_back();
  EXPECT_EQ(s[1], v);
  EXPECT_EQ(s[2], "");
  EXPECT_EQ(s[3], "Copyright (c) 2026 the plexer developers");
  EXPECT_EQ(s[5].rfind("plexer is free software under the MIT License.", 0), 0u) << s[5];
  EXPECT_EQ(s[22], Repeat(' ', 18) + "[Press Space for next page; Return to end.]");
  EXPECT_EQ(Term(d)->Cursor().row, 23);
  Keys(d, "\n");
  EXPECT_EQ(Front(d), &WinLf);
}

// The words of the terms, %v put in, as a list.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text) {
    if (c == ' ' || c == '\n') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// On any size the pages show every word once, in order, none split unless
// it is wider than the page, and no row reaches the last two columns with
// more than one word.
TEST_F(PagesTest, CopyrightPagesKeepEveryWordWhole) {
  std::string terms = cpmsg;
  terms.replace(terms.find("%v"), 2, version);
  const std::vector<std::string> want = Words(terms);
  struct Size {
    int cols, rows;
  };
  for (Size sz : {Size{80, 24}, Size{30, 9}, Size{10, 5}}) {
    SCOPED_TRACE(std::to_string(sz.cols) + "x" + std::to_string(sz.rows));
    Window* w = AddWin(0, "sh", sz.cols, sz.rows);
    Display* d = Attach(w, sz.cols, sz.rows);
    ASSERT_TRUE(d);
    Run(d, "license");
    ASSERT_EQ(Front(d), &CopyrightLf);
    std::vector<std::string> seen;
    for (int page = 0; page < 100 && Front(d) == &CopyrightLf; page++) {
      std::vector<std::string> s = Screen(d);
      for (int y = 0; y <= sz.rows - 4; y++) {
        std::vector<std::string> ws = Words(s[static_cast<size_t>(y)]);
        EXPECT_LE(static_cast<int>(s[static_cast<size_t>(y)].size()), sz.cols - (ws.size() > 1 ? 2 : 1))
            << "row " << y << ": " << s[static_cast<size_t>(y)];
        seen.insert(seen.end(), ws.begin(), ws.end());
      }
      Keys(d, " ");
    }
    EXPECT_EQ(Front(d), &WinLf);
    ASSERT_EQ(seen.size(), want.size());
    for (size_t i = 0; i < want.size(); i++) {
      if (static_cast<int>(want[i].size()) <= sz.cols - 1)
        EXPECT_EQ(seen[i], want[i]);
      else
        EXPECT_EQ(seen[i], want[i].substr(0, static_cast<size_t>(sz.cols - 1)));
    }
    display = d;
    FreeDisplay();
    disps_.back() = nullptr;
    DropWin(w);
  }
}

TEST_F(PagesTest, DisplaysPageFirstScreen) {
  Window* w = AddWin(2, "build");
  Display* d = Attach(w);
  ASSERT_TRUE(d);
  Run(d, "displays");
  ASSERT_EQ(Front(d), &DisplaysLf);
  std::vector<std::string> want(24);
  want[0] = "term-type   size         user interface           window";
  want[1] = "---------- ------- ---------- ----------------- ----------";
  char row[120];
  std::snprintf(row, sizeof row, "xterm-256c  80x24      tester@/dev/pts/test       2(build)      rwx");
  want[2] = row;
  want[22] = Repeat(' ', 19) + "[Press Space to refresh; Return to end.]";
  EXPECT_EQ(Screen(d), want);
  // Space refreshes: the write lock of another user shows.
  AclUser other;
  w->write_lock = 2;
  w->write_lock_user = &other;
  Keys(d, " ");
  EXPECT_EQ(Front(d), &DisplaysLf);
  EXPECT_EQ(Screen(d)[2].substr(50), "2(build)      Rvx");
  w->write_lock_user = d->user;
  Keys(d, " ");
  EXPECT_EQ(Screen(d)[2].substr(50), "2(build)      rWx");
  w->write_lock = 0;
  Keys(d, "\r");
  EXPECT_EQ(Front(d), &WinLf);
}

TEST_F(PagesTest, BindkeyPageFirstScreen) {
  Window* w = AddWin(0, "sh");
  Display* d = Attach(w);
  ASSERT_TRUE(d);
  Run(d, "bindkey -k kh stuff \"a b\"");
  Run(d, "bindkey -a -k ku stuff ''");
  Run(d, "bindkey -t ^Xx select 1");
  Run(d, "bindkey \\033 stuff \"it's here\"");
  Run(d, "bindkey -l");
  ASSERT_EQ(Front(d), &BindkeyLf);
  std::vector<std::string> want(24);
  want[0] = Repeat(' ', 24) + "User key bindings, page 1 of 1.";
  want[2] = "kh:                -> stuff 'a b'";
  want[3] = "ku:            [A] -> stuff ''";
  want[4] = "^Xx            [T] -> select 1";
  want[5] = "^[                 -> stuff \"it's here\"";
  want[22] = Repeat(' ', 24) + "[Press Space or Return to end.]";
  EXPECT_EQ(Screen(d), want);
  Keys(d, " ");
  EXPECT_EQ(Front(d), &WinLf);
}

// The default map has 63 bindings: four pages of 19 on 24 rows, numbered
// from 1, each going on where the last stopped.
TEST_F(PagesTest, BindkeyPagesOfTheDefaultMap) {
  Window* w = AddWin(0, "sh");
  Display* d = Attach(w);
  ASSERT_TRUE(d);
  Run(d, "bindkey -d -l");
  std::vector<std::string> rows;
  for (int page = 1; page <= 4; page++) {
    ASSERT_EQ(Front(d), &BindkeyLf) << "page " << page;
    std::vector<std::string> s = Screen(d);
    EXPECT_NE(s[0].find("Default key bindings, page " + std::to_string(page) + " of 4."), std::string::npos);
    EXPECT_NE(s[22].find(page < 4 ? "for next page;" : "Space or Return"), std::string::npos) << s[22];
    for (int y = 2; y < 21; y++)
      if (!s[static_cast<size_t>(y)].empty()) rows.push_back(s[static_cast<size_t>(y)]);
    Keys(d, " ");
  }
  EXPECT_EQ(Front(d), &WinLf);
  ASSERT_EQ(rows.size(), 63u);
  EXPECT_EQ(rows.front(), "k0:                -> stuff ^[[10~");
  EXPECT_EQ(rows.back(), "fe:            [A] -> stuff ^[OM");
}

// Long commands are cut with '$' before the last column.
TEST_F(PagesTest, BoundCommandsAreCutAtTheEdge) {
  Window* w = AddWin(0, "sh", 40, 12);
  Display* d = Attach(w, 40, 12);
  ASSERT_TRUE(d);
  Run(d, "bindkey -k k1 stuff abcdefghij klmnop");  // fits, no room for the next
  Run(d, "bindkey -k k2 stuff abcdefgh");           // fits
  Run(d, "bindkey -k k3 stuff abcdefghijklmnopq");  // cut
  Run(d, "bindkey -k k4 stuff abcdefghijk");        // one cell left: '$' alone
  Run(d, "bindkey -l");
  std::vector<std::string> s = Screen(d);
  EXPECT_EQ(s[2], "k1:                -> stuff abcdefghij$");
  EXPECT_EQ(s[3], "k2:                -> stuff abcdefgh");
  EXPECT_EQ(s[4], "k3:                -> stuff abcdefghij$");
  EXPECT_EQ(s[5], "k4:                -> stuff abcdefghij$");
  Keys(d, "\r");
  // Only bindings with arguments: an empty grid, then the list.
  Run(d, "bind -c narrow x stuff ab cd");
  Run(d, "bind -c narrow y stuff abcdefghijklmnopqrstuvwxyz0123");
  Run(d, "bind -c narrow z stuff abcdefghijklmnopqrstuvwxyz01 x");
  Run(d, "help -c narrow");
  s = Screen(d);
  EXPECT_EQ(s[2], Repeat(' ', 8) + "Command class: 'narrow'");
  EXPECT_EQ(s[3], "");
  EXPECT_EQ(s[4], "");
  EXPECT_EQ(s[5], "x   stuff ab cd");
  EXPECT_EQ(s[6], "y   stuff abcdefghijklmnopqrstuvwxyz01$");
  EXPECT_EQ(s[7], "z   stuff abcdefghijklmnopqrstuvwxyz01$");
}

// A key list stops growing at 249 characters; a list that leaves no room
// for a column closes the page again.
TEST_F(PagesTest, HelpPageKeyListLimits) {
  Window* w = AddWin(0, "sh", 300, 8);
  Display* d = Attach(w, 300, 8);
  ASSERT_TRUE(d);
  std::string keys;
  for (int k = 128; k < 256; k++) {
    char b[8];
    std::snprintf(b, sizeof b, "\\%03o", k);
    Run(d, std::string("bind -c many ") + b + " next");
    if (keys.size() < 249) keys += std::string(" ") + b;
  }
  Run(d, "help -c many");
  ASSERT_EQ(Front(d), &HelpLf);
  EXPECT_EQ(keys.size(), 250u);  // fifty keys
  EXPECT_EQ(Screen(d)[4], Repeat(' ', 19) + "next" + keys);
  Keys(d, "\r");
  display = d;
  FreeDisplay();
  disps_.back() = nullptr;
  DropWin(w);
  w = AddWin(0, "sh");
  d = Attach(w);
  ASSERT_TRUE(d);
  Run(d, "help -c many");  // 4 + 256 columns do not fit in 80
  EXPECT_EQ(Message(d), "Width too small");
  EXPECT_EQ(Front(d), &WinLf);
}

TEST_F(PagesTest, WindowlistArguments) {
  Window* w = AddWin(0, "sh");
  Display* d = Attach(w);
  ASSERT_TRUE(d);
  struct Case {
    const char* line;
    const char* msg;
  };
  const Case cases[] = {
      {"windowlist string", "windowlist string is '%3n %t%=%f'"},
      {"windowlist title", "windowlist title is 'Num Name%=Flags'"},
      {"windowlist title \"Nr Title\"", "windowlist title is 'Nr Title'"},
      {"windowlist -x", "usage: windowlist [-b] [string [string] | title [title]]"},
      {"windowlist -g", "usage: windowlist [-b] [string [string] | title [title]]"},
      {"windowlist -b -b", "usage: windowlist [-b] [string [string] | title [title]]"},
      {"help -x y", ": help: unknown option -x"},
      {"help -c nosuch", "Unknown command class 'nosuch'"},
  };
  MsgMinWait = 0;  // each message replaces the last at once
  for (const Case& c : cases) {
    Run(d, c.line);
    EXPECT_EQ(Message(d), c.msg) << c.line;
    EXPECT_EQ(Front(d), &WinLf) << c.line;
  }
  // -m and -b in either order.
  for (const char* line : {"windowlist -m -b", "windowlist -b -m"}) {
    Run(d, line);
    ASSERT_EQ(Front(d), &WListLf) << line;
    EXPECT_EQ(Screen(d)[0].rfind("Nr Title", 0), 0u);
    Keys(d, "\x1b");
    EXPECT_EQ(d->fore, w) << line;
  }
}

TEST_F(PagesTest, WindowListFirstScreen) {
  Window* w0 = AddWin(0, "zero");
  Window* w1 = AddWin(1, "one");
  AddWin(3, "three");
  Display* d = Attach(w1);
  ASSERT_TRUE(d);
  (void)w0;
  Run(d, "windowlist");
  ASSERT_EQ(Front(d), &WListLf);
  std::vector<std::string> want(24);
  want[0] = "Num Name" + Repeat(' ', 67) + "Flags";
  // Windows without a program carry the Z flag.
  want[2] = "  0 zero" + Repeat(' ', 71) + "Z";
  want[3] = "  1 one" + Repeat(' ', 72) + "Z";
  want[4] = "  3 three" + Repeat(' ', 70) + "Z";
  EXPECT_EQ(Screen(d), want);
  TermScreen* t = Term(d);
  for (int x : {0, 40, 79}) {
    EXPECT_FALSE(t->Cell(x, 2).attrs.reverse) << x;
    EXPECT_TRUE(t->Cell(x, 3).attrs.reverse) << x;
  }
  EXPECT_EQ(t->Cursor().row, 23);
  display = d;
  Redisplay(0);
  EXPECT_EQ(Screen(d), want);
  EXPECT_TRUE(t->Cell(40, 3).attrs.reverse);
}

// Keys move the selection through existing windows only; the list
// scrolls to keep it in view and Return brings the window to the front.
TEST_F(PagesTest, WindowListNavigation) {
  std::vector<Window*> ws;
  for (int n : {0, 2, 3, 5, 6, 7, 8, 9, 11}) ws.push_back(AddWin(n, ("w" + std::to_string(n)).c_str(), 20, 7));
  Display* d = Attach(ws[0], 20, 7);  // four list rows
  ASSERT_TRUE(d);
  Run(d, "windowlist string \"%3n %t\"");
  Run(d, "windowlist");
  struct Step {
    const char* keys;
    std::vector<std::string> rows;  // rows 2..5
    int selected;                   // row of the standout bar
  };
  const Step steps[] = {
      {"", {"  0 w0", "  2 w2", "  3 w3", "  5 w5"}, 2},
      {"j", {"  0 w0", "  2 w2", "  3 w3", "  5 w5"}, 3},
      {"4", {"  0 w0", "  2 w2", "  3 w3", "  5 w5"}, 3},  // no window 4
      {"5", {"  0 w0", "  2 w2", "  3 w3", "  5 w5"}, 5},
      {"j", {"  2 w2", "  3 w3", "  5 w5", "  6 w6"}, 5},
      {"\x06", {"  7 w7", "  8 w8", "  9 w9", " 11 w11"}, 5},
      {"k", {"  7 w7", "  8 w8", "  9 w9", " 11 w11"}, 4},
      {"\x02", {"  5 w5", "  6 w6", "  7 w7", "  8 w8"}, 2},
      {"\x85", {"  7 w7", "  8 w8", "  9 w9", " 11 w11"}, 5},
      {"\x81", {"  0 w0", "  2 w2", "  3 w3", "  5 w5"}, 2},
      {"\x04", {"  3 w3", "  5 w5", "  6 w6", "  7 w7"}, 2},
      {"\x90\x8e\x8e", {"  2 w2", "  3 w3", "  5 w5", "  6 w6"}, 4},
  };
  TermScreen* t = Term(d);
  for (const Step& st : steps) {
    SCOPED_TRACE(Visible(st.keys));
    Keys(d, st.keys);
    ASSERT_EQ(Front(d), &WListLf);
    EXPECT_EQ(Rows(d, 2, 4), st.rows);
    for (int y = 2; y < 6; y++) EXPECT_EQ(t->Cell(0, y).attrs.reverse, y == st.selected) << "row " << y;
  }
  Keys(d, "\r");  // window 5
  EXPECT_EQ(Front(d), &WinLf);
  EXPECT_EQ(d->fore, ws[3]);
  Settle();
  ExpectConsistent(ws[3], "after choosing from the list");
}

TEST_F(PagesTest, WindowListChoosingTheWindowInFront) {
  Window* w0 = AddWin(0, "zero");
  AddWin(1, "one");
  Display* d = Attach(w0);
  ASSERT_TRUE(d);
  Run(d, "windowlist");
  Keys(d, " ");
  EXPECT_EQ(Front(d), &WinLf);
  EXPECT_EQ(Message(d), "This IS window 0 (zero).");
  Settle();
  ExpectConsistent(w0, "after the list closed over its own window");
}

// -b shows no window behind the list; Escape goes back to the one shown
// before, or to another one when that has gone.
TEST_F(PagesTest, WindowListOnBlankAndEscape) {
  Window* w0 = AddWin(0, "zero");
  Window* w1 = AddWin(1, "one");
  Display* d = Attach(w0);
  ASSERT_TRUE(d);
  Run(d, "windowlist string \"%3n %t\"");
  Run(d, "windowlist -b");
  ASSERT_EQ(Front(d), &WListLf);
  EXPECT_EQ(d->fore, nullptr);
  Settle();
  EXPECT_TRUE(Term(d)->Cell(0, 2).attrs.reverse);  // the window shown before
  Keys(d, "j\x1b");
  EXPECT_EQ(Front(d), &WinLf);
  EXPECT_EQ(d->fore, w0);
  Run(d, "windowlist -b");
  DropWin(w0);
  EXPECT_EQ(Rows(d, 2, 2), (std::vector<std::string>{"  1 one", ""}));
  Keys(d, "\x07");
  EXPECT_EQ(d->fore, w1);
  Settle();
  ExpectConsistent(w1, "after escaping from a list whose window went");
}

// Windows opening, closing and changing title while the list is shown.
TEST_F(PagesTest, WindowListFollowsTheWindows) {
  Window* w0 = AddWin(0, "zero");
  Window* w2 = AddWin(2, "two");
  Display* d = Attach(w0);
  ASSERT_TRUE(d);
  Run(d, "windowlist string \"%3n %t\"");
  Run(d, "windowlist");
  Keys(d, "2");
  Window* w5 = AddWin(5, "five");
  WindowChanged(nullptr, 0);
  EXPECT_EQ(Rows(d, 2, 3), (std::vector<std::string>{"  0 zero", "  2 two", "  5 five"}));
  w5->title = const_cast<char*>("renamed");
  WindowChanged(w5, 't');
  EXPECT_EQ(Rows(d, 4, 1), std::vector<std::string>{"  5 renamed"});
  DropWin(w2);  // the selected window: the next higher number takes over
  EXPECT_EQ(Rows(d, 2, 3), (std::vector<std::string>{"  0 zero", "  5 renamed", ""}));
  EXPECT_TRUE(Term(d)->Cell(0, 3).attrs.reverse);
  DropWin(w5);  // none higher: the highest one
  Settle();
  EXPECT_TRUE(Term(d)->Cell(0, 2).attrs.reverse);
  Keys(d, "\r");
  EXPECT_EQ(Front(d), &WinLf);
  EXPECT_EQ(Message(d), "This IS window 0 (zero).");
}

// -m lists the windows most recently shown first and follows the order.
TEST_F(PagesTest, WindowListInMostRecentOrder) {
  Window* w0 = AddWin(0, "zero");
  Window* w1 = AddWin(1, "one");
  AddWin(2, "two");
  Display* d = AddDisplay(80, 24);
  ASSERT_TRUE(d);
  Run(d, "windowlist string \"%3n %t\"");
  Run(d, "split");
  Show(d, d->canvas_list->next, w1);
  Show(d, d->canvas_list, w0);  // the focused region: window 0 comes first
  Settle();
  Run(d, "windowlist -m");
  ASSERT_EQ(Front(d), &WListLf);
  EXPECT_EQ(Rows(d, 2, 3), (std::vector<std::string>{"  0 zero", "  2 two", "  1 one"}));
  // The other region takes window 2, which moves to the front.
  display = d;
  SetFocusCanvas(d->canvas_list->next);
  SetForeWindow(wtab[2]);
  EXPECT_EQ(Rows(d, 2, 3), (std::vector<std::string>{"  2 two", "  0 zero", "  1 one"}));
  EXPECT_TRUE(Term(d)->Cell(0, 3).attrs.reverse);  // still window 0
}

// Pages need room; without it they tell so and nothing opens.
TEST_F(PagesTest, DisplaysTooSmallForAPage) {
  struct Case {
    int cols, rows;
    const char* cmd;
    const char* msg;
  };
  const Case cases[] = {
      {80, 5, "help", "Window height too small for help page"},
      {10, 24, "help", "Width too small"},
      {9, 24, "license", "Window size too small for copyright page"},
      {80, 4, "license", "Window size too small for copyright page"},
      {9, 24, "displays", "Window size too small for displays page"},
      {80, 4, "displays", "Window size too small for displays page"},
      {9, 24, "windowlist", "Window size too small for window list page"},
      {80, 4, "windowlist -b", "Window size too small for window list page"},
      {80, 5, "bindkey -l", "Window height too small for bindkey page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cmd) + " on " + std::to_string(c.cols) + "x" + std::to_string(c.rows));
    Window* w = AddWin(0, "sh", c.cols, c.rows);
    Display* d = Attach(w, c.cols, c.rows);
    ASSERT_TRUE(d);
    Run(d, c.cmd);
    EXPECT_EQ(Message(d), std::string(c.msg).substr(0, static_cast<size_t>(c.cols)));
    EXPECT_EQ(d->focus_canvas->layer->next, nullptr);
    EXPECT_EQ(d->fore, w);
    display = d;
    FreeDisplay();
    disps_.back() = nullptr;
    DropWin(w);
  }
  // The smallest sizes each page allows.
  const Case fits[] = {{10, 6, "help -c tiny", nullptr}, {10, 5, "license", nullptr},
                       {10, 5, "displays", nullptr},     {10, 5, "windowlist", nullptr},
                       {10, 6, "bindkey -l", nullptr}};
  for (const Case& c : fits) {
    SCOPED_TRACE(c.cmd);
    Window* w = AddWin(0, "sh", c.cols, c.rows);
    Display* d = Attach(w, c.cols, c.rows);
    ASSERT_TRUE(d);
    if (std::strcmp(c.cmd, "help -c tiny") == 0) Run(d, "bind -c tiny x next");
    Run(d, c.cmd);
    EXPECT_NE(d->focus_canvas->layer->next, nullptr);
    std::vector<std::string> s = Screen(d);
    EXPECT_FALSE(s[static_cast<size_t>(c.rows - 2)].empty() && std::string(c.cmd) != "windowlist") << c.cmd;
    Keys(d, "\r");
    EXPECT_EQ(d->focus_canvas->layer->next, nullptr);
    display = d;
    FreeDisplay();
    disps_.back() = nullptr;
    DropWin(w);
  }
}

// A window list on a blank region follows the region's size down to
// 10x5; other pages, and the list below that size, close.
TEST_F(PagesTest, SizeChangesUnderAPage) {
  Window* w0 = AddWin(0, "zero");
  AddWin(1, "one");
  Display* d = Attach(w0);
  ASSERT_TRUE(d);
  Run(d, "windowlist string \"%3n %t\"");
  Run(d, "windowlist -b");
  Keys(d, "j");
  display = d;
  ResizeLayer(d->focus_canvas->layer, 40, 6, nullptr);
  ASSERT_EQ(Front(d), &WListLf);
  EXPECT_EQ(d->focus_canvas->layer->height, 6);
  Settle();
  EXPECT_TRUE(Term(d)->Cell(0, 3).attrs.reverse);  // still window 1
  EXPECT_EQ(Rows(d, 2, 2), (std::vector<std::string>{"  0 zero", "  1 one"}));
  display = d;
  ResizeLayer(d->focus_canvas->layer, 9, 6, nullptr);
  EXPECT_EQ(d->focus_canvas->layer->next, nullptr);
  EXPECT_EQ(d->focus_canvas->layer->width, 9);
  EXPECT_EQ(Message(d), "Aborted because of window size change.");
  d->last_message[0] = 0;
  display = d;
  ResizeLayer(d->focus_canvas->layer, 80, 24, nullptr);
  SwitchWindow(0);
  Run(d, "help");
  ASSERT_EQ(Front(d), &HelpLf);
  display = d;
  ResizeLayer(d->focus_canvas->layer, 60, 20, nullptr);
  EXPECT_EQ(Front(d), &WinLf);
  EXPECT_EQ(Message(d).rfind("Aborted because of window size change.", 0), 0u);
  Settle();
  ExpectConsistent(w0, "after the help page was closed by the size change");
}

// A page that loses its display or its window goes with it.
TEST_F(PagesTest, PagesGoWithTheirDisplayOrWindow) {
  for (const char* cmd : {"help", "license", "displays", "windowlist", "windowlist -b", "bindkey -l"}) {
    SCOPED_TRACE(cmd);
    Window* w = AddWin(0, "sh");
    Window* v = AddWin(1, "other");
    Display* d = Attach(w);
    ASSERT_TRUE(d);
    Display* e = Attach(w);
    ASSERT_TRUE(e);
    Run(d, cmd);
    Run(e, cmd);
    ASSERT_NE(d->focus_canvas->layer->next, nullptr);
    display = d;
    FreeDisplay();  // d goes with its page
    disps_[disps_.size() - 2] = nullptr;
    WindowChanged(nullptr, 0);
    if (std::strcmp(cmd, "windowlist -b") != 0) {
      DropWin(w);  // e's page goes with the window below it
      EXPECT_EQ(e->focus_canvas->layer->next, nullptr);
    } else {
      DropWin(w);
      Keys(e, "\r");
    }
    Settle();
    EXPECT_EQ(e->focus_canvas->layer->next, nullptr);
    display = e;
    FreeDisplay();
    disps_.back() = nullptr;
    DropWin(v);
  }
}

// Bound commands as the pages show them: passwords masked, arguments
// quoted where they hold blanks.
TEST(ShownActions, PasswordsMaskedAndArgumentsQuoted) {
  Action a;
  char bob[] = "bob", pw[] = "pw one";
  char* args[] = {bob, pw, pw, nullptr};
  SaveAction(&a, RC_SU, args, nullptr);
  EXPECT_EQ(ShownAction(a), "su bob **** ****");
  ClearAction(&a);
  char* pargs[] = {pw, nullptr};
  SaveAction(&a, RC_PASSWORD, pargs, nullptr);
  EXPECT_EQ(ShownAction(a), "password ****");
  ClearAction(&a);
  char empty[] = "", both[] = "it's a", plain[] = "x";
  char* sargs[] = {empty, both, plain, nullptr};
  SaveAction(&a, RC_STUFF, sargs, nullptr);
  EXPECT_EQ(ShownAction(a), "stuff '' \"it's a\" x");
  ClearAction(&a);
}

}  // namespace
