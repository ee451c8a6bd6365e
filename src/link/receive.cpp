/*
 * Carries out the records that arrive on the session socket. ReceiveMsg checks size, magic, type
 * and text fields, finds the display or window behind the named terminal and branches on the type;
 * permission rests on the uid and pid of the socket peer rather than on what the record claims. An
 * attach runs through AttachRequest to FinishAttach, with the password prompt in between when the
 * user has a password. A remote command runs while a RemoteAnswer collects messages in the shared
 * answer_state. Much of the work acts on the global display, so it has to be set before the
 * helpers are called.
 */
#include "link/receive.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>

#include "acl/acls.h"
#include "commands/fileio.h"
#include "commands/pages.h"
#include "commands/process.h"
#include "core/cmdline.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "core/winmsg.h"
#include "display/blanker.h"
#include "display/canvas.h"
#include "display/display.h"
#include "display/layer.h"
#include "display/redisplay.h"
#include "display/status.h"
#include "display/termcap.h"
#include "link/message.h"
#include "link/password.h"
#include "link/socket.h"
#include "vt/encoding.h"
#include "vt/encodings.h"
#include "windows/console.h"
#include "windows/tty.h"
#include "windows/utmp.h"
#include "windows/window.h"
#include "windows/winselect.h"

namespace {

// No window to show after attaching: the window list when the user may
// open it, else the list of windows on the message line.
void ShowWindowChoice(Display* d) {
  Canvas* cv = d->focus_canvas;
  if (cv && cv->layer && AclCheckPermCmd(d->user, ACL_EXEC, &comms[RC_WINDOWLIST]) == 0) {
    SaveLayer keep(flayer, cv->layer);
    display_wlist(0, 0);
    return;
  }
  char buf[1024];
  AddWindows(buf, sizeof buf, 0, -1);
  Msg(0, "%s", buf[0] ? buf : "No window.");
}

// N comes from the field's own type, so the search cannot run past the array when a field changes
// size.
template <size_t N>
bool Ends(const char (&field)[N]) {
  return std::memchr(field, 0, N) != nullptr;
}

bool PeerIsOwner(const PeerCred& p) { return p.uid == 0 || p.uid == real_uid; }

// The account name of the peer's uid; empty when it has none.
void PeerAccount(const PeerCred& p, char* name, size_t size) {
  // Stays empty when the lookup fails or the entry needs more than 4096 bytes; ClaimHolds then
  // refuses.
  name[0] = 0;
  passwd pw{}, *res = nullptr;
  char buf[4096];
  if (getpwuid_r(p.uid, &pw, buf, sizeof buf, &res) == 0 && res)
    std::snprintf(name, size, "%s", res->pw_name);
}

// A claimed user is believed only when it is the peer's own account, or
// when root speaks.
bool ClaimHolds(const PeerCred& p, const char* user) {
  if (p.uid == 0) return true;
  char name[256];
  PeerAccount(p, name, sizeof name);
  // The test for an empty name keeps a uid without an account from matching an empty claimed user.
  return name[0] && std::strcmp(name, user) == 0;
}

// The display a sender may speak for: its attacher, its user, or root.
bool SpeaksFor(const PeerCred& p, const Display* d) {
  if (p.uid == 0 || p.pid == d->attacher_pid) return true;
  return d->user && ClaimHolds(p, d->user->u_name);
}

Window* WindowOfTty(const char* tty) {
  // Windows without a terminal have an empty name too, so an empty one must not match.
  if (!*tty) return nullptr;
  for (Window* w = windows; w; w = w->next)
    if (w->tty[0] && !std::strcmp(w->tty, tty)) return w;
  return nullptr;
}

Display* DisplayOfTty(const char* tty) {
  if (!*tty) return nullptr;
  for (Display* d = displays; d; d = d->next)
    if (!std::strcmp(d->tty_path, tty)) return d;
  return nullptr;
}

Display* DisplayShowing(Window* w) {
  return w && w->layer.canvas_list ? w->layer.canvas_list->display : nullptr;
}

void WriteFd(int fd, const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    ssize_t r = write(fd, text, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return;
    text += r;
    n -= static_cast<size_t>(r);
  }
}

// A window by number or name; null when none.
Window* LookupWindow(const char* s) {
  if (!s || !*s) return nullptr;
  int n = WindowByNoN(s);
  // The slot itself may be empty, so null is possible for a number in range as well.
  return n >= 0 && n < MAXWIN ? wtab[n] : nullptr;
}

// Shows w in the current display's focused canvas.
void ShowWindow(Window* w) {
  Display* d = display;
  if (!d || !d->focus_canvas) return;
  // The window shown until now becomes the other one, unless w is already in front.
  if (d->fore && d->fore != w) d->other = d->fore;
  SetCanvasWindow(d->focus_canvas, w);
  fore = w;
}

// Refuses the terminal a sender passed unless it is a terminal of the
// sender; errno tells why.
int CheckTerminalFd(int fd, const PeerCred& peer) {
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) return -1;
  if (!S_ISCHR(st.st_mode) || !isatty(fd)) {
    errno = ENOTTY;
    return -1;
  }
  // The device must belong to the sender's uid; root may pass a terminal of anyone.
  if (peer.uid != 0 && st.st_uid != peer.uid) {
    errno = EPERM;
    return -1;
  }
  return 0;
}

// Whether a process exists, also one of another account.
bool Alive(pid_t pid) { return pid >= 2 && (kill(pid, 0) == 0 || errno == EPERM); }

// An attacher of another account: the server may not signal it and
// speaks to it over its connection instead.
bool Foreign(const PeerCred& p) {
  // With effective and real uid 1000, a peer of uid 1001 is foreign. A server running with
  // effective uid 0 may signal anyone, so nobody is foreign to it.
  uid_t me = geteuid();
  return me != 0 && p.uid != me && p.uid != real_uid;
}

// Owns tty until the display is made, so each refusal closes it on return. Refusals after the pid
// check also hang up the attacher. On success the new display is current and either waits at the
// password prompt or has gone through FinishAttach.
void AttachRequest(Message* m, const PeerCred& peer, UniqueFd tty, int conn) {
  int attacher = peer.pid;
  bool foreign = Foreign(peer);
  // The connection stays with the display; the first record tells the
  // attacher it was taken.
  auto hangup = [&] { SignalAttacher(attacher, foreign && conn >= 0 ? dup(conn) : -1, SIGHUP); };
  // A record naming another pid than the socket peer's is dropped without signalling anyone.
  if (m->m.attach.pid != peer.pid || !Alive(peer.pid)) {
    Msg(0, "Attach attempt with bad pid(%d)!", m->m.attach.pid);
    return;
  }
  char path[sizeof m->tty];
  if (CheckTerminalFd(tty.get(), peer) != 0 || ttyname_r(tty.get(), path, sizeof path) != 0) {
    Msg(errno, "Attach: Could not open %s!", m->tty);
    hangup();
    return;
  }
  // From here on the record speaks of the terminal it really passed.
  std::snprintf(m->tty, sizeof m->tty, "%s", path);
  if (!foreign) Kill(attacher, SIGCONT);

  // Attaching to a terminal that is one of the session's own windows would make the session
  // display itself; a terminal that already has a display is refused as well.
  if (DisplayOfTty(path) || WindowOfTty(path)) {
    WriteFd(tty.get(), "Attaching from inside of plexer?\n");
    hangup();
    Msg(0, "Attach msg ignored: coming from inside.");
    return;
  }
  const char* user = m->m.attach.user;
  bool owner = !std::strcmp(user, LoginName);
  // FindUserPtr gives the place where the user is kept; null in it means the user is unknown. The
  // owner is let in without being known.
  bool known = *FindUserPtr(user) != nullptr;
  // Other users attach only while multiuser mode is on.
  if (!ClaimHolds(peer, user) || !(owner || (known && multi))) {
    WriteFd(tty.get(), "Access to session denied.\n");
    hangup();
    Msg(0, "Attach: access denied for user %s.", user);
    return;
  }
  mode Mode;
  GetTTY(tty.get(), &Mode);
  int fd = tty.get();
  if (!MakeUserDisplay(user, path, m->m.attach.term, fd, attacher, &Mode)) {
    WriteFd(fd, "Could not make display.\n");
    Msg(0, "Attach: could not make display for user %s", user);
    hangup();
    return;
  }
  // The display holds the descriptor from now on. Released earlier it would stay open after a
  // refusal; not released it would be closed under the display.
  tty.release();
  Display* d = display;
  WatchAttacher(d);
  if (foreign && conn >= 0) {
    // The display gets a copy of its own, numbered 3 or higher to stay clear of the standard
    // descriptors.
    d->attacher_conn = fcntl(conn, F_DUPFD_CLOEXEC, 3);
    Message go;
    // Signal 0 tells the attacher that it is attached and that signals will come over this
    // connection.
    MakeSignalMsg(&go, 0);
    if (d->attacher_conn >= 0) send(d->attacher_conn, &go, sizeof go, MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  int enc = m->m.attach.encoding;
  // The wire value is the encoding number plus 1: 5 means encoding 4, and 0 means none. A 1, which
  // would be encoding 0, selects UTF-8. A number without a name falls back to 0 below.
  enc = enc == 1 ? UTF8 : enc > 0 ? enc - 1 : 0;
  d->encoding = EncodingName(enc) ? enc : 0;

  if (iflag && d->next) {
    // Interrupt forwarding serves a single display.
    Display* first = d->next;
    while (first->next) first = first->next;
    // Cleared before SetMode below, so the new display does not get interrupt forwarding either.
    iflag = 0;
    first->old_mode.tio.c_lflag &= static_cast<tcflag_t>(~ISIG);
    first->old_mode.tio.c_cc[VINTR] = _POSIX_VDISABLE;
    first->new_mode.tio.c_lflag &= static_cast<tcflag_t>(~ISIG);
    first->new_mode.tio.c_cc[VINTR] = _POSIX_VDISABLE;
    SetTTY(first->tty_fd, &first->new_mode);
  }
  SetMode(&d->old_mode, &d->new_mode, d->flow, iflag);
  SetTTY(d->tty_fd, &d->new_mode);
  // An empty password counts as none and attaches at once.
  if (d->user && d->user->u_password && *d->user->u_password)
    AskPassword(m);
  else
    FinishAttach(m);
}

void DetachRequest(Message* m, const PeerCred& peer) {
  int mode = m->type == MESSAGE_POWDETACH ? DETACH_REMOTE_POWER : DETACH_REMOTE;
  const char* user = m->m.detach.user;
  if (!ClaimHolds(peer, user)) {
    Msg(0, "Detach request for user %s refused: it came from uid %d.", user, static_cast<int>(peer.uid));
    return;
  }
  // The owner detaches every display, another user only his own.
  bool all = PeerIsOwner(peer) && (peer.uid == 0 || !std::strcmp(user, LoginName));
  for (Display* d = displays; d;) {
    // Fetched first, because d may be gone after Detach.
    Display* next = d->next;
    if (all || (d->user && !std::strcmp(d->user->u_name, user))) {
      display = d;
      Detach(mode);
    }
    d = next;
  }
  // The last display handled may no longer exist, so none is left current.
  display = nullptr;
}

}  // namespace

int CheckPid(pid_t pid) {
  // kill treats 0 and negative numbers as process groups, and 1 is init; none of them can be an
  // attacher.
  if (pid < 2) return -1;
  if (eff_uid == real_uid) return kill(pid, 0);
  AsRealUser ids;
  return kill(pid, 0);
}

// Has to pass before any field is used as a string. The args fields are left out, since SplitArgs
// checks those word by word.
bool MessageTerminated(const Message* m) {
  if (!Ends(m->tty)) return false;
  switch (m->type) {
    case MESSAGE_CREATE:
      return Ends(m->m.create.dir) && Ends(m->m.create.term);
    case MESSAGE_ERROR:
      return Ends(m->m.message.text);
    case MESSAGE_ATTACH:
    case MESSAGE_CONT:
      return Ends(m->m.attach.user) && Ends(m->m.attach.preselect) && Ends(m->m.attach.term);
    case MESSAGE_DETACH:
    case MESSAGE_POWDETACH:
    case MESSAGE_HANGUP:
      return Ends(m->m.detach.user);
    case MESSAGE_COMMAND:
      return Ends(m->m.command.user) && Ends(m->m.command.preselect);
    default:
      return true;
  }
}

// Points words into args without copying, so the record must outlive them, and words needs argc +
// 1 places for the closing null. "a" and "bc" start at offsets 0 and 2 and get the lengths 1 and
// 2. A word without a terminator inside size makes the whole list invalid.
int SplitArgs(const char* args, size_t size, int argc, char** words, int* lens) {
  if (argc < 0 || argc > MAXARGS_MSG) return -1;
  size_t off = 0;
  for (int i = 0; i < argc; i++) {
    // After a word that ends on the last byte off equals size, and any further word counts as
    // missing.
    const void* end = off < size ? std::memchr(args + off, 0, size - off) : nullptr;
    if (!end) return -1;
    size_t n = static_cast<size_t>(static_cast<const char*>(end) - (args + off));
    words[i] = const_cast<char*>(args + off);
    if (lens) lens[i] = static_cast<int>(n);
    off += n + 1;
  }
  words[argc] = nullptr;
  return argc;
}

// Fills nwin with pointers into m and argv, so both must live until the window is made. It also
// writes into m, where it cuts a leading "N:title" word apart.
int CreateOptions(Message* m, NewWindow* nwin, char** argv) {
  *nwin = nwin_undef;
  auto& c = m->m.create;
  int argc = SplitArgs(c.args, sizeof c.args, c.argc, argv, nullptr);
  if (argc < 0) return -1;
  // The title string follows the words when there is room for it.
  char* title = nullptr;
  size_t used = 0;
  // Summed before the colon is overwritten, which would shorten the first word. "2:log" and "vi"
  // take 6 + 3 bytes, so the title starts at byte 9.
  for (int i = 0; i < argc; i++) used += std::strlen(argv[i]) + 1;
  if (used < sizeof c.args && std::memchr(c.args + used, 0, sizeof c.args - used) && c.args[used])
    title = c.args + used;
  char** words = argv;
  if (argc > 0) {
    // "N:title" picks a window slot; only an all-digit N does.
    char* colon = std::strrchr(words[0], ':');
    // The last colon splits the word, so "1:2:x" has "1:2" in front, which is not all digits, and
    // stays a program word. With nothing before the colon the number is 0.
    bool digits = true;
    for (char* p = words[0]; p < (colon ? colon : words[0] + std::strlen(words[0])); p++)
      if (*p < '0' || *p > '9') digits = false;
    if (digits) {
      char* ctitle = nullptr;
      if (colon) {
        *colon = 0;
        ctitle = colon + 1;
      }
      long n = std::strtol(words[0], nullptr, 10);
      // "3:mail" gives slot 3 and the title "mail". More than three digits count as out of range
      // whatever strtol made of them, and out of range becomes 0.
      if (std::strlen(words[0]) > 3) n = MAXWIN;
      nwin->first_number = n < MAXWIN ? static_cast<int>(n) : 0;
      if (ctitle && *ctitle) nwin->title = ctitle;
      words++;
      argc--;
    }
  }
  // When only the slot word was sent, args keeps its value from nwin_undef.
  if (argc > 0) nwin->args = words;
  // A title sent as its own string wins over one from "N:title".
  if (title) nwin->title = title;
  nwin->all_caps = c.all_caps;
  nwin->flow = c.flow;
  nwin->login = c.login;
  nwin->hist_height = c.history;
  if (c.dir[0]) nwin->dir = c.dir;
  if (c.term[0]) nwin->term = c.term;
  return 0;
}

namespace {

void AttacherGone(Event*, void* data) {
  Display* d = static_cast<Display*>(data);
  display = d;
  // Nobody to signal any more, and the pid may be another process's soon.
  d->attacher_pid = 0;
  evdeq(&d->attacher_event);
  // The modes this server set go back; the terminal is then left alone.
  if (d->tty_fd >= 0) {
    SetTTY(d->tty_fd, &d->old_mode);
    int fl = fcntl(d->tty_fd, F_GETFL);
    // Non-blocking mode belongs to the open terminal, not to this descriptor alone, so a shell
    // sharing it would be left with failing reads.
    if (fl >= 0) fcntl(d->tty_fd, F_SETFL, fl & ~O_NONBLOCK);
  }
  Hangup();
}

}  // namespace

// A pidfd becomes readable when its process ends, which runs AttacherGone. Where the call is
// unavailable or fails, the display simply goes unwatched.
void WatchAttacher(Display* d) {
#ifdef SYS_pidfd_open
  if (d->attacher_pid < 2) return;
  int fd = static_cast<int>(syscall(SYS_pidfd_open, d->attacher_pid, 0));
  if (fd < 0) return;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  InitEvent(&d->attacher_event, EVENT_READ, fd, AttacherGone, d);
  evenq(&d->attacher_event);
#else
  (void)d;
#endif
}

void ExecCreate(Message* m) {
  NewWindow nwin;
  char* argv[MAXARGS_MSG + 1];
  if (CreateOptions(m, &nwin, argv) < 0) {
    Msg(0, "Invalid message (window request words).");
    return;
  }
  MakeWindow(&nwin);
}

namespace {

// What the running remote command reported, and how often it failed.
struct AnswerState {
  std::string text;
  int failures = 0;
};
// The collector is a plain function without a context argument, so its state lives here. One
// RemoteAnswer can use it at a time, as each new one empties it.
AnswerState answer_state;

void CollectAnswer(int err, const char* text) {
  AnswerState& a = answer_state;
  if (!a.text.empty()) a.text += '\n';
  a.text += text;
  // Command errors start with the context string; system errors carry
  // their number.
  size_t n = std::strlen(rc_name);
  // With rc_name "-X", the text "-X: no such window" counts as a failure, while "-Xtra" does not,
  // because the colon must follow directly.
  if (err || (n && std::strncmp(text, rc_name, n) == 0 && text[n] == ':')) a.failures++;
}

}  // namespace

RemoteAnswer::RemoteAnswer(int conn) : conn_(conn), failures_at_start_(CmdFailures), saved_(MsgCollector) {
  answer_state = AnswerState{};
  MsgCollector = CollectAnswer;
}

bool RemoteAnswer::Failed() const {
  // A refusal, an error message or a raised CmdFailures is enough, so a command that fails without
  // a message is noticed too.
  return refused_ || answer_state.failures > 0 || CmdFailures != failures_at_start_;
}

const std::string& RemoteAnswer::Text() const { return answer_state.text; }

RemoteAnswer::~RemoteAnswer() {
  MsgCollector = saved_;
  // Nothing is sent on success: the sender takes a close without an answer as status 0.
  if (conn_ < 0 || !Failed()) return;
  Message m;
  MakeAnswerMsg(&m, answer_state.text.empty() ? "The command failed." : answer_state.text.c_str());
  // The sender waits for it; a full socket buffer only loses the text.
  send(conn_, &m, sizeof m, MSG_DONTWAIT | MSG_NOSIGNAL);
}

// -1 means that the request was refused before anything ran. A command that ran and failed still
// gives 0; RemoteAnswer picks up that failure.
int DoCommandMsg(Message* m) {
  auto& c = m->m.command;
  char* args[MAXARGS_MSG + 1];
  int argl[MAXARGS_MSG + 1];
  int argc = SplitArgs(c.args, sizeof c.args, c.argc, args, argl);
  if (argc < 0) {
    Msg(0, "Invalid message (command words).");
    return -1;
  }
  AclUser* user = *FindUserPtr(c.user);
  if (!user) {
    Msg(0, "Unknown user %s tried to send a command!", c.user);
    return -1;
  }
  // There is no password prompt on this path, so such users are turned away.
  if (user->u_password && *user->u_password) {
    Msg(0, "User %s has a password, cannot use -X option.", c.user);
    return -1;
  }
  // The sender's own display comes first, then the first one of this user, then the head of the
  // list; null remains when nothing is attached.
  Display* d = display;
  if (!d)
    for (Display* e = displays; e && !d; e = e->next)
      if (e->user == user) d = e;
  if (!d) d = displays;

  Window* w = WindowOfTty(m->tty);
  if (w && !d) d = DisplayShowing(w);
  // The window the command came from wins over -p, which wins over the user's front window and
  // then the window of his last detach. A preselect of "-" leaves w null on purpose.
  if (!w) {
    if (c.preselect[0]) {
      if (std::strcmp(c.preselect, "-") != 0) w = LookupWindow(c.preselect);
    } else if (d && d->user == user && d->fore) {
      w = d->fore;
    } else if (user->u_detachwin >= 0 && user->u_detachwin < MAXWIN) {
      w = wtab[user->u_detachwin];
    }
  }
  if (argc == 0) return 0;
  // These objects put display, fore, the layer and the acting user back when the function returns.
  SaveDisplay sd(display, d);
  SaveFore sf(fore, w);
  Layer* l = nullptr;
  if (w) {
    l = &w->layer;
    if (w->saved_layer && (w->blocked || !w->saved_layer->canvas_list)) l = w->saved_layer;
  }
  SaveLayer sl(flayer, l);
  ScopedCurrent<AclUser> su(EffectiveAclUser, user);
  const char* old_rc = rc_name;
  // Gives error messages the prefix by which CollectAnswer recognises them.
  rc_name = "-X";
  DoCommand(args, argl);
  rc_name = old_rc;
  return 0;
}

// Expects the new display to be current, its password already checked. It may free that display,
// so callers must not use it afterwards.
void FinishAttach(Message* m) {
  Display* d = display;
  auto& a = m->m.attach;
  // Terminal-specific settings of the configuration apply to this display.
  ResetExtraCaps();
  StartRcFiles(1);
  // Commands in the configuration can detach or switch displays; d may then no longer exist and is
  // not touched.
  if (display != d) return;
  if (InitTermcap(a.columns, a.lines)) {
    int pid = d->attacher_pid;
    int conn = std::exchange(d->attacher_conn, -1);
    FreeDisplay();
    SignalAttacher(pid, conn, SIGHUP);
    return;
  }
  // A negative value means that no flow option was given, so the terminal's own default applies.
  if (nwin_options.flow < 0) nwin_default.flow = TermFlowDefault(display);
  MakeDefaultCanvas();
  InitTerm(a.adapt);
  bool only = displays == d && !d->next;
  if (only) chsock();
  // -1 in either field means that the client sent no escape characters.
  if (a.esc != -1 && a.meta_esc != -1) SetEscape(d->user, a.esc, a.meta_esc);
  RemoveLoginSlot();
  if (only)
    for (Window* p = windows; p; p = p->next)
      if (p->utmp_slot == 0 && p->pty_fd >= 0) SetUtmp(p);

  AclUser* u = d->user;
  Window* w = u && u->u_detachwin >= 0 && u->u_detachwin < MAXWIN ? wtab[u->u_detachwin] : nullptr;
  Window* other = u && u->u_detachotherwin >= 0 && u->u_detachotherwin < MAXWIN ? wtab[u->u_detachotherwin] : nullptr;
  // Without a remembered window the first of the list is the candidate.
  if (!w) w = windows;
  d->other = other;
  // Both "=" and "-" attach without a window, but "=" offers the window choice and "-" leaves the
  // screen blank.
  bool none = false;
  if (!std::strcmp(a.preselect, "=")) {
    w = nullptr;
  } else if (!std::strcmp(a.preselect, "-")) {
    none = true;
    w = nullptr;
  } else if (a.preselect[0]) {
    // An unknown name gives null, which leads to the window choice rather than to some other
    // window.
    w = LookupWindow(a.preselect);
  }
  // Only a window the user may read is shown to him.
  if (w && AclCheckPermWin(u, PERM_READ, w) != 0) w = a.preselect[0] ? nullptr : FindNiceWindow(nullptr, nullptr);
  if (w) {
    ShowWindow(w);
    Activate(w->no_refresh);
    ResetIdle();
  } else {
    Activate(0);
    ResetIdle();
    if (!none) ShowWindowChoice(d);
  }
  // display is compared again because the steps above may have changed it.
  if (display == d && only && console_window &&
      TtyGrabConsole(console_window->pty_fd, 1, "reattach") == 0)
    Msg(0, "console %s is on window %d", HostName, console_window->number);
}

void ReceiveMsg(SockRecord* rec, void*) {
  // Closes a passed descriptor on every return; only an attach moves it on.
  UniqueFd passed(rec->fd);
  if (rec->len == 0) return;
  if (rec->len < sizeof(Message)) {
    // The first number is what is missing: after 3000 bytes it says 136 of 3136.
    Msg(0, "Message %d of %d bytes too small", static_cast<int>(sizeof(Message) - rec->len),
        static_cast<int>(sizeof(Message)));
    return;
  }
  Message m;
  std::memcpy(&m, rec->data, sizeof m);
  if (m.magic != MESSAGE_MAGIC) {
    Msg(0, "Invalid message (magic 0x%08x).", static_cast<unsigned>(m.magic));
    return;
  }
  // MESSAGE_SIGNAL lies above the range, since it goes only from the server to an attacher.
  if (m.type < MESSAGE_CREATE || m.type > MESSAGE_COMMAND) {
    Msg(0, "Invalid message (type %d).", m.type);
    return;
  }
  if (!MessageTerminated(&m)) {
    Msg(0, "Invalid message (type %d): a text field is not terminated.", m.type);
    return;
  }
  const PeerCred& peer = rec->peer;

  SaveDisplay keep(display, nullptr);
  // The terminal is either that of a display or that of a window inside the session; for a window,
  // the display showing it is used.
  Display* d = DisplayOfTty(m.tty);
  Window* from_window = nullptr;
  if (!d) {
    from_window = WindowOfTty(m.tty);
    d = DisplayShowing(from_window);
  }
  if (d) {
    display = d;
    if (d->status) RemoveStatus();
    // A display whose terminal is not set up yet, such as one at the password prompt, accepts
    // nothing but a hang-up.
    if (!d->caps_ready && m.type != MESSAGE_HANGUP) return;
  }

  switch (m.type) {
    case MESSAGE_CREATE:
      if (!PeerIsOwner(peer)) {
        Msg(0, "Window request refused: uid %d does not own this session.", static_cast<int>(peer.uid));
        return;
      }
      if (displays) ExecCreate(&m);
      break;
    case MESSAGE_ERROR:
      if (!PeerIsOwner(peer)) return;
      Msg(0, "%s", m.m.message.text);
      break;
    // Ignored while the display still has a living attacher; otherwise handled as a new attach.
    case MESSAGE_CONT:
      if (d && d->attacher_pid && Alive(d->attacher_pid)) return;
      [[fallthrough]];
    case MESSAGE_ATTACH:
      display = nullptr;
      AttachRequest(&m, peer, std::move(passed), rec->conn);
      break;
    case MESSAGE_DETACH:
    case MESSAGE_POWDETACH:
      DetachRequest(&m, peer);
      break;
    case MESSAGE_WINCH:
      if (d && SpeaksFor(peer, d)) CheckScreenSize(1);
      break;
    case MESSAGE_HANGUP:
      // A hang-up from inside a window is ignored, or it would hit the display that happens to
      // show that window.
      if (!from_window && d && SpeaksFor(peer, d)) Hangup();
      break;
    case MESSAGE_COMMAND: {
      // Made before the checks, so that the refusal texts are collected and its destructor answers
      // on every way out.
      RemoteAnswer answer(rec->conn);
      if (!ClaimHolds(peer, m.m.command.user)) {
        Msg(0, "Command for user %s refused: it came from uid %d.", m.m.command.user,
            static_cast<int>(peer.uid));
        answer.Refused();
        return;
      }
      // Other accounts take part only while the session is shared.
      if (!PeerIsOwner(peer) && !multi) {
        Msg(0, "Command for user %s refused: multiuser mode is off.", m.m.command.user);
        answer.Refused();
        return;
      }
      m.m.command.pid = peer.pid;
      if (DoCommandMsg(&m) < 0) answer.Refused();
      break;
    }
  }
}
