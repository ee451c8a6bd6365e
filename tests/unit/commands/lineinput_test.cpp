// The line input overlay on a layer that records what reaches it: editing
// keys, limits, the history, raw and every-byte modes, typing ahead and
// teardown.
#include <cstring>
#include <string>
#include <vector>

#include "cmdtest.h"
#include "commands/input.h"
#include "display/layer.h"

namespace {

// What the layer below the input was given.
std::string below;

void BelowProcess(char** buf, int* len) {
  below.append(*buf, static_cast<size_t>(*len));
  *buf += *len;
  *len = 0;
}
const LayerFuncs BelowLf = {.Process = BelowProcess};

struct Call {
  std::string text;
  int len;
  bool operator==(const Call&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Call& c) { return os << '"' << c.text << "\" " << c.len; }

std::vector<Call> calls;

void Record(char* buf, int len, char*) { calls.push_back({std::string(buf), len}); }

// One-key answer that ends the prompt and acts on the second call.
void Answer(char* buf, int len, char*) {
  calls.push_back({std::string(buf, 1), len});
  if (len) *buf = 0;
}

// Keeps every key but 'q', which ends the prompt.
void KeepUntilQ(char* buf, int len, char*) {
  calls.push_back({std::string(buf, 1), len});
  if (len && *buf == 'q') *buf = 0;
}

// Every-byte mode: 'x' ends the input, '#' is dropped.
void Digraph(char* buf, int len, char*) {
  calls.push_back({std::string(buf, static_cast<size_t>(len)), len});
  if (buf[len] == 'x') buf[len] = '\n';
  if (buf[len] == '#') buf[len] = 0x1c;
}

// Opens the next prompt, as multi-step prompts do.
void OpenSecond(char* buf, int len, char*) {
  calls.push_back({std::string(buf), len});
  Input("second: ", 10, INP_COOKED, Record, nullptr);
}

class LineInput : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    below.clear();
    calls.clear();
    inphist = InpLine{};
    base_.funcs = &BelowLf;
    base_.width = 40;
    base_.height = 5;
    flayer = &base_;
  }
  void TearDown() override {
    while (flayer && flayer != &base_ && flayer->funcs == &InpLf) InpProcess(nullptr, nullptr);
    CmdTest::TearDown();
  }
  // Typed bytes, as the key dispatch hands them on.
  static void Type(const std::string& s) {
    std::string b = s;
    LayProcessAll(b.data(), static_cast<int>(b.size()));
  }
  std::string Open(const char* prompt, int len, int mode, InputFinish fin = Record) {
    return Messages([&] { Input(prompt, len, mode, fin, nullptr); });
  }

  Layer base_;
};

TEST_F(LineInput, EditingKeys) {
  struct Case {
    const char* typed;
    const char* text;
  };
  const Case cases[] = {
      {"abc\r", "abc"},
      {"abc\x08" "d\n", "abd"},
      {"abc\x7f\x7f\x7f\x7f" "z\x04", "z"},
      {"abc\x15xy\r", "xy"},
      {"abcdef\x01\x06\x06\x0b\r", "ab"},
      {"abc\x02\x02X\r", "aXbc"},
      {"abc\x01X\x05Y\r", "XabcY"},
      {"ab\x81" "X\x85" "Y\x82\x82Z\x86\x86W\r", "XaZbYW"},
      {"\x02\x01\x08" "a\x06\x06" "b\r", "ab"},
      {"a\x0e\x1f\x1c\x80\x9f" "b\r", "ab"},
      {"\xe9t\xe9\r", "\xe9t\xe9"},
  };
  for (const Case& c : cases) {
    calls.clear();
    Open("> ", 100, INP_COOKED);
    ASSERT_TRUE(InInput());
    Type(c.typed);
    EXPECT_FALSE(InInput()) << c.typed;
    ASSERT_EQ(calls.size(), 1u) << c.typed;
    EXPECT_EQ(calls[0], (Call{c.text, static_cast<int>(std::strlen(c.text))})) << c.typed;
  }
  EXPECT_EQ(below, "");
}

TEST_F(LineInput, CancelKeysGiveAnEmptyText) {
  for (char cancel : {'\x03', '\x07', '\x1b', '\0'}) {
    calls.clear();
    Open("> ", 100, INP_COOKED);
    Type(std::string("abc") + cancel);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (Call{"", 0}));
  }
  EXPECT_EQ(inphist.len, 0);
}

TEST_F(LineInput, LengthLimitsFromTheCallerAndTheWidth) {
  Open("> ", 5, INP_COOKED);
  Type("abcdefg\r");
  EXPECT_EQ(calls.back(), (Call{"abcde", 5}));

  // 100 at most: further printable bytes are ignored, editing goes on.
  base_.width = 200;
  Open(":", 1000, INP_COOKED);
  Type(std::string(120, 'x') + "\x08\x08y\r");
  EXPECT_EQ(calls.back(), (Call{std::string(98, 'x') + "y", 99}));

  // The width leaves 40 - 1 - 2 columns.
  base_.width = 40;
  Open("> ", 100, INP_COOKED);
  Type(std::string(50, 'z') + "\r");
  EXPECT_EQ(calls.back().len, 37);

  // No echo: not limited by the width.
  Open("pw: ", 100, INP_NOECHO);
  Type(std::string(60, 's') + "\r");
  EXPECT_EQ(calls.back().len, 60);
}

TEST_F(LineInput, TooNarrowALayerRefusesTheInput) {
  base_.width = 10;
  EXPECT_EQ(Open("Switch to window: ", 20, INP_COOKED), "Width 9 chars too small");
  EXPECT_FALSE(InInput());
  EXPECT_EQ(flayer, &base_);
  // Nothing typed afterwards is taken for an answer.
  Type("1\r");
  EXPECT_EQ(below, "1\r");
  EXPECT_TRUE(calls.empty());
  // A prompt that leaves exactly nothing still opens.
  EXPECT_EQ(Open("123456789", 20, INP_RAW), "");
  EXPECT_TRUE(InInput());
}

TEST_F(LineInput, TypedAheadBytesGoToTheLayerBelow) {
  Open("> ", 100, INP_COOKED);
  Type("ab\rzz\x01");
  EXPECT_EQ(calls, (std::vector<Call>{{"ab", 2}}));
  EXPECT_EQ(below, "zz\x01");
}

TEST_F(LineInput, RawModeTakesOneKeyAndKeepsIt) {
  Open("Really kill this window [y/n]", 1, INP_RAW, Answer);
  Type("nyes");
  EXPECT_EQ(calls, (std::vector<Call>{{"n", 1}, {"n", 0}}));
  EXPECT_FALSE(InInput());
  EXPECT_EQ(below, "yes");

  // A callback that leaves the key keeps the input open; the keys are
  // consumed either way.
  calls.clear();
  below.clear();
  Open("? ", 1, INP_RAW, KeepUntilQ);
  Type("ab\rq!");
  EXPECT_EQ(calls, (std::vector<Call>{{"a", 1}, {"b", 1}, {"\r", 1}, {"q", 1}, {"q", 0}}));
  EXPECT_EQ(below, "!");
}

TEST_F(LineInput, EveryByteModeLetsTheCallbackReplaceBytes) {
  Open("Enter digraph: ", 10, INP_EVERY, Digraph);
  Type("a#bx");
  // Seen before each byte: the text so far plus the byte at buf[len].
  ASSERT_EQ(calls.size(), 5u);
  EXPECT_EQ(calls[0], (Call{"", 0}));
  EXPECT_EQ(calls[1], (Call{"a", 1}));
  EXPECT_EQ(calls[2], (Call{"a", 1}));  // '#' became 0x1c and was dropped
  EXPECT_EQ(calls[3], (Call{"ab", 2}));
  EXPECT_EQ(calls[4], (Call{"ab", 2}));  // the final call
  EXPECT_EQ(inphist.len, 0);
}

TEST_F(LineInput, OneHistoryLineOfNormalInputsOnly) {
  Open("> ", 100, INP_COOKED);
  Type("first\r");
  Open("> ", 100, INP_COOKED);
  Type("\r");  // empty: nothing stored
  Open("> ", 100, INP_COOKED);
  Type("cancelled\x07");
  Open("pw: ", 100, INP_NOECHO);
  Type("secret\r");
  Open("> ", 100, INP_COOKED);
  Type("\x10!\r");
  EXPECT_EQ(calls.back(), (Call{"first!", 6}));

  // The up key of the copy-mode map, and a recall cut to a shorter input.
  Open("> ", 3, INP_COOKED);
  Type("\x90\r");
  EXPECT_EQ(calls.back(), (Call{"fir", 3}));
  EXPECT_EQ(std::string(inphist.buf, static_cast<size_t>(inphist.len)), "fir");
}

TEST_F(LineInput, PrefilledTextAndStackedPrompts) {
  Open("Set window's title to: ", 100, INP_COOKED);
  inp_setprompt(nullptr, "old");
  Type("\x08" "d\r");
  EXPECT_EQ(calls.back(), (Call{"old", 3}));

  calls.clear();
  Open("first: ", 10, INP_COOKED, OpenSecond);
  Type("a\rb\r");
  EXPECT_EQ(calls, (std::vector<Call>{{"a", 1}, {"b", 1}}));
  EXPECT_EQ(flayer, &base_);
}

TEST_F(LineInput, TornDownInputCallsNothing) {
  Open("> ", 100, INP_COOKED);
  Type("abc");
  InpProcess(nullptr, nullptr);
  EXPECT_FALSE(InInput());
  EXPECT_EQ(flayer, &base_);
  EXPECT_TRUE(calls.empty());
  Type("x");
  EXPECT_EQ(below, "x");
}

TEST_F(LineInput, ColonLineRunsThePrefilledCommand) {
  char colon[] = "colon", arg[] = "nosuch arg";
  char* args[] = {colon, arg, nullptr};
  EXPECT_EQ(Messages([&] { DoCommand(args, nullptr); }), "");
  ASSERT_TRUE(InInput());
  EXPECT_EQ(Messages([] { Type("\r"); }), ": unknown command 'nosuch'");
  EXPECT_EQ(std::string(inphist.buf, static_cast<size_t>(inphist.len)), "nosuch arg");
}

}  // namespace
