/*
 * Checks the expansion of status line templates: percent escapes for time, windows, conditionals,
 * padding and renditions, and the helpers that build window lists and flags, parse colour
 * descriptions and put the result on a display. An expansion leaves its text in winmsg_buf and its
 * renditions in winmsg_rendpos, winmsg_rend and winmsg_numrend, so a test must look at these
 * before it expands again. The fixture fixes the clock, time zone, host name and three windows to
 * make the output predictable. Large tables cover the syntax, and separate tests cover limits,
 * nesting and the steps that use a finished message.
 */
#include "core/identity.h"
#include "core/winmsg.h"
#include "display/canvas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "acl/acls.h"
#include "commands/attrcolor.h"
#include "core/globals.h"
#include "core/sched.h"
#include "display/display.h"
#include "windows/loadav.h"
#include "display/layer.h"
#include "windows/window.h"

namespace {

constexpr int64_t kSunday0905 = 1797757507;  // 2026-12-20 09:05:07 UTC
EvTime fake_now{kSunday0905, 0};
EvTime FakeClock() { return fake_now; }

using Rends = std::vector<std::pair<int, int>>;  // position, value

std::string Result() { return winmsg_buf; }
// Copies the parallel global arrays into one list that can be compared. A value of -1 stands for a
// %{-}, which returns to the previous rendition.
Rends ResultRends() {
  Rends r;
  for (int i = 0; i < winmsg_numrend; i++) r.emplace_back(winmsg_rendpos[i], winmsg_rend[i]);
  return r;
}

// Three windows 0 "a", 1 "bb", 2 "ccc"; window 2's program has died.
class WinMsgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGlobals();
    SchedReset();
    // The expected hours are in UTC, so the time zone of the machine must not count; tzset makes
    // the C library read the new value.
    setenv("TZ", "UTC0", 1);
    tzset();
    fake_now = {kSunday0905, 0};
    SetSchedClock(FakeClock);
    std::snprintf(HostName, sizeof HostName, "%s", "myhst");
    const char* titles[] = {"a", "bb", "ccc"};
    for (int i = 0; i < 3; i++) {
      auto w = std::make_unique<Window>();
      w->number = i;
      w->title = w->title_buf;
      std::snprintf(w->title_buf, sizeof w->title_buf, "%s", titles[i]);
      // Windows 0 and 1 get made-up descriptor numbers that are never opened. The -1 of window 2
      // is what marks it as dead and gives it the flag Z.
      w->pty_fd = i == 2 ? -1 : 10 + i;
      w->layer.data = w.get();
      // win owns the windows, while wtab just borrows the pointers. Moving the unique_ptr into the
      // vector does not move the window itself.
      wtab[i] = w.get();
      win.push_back(std::move(w));
    }
    winmsg_numrend = 0;
  }
  void TearDown() override {
    for (auto& w : win) wtab[w->number] = nullptr;
    SetSchedClock(nullptr);
    SchedReset();
    ResetGlobals();
  }

  // Expands a template for window number w, or for none when w is negative. The rendition list is
  // emptied first, so that ResultRends shows this expansion alone, and the text is returned as a
  // copy that outlives the shared buffer.
  std::string Expand(const char* t, int w = -1, int width = 0, Event* ev = nullptr) {
    winmsg_numrend = 0;
    return MakeWinMsgEv(t, w < 0 ? nullptr : win[static_cast<size_t>(w)].get(), '%', width, ev, 0);
  }

  std::vector<std::unique_ptr<Window>> win;
  Display disp;
};

struct Case {
  const char* tmpl;
  int window;  // -1: none
  int width;
  bool with_display;  // display current, its window 1, its other window 0
  const char* want;
  Rends rends;
};

// The attribute sits in the second byte of a rendition value; ParseAttrColor returns the same
// 0x400 for "+b".
constexpr int kRev = 0x0800;   // "+r"
constexpr int kBold = 0x0400;  // "+b"

// Positions in rends count characters of the finished text. With "%-w%{+r}%n %t%{-}%+w" and window
// 1, the list before it, "0 a  ", has five characters, so reverse starts at 5 and ends at 9 after
// "1 bb". A conditional keeps its text only if an escape inside it counts as true: plain text
// alone does not, %F does for the focused window, and %n does even where %F fails.
const Case kCases[] = {
    // Time
    {"%c", 2, 0, false, " 9:05", {}},
    {"%0c", 2, 0, false, "09:05", {}},
    {"%C %0C", 2, 0, false, " 9:05 09:05", {}},
    {"%a %A", 2, 0, false, "am AM", {}},
    {"%d.%m.%y %Y", 2, 0, false, "20.12.26 2026", {}},
    {"%D %LD %M %LM", 2, 0, false, "Sun Sunday Dec December", {}},
    {"%s", 2, 0, false, "07", {}},
    // Window, host and literal text
    {"%n", 2, 0, false, "2", {}},
    {"%3n", 2, 0, false, "  2", {}},
    {"%3x", 2, 0, false, "  2x", {}},
    {"%n", -1, 0, false, "-", {}},
    {"%3n", -1, 0, false, " --", {}},
    {"%t|%H", 1, 0, false, "bb|myhst", {}},
    {"%t", -1, 0, false, "", {}},
    {"100%%", -1, 0, false, "100%", {}},
    {"a^Gb^^c^1", -1, 0, false, "a\007b^c1", {}},
    {"x%", -1, 0, false, "x", {}},
    {"x%5", -1, 0, false, "x", {}},
    {"x%+-0L", -1, 0, false, "x", {}},
    {"x^", -1, 0, false, "x", {}},
    {"a\177b", -1, 0, false, "ab", {}},
    {"a^@b^`c%{+b}", -1, 0, false, "abc", {{3, kBold}}},
    // Window lists
    {"%-w%{+r}%n %t%{-}%+w", 1, 0, false, "0 a  1 bb  2 ccc", {{5, kRev}, {9, -1}}},
    {"%-w%{+r}%n %t%{-}%+w", 0, 0, false, "0 a  1 bb  2 ccc", {{0, kRev}, {3, -1}}},
    {"%w", 1, 0, true, "0 a  1* bb  2 ccc", {}},
    {"%w", 2, 0, true, "0 a  1 bb  2* ccc", {}},
    {"%W", 1, 0, true, "0 a  2 ccc", {}},
    {"%Lw", 1, 0, true, "0- a  1* bb  2Z ccc", {}},
    {"%+Lw", 0, 0, true, "  1 bb  2Z ccc", {}},
    {"[%f]", 2, 0, false, "[Z]", {}},
    // Conditionals
    {"%?%F[x]%?", 1, 0, true, "[x]", {}},
    {"%?%F[x]%?", 2, 0, true, "", {}},
    {"%?%F[%n]%?", 2, 0, true, "[2]", {}},
    {"%?%Fyes%:no%?", 1, 0, true, "yes", {}},
    {"%?%Fyes%:no%?", 2, 0, true, "no", {}},
    {"%?%F%{+b}%?x", 2, 0, true, "x", {}},
    {"%?%F%{+b}%?x", 1, 0, true, "x", {{0, kBold}}},
    {"<%?%t%:none%?>", 1, 0, false, "<bb>", {}},
    {"<%?%t%:none%?>", -1, 0, false, "<none>", {}},
    {"<%?plain%?>", -1, 0, false, "<>", {}},
    {"<%?open %t", 1, 0, false, "<open bb", {}},
    {"<%?open", 1, 0, false, "<", {}},
    {"%?%n%:x%?%?%F%:y%?", 2, 0, false, "2y", {}},
    // Renditions
    {"%{= kw}a%{-}b", -1, 0, false, "ab", {{0, 0xf8ffff}, {1, -1}}},
    {"%{+z}x", -1, 0, false, "x", {}},
    {"ab%{+b", -1, 0, false, "ab", {}},
    {"%{foo", -1, 0, false, "", {}},
    // Padding and truncation
    {"%=%H", -1, 20, false, "               myhst", {}},
    {"%=%H", -1, 0, false, " myhst", {}},
    {"a%=b", -1, 10, false, "a        b", {}},
    {"%=a%=b%=", -1, 12, false, "   a   b    ", {}},
    {"ab%-5=cd", -1, 20, false, "ab             cd", {}},
    {"%50=x", -1, 20, false, "          x", {}},
    {"ab%0=cd", -1, 20, false, "cd", {}},
    {"ab%05=cd", -1, 0, false, "ab   cd", {}},
    {"abcdefghij%05<", -1, 0, false, "abcde", {}},
    {"abcdefghij%>%05<", -1, 0, false, "fghij", {}},
    {"abcdefghij%L>%05<", -1, 0, false, "...ij", {}},
    {"abcdefghij%05L<", -1, 0, false, "abcdefghij", {}},
    // L comes after the number; here it is the letter of an unknown escape.
    {"abcdefghij%L05<", -1, 0, false, "abcdefghij-05<", {}},
    {"abcdefghij%<", -1, 5, false, "abcde", {}},
    {"abcd%50>efghij%06<", -1, 0, false, "bcdefg", {}},
    {"abcdefghij%50<", -1, 6, false, "abc", {}},
    {"abcdefghij%{+b}klm%05<", -1, 0, false, "abcde", {{5, kBold}}},
    {"ab%{+b}cdefghij%>%05<", -1, 0, false, "fghij", {{0, kBold}}},
    {"%{+b}a%=%{-}b", -1, 10, false, "a        b", {{0, kBold}, {9, -1}}},
    {"ab%=cd%10=|", -1, 100, false, "ab      cd|", {}},
    // The padding moves the open conditional's start with the text.
    {"a%=%?b%{-}%<c", -1, 10, false, "a        ", {}},
    {"a%=%?b%{-}%n%<c", 1, 10, false, "a       b1c", {{9, -1}}},
    {"12345%=x%10=|", -1, 30, false, "123|", {}},
};

// Numbers before = and < are percentages of the width unless they begin with 0, which makes them
// columns. "ab%=cd%10=|" at width 100 pads to column 10, so four letters get six blanks;
// "ab%05=cd" pads to column 5 without a width. %> marks the place to keep in view when cutting:
// ten letters marked at their end and cut to 5 leave "fghij", and with L the first three of those
// become dots.
TEST_F(WinMsgTest, TemplateTable) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tmpl);
    // The display is cleared for each row, since an earlier row may have set it. With a display,
    // window 1 is shown with * and window 0 with -.
    display = nullptr;
    if (c.with_display) {
      disp.fore = win[1].get();
      disp.other = win[0].get();
      display = &disp;
    }
    EXPECT_EQ(Expand(c.tmpl, c.window, c.width), c.want);
    EXPECT_EQ(ResultRends(), c.rends);
  }
}

TEST_F(WinMsgTest, TwelveHourClockAndAfternoon) {
  fake_now = {1797726600, 0};  // 00:30
  // %C counts in twelve hours, so the hour after midnight is 12 and not 0; %c keeps 13 where %C
  // prints 1 with a leading blank.
  EXPECT_EQ(Expand("%C%a"), "12:30am");
  fake_now = {1797772020, 0};  // 13:07
  EXPECT_EQ(Expand("%C%A %c"), " 1:07PM 13:07");
}

TEST_F(WinMsgTest, RefreshIntervalIsTheShortestClockEscape) {
  struct {
    const char* tmpl;
    int refresh;
  } cases[] = {{"%t", 0}, {"%d", 3600}, {"%c%d", 60}, {"%d%s%c", 1}, {"%l", 60}, {"%D%M%y", 3600}};
  // The smallest interval in the template wins: "%c%d" has 60 and 3600 seconds and yields 60. Zero
  // means that nothing in the text depends on time.
  for (auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    Expand(c.tmpl, 0);
    EXPECT_EQ(winmsg_refresh, c.refresh);
  }
}

TEST_F(WinMsgTest, RefreshEventIsRetimedToTheNextChange) {
  Event ev;
  ev.type = EVENT_TIMEOUT;
  evenq(&ev);
  Expand("%c", 0, 0, &ev);
  // The event was queued, but the expansion takes it out and only sets its time; queuing it again
  // is left to the caller.
  EXPECT_EQ(ev.queued, 0);
  // At 9:05:07 the next change of %c is at 9:06:00, so dividing by 60, adding one and multiplying
  // again gives the minute to wait for. The extra 100000 microseconds put the expiry just after
  // the change.
  EXPECT_EQ(ev.timeout.tv_sec, (kSunday0905 / 60 + 1) * 60);
  EXPECT_EQ(ev.timeout.tv_usec, 100000);
  Expand("%c%s", 0, 0, &ev);
  EXPECT_EQ(ev.timeout.tv_sec, kSunday0905 + 1);
  Expand("%t", 0, 0, &ev);
  // A template without a clock escape clears the time left by the call before.
  EXPECT_EQ(ev.timeout.tv_sec, 0);
  EXPECT_EQ(ev.timeout.tv_usec, 0);
}

TEST_F(WinMsgTest, FocusMarksOnlyTheFocusedCaption) {
  Canvas focused, other;
  disp.focus_canvas = &focused;
  disp.fore = win[0].get();
  display = &disp;
  // Both captions show the same window on the same display. What tells them apart is the address
  // of the event passed in, which belongs to one canvas or the other.
  Expand("%?%F%{+b}%?", 0, 0, &focused.caption_event);
  EXPECT_EQ(ResultRends(), (Rends{{0, kBold}}));
  Expand("%?%F%{+b}%?", 0, 0, &other.caption_event);
  EXPECT_EQ(ResultRends(), Rends{});
  display = nullptr;
  Expand("%?%F%{+b}%?", 0);
  EXPECT_EQ(ResultRends(), Rends{});
}

TEST_F(WinMsgTest, LoadAverageOrQuestionMark) {
  EXPECT_EQ(Expand("%l"), "?");  // before the source is opened
  InitLoadav();
  std::string s = Expand("%l");
  ASSERT_FALSE(s.empty());
  // Whether a load average is available depends on the machine, so a question mark is accepted
  // unless a source was found.
  if (GetLoadav() > 0) {
    EXPECT_NE(s, "?");
  }
  if (s != "?") {
    double a = -1;
    EXPECT_EQ(std::sscanf(s.c_str(), "%lf", &a), 1) << s;
    EXPECT_GE(a, 0);
  }
  std::string fill(236, 'x');  // room of 19: no load shown
  EXPECT_EQ(Expand((fill + "%l").c_str()), fill + "?");
  // The flag is global and would carry over into tests that run later.
  loadok = 0;
}

TEST_F(WinMsgTest, OutputStopsAt255Characters) {
  std::string big(400, 'x');
  EXPECT_EQ(Expand(big.c_str()).size(), 255u);
  // Padding after text that is already too long must not push the result past the limit either.
  EXPECT_EQ(Expand((big + "%=").c_str(), -1, 400).size(), 255u);
  std::string near(250, 'y');
  // A text escape that does not fit produces nothing; time needs 4 free.
  win[0]->title = const_cast<char*>("longtitle");
  EXPECT_EQ(Expand((near + "%t").c_str(), 0), near);
  EXPECT_EQ(Expand((std::string(252, 'y') + "%c").c_str(), 0), std::string(252, 'y'));
  EXPECT_EQ(Expand((std::string(240, 'y') + "%3n").c_str(), 0), std::string(240, 'y') + "  0");
  // One digit would fit into the ten free places, but the number escape asks for more room than
  // that; with 15 free, as in the line above, it is printed.
  EXPECT_EQ(Expand((std::string(245, 'y') + "%n").c_str(), 0), std::string(245, 'y'));
}

// Fills the window table so that the list before the last window is far longer than the buffer.
// The list must start at window 0 and stop early, and the text after it must still find room.
TEST_F(WinMsgTest, WindowsBeforeAListThatDoesNotReachTheWindow) {
  std::vector<std::unique_ptr<Window>> more;
  for (int i = 3; i < MAXWIN; i++) {
    auto w = std::make_unique<Window>();
    w->number = i;
    w->title = w->title_buf;
    std::snprintf(w->title_buf, sizeof w->title_buf, "window-%d", i);
    w->pty_fd = 3;
    wtab[i] = w.get();
    more.push_back(std::move(w));
  }
  std::string before = Expand("%-w", -1);
  EXPECT_EQ(before, "");
  winmsg_numrend = 0;
  std::string s = MakeWinMsg("%-w|", more.back().get(), '%');
  EXPECT_EQ(s.substr(0, 10), "0 a  1 bb ") << s;
  EXPECT_EQ(s.back(), '|');
  EXPECT_EQ(s.find("window-39"), std::string::npos);
  // more is destroyed at the end of this body, and TearDown clears just the slots of the windows
  // in win.
  for (auto& w : more) wtab[w->number] = nullptr;
}

TEST_F(WinMsgTest, RenditionLimits) {
  std::string t;
  // Each rendition stands before one x, so entry i has position i. The ones beyond the limit are
  // dropped without disturbing those already stored.
  for (int i = 0; i < 20; i++) t += "%{+b}x";
  Expand(t.c_str());
  EXPECT_EQ(winmsg_numrend, MAXWINMSGREND);
  EXPECT_EQ(winmsg_rendpos[15], 15);
  std::string longrend(128, 'b');
  // With the plus sign the description has 129 characters and is ignored, yet its closing brace is
  // still found, so z is printed. The one with 127 characters below is accepted.
  EXPECT_EQ(Expand(("%{+" + longrend + "}z").c_str()), "z");
  EXPECT_EQ(winmsg_numrend, 0);
  std::string ok(126, 'b');
  Expand(("%{+" + ok + "}z").c_str());
  EXPECT_EQ(ResultRends(), (Rends{{0, kBold}}));
}

TEST_F(WinMsgTest, HardStatusIsANestedProgramText) {
  // In a program's own text the byte \005 introduces escapes, so "%n" stays as it is. The
  // renditions are shifted by the bracket in front: they land at 1 and 3.
  win[0]->hstatus = const_cast<char*>("\005{+b}hs\005{-} %n");
  EXPECT_EQ(Expand("[%h]", 0), "[hs %n]");
  EXPECT_EQ(ResultRends(), (Rends{{1, kBold}, {3, -1}}));
  // Control bytes a program sent never reach the terminal.
  win[0]->hstatus = const_cast<char*>("a\007b\033[31mc\233d\005\005e");
  EXPECT_EQ(Expand("%h", 0), "ab[31mcde");
  // The byte \201 lies in the range of the upper control characters. With encoding 8 it is kept as
  // part of a character, with encoding 0 it is dropped and \304 stays.
  win[0]->layer.encoding = 8;
  win[0]->hstatus = const_cast<char*>("x\304\201");
  EXPECT_EQ(Expand("%h", 0), "x\304\201");
  win[0]->layer.encoding = 0;
  EXPECT_EQ(Expand("%h", 0), "x\304");
  // Carets are plain in program texts.
  win[0]->hstatus = const_cast<char*>("^G");
  EXPECT_EQ(Expand("%h", 0), "^G");
}

TEST_F(WinMsgTest, TitleControlCharactersAreDropped) {
  // Just the control bytes disappear; the printable rest of the sequence stays in the text. The
  // window list has to filter titles in the same way as %t.
  win[0]->title = const_cast<char*>("x\033]0;evil\007y\177");
  EXPECT_EQ(Expand("%t", 0), "x]0;evily");
  EXPECT_EQ(Expand("%w", 0), "0 x]0;evily  1 bb  2 ccc");
}

TEST_F(WinMsgTest, NestingStopsAtDepthTen) {
  // The text refers to itself, so each level adds one letter and then expands the same text again
  // until the depth limit ends it.
  win[0]->hstatus = const_cast<char*>("a\005h");
  EXPECT_EQ(Expand("%h", 0), std::string(MAXWINMSGDEPTH, 'a'));
}

TEST_F(WinMsgTest, NestedExpansionsAreBudgeted) {
  // Four references per level would multiply at each depth, which the depth limit alone does not
  // contain. One count is shared by the whole expansion, so the number of letters equals the
  // budget.
  win[0]->hstatus = const_cast<char*>("x\005h\005h\005h\005h");
  EXPECT_EQ(Expand("%h", 0), std::string(MAXWINMSGNESTED, 'x'));
  win[0]->hstatus = const_cast<char*>("y");
  EXPECT_EQ(Expand("%h%h%h", 0), "yyy");  // a new call has a new budget
}

TEST_F(WinMsgTest, NestedTextThatDoesNotFitKeepsItsRenditions) {
  // Ten digits do not fit into the five free places, so the text is dropped, but the rendition in
  // front of them is kept at position 250.
  win[0]->hstatus = const_cast<char*>("\005{+b}0123456789");
  std::string t(250, 'x');
  EXPECT_EQ(Expand((t + "%h").c_str(), 0), t);
  EXPECT_EQ(ResultRends(), (Rends{{250, kBold}}));
}

TEST_F(WinMsgTest, NestedTruncationLeavesOuterRenditionsAlone) {
  // The octal escape ends after three digits, so this is \005 followed by "03<". The cut counts
  // from the start of the nested text: eight letters become three, and the ten outer digits are
  // untouched.
  win[0]->hstatus = const_cast<char*>("abcdefgh\00503<");
  EXPECT_EQ(Expand("%{+b}0123456789%h", 0), "0123456789abc");
  EXPECT_EQ(ResultRends(), (Rends{{0, kBold}}));
}

TEST_F(WinMsgTest, ContinuedRenditionList) {
  winmsg_rendpos[0] = 3;
  winmsg_rend[0] = kBold;
  // A negative count asks for the existing entries to be kept, here one, and new ones are added
  // after them. The test calls MakeWinMsgEv directly because Expand would set the count to zero.
  winmsg_numrend = -1;
  MakeWinMsgEv("a%{-}b", nullptr, '%', 0, nullptr, 0);
  EXPECT_EQ(ResultRends(), (Rends{{3, kBold}, {1, -1}}));
}

TEST_F(WinMsgTest, TemplateMayBeThePreviousResult) {
  Expand("%%t");
  EXPECT_EQ(Result(), "%t");
  // Template and output are the same buffer here, so the template must not be overwritten while it
  // is still being read.
  EXPECT_EQ(std::string(MakeWinMsg(winmsg_buf, win[1].get(), '%')), "bb");
}

TEST_F(WinMsgTest, FileNameSubstitutionsAreSanitised) {
  win[0]->title = const_cast<char*>("../../.bashrc");
  win[0]->hstatus = const_cast<char*>(".x/y\001");
  // Slashes in substituted text become underscores, and so does a dot at its very beginning; the
  // slash in the template itself stays. In the %w case the title comes after "0 ", so its first
  // dot is kept.
  EXPECT_EQ(std::string(MakeWinMsgName("logs/plexer.%t", win[0].get(), '%')), "logs/plexer._._.._.bashrc");
  EXPECT_EQ(std::string(MakeWinMsgName("%h-%n", win[0].get(), '%')), "_x_y-0");
  EXPECT_EQ(std::string(MakeWinMsgName("%w", win[0].get(), '%')), "0 .._.._.bashrc  1 bb  2 ccc");
  // Ordinary expansion is unchanged afterwards.
  EXPECT_EQ(std::string(MakeWinMsg("%t", win[0].get(), '%')), "../../.bashrc");
}

// The byte \177 marks a padding point and pad_expand replaces it by blanks up to the width,
// returning the new length. Blanks that do not divide evenly go to the right: five around one
// letter become two and three. A point gets at least one blank even when the width is already used
// up, and text without points keeps its length.
TEST(PadExpand, DistributesFromTheRight) {
  struct {
    const char* in;
    int width;
    const char* want;
  } cases[] = {
      {"a\177b", 6, "a    b"},
      {"\177a\177", 6, "  a   "},
      {"\177\177\177", 10, "          "},
      {"ab\177", 2, "ab "},
      {"ab", 10, "ab"},
  };
  for (auto& c : cases) {
    char buf[MAXWINMSG];
    std::snprintf(buf, sizeof buf, "%s", c.in);
    winmsg_numrend = 0;
    int n = static_cast<int>(std::strlen(buf));
    int end = pad_expand(buf, n, 3, c.width);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(end)), c.want) << c.in;
  }
  char buf[MAXWINMSG] = "a\177b\177c";
  // Three letters in nine columns leave six blanks, three for each point. A rendition at the first
  // point stays at 1, the one on b moves from 2 to 4, and the one at the end from 5 to 9.
  winmsg_numrend = 3;
  winmsg_rendpos[0] = 1;  // at the first point
  winmsg_rendpos[1] = 2;  // after it
  winmsg_rendpos[2] = 5;  // at the end
  EXPECT_EQ(pad_expand(buf, 5, 2, 9), 9);
  EXPECT_STREQ(buf, "a   b   c");
  EXPECT_EQ(winmsg_rendpos[0], 1);
  EXPECT_EQ(winmsg_rendpos[1], 4);
  EXPECT_EQ(winmsg_rendpos[2], 9);
}

TEST_F(WinMsgTest, StatusCacheNoticesOnlyChanges) {
  WinMsgCache cache;
  Expand("%c %t", 0);
  // An empty cache counts as a change, and the comparison also stores the message, so the same
  // text is no news the second time.
  EXPECT_EQ(WinMsgChanged(&cache), 1);
  Expand("%c %t", 0);
  EXPECT_EQ(WinMsgChanged(&cache), 0);
  fake_now.tv_sec += 60;
  Expand("%c %t", 0);
  EXPECT_EQ(WinMsgChanged(&cache), 1);
  Expand("%{+b}%c %t", 0);
  // The text is the same as before; the added rendition alone makes it a change.
  EXPECT_EQ(WinMsgChanged(&cache), 1);
  Expand("%{+b}%c %t", 0);
  EXPECT_EQ(WinMsgChanged(&cache), 0);
}

// Colours may follow the attributes in the first string or come as the second: "+b" with "kw" adds
// the colour byte 0xf8 to the 0x400 of "+b". Giving them in both places is an error, as are
// unknown letters, a third colour letter and text left over, and all of these return -1. Missing
// or empty descriptions give 0.
TEST(ParseAttrColor, Descriptions) {
  struct {
    const char* s1;
    const char* s2;
    int want;
  } cases[] = {
      {"+b", nullptr, 0x400},
      {"-b", nullptr, 0x404},
      {"!u", nullptr, 0x002},
      {"=ub", nullptr, 0xfff9},
      {"=", nullptr, 0xffff},
      {"+1f", nullptr, 0x1f00},
      {"+", nullptr, 0},
      {"", nullptr, 0},
      {"  +b", nullptr, 0x400},
      {"r", nullptr, 0x10e0000},
      {"b", nullptr, 0x10b0000},
      {".", nullptr, 0},
      {".R", nullptr, 0x20e0000},
      {"= kw", nullptr, 0xf8ffff},
      {"b r", nullptr, 0x10efffb},
      {"+b", "kw", 0xf80400},
      {"b", "r", 0x10efffb},
      {"+1z", nullptr, -1},
      {"+123", nullptr, -1},
      {"+q", nullptr, -1},
      {"+b x", nullptr, -1},
      {"+b kw junk", nullptr, -1},
      {"kwr", nullptr, -1},
      {"+b kw", "kw", -1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ParseAttrColor(c.s1, c.s2, 0), c.want) << c.s1 << " / " << (c.s2 ? c.s2 : "-");
  }
}

TEST_F(WinMsgTest, WindowListBuilders) {
  char buf[MAXWINMSG];
  disp.fore = win[1].get();
  disp.other = win[0].get();
  display = &disp;
  // The return value is the offset at which the given window's entry starts: "0- a" and "1* bb"
  // with two blanks after each take 13 characters. It is -1 when that window is not in the list.
  EXPECT_EQ(AddWindows(buf, sizeof buf, 0, 2), 13);
  EXPECT_STREQ(buf, "0- a  1* bb  2Z ccc");
  EXPECT_EQ(AddWindows(buf, sizeof buf, WLIST_SHORT | WLIST_NOFORE, 2), 5);
  EXPECT_STREQ(buf, "0 a  2 ccc");
  EXPECT_EQ(AddWindows(buf, sizeof buf, WLIST_AFTER | WLIST_SHORT, 0), -1);
  EXPECT_STREQ(buf, "  1* bb  2 ccc");
  // The list stops 24 bytes before the end of the buffer.
  EXPECT_EQ(AddWindows(buf, 30, WLIST_SHORT, 2), -1);
  EXPECT_STREQ(buf, "0 a  1* bb");
  // A buffer smaller than the reserve of 24 bytes yields an empty string, not an unterminated one.
  EXPECT_EQ(AddWindows(buf, 10, WLIST_SHORT, 2), -1);
  EXPECT_STREQ(buf, "");
  // Titles in the list are cut to 20 characters, here after "than".
  win[1]->title = const_cast<char*>("a title of more than twenty");
  AddWindows(buf, sizeof buf, WLIST_SHORT, 1);
  EXPECT_STREQ(buf, "0 a  1* a title of more than  2 ccc");
}

TEST_F(WinMsgTest, WindowFlags) {
  char buf[32];
  Window& w = *win[0];
  EXPECT_EQ(AddWindowFlags(buf, sizeof buf, &w), 0);
  EXPECT_STREQ(buf, "");
  Canvas c1, c2;
  w.layer.canvas_list = &c1;
  // The window is now shown on two canvases. With one canvas, as in the second half, no flag
  // appears for it.
  c1.next_on_layer = &c2;
  w.monitor = 3;
  w.bell = 2;
  w.utmp_slot = 5;
  w.log = reinterpret_cast<Log*>(&c1);  // any non-null log
  w.pty_fd = -1;
  EXPECT_EQ(AddWindowFlags(buf, sizeof buf, &w), 8);
  EXPECT_STREQ(buf, "&@!$(L)Z");
  // Eleven bytes would hold the eight flags, but the function wants more room in reserve and
  // returns 0.
  EXPECT_EQ(AddWindowFlags(buf, 11, &w), 0);
  // The fields now take values next to the ones above that must not show, which proves that the
  // flags test for particular values or bits and not merely for non-zero.
  w.utmp_slot = 0;
  w.monitor = 2;
  w.bell = 1;
  w.log = nullptr;
  w.pty_fd = 3;
  c1.next_on_layer = nullptr;
  EXPECT_EQ(AddWindowFlags(buf, sizeof buf, &w), 0);
  // c1 is local and goes away before the window does.
  w.layer.canvas_list = nullptr;
}

}  // namespace

namespace {

// Renditions are replayed from the start of the text even when start is later, because they build
// on each other. One at or beyond end is not applied: in the second row the %{-} stands at 3, so
// underline is still on. Surplus %{-} are ignored, and one that follows the last character has no
// effect.
TEST_F(WinMsgTest, PutWinMsgAppliesRenditionsUpToTheEnd) {
  display = &disp;
  struct {
    const char* tmpl;
    int start, end;
    unsigned char attr;
  } cases[] = {
      {"%{+b}ab%{+u}c%{-}d", 0, 99, A_BD},
      {"%{+b}ab%{+u}c%{-}d", 0, 3, A_BD | A_US},
      {"%{+b}ab%{+u}c", 0, 2, A_BD},
      {"%{+b}ab%{+u}c", 3, 99, A_BD | A_US},
      {"%{-}%{-}x%{+r}", 0, 99, 0},
      {"%{=u}x", 0, 99, A_US},
      {"%{= u}x", 0, 99, 0},  // "u" is no colour: ignored
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.tmpl);
    // PutWinMsg leaves the last rendition in the display, so each row has to begin from a plain
    // one.
    disp.rend = mchar{' ', 0, 0, 0, 0};
    Expand(c.tmpl);
    EXPECT_EQ(PutWinMsg(winmsg_buf, c.start, c.end), 1);
    EXPECT_EQ(disp.rend.attr, c.attr);
  }
  char other[] = "text";
  // The stored renditions belong to winmsg_buf, so for other text the function declines and
  // returns 0.
  EXPECT_EQ(PutWinMsg(other, 0, 4), 0);
  display = nullptr;
  EXPECT_EQ(PutWinMsg(winmsg_buf, 0, 4), 0);
}

TEST_F(WinMsgTest, OtherUsersAreThoseOfOtherDisplaysShowingTheWindow) {
  AclUser owner, bob, eve;
  std::snprintf(owner.u_name, sizeof owner.u_name, "owner");
  std::snprintf(bob.u_name, sizeof bob.u_name, "bob");
  std::snprintf(eve.u_name, sizeof eve.u_name, "eve");
  Display d_bob, d_bob2, d_eve;
  Canvas c_mine, c_bob, c_bob2, c_eve;
  disp.user = &owner;
  d_bob.user = d_bob2.user = &bob;
  d_eve.user = &eve;
  c_mine.layer = c_bob.layer = c_bob2.layer = &win[0]->layer;
  c_eve.layer = &win[1]->layer;
  disp.canvas_list = &c_mine;
  d_bob.canvas_list = &c_bob;
  d_bob2.canvas_list = &c_bob2;
  d_eve.canvas_list = &c_eve;
  // The list runs owner, bob, eve, bob. The second display of bob tests that a name is listed
  // once.
  disp.next = &d_bob;
  d_bob.next = &d_eve;
  d_eve.next = &d_bob2;
  displays = &disp;
  display = &disp;
  EXPECT_EQ(Expand("[%u]", 0), "[bob]");
  c_eve.layer = &win[0]->layer;
  EXPECT_EQ(Expand("[%u]", 0), "[bob,eve]");
  EXPECT_EQ(Expand("[%u]", 2), "[]");
  // The current display is the one left out, so the owner now counts as another user; names follow
  // the order of the list.
  display = &d_eve;
  EXPECT_EQ(Expand("[%u]", 0), "[owner,bob]");
  displays = nullptr;
}

}  // namespace

namespace {

TEST_F(WinMsgTest, PlanesFollowTheRenditionStack) {
  Expand("a%{+b}b%{+u}c%{-}d%{-}e%{-}f");
  unsigned char attr[6], font[6], color[6];
  // The base attribute lies beneath the stack: additions are combined with it, and the third %{-},
  // for which nothing is left to undo, still leaves A_SO on the last character.
  mchar base{' ', A_SO, 0, 0, 0};
  WinMsgPlanes(base, attr, font, color, 6);
  const unsigned char want[6] = {A_SO, A_SO | A_BD, A_SO | A_BD | A_US, A_SO | A_BD, A_SO, A_SO};
  for (int i = 0; i < 6; i++) EXPECT_EQ(attr[i], want[i]) << i;
}

}  // namespace
