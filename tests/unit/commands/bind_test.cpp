/*
 * Checks key binding through the tables it leaves behind: ktab for command keys, umtab, dmtab and
 * mmtab for the three key maps, and kmap_exts for keys given as strings of bytes. Most changes go
 * in as command lines through RunLine, and Messages captures what they print, so a refused line is
 * judged by its text and by tables that stay as they were. The fixture rebuilds the default
 * bindings before each test; tests whose rows need those defaults again call SetUp inside the
 * loop. Helpers compare by stored length, since arguments and sequences may hold NUL bytes.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cmdtest.h"
#include "core/settings.h"
#include "display/termcap.h"

namespace {

using BindTest = CmdTest;

// Keeps the low five bits, so 'K' (0x4b) gives 0x0b and either letter case gives the same key.
constexpr int Ctrl(char c) { return c & 0x1f; }

// Reads by stored length, not up to a terminator, so it needs an action that has arguments: a
// cleared one has a null arg_lengths.
std::string Arg(const Action& a, int i) {
  return std::string(a.args[i], static_cast<size_t>(a.arg_lengths[i]));
}

TEST_F(BindTest, SaveActionCopiesArgumentsWithTheirLengths) {
  char a0[] = "x\0y", a1[] = "two";
  char* args[] = {a0, a1, nullptr};
  int argl[] = {3, 3};
  Action act;
  SaveAction(&act, RC_STUFF, args, argl);
  ASSERT_NE(act.args, args);
  EXPECT_NE(act.args[0], a0);
  EXPECT_EQ(Arg(act, 0), std::string("x\0y", 3));
  EXPECT_EQ(Arg(act, 1), "two");
  EXPECT_EQ(act.args[2], nullptr);
  // Changing the caller's buffer shows that the strings were copied too, not just the vector that
  // points to them.
  a1[0] = 'T';
  EXPECT_EQ(Arg(act, 1), "two");
  ClearAction(&act);
  EXPECT_EQ(act.cmd_number, RC_ILLEGAL);
  // An action without arguments points at the shared noargs, not at null, so loops over args need
  // no null check.
  EXPECT_EQ(act.args, noargs);
  EXPECT_EQ(act.arg_lengths, nullptr);

  SaveAction(&act, RC_NEXT, nullptr, nullptr);
  EXPECT_EQ(act.cmd_number, RC_NEXT);
  EXPECT_EQ(act.args, noargs);
  ClearAction(&act);
  // This action borrowed noargs, so clearing it must neither free nor alter the shared vector.
  EXPECT_EQ(noargs[0], nullptr);

  // SaveArgs is given no lengths, so the first argument counts only up to its NUL. The second
  // reads "Two" because of the change made above.
  char** copy = SaveArgs(args);
  EXPECT_STREQ(copy[0], "x");
  EXPECT_STREQ(copy[1], "Two");
  EXPECT_EQ(copy[2], nullptr);
  // The caller owns the result: each string is a separate allocation, and so is the vector.
  for (char** p = copy; *p; p++) std::free(*p);
  std::free(copy);
}

TEST_F(BindTest, DefaultCommandKeys) {
  struct Case {
    int key;
    int cmd;
    const char* arg;
  };
  // Octal 033 is Escape and 035 is Ctrl-]. The RC_ILLEGAL rows are keys that must have no default
  // binding.
  const Case cases[] = {
      {0, RC_NEXT, nullptr},       {1, RC_OTHER, nullptr},       {'\t', RC_FOCUS, nullptr},
      {'i', RC_INFO, nullptr},     {'a', RC_META, nullptr},      {033, RC_COPY, nullptr},
      {035, RC_PASTE, "."},        {']', RC_PASTE, "."},         {'"', RC_WINDOWLIST, "-b"},
      {'-', RC_SELECT, "-"},       {'\'', RC_SELECT, nullptr},   {'0', RC_SELECT, "0"},
      {'9', RC_SELECT, "9"},       {0x7f, RC_PREV, nullptr},     {'{', RC_HISTORY, nullptr},
      {'|', RC_SPLIT, "-v"},
      {'D', RC_POW_DETACH, nullptr}, {'c', RC_PLEXER, nullptr},  {'.', RC_DUMPTERMCAP, nullptr},
      {'e', RC_ILLEGAL, nullptr},  {'E', RC_ILLEGAL, nullptr},   {'g', RC_ILLEGAL, nullptr},
      {0x80, RC_ILLEGAL, nullptr}, {Ctrl('E'), RC_ILLEGAL, nullptr},
  };
  for (const Case& c : cases) {
    const Action& a = ktab[static_cast<size_t>(c.key)];
    EXPECT_EQ(a.cmd_number, c.cmd) << c.key;
    if (c.arg) {
      ASSERT_NE(a.args[0], nullptr) << c.key;
      EXPECT_STREQ(a.args[0], c.arg) << c.key;
      EXPECT_EQ(a.args[1], nullptr);
    } else {
      EXPECT_EQ(a.args, noargs) << c.key;
    }
  }
  int bound = 0;
  // Each comparison adds 0 or 1. The total over the whole table catches a default added or lost on
  // a key that has no row above.
  for (const Action& a : ktab) bound += a.cmd_number != RC_ILLEGAL;
  EXPECT_EQ(bound, 88);
  EXPECT_EQ(idleaction.cmd_number, RC_BLANKER);
}

TEST_F(BindTest, OtherCommandCharactersMoveTheirBindings) {
  DefaultEsc = 2;
  DefaultMetaEsc = 'b';
  // InitKeytab takes both characters from the defaults, so they must be set before it runs. Key 2,
  // otherwise RC_BREAK, gives way to the command character.
  InitKeytab();
  EXPECT_EQ(ktab[2].cmd_number, RC_OTHER);
  EXPECT_EQ(ktab['b'].cmd_number, RC_META);
  EXPECT_EQ(ktab[1].cmd_number, RC_ILLEGAL);
  EXPECT_EQ(ktab['a'].cmd_number, RC_ILLEGAL);
}

TEST_F(BindTest, SetEscapeRebindsOnlyOnceUsersExist) {
  users = nullptr;
  SetEscape(nullptr, 2, 'b');
  EXPECT_EQ(DefaultEsc, 2);
  EXPECT_EQ(ktab[1].cmd_number, RC_OTHER);  // tables untouched before the first user
  EXPECT_EQ(ktab[2].cmd_number, RC_BREAK);
  users = &owner;
  // The call above moved the defaults but not the tables. Putting 1 and 'a' back makes the two
  // agree before the switch is tried with a user present.
  DefaultEsc = 1;
  DefaultMetaEsc = 'a';
  SetEscape(nullptr, 2, 'b');
  EXPECT_EQ(ktab[1].cmd_number, RC_ILLEGAL);
  EXPECT_EQ(ktab['a'].cmd_number, RC_ILLEGAL);
  EXPECT_EQ(ktab[2].cmd_number, RC_OTHER);
  EXPECT_EQ(ktab['b'].cmd_number, RC_META);
  // -1 stands for no character: both keys are unbound and nothing replaces them. Key 2 does not
  // get its earlier RC_BREAK back.
  SetEscape(nullptr, -1, -1);
  EXPECT_EQ(ktab[2].cmd_number, RC_ILLEGAL);
  EXPECT_EQ(ktab['b'].cmd_number, RC_ILLEGAL);
  // A user's own characters leave the tables alone.
  SetEscape(&owner, 5, 'x');
  EXPECT_EQ(owner.u_Esc, 5);
  EXPECT_EQ(owner.u_MetaEsc, 'x');
  EXPECT_EQ(ktab[5].cmd_number, RC_ILLEGAL);
}

TEST_F(BindTest, EscapeCommands) {
  struct Case {
    const char* line;
    const char* msg;
    int esc, meta;             // owner's afterwards
    int defesc, defmeta;       // defaults afterwards
  };
  // "^Bb" is Ctrl-B, which is 2, followed by b; 030 is Ctrl-X. escape sets the owner's pair and
  // the defaults, defescape the defaults alone. An empty string switches both characters off as
  // -1, while "\001" is a single character and is refused.
  const Case cases[] = {
      {"escape ^Bb", "", 2, 'b', 2, 'b'},
      {"escape \"\"", "", -1, -1, -1, -1},
      {"escape abc", ": two characters required after escape.", 1, 'a', 1, 'a'},
      {"escape a", ": two characters required after escape.", 1, 'a', 1, 'a'},
      {"defescape ^Xx", "", 1, 'a', 030, 'x'},
      {"defescape \\001", ": two characters required after defescape.", 1, 'a', 1, 'a'},
  };
  for (const Case& c : cases) {
    // Refused rows expect 1 and 'a', which an earlier row has changed: the empty string leaves -1
    // in all four values.
    SetUp();
    EXPECT_EQ(Messages([&] { RunLine(c.line); }), c.msg) << c.line;
    EXPECT_EQ(owner.u_Esc, c.esc) << c.line;
    EXPECT_EQ(owner.u_MetaEsc, c.meta) << c.line;
    EXPECT_EQ(DefaultEsc, c.defesc) << c.line;
    EXPECT_EQ(DefaultMetaEsc, c.defmeta) << c.line;
  }
  SetUp();
  RunLine("escape ^Bb");
  EXPECT_EQ(ktab[2].cmd_number, RC_OTHER);
  EXPECT_EQ(ktab['b'].cmd_number, RC_META);
}

TEST_F(BindTest, BindCommand) {
  EXPECT_EQ(Messages([] { RunLine("bind x stuff \"hi there\""); }), "");
  ASSERT_EQ(ktab['x'].cmd_number, RC_STUFF);
  EXPECT_EQ(Arg(ktab['x'], 0), "hi there");
  // The line holds \000 twice, so NUL is both the key and the argument. Only the stored length of
  // 1 tells that argument from an empty one.
  EXPECT_EQ(Messages([] { RunLine("bind \\000 stuff \\000"); }), "");
  ASSERT_EQ(ktab[0].cmd_number, RC_STUFF);
  EXPECT_EQ(Arg(ktab[0], 0), std::string(1, '\0'));
  RunLine("bind x");
  EXPECT_EQ(ktab['x'].cmd_number, RC_ILLEGAL);
  RunLine("bind ^K next");
  EXPECT_EQ(ktab[Ctrl('K')].cmd_number, RC_NEXT);

  struct Case {
    const char* line;
    const char* msg;
  };
  // The last two rows show that the argument count is checked when the key is bound, not when it
  // is pressed.
  const Case cases[] = {
      {"bind xy next", ": bind: character, ^x, or (octal) \\032 expected."},
      {"bind \"\" next", ": bind: character, ^x, or (octal) \\032 expected."},
      {"bind n frobnicate", ": bind: unknown command 'frobnicate'"},
      {"bind n select 1 2", ": select: no or one argument required"},
      {"bind n at 1", ": at: at least two arguments required"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Messages([&] { RunLine(c.line); }), c.msg) << c.line;
    EXPECT_EQ(ktab['n'].cmd_number, RC_NEXT) << c.line;  // refused bindings change nothing
  }

  RunLine("bind -c resize x stuff R");
  // Passing 0 looks a class up without creating it, so a result here means that bind -c made the
  // table. The main table's x was unbound above and has to stay so.
  Action* tab = FindKtab("resize", 0);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab['x'].cmd_number, RC_STUFF);
  EXPECT_EQ(ktab['x'].cmd_number, RC_ILLEGAL);
  // "-c" with fewer than three arguments is a key.
  EXPECT_EQ(Messages([] { RunLine("bind -c"); }), ": bind: character, ^x, or (octal) \\032 expected.");
}

TEST_F(BindTest, FindKtabClasses) {
  EXPECT_EQ(FindKtab(nullptr, 0), ktab.data());
  EXPECT_EQ(FindKtab("nosuchclass", 0), nullptr);
  // A nonzero second argument creates a missing class. Later lookups, with or without it, must
  // return the same table, or bindings would be lost.
  Action* a = FindKtab("cls1", 1);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(FindKtab("cls1", 0), a);
  EXPECT_EQ(FindKtab("cls1", 1), a);
  EXPECT_NE(FindKtab("cls2", 1), a);
  for (int i = 0; i < 256; i++) EXPECT_EQ(a[i].cmd_number, RC_ILLEGAL);
  // Names may have up to 80 characters: 81 gives a message and null, 80 still gives a table.
  std::string long_name(81, 'c');
  EXPECT_EQ(Messages([&] { EXPECT_EQ(FindKtab(long_name.c_str(), 1), nullptr); }),
            "Command class name too long.");
  EXPECT_NE(FindKtab(std::string(80, 'c').c_str(), 1), nullptr);
}

TEST_F(BindTest, MaptimeoutCommand) {
  EXPECT_EQ(Messages([] { RunLine("maptimeout 120"); }), "");
  EXPECT_EQ(maptimeout, 120);
  EXPECT_EQ(Messages([] { RunLine("maptimeout"); }), "maptimeout is 120ms");
  EXPECT_EQ(Messages([] { RunLine("maptimeout 1.5"); }), ": maptimeout: invalid argument. Give numeric argument.");
  EXPECT_EQ(Messages([] { RunLine("maptimeout -5"); }), ": maptimeout: invalid argument. Give numeric argument.");
  EXPECT_EQ(maptimeout, 120);
  // maptimeout is a global, so the 120 set above is not left in it.
  maptimeout = 300;
}

// The bindings of the three key maps and the user sequences as text, to
// show that a refused bindkey changed nothing.
std::string KeyMaps() {
  std::string t;
  // Writes the command number and then its arguments up to the closing null; an unbound entry
  // comes out as its number alone.
  auto act = [&t](const Action& a) {
    t += std::to_string(a.cmd_number);
    for (int i = 0; a.args[i]; i++) t += " " + std::string(a.args[i], static_cast<size_t>(a.arg_lengths[i]));
    t += ";";
  };
  for (auto* tab : {&umtab, &dmtab, &mmtab})
    for (const Action& a : *tab) act(a);
  for (int i = 0; i < kmap_extn; i++) {
    const kmap_ext& x = kmap_exts[i];
    // fl holds the sequence length together with the SEQ_NO_TIMEOUT bit, which is masked off to
    // get the length. Free records have a null str and are written as "-", so a change in the
    // number of slots shows as well.
    t += "[" + (x.str ? std::string(x.str, static_cast<size_t>(x.fl & ~SEQ_NO_TIMEOUT)) : "-") + " " +
         std::to_string(x.fl) + "]";
    act(x.um);
    act(x.dm);
    act(x.mm);
  }
  return t;
}

// The result points into kmap_exts itself, so look the record up again after a bind that may have
// grown the array.
const kmap_ext* Ext(const std::string& s) {
  for (int i = 0; i < kmap_extn; i++)
    if (kmap_exts[i].str && std::string(kmap_exts[i].str, static_cast<size_t>(kmap_exts[i].fl & ~SEQ_NO_TIMEOUT)) == s)
      return &kmap_exts[i];
  return nullptr;
}

// Turns a capability number into an index into the key maps, whose first entry belongs to
// T_CAPKEYS.
constexpr size_t KeyNr(int cap) { return static_cast<size_t>(cap - T_CAPKEYS); }

TEST_F(BindTest, BindkeyStoresInTheChosenMap) {
  struct Case {
    const char* line;
    const Action* where;  // null: the string's record, in map `map`
    int map;              // 0 user, 1 default, 2 copy mode
  };
  // No map option means the user map, -d the default map and -m the copy mode map. With -k, -a
  // picks a slot from KMAP_OFF on if the key has one. The rows keep table addresses across SetUp,
  // so a reset must refill the tables in place.
  const Case cases[] = {
      {"bindkey -k kh stuff H", &umtab[KeyNr(T_kh)], 0},
      {"bindkey -d -k kh stuff H", &dmtab[KeyNr(T_kh)], 1},
      {"bindkey -m -k kh stuff H", &mmtab[KeyNr(T_kh)], 2},
      {"bindkey -a -k kl stuff H", &umtab[KMAP_OFF + 3], 0},
      {"bindkey -k -a fe stuff H", &umtab[KMAP_OFF + 21], 0},
      {"bindkey -a -d -k f0 stuff H", &dmtab[KMAP_OFF + 4], 1},
      {"bindkey -a -k kh stuff H", &umtab[KeyNr(T_kh)], 0},  // no application slot of its own
      {"bindkey -t -k kh stuff H", &umtab[KeyNr(T_kh)], 0},
      {"bindkey xq stuff H", nullptr, 0},
      {"bindkey -d xq stuff H", nullptr, 1},
      {"bindkey -m xq stuff H", nullptr, 2},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(Messages([&] { RunLine(c.line); }), "") << c.line;
    const Action* a = c.where;
    if (!a) {
      const kmap_ext* x = Ext("xq");
      ASSERT_NE(x, nullptr) << c.line;
      a = c.map == 0 ? &x->um : c.map == 1 ? &x->dm : &x->mm;
    }
    ASSERT_EQ(a->cmd_number, RC_STUFF) << c.line;
    EXPECT_EQ(Arg(*a, 0), "H") << c.line;
    // The same line without the command unbinds; a string's record is
    // freed with its last binding.
    std::string unbind = c.line;
    unbind.resize(unbind.size() - std::strlen(" stuff H"));
    EXPECT_EQ(Messages([&] { RunLine(unbind); }), "") << unbind;
    // For a string row this reads a record that was just released. Its slot stays in the array
    // with the actions cleared.
    EXPECT_EQ(a->cmd_number, RC_ILLEGAL) << unbind;
    if (!c.where) {
      EXPECT_EQ(Ext("xq"), nullptr) << unbind;
    }
  }
}

TEST_F(BindTest, BindkeyStringRecords) {
  RunLine("bindkey -t ab stuff T");
  const kmap_ext* ab = Ext("ab");
  ASSERT_NE(ab, nullptr);
  EXPECT_EQ(ab->fl, 2 | SEQ_NO_TIMEOUT);
  // kmap_extn counts slots, free ones included, so a single string already gives 8.
  EXPECT_EQ(kmap_extn, 8);
  // Bound again without -t: the flag goes.
  RunLine("bindkey -d ab stuff D");
  // One record serves all three maps, so the -d binding lands beside the user binding and the flag
  // is shared between them.
  EXPECT_EQ(ab->fl, 2);
  EXPECT_EQ(Arg(ab->um, 0), "T");
  // The record stays while one of its maps binds it.
  RunLine("bindkey ab");
  ASSERT_EQ(Ext("ab"), ab);
  RunLine("bindkey -d ab");
  EXPECT_EQ(Ext("ab"), nullptr);
  // A null str is what marks the slot as free.
  EXPECT_EQ(ab->str, nullptr);

  // Eight records, then the array grows by eight; a freed record is reused.
  for (int i = 0; i < 9; i++) RunLine("bindkey s" + std::to_string(i) + " stuff x");
  EXPECT_EQ(kmap_extn, 16);
  ASSERT_NE(Ext("s8"), nullptr);
  EXPECT_EQ(Arg(Ext("s8")->um, 0), "x");
  const kmap_ext* s3 = Ext("s3");
  RunLine("bindkey s3");
  RunLine("bindkey zz stuff y");
  // Nine of the 16 slots were taken, yet zz gets the one s3 gave up rather than one of the seven
  // still unused.
  EXPECT_EQ(Ext("zz"), s3);
  EXPECT_EQ(kmap_extn, 16);
  // Sequences are told apart by their bytes and length, NUL bytes included.
  RunLine("bindkey a\\000 stuff 1");
  RunLine("bindkey a stuff 2");
  ASSERT_NE(Ext(std::string("a\0", 2)), nullptr);
  ASSERT_NE(Ext("a"), nullptr);
  EXPECT_NE(Ext("a"), Ext(std::string("a\0", 2)));
}

TEST_F(BindTest, BindkeyBadInputChangesNothing) {
  RunLine("bindkey xy stuff XY");
  RunLine("bindkey -k ku stuff UP");
  // Taken after xy and ku are bound, so that the rows below have real bindings they could damage.
  std::string before = KeyMaps();
  struct Case {
    std::string line;
    const char* msg;
  };
  // Options must be given one by one, which is why -dk fails, and "--" ends them. The newone rows
  // would leave a stray record if the string were stored before its command was checked.
  const Case cases[] = {
      {"bindkey -x xy stuff Z", ": bindkey: invalid option -x"},
      {"bindkey - xy", ": bindkey: invalid option -"},
      {"bindkey -dk ku", ": bindkey: invalid option -dk"},
      {"bindkey -d -m -k ku stuff Z", ": bindkey: -d does not work with -m"},
      {"bindkey -m -d", ": bindkey: -d does not work with -m"},
      {"bindkey -a xy stuff Z", ": bindkey: -a only works with -k"},
      {"bindkey -k zz stuff Z", ": bindkey: unknown key 'zz'"},
      {"bindkey -k ku\\000 stuff Z", ": bindkey: unknown key 'ku'"},
      {"bindkey -k \"\" stuff Z", ": bindkey: unknown key ''"},
      {"bindkey \"\" stuff Z", ": bindkey: empty string makes no sense"},
      {"bindkey -- \"\"", ": bindkey: empty string makes no sense"},
      {"bindkey nosuch", ": bindkey: keybinding not found"},
      {"bindkey xy frobnicate", ": bindkey: unknown command 'frobnicate'"},
      {"bindkey newone frobnicate", ": bindkey: unknown command 'frobnicate'"},
      {"bindkey -k ku select 1 2", ": select: no or one argument required"},
      {"bindkey newone at 1", ": at: at least two arguments required"},
      {"bindkey " + std::string(254, 'q') + " stuff Z", ": bindkey: string longer than 253 bytes"},
  };
  for (const Case& c : cases) {
    // The longest row has 270 characters. By default RunLine would give it a buffer that just
    // fits; 1024 leaves room to spare.
    EXPECT_EQ(Messages([&] { RunLine(c.line, 1024); }), c.msg) << c.line;
    EXPECT_EQ(KeyMaps(), before) << c.line;
  }
  EXPECT_EQ(Messages([&] { RunLine("bindkey " + std::string(253, 'q') + " stuff Z", 1024); }), "");
}

TEST_F(BindTest, BindkeyListsAMap) {
  RunLine("bindkey -k kh stuff \"a b\"");
  RunLine("bindkey -a -k ku stuff ''");
  RunLine("bindkey -t ^Xx select 1");
  RunLine("bindkey \\033 stuff \"it's here\"");
  // Arguments are quoted only where needed: single quotes for a blank or an empty string, double
  // quotes when the text has a single quote. Keys named by capability come before strings.
  const std::string user =
      "User key bindings:\n"
      "kh:                -> stuff 'a b'\n"
      "ku:            [A] -> stuff ''\n"
      "^Xx            [T] -> select 1\n"
      "^[                 -> stuff \"it's here\"";
  EXPECT_EQ(Messages([] { RunLine("bindkey"); }), user);
  EXPECT_EQ(Messages([] { RunLine("bindkey -l"); }), user);
  std::string def = Messages([] { RunLine("bindkey -d"); });
  EXPECT_EQ(def.substr(0, def.find('\n')), "Default key bindings:");
  EXPECT_NE(def.find("\nk0:                -> stuff ^[[10~\n"), std::string::npos) << def;
  EXPECT_NE(def.find("\nfe:            [A] -> stuff ^[OM"), std::string::npos) << def;
  // Messages strips the last line end, so the heading's line end makes up for it and the count
  // equals the number of bindings.
  EXPECT_EQ(std::count(def.begin(), def.end(), '\n'), 63);  // 41 keys, 22 application-mode variants
  std::string edit = Messages([] { RunLine("bindkey -m -l"); });
  EXPECT_EQ(edit.substr(0, edit.find('\n')), "Edit mode key bindings:");
  EXPECT_NE(edit.find("\nkh:                -> stuff \\201"), std::string::npos) << edit;
  EXPECT_EQ(std::count(edit.begin(), edit.end(), '\n'), 10);
}

TEST_F(BindTest, StuffOptions) {
  Window w;
  fore = &w;
  EXPECT_EQ(Messages([] { RunLine("stuff -k zz"); }), ": stuff: unknown key 'zz'");
  EXPECT_EQ(Messages([] { RunLine("stuff -x ku"); }), ": stuff: invalid option -x");
  // w is destroyed when the test body ends, before TearDown runs, so fore must not go on pointing
  // at it.
  fore = nullptr;
}

}  // namespace
