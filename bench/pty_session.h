// What the end-to-end benchmarks share: programs started on a pseudo-terminal
// of their own with a private HOME and socket directory, its output drained,
// the text they print, and keystroke echo timed through the bytes the
// terminal receives.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace ptybench {

using Clock = std::chrono::steady_clock;

inline constexpr int kCols = 80;
inline constexpr int kRows = 24;
inline constexpr const char* kPrompt = "plx$ ";
inline constexpr const char* kEnd = "END-OF-RUN";

double Seconds(Clock::duration d);

// A scratch directory (HOME, with the socket directory in it), removed
// with everything in it at the end.
struct Scratch {
  std::string dir;
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
};

struct Child {
  pid_t pid = -1;
  int fd = -1;  // the terminal's master side, non-blocking
};

// argv on a kCols x kRows terminal with a fixed environment in s.
Child Spawn(const std::vector<std::string>& argv, const Scratch& s);

// Reads until marker appears (in the raw stream), the terminal closes or
// the bound passes; the bytes are appended to keep when it is given.
bool DrainUntil(int fd, std::string_view marker, std::string* keep, double bound_s);

// Drains what is left for a while, hangs up and reaps the child.
void Finish(Child& c);

// The first child of pid (the server of a new session is the attacher's).
pid_t FirstChild(pid_t pid);

struct Cpu {
  double user = 0, system = 0;
};
Cpu CpuSeconds(pid_t pid);

// Line i of the benchmarks' text, and a file of about mb megabytes of such
// lines; the number of lines.
std::string Line(int i);
int MakeFile(const std::string& path, int mb);

// Reads a terminal's output and tells printed text from control
// sequences, keeping its place in a sequence from one read to the next so
// that a letter inside one (CSI 5 X) is never taken for an echo.
class TermReader {
 public:
  explicit TermReader(int fd) : fd_(fd) {}
  // Reads what arrives within wait_ms (or is there already); printed text
  // is appended to printed when it is given.  False once the terminal closed.
  bool ReadSome(int wait_ms, std::string* printed);
  // Reads everything that arrives for the next seconds.
  void DrainFor(double seconds);
  // Writes key and reads until it is printed; the time in microseconds, or
  // a negative value when the bound passes first.
  double EchoUs(char key, double bound_s);

 private:
  enum class State : unsigned char { kText, kEsc, kEscInter, kCsi, kString, kStringEsc };
  int fd_;
  State state_ = State::kText;
};

// The value at fraction q (0..1) of the sorted samples.
double Quantile(std::vector<double> v, double q);

}  // namespace ptybench
