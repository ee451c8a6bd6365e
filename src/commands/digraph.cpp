/*
 * Turns two-character mnemonics and numeric codes into characters and feeds them to the current
 * layer as input. The command either stores a user entry or opens a prompt whose callback,
 * digraph_fn, watches each byte, ends the entry once its form is complete, and then has
 * DigraphValue work out the code. User entries sit in a run-time list that is searched ahead of
 * the built-in table. FormOf decides how an entry is read, both at the prompt and when a pair is
 * defined, so a pair the prompt would take for a number is never stored.
 */
#include "commands/digraph.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "commands/cmd_bind.h"
#include "commands/comm.h"
#include "commands/input.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/report.h"
#include "display/layer.h"
#include "vt/encoding.h"

// Mnemonic, then the Latin-1 code.
const std::array<digraph, NDIGRAPHS> digraphs = {{
    {{' ', ' '}, 0xa0}, {{'N', 'S'}, 0xa0}, {{'~', '!'}, 0xa1}, {{'!', '!'}, 0xa1},
    {{'!', 'I'}, 0xa1}, {{'c', '|'}, 0xa2}, {{'c', 't'}, 0xa2}, {{'$', '$'}, 0xa3},
    {{'P', 'd'}, 0xa3}, {{'o', 'x'}, 0xa4}, {{'C', 'u'}, 0xa4}, {{'C', 'u'}, 0xa4},
    {{'E', 'u'}, 0xa4}, {{'Y', '-'}, 0xa5}, {{'Y', 'e'}, 0xa5}, {{'|', '|'}, 0xa6},
    {{'B', 'B'}, 0xa6}, {{'p', 'a'}, 0xa7}, {{'S', 'E'}, 0xa7}, {{'"', '"'}, 0xa8},
    {{'\'', ':'}, 0xa8}, {{'c', 'O'}, 0xa9}, {{'C', 'o'}, 0xa9}, {{'a', '-'}, 0xaa},
    {{'<', '<'}, 0xab}, {{'-', ','}, 0xac}, {{'N', 'O'}, 0xac}, {{'-', '-'}, 0xad},
    {{'r', 'O'}, 0xae}, {{'R', 'g'}, 0xae}, {{'-', '='}, 0xaf}, {{'\'', 'm'}, 0xaf},
    {{'~', 'o'}, 0xb0}, {{'D', 'G'}, 0xb0}, {{'+', '-'}, 0xb1}, {{'2', '2'}, 0xb2},
    {{'2', 'S'}, 0xb2}, {{'3', '3'}, 0xb3}, {{'3', 'S'}, 0xb3}, {{'\'', '\''}, 0xb4},
    {{'j', 'u'}, 0xb5}, {{'M', 'y'}, 0xb5}, {{'p', 'p'}, 0xb6}, {{'P', 'I'}, 0xb6},
    {{'~', '.'}, 0xb7}, {{'.', 'M'}, 0xb7}, {{',', ','}, 0xb8}, {{'\'', ','}, 0xb8},
    {{'1', '1'}, 0xb9}, {{'1', 'S'}, 0xb9}, {{'o', '-'}, 0xba}, {{'>', '>'}, 0xbb},
    {{'1', '4'}, 0xbc}, {{'1', '2'}, 0xbd}, {{'3', '4'}, 0xbe}, {{'~', '?'}, 0xbf},
    {{'?', '?'}, 0xbf}, {{'?', 'I'}, 0xbf}, {{'A', '`'}, 0xc0}, {{'A', '!'}, 0xc0},
    {{'A', '\''}, 0xc1}, {{'A', '^'}, 0xc2}, {{'A', '>'}, 0xc2}, {{'A', '~'}, 0xc3},
    {{'A', '?'}, 0xc3}, {{'A', '"'}, 0xc4}, {{'A', ':'}, 0xc4}, {{'A', '@'}, 0xc5},
    {{'A', 'A'}, 0xc5}, {{'A', 'E'}, 0xc6}, {{'C', ','}, 0xc7}, {{'E', '`'}, 0xc8},
    {{'E', '!'}, 0xc8}, {{'E', '\''}, 0xc9}, {{'E', '^'}, 0xca}, {{'E', '>'}, 0xca},
    {{'E', '"'}, 0xcb}, {{'E', ':'}, 0xcb}, {{'I', '`'}, 0xcc}, {{'I', '!'}, 0xcc},
    {{'I', '\''}, 0xcd}, {{'I', '^'}, 0xce}, {{'I', '>'}, 0xce}, {{'I', '"'}, 0xcf},
    {{'I', ':'}, 0xcf}, {{'D', '-'}, 0xd0}, {{'N', '~'}, 0xd1}, {{'N', '?'}, 0xd1},
    {{'O', '`'}, 0xd2}, {{'O', '!'}, 0xd2}, {{'O', '\''}, 0xd3}, {{'O', '^'}, 0xd4},
    {{'O', '>'}, 0xd4}, {{'O', '~'}, 0xd5}, {{'O', '?'}, 0xd5}, {{'O', '"'}, 0xd6},
    {{'O', ':'}, 0xd6}, {{'/', '\\'}, 0xd7}, {{'*', 'x'}, 0xd7}, {{'O', '/'}, 0xd8},
    {{'U', '`'}, 0xd9}, {{'U', '!'}, 0xd9}, {{'U', '\''}, 0xda}, {{'U', '^'}, 0xdb},
    {{'U', '>'}, 0xdb}, {{'U', '"'}, 0xdc}, {{'U', ':'}, 0xdc}, {{'Y', '\''}, 0xdd},
    {{'I', 'p'}, 0xde}, {{'T', 'H'}, 0xde}, {{'s', 's'}, 0xdf}, {{'s', '"'}, 0xdf},
    {{'a', '`'}, 0xe0}, {{'a', '!'}, 0xe0}, {{'a', '\''}, 0xe1}, {{'a', '^'}, 0xe2},
    {{'a', '>'}, 0xe2}, {{'a', '~'}, 0xe3}, {{'a', '?'}, 0xe3}, {{'a', '"'}, 0xe4},
    {{'a', ':'}, 0xe4}, {{'a', 'a'}, 0xe5}, {{'a', 'e'}, 0xe6}, {{'c', ','}, 0xe7},
    {{'e', '`'}, 0xe8}, {{'e', '!'}, 0xe8}, {{'e', '\''}, 0xe9}, {{'e', '^'}, 0xea},
    {{'e', '>'}, 0xea}, {{'e', '"'}, 0xeb}, {{'e', ':'}, 0xeb}, {{'i', '`'}, 0xec},
    {{'i', '!'}, 0xec}, {{'i', '\''}, 0xed}, {{'i', '^'}, 0xee}, {{'i', '>'}, 0xee},
    {{'i', '"'}, 0xef}, {{'i', ':'}, 0xef}, {{'d', '-'}, 0xf0}, {{'n', '~'}, 0xf1},
    {{'n', '?'}, 0xf1}, {{'o', '`'}, 0xf2}, {{'o', '!'}, 0xf2}, {{'o', '\''}, 0xf3},
    {{'o', '^'}, 0xf4}, {{'o', '>'}, 0xf4}, {{'o', '~'}, 0xf5}, {{'o', '?'}, 0xf5},
    {{'o', '"'}, 0xf6}, {{'o', ':'}, 0xf6}, {{':', '-'}, 0xf7}, {{'o', '/'}, 0xf8},
    {{'u', '`'}, 0xf9}, {{'u', '!'}, 0xf9}, {{'u', '\''}, 0xfa}, {{'u', '^'}, 0xfb},
    {{'u', '>'}, 0xfb}, {{'u', '"'}, 0xfc}, {{'u', ':'}, 0xfc}, {{'y', '\''}, 0xfd},
    {{'i', 'p'}, 0xfe}, {{'t', 'h'}, 0xfe}, {{'y', '"'}, 0xff}, {{'y', ':'}, 0xff},
    {{'"', '['}, 0xc4}, {{'"', '\\'}, 0xd6}, {{'"', ']'}, 0xdc}, {{'"', '{'}, 0xe4},
    {{'"', '|'}, 0xf6}, {{'"', '}'}, 0xfc}, {{'"', '~'}, 0xdf}
}};

namespace {

// At most MAX_USER_DIGRAPHS entries, each pair held once, because AddDigraph overwrites an
// existing one.
std::vector<digraph> user_digraphs;

// Bytes the line editor acts on itself; the callback leaves them alone.
bool EditorByte(int c) { return (c & 0x7f) < 0x20 || c == 0x7f; }

int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
bool OctDigit(int c) { return c >= '0' && c <= '7'; }

// How an entry is read; the first two characters settle it.
enum class Form : unsigned char { kUnicode, kHex, kOctal, kPair };

// A leading 0 means octal only before an octal digit, so "08" is still a pair.
Form FormOf(int c1, int c2) {
  if (c1 == 'U' && c2 == '+') return Form::kUnicode;
  if (c1 == '0' && (c2 == 'x' || c2 == 'X')) return Form::kHex;
  if (c1 == '0' && OctDigit(c2)) return Form::kOctal;
  return Form::kPair;
}

// Exact order only. User entries come first and so override built-in ones; among equal built-in
// pairs the first wins.
int Find(int c1, int c2) {
  for (const digraph& g : user_digraphs)
    if (g.d[0] == c1 && g.d[1] == c2) return g.value;
  for (const digraph& g : digraphs)
    if (g.d[0] == c1 && g.d[1] == c2) return g.value;
  return -1;
}

// The digits of a number form as a value; digits the prompt refused are
// never in the text.
int Digits(const char* p, int n, int base) {
  int v = 0;
  for (int i = 0; i < n; i++) {
    int d = base == 16 ? HexDigit(static_cast<unsigned char>(p[i])) : p[i] - '0';
    // Also catches bytes below '0', whose difference is negative.
    if (d < 0 || d >= base) return -1;
    v = v * base + d;
  }
  return v;
}

}  // namespace

// The typed order is tried in both lists before the reverse, so "ea" finds nothing itself and
// yields 0xe6 through "ae".
int DigraphCode(int c1, int c2) {
  int v = Find(c1, c2);
  return v >= 0 ? v : Find(c2, c1);
}

int AddDigraph(int c1, int c2, int value) {
  for (digraph& g : user_digraphs)
    if (g.d[0] == c1 && g.d[1] == c2) {
      g.value = value;
      return 0;
    }
  // Checked after the search, so an existing pair can still be changed when the list is full.
  if (static_cast<int>(user_digraphs.size()) >= MAX_USER_DIGRAPHS) return -1;
  user_digraphs.push_back({{static_cast<unsigned char>(c1), static_cast<unsigned char>(c2)}, value});
  return 0;
}

void ClearUserDigraphs() { user_digraphs.clear(); }

// Returns -1 for a short entry or a bad digit and -2 for an unknown pair, which lets the caller
// report only the latter.
int DigraphValue(const char* buf, int len) {
  if (len < 2) return -1;
  auto c1 = static_cast<unsigned char>(buf[0]), c2 = static_cast<unsigned char>(buf[1]);
  switch (FormOf(c1, c2)) {
    case Form::kUnicode:
    case Form::kHex:
      return Digits(buf + 2, len - 2, 16);
    case Form::kOctal:
      // Only the leading 0 is skipped: "0344" gives 3*64 + 4*8 + 4 = 228, or 0xe4.
      return Digits(buf + 1, len - 1, 8);
    case Form::kPair:
      break;
  }
  int v = DigraphCode(c1, c2);
  return v >= 0 ? v : -2;
}

void digraph_fn(char* buf, int len, char*) {
  int c = static_cast<unsigned char>(buf[len]);
  // Before each byte the byte stands at buf[len] and buf[len + 1]; the
  // final call finds the text terminated and the last byte after it.
  bool final = c == 0 && !(len > 0 && buf[len + 1] == 0);
  if (!final) {
    // One character cannot settle the form, so the first is let through.
    if (EditorByte(c) || len == 0) return;
    bool complete = false, refused = false;
    Form f = FormOf(static_cast<unsigned char>(buf[0]), len == 1 ? c : static_cast<unsigned char>(buf[1]));
    // The second character completes a pair, while a number form has only shown its prefix.
    if (len == 1) {
      complete = f == Form::kPair;
    } else if (f == Form::kOctal) {
      refused = !OctDigit(c);
      complete = len + 1 == 4;
    } else if (f == Form::kPair) {
      refused = true;
    } else {
      refused = HexDigit(c) < 0;
      // The current byte is not yet counted in len: in U+00e4 the last digit arrives at len 5,
      // making 6.
      complete = len + 1 == (f == Form::kUnicode ? 6 : 4);
    }
    if (refused)
      buf[len] = 0x1c;
    else if (complete)
      buf[len] = '\n';
    return;
  }
  // The byte that completed the entry was replaced by the newline.
  if (len > 0 && !EditorByte(static_cast<unsigned char>(buf[len + 1]))) {
    // Puts that byte back: after "a" and a double quote the text holds only "a", and the quote is
    // taken from the next position.
    buf[len] = buf[len + 1];
    len++;
  }
  int v = DigraphValue(buf, len);
  if (v == -2) {
    Msg(0, "%s", "Unknown digraph");
    return;
  }
  if (v < 0 || !flayer) return;
  char out[4];
  int n = 1;
  // Sixteen bits need at most three UTF-8 bytes, so out is large enough. Other encodings get just
  // the low byte.
  if (flayer->encoding == UTF8)
    n = ToUtf8(out, v);
  else
    out[0] = static_cast<char>(v & 0xff);
  LayProcessAll(out, n);
}

namespace {

// A code as the prompt takes it (U+hhhh, 0xhh, 0ooo) or in decimal, up to
// the 16 bits a cell holds; -1 when it is none of these.
int ParseCode(const char* s, int l) {
  // Eight characters keep the value within an int, even as 99999999.
  if (l <= 0 || l > 8) return -1;
  int v = -1;
  // A bare "0x" or "U+" falls through to the digit branches and is refused there.
  if (l > 2 && ((s[0] == 'U' && s[1] == '+') || (s[0] == '0' && (s[1] == 'x' || s[1] == 'X'))))
    v = Digits(s + 2, l - 2, 16);
  else if (s[0] == '0')
    v = Digits(s, l, 8);
  else
    v = Digits(s, l, 10);
  return v > 0xffff ? -1 : v;
}

void AddEntry(const CmdCall& call) {
  const char* m = call.args[0];
  // Counts bytes, so one two-byte UTF-8 character passes this test as well.
  if (ArgLen(call, 0) != 2) {
    Msg(0, "%s: digraph: two characters required.", rc_name);
    return;
  }
  auto c1 = static_cast<unsigned char>(m[0]), c2 = static_cast<unsigned char>(m[1]);
  // The prompt reads these as numbers or editing keys, never as a pair.
  if (EditorByte(c1) || EditorByte(c2) || FormOf(c1, c2) != Form::kPair) {
    Msg(0, "%s: digraph: '%s' cannot be typed as a digraph.", rc_name, m);
    return;
  }
  int v = ParseCode(call.args[1], ArgLen(call, 1));
  if (v < 0) {
    Msg(0, "%s: digraph: invalid code '%s'.", rc_name, call.args[1]);
    return;
  }
  if (AddDigraph(c1, c2, v)) Msg(0, "%s: digraph: table full.", rc_name);
}

}  // namespace

void CmdDigraph(const CmdCall& call) {
  if (call.argc == 2) {
    AddEntry(call);
    return;
  }
  // Entries may be added from a configuration file before any window
  // exists; only the prompt needs a layer.
  if (!flayer) {
    Msg(0, "%s: digraph: display or window required", rc_name);
    return;
  }
  // The longest form takes six characters, so the limit of 10 never cuts an entry short.
  Input("Enter digraph: ", 10, INP_EVERY, digraph_fn, nullptr);
  InpTypeArgument(call);
}
