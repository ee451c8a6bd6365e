// End-to-end harness: runs a command line in a fresh pseudo-terminal, renders
// everything it prints with libvterm, and lets a test type keys and wait for
// what appears on the screen.  Every test gets private HOME and PLEXERDIR
// directories; when the tests run as root the programs run as the
// unprivileged user "plexertest", because root takes other start-up branches.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace e2e {

using Ms = std::chrono::milliseconds;

struct Options {
  int cols = 80;
  int rows = 24;
  std::string term = "xterm-256color";
  // "NAME=value" adds or replaces a variable, a bare "NAME" removes it.
  std::vector<std::string> env;
  // 1: run as the test user, 0: as the caller, -1: as the test user when root.
  int as_test_user = -1;
  // The test account to run as: "plexertest", or a second one
  // ("plexertest2") for tests of several users in one session.
  std::string test_user = "plexertest";
  // Default bound of every wait.
  Ms timeout = Ms(10000);
};

struct Pos {
  int x = 0;
  int y = 0;
  bool operator==(const Pos&) const = default;
};
std::ostream& operator<<(std::ostream& os, Pos p);

inline constexpr int kDefaultColor = -1;
inline constexpr int kRgbColor = -2;

// One rendered cell.
struct Cell {
  std::string text;  // UTF-8, "" for a cell never written
  int width = 1;
  bool bold = false;
  int underline = 0;  // 0 off, 1 single, 2 double, 3 curly
  bool italic = false;
  bool blink = false;
  bool reverse = false;
  bool strike = false;
  int fg = kDefaultColor;  // palette index, kDefaultColor or kRgbColor
  int bg = kDefaultColor;
  uint32_t fg_rgb = 0;  // 0xRRGGBB where fg is kRgbColor
  uint32_t bg_rgb = 0;
};

struct RunResult {
  int status = -1;     // as WaitExit reports it
  std::string output;  // standard output and standard error, interleaved
};

class Sandbox;

class Session {
 public:
  explicit Session(Options opts = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Starts argv (argv[0] searched in PATH) on this session's terminal.
  bool Start(const std::vector<std::string>& argv);
  // Another terminal sharing this session's HOME, PLEXERDIR and user; its
  // options give its size, TERM, timeout and extra environment.
  std::unique_ptr<Session> NewTerminal(Options opts = {});
  // Runs argv without a terminal (stdin /dev/null, its own session) and
  // collects its output and exit status.
  RunResult Run(const std::vector<std::string>& argv);

  void Type(std::string_view bytes);
  // A named key as xterm sends it: Enter Tab Escape Backspace Up Down Left
  // Right Home End PageUp PageDown Insert Delete F1..F12, the keypad's KP0..KP9
  // KP* KP+ KP, KP- KP. KP/ KPEnter KP= (as the keypad mode sends them), or a character;
  // prefixes "C-" (control), "M-" (meta, sent as ESC) and "S-" (shift).
  void TypeKey(std::string_view name);

  // Bounded waits: they read every terminal of the sandbox while polling the
  // condition and record a test failure with a screen dump on timeout.
  bool WaitFor(const std::function<bool()>& cond, std::string_view what = "condition", Ms timeout = Ms(0));
  bool WaitForText(std::string_view text, Ms timeout = Ms(0));
  bool WaitForRow(int y, std::string_view text, Ms timeout = Ms(0));
  bool WaitForCursor(Pos pos, Ms timeout = Ms(0));
  // Exit status of the started program, 128 + signal number when a signal
  // ended it, -1 on timeout.  Output still buffered in the terminal is read.
  int WaitExit(Ms timeout = Ms(0));

  // Row y with trailing blanks removed; FullRow keeps them.
  std::string Row(int y) const;
  std::string FullRow(int y) const;
  // All rows, each trimmed, joined by newlines; trailing empty rows dropped.
  std::string ScreenText() const;
  // Whether a row contains text (trailing blanks count).
  bool HasText(std::string_view text) const;
  Cell CellAt(int x, int y) const;
  Pos Cursor() const;
  bool CursorVisible() const { return cursor_visible_; }
  std::string Dump() const;

  // Changes the window size; the kernel signals SIGWINCH to the foreground.
  void Resize(int cols, int rows);
  int Cols() const { return cols_; }
  int Rows() const { return rows_; }

  // Sends sig to the program's whole process group.
  void Kill(int sig);
  pid_t Pid() const { return pid_; }
  bool Exited() const { return exited_; }
  int Bells() const { return bells_; }
  const std::string& Title() const { return title_; }
  // Every byte the program wrote, unrendered.
  const std::string& Output() const { return raw_; }

  const std::string& Home() const;
  const std::string& PlexerDir() const;
  // Live processes started from this sandbox, found by their environment
  // (daemonised servers included).
  std::vector<pid_t> Processes() const;

 private:
  friend struct Callbacks;
  friend void Pump(Sandbox& box, Ms wait);
  Session(std::shared_ptr<Sandbox> box, Options opts);
  // Reads everything available into the screen and writes pending input.
  void Service();
  void Flush();
  // Collects the exit status when the program has ended.
  void Reap();
  // Like WaitFor but without reporting a timeout.
  bool Until(const std::function<bool()>& cond, Ms timeout);
  Ms Bound(Ms timeout) const { return timeout.count() > 0 ? timeout : opts_.timeout; }

  std::shared_ptr<Sandbox> box_;
  Options opts_;
  int cols_ = 80;
  int rows_ = 24;
  int master_ = -1;
  bool hung_up_ = false;
  pid_t pid_ = -1;
  bool exited_ = false;
  int status_ = -1;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string pending_;  // bytes not yet accepted by the terminal
  std::string raw_;
  std::string title_;
  int bells_ = 0;
  bool cursor_visible_ = true;
};

}  // namespace e2e
