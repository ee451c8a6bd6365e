// The help and list pages from the user's side: opening them with their
// keys, paging, choosing from the window list, and the list following the
// windows while it is shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session.h"
#include "shell.h"

namespace {

class Pages : public e2e::ShellTest {
 protected:
  void StartSession(std::vector<std::string> args = {"/bin/sh"}) {
    args.insert(args.begin(), PLEXER_BIN);
    ASSERT_TRUE(s.Start(args));
  }
  // A new window running the shell, told its number.
  void NewWindow(const std::string& title) {
    Cmd("c");
    ASSERT_TRUE(s.WaitFor([&] { return s.Row(0) == "$"; }, "a fresh window"));
    Colon("title " + title);
  }
  bool ListRows(const std::vector<std::string>& rows) {
    return s.WaitFor(
        [&] {
          if (s.Row(0).rfind("Num Name", 0) != 0) return false;
          for (size_t i = 0; i < rows.size(); i++)
            if (s.Row(static_cast<int>(i) + 2).rfind(rows[i], 0) != 0) return false;
          return s.Row(static_cast<int>(rows.size()) + 2).empty();
        },
        "the window list");
  }
  int Selected() const {
    for (int y = 2; y < s.Rows(); y++)
      if (s.CellAt(0, y).reverse) return y - 2;
    return -1;
  }
};

TEST_F(Pages, WindowListNavigationAndSelection) {
  StartSession();
  ASSERT_TRUE(s.WaitForText("$ "));
  Colon("title zero");
  NewWindow("one");
  NewWindow("two");
  s.Type("echo in-$WINDOW\r");
  ASSERT_TRUE(s.WaitForText("in-2"));
  Cmd("\"");
  ASSERT_TRUE(ListRows({"  0 zero", "  1 one", "  2 two"}));
  EXPECT_EQ(Selected(), 2);
  EXPECT_FALSE(s.HasText("in-2"));  // nothing is shown behind the list
  s.TypeKey("Up");  // arrows come through the copy-mode key map
  EXPECT_TRUE(s.WaitFor([&] { return Selected() == 1; }, "the selection on window 1"));
  s.Type("k");
  EXPECT_TRUE(s.WaitFor([&] { return Selected() == 0; }, "the selection on window 0"));
  s.Type("\r");
  EXPECT_TRUE(s.WaitFor([&] { return s.Row(0).rfind("Num Name", 0) != 0; }, "the list closed"));
  s.Type("echo now-$WINDOW\r");
  EXPECT_TRUE(s.WaitForText("now-0"));
  // The mru list: window 0 first, then 2, which was shown before it.
  Colon("windowlist -m");
  ASSERT_TRUE(ListRows({"  0 zero", "  2 two", "  1 one"}));
  s.Type("j ");
  EXPECT_TRUE(s.WaitForText("in-2"));
  // Escape after -b goes back to the window shown before.
  Cmd("\"");
  ASSERT_TRUE(ListRows({"  0 zero", "  1 one", "  2 two"}));
  s.Type("0\x1b");
  EXPECT_TRUE(s.WaitForText("in-2"));
}

TEST_F(Pages, WindowClosingWhileTheListIsOpen) {
  StartSession();
  ASSERT_TRUE(s.WaitForText("$ "));
  Colon("title zero");
  NewWindow("one");
  NewWindow("two");
  Colon("split");
  Colon("focus");
  Colon("select 1");
  Colon("focus");
  // The top region lists; the bottom one shows window 1, which ends.
  Colon("windowlist");
  ASSERT_TRUE(s.WaitFor([&] { return s.HasText("  1 one") && s.HasText("  2 two"); }, "the list"));
  Colon("focus");
  s.Type("exit\r");
  EXPECT_TRUE(s.WaitFor([&] { return !s.HasText("  1 one") && s.HasText("  2 two"); }, "the list without 1"));
  // A title change shows at once.
  Colon("focus");
  Colon("at 2 title renamed");
  EXPECT_TRUE(s.WaitForText("  2 renamed"));
  s.Type("\x1b");
  EXPECT_TRUE(s.WaitFor([&] { return !s.HasText("Num Name"); }, "the list closed"));
}

// The pages behind their keys: help, copying terms, displays.
TEST_F(Pages, PagesOpenAndCloseWithTheirKeys) {
  StartSession();
  ASSERT_TRUE(s.WaitForText("$ "));
  s.Type("echo xyzzy\r");
  ASSERT_TRUE(s.WaitForText("xyzzy"));
  struct Case {
    const char* key;
    const char* first_row;
    const char* footer;
  };
  const Case cases[] = {
      {"?", "Plexer key bindings, page 1 of ", "[Press Space for next page; Return to end.]"},
      {",", "", "[Press Space for next page; Return to end.]"},
      {"*", "term-type   size         user interface           window", "[Press Space to refresh; Return to end.]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    Cmd(c.key);
    EXPECT_TRUE(s.WaitFor([&] { return s.Row(22).find(c.footer) != std::string::npos; }, "the page"));
    EXPECT_NE(s.Row(0).find(c.first_row), std::string::npos);
    EXPECT_FALSE(s.HasText("xyzzy"));
    s.Type("\r");
    EXPECT_TRUE(s.WaitForText("xyzzy"));
  }
  // Space pages through the copying terms and closes after the last.
  Cmd(",");
  ASSERT_TRUE(s.WaitForText("plexer version"));
  s.Type(" ");
  EXPECT_TRUE(s.WaitForText("[Press Space or Return to end.]"));
  s.Type(" ");
  EXPECT_TRUE(s.WaitForText("xyzzy"));
  // A page over a window whose program ends goes with the window.
  Cmd("c");
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(0) == "$"; }, "a second window"));
  Cmd("?");
  ASSERT_TRUE(s.WaitForText("Plexer key bindings"));
  Colon("kill");
  EXPECT_TRUE(s.WaitForText("xyzzy"));
  s.Type("echo alive\r");
  EXPECT_TRUE(s.WaitForText("alive"));
}

// A page open while its display detaches stays with the window and is
// shown again, whole, on the next attach; -p = opens the window list.
TEST_F(Pages, DetachWithAPageOpen) {
  StartSession();
  ASSERT_TRUE(s.WaitForText("$ "));
  Colon("title zero");
  Cmd("?");
  ASSERT_TRUE(s.WaitForText("Plexer key bindings, page 1 of"));
  Cmd("d");
  ASSERT_TRUE(s.WaitForText("[detached]"));
  EXPECT_EQ(s.WaitExit(), 0);
  auto t = s.NewTerminal({.env = e2e::kShellEnv});
  ASSERT_TRUE(t->Start({PLEXER_BIN, "-r"}));
  EXPECT_TRUE(t->WaitForText("Plexer key bindings, page 1 of"));
  EXPECT_TRUE(t->WaitForText("[Press Space for next page; Return to end.]"));
  t->Type("\r");
  EXPECT_TRUE(t->WaitFor([&] { return !t->HasText("Plexer key bindings"); }, "the page closed"));
  t->Type("\x01" "d");
  ASSERT_TRUE(t->WaitForText("[detached]"));
  auto u = s.NewTerminal({.env = e2e::kShellEnv});
  ASSERT_TRUE(u->Start({PLEXER_BIN, "-r", "-p", "="}));
  EXPECT_TRUE(u->WaitFor([&] { return u->Row(0).rfind("Num Name", 0) == 0 && u->Row(2).rfind("  0 zero", 0) == 0; },
                         "the window list"));
  u->Type("\r");
  u->Type("echo back\r");
  EXPECT_TRUE(u->WaitForText("back"));
  u->Type("\x01" "d");
  EXPECT_TRUE(u->WaitForText("[detached]"));
}

// A plain start shows the copying terms; any argument leaves them out.
TEST_F(Pages, StartupMessage) {
  StartSession({});
  EXPECT_TRUE(s.WaitForText("Copyright (c) 2026 the plexer developers"));
  EXPECT_TRUE(s.WaitForText("[Press Space for next page; Return to end.]"));
  s.Type("\r");
  EXPECT_TRUE(s.WaitFor([&] { return !s.HasText("Copyright"); }, "the page closed"));
}

}  // namespace
