// Small helpers shared by every subsystem.
#pragma once

#include <csignal>

#include <sys/types.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Length of the run of printable ASCII (0x20..0x7e) at the start of s,
// at most n.  Plain text is most of what programs write: several bytes are
// checked at a time.
inline int AsciiRun(const char* s, int n) {
  int i = 0;
#ifdef __SSE2__
  // As signed bytes, everything from 0x80 up is below 0x20.
  const __m128i lo = _mm_set1_epi8(0x1f), hi = _mm_set1_epi8(0x7f);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    int ok = _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, lo), _mm_cmplt_epi8(v, hi)));
    if (ok != 0xffff) return i + std::countr_zero(static_cast<unsigned>(~ok & 0xffff));
  }
#endif
  constexpr uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s + i, 8);
    // With the high bits clear no byte carries into the next: adding 0x60
    // sets a byte's high bit from 0x20 up, adding 1 from 0x7f up.
    uint64_t low = w & ~highs;
    uint64_t ok = (low + 0x60 * ones) & ~(low + ones) & ~w & highs;
    if (ok != highs) {
      if constexpr (std::endian::native == std::endian::little)
        return i + std::countr_zero(~ok & highs) / 8;
      break;
    }
  }
  while (i < n && s[i] >= 0x20 && s[i] < 0x7f) i++;
  return i;
}

// Heap copies; "Out of memory." is fatal.
char* SaveStr(const char* str);
char* SaveStrn(const char* str, size_t n);

// First occurrence of pat in str, or null.
const char* InStr(const char* str, const char* pat);
// The part after the last "/".
const char* Filename(const char* path);
// Removes a leading "/dev/".
const char* stripdev(const char* name);

// Handler with an empty mask; only the child-exit signal restarts calls.
void xsignal(int sig, void (*handler)(int));
// The signals xsignal has given a handler (a window's child sets them back).
const sigset_t& CaughtSignals();
void xseteuid(uid_t euid);
void xsetegid(gid_t egid);

// Runs file work under the real ids: UserContext switches (returns 1),
// UserReturn switches back and records the status (1 ok, 0 failure).
int UserContext();
void UserReturn(int status);
int UserStatus();


// Gives up the set-id rights for good: every id becomes the real one.
void DropPrivileges();

// Switches the effective ids to the real ones for the guard's lifetime.
class AsRealUser {
 public:
  AsRealUser();
  ~AsRealUser();
  AsRealUser(const AsRealUser&) = delete;
  AsRealUser& operator=(const AsRealUser&) = delete;

 private:
  bool switched_ = false;
  uid_t saved_euid_ = 0;
  gid_t saved_egid_ = 0;
};

void bclear(char* p, size_t n);
// Signals only pids of 2 or more.
int Kill(pid_t pid, int sig);
// Closes every descriptor above 2 but one.
void closeallfiles(int except);
// Closes every descriptor above 2 but those in keep.
void CloseAllAbove2Except(std::initializer_list<int> keep);

// Printable form of a byte: ^X for control characters and DEL, \ooo from
// 128 up.  AddXChar writes at most 4 bytes into buf and returns the count.
int AddXChar(char* buf, int c);
// The printable form of bytes, at most maxlen bytes of output.
std::string AddXChars(std::string_view bytes, size_t maxlen);

void sleep1000(int ms);
int xsetenv(const char* name, const char* value);

// Move-only owner of a file descriptor; never retries close.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Runs a callable when the scope ends (terminal modes, ids, ...).
template <class F>
class ScopeExit {
 public:
  explicit ScopeExit(F f) : f_(std::move(f)) {}
  ~ScopeExit() {
    if (armed_) f_();
  }
  void dismiss() { armed_ = false; }
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;

 private:
  F f_;
  bool armed_ = true;
};
