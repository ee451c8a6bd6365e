/*
 * Exercises the terminal-capability layer in both directions: reading a terminal type's
 * capabilities into a display, and generating the TERMCAP text that windows are given. Other tests
 * check the parsing of override strings, the character translation table, the sorted map from key
 * sequences to key numbers, and the default key tables. The code under test works on globals:
 * display is the current display, extra_incap and extra_outcap hold override text, and umtab and
 * dmtab hold key bindings. Tests therefore set those up before the call that reads them, and point
 * display back at the list head before FreeDisplay where needed.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <termcap.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "commands/kmapdef.h"
#include "commands/process.h"
#include "core/misc.h"
#include "core/settings.h"
#include "display/draw.h"
#include "display/termcap.h"
#include "unit/display/fixture.h"

namespace {

// Tests call Read when they need InitTermcap's own result and message text, and Make when they
// only need a display that is already set up.
class TermcapTest : public DisplayTest {
 protected:
  // Reads the capabilities of term; the messages it printed or showed.
  int Read(const char* term, const char* incap, std::string* out) {
    // The old override text goes through free, so whatever a test stores in extra_incap must come
    // from the heap, as SaveStr's result does, or be null.
    std::free(extra_incap);
    extra_incap = incap ? SaveStr(incap) : nullptr;
    // Before its capabilities are read the terminal gets messages as
    // plain lines: a pipe stands in for it.
    int p[2];
    // -2 differs from both 0 and -1, the results the tests accept, so a failed pipe cannot pass
    // for a refused terminal.
    if (pipe(p) != 0) return -2;
    // The write end is still open when the pipe is drained, so a blocking read would wait forever
    // once it was empty. Non-blocking, read returns -1 there and ends the loop.
    fcntl(p[0], F_SETFL, fcntl(p[0], F_GETFL) | O_NONBLOCK);
    MakeUserDisplay("tester", "/dev/pts/test", term, p[1], 0, nullptr);
    testing::internal::CaptureStdout();
    int r = InitTermcap(0, 0);
    *out = testing::internal::GetCapturedStdout();
    // Message text is gathered from three places: standard output, the display's last message and
    // the pipe. Callers search the joined text, so they need not know which way a message went.
    // The null check covers an InitTermcap that leaves no current display.
    if (display && display->last_message) *out += display->last_message;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<size_t>(n));
    // Only the read end is closed here; the write end was handed to the display.
    close(p[0]);
    return r;
  }
};

TEST(TermTable, IndexesNameTheirEntries) {
  // A set refuses a second insert of the same name, so a duplicated capability name in the table
  // fails with that name printed.
  std::set<std::string> names;
  for (const TermEntry& e : term) EXPECT_TRUE(names.insert(e.tcname).second) << e.tcname;
  struct {
    int index;
    const char* name;
    TermCapType type;
  } const spots[] = {{T_li, "li", T_NUM}, {T_cm, "cm", T_STR}, {T_do, "do", T_STR},   {T_DO, "DO", T_STR},
                     {T_ms, "ms", T_FLG}, {T_Co, "Co", T_NUM}, {T_XC, "XC", T_STR},   {T_k0, "k0", T_STR},
                     {T_kSEMI, "k;", T_STR}, {T_STAR4, "*4", T_STR}, {T_PCTi, "%i", T_STR},
                     {T_AT7, "@7", T_STR}, {T_ku, "ku", T_STR}, {T_fe, "fe", T_STR}, {T_km, "km", T_FLG},
                     {T_la, "la", T_STR}, {T_Ms, "Ms", T_STR}, {T_Ss, "Ss", T_STR}, {T_Se, "Se", T_STR}};
  for (auto& s : spots) {
    EXPECT_STREQ(term[static_cast<size_t>(s.index)].tcname, s.name);
    EXPECT_EQ(term[static_cast<size_t>(s.index)].type, s.type) << s.name;
  }
  // These numbers pin the key block: T_k0 is 106, T_ku is 161 and T_fe is 182. Key numbers are
  // offsets from T_k0 and index the binding and default tables, so an entry inserted inside the
  // block would shift later keys.
  EXPECT_EQ(T_k0, 106);
  EXPECT_EQ(T_fe - T_k0, 76);
  EXPECT_EQ(T_ku - T_k0, 55);
}

TEST_F(TermcapTest, RealTerminalTypes) {
  std::string out;
  ASSERT_EQ(Read("xterm-256color", nullptr, &out), 0) << out;
  EXPECT_EQ(display->width, 80);
  EXPECT_EQ(display->height, 24);
  EXPECT_TRUE(display->hascolor);
  EXPECT_TRUE(CapFlag(display, T_LP)) << "xn implies LP";
  EXPECT_TRUE(CapFlag(display, T_be)) << "bce implies erase with background";
  EXPECT_TRUE(CapStr(display, T_cs));
  EXPECT_TRUE(CapStr(display, T_ku));
  EXPECT_EQ(display->caps_ready, 1);
  EXPECT_EQ(display->CRcost, 1);
  EXPECT_STREQ(display->attr_start[2], CapStr(display, T_md));
  // FreeDisplay takes no argument and works on the current display, so display is set to the list
  // head first.
  display = displays;
  FreeDisplay();

  ASSERT_EQ(Read("vt100", nullptr, &out), 0) << out;
  EXPECT_FALSE(display->hascolor);
  EXPECT_FALSE(CapStr(display, T_im));
  EXPECT_STREQ(CapStr(display, T_bc), "\b");
  // vt100 has no dim: dim borrows the nearest attribute after it.
  EXPECT_TRUE(display->attr_start[0]);
  display = displays;
  FreeDisplay();

  ASSERT_EQ(Read("linux", nullptr, &out), 0) << out;
  EXPECT_TRUE(display->hascolor);
  EXPECT_TRUE(CapStr(display, T_cs));
}

TEST_F(TermcapTest, Refusals) {
  struct {
    const char* term;
    const char* incap;
    const char* message;
  } const cases[] = {
      {"nosuchterminal", nullptr, "Cannot find terminfo entry for 'nosuchterminal'."},
      {"", nullptr, "Cannot find terminfo entry for ''."},
      {"dumb", nullptr, "Clear screen capability required."},
      {"xterm-256color", "cm@:", "Addressable cursor capability required."},
      {"vt100", "hc:", "You can't run plexer on a hardcopy terminal."},
      {"vt100", "os:", "You can't run plexer on a terminal that overstrikes."},
  };
  for (auto& c : cases) {
    std::string out;
    EXPECT_EQ(Read(c.term, c.incap, &out), -1) << c.term;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    display = displays;
    FreeDisplay();
  }
}

TEST_F(TermcapTest, Overrides) {
  std::string out;
  // One string covers the override forms: "#" sets a number, "=" a string, a bare name a flag, and
  // "@" removes a capability the terminal has. 0100 in octal is 64 columns, and OL#1000 leaves
  // out_size - 1000 as the pending limit.
  ASSERT_EQ(Read("xterm-256color", "co#0100:li#30:md@:us=\\E[4;1m:XT@:AN:OL#1000:", &out), 0) << out;
  EXPECT_EQ(display->width, 64) << "a leading 0 reads octal";
  EXPECT_EQ(display->height, 30);
  EXPECT_EQ(CapStr(display, T_md), nullptr);
  EXPECT_STREQ(CapStr(display, T_us), "\033[4;1m");
  EXPECT_FALSE(CapFlag(display, T_XT));
  EXPECT_EQ(display->auto_nuke, 1);
  EXPECT_EQ(display->obuflimit, 1000);
  EXPECT_EQ(display->out_max_pending, display->out_size - 1000);
}

TEST_F(TermcapTest, SizeFromEnvironmentAndRequestIsCapped) {
  std::string out;
  // Read passes 0, 0 as the requested size, so the environment decides: COLUMNS is taken as it is,
  // while LINES is cut to DISPLAY_MAX_DIM.
  setenv("COLUMNS", "100", 1);
  setenv("LINES", "999999", 1);
  ASSERT_EQ(Read("vt100", nullptr, &out), 0) << out;
  EXPECT_EQ(display->width, 100);
  EXPECT_EQ(display->height, DISPLAY_MAX_DIM);
  // The environment belongs to the whole process, so the sizes must go before another test expects
  // a terminal's own 80 by 24.
  unsetenv("COLUMNS");
  unsetenv("LINES");
}

TEST_F(TermcapTest, FindcapDecodesValues) {
  // In aa, ^A gives byte 1, \E escape, \101 the letter A, and \: a colon that does not end the
  // value. In ii, an octal escape stops after three digits: \1234 is \123, the letter S, followed
  // by a plain 4. The name ii is also expected to be found right after an escaped colon.
  extra_incap = SaveStr(
      "aa=^A\\E\\101\\:x:bb@:cc:dd#12:ee=:ff=a\\\\b\\^c:gg=\\E[%d;%dH:hh=abcdef:junk\\:ii=\\1234:");
  // A nonzero size bounds the result including its terminator, so size 4 leaves "abc" of "abcdef".
  // An empty string means the name is there without a value, while nullopt means it is absent; "a"
  // must not match the start of "aa".
  struct {
    const char* cap;
    size_t size;
    std::optional<std::string> want;
  } const cases[] = {
      {"aa", 0, std::string("\001\033A:x")},
      {"bb", 0, std::string("@")},
      {"cc", 0, std::string("")},
      {"dd", 0, std::string("12")},
      {"ee", 0, std::string("")},
      {"ff", 0, std::string("a\\b^c")},
      {"gg", 0, std::string("\033[%d;%dH")},
      {"hh", 4, std::string("abc")},
      {"ii", 0, std::string("S4")},
      {"zz", 0, std::nullopt},
      {"a", 0, std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(findcap(c.cap, c.size), c.want) << c.cap;
  // findcap hands back the raw "@", and the e_tget functions turn it into absence: no string, flag
  // 0, number -1.
  EXPECT_EQ(e_tgetstr("bb"), std::nullopt) << "'@' removes";
  EXPECT_EQ(e_tgetflag("bb"), 0);
  EXPECT_EQ(e_tgetflag("cc"), 1);
  EXPECT_EQ(e_tgetnum("dd"), 12);
  EXPECT_EQ(e_tgetnum("bb"), -1);
}

TEST_F(TermcapTest, BrokenOverridesAreSurvived) {
  // Truncated escapes, empty names, missing numbers and unfinished XC tables. Either result is
  // accepted, but a display that comes up must still have a positive width.
  const char* broken[] = {"cm=\\", "::::", "=:#:@:", "co#:li#x:", "us=^", "XC=", "XC=B", "XC=B%,", "XC=0\\,%,,"};
  for (const char* b : broken) {
    std::string out;
    int r = Read("xterm-256color", b, &out);
    EXPECT_TRUE(r == 0 || r == -1) << b;
    if (r == 0) {
      EXPECT_GT(display->width, 0) << b;
    }
    display = displays;
    FreeDisplay();
  }
}

TEST_F(TermcapTest, TranslationTableEscapes) {
  ASSERT_TRUE(Make("vt100"));
  // A double comma separates tables. In the first, B is the charset and the template follows: \%
  // is a literal percent, the bare % is where the mapped character goes, and \, is a literal
  // comma. So a, mapped to A, becomes "<%A,>". The table for B is stored at index 0, whereas the
  // one for 0 is stored under its own character, and the %sel item lands in slot 256, past the
  // byte values.
  ASSERT_EQ(CreateTransTable("B<\\%%\\,>,aA,b\\,,%sel,,0[%],qQ"), 0);
  ASSERT_TRUE(display->char_map && display->char_map[0]);
  EXPECT_STREQ(display->char_map[0]['a'], "<%A,>");
  EXPECT_STREQ(display->char_map[0]['b'], "<%,,>");
  EXPECT_STREQ(display->char_map[0][256], "sel");
  ASSERT_TRUE(display->char_map['0']);
  EXPECT_STREQ(display->char_map['0']['q'], "[Q]");
  FreeTransTable();
  EXPECT_EQ(display->char_map, nullptr);
}

// ---- the windows' terminal description ----

std::string Entry(const std::string& termcap) {
  // The argument must begin with "TERMCAP="; exactly that many characters are dropped without a
  // check.
  std::string s = termcap.substr(std::strlen("TERMCAP="));
  std::string flat;
  for (size_t i = 0; i < s.size(); i++) {
    // Backslash, newline and tab join two lines of the generated text. Dropping them lets a search
    // match an entry wherever the line was broken; the loop's own i++ skips the third character.
    if (s.compare(i, 3, "\\\n\t") == 0) {
      i += 2;
      continue;
    }
    flat.push_back(s[i]);
  }
  return flat;
}

TEST_F(TermcapTest, GeneratedDescriptionFollowsTheDisplay) {
  // The overrides take away scrolling regions and line insertion and deletion, so MakeTermcap(0)
  // must leave those entries out. MakeTermcap(1) below lists them although the display still lacks
  // them.
  ASSERT_TRUE(Make("vt100", "cs@:al@:AL@:sr@:dl@:DL@:", 100, 40));
  std::string tc = MakeTermcap(0);
  std::string e = Entry(tc);
  EXPECT_EQ(tc.rfind("TERMCAP=PL|", 0), 0u) << tc;
  EXPECT_NE(e.find("|VT 100/ANSI X3.64 virtual terminal:"), std::string::npos);
  EXPECT_NE(e.find(":li#40:co#100:am:"), std::string::npos) << e;
  EXPECT_NE(e.find(":cm=\\E[%i%d;%dH:"), std::string::npos);
  for (const char* absent : {":cs=", ":al=", ":AL=", ":dl=", ":sr=", ":AF="})
    EXPECT_EQ(e.find(absent), std::string::npos) << absent << " in " << e;
  for (const char* present : {":us=\\E[4m:", ":me=\\E[m:ms:", ":ks=\\E[?1h\\E=:", ":k1=\\EOP:", ":kb=^H:"})
    EXPECT_NE(e.find(present), std::string::npos) << present << " in " << e;
  for (size_t start = 0, nl; (nl = tc.find('\n', start)) != std::string::npos; start = nl + 1)
    EXPECT_LT(nl - start, 110u) << "continuation lines stay short";

  std::string all = Entry(MakeTermcap(1));
  for (const char* present : {":cs=\\E[%i%d;%dr:", ":al=\\E[L:", ":dl=\\E[M:", ":sr=\\EM:"})
    EXPECT_NE(all.find(present), std::string::npos) << present;
  EXPECT_EQ(std::string(Term).rfind("TERM=", 0), 0u);
}

TEST_F(TermcapTest, StuffedKeysAreAdvertised) {
  ASSERT_TRUE(Make("xterm-256color"));
  // The binding keeps bare pointers to this text and its argument list, so both are static to
  // outlive the function.
  static char stuffed[] = "\033[99~";
  static char* args[] = {stuffed, nullptr};
  // Three cases follow: k5 stuffs a string and is advertised with that string, k6 runs another
  // command and is left out, and k7 is unbound and keeps the terminal's sequence.
  umtab[T_k5 - T_k0] = Action{.cmd_number = RC_STUFF, .args = args, .arg_lengths = nullptr};
  umtab[T_k6 - T_k0] = Action{.cmd_number = RC_STUFF + 1, .args = noargs, .arg_lengths = nullptr};
  std::string e = Entry(MakeTermcap(0));
  EXPECT_NE(e.find(":k5=\\E[99~:"), std::string::npos) << e;
  EXPECT_EQ(e.find(":k6="), std::string::npos) << "bound to another command";
  EXPECT_NE(e.find(":k7=\\E[18~:"), std::string::npos) << "unbound: the terminal's own";
}

TEST_F(TermcapTest, OverflowRefusesTheAddition) {
  ASSERT_TRUE(Make("xterm-256color"));
  std::string many;
  // Each entry takes 13 characters plus the digits of i, so the 120 entries add 10*14 + 90*15 +
  // 20*16 = 1810 bytes to the description.
  for (int i = 0; i < 120; i++) many += "X" + std::to_string(i % 10) + "=\\E[" + std::to_string(i) + "zzzzzz:";
  extra_outcap = SaveStr(many.c_str());
  testing::internal::CaptureStdout();
  MakeTermcap(0);
  std::string out = testing::internal::GetCapturedStdout();
  if (display->last_message) out += display->last_message;
  EXPECT_NE(out.find("TERMCAP overflow - sorry."), std::string::npos);
  EXPECT_LT(std::strlen(Termcap), static_cast<size_t>(TERMCAP_BUFSIZE));
  // Termcaplen must still equal the string's length after a refused addition, as the next check
  // uses it to find the last character.
  EXPECT_EQ(static_cast<int>(std::strlen(Termcap)), Termcaplen);
  EXPECT_EQ(Termcap[Termcaplen - 1], ':') << "no entry is cut";
}

TEST_F(TermcapTest, MakeStringEscapes) {
  char buf[64];
  // A colon comes out as \072, so that no bare colon ends the entry early. Backslash and caret get
  // a backslash, byte 1 becomes ^A, and 0x7f and 0xe9 become three-digit octal.
  MakeString("k1", buf, sizeof buf, "\033a:b\\^\x01\x7f\xe9");
  EXPECT_STREQ(buf, "k1=\\Ea\\072b\\\\\\^^A\\177\\351:");
  // The full "k1=abcdefghij:" needs 15 bytes with its terminator. In 12 the value is shortened,
  // but the closing colon must survive or the next entry would run into this one.
  char small[12];
  MakeString("k1", small, sizeof small, "abcdefghij");
  EXPECT_LT(std::strlen(small), sizeof small);
  EXPECT_EQ(small[std::strlen(small) - 1], ':');
}

// The default key bindings of windows: each key stuffs its sequence.
void InstallDefaultKeys() {
  // Each key has its own row, with the string first and a null after it as the end of the list.
  // Static storage supplies that null and keeps the rows valid while dmtab points at them.
  static char* args[KMAPSIZE][2];
  auto stuff = [](int n, const char* s) {
    args[n][0] = const_cast<char*>(s);
    dmtab[n] = Action{.cmd_number = RC_STUFF, .args = args[n], .arg_lengths = nullptr};
  };
  // The keypad keys are never advertised; everything else by default.
  for (int n = 0; n < T_f0 - T_k0; n++)
    if (kmapdef[n]) stuff(n, kmapdef[n]);
  // Slots from KMAP_KEYS on take the first four entries of kmapadef, a table that starts at T_ku
  // rather than T_k0.
  for (int n = 0; n < 4; n++) stuff(KMAP_KEYS + n, kmapadef[n]);
}

// Termcap's sequential "%d" parameters in terminfo's numbered form.
std::string TermcapToTerminfo(const std::string& s) {
  // For example "\E[%i%d;%dH" becomes "\E[%i%p1%d;%p2%dH". Other percent sequences are copied
  // unchanged.
  std::string out;
  int n = 0;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == 'd') {
      out += "%p" + std::to_string(++n) + "%d";
      i++;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The acs pairs in any order.
std::set<std::string> Pairs(const std::string& s) {
  std::set<std::string> out;
  // An odd last character has no partner and is dropped.
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.insert(s.substr(i, 2));
  return out;
}

// The shipped terminfo source must say what the generated TERMCAP says.
TEST_F(TermcapTest, ShippedTerminfoMatchesGeneratedDescription) {
  // The bindings must be in place before MakeTermcap runs, since stuffed keys decide which key
  // entries it writes.
  InstallDefaultKeys();
  std::string src = __FILE__;
  src = src.substr(0, src.rfind("/tests/")) + "/terminfo/plexer.terminfo";
  // mkdtemp replaces the X's in place, so this has to be a writable array.
  char dir[] = "/tmp/plexer-terminfo-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  // With -x tic keeps capability names outside the standard set, and -o writes the compiled
  // entries to the temporary directory. TERMINFO then points the library's lookups there.
  std::string cmd = "tic -x -o " + std::string(dir) + " " + src + " 2>&1";
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  setenv("TERMINFO", dir, 1);

  for (const char* t : {"xterm-256color", "linux", "vt100"}) {
    ASSERT_TRUE(Make(t));
    std::string tc = MakeTermcap(0);
    EXPECT_EQ(std::string(Term), std::string("TERM=plexer.") + t);
    std::string e = Entry(tc);
    // Parse name=value / name#n / name entries and compare each one.
    size_t p = e.find(':') + 1;
    p = e.find(':', p) + 1;  // past "PL|name|text:"
    std::string name = std::string("plexer.") + t;
    ASSERT_EQ(tgetent(nullptr, name.c_str()), 1) << name;
    while (p < e.size()) {
      size_t q = e.find(':', p);
      if (q == std::string::npos) break;
      std::string ent = e.substr(p, q - p);
      p = q + 1;
      if (ent.size() < 2) continue;
      std::string cap = ent.substr(0, 2);
      // Lines and columns follow the display's size, so they are not compared with the fixed
      // entry.
      if (cap == "li" || cap == "co") continue;
      if (ent.size() == 2) {
        EXPECT_EQ(tgetflag(cap.c_str()), 1) << name << ": " << cap;
      } else if (ent[2] == '#') {
        EXPECT_EQ(tgetnum(cap.c_str()), std::atoi(ent.c_str() + 3)) << name << ": " << cap;
      } else {
        std::free(extra_incap);
        // findcap serves as the decoder: the single entry becomes the whole override text and is
        // looked up by its own name. It is freed and cleared afterwards so that it is not left as
        // an override for the next terminal.
        extra_incap = SaveStr((ent + ":").c_str());
        std::optional<std::string> want = findcap(cap.c_str(), 0);
        std::free(extra_incap);
        extra_incap = nullptr;
        const char* got = tgetstr(cap.c_str(), nullptr);
        ASSERT_TRUE(got && got != reinterpret_cast<char*>(-1)) << name << ": " << cap;
        if (cap == "ac") {
          EXPECT_EQ(Pairs(got), Pairs(*want)) << name;
          continue;
        }
        EXPECT_EQ(Visible(got), Visible(TermcapToTerminfo(*want))) << name << ": " << cap;
      }
    }
    display = displays;
    FreeDisplay();
  }
  unsetenv("TERMINFO");
  std::string rm = "rm -rf " + std::string(dir);
  EXPECT_EQ(system(rm.c_str()), 0);
}

// ---- key-sequence map ----

struct MapEntry {
  // May carry the SEQ_NO_TIMEOUT bit as well as the key number.
  int key;
  std::string seq;
  // One value for each byte of the sequence plus one for its end, counted in units of two bytes.
  std::vector<int> skips;
};

// Decodes the packed map: two key bytes with the high one first, a length byte, the sequence, then
// length + 1 skip bytes. That is 2 * length + 4 bytes, so a one-byte sequence takes 6 and a
// three-byte one 10. The size is always even, which is why skips can count in pairs.
std::vector<MapEntry> Records() {
  std::vector<MapEntry> out;
  for (int o = 0; o < display->keyseq_used;) {
    unsigned char* r = display->keyseq_map + o;
    int len = r[2];
    MapEntry e{(r[0] << 8) | r[1], std::string(reinterpret_cast<char*>(r + 3), static_cast<size_t>(len)), {}};
    for (int i = 0; i <= len; i++) e.skips.push_back(r[3 + len + i]);
    out.push_back(e);
    o += 2 * len + 4;
  }
  return out;
}

TEST_F(TermcapTest, KeyMapIsSortedWithSkips) {
  ASSERT_TRUE(Make("vt100"));
  // Discards the records Make put in, so that the offsets below depend only on the five sequences
  // added here.
  display->keyseq_used = 0;
  // The sequences arrive out of order and must be stored in byte order, a prefix before its
  // extensions and O before [.
  ASSERT_EQ(addmapseq("\033[B", 3, 2), 0);
  ASSERT_EQ(addmapseq("\033", 1, 1), 0);
  ASSERT_EQ(addmapseq("\033OP", 3, 3), 0);
  ASSERT_EQ(addmapseq("\033[A", 3, 4), 0);
  ASSERT_EQ(addmapseq("x", 1, 5 | SEQ_NO_TIMEOUT), 0);
  std::vector<MapEntry> r = Records();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(r[0].seq, "\033");
  EXPECT_EQ(r[1].seq, "\033OP");
  EXPECT_EQ(r[2].seq, "\033[A");
  EXPECT_EQ(r[3].seq, "\033[B");
  EXPECT_EQ(r[4].seq, "x");
  EXPECT_EQ(r[4].key, 5 | SEQ_NO_TIMEOUT);
  // From "\E": at position 0 the next record differing in byte 0 is "x"
  // (3 records of 10 bytes and 6 bytes ahead = 18 units); a longer one
  // follows at position 1.
  EXPECT_EQ(r[0].skips[0], (6 + 10 + 10 + 10) / 2);
  EXPECT_EQ(r[0].skips[1], 6 / 2);
  EXPECT_EQ(r[1].skips[1], 10 / 2) << "\\EOP -> \\E[A differ at byte 1";
  EXPECT_EQ(r[2].skips[2], 10 / 2) << "\\E[A -> \\E[B differ at byte 2";
  // 0 means that no later record shares the bytes before this position and differs at it.
  EXPECT_EQ(r[3].skips[2], 0);
  unsigned char* p;
  // The result is 0 for an exact match, 1 when only a later-sorting record exists, as for the bare
  // prefix "\E[", and -1 when nothing sorts at or after the sequence.
  EXPECT_EQ(findseq_ge("\033[A", 3, &p), 0);
  EXPECT_EQ(findseq_ge("\033[", 2, &p), 1);
  EXPECT_EQ(findseq_ge("y", 1, &p), -1);
  ASSERT_EQ(addmapseq("\033[A", 3, 9), 0);
  EXPECT_EQ(Records()[2].key, 9) << "present: the key is replaced";
  EXPECT_EQ(remmapseq("\033OP", 3), 0);
  EXPECT_EQ(remmapseq("\033OP", 3), -1);
  r = Records();
  ASSERT_EQ(r.size(), 4u);
  // Removing "\EOP" takes out 10 bytes, so the skip to "x" falls from 18 units to 13. Removal has
  // to adjust the skips of the records before it.
  EXPECT_EQ(r[0].skips[0], (6 + 10 + 10) / 2);
  // A record of this length would take 2 * 254 + 4 = 512 bytes, or 256 units, one more than a skip
  // byte can hold.
  EXPECT_EQ(addmapseq(std::string(254, 'a').c_str(), 254, 1), -1);
}

TEST_F(TermcapTest, BoundKeysAreMapped) {
  static char other[] = "\033[A";
  static char* args[] = {other, nullptr};
  // Set before Make, because the map is filled while the display is being set up.
  dmtab[T_k1 - T_k0] = Action{.cmd_number = RC_STUFF + 1, .args = noargs, .arg_lengths = nullptr};
  dmtab[T_ku - T_k0] = Action{.cmd_number = RC_STUFF, .args = args, .arg_lengths = nullptr};
  ASSERT_TRUE(Make("xterm-256color"));
  std::vector<MapEntry> r = Records();
  bool k1 = false;
  for (auto& e : r) {
    if (e.seq == CapStr(display, T_k1)) k1 = e.key == T_k1 - T_k0;
    EXPECT_NE(e.seq, CapStr(display, T_k2)) << "unbound keys stay out";
  }
  EXPECT_TRUE(k1);
  // Matching starts at the first record's sequence, just past its two key bytes and length byte.
  EXPECT_EQ(display->match_ptr, display->keyseq_map + 3);
}

}  // namespace

namespace {

TEST(DefaultKeys, TablesAreIndexedByKeyNumber) {
  // The three tables have different origins: kmapdef counts from T_k0, kmapadef from T_ku, and
  // kmapmdef from KMAPM_FIRST keys after T_k0. A null entry means the key has no default there.
  EXPECT_STREQ(kmapdef[T_k0 - T_k0], "\033[10~");
  EXPECT_STREQ(kmapdef[T_F2 - T_k0], "\033[24~");
  EXPECT_STREQ(kmapdef[T_kD - T_k0], "\033[3~");
  EXPECT_STREQ(kmapdef[T_kl - T_k0], "\033[D");
  EXPECT_STREQ(kmapdef[T_fe - T_k0], "\r");
  EXPECT_EQ(kmapdef[T_F3 - T_k0], nullptr);
  EXPECT_STREQ(kmapadef[T_ku - T_ku], "\033OA");
  EXPECT_STREQ(kmapadef[T_f9 - T_ku], "\033Oy");
  EXPECT_STREQ(kmapadef[T_fe - T_ku], "\033OM");
  EXPECT_STREQ(kmapmdef[T_kF - T_k0 - KMAPM_FIRST], "\004");
  EXPECT_STREQ(kmapmdef[T_kh - T_k0 - KMAPM_FIRST], "\201");
  EXPECT_STREQ(kmapmdef[T_kl - T_k0 - KMAPM_FIRST], "\202");
  EXPECT_EQ(kmapmdef[T_kI - T_k0 - KMAPM_FIRST], nullptr);
}

// A terminal that needs no flow control gets none, one without XON/XOFF
// gets it on, any other automatic.
TEST_F(TermcapTest, FlowDefaultFollowsTheTerminal) {
  const struct {
    const char* incap;
    int flow;
  } cases[] = {{"NF", 0}, {"nx", 1}, {nullptr, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.incap ? c.incap : "plain");
    ASSERT_TRUE(Make("vt100", c.incap));
    EXPECT_EQ(TermFlowDefault(display), c.flow);
    FreeDisplay();
  }
}

}  // namespace
