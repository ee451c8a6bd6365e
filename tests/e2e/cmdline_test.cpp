// plexer's command line as a user meets it on a terminal: the version, the
// usage text and the refusals of bad options, with their exit statuses.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "session.h"

namespace {

// The first row of the usage text, which starts with the path the program was called by.
const std::string kUse = std::string("Use: ") + PLEXER_BIN + " [-opts] [cmd [args]]";
// Stands for the version line: "Plexer version " and major.minor.patch,
// origin tag and build date.
const std::string kVersion = "<version line>";
// The numbers come from the build, so a new version needs no change here. "0*" allows padding: a
// minor number 3 matches both ".3" and ".03".
const std::regex kVersionLine("Plexer version " + std::to_string(PLEXER_VERSION_MAJOR) + "\\.0*" +
                              std::to_string(PLEXER_VERSION_MINOR) + "\\.0*" +
                              std::to_string(PLEXER_VERSION_PATCH) + " \\([^ ]+\\) [^ ]+");

// One command line and what its screen must show. The last row doubles as the text the test waits
// for before it reads the screen.
struct CliCase {
  const char* name;
  std::vector<std::string> args;
  std::string first;              // the first row; "" when not checked
  std::string last;               // the last row with text
  std::vector<std::string> absent;  // texts that must not show
};

// GoogleTest finds this through the namespace of CliCase and uses it to show a failing case as a
// command line instead of raw bytes.
void PrintTo(const CliCase& c, std::ostream* os) {
  *os << "plexer";
  for (const std::string& a : c.args) *os << " " << a;
}

class CommandLine : public ::testing::TestWithParam<CliCase> {};

TEST_P(CommandLine, PrintsItsTextAndExitsWithStatusOne) {
  const CliCase& c = GetParam();
  // Wide and tall enough for the usage text to stay on one screen; if it scrolled, row 0 would no
  // longer hold its first line.
  e2e::Session s({.cols = 120, .rows = 40});
  std::vector<std::string> argv = {PLEXER_BIN};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  s.Start(argv);
  // kVersion is only a placeholder that is never printed, so version cases wait for the fixed
  // start of the line and match the whole of it further down.
  s.WaitForText(c.last == kVersion ? "Plexer version " : c.last);
  EXPECT_EQ(s.WaitExit(), 1) << s.Dump();
  if (!c.first.empty()) {
    EXPECT_EQ(s.Row(0), c.first) << s.Dump();
  }
  std::string text = s.ScreenText();
  // When the text has a single row, rfind gives npos, and adding 1 wraps to 0, so the whole text
  // is taken.
  std::string last = text.substr(text.rfind('\n') + 1);
  if (c.last == kVersion) {
    EXPECT_TRUE(std::regex_match(last, kVersionLine)) << s.Dump();
  } else {
    EXPECT_EQ(last, c.last) << s.Dump();
  }
  for (const std::string& a : c.absent) EXPECT_FALSE(s.HasText(a)) << a << "\n" << s.Dump();
}

// For cases that print a single line of their own, without the usage text or an "Error" in front.
const std::vector<std::string> kNoUsage = {"Use:", "Error"};

// Where an option should be accepted, -v follows it: the version line appears only if the option
// before it passed. The pairs sit on the limits, such as terminal names of 32 and 33 characters.
// The lambda turns each name into part of the test's name, so names must be unique and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        CliCase{"Version", {"--version"}, "", kVersion, kNoUsage},
        CliCase{"ShortVersion", {"-v"}, "", kVersion, kNoUsage},
        CliCase{"Help", {"--help"}, kUse, "-X            Execute <cmd> as a plexer command in the specified session.",
                {"Error"}},
        CliCase{"TermNameOfThirtyThreeIsTooLong", {"-T", "abcdefghijklmnopqrstuvwxyz0123456"}, "",
                "-T: terminal name too long. (max. 32 char)", kNoUsage},
        CliCase{"TermNameOfThirtyTwoIsAccepted", {"-T", "abcdefghijklmnopqrstuvwxyz012345", "-v"}, "",
                kVersion, kNoUsage},
        CliCase{"MissingConfigFile", {"-c", "/no/such/file"}, "", "Unable to open \"/no/such/file\".", kNoUsage},
        CliCase{"ConfigFileIsADirectory", {"-c", "/"}, "", "Unable to open \"/\": Is a directory", kNoUsage},
        CliCase{"NegativeScrollback", {"-h", "-5"}, kUse, "Error: -h: -5: negative scrollback size?", {}},
        CliCase{"ScrollbackWithoutArgument", {"-h"}, kUse,
                "-X            Execute <cmd> as a plexer command in the specified session.", {"Error"}},
        CliCase{"UnknownLetter", {"-z"}, kUse, "Error: Unknown option -z", {}},
        CliCase{"UnknownLetterAfterOthers", {"-qzy"}, kUse, "Error: Unknown option qzy", {}},
        CliCase{"UnknownDigit", {"-1"}, kUse, "Error: Unknown option -1", {}},
        CliCase{"EscapeWithCarets", {"-e", "^Aa", "-v"}, "", kVersion, kNoUsage},
        CliCase{"EscapeWithOctal", {"-e", "\\001a", "-v"}, "", kVersion,
                kNoUsage},
        CliCase{"EscapeOfNulBytes", {"-e", "^@^@", "-v"}, "", kVersion, kNoUsage},
        CliCase{"EscapeCaretDigitRefused", {"-e", "^1x"}, "",
                "Two characters are required with -e option, not '^1x'.", kNoUsage},
        CliCase{"EscapeOfThreeRefused", {"-e", "abc"}, "",
                "Two characters are required with -e option, not 'abc'.", kNoUsage}),
    [](const ::testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

}  // namespace
