// The key-binding help page and the key-sequence binding pages, with the
// form in which both show a bound command.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "acl/acls.h"
#include "commands/comm.h"
#include "commands/pages.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/misc.h"
#include "display/display.h"
#include "display/help.h"
#include "display/layer.h"
#include "display/term.h"
#include "vt/cells.h"

// Shows an argument in printable form, with room for four shown characters per input byte. Only a
// blank in the result brings quotes: "a b" becomes 'a b', while "it's me" holds a single quote and
// so gets double ones.
std::string ShownArg(const char* a, int len) {
  std::string x = AddXChars(std::string_view(a, static_cast<size_t>(len)), 4 * static_cast<size_t>(len));
  if (x.empty()) return "''";
  if (x.find(' ') == std::string::npos) return x;
  char q = x.find('\'') == std::string::npos ? '\'' : '"';
  return q + x + q;
}

namespace {

// Counts up to the closing null pointer. The shared noargs vector gives 0, but a null args would
// be dereferenced.
int ArgCount(const Action& a) {
  int n = 0;
  while (a.args[n]) n++;
  return n;
}

// Argument i as shown; passwords never show.
std::string ShownArgOf(const Action& a, int argc, int i) {
  // The secrecy test comes before the text is read, so no part of a password, nor its length,
  // reaches the page.
  if (SecretArg(a.cmd_number, argc, i)) return "****";
  // A stored length is preferred because an argument may contain NUL bytes, where strlen would
  // stop early.
  int l = a.arg_lengths ? a.arg_lengths[i] : static_cast<int>(std::strlen(a.args[i]));
  return ShownArg(a.args[i], l);
}

}  // namespace

// Indexes comms without a range check, so the action must be bound. Unlike AddAction, nothing is
// cut to a width.
std::string ShownAction(const Action& a) {
  std::string t = comms[static_cast<size_t>(a.cmd_number)].name;
  int argc = ArgCount(a);
  for (int i = 0; i < argc; i++) t += ' ' + ShownArgOf(a, argc, i);
  return t;
}

// Builds the text first and puts it out in one piece. With width 20 and x 4 there is room for 15
// characters. "select " takes 7 and leaves 8; a 10-character argument is then cut to 7 characters
// plus '$', which makes exactly 15.
void AddAction(const Action* act, int x, int y) {
  int room = flayer->width - x - 1;
  if (room <= 0 || act->cmd_number < 0) return;
  std::string out = comms[static_cast<size_t>(act->cmd_number)].name;
  // Cuts a long name to one less than the room, so that the '$' added below still fits.
  if (static_cast<int>(out.size()) + 1 > room) out.resize(static_cast<size_t>(room - 1));
  room -= static_cast<int>(out.size());
  bool full = room <= 1;
  out += full ? '$' : ' ';
  room--;
  int argc = ArgCount(*act);
  for (int i = 0; i < argc && !full; i++) {
    std::string s = ShownArgOf(*act, argc, i);
    int n = static_cast<int>(s.size());
    // The extra 1 keeps a column free for the separator or the '$' that must follow.
    if (n + 1 <= room) {
      out += s;
      room -= n;
      if (i + 1 < argc) {
        // When just one column is left, the separator turns into '$' and the loop ends, as no
        // further argument could show.
        full = room <= 1;
        out += full ? '$' : ' ';
        room--;
      }
      continue;
    }
    if (room > 1) out.append(s, 0, static_cast<size_t>(room - 1));
    out += '$';
    break;
  }
  PagePutStr(out.data(), static_cast<int>(out.size()), &mchar_blank, x, y);
}

// The key-binding help page

namespace {

constexpr int MAXKEYS = 256;       // widest key list a grid column makes room for
// The length is tested before each key is added, so a list of 248 can still take a five-column key
// and end at 253, within MAXKEYS.
constexpr int MAXKEYLIST = 249;    // a key list stops growing at this length

struct helpdata {
  char cls[MAXKCLASSNAME + 1] = {};  // empty for the main key table
  bool is_class = false;
  Action* table = nullptr;
  int lines = 0;
  int line = 0;
  int cols = 0;
  int rows = 0;
  int ncmds = 0;
  int gap = 0;
  int pages = 0;
  // The next key to examine for the list of bindings with arguments. It moves on with line, and
  // the two must be saved and restored together.
  int keypos = 0;
  int nargkeys = 0;
  // Where the shown page began, so that HelpRedraw can draw it again.
  int page_line = 0;
  int page_keypos = 0;
  int colgap = 0;
  int maxname = 0;
  int maxkeys = 0;
  // Numbers of the commands that have at least one key without arguments, in ascending order;
  // ncmds entries are used.
  int cmds[NCOMMS] = {};
};

// Valid only while the help overlay is the current layer.
helpdata* Help() { return static_cast<helpdata*>(flayer->data); }

bool NoArgs(const Action& a) { return a.args == noargs || !a.args[0]; }

// The width a key takes in its command's key list, with its separator.
int KeyWidth(int k) {
  if (k <= 32 || k == 127) return 3;
  return k < 127 ? 2 : 5;
}

// The keys bound to command c without arguments: " k1 k2 ...".
std::string KeyList(const Action* table, int c) {
  // Scans all 256 keys, so the list comes out in key order. Each key has its blank in front, which
  // also separates the list from the command name.
  std::string s;
  char b[8];
  for (int k = 0; k < 256 && s.size() < MAXKEYLIST; k++) {
    if (table[k].cmd_number != c || !NoArgs(table[k])) continue;
    s += ' ';
    s.append(b, static_cast<size_t>(add_key_to_buf(b, k)));
  }
  return s;
}

// The escape characters of the page's user, or "??" off a display.
void EscapeKeys(char* esc, char* meta) {
  if (!display || !display->user) {
    std::strcpy(esc, "??");
    std::strcpy(meta, "??");
    return;
  }
  esc[add_key_to_buf(esc, display->user->u_Esc)] = 0;
  meta[add_key_to_buf(meta, display->user->u_MetaEsc)] = 0;
}

void HelpLine(helpdata* h, int y) {
  int l = h->line;
  if (l == 0) {
    char buf[160];
    if (h->is_class) {
      std::snprintf(buf, sizeof buf, "Command class: '%.80s'", h->cls);
    } else {
      char esc[8], meta[8];
      EscapeKeys(esc, meta);
      std::snprintf(buf, sizeof buf, "Command key:  %s   Literal %s:  %s", esc, esc, meta);
    }
    centerline(buf, y);
    return;
  }
  if (l == 1) return;
  if (l < h->rows + 2) {
    int r = l - 2;
    // Commands run down the columns: with 25 commands in 10 rows, row 3 shows entries 3, 13 and
    // 23.
    for (int j = 0; r + j * h->rows < h->ncmds; j++) {
      int c = h->cmds[r + j * h->rows];
      int x = h->colgap - 1 + j * (h->maxname + h->maxkeys + h->colgap);
      PadStr(comms[static_cast<size_t>(c)].name, h->maxname, x, y);
      PadStr(KeyList(h->table, c).c_str(), h->maxkeys, x + h->maxname, y);
    }
    return;
  }
  if (l < h->rows + 2 + h->gap) return;
  // The search goes on from where the previous line stopped, so these lines can only be drawn in
  // order.
  while (h->keypos < 256 && (h->table[h->keypos].cmd_number == RC_ILLEGAL || NoArgs(h->table[h->keypos])))
    h->keypos++;
  if (h->keypos >= 256) return;
  char b[8];
  b[add_key_to_buf(b, h->keypos)] = 0;
  PadStr(b, 4, 0, y);
  AddAction(&h->table[h->keypos], 4, y);
  h->keypos++;
}

// Draws the next page and returns 0, or returns -1 without drawing when no lines are left. Text
// uses rows 2 to height - 4, which makes height - 5 lines: 19 on a layer 24 high.
int helppage() {
  helpdata* h = Help();
  if (h->line >= h->lines) return -1;
  int per_page = flayer->height - 5;
  // Recorded before HelpLine moves both positions on.
  h->page_line = h->line;
  h->page_keypos = h->keypos;
  PageClear();
  char buf[80];
  std::snprintf(buf, sizeof buf, "Plexer key bindings, page %d of %d.", h->line / per_page + 1, h->pages);
  centerline(buf, 0);
  for (int y = 2; y < flayer->height - 3 && h->line < h->lines; y++, h->line++) HelpLine(h, y);
  PageFooter(h->line < h->lines ? "for next page;" : "or");
  PageCursor();
  return 0;
}

void HelpSpace() {
  if (helppage() < 0) HelpAbort();
}

void HelpProcess(char** ppbuf, int* plen) { PageProcess(ppbuf, plen, HelpSpace); }

// Goes back to the start of the shown page first; otherwise a redraw would turn to the next page.
void HelpRedraw() {
  helpdata* h = Help();
  h->line = h->page_line;
  h->keypos = h->page_keypos;
  helppage();
}

void HelpRedisplayLine(int y, int xs, int xe, int isblank) { PageRedisplayLine(y, xs, xe, isblank, HelpRedraw); }

}  // namespace

const LayerFuncs HelpLf = {.Process = HelpProcess,
                           .Abort = HelpAbort,
                           .RedisplayLine = HelpRedisplayLine,
                           .ClearLine = DefClearLine,
                           .Rewrite = DefRewrite,
                           .Resize = DefResize,
                           .Restore = DefRestore};

// The class name is copied, but the table is only pointed to and must outlive the page.
void display_help(const char* cls, Action* table) {
  if (!flayer || !table) return;
  // A height of 6 gives one text line per page; anything less would make per_page zero or negative
  // in the divisions below.
  if (flayer->height < 6) {
    LMsg(0, "Window height too small for help page");
    return;
  }
  if (InitOverlayPage(static_cast<int>(sizeof(helpdata)), &HelpLf, 0)) return;
  helpdata* h = new (flayer->data) helpdata;
  if (cls) {
    h->is_class = true;
    std::snprintf(h->cls, sizeof h->cls, "%s", cls);
  }
  h->table = table;
  int keywidth[NCOMMS] = {};
  // Adds up the width of each command's key list and counts the keys with arguments, which get a
  // line each.
  for (int k = 0; k < 256; k++) {
    int c = table[k].cmd_number;
    if (c < 0 || c >= NCOMMS) continue;
    if (NoArgs(table[k]))
      keywidth[c] += KeyWidth(k);
    else
      h->nargkeys++;
  }
  for (int c = 0; c < NCOMMS; c++) {
    if (!keywidth[c]) continue;
    h->cmds[h->ncmds++] = c;
    h->maxname = std::max(h->maxname, static_cast<int>(std::strlen(comms[static_cast<size_t>(c)].name)));
    h->maxkeys = std::max(h->maxkeys, std::min(keywidth[c], MAXKEYS));
  }
  int w = flayer->width, ht = flayer->height, per_page = ht - 5;
  // At width 80 with names of 12 and key lists of 10 this gives 80 / 23 = 3 columns. The 14
  // columns left over, split four ways, make colgap 3, and the entries start at columns 2, 27 and
  // 52.
  h->cols = w / (h->maxname + h->maxkeys + 1);
  if (h->cols == 0) {
    LMsg(0, "Width too small");
    HelpAbort();
    return;
  }
  h->colgap = std::max((w - (h->maxname + h->maxkeys) * h->cols) / (h->cols + 1), 1);
  h->rows = (h->ncmds + h->cols - 1) / h->cols;
  int gap = ht - 7 - h->rows;
  while (gap < 0) gap += per_page;
  while (gap > ht - 6) gap -= per_page;
  // Leaving that much blank is not worth it when it exceeds a third of the height or the list is
  // shorter than the gap; the list then follows after one blank line.
  if (gap > ht / 3 || gap > h->nargkeys) gap = 1;
  h->gap = gap;
  h->lines = h->rows + h->gap + h->nargkeys + 2;
  h->pages = (h->lines + per_page - 1) / per_page;
  flayer->x = 0;
  flayer->y = ht - 1;
  helppage();
}

// The key-sequence binding pages

Action* BindkeyEntry(Action* table, int i) {
  // Entries from KMAPSIZE up are user-defined sequences, each with its own action per table. Which
  // one applies is decided by comparing the table's address, so a copy of a table would not do.
  if (i < KMAPSIZE) return table[i].cmd_number == RC_ILLEGAL ? nullptr : &table[i];
  i -= KMAPSIZE;
  if (i >= kmap_extn || !kmap_exts[i].str) return nullptr;
  kmap_ext& x = kmap_exts[i];
  Action* a = table == mmtab.data() ? &x.mm : table == dmtab.data() ? &x.dm : &x.um;
  return a->cmd_number == RC_ILLEGAL ? nullptr : a;
}

int BindkeyEntries() { return KMAPSIZE + kmap_extn; }

std::string BindkeyText(int i) {
  std::string key;
  const char* marker = "   ";
  if (i < KMAPSIZE) {
    // An application-mode entry is named after its normal key: entry 77 goes back by KMAP_AKEYS,
    // 22, to key 55.
    int cap = T_CAPKEYS + (i < KMAP_KEYS ? i : i - KMAP_AKEYS);
    key = AddXChars(term[static_cast<size_t>(cap)].tcname, 16) + ":";
    if (i >= KMAP_KEYS) marker = "[A]";
  } else {
    kmap_ext& x = kmap_exts[i - KMAPSIZE];
    // The sequence length shares its field with the SEQ_NO_TIMEOUT bit, which must be masked off
    // before use.
    int l = x.fl & ~SEQ_NO_TIMEOUT;
    key = AddXChars(std::string_view(x.str, static_cast<size_t>(l)), 4 * static_cast<size_t>(l));
    if (x.fl & SEQ_NO_TIMEOUT) marker = "[T]";
  }
  key += ' ';
  key.resize(std::max<size_t>(key.size(), 15), ' ');
  return key + marker + " -> ";
}

namespace {

// The page's state. title and table are borrowed pointers and must stay valid while the page is
// open.
struct bindkeydata {
  const char* title = nullptr;
  Action* table = nullptr;
  int pos = 0;
  int next = 0;
  int page = 0;
  int pages = 0;
};

bindkeydata* Bindkey() { return static_cast<bindkeydata*>(flayer->data); }

// Starts from pos and changes only next, so it serves for redrawing as well as for a new page.
void bindkeypage() {
  bindkeydata* b = Bindkey();
  int w = flayer->width;
  PageClear();
  char buf[120];
  std::snprintf(buf, sizeof buf, "%.60s key bindings, page %d of %d.", b->title, b->page, b->pages);
  centerline(buf, 0);
  int i = b->pos, n = BindkeyEntries();
  // Unbound entries advance i but not y, so they leave no blank rows.
  for (int y = 2; y < flayer->height - 3 && i < n; i++) {
    Action* a = BindkeyEntry(b->table, i);
    if (!a) continue;
    std::string t = BindkeyText(i);
    if (static_cast<int>(t.size()) >= w - 1) {
      t.resize(static_cast<size_t>(std::max(w - 2, 0)));
      t += '$';
    }
    int len = std::min(static_cast<int>(t.size()), w);
    PagePutStr(t.data(), len, &mchar_blank, 0, y);
    AddAction(a, len, y);
    y++;
  }
  while (i < n && !BindkeyEntry(b->table, i)) i++;
  // Unbound entries were skipped above, so the next page starts at a bound entry, or at n when
  // there is none.
  b->next = i;
  PageFooter(b->page < b->pages ? "for next page;" : "or");
  PageCursor();
}

void BindkeySpace() {
  bindkeydata* b = Bindkey();
  if (b->page >= b->pages) {
    HelpAbort();
    return;
  }
  b->pos = b->next;
  b->page++;
  bindkeypage();
}

void BindkeyProcess(char** ppbuf, int* plen) { PageProcess(ppbuf, plen, BindkeySpace); }

void BindkeyRedisplayLine(int y, int xs, int xe, int isblank) {
  PageRedisplayLine(y, xs, xe, isblank, bindkeypage);
}

}  // namespace

const LayerFuncs BindkeyLf = {.Process = BindkeyProcess,
                              .Abort = HelpAbort,
                              .RedisplayLine = BindkeyRedisplayLine,
                              .ClearLine = DefClearLine,
                              .Rewrite = DefRewrite,
                              .Resize = DefResize,
                              .Restore = DefRestore};

void display_bindkey(const char* title, Action* table) {
  if (!flayer) return;
  if (flayer->height < 6) {
    LMsg(0, "Window height too small for bindkey page");
    return;
  }
  if (InitOverlayPage(static_cast<int>(sizeof(bindkeydata)), &BindkeyLf, 0)) return;
  bindkeydata* b = new (flayer->data) bindkeydata;
  b->title = title;
  b->table = table;
  int count = 0;
  for (int i = 0; i < BindkeyEntries(); i++)
    if (BindkeyEntry(table, i)) count++;
  int per_page = flayer->height - 5;
  // At least one page, so a table without bindings shows as page 1 of 1.
  b->pages = std::max((count + per_page - 1) / per_page, 1);
  b->page = 1;
  flayer->x = 0;
  flayer->y = flayer->height - 1;
  bindkeypage();
}
