/*
 * Feeds typed bytes into ProcessInput and compares what reaches the focused layer, which records
 * each call in a shared list. On the way, bytes are matched against the display's key-sequence map
 * or taken as a command key, and the action found in a key table may put other text in their
 * place. Incomplete sequences are held on the display until more bytes or a timer settle them; a
 * fake clock and wait function let that timer run out without real delay. Maps and bindings have
 * to be in place before typing, and a scheduler pass has to follow where a timeout is tested. The
 * second fixture has the map built from terminal capabilities and changes it by bindkey lines.
 */
#include <poll.h>
#include <termcap.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmdtest.h"
#include "commands/kmapdef.h"
#include "core/sched.h"
#include "core/settings.h"
#include "display/canvas.h"
#include "display/layer.h"
#include "display/termcap.h"

namespace {

// What the focused layer was given, one entry per call.
std::vector<std::string> received;

// Takes everything offered by moving the pointer to the end and setting the length to zero, which
// tells the caller that nothing is left. The text is built by length, so NUL bytes are recorded
// too.
void RecProcess(char** buf, int* len) {
  received.emplace_back(*buf, static_cast<size_t>(*len));
  *buf += *len;
  *len = 0;
}
const LayerFuncs RecLf = {.Process = RecProcess};
// The same, standing for an overlay that edits (copy mode, line input).
const LayerFuncs EditLf = {.Process = RecProcess};

// Joins the calls for tests where only the bytes matter. Tests that care how the input was split
// compare the list itself.
std::string All() {
  std::string s;
  for (const std::string& r : received) s += r;
  return s;
}

// A key-sequence map with the record layout the matcher reads: code (two
// bytes), length, bytes, one skip byte per position.
struct Seq {
  std::string bytes;
  // A slot number for a terminal key, or KMAPSIZE plus an index into kmap_exts for a user's
  // string. SEQ_NO_TIMEOUT may be added as a flag.
  int code;
};
// Lays the records out in byte order and links them by skips, so that a matcher can leave a record
// at the first differing byte and go straight to the next candidate. The result must outlive its
// use, because the display only points into it.
std::vector<unsigned char> BuildMap(std::vector<Seq> seqs) {
  std::sort(seqs.begin(), seqs.end(), [](const Seq& a, const Seq& b) { return a.bytes < b.bytes; });
  std::vector<size_t> off;
  size_t pos = 0;
  for (const Seq& s : seqs) {
    // Offsets point at the first key byte, three past the start of the record. A three-byte key
    // takes 2 * 3 + 4 = 10 bytes, so three such keys lie at 3, 13 and 23. The even record size
    // lets skips be stored as half the distance without loss.
    off.push_back(pos + 3);
    pos += 2 * s.bytes.size() + 4;
  }
  std::vector<unsigned char> m(pos, 0);
  for (size_t r = 0; r < seqs.size(); r++) {
    const std::string& b = seqs[r].bytes;
    size_t o = off[r];
    m[o - 3] = static_cast<unsigned char>(seqs[r].code >> 8);
    m[o - 2] = static_cast<unsigned char>(seqs[r].code);
    m[o - 1] = static_cast<unsigned char>(b.size());
    std::memcpy(&m[o], b.data(), b.size());
    for (size_t i = 0; i < b.size(); i++) {
      // Looks for the next record that agrees in the first i bytes and differs at byte i. With
      // \033OA, \033OB and zq at 3, 13 and 23, the first record gets skip 10 for byte 0, leading
      // to zq, and 5 for byte 2, leading to \033OB. Zero means there is no other candidate.
      for (size_t s = r + 1; s < seqs.size(); s++) {
        const std::string& t = seqs[s].bytes;
        if (t.size() > i && t.compare(0, i, b, 0, i) == 0 && t[i] != b[i]) {
          size_t skip = (off[s] - o) / 2;
          // A skip is stored in one byte, so a larger map than these tests use could not be linked
          // this way.
          EXPECT_LT(skip, 256u);
          m[o + b.size() + i] = static_cast<unsigned char>(skip);
          break;
        }
      }
    }
  }
  return m;
}

// Turns a capability number into its index in the key tables, where the first key capability has
// slot 0.
constexpr int Slot(int cap) { return cap - T_CAPKEYS; }

EvTime fake_now{1000, 0};
std::vector<int64_t> waits_ms;

EvTime FakeClock() { return fake_now; }
// Nothing is ever ready: the wait lasts its whole timeout.
int FakeWait(pollfd*, unsigned long, const timespec* t) {
  // A null timeout would mean waiting without end. Returning at once, without an entry in the
  // list, keeps the test from hanging.
  if (!t) return 0;
  waits_ms.push_back(static_cast<int64_t>(t->tv_sec) * 1000 + t->tv_nsec / 1000000);
  // Moving the clock on by the full timeout makes the awaited event due, so the scheduler fires it
  // in the same pass.
  fake_now.tv_sec += t->tv_sec;
  fake_now.tv_usec += t->tv_nsec / 1000;
  // Both parts are below one second, so their sum needs at most one carry.
  if (fake_now.tv_usec >= 1000000) {
    fake_now.tv_usec -= 1000000;
    fake_now.tv_sec++;
  }
  return 0;
}

void MapTimerFired(Event*, void* data) {
  // KeySeqTimeout has no argument and works on the current display, so that must be set from the
  // timer's data first.
  display = static_cast<Display*>(data);
  KeySeqTimeout();
}

// Connects one user, display, canvas and window by hand, without a real terminal. The canvas leads
// from the display to the window's layer, and tests change what is typed to by swapping the
// canvas's layer or the layer's functions.
class InputTest : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    received.clear();
    waits_ms.clear();
    SchedReset();
    SetSchedClock(FakeClock);
    SetSchedWait(FakeWait);
    d = std::make_unique<Display>();
    d->user = &owner;
    win.layer.funcs = &RecLf;
    cv.layer = &win.layer;
    cv.display = d.get();
    d->focus_canvas = &cv;
    d->canvas_list = &cv;
    d->fore = &win;
    // The display is made directly here, so its timer has no handler until this line gives it one.
    d->keyseq_timer.handler = MapTimerFired;
    d->keyseq_timer.data = d.get();
    displays = d.get();
    display = d.get();
  }
  void TearDown() override {
    // A timer left queued would refer to the display, which is destroyed with the fixture.
    SchedReset();
    SetSchedClock(nullptr);
    SetSchedWait(nullptr);
    EditModeLayers = {};
    FreeKmapExts();
    // Some tests change this global; others expect the 300 ms wait without setting it themselves.
    maptimeout = 300;
    CmdTest::TearDown();
  }
  // Installs a hand-made map and starts matching at its first record. The display points into the
  // vector owned by the fixture, so the pointers must be renewed whenever the vector is replaced.
  void SetMap(std::vector<Seq> seqs) {
    map = BuildMap(std::move(seqs));
    d->keyseq_map = map.data();
    d->keyseq_used = d->keyseq_size = static_cast<int>(map.size());
    d->match_ptr = map.data() + 3;
    d->match_len = 0;
    d->match_shorter = nullptr;
  }
  // One call stands for one read from the terminal. The bytes are copied because ProcessInput
  // wants a writable buffer, and the display is made current again since a test or timer may have
  // changed it.
  void Type(const std::string& s) {
    std::string b = s;
    display = d.get();
    ProcessInput(b.data(), static_cast<int>(b.size()));
  }
  static void Bind(Action* a, int nr, const char* arg) {
    char* args[2] = {const_cast<char*>(arg), nullptr};
    // The slot may already hold a default or an earlier binding, so it is cleared before the new
    // action is stored. A null arg stores a command without arguments.
    ClearAction(a);
    SaveAction(a, nr, arg ? args : nullptr, nullptr);
  }
  // User-defined sequences in slots 99 and up.
  void MakeExts(int n) {
    kmap_exts = new kmap_ext[static_cast<size_t>(n)];
    kmap_extn = n;
  }

  std::unique_ptr<Display> d;
  Window win;
  Canvas cv;
  std::vector<unsigned char> map;
};

TEST_F(InputTest, PlainBytesReachTheWindowInOneCall) {
  Type("hello world");
  EXPECT_EQ(received, (std::vector<std::string>{"hello world"}));
  SetMap({{"\033[A", Slot(T_ku)}});
  received.clear();
  Type("plain text");
  EXPECT_EQ(received, (std::vector<std::string>{"plain text"}));
}

TEST_F(InputTest, CommandCharacterRunsTheBoundKey) {
  Bind(&ktab['x'], RC_STUFF, "XY");
  Type("ab\001xcd");
  // The bytes before the command character are delivered first, so stuffed text lands in the right
  // place between them and the rest.
  EXPECT_EQ(received, (std::vector<std::string>{"ab", "XY", "cd"}));
  EXPECT_EQ(d->input_keytab, nullptr);
}

TEST_F(InputTest, CommandCharacterThenMetaSendsTheCommandCharacter) {
  Type("\001a");
  EXPECT_EQ(All(), "\001");
  // Each user reaches the same bindings with his own characters.
  received.clear();
  owner.u_Esc = 2;
  owner.u_MetaEsc = 'b';
  // The first pair is the new command character followed by b, which sends \002. The \001 at the
  // end is now an ordinary byte.
  Type("x\002by\001");
  EXPECT_EQ(All(), "x\002y\001");
}

TEST_F(InputTest, CommandKeyMayArriveInTheNextRead) {
  Bind(&ktab['x'], RC_STUFF, "XY");
  Type("ab\001");
  EXPECT_EQ(received, (std::vector<std::string>{"ab"}));
  // Between the two reads the display remembers which table the next key is to be looked up in. A
  // null pointer means that no command key is awaited.
  EXPECT_EQ(d->input_keytab, ktab.data());
  Type("xz");
  EXPECT_EQ(received, (std::vector<std::string>{"ab", "XY", "z"}));
  EXPECT_EQ(d->input_keytab, nullptr);
}

TEST_F(InputTest, UnboundCommandKeyDoesNothingAndLeavesNoState) {
  // The test means something only while this key has no default binding, so that is checked first.
  ASSERT_EQ(ktab['e'].cmd_number, RC_ILLEGAL);
  std::string msgs = Messages([&] { Type("\001e"); });
  EXPECT_EQ(msgs, "");
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(d->input_keytab, nullptr);
  Type("k");
  EXPECT_EQ(All(), "k");
}

TEST_F(InputTest, CommandClassTableTakesTheNextKey) {
  Action* tab = FindKtab("resize", 1);
  ASSERT_NE(tab, nullptr);
  Bind(&tab['x'], RC_STUFF, "CLASS");
  char dash_c[] = "-c", name[] = "resize";
  char* args[] = {dash_c, name, nullptr};
  // Command key y does nothing itself but names the table for the following key. The x is
  // therefore looked up in the resize table and not in the main one.
  SaveAction(&ktab['y'], RC_COMMAND, args, nullptr);
  Type("\001yx");
  EXPECT_EQ(All(), "CLASS");
}

TEST_F(InputTest, XtermKeysReachTheWindowAsTheEmulatedTerminalsSequences) {
  char area[2048];
  ASSERT_EQ(tgetent(area, "xterm-256color"), 1) << "no xterm-256color terminal description";
  struct Key {
    int cap;
    const char* normal;
    const char* app;  // with the window's application cursor-key mode
  };
  // Only the four arrow keys differ between the two modes; the others must stay the same when the
  // mode is switched.
  const Key keys[] = {
      {T_ku, "\033[A", "\033OA"}, {T_kd, "\033[B", "\033OB"}, {T_kr, "\033[C", "\033OC"},
      {T_kl, "\033[D", "\033OD"}, {T_k1, "\033OP", "\033OP"}, {T_k5, "\033[15~", "\033[15~"},
      {T_kh, "\033[1~", "\033[1~"}, {T_kD, "\033[3~", "\033[3~"}, {T_kN, "\033[6~", "\033[6~"},
      {T_kP, "\033[5~", "\033[5~"}, {T_kI, "\033[2~", "\033[2~"}, {T_k9, "\033[20~", "\033[20~"},
  };
  std::vector<Seq> seqs;
  std::vector<std::string> typed;
  for (const Key& k : keys) {
    char cap[3];
    // Copies the two-letter name with its NUL into a writable buffer for tgetstr.
    std::memcpy(cap, term[static_cast<size_t>(k.cap)].tcname, 3);
    char buf[64], *bp = buf;
    const char* s = tgetstr(cap, &bp);
    ASSERT_NE(s, nullptr) << cap;
    typed.emplace_back(s);
    // What is typed comes from the terminal description on this machine, while the expected text
    // is fixed. The test thus shows a translation and not just bytes passed through.
    seqs.push_back({s, Slot(k.cap)});
  }
  SetMap(seqs);
  for (int app = 0; app < 2; app++) {
    d->cursorkeys = app;
    for (size_t i = 0; i < std::size(keys); i++) {
      received.clear();
      // The brackets reveal bytes that are lost, added or delivered in the wrong order around the
      // key.
      Type("<" + typed[i] + ">");
      EXPECT_EQ(All(), std::string("<") + (app ? keys[i].app : keys[i].normal) + ">")
          << term[static_cast<size_t>(keys[i].cap)].tcname << " app " << app;
      EXPECT_EQ(d->match_len, 0);
    }
  }
}

TEST_F(InputTest, KeypadKeysFollowTheKeypadMode) {
  SetMap({{"\033Oq", Slot(T_f1)}, {"\033OM", Slot(T_fe)}, {"\033Ok", Slot(T_fPLUS)}});
  Type("\033Oq\033OM\033Ok");
  EXPECT_EQ(All(), "1\r+");
  received.clear();
  // The same keys now send their application sequences instead of the characters printed on them.
  d->keypad = 1;
  Type("\033Oq\033OM\033Ok");
  EXPECT_EQ(All(), "\033Oq\033OM\033Ok");
}

TEST_F(InputTest, LoneEscapeIsPassedOnAfterMaptimeout) {
  SetMap({{"\033[A", Slot(T_ku)}, {"\033OP", Slot(T_k1)}});
  Type("x\033");
  EXPECT_EQ(All(), "x");
  // The escape begins both sequences, so it is held back with the timer running, while the x
  // before it has already gone out.
  EXPECT_EQ(d->match_len, 1);
  ASSERT_TRUE(d->keyseq_timer.queued);
  SchedPass();
  EXPECT_EQ(waits_ms, (std::vector<int64_t>{300}));
  EXPECT_EQ(All(), "x\033");
  EXPECT_EQ(d->match_len, 0);
  EXPECT_FALSE(d->keyseq_timer.queued);
  // After the timeout the map works again.
  received.clear();
  Type("\033[A");
  EXPECT_EQ(All(), "\033[A");
  EXPECT_EQ(d->match_len, 0);

  maptimeout = 50;
  waits_ms.clear();
  received.clear();
  // Here two bytes are held, and both must come out when the shorter wait is over.
  Type("\033[");
  SchedPass();
  EXPECT_EQ(waits_ms, (std::vector<int64_t>{50}));
  EXPECT_EQ(All(), "\033[");
}

TEST_F(InputTest, ByteThatStartsNothingIsComparedFromTheFirstRecordAfter) {
  // The first byte's skip chain ends on the last record; the next byte
  // must not be compared with that one alone.
  SetMap({{"\033OA", Slot(T_ku)}, {"\033OB", Slot(T_kd)}, {"zq", Slot(T_F3)}});
  Bind(&umtab[static_cast<size_t>(Slot(T_F3))], RC_STUFF, "F3");
  Type("x\033OA");
  EXPECT_EQ(All(), "x\033[A");
  received.clear();
  // The first '-' leads from the first record to zq at the end of the map. The z and the later
  // escape must each be tried from the first record again, or \033OB would be missed.
  Type("-zq-\033OB");
  EXPECT_EQ(All(), "-F3-\033[B");
}

TEST_F(InputTest, MoreBytesCancelThePendingTimeout) {
  SetMap({{"\033[A", Slot(T_ku)}});
  Type("\033");
  ASSERT_TRUE(d->keyseq_timer.queued);
  // Still only a part of the sequence, so the timer has to be running again after this byte. The
  // final A completes the match and leaves no timer behind.
  Type("[");
  ASSERT_TRUE(d->keyseq_timer.queued);
  Type("A");
  EXPECT_FALSE(d->keyseq_timer.queued);
  EXPECT_EQ(All(), "\033[A");
}

TEST_F(InputTest, PartialMatchThenMismatchDeliversTheBytes) {
  SetMap({{"\033[A", Slot(T_ku)}, {"[x", Slot(T_F3)}});
  Bind(&umtab[static_cast<size_t>(Slot(T_F3))], RC_STUFF, "F3");
  // The escape goes on unmapped; "[x" is then matched afresh.
  Type("\033[x");
  EXPECT_EQ(All(), "\033F3");
  EXPECT_FALSE(d->keyseq_timer.queued);
  received.clear();
  // Two bytes match before B rules the sequence out. They were held back, so they have to be sent
  // ahead of it.
  Type("\033[B.");
  EXPECT_EQ(All(), "\033[B.");
  EXPECT_EQ(d->match_len, 0);
}

TEST_F(InputTest, LongerAndShorterStringBindings) {
  MakeExts(8);
  kmap_exts[0].str = const_cast<char*>("ab");
  kmap_exts[0].fl = 2;
  Bind(&kmap_exts[0].um, RC_STUFF, "ONE");
  kmap_exts[1].str = const_cast<char*>("abc");
  kmap_exts[1].fl = 3;
  Bind(&kmap_exts[1].um, RC_STUFF, "TWO");
  // Codes from KMAPSIZE on select the user strings: KMAPSIZE is entry 0 and KMAPSIZE + 1 is entry
  // 1.
  SetMap({{"ab", KMAPSIZE}, {"abc", KMAPSIZE + 1}});

  Type("abc");
  EXPECT_EQ(All(), "TWO");
  received.clear();
  // At x the longer string is ruled out, so the complete shorter match takes effect and only the x
  // is left over.
  Type("abx");
  EXPECT_EQ(received, (std::vector<std::string>{"ONE", "x"}));
  received.clear();
  // "ab" is complete, but "abc" could still follow, so nothing is sent yet. When the timer runs
  // out the shorter binding is used instead of the raw bytes.
  Type("-ab");
  EXPECT_EQ(All(), "-");
  EXPECT_TRUE(d->keyseq_timer.queued);
  SchedPass();
  EXPECT_EQ(All(), "-ONE");
  received.clear();
  // Split over reads.
  Type("a");
  Type("b");
  Type("c");
  EXPECT_EQ(All(), "TWO");
  // These point at string literals, which must not be freed, so they are cleared before TearDown
  // calls FreeKmapExts.
  for (kmap_ext* x : {&kmap_exts[0], &kmap_exts[1]}) x->str = nullptr;
}

TEST_F(InputTest, NoTimeoutSequencesWait) {
  MakeExts(8);
  kmap_exts[0].str = const_cast<char*>("qq");
  // The field holds the length and the flag together, and the code in the map carries the same
  // flag. With it a started sequence is held without a timer.
  kmap_exts[0].fl = 2 | SEQ_NO_TIMEOUT;
  Bind(&kmap_exts[0].um, RC_STUFF, "Q");
  SetMap({{"qq", KMAPSIZE | SEQ_NO_TIMEOUT}, {"\033[A", Slot(T_ku)}});
  Type("q");
  EXPECT_EQ(d->match_len, 1);
  EXPECT_FALSE(d->keyseq_timer.queued);
  Type("q");
  EXPECT_EQ(All(), "Q");
  kmap_exts[0].str = nullptr;
}

TEST_F(InputTest, SequenceBoundNowhereIsTypedAsItIs) {
  SetMap({{"\033[25~", Slot(T_F3)}});
  Type("\033[25~");
  EXPECT_EQ(All(), "\033[25~");
}

TEST_F(InputTest, UserMapFirstUnlessMapdefault) {
  SetMap({{"\033[A", Slot(T_ku)}});
  Bind(&umtab[static_cast<size_t>(Slot(T_ku))], RC_STUFF, "USER");
  Type("\033[A");
  EXPECT_EQ(All(), "USER");
  received.clear();
  Bind(&ktab['m'], RC_MAPDEFAULT, nullptr);
  // mapdefault affects just the next key: the first arrow gets the default translation, the second
  // the user's binding again.
  Type("\001m\033[A\033[A");
  EXPECT_EQ(All(), "\033[AUSER");
}

TEST_F(InputTest, MapnotnextLetsTheNextByteThrough) {
  SetMap({{"\033[A", Slot(T_ku)}});
  Bind(&ktab['n'], RC_MAPNOTNEXT, nullptr);
  Type("\001n\033[A");
  EXPECT_EQ(All(), "\033[A");
  // Only the escape went unmapped: "[A" matches nothing.
  EXPECT_EQ(d->match_len, 0);
  EXPECT_FALSE(d->keyseq_timer.queued);
}

TEST_F(InputTest, EditingOverlaysGetTheCopyModeCodes) {
  SetMap({{"\033[A", Slot(T_ku)}, {"\033[H", Slot(T_kh)}, {"\033[25~", Slot(T_F3)}});
  Layer overlay;
  overlay.funcs = &EditLf;
  cv.layer = &overlay;
  // A layer counts as an editing one because its function table is listed here. The address of the
  // table decides, not what its functions do.
  EditModeLayers[0] = &EditLf;
  Type("\033[A\033[H");
  EXPECT_EQ(All(), "\x90\x81");
  received.clear();
  // Unbound in the copy-mode map: the user map, then the default map.
  Bind(&umtab[static_cast<size_t>(Slot(T_F3))], RC_STUFF, "U");
  Type("\033[25~");
  EXPECT_EQ(All(), "U");
  // The overlay is a local object, so the canvas must not keep pointing to it after the test.
  cv.layer = &win.layer;
}

TEST_F(InputTest, DefaultTranslations) {
  struct Case {
    size_t slot;
    const char* sent;
  };
  // Slots from KMAP_OFF on hold the application-mode strings: 0 to 3 are the arrows, and 4 to 13
  // the ten keypad digits, from \033Op to \033Oy.
  const Case cases[] = {
      {static_cast<size_t>(Slot(T_k0)), "\033[10~"},  {static_cast<size_t>(Slot(T_kSEMI)), "\033[21~"},
      {static_cast<size_t>(Slot(T_F2)), "\033[24~"},  {static_cast<size_t>(Slot(T_kH)), "\033[4~"},
      {static_cast<size_t>(Slot(T_kl)), "\033[D"},    {static_cast<size_t>(Slot(T_f9)), "9"},
      {static_cast<size_t>(Slot(T_fCOMMA)), ","},     {static_cast<size_t>(Slot(T_fe)), "\r"},
      {KMAP_OFF + 0, "\033OA"},                       {KMAP_OFF + 3, "\033OD"},
      {KMAP_OFF + 4, "\033Op"},                       {KMAP_OFF + 13, "\033Oy"},
      {KMAP_OFF + 14, "\033Ok"},                      {KMAP_OFF + 17, "\033Oo"},
      {KMAP_OFF + 18, "\033OX"},                      {KMAP_OFF + 21, "\033OM"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(dmtab[c.slot].cmd_number, RC_STUFF) << c.slot;
    EXPECT_STREQ(dmtab[c.slot].args[0], c.sent) << c.slot;
    EXPECT_EQ(dmtab[c.slot].args[1], nullptr);
  }
  for (int cap : {T_F3, T_FA, T_kb, T_K1, T_kA, T_kt, T_STAR4, T_HASH2, T_PCTi, T_AT1, T_AT7})
    EXPECT_EQ(dmtab[static_cast<size_t>(Slot(cap))].cmd_number, RC_ILLEGAL) << cap;
  struct MCase {
    int cap;
    int code;
  };
  const MCase mcases[] = {{T_kF, 0x04}, {T_kR, 0x15}, {T_kN, 0x06}, {T_kP, 0x02}, {T_kh, 0x81},
                          {T_kH, 0x85}, {T_ku, 0x90}, {T_kd, 0x8e}, {T_kr, 0x86}, {T_kl, 0x82}};
  int bound = 0;
  // Counting all bound slots catches a binding that the list of ten below does not mention.
  for (const Action& a : mmtab) bound += a.cmd_number != RC_ILLEGAL;
  EXPECT_EQ(bound, 10);
  for (const MCase& m : mcases) {
    const Action& a = mmtab[static_cast<size_t>(Slot(m.cap))];
    ASSERT_EQ(a.cmd_number, RC_STUFF);
    // The codes go above 0x7f and char may be signed, so both sides are built as one-byte strings,
    // and the stored length is checked as well.
    EXPECT_EQ(std::string(a.args[0], static_cast<size_t>(a.arg_lengths[0])), std::string(1, static_cast<char>(m.code)));
  }
  for (const Action& a : umtab) EXPECT_EQ(a.cmd_number, RC_ILLEGAL);
}

TEST_F(InputTest, PasteIntoTheLayerRefusesTypedInput) {
  Window pw;
  pw.layer.funcs = &RecLf;
  pw.paster.bytes_left = 5;
  pw.paster.target_layer = &pw.layer;
  flayer = &pw.layer;
  char text[] = "typed";
  char* b = text;
  int l = 5;
  // The null last argument marks the bytes as typed and not pasted. A paste into the same layer
  // still has bytes to deliver, so the typed ones are used up without reaching the layer.
  DoProcess(&pw, &b, &l, nullptr);
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(l, 0);
  EXPECT_EQ(display, d.get());
}

TEST_F(InputTest, SlowPasteWaitsForItsTimer) {
  Window pw;
  pw.layer.funcs = &RecLf;
  pw.paste_delay = 20;
  flayer = &pw.layer;
  char text[] = "pasted";
  char* b = text;
  int l = 6;
  // With a delay set, the paste is not sent at once: the length stays at 6 and the window's own
  // timer is queued to go on with it.
  DoProcess(&pw, &b, &l, &pw.paster);
  EXPECT_TRUE(received.empty());
  EXPECT_EQ(l, 6);
  EXPECT_TRUE(pw.paster.slow_event.queued);
  // The event is part of a local window, so it must leave the queue before that window is
  // destroyed.
  evdeq(&pw.paster.slow_event);
}

TEST_F(InputTest, LayerThatTakesNothingEndsTheRun) {
  // A lambda without captures is needed for the function pointer, so the counter is static and has
  // to be reset before use.
  static int calls;
  calls = 0;
  const LayerFuncs stuck = {.Process = [](char**, int*) { calls++; }};
  win.layer.funcs = &stuck;
  Bind(&ktab['x'], RC_STUFF, "XY");
  // The three calls are for "abc", the stuffed "XY" and "d". Bytes the layer leaves behind are
  // given up, so a layer that takes nothing cannot stall the input.
  Type("abc\001xd");
  // One try per run of plain bytes and per stuffed string, never a loop.
  EXPECT_EQ(calls, 3);
  win.layer.funcs = &RecLf;
}

}  // namespace

namespace {

// A layer whose input makes its display go away, as a detach would.
void VanishProcess(char** buf, int* len) {
  // Recording comes first, so the text that made the display go away is itself visible in the
  // result.
  RecProcess(buf, len);
  if (received.back() == "BYE") {
    displays = nullptr;
    display = nullptr;
  }
}
const LayerFuncs VanishLf = {.Process = VanishProcess};

TEST_F(InputTest, DisplayGoneDuringACommandStopsTheRestOfTheInput) {
  win.layer.funcs = &VanishLf;
  Bind(&ktab['x'], RC_STUFF, "BYE");
  Type("ab\001xcd\001x");
  // The bound key cleared the current display, so "cd" and the second command key have nowhere to
  // go. Carrying on would mean working with a null display.
  EXPECT_EQ(received, (std::vector<std::string>{"ab", "BYE"}));
  EXPECT_EQ(display, nullptr);
  win.layer.funcs = &RecLf;
}

TEST_F(InputTest, DisplayGoneDuringAMappedKeyStopsTheRestOfTheInput) {
  win.layer.funcs = &VanishLf;
  SetMap({{"\033[A", Slot(T_ku)}});
  Bind(&umtab[static_cast<size_t>(Slot(T_ku))], RC_STUFF, "BYE");
  // The same rule applies when the action comes from the key-sequence map: the b and the second
  // arrow key are dropped.
  Type("a\033[Ab\033[A");
  EXPECT_EQ(received, (std::vector<std::string>{"a", "BYE"}));
  EXPECT_EQ(display, nullptr);
  win.layer.funcs = &RecLf;
}

}  // namespace

namespace {

// A display whose terminal sends these keys, its key-sequence map made as
// at attach and changed by bindkey lines.
class BindkeyInput : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    struct Cap {
      int cap;
      const char* seq;
    };
    for (const Cap& c : {Cap{T_ku, "\033OA"}, Cap{T_kd, "\033OB"}, Cap{T_k1, "\033[11~"}, Cap{T_F3, "\033[13~"},
                         Cap{T_kh, "\033[1~"}, Cap{T_f1, "\033Oq"}})
      d->caps[static_cast<size_t>(c.cap)].str = c.seq;
    // The capability strings and this flag have to be set before the map is made, because the map
    // is built from them.
    d->caps_ready = 1;
    MakeKeySeqMap();
  }
  void TearDown() override {
    // This map is heap memory from MakeKeySeqMap, unlike the one SetMap installs from a vector.
    // SetMap must therefore not be used in this fixture, since the free would then hit the
    // vector's storage.
    std::free(d->keyseq_map);
    d->keyseq_map = nullptr;
    FreeKmapExts();
    InputTest::TearDown();
  }
  // A configuration line, run while the display is attached but not current.
  void Line(const std::string& line) {
    display = nullptr;
    RunLine(line);
    display = d.get();
  }
  void Reset() {
    // Default tables come first and user strings are dropped next, so that the map made afterwards
    // reflects neither old bindings nor old strings. maptimeout is left alone, which the check
    // after the loop relies on.
    InitKeytab();
    FreeKmapExts();
    display = d.get();
    MakeKeySeqMap();
    d->cursorkeys = d->keypad = 0;
    received.clear();
  }
};

TEST_F(BindkeyInput, BindingsAndTypedBytes) {
  struct Case {
    std::vector<const char*> lines;
    std::vector<const char*> reads;  // one ProcessInput call each
    const char* got;
    int cursorkeys = 0;
  };
  // Each case starts from the defaults, runs its lines in order and then types its reads. In the
  // one typed as a, b, c, ab and d, the first three give TWO; "ab" then waits for a possible c
  // until d settles it as ONE.
  const Case cases[] = {
      // The terminal's keys reach the window as the emulated terminal's.
      {{}, {"\033OA\033OB\033[1~"}, "\033[A\033[B\033[1~"},
      {{}, {"\033[13~"}, "\033[13~"},  // F3 has no default: as typed
      {{"bindkey -k ku stuff UP"}, {"a\033OAb"}, "aUPb"},
      {{"bindkey -d -k ku stuff DEF"}, {"\033OA"}, "DEF"},
      {{"bindkey -k ku stuff UP", "bindkey -d -k ku stuff DEF"}, {"\033OA"}, "UP"},
      {{"bindkey -k ku stuff UP", "bindkey -k ku"}, {"\033OA"}, "\033[A"},
      // Without its default the key is bound nowhere and goes as typed.
      {{"bindkey -d -k ku"}, {"\033OA"}, "\033OA"},
      {{"bindkey -k F3 stuff F3"}, {"\033[13~"}, "F3"},
      {{"bindkey -k F3 stuff F3"}, {"\033[1", "3~"}, "F3"},
      // Application-mode slots follow the window's cursor-key mode.
      {{"bindkey -a -k ku stuff APP"}, {"\033OA"}, "\033[A"},
      {{"bindkey -a -k ku stuff APP"}, {"\033OA"}, "APP", 1},
      {{"bindkey -a -k kd stuff APP"}, {"\033OA"}, "\033OA", 1},
      // The copy-mode map does not touch a window.
      {{"bindkey -m -k ku stuff M"}, {"\033OA"}, "\033[A"},
      // Strings of the user.
      {{"bindkey xy stuff XY"}, {"axyb"}, "aXYb"},
      {{"bindkey xy stuff XY"}, {"ax", "yb"}, "aXYb"},
      {{"bindkey xy stuff XY"}, {"xzy"}, "xzy"},
      {{"bindkey xy stuff XY", "bindkey xy"}, {"xy"}, "xy"},
      {{"bindkey -d xy stuff D", "bindkey xy stuff U"}, {"xy"}, "U"},
      {{"bindkey -d xy stuff D", "bindkey xy stuff U", "bindkey xy"}, {"xy"}, "D"},
      {{"bindkey -- -x stuff DASH"}, {"-x"}, "DASH"},
      // A sequence that begins another one: the longer wins when it comes.
      {{"bindkey ab stuff ONE", "bindkey abc stuff TWO"}, {"abc"}, "TWO"},
      {{"bindkey ab stuff ONE", "bindkey abc stuff TWO"}, {"abx"}, "ONEx"},
      {{"bindkey abc stuff TWO", "bindkey ab stuff ONE"}, {"a", "b", "c", "ab", "d"}, "TWOONEd"},
      {{"bindkey ab stuff ONE", "bindkey abc stuff TWO", "bindkey abc"}, {"abc"}, "ONEc"},
      // A user string equal to a key's sequence wins, bound before or after.
      {{"bindkey \\033OA stuff STR", "bindkey -k ku stuff UP"}, {"\033OA"}, "STR"},
      {{"bindkey -k ku stuff UP", "bindkey \\033OA stuff STR"}, {"\033OA"}, "STR"},
      {{"bindkey \\033OA stuff STR", "bindkey \\033OA"}, {"\033OA"}, "\033[A"},
      // Commands other than stuff run too.
      {{"bindkey -k k1 maptimeout 77", "bindkey -k kh stuff X"}, {"\033[11~\033[1~"}, "X"},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const char* l : c.lines) trace += std::string(l) + "; ";
    SCOPED_TRACE(trace);
    Reset();
    for (const char* l : c.lines) Line(l);
    d->cursorkeys = c.cursorkeys;
    for (const char* r : c.reads) Type(r);
    EXPECT_EQ(All(), c.got);
    // A case must not end with bytes still held back, or they would be missing from the comparison
    // above.
    EXPECT_EQ(d->match_len, 0);
  }
  EXPECT_EQ(maptimeout, 77);
}

TEST_F(BindkeyInput, NulBytesInAString) {
  Line("bindkey \\000\\002 stuff NUL");
  // The length is given because a string made from the literal alone would end at the NUL after
  // the a.
  Type(std::string("a\0\002b", 4));
  EXPECT_EQ(All(), "aNULb");
}

TEST_F(BindkeyInput, PartialStringsTimeOutUnlessBoundWithT) {
  Line("bindkey ab stuff ONE");
  Line("bindkey abc stuff TWO");
  Type("ab");
  EXPECT_EQ(All(), "");
  ASSERT_TRUE(d->keyseq_timer.queued);
  SchedPass();
  EXPECT_EQ(waits_ms, (std::vector<int64_t>{300}));
  EXPECT_EQ(All(), "ONE");

  received.clear();
  // The x starts no sequence and goes out at once. The a is held as the start of both strings, but
  // neither is complete when the timer runs out, so it is sent as typed.
  Type("xa");
  ASSERT_TRUE(d->keyseq_timer.queued);
  SchedPass();
  EXPECT_EQ(All(), "xa");

  received.clear();
  Line("bindkey -t qq stuff Q");
  Type("q");
  EXPECT_EQ(d->match_len, 1);
  EXPECT_FALSE(d->keyseq_timer.queued);
  Type("q");
  EXPECT_EQ(All(), "Q");
  // Bound again without -t, it times out again.
  received.clear();
  // Binding the string anew also clears its no-timeout flag, so a single q is released by the
  // timer like any other beginning.
  Line("bindkey qq stuff R");
  Type("q");
  ASSERT_TRUE(d->keyseq_timer.queued);
  SchedPass();
  EXPECT_EQ(All(), "q");
}

TEST_F(BindkeyInput, BytesBeingMatchedWhenTheMapChangesAreNotLost) {
  Line("bindkey ab stuff ONE");
  Line("bindkey abc stuff TWO");
  Type("x\033O");
  ASSERT_EQ(d->match_len, 2);
  // The map is rebuilt while two bytes are held, and the old match position would be meaningless
  // in the new one. They are therefore sent on first and the timer is stopped.
  Line("bindkey zz stuff Z");
  EXPECT_EQ(All(), "x\033O");
  EXPECT_EQ(d->match_len, 0);
  EXPECT_FALSE(d->keyseq_timer.queued);
  received.clear();
  // Here the held bytes already form a complete shorter string, so the change of the map triggers
  // its binding instead of sending "ab".
  Type("ab");
  Line("bindkey -k kd stuff DOWN");
  EXPECT_EQ(All(), "ONE");
  received.clear();
  Type("zz\033OB");
  EXPECT_EQ(All(), "ZDOWN");
}

TEST_F(BindkeyInput, RefusedBindingsLeaveTheMapAsItWas) {
  Line("bindkey xy stuff XY");
  Line("bindkey -k ku stuff UP");
  // A full copy of the map's bytes lets the later comparison detect even a partial change made
  // before a line was refused.
  std::vector<unsigned char> before(d->keyseq_map, d->keyseq_map + d->keyseq_used);
  displays = nullptr;
  for (const char* bad : {"bindkey -k zz stuff Z", "bindkey \"\" stuff E", "bindkey xy frobnicate",
                          "bindkey -k ku select 1 2", "bindkey nosuch", "bindkey -d -m xy stuff Q",
                          "bindkey -a xy stuff Q", "bindkey -q xy"}) {
    std::string msg = Messages([&] { Line(bad); });
    EXPECT_NE(msg, "") << bad;
  }
  displays = d.get();
  EXPECT_EQ(std::vector<unsigned char>(d->keyseq_map, d->keyseq_map + d->keyseq_used), before);
  // The bindings made before the refused lines must still work, and the untouched down key must
  // still get its default.
  Type("xy\033OA\033OB");
  EXPECT_EQ(All(), "XYUP\033[B");
}

}  // namespace
