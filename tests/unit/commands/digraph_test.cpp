// Digraphs typed at the prompt as the window's program receives them, in
// UTF-8 and Latin-1 windows; entries added by the command; the table.
#include <set>
#include <string>
#include <vector>

#include "cmdtest.h"
#include "commands/digraph.h"
#include "commands/input.h"
#include "display/layer.h"
#include "vt/encoding.h"

namespace {

// What the window below the prompt was given.
std::string program;

void ProgramProcess(char** buf, int* len) {
  program.append(*buf, static_cast<size_t>(*len));
  *buf += *len;
  *len = 0;
}
const LayerFuncs ProgramLf = {.Process = ProgramProcess};

class DigraphTest : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    program.clear();
    ClearUserDigraphs();
    window_.funcs = &ProgramLf;
    window_.width = 40;
    window_.height = 5;
    window_.encoding = UTF8;
    flayer = &window_;
  }
  void TearDown() override {
    while (flayer && flayer != &window_ && flayer->funcs == &InpLf) InpProcess(nullptr, nullptr);
    ClearUserDigraphs();
    CmdTest::TearDown();
  }
  // A command as a key would run it, on the window's layer.
  std::string Command(const std::string& line) {
    return Messages([&] {
      std::vector<char> buf(line.begin(), line.end());
      buf.resize(buf.size() + 256);
      char* args[MAXARGS];
      int argl[MAXARGS];
      if (Parse(buf.data(), static_cast<int>(buf.size()), args, argl) > 0) DoCommand(args, argl);
    });
  }
  static void Type(const std::string& s) {
    std::string b = s;
    LayProcessAll(b.data(), static_cast<int>(b.size()));
  }
  // The prompt opened, the bytes typed: what the program got and said.
  std::string Enter(const std::string& typed, int encoding, std::string* msg = nullptr) {
    window_.encoding = encoding;
    program.clear();
    std::string m = Command("digraph");
    EXPECT_TRUE(InInput());
    m += Messages([&] { Type(typed); });
    if (msg) *msg = m;
    return program;
  }

  Layer window_;
};

TEST_F(DigraphTest, EntriesAndTheBytesTheProgramReceives) {
  struct Case {
    const char* typed;
    const char* utf8;
    const char* latin1;
  };
  const Case cases[] = {
      {"a:", "\xc3\xa4", "\xe4"},
      {":a", "\xc3\xa4", "\xe4"},  // either order
      {"e'", "\xc3\xa9", "\xe9"},
      {"ss", "\xc3\x9f", "\xdf"},
      {"  ", "\xc2\xa0", "\xa0"},
      {"y:", "\xc3\xbf", "\xff"},
      {"\"~", "\xc3\x9f", "\xdf"},
      {"/\\", "\xc3\x97", "\xd7"},
      {"U+20AC", "\xe2\x82\xac", "\xac"},  // Latin-1: the low byte
      {"U+00e4", "\xc3\xa4", "\xe4"},
      {"U+0041", "A", "A"},
      {"0x41", "A", "A"},
      {"0XfF", "\xc3\xbf", "\xff"},
      {"0101", "A", "A"},
      {"0344", "\xc3\xa4", "\xe4"},
      // Bytes a number form cannot take are dropped.
      {"U+2g0zA-C", "\xe2\x82\xac", "\xac"},
      {"0x4q1", "A", "A"},
      {"018901", "A", "A"},
      // Return ends a number early; a single byte sends nothing.
      {"U+41\r", "A", "A"},
      {"0x9\r", "\t", "\t"},
      {"012\r", "\n", "\n"},
      {"a\r", "", ""},
      // Cancelled: nothing, whatever was typed.
      {"U+20\033", "", ""},
      {"a\007", "", ""},
      // Editing keys work on the entry.
      {"U+\x7f\x7f" "e'", "\xc3\xa9", "\xe9"},
      {"a\x08" "o:", "\xc3\xb6", "\xf6"},
      // What follows the entry is typed into the window.
      {"a:xyz", "\xc3\xa4xyz", "\xe4xyz"},
  };
  for (const Case& c : cases) {
    std::string msg;
    EXPECT_EQ(Enter(c.typed, UTF8, &msg), c.utf8) << c.typed;
    EXPECT_EQ(msg, "") << c.typed;
    EXPECT_FALSE(InInput()) << c.typed;
    EXPECT_EQ(Enter(c.typed, 0, &msg), c.latin1) << c.typed;
    EXPECT_FALSE(InInput()) << c.typed;
  }
}

TEST_F(DigraphTest, UnknownDigraphSendsNothing) {
  for (const char* typed : {"qq", "08", "U-", "0y"}) {
    std::string msg;
    EXPECT_EQ(Enter(typed, UTF8, &msg), "") << typed;
    EXPECT_EQ(msg, "Unknown digraph") << typed;
    EXPECT_FALSE(InInput());
  }
  // The next entry works as before.
  EXPECT_EQ(Enter("a:", UTF8), "\xc3\xa4");
}

TEST_F(DigraphTest, PrefilledPrompt) {
  program.clear();
  EXPECT_EQ(Command("digraph a"), "");
  EXPECT_TRUE(InInput());
  Type(":");
  EXPECT_EQ(program, "\xc3\xa4");
  program.clear();
  EXPECT_EQ(Command("digraph o:"), "");
  EXPECT_FALSE(InInput());
  EXPECT_EQ(program, "\xc3\xb6");
  program.clear();
  Command("digraph U+20");
  Type("AC");
  EXPECT_EQ(program, "\xe2\x82\xac");
}

TEST_F(DigraphTest, PromptNeedsALayer) {
  flayer = nullptr;
  EXPECT_EQ(Command("digraph"), ": digraph: display or window required");
  // Adding an entry does not: configuration files add them before any
  // window exists.
  EXPECT_EQ(Command("digraph eu U+20AC"), "");
  EXPECT_EQ(DigraphCode('e', 'u'), 0x20ac);
}

TEST_F(DigraphTest, AddedEntries) {
  struct Case {
    const char* line;
    const char* typed;
    const char* utf8;
  };
  const Case cases[] = {
      {"digraph eu U+20AC", "eu", "\xe2\x82\xac"},
      {"digraph eu 0x263a", "ue", "\xe2\x98\xba"},  // replaced; either order
      {"digraph a: 0x61", "a:", "a"},               // before the built-in entry
      {"digraph zz 8364", "zz", "\xe2\x82\xac"},
      {"digraph zy 0344", "zy", "\xc3\xa4"},
      {"digraph '\\\\' 92", "\\\\", "\\"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Command(c.line), "") << c.line;
    EXPECT_EQ(Enter(c.typed, UTF8), c.utf8) << c.line;
  }
  // An exact entry wins over a reversed one.
  Command("digraph yz 0x42");
  EXPECT_EQ(Enter("yz", UTF8), "B");
  EXPECT_EQ(Enter("zy", UTF8), "\xc3\xa4");
}

TEST_F(DigraphTest, RefusedEntriesChangeNothing) {
  struct Case {
    const char* line;
    const char* msg;
  };
  const Case cases[] = {
      {"digraph abc 65", ": digraph: two characters required."},
      {"digraph a 65", ": digraph: two characters required."},
      {"digraph \"\" 65", ": digraph: two characters required."},
      {"digraph U+ 65", ": digraph: 'U+' cannot be typed as a digraph."},
      {"digraph 0x 65", ": digraph: '0x' cannot be typed as a digraph."},
      {"digraph 07 65", ": digraph: '07' cannot be typed as a digraph."},
      {"digraph a^H 65", ": digraph: 'a\b' cannot be typed as a digraph."},
      {"digraph ab xyz", ": digraph: invalid code 'xyz'."},
      {"digraph ab 0x10000", ": digraph: invalid code '0x10000'."},
      {"digraph ab 65536", ": digraph: invalid code '65536'."},
      {"digraph ab 089", ": digraph: invalid code '089'."},
      {"digraph ab U+", ": digraph: invalid code 'U+'."},
      {"digraph ab \"\"", ": digraph: invalid code ''."},
      {"digraph ab 6 5", ": digraph: no, one or two argument required"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Command(c.line), c.msg) << c.line;
    EXPECT_EQ(DigraphCode('a', 'b'), -1) << c.line;
  }
  EXPECT_EQ(DigraphCode('a', ':'), 0xe4);

  for (int i = 0; i < MAX_USER_DIGRAPHS; i++) ASSERT_EQ(AddDigraph('A' + i / 64, '!' + i % 64, i), 0);
  EXPECT_EQ(Command("digraph zq 65"), ": digraph: table full.");
  EXPECT_EQ(DigraphCode('z', 'q'), -1);
  EXPECT_EQ(Command("digraph A! 66"), "");  // replacing still works
  EXPECT_EQ(DigraphCode('A', '!'), 66);
}

TEST_F(DigraphTest, TheBuiltInTable) {
  // Every Latin-1 letter and sign from 0xA0 up has a mnemonic.
  std::set<int> codes;
  for (const digraph& g : digraphs) {
    EXPECT_GE(g.value, 0xa0);
    EXPECT_LE(g.value, 0xff);
    codes.insert(g.value);
  }
  EXPECT_EQ(codes.size(), 96u);
  struct Row {
    size_t i;
    const char* m;
    int value;
  };
  for (const Row& r : {Row{0, "  ", 0xa0}, Row{10, "Cu", 0xa4}, Row{11, "Cu", 0xa4}, Row{22, "Co", 0xa9},
                       Row{110, "ss", 0xdf}, Row{163, "y:", 0xff}, Row{164, "\"[", 0xc4}, Row{170, "\"~", 0xdf}}) {
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(digraphs[r.i].d), 2), r.m) << r.i;
    EXPECT_EQ(digraphs[r.i].value, r.value) << r.i;
  }
}

}  // namespace
