// Window commands and the line input from the user's side: creating,
// switching, renaming and killing windows, the colon line and its history,
// one-key confirmations, and dead windows.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "session.h"
#include "shell.h"

namespace {

class WindowCommands : public e2e::ShellTest {
 protected:
  // Whether a program of that name runs in the sandbox.
  bool Running(const std::string& name) const {
    for (pid_t pid : s.Processes()) {
      std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r");
      if (!f) continue;
      char comm[64] = {};
      bool match = std::fgets(comm, sizeof comm, f) && std::string(comm) == name + "\n";
      std::fclose(f);
      if (match) return true;
    }
    return false;
  }
  // Shows the window list and waits for the entries in it, each "number
  // marks title"; a window with a login record has a '$' after its marks.
  bool ListShows(const std::vector<std::pair<std::string, std::string>>& entries) {
    Cmd("w");
    return s.WaitFor(
        [&] {
          for (const auto& [num, title] : entries)
            if (!s.HasText(num + " " + title) && !s.HasText(num + "$ " + title)) return false;
          return true;
        },
        "the window list");
  }
  // Runs echo in the current window's shell and waits for its output.
  void Echo(const std::string& word) {
    s.Type("echo " + word + "-$WINDOW\r");
    ASSERT_TRUE(s.WaitForText(word + "-"));
  }
};

TEST_F(WindowCommands, CreateSwitchAndListWindows) {
  StartSession();
  s.Type("echo zero-$WINDOW\r");
  ASSERT_TRUE(s.WaitForText("zero-0"));
  Cmd("c");
  ASSERT_TRUE(s.WaitFor([&] { return !s.HasText("zero-0") && s.HasText("$ "); }, "a fresh window"));
  s.Type("echo one-$WINDOW\r");
  ASSERT_TRUE(s.WaitForText("one-1"));
  EXPECT_TRUE(ListShows({{"0-", "sh"}, {"1*", "sh"}}));

  Cmd("n");
  EXPECT_TRUE(s.WaitForText("zero-0"));
  Cmd("p");
  EXPECT_TRUE(s.WaitForText("one-1"));
  Cmd("0");
  EXPECT_TRUE(s.WaitForText("zero-0"));
  Cmd("0");
  EXPECT_TRUE(s.WaitForText("This IS window 0 (sh)."));
  Cmd("\x01");  // the other window
  EXPECT_TRUE(s.WaitForText("one-1"));
  // The window list key opens the list page on the window shown before.
  Cmd("\"");
  EXPECT_TRUE(s.WaitFor([&] { return s.Row(0).rfind("Num Name", 0) == 0 && s.Row(3).rfind("  1 sh", 0) == 0; },
                        "the window list"));
  EXPECT_TRUE(s.CellAt(0, 3).reverse);
}

TEST_F(WindowCommands, SingleWindowAndUnusedNumbers) {
  StartSession();
  Cmd("n");
  EXPECT_TRUE(s.WaitForText("No other window."));
  Colon("select 7");
  EXPECT_TRUE(s.WaitFor([&] { return s.Row(s.Rows() - 1).rfind("0*", 0) == 0; }, "the window list"));
  Colon("select 45");
  EXPECT_TRUE(s.WaitFor([&] { return s.Row(s.Rows() - 1).rfind("0*", 0) == 0; }, "the window list"));
}

TEST_F(WindowCommands, TitleFromThePromptAppearsInTheListAndTheCaption) {
  StartSession();
  Colon("caption always \"cap %n %t\"");
  ASSERT_TRUE(s.WaitForText("cap 0 sh"));
  Cmd("A");
  ASSERT_TRUE(s.WaitForText("Set window's title to: sh"));
  EXPECT_TRUE(s.CellAt(0, s.Rows() - 1).reverse);  // the prompt stands out
  s.Type("\x15" "editor\r");
  // The caption shares the last row with messages: look before listing.
  EXPECT_TRUE(s.WaitForText("cap 0 editor"));
  EXPECT_TRUE(ListShows({{"0*", "editor"}}));
}

TEST_F(WindowCommands, KillAsksAndNKeepsTheWindow) {
  StartSession();
  Cmd("c");
  ASSERT_TRUE(s.WaitForText("$ "));
  Echo("second");
  Cmd("k");
  ASSERT_TRUE(s.WaitForText("Really kill this window [y/n]"));
  s.Type("n");
  // The answer is consumed: the shell never sees it.
  s.Type("echo still-$WINDOW\r");
  EXPECT_TRUE(s.WaitForText("still-1"));
  EXPECT_FALSE(s.HasText("necho"));
  Cmd("k");
  ASSERT_TRUE(s.WaitForText("Really kill this window [y/n]"));
  s.Type("y");
  EXPECT_TRUE(s.WaitForText("Window 1 (sh) killed."));
  s.Type("echo back-$WINDOW\r");
  EXPECT_TRUE(s.WaitForText("back-0"));
}

TEST_F(WindowCommands, KillingTheLastWindowEndsTheSession) {
  StartSession();
  Colon("kill");
  EXPECT_TRUE(s.WaitForText("[plexer is terminating]"));
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(WindowCommands, PlexerCommandMakesNumberedTitledWindows) {
  StartSession();
  Colon("plexer -t top -h 1000 5 /bin/sh");
  // Keys typed right after the command line would still go to window 0.
  ASSERT_TRUE(ListShows({{"5*", "top"}}));
  s.Type("echo in-$WINDOW\r");
  EXPECT_TRUE(s.WaitForText("in-5"));
  Cmd("i");
  EXPECT_TRUE(s.WaitForText("+1000 ")) << s.Dump();
  Colon("plexer 7:build /bin/sh");
  ASSERT_TRUE(ListShows({{"7*", "build"}}));
  s.Type("echo in-$WINDOW\r");
  EXPECT_TRUE(s.WaitForText("in-7"));
  EXPECT_TRUE(ListShows({{"0", "sh"}, {"5-", "top"}, {"7*", "build"}}));

  e2e::RunResult r = s.Run({PLEXER_BIN, "-X", "plexer", "-t", "far", "9", "/bin/sh"});
  EXPECT_EQ(r.status, 0) << r.output;
  ASSERT_TRUE(ListShows({{"9*", "far"}}));
  s.Type("echo in-$WINDOW\r");
  EXPECT_TRUE(s.WaitForText("in-9"));
}

TEST_F(WindowCommands, ColonLineRunsCommandsRecallsHistoryAndReportsErrors) {
  StartSession();
  Colon("title first");
  EXPECT_TRUE(ListShows({{"0*", "first"}}));
  Colon("nosuchcommand");
  EXPECT_TRUE(s.WaitForText("unknown command 'nosuchcommand'"));
  Cmd(":");
  ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, ":"));
  s.TypeKey("Up");
  EXPECT_TRUE(s.WaitForRow(s.Rows() - 1, ":nosuchcommand"));
  s.Type("\x15" "number 3\r");
  s.Type("echo now-$WINDOW\r");
  EXPECT_TRUE(s.WaitForText("now-0"));  // the environment keeps its number
  EXPECT_TRUE(ListShows({{"3*", "first"}}));
}

TEST_F(WindowCommands, BadArgumentsGetTheirMessages) {
  StartSession();
  struct Case {
    std::string line;
    std::string message;
    // The command still opens a window, whose redraw takes the message away
    // again at once: look for it in what reached the terminal.
    bool opens_window = false;
  };
  const std::vector<Case> cases = {
      {"next 1", "next: no arguments required"},
      {"select 1 2", "select: no or one argument required"},
      {"select nosuch", "select: invalid argument. Give window number or name."},
      {"monitor maybe", "monitor: invalid argument. Give 'on' or 'off'"},
      {"silence x", "silence: invalid argument. Give 'on' or 'off'"},
      {"scrollback lots", "scrollback: invalid argument. Give numeric argument."},
      {"charset ABCDEFG", "charset: string has illegal size."},
      {"charset BBBBx", "charset: illegal mapping number."},
      {"zombie abc", "zombie: one or two characters expected."},
      {"plexer -q", "key: plexer: invalid option -q.", true},
      {"plexer 77 /bin/sh", "key: illegal plexer number 77.", true},
      {"breaktype bogus", "bogus invalid, chose one of TIOCSBRK, TCSBRK or tcsendbreak"},
      {"logtstamp sideways", "usage: logtstamp [after [n]|string [str]|on|off]"},
      {"at", "at: at least two arguments required"},
      {"at 39# title x", "at [identifier][%|*|#] command [args]"},
      {"at nosuch title x", "at 'nosuch': no such window."},
  };
  for (const Case& c : cases) {
    const size_t mark = s.Output().size();
    Colon(c.line);
    if (c.opens_window)
      EXPECT_TRUE(s.WaitFor([&] { return s.Output().find(c.message, mark) != std::string::npos; }, c.message))
          << c.line;
    else
      EXPECT_TRUE(s.WaitForText(c.message)) << c.line;
  }
}

TEST_F(WindowCommands, NarrowRegionRefusesPrompts) {
  e2e::Session narrow({.cols = 12, .rows = 10, .env = e2e::kShellEnv});
  ASSERT_TRUE(narrow.Start({PLEXER_BIN, "/bin/sh"}));
  ASSERT_TRUE(narrow.WaitForText("$ "));
  narrow.Type("\x01" "A");
  // "Set window's title to: " is 23 columns; the region has 12.
  EXPECT_TRUE(narrow.WaitForText("Width 12 ch"));
  narrow.Type("x");
  // Nothing of it is an input: the key reaches the shell.
  EXPECT_TRUE(narrow.WaitForText("$ x"));
}

TEST_F(WindowCommands, DeadWindowsGoOrStayAsZombies) {
  StartSession();
  Cmd("c");
  ASSERT_TRUE(s.WaitForText("$ "));
  Echo("doomed");
  s.Type("exit\r");
  // Gone: window 0 shows again.
  EXPECT_TRUE(s.WaitFor([&] { return !s.HasText("doomed"); }, "window 1 gone")) << s.Dump();
  EXPECT_TRUE(ListShows({{"0*", "sh"}}));
  EXPECT_FALSE(s.HasText("1 sh") || s.HasText("1$ sh"));

  Colon("zombie qr");
  Cmd("c");
  Echo("undead");
  s.Type("exit 3\r");
  EXPECT_TRUE(s.WaitForText("=== Window terminated (")) << s.Dump();
  s.Type("r");
  EXPECT_TRUE(s.WaitForText("$ "));
  s.Type("echo alive-$WINDOW\r");
  EXPECT_TRUE(s.WaitForText("alive-1"));
}

}  // namespace

namespace {

class Confirmations : public WindowCommands {};

TEST_F(Confirmations, QuitAsksAndOnlyYEnds) {
  StartSession();
  Cmd("\x1c");
  ASSERT_TRUE(s.WaitForText("Really quit and kill all your windows [y/n]"));
  s.Type("n");
  Echo("kept");
  EXPECT_TRUE(s.WaitForText("kept-0"));
  Cmd("\x1c");
  ASSERT_TRUE(s.WaitForText("Really quit and kill all your windows [y/n]"));
  s.Type("Y");
  EXPECT_TRUE(s.WaitForText("[plexer is terminating]"));
  EXPECT_EQ(s.WaitExit(), 0);
}

TEST_F(Confirmations, PowDetachNeedsTheSameKeyAgain) {
  StartSession();
  Cmd("D");
  ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, "D"));
  s.Type("x");
  EXPECT_TRUE(s.WaitForText("Detach aborted."));
  Echo("still");
  EXPECT_TRUE(s.WaitForText("still-0"));
  Cmd("D");
  ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, "D"));
  s.Type("D");  // bound to pow_detach itself
  EXPECT_TRUE(s.WaitForText("[power detached]"));
}

TEST_F(Confirmations, DetachFromTheColonLineLeavesTheSessionReattachable) {
  StartSession();
  Echo("before");
  // Typed ahead after the command: the display is gone when they arrive.
  Cmd(":");
  ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, ":"));
  s.Type("detach\rxyz\x01" "w");
  EXPECT_TRUE(s.WaitForText("[detached]"));
  EXPECT_EQ(s.WaitExit(), 0);
  auto t = s.NewTerminal({.env = e2e::kShellEnv});
  ASSERT_TRUE(t->Start({PLEXER_BIN, "-r"}));
  EXPECT_TRUE(t->WaitForText("before-0"));
}

}  // namespace

namespace {

class Regions : public WindowCommands {};

TEST_F(Regions, PromptKeysStayInThePromptAndOutputMeanwhileShowsAfter) {
  StartSession();
  s.Type("read x; echo got-$x\r");
  Cmd(":");
  ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, ":"));
  // Typed into the prompt, not the shell; then the prompt is cancelled and
  // the shell gets its line.
  s.Type("abc\x07" "line\r");
  EXPECT_TRUE(s.WaitForText("got-line"));
  EXPECT_FALSE(s.HasText("got-abc"));

  // The program writes while a prompt is open.
  s.Type("sleep 1; echo late-output\r");
  ASSERT_TRUE(s.WaitFor([&] { return Running("sleep"); }, "sleep started"));
  Cmd(":");
  ASSERT_TRUE(s.WaitForRow(s.Rows() - 1, ":"));
  ASSERT_TRUE(s.WaitFor([&] { return !Running("sleep"); }, "sleep ended"));
  s.Type("\x07");
  EXPECT_TRUE(s.WaitForText("late-output"));
}

TEST_F(Regions, KillingAWindowShownInTwoRegionsReplacesItInBoth) {
  StartSession();
  Echo("zero");
  Cmd("c");
  Echo("one");
  Cmd("c");
  Echo("two");
  Colon("select 1");
  ASSERT_TRUE(s.WaitForText("one-1"));
  Colon("split");
  Cmd("\t");
  Colon("select 1");
  // Each region's caption names its window.
  ASSERT_TRUE(s.WaitFor([&] { return s.Row(11) == "  1 sh" && s.Row(23) == "  1 sh"; }, "window 1 twice"));
  Colon("kill");
  EXPECT_TRUE(s.WaitForText("Window 1 (sh) killed."));
  EXPECT_TRUE(s.WaitFor(
      [&] {
        std::string a = s.Row(11), b = s.Row(23);
        return a != b && (a == "  0 sh" || a == "  2 sh") && (b == "  0 sh" || b == "  2 sh");
      },
      "both regions replaced"));
}

TEST_F(Regions, SelectDashBlanksTheRegionAndOtherGoesBack) {
  StartSession();
  Echo("zero");
  Cmd("c");
  Echo("one");
  Cmd("-");
  EXPECT_TRUE(s.WaitFor([&] { return !s.HasText("one-1"); }, "a blank region"));
  Colon("select 0");
  EXPECT_TRUE(s.WaitForText("zero-0"));
  Colon("other");
  EXPECT_TRUE(s.WaitForText("one-1"));
}

TEST_F(Regions, AtRunsACommandInAnotherWindow) {
  StartSession();
  Echo("zero");
  Cmd("c");
  Echo("one");
  // Window 0 is shown nowhere, so no display hears of the run.
  Colon("at 0# title remote");
  EXPECT_TRUE(ListShows({{"0-", "remote"}, {"1*", "sh"}}));
  Colon("at 1# title here");
  EXPECT_TRUE(s.WaitForText("command from"));
  Colon("at he number 7");
  EXPECT_TRUE(ListShows({{"0-", "remote"}, {"7*", "here"}}));
}

}  // namespace
