/*
 * Runs programs on pseudo-terminals and keeps a rendered screen that tests can query. Waiting
 * drives everything: Until tests a condition and calls Pump, which serves the terminals of the
 * shared sandbox and then reaps ended programs; nothing is read in the background. Service feeds
 * output to libvterm, while typed bytes, encoded keys and libvterm's replies go the other way
 * through pending_, which Flush writes. Start must come before typing or waiting for an exit.
 */
#include "session.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iomanip>
#include <sstream>

#include "sandbox.h"

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Longest pause between two looks at a condition that no descriptor signals.
constexpr Ms kTick(10);

// The range picks one to four bytes: the lead byte carries the top bits and each later byte six
// more. U+20AC takes the three-byte branch and becomes e2 82 ac.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xc0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xe0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (c & 0x3f));
  }
}

int ColorIndex(const VTermColor& c, bool fg) {
  // libvterm marks a default colour with a flag beside its indexed or RGB type, so the default has
  // to be tested first or it would pass for an ordinary colour.
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return kDefaultColor;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
  return kRgbColor;
}

// NULL-terminated pointer arrays over strings that outlive the exec.
std::vector<char*> CStrings(std::vector<std::string>& v) {
  std::vector<char*> out;
  for (std::string& s : v) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::string Quote(const std::vector<std::string>& argv) {
  std::string s;
  for (const std::string& a : argv) s += (s.empty() ? "" : " ") + a;
  return s;
}

struct NamedKey {
  const char* name;
  VTermKey key;
};

constexpr NamedKey kKeys[] = {
    {"Enter", VTERM_KEY_ENTER},   {"Tab", VTERM_KEY_TAB},          {"Escape", VTERM_KEY_ESCAPE},
    {"Backspace", VTERM_KEY_BACKSPACE}, {"Up", VTERM_KEY_UP},      {"Down", VTERM_KEY_DOWN},
    {"Left", VTERM_KEY_LEFT},     {"Right", VTERM_KEY_RIGHT},      {"Home", VTERM_KEY_HOME},
    {"End", VTERM_KEY_END},       {"PageUp", VTERM_KEY_PAGEUP},    {"PageDown", VTERM_KEY_PAGEDOWN},
    {"Insert", VTERM_KEY_INS},    {"Delete", VTERM_KEY_DEL},
    {"KP0", VTERM_KEY_KP_0},      {"KP1", VTERM_KEY_KP_1},         {"KP2", VTERM_KEY_KP_2},
    {"KP3", VTERM_KEY_KP_3},      {"KP4", VTERM_KEY_KP_4},         {"KP5", VTERM_KEY_KP_5},
    {"KP6", VTERM_KEY_KP_6},      {"KP7", VTERM_KEY_KP_7},         {"KP8", VTERM_KEY_KP_8},
    {"KP9", VTERM_KEY_KP_9},      {"KP*", VTERM_KEY_KP_MULT},      {"KP+", VTERM_KEY_KP_PLUS},
    {"KP,", VTERM_KEY_KP_COMMA},  {"KP-", VTERM_KEY_KP_MINUS},     {"KP.", VTERM_KEY_KP_PERIOD},
    {"KP/", VTERM_KEY_KP_DIVIDE}, {"KPEnter", VTERM_KEY_KP_ENTER}, {"KP=", VTERM_KEY_KP_EQUAL},
};

}  // namespace

std::ostream& operator<<(std::ostream& os, Pos p) { return os << "(" << p.x << "," << p.y << ")"; }

// A friend of Session, so that libvterm's plain C callbacks can reach its private state. The user
// pointer is the Session registered in the constructor, which is why a Session must keep its
// address.
struct Callbacks {
  static void Output(const char* s, size_t len, void* user) {
    // Receives encoded keys and also libvterm's answers to a program's queries, possibly in the
    // middle of vterm_input_write, so it only queues.
    static_cast<Session*>(user)->pending_.append(s, len);
  }
  static int Bell(void* user) {
    ++static_cast<Session*>(user)->bells_;
    return 1;
  }
  static int Prop(VTermProp prop, VTermValue* val, void* user) {
    Session* s = static_cast<Session*>(user);
    if (prop == VTERM_PROP_TITLE) s->title_ = val->string ? val->string : "";
    if (prop == VTERM_PROP_CURSORVISIBLE) s->cursor_visible_ = val->boolean;
    return 1;
  }
  static constexpr VTermScreenCallbacks kScreen = {
      .damage = nullptr,
      .moverect = nullptr,
      .movecursor = nullptr,
      .settermprop = Prop,
      .bell = Bell,
      .resize = nullptr,
      .sb_pushline = nullptr,
      .sb_popline = nullptr,
  };
};

// Reads and writes every terminal of the sandbox for at most wait, and
// collects the exit of programs that ended.
void Pump(Sandbox& box, Ms wait) {
  std::vector<pollfd> fds;
  std::vector<Session*> who;
  for (Session* s : box.sessions) {
    s->Flush();
    // A hung-up terminal would make poll return at once every time, turning the waits into busy
    // loops.
    if (s->master_ < 0 || s->hung_up_) continue;
    // POLLOUT is asked for only while input is queued; a terminal is usually writable, and poll
    // would otherwise hardly ever sleep.
    fds.push_back({s->master_, static_cast<short>(POLLIN | (s->pending_.empty() ? 0 : POLLOUT)), 0});
    who.push_back(s);
  }
  int n = poll(fds.data(), fds.size(), static_cast<int>(wait.count()));
  for (size_t i = 0; n > 0 && i < fds.size(); ++i)
    if (fds[i].revents) who[i]->Service();
  for (Session* s : box.sessions) s->Reap();
}

Session::Session(Options opts) : Session(Sandbox::Make(opts), opts) {}

Session::Session(std::shared_ptr<Sandbox> box, Options opts)
    : box_(std::move(box)), opts_(std::move(opts)), cols_(opts_.cols), rows_(opts_.rows) {
  vt_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, Callbacks::Output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &Callbacks::kScreen, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  box_->sessions.push_back(this);
}

// Ends whatever still runs before releasing the terminal. An unreaped program is checked up to
// 1000 times, 5 ms apart, so teardown waits about five seconds at worst.
Session::~Session() {
  if (pid_ > 0) {
    // The group outlives its leader when the leader left children behind.
    box_->KillGroup(pid_);
    if (!exited_) {
      kill(pid_, SIGKILL);
      for (int i = 0; i < 1000 && !exited_; ++i) {
        Reap();
        if (!exited_) poll(nullptr, 0, 5);
      }
    }
  }
  if (master_ >= 0) close(master_);
  vterm_free(vt_);
  std::erase(box_->sessions, this);
}

std::unique_ptr<Session> Session::NewTerminal(Options opts) {
  return std::unique_ptr<Session>(new Session(box_, std::move(opts)));
}

// pid_ keeps its value after the program exits, so a Session can start only one program in its
// life.
bool Session::Start(const std::vector<std::string>& argv) {
  if (pid_ > 0 || argv.empty()) {
    ADD_FAILURE() << "Start: " << (argv.empty() ? "no command" : "already started");
    return false;
  }
  std::vector<std::string> env = box_->Environment(opts_);
  std::vector<std::string> args = argv;
  std::string path = Sandbox::Resolve(argv[0], env);
  std::vector<char*> cargs = CStrings(args);
  std::vector<char*> cenv = CStrings(env);

  int master = -1, slave = -1;
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows_);
  ws.ws_col = static_cast<unsigned short>(cols_);
  if (openpty(&master, &slave, nullptr, nullptr, &ws) < 0) {
    ADD_FAILURE() << "openpty: " << strerror(errno);
    return false;
  }
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  // Service reads until EAGAIN and Flush writes what fits; a blocking descriptor could stall both
  // past the deadline of a wait.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  // A server opens its client's terminal by name, as that user.
  if (box_->as_user && (fchown(slave, box_->uid, static_cast<gid_t>(-1)) < 0 || fchmod(slave, 0620) < 0))
    ADD_FAILURE() << "cannot hand the terminal to " << box_->user << ": " << strerror(errno);

  pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << strerror(errno);
    close(master);
    close(slave);
    return false;
  }
  if (pid == 0) {
    // The order matters: TIOCSCTTY needs a session leader without a controlling terminal. setsid
    // also makes the child's pid its process group id, which Kill relies on.
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) dup2(slave, fd);
    close_range(3, ~0U, 0);
    box_->EnterChild();
    execve(path.c_str(), cargs.data(), cenv.data());
    ChildFail("cannot run", path.c_str());
  }
  // If the parent kept the slave open, the master would never report a hang-up and WaitExit would
  // use up its whole grace period.
  close(slave);
  master_ = master;
  pid_ = pid;
  Track(pid);
  return true;
}

// Leaves pid_ and status_ alone, so it can run beside the program on the terminal, but pumps no
// terminal meanwhile. A failed pipe or fork and a timeout leave status at -1.
RunResult Session::Run(const std::vector<std::string>& argv) {
  RunResult res;
  std::vector<std::string> env = box_->Environment(opts_);
  std::vector<std::string> args = argv;
  std::string path = Sandbox::Resolve(argv.at(0), env);
  std::vector<char*> cargs = CStrings(args);
  std::vector<char*> cenv = CStrings(env);
  int p[2];
  if (pipe2(p, O_CLOEXEC) < 0) {
    ADD_FAILURE() << "pipe: " << strerror(errno);
    return res;
  }
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(p[1], 1);
    dup2(p[1], 2);
    close_range(3, ~0U, 0);
    box_->EnterChild();
    execve(path.c_str(), cargs.data(), cenv.data());
    ChildFail("cannot run", path.c_str());
  }
  close(p[1]);
  if (pid < 0) {
    close(p[0]);
    ADD_FAILURE() << "fork: " << strerror(errno);
    return res;
  }
  Track(pid);
  fcntl(p[0], F_SETFL, O_NONBLOCK);
  auto deadline = Clock::now() + opts_.timeout;
  bool eof = false, done = false;
  int wstatus = 0;
  while (!eof || !done) {
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) res.output.append(buf, static_cast<size_t>(n));
    if (n == 0) eof = true;
    // Processes left behind may hold the pipe: once the command has ended,
    // what is already in the pipe is all it wrote.
    if (done) break;
    if (waitpid(pid, &wstatus, WNOHANG) == pid) {
      // One more pass drains what the command wrote between the last read and its exit; if the
      // pipe is already at its end, the loop stops instead.
      done = true;
      continue;
    }
    if (Clock::now() >= deadline) {
      kill(-pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "timed out running " << Quote(argv) << "\noutput so far:\n" << res.output;
      Untrack(pid);
      close(p[0]);
      return res;
    }
    pollfd pfd = {p[0], POLLIN, 0};
    // At end of file the pipe would be ready at once, so it is left out and poll just sleeps a
    // tick.
    poll(&pfd, eof ? 0 : 1, static_cast<int>(kTick.count()));
  }
  Untrack(pid);
  close(p[0]);
  res.status = ExitCode(wstatus);
  return res;
}

void Session::Service() {
  char buf[4096];
  // A program that never stops writing must not keep the waits from
  // checking their conditions and deadlines.
  size_t budget = size_t{1} << 20;
  for (;;) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      raw_.append(buf, static_cast<size_t>(n));
      vterm_input_write(vt_, buf, static_cast<size_t>(n));
      // The budget of 1048576 bytes equals 256 full reads of 4096; the 256th ends the loop and the
      // rest waits for the next pass.
      if (budget <= static_cast<size_t>(n)) break;
      budget -= static_cast<size_t>(n);
      continue;
    }
    // EIO: no process has the terminal open any more.
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) hung_up_ = true;
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  Flush();
}

// A partial write keeps the remainder in order, and EAGAIN leaves it for a later POLLOUT. Errors
// other than EINTR drop the queue, so that Type does not wait in vain.
void Session::Flush() {
  while (!pending_.empty() && master_ >= 0) {
    ssize_t n = write(master_, pending_.data(), pending_.size());
    if (n > 0) {
      pending_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n < 0 && errno != EAGAIN) pending_.clear();
      break;
    }
  }
}

// Stops asking once the exit is collected, because the pid may then belong to another process.
void Session::Reap() {
  if (pid_ <= 0 || exited_) return;
  int wstatus = 0;
  if (waitpid(pid_, &wstatus, WNOHANG) != pid_) return;
  exited_ = true;
  status_ = ExitCode(wstatus);
  Untrack(pid_);
}

// Returns when the whole queue has been written, not when the program has read it. Before Start
// nothing drains the queue, so typing then times out.
void Session::Type(std::string_view bytes) {
  pending_.append(bytes);
  if (!Until([&] { return pending_.empty(); }, opts_.timeout))
    ADD_FAILURE() << "the terminal took no input for " << opts_.timeout.count() << " ms\n" << Dump();
}

// Strips modifiers, then tries the key table, function keys and single characters in that order.
// For the first two, libvterm picks the sequence from the modes the program has set and queues it
// through Callbacks::Output.
void Session::TypeKey(std::string_view name) {
  int mod = VTERM_MOD_NONE;
  for (;;) {
    // The size test leaves at least one character, so "C--" is control with a minus and a bare
    // "C-" is an unknown key.
    if (name.size() > 2 && name[1] == '-' && (name[0] == 'C' || name[0] == 'M' || name[0] == 'S')) {
      mod |= name[0] == 'C' ? VTERM_MOD_CTRL : name[0] == 'M' ? VTERM_MOD_ALT : VTERM_MOD_SHIFT;
      name.remove_prefix(2);
    } else {
      break;
    }
  }
  for (const NamedKey& k : kKeys) {
    if (name == k.name) {
      vterm_keyboard_key(vt_, k.key, static_cast<VTermModifier>(mod));
      // The key's bytes are queued already; the empty string only makes Type wait until they are
      // written.
      return Type("");
    }
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int n = std::atoi(std::string(name.substr(1)).c_str());
    if (n >= 1 && n <= 12) {
      vterm_keyboard_key(vt_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)), static_cast<VTermModifier>(mod));
      return Type("");
    }
  }
  if (name == "Space") name = " ";
  if (name.size() != 1) {
    ADD_FAILURE() << "TypeKey: unknown key " << name;
    return;
  }
  // Characters are sent the classic way: control clears bits 5 and 6,
  // meta is a leading escape.
  char c = name[0];
  // "C-a" gives 0x61 & 0x1f = 1. The question mark is treated apart, because masking it would give
  // 0x1f and not DEL.
  if (mod & VTERM_MOD_CTRL) c = c == '?' ? '\x7f' : static_cast<char>(c & 0x1f);
  std::string bytes = (mod & VTERM_MOD_ALT) ? "\033" : "";
  Type(bytes + c);
}

// The condition is tested before the clock, so one that already holds succeeds with any timeout,
// and it gets a last look after the final Pump.
bool Session::Until(const std::function<bool()>& cond, Ms timeout) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    if (cond()) return true;
    auto left = std::chrono::duration_cast<Ms>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    Pump(*box_, std::min(left, kTick));
  }
}

bool Session::WaitFor(const std::function<bool()>& cond, std::string_view what, Ms timeout) {
  if (Until(cond, Bound(timeout))) return true;
  ADD_FAILURE() << "timed out after " << Bound(timeout).count() << " ms waiting for " << what << "\n" << Dump();
  return false;
}

bool Session::WaitForText(std::string_view text, Ms timeout) {
  return WaitFor([&] { return HasText(text); }, "text \"" + std::string(text) + "\"", timeout);
}

bool Session::WaitForRow(int y, std::string_view text, Ms timeout) {
  std::ostringstream what;
  what << "row " << y << " to read \"" << text << "\"";
  // Row has lost its trailing blanks, so a text ending in a blank can never match here;
  // WaitForText suits a prompt such as "$ ".
  return WaitFor([&] { return Row(y) == text; }, what.str(), timeout);
}

bool Session::WaitForCursor(Pos pos, Ms timeout) {
  std::ostringstream what;
  what << "the cursor at " << pos;
  return WaitFor([&] { return Cursor() == pos; }, what.str(), timeout);
}

// Waits for the exit, then up to 500 ms for the hang-up. The second wait reports no failure,
// because a process left in the background may keep the terminal open.
int Session::WaitExit(Ms timeout) {
  if (pid_ <= 0) {
    ADD_FAILURE() << "WaitExit: nothing started";
    return -1;
  }
  if (!WaitFor([&] { return exited_; }, "the program to exit", timeout)) return -1;
  // The terminal hangs up once its last writer is gone; until then output
  // may still be on its way.
  Until([&] { return hung_up_; }, Ms(500));
  Service();
  return status_;
}

std::string Session::Row(int y) const {
  std::string out = FullRow(y);
  // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole string is
  // erased.
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

// A wide character has width 2 and its right half is skipped, so byte offsets in the result are
// not columns. A row outside the screen gives "".
std::string Session::FullRow(int y) const {
  std::string out;
  if (y < 0 || y >= rows_) return out;
  for (int x = 0; x < cols_;) {
    VTermScreenCell cell;
    vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell);
    if (cell.chars[0] == 0) out += ' ';
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] && cell.chars[i] != 0xffffffffu; ++i)
      AppendUtf8(out, cell.chars[i]);
    x += std::max(1, static_cast<int>(cell.width));
  }
  return out;
}

std::string Session::ScreenText() const {
  std::string out;
  for (int y = 0; y < rows_; ++y) out += Row(y) + "\n";
  out.erase(out.find_last_not_of('\n') + 1);
  return out;
}

bool Session::HasText(std::string_view text) const {
  for (int y = 0; y < rows_; ++y)
    if (FullRow(y).find(text) != std::string::npos) return true;
  return false;
}

Cell Session::CellAt(int x, int y) const {
  Cell c;
  VTermScreenCell cell;
  if (!vterm_screen_get_cell(screen_, VTermPos{y, x}, &cell)) return c;
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] && cell.chars[i] != 0xffffffffu; ++i)
    AppendUtf8(c.text, cell.chars[i]);
  c.width = cell.width;
  c.bold = cell.attrs.bold;
  c.underline = cell.attrs.underline;
  c.italic = cell.attrs.italic;
  c.blink = cell.attrs.blink;
  c.reverse = cell.attrs.reverse;
  c.strike = cell.attrs.strike;
  c.fg = ColorIndex(cell.fg, true);
  c.bg = ColorIndex(cell.bg, false);
  // The rgb members share a union with the palette index, so they are read only for an RGB colour.
  // Red 255, green 128, blue 0 give 0xff8000.
  if (c.fg == kRgbColor) c.fg_rgb = uint32_t(cell.fg.rgb.red) << 16 | cell.fg.rgb.green << 8 | cell.fg.rgb.blue;
  if (c.bg == kRgbColor) c.bg_rgb = uint32_t(cell.bg.rgb.red) << 16 | cell.bg.rgb.green << 8 | cell.bg.rgb.blue;
  return c;
}

Pos Session::Cursor() const {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return Pos{p.col, p.row};
}

std::string Session::Dump() const {
  std::ostringstream os;
  os << "screen " << cols_ << "x" << rows_ << ", cursor " << Cursor() << (cursor_visible_ ? "" : " hidden");
  if (exited_) os << ", exited with " << status_;
  os << "\n";
  int last = rows_ - 1;
  while (last > 0 && Row(last).empty()) --last;
  for (int y = 0; y <= last; ++y) {
    os << std::setw(2) << y << "|" << Row(y) << "\n";
  }
  return os.str();
}

void Session::Resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  // libvterm is resized before the kernel is told, so the redraw that SIGWINCH brings is parsed at
  // the new size.
  vterm_set_size(vt_, rows, cols);
  winsize ws{};
  ws.ws_row = static_cast<unsigned short>(rows);
  ws.ws_col = static_cast<unsigned short>(cols);
  if (master_ >= 0 && ioctl(master_, TIOCSWINSZ, &ws) < 0) ADD_FAILURE() << "TIOCSWINSZ: " << strerror(errno);
}

void Session::Kill(int sig) {
  if (pid_ > 0) kill(-pid_, sig);
}

const std::string& Session::Home() const { return box_->home; }
const std::string& Session::PlexerDir() const { return box_->plexerdir; }
std::vector<pid_t> Session::Processes() const { return box_->Processes(); }

}  // namespace e2e
