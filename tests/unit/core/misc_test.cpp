/*
 * Exercises small text, path, process and descriptor helpers, together with message formatting and
 * the optional replacement of messages. Most checks feed literal input to one function and compare
 * the result. The descriptor and process checks use real kernel objects, and the message checks
 * depend on the global nethackflag, which decides whether a format is replaced before its
 * arguments are filled in.
 */
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <string>

#include "core/nethack.h"

namespace {

TEST(AddXChar, PrintableForms) {
  struct Case {
    int c;
    const char* out;
  };
  // Control bytes become a caret and the character 64 places up, 127 becomes ^?, and higher bytes
  // become a backslash with three octal digits: 128 is 200 in octal. Just the low byte counts, so
  // 0x1ff prints like 0xff.
  const Case cases[] = {{0, "^@"}, {1, "^A"}, {27, "^["}, {31, "^_"}, {' ', " "}, {'~', "~"},
                        {127, "^?"}, {128, "\\200"}, {0xff, "\\377"}, {0x1ff, "\\377"}};
  for (const Case& c : cases) {
    // The longest form, such as \377, fills all four bytes and leaves no room for a terminator;
    // the returned count gives the length.
    char buf[4];
    int n = AddXChar(buf, c.c);
    EXPECT_EQ(std::string(buf, static_cast<size_t>(n)), c.out) << c.c;
  }
}

// Every byte value at every place of a run of 0 to 40 bytes, and a limit
// short of the end: the run ends exactly at the first byte outside
// 0x20..0x7e or at the limit, wherever the eight-byte steps fall.
TEST(AsciiRun, EndsAtTheFirstByteThatIsNotPrintableAscii) {
  for (int len = 0; len <= 40; len++) {
    std::string plain(static_cast<size_t>(len), 'a');
    EXPECT_EQ(AsciiRun(plain.data(), len), len);
    for (int at = 0; at < len; at++) {
      for (int b = 0; b < 256; b++) {
        std::string s = plain;
        s[static_cast<size_t>(at)] = static_cast<char>(b);
        int want = b >= 0x20 && b <= 0x7e ? len : at;
        ASSERT_EQ(AsciiRun(s.data(), len), want) << "length " << len << ", byte " << b << " at " << at;
        ASSERT_EQ(AsciiRun(s.data(), at), at) << "the limit comes first";
      }
    }
  }
  // Neighbours of the boundaries in one word do not hide each other.
  const char mixed[] = "\x1f\x7f\x80\xff !~}";
  EXPECT_EQ(AsciiRun(mixed + 4, 4), 4);
  EXPECT_EQ(AsciiRun(mixed, 8), 0);
  EXPECT_EQ(AsciiRun(mixed + 1, 7), 0);
}

TEST(AddXChars, StopsBeforeAFormThatWouldNotFit) {
  EXPECT_EQ(AddXChars("a\001b", 10), "a^Ab");
  // The explicit length keeps the NUL byte in the input; a plain literal would end before it.
  EXPECT_EQ(AddXChars(std::string_view("\0\xff", 2), 10), "^@\\377");
  EXPECT_EQ(AddXChars("ab\001", 3), "ab");  // ^A needs two bytes
  EXPECT_EQ(AddXChars("\xff", 3), "");
}

TEST(Paths, FilenameAndStripdev) {
  EXPECT_STREQ(Filename("/usr/bin/vi"), "vi");
  EXPECT_STREQ(Filename("vi"), "vi");
  EXPECT_STREQ(Filename("dir/"), "");
  EXPECT_STREQ(stripdev("/dev/pts/3"), "pts/3");
  // The prefix has to match with its closing slash, so /devx keeps its full path.
  EXPECT_STREQ(stripdev("/devx/3"), "/devx/3");
  EXPECT_STREQ(InStr("hello world", "o w"), "o world");
  EXPECT_EQ(InStr("hello", "xyz"), nullptr);
}

TEST(Kill, RefusesPidsBelowTwo) {
  EXPECT_EQ(Kill(0, 0), -1);  // would signal the whole process group
  EXPECT_EQ(Kill(1, 0), -1);
  EXPECT_EQ(Kill(-1, 0), -1);
  // Signal 0 delivers nothing and merely checks that the process can be signalled.
  EXPECT_EQ(Kill(getpid(), 0), 0);
}

TEST(UniqueFd, ClosesOnceAndHandsOver) {
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  {
    UniqueFd a(fd);
    UniqueFd b(std::move(a));
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.get(), fd);
  }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed by b
  int fd2 = open("/dev/null", O_RDONLY);
  UniqueFd c(fd2);
  // release gives up ownership, so c leaves the descriptor open and the test has to close it.
  EXPECT_EQ(c.release(), fd2);
  EXPECT_NE(fcntl(fd2, F_GETFD), -1);
  close(fd2);
}

// Wraps the va_list interface for the tests below and checks on each call that the returned length
// matches the terminated string.
std::string Format(int err, const char* fmt, ...) {
  char buf[MSGBUF_SIZE];
  va_list ap;
  va_start(ap, fmt);
  int n = FormatMsg(buf, err, fmt, ap);
  va_end(ap);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf)));
  return buf;
}

TEST(FormatMsg, CutsTextThenAppendsErrorWithinLimits) {
  EXPECT_EQ(Format(0, "%d windows", 3), "3 windows");
  EXPECT_EQ(Format(ENOENT, "open %s", "x"), "open x: No such file or directory");
  std::string big(3000, 'a');
  // Text is cut at 1947 characters before the error is appended. With the 27 characters of ": No
  // such file or directory" the result has 1974, within the limit of 2047.
  EXPECT_EQ(Format(0, "%s", big.c_str()), std::string(1947, 'a'));
  std::string with_err = Format(ENOENT, "%s", big.c_str());
  EXPECT_EQ(with_err, std::string(1947, 'a') + ": No such file or directory");
  EXPECT_LE(with_err.size(), 2047u);
}

TEST(Nethack, SubstitutesWholeFormatsOnlyWhenOn) {
  nethackflag = 0;
  EXPECT_STREQ(DoNLS("No other window."), "No other window.");
  nethackflag = 1;
  EXPECT_STREQ(DoNLS("No other window."), "You cannot escape from window %d!");
  // Without its full stop the text is not the whole format, so it comes back unchanged.
  EXPECT_STREQ(DoNLS("No other window"), "No other window");
  // The replacement consumes the window number its caller passes.
  EXPECT_EQ(Format(0, "No other window.", 4), "You cannot escape from window 4!");
  EXPECT_EQ(Format(0, "Out of memory."), "Who was that Maude person anyway?");
  nethackflag = 0;
  EXPECT_EQ(Format(0, "No other window.", 4), "No other window.");
  EXPECT_EQ(nethacktrans_size, 38);
}

}  // namespace
