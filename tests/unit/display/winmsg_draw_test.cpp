// Expanded status texts drawn with their renditions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/sched.h"
#include "core/settings.h"
#include "core/winmsg.h"
#include "display/canvas.h"
#include "display/draw.h"
#include "display/termcap.h"
#include "unit/display/fixture.h"

namespace {

// Expands status strings into winmsg_buf, draws a range of that buffer with PutWinMsg, and checks
// the bytes that Take collects from the display. The expanded text and its renditions stay in
// shared globals, so winmsg_numrend is zeroed before an expansion and earlier output is taken
// before drawing. A last test turns to caption texts and the refresh event they arm.
class WinMsgDrawTest : public DisplayTest {};

TEST_F(WinMsgDrawTest, RenditionsSwitchBetweenTheCharacters) {
  ASSERT_TRUE(Make("xterm-256color"));
  winmsg_numrend = 0;
  MakeWinMsg("%{+b}ab%{+u}c%{-}d%{-}e", nullptr, '%');
  SetRendition(mchar{});
  Take();
  ASSERT_EQ(PutWinMsg(winmsg_buf, 0, 99), 1);
  std::string out = Take();
  std::string bold = CapStr(display, T_md);
  std::string ul = CapStr(display, T_us);
  size_t a = out.find('a'), c = out.find('c'), d = out.find('d'), e = out.find('e');
  ASSERT_NE(e, std::string::npos) << Visible(out);
  EXPECT_EQ(out.substr(a, 2), "ab") << Visible(out);
  EXPECT_NE(out.substr(0, a).find(bold), std::string::npos) << Visible(out);
  EXPECT_NE(out.substr(a, c - a).find(ul), std::string::npos) << Visible(out);
  EXPECT_GT(d, c + 1) << "underline ends before d: " << Visible(out);
  EXPECT_GT(e, d + 1) << "bold ends before e: " << Visible(out);
  EXPECT_EQ(display->rend.attr, 0);
}

TEST_F(WinMsgDrawTest, OnlyTheRangeIsDrawn) {
  ASSERT_TRUE(Make("xterm-256color"));
  winmsg_numrend = 0;
  MakeWinMsg("%{+b}abc%{-}def", nullptr, '%');
  SetRendition(mchar{});
  Take();
  ASSERT_EQ(PutWinMsg(winmsg_buf, 4, 5), 1);
  std::string out = Take();
  EXPECT_EQ(out, "e") << Visible(out);
  ASSERT_EQ(PutWinMsg(winmsg_buf, 1, 3), 1);
  out = Take();
  EXPECT_EQ(out.substr(out.size() - 2), "bc") << Visible(out);
  // Columns count from 0 and the end is excluded: 1 to 3 of "abcdef" is "bc". The range stops
  // before bold is popped, so bold stays the display's current rendition.
  EXPECT_EQ(display->rend.attr, A_BD);
}

}  // namespace

namespace {

EvTime caption_now{1797757507, 0};  // 09:05:07
EvTime CaptionClock() { return caption_now; }

TEST_F(WinMsgDrawTest, CaptionClockArmsItsRefreshEvent) {
  ASSERT_TRUE(Make("xterm-256color"));
  SetSchedClock(CaptionClock);
  setenv("TZ", "UTC0", 1);
  tzset();
  Canvas* cv = display->canvas_list;
  char* saved = captionstring;
  char text[256];
  captionstring = const_cast<char*>("%c%=|");
  CaptionText(cv, text, sizeof text, 10);
  EXPECT_STREQ(text, " 9:05    |");
  EXPECT_TRUE(cv->caption_event.queued);
  // The text shows minutes, so the refresh is due when the next one starts: 1797757507 / 60 + 1 =
  // 29962626, times 60 is 1797757560, 53 seconds ahead.
  EXPECT_EQ(cv->caption_event.timeout.tv_sec, (caption_now.tv_sec / 60 + 1) * 60);
  captionstring = const_cast<char*>("%3n %t");
  CaptionText(cv, text, sizeof text, 10);
  EXPECT_STREQ(text, " -- ");
  // Without a clock in the string, the event armed by the first call is taken back.
  EXPECT_FALSE(cv->caption_event.queued);
  captionstring = saved;
  SetSchedClock(nullptr);
}

}  // namespace
