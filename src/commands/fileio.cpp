#include "commands/fileio.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "acl/acls.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/report.h"
#include "core/settings.h"
#include "display/display.h"
#include "display/termcap.h"
#include "vt/encoding.h"
#include "vt/resize.h"
#include "windows/procio.h"
#include "windows/window.h"

int rc_recursion = 0;

namespace {

// The file the full pass is reading (for relative `source` names), or null.
const char* rc_file = nullptr;
// Files opened since the outermost pass began: a file that sources itself
// twice would otherwise be read 2^11 times.
int rc_files_read = 0;

constexpr const char* kKeypadCaps =
    "xn:f0=\033Op:f1=\033Oq:f2=\033Or:f3=\033Os:f4=\033Ot:f5=\033Ou:f6=\033Ov:f7=\033Ow:f8=\033Ox:f9=\033Oy:"
    "f.=\033On:f,=\033Ol:fe=\033OM:f+=\033Ok:f-=\033Om:f*=\033Oj:f/=\033Oo:fq=\033OX";

// Restores the context string and the current file when a pass returns.
struct RcContext {
  const char* saved_name = rc_name;
  const char* saved_file = rc_file;
  RcContext() = default;
  RcContext(const RcContext&) = delete;
  RcContext& operator=(const RcContext&) = delete;
  ~RcContext() {
    rc_name = saved_name;
    rc_file = saved_file;
  }
};

// One piece of a configuration line.
struct RcPiece {
  char buf[RC_LINE_SIZE];
  int len = 0;
  bool tail = false;    // continues the previous piece's physical line
  bool binary = false;  // holds a NUL byte
};

// Reads configuration lines in pieces of at most RC_LINE_SIZE-1 bytes and
// keeps count of the physical lines and of the bytes read.
class RcReader {
 public:
  explicit RcReader(FILE* fp) : fp_(fp) {}
  // false at the end of the file or of what is read of it.
  bool Next(RcPiece* pc) {
    if (total_ >= RC_MAX_FILE) {
      if (!over_ && getc(fp_) != EOF) over_ = true;
      return false;
    }
    pc->tail = continued_;
    pc->binary = false;
    pc->len = 0;
    int c = EOF;
    while (pc->len < RC_LINE_SIZE - 1 && total_ < RC_MAX_FILE) {
      c = getc(fp_);
      if (c == EOF) break;
      total_++;
      if (c == '\n') break;
      if (c == 0) pc->binary = true;
      pc->buf[pc->len++] = static_cast<char>(c);
    }
    if (pc->len == RC_LINE_SIZE - 1 && c != EOF && c != '\n') {
      // A line that just fits is not continued by its own line end.
      int next = getc(fp_);
      if (next == '\n') {
        total_++;
        c = '\n';
      } else if (next == EOF) {
        c = EOF;
      } else {
        ungetc(next, fp_);
      }
    }
    pc->buf[pc->len] = 0;
    if (c == EOF && pc->len == 0) {
      read_error_ = ferror(fp_) ? errno : 0;
      return false;
    }
    if (!continued_) line_++;
    continued_ = c != '\n' && c != EOF;
    return true;
  }
  int line() const { return line_; }
  bool over_limit() const { return over_; }
  int read_error() const { return read_error_; }

 private:
  FILE* fp_;
  long total_ = 0;
  int line_ = 0;
  bool continued_ = false;
  bool over_ = false;
  int read_error_ = 0;
};

bool IsNullDevice(const struct stat& st) {
  struct stat null_st;
  return S_ISCHR(st.st_mode) && stat("/dev/null", &null_st) == 0 && S_ISCHR(null_st.st_mode) &&
         st.st_rdev == null_st.st_rdev;
}

// Opens a configuration file for reading.  Only a regular file or the null
// device: reading a terminal or a named pipe would stop the server.
FILE* OpenRcFile(const std::string& name, int* err) {
  int fd = secopen(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
  if (fd < 0) {
    *err = errno;
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || IsNullDevice(st))) {
    *err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    close(fd);
    return nullptr;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  FILE* fp = fdopen(fd, "r");
  if (!fp) {
    *err = errno;
    close(fd);
  }
  return fp;
}

void EarlyPass(const std::string& name, int depth);

void EarlyLine(char* buf, int depth) {
  char* args[MAXARGS];
  int argl[MAXARGS];
  char line[RC_LINE_SIZE];
  std::snprintf(line, sizeof line, "%s", buf);
  if (char* nl = std::strchr(line, '\n')) *nl = 0;
  int argc = Parse(line, static_cast<int>(sizeof line), args, argl);
  if (argc <= 0) return;
  if (std::strcmp(args[0], "echo") == 0) {
    if (!display) return;
    if (argc == 2) {
      AddStr(args[1]);
      AddStr("\r\n");
      Flush();
    } else if (argc == 3 && std::strcmp(args[1], "-n") == 0) {
      AddStr(args[2]);
      Flush();
    } else {
      Msg(0, "%s: 'echo [-n] \"string\"' expected.", rc_name);
    }
  } else if (std::strcmp(args[0], "sleep") == 0) {
    if (!display) return;
    if (argc != 2 || !IsNum(args[1], 10) || !*args[1]) {
      Msg(0, "%s: sleep: one numeric argument expected.", rc_name);
      return;
    }
    // Only the display being set up waits, and not for long: every other
    // display would stop with it.
    if (display != displays || display->next) return;
    int secs = std::atoi(args[1]);
    if (secs > 5) secs = 5;
    DisplaySleep1000(secs * 1000, 1);
  } else if (std::strcmp(args[0], "termcapinfo") == 0 || std::strcmp(args[0], "terminfo") == 0) {
    if (!display) return;
    if (argc < 3 || argc > 4) {
      Msg(0, "%s: %s: incorrect number of arguments.", rc_name, args[0]);
      return;
    }
    if (!TermMatches(args[1], display->termname)) return;
    CatExtra(args[2], &extra_incap);
    if (argc == 4) CatExtra(args[3], &extra_outcap);
  } else if (std::strcmp(args[0], "source") == 0) {
    if (depth < RC_MAX_DEPTH + 1 && argc >= 2) EarlyPass(findrcfile(args[1]), depth + 1);
  }
}

void EarlyPass(const std::string& name, int depth) {
  if (name.empty()) return;
  if (!rc_file) rc_files_read = 0;
  if (++rc_files_read > RC_MAX_FILES) return;
  int err = 0;
  FILE* fp = OpenRcFile(name, &err);
  // Open failures are told once, by the full pass.
  if (!fp) return;
  RcContext ctx;
  std::string where;
  rc_file = name.c_str();
  RcReader rd(fp);
  RcPiece pc;
  int saved_depth = rc_recursion;
  rc_recursion = depth;
  while (rd.Next(&pc)) {
    if (pc.binary) break;
    if (pc.tail) continue;
    where = name + ":" + std::to_string(rd.line());
    rc_name = where.c_str();
    EarlyLine(pc.buf, depth);
  }
  rc_recursion = saved_depth;
  std::fclose(fp);
}

bool ReadableAsUser(const std::string& path) {
  AsRealUser as_user;
  return access(path.c_str(), R_OK) == 0;
}

bool WritableAsUser(const std::string& path) {
  AsRealUser as_user;
  return access(path.c_str(), W_OK) == 0;
}

// Writes all of s; false (errno set) when the file took less.
bool WriteAll(int fd, const char* s, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, s, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    s += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// One line of a window's memory without trailing blanks, and a newline.
void AppendLine(std::string* out, const mline* ml, int width, bool utf8) {
  int n = width;
  while (n > 0 && ml->image[n - 1] == ' ' && (!utf8 || (!ml->font[n - 1] && !ml->fontx[n - 1]))) n--;
  out->append(MlineText(ml, 0, n - 1, utf8));
  out->push_back('\n');
}

// A file written in place is used only when it is a plain file of ours
// that nobody else can write.
bool ExchangeFileOk(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == real_uid && !(st.st_mode & 022);
}

// The exchange file carries copied text: nobody else may read it either.
bool PrivateExchangeFile(const struct stat& st) { return ExchangeFileOk(st) && !(st.st_mode & 077); }

// Opens the exchange file for writing: a new file is made exclusively; an
// existing one must pass ExchangeFileOk and still be the file looked at.
int OpenExchangeForWrite(const char* fn, bool* refused) {
  AsRealUser as_user;
  struct stat st;
  if (lstat(fn, &st) != 0) {
    if (errno != ENOENT) return -1;
    return open(fn, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  if (S_ISLNK(st.st_mode) || st.st_nlink > 1) {
    *refused = true;
    Msg(0, "No write to links, please.");
    return -1;
  }
  if (!PrivateExchangeFile(st)) {
    *refused = true;
    Msg(0, "%s: not a private file of yours, not written.", fn);
    return -1;
  }
  int fd = open(fn, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat now;
  if (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino || !PrivateExchangeFile(now) ||
      ftruncate(fd, 0) != 0) {
    int err = errno;
    close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

// Opens a hard copy or dump target.  A name the user gave is opened as
// given; a name we made up never follows a symbolic link.
int OpenForWrite(const std::string& fn, bool named, bool append) {
  AsRealUser as_user;
  int fl = O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
  if (!named) fl |= O_NOFOLLOW;
  int fd = open(fn.c_str(), fl, 0600);
  if (fd < 0) return -1;
  struct stat st;
  if (!named && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  int f = fcntl(fd, F_GETFL);
  if (f >= 0) fcntl(fd, F_SETFL, f & ~O_NONBLOCK);
  return fd;
}

// Opens a hard copy target.  A new file is made private; an existing plain
// file is written only when it is the user's own and nobody else can write
// it, so that a file planted in a shared directory never gets the screen.
// *refused: told to the user already.
int OpenHardcopyForWrite(const std::string& fn, bool named, bool append, bool* refused) {
  int fd;
  {
    AsRealUser as_user;
    int fl = O_WRONLY | O_NONBLOCK | O_CLOEXEC | (named ? 0 : O_NOFOLLOW);
    fd = open(fn.c_str(), fl | O_CREAT | O_EXCL, 0600);
    if (fd < 0 && errno == EEXIST) fd = open(fn.c_str(), fl | (append ? O_APPEND : 0));
  }
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) != 0 || (!named && !S_ISREG(st.st_mode))) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  if (S_ISREG(st.st_mode)) {
    if (!ExchangeFileOk(st)) {
      close(fd);
      *refused = true;
      Msg(0, "%s: not a private file of yours, not written.", fn.c_str());
      return -1;
    }
    if (!append && ftruncate(fd, 0) != 0) {
      int err = errno;
      close(fd);
      errno = err;
      return -1;
    }
  }
  int f = fcntl(fd, F_GETFL);
  if (f >= 0) fcntl(fd, F_SETFL, f & ~O_NONBLOCK);
  return fd;
}

}  // namespace

void CatExtra(const char* str, char** to) {
  if (!str || !*str) return;
  size_t l = std::strlen(str);
  bool colon = str[l - 1] == ':';
  const char* old = *to ? *to : "";
  size_t ol = std::strlen(old);
  auto* n = static_cast<char*>(std::malloc(l + ol + 2));
  if (!n) Panic(0, "Out of memory.");
  std::memcpy(n, str, l);
  size_t pos = l;
  if (!colon) n[pos++] = ':';
  std::memcpy(n + pos, old, ol + 1);
  std::free(*to);
  *to = n;
}

void ResetExtraCaps() {
  std::free(extra_incap);
  std::free(extra_outcap);
  extra_incap = extra_outcap = nullptr;
}

bool TermMatches(const char* patterns, const char* termname) {
  std::string all = patterns ? patterns : "";
  size_t start = 0;
  for (;;) {
    size_t bar = all.find('|', start);
    std::string pat = all.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    if (!pat.empty() && pat.back() == '*') {
      pat.pop_back();
      if (std::strncmp(termname, pat.c_str(), pat.size()) == 0) return true;
    } else if (pat == termname) {
      return true;
    }
    if (bar == std::string::npos) return false;
    start = bar + 1;
  }
}

std::string SysRcFile() {
  const char* env = std::getenv("SYSPLEXERRC");
  // With raised ids the user must not choose the file read with them.
  if (env && *env && real_uid == eff_uid && real_gid == eff_gid) return env;
  return DEFAULT_SYSRC;
}

std::string findrcfile(const char* rcfile) {
  if (rcfile) {
    if (rc_file && std::strchr(rc_file, '/') && *rcfile != '/') {
      std::string dir(rc_file, static_cast<size_t>(std::strrchr(rc_file, '/') - rc_file + 1));
      std::string path = dir + rcfile;
      if (path.size() < 256 && ReadableAsUser(path)) return path;
    }
    return rcfile;
  }
  const char* env = std::getenv("PLEXERRC");
  if (env && *env) return env;
  const char* h = home ? home : "";
  if (std::strlen(h) > 244) {
    Msg(0, "Rc: home too large");
    return {};
  }
  return std::string(h) + "/.plexerrc";
}

int RcFileOpenError(const std::string& name) {
  int err = 0;
  FILE* fp = OpenRcFile(name, &err);
  if (fp) std::fclose(fp);
  return fp ? 0 : err;
}

void StartRc(const char* rcfilename, int nopanic) {
  // Nothing here ends the server, whether asked to or not: the full pass
  // tells about files it cannot open.
  (void)nopanic;
  CatExtra("TF", &extra_incap);
  if (display && (std::strncmp(display->termname, "vt", 2) == 0 || std::strncmp(display->termname, "xterm", 5) == 0))
    CatExtra(kKeypadCaps, &extra_incap);
  EarlyPass(findrcfile(rcfilename), 0);
}

void FinishRc(const char* rcfilename) {
  bool cmdline = rcfilename && rcfilename == RcFileName && rc_recursion == 0;
  if (!rc_file) rc_files_read = 0;
  if (++rc_files_read > RC_MAX_FILES) {
    Msg(0, "%s: source: more than %d files read, %s skipped", rc_name, RC_MAX_FILES, rcfilename);
    return;
  }
  std::string name = findrcfile(rcfilename);
  if (name.empty()) return;
  int err = 0;
  FILE* fp = OpenRcFile(name, &err);
  if (!fp) {
    if (rc_recursion > 0)
      Msg(err, "%s: source %s", rc_name, name.c_str());
    else if (cmdline)
      // The session goes on without the file rather than ending here.
      Msg(err == ENOENT ? 0 : err, "Unable to open \"%s\"%s", name.c_str(), err == ENOENT ? "." : "");
    else if (err != ENOENT)
      Msg(err, "Unable to open \"%s\"", name.c_str());
    return;
  }
  RcContext ctx;
  std::string where;
  rc_file = name.c_str();
  RcReader rd(fp);
  RcPiece pc;
  int told_long = 0;
  while (rd.Next(&pc)) {
    where = name + ":" + std::to_string(rd.line());
    rc_name = where.c_str();
    if (pc.binary) {
      Msg(0, "%s: binary data, rest of file ignored.", rc_name);
      break;
    }
    if (pc.tail) {
      // The middle of a long line would run as a command of its own.
      if (rd.line() != told_long)
        Msg(0, "%s: line longer than %d bytes, the rest is ignored.", rc_name, RC_LINE_SIZE - 1);
      told_long = rd.line();
      continue;
    }
    RcLine(pc.buf, static_cast<int>(sizeof pc.buf));
  }
  if (rd.over_limit()) Msg(0, "%s: larger than %ld bytes, the rest is ignored.", name.c_str(), RC_MAX_FILE);
  if (rd.read_error()) Msg(rd.read_error(), "%s: read error", name.c_str());
  std::fclose(fp);
}

void StartRcFiles(int nopanic) {
  std::string sys = SysRcFile();
  StartRc(sys.c_str(), nopanic);
  StartRc(RcFileName, nopanic);
}

void FinishRcFiles() {
  std::string sys = SysRcFile();
  FinishRc(sys.c_str());
  FinishRc(RcFileName);
}

void do_source(const char* rcfilename) {
  if (rc_recursion > RC_MAX_DEPTH) {
    Msg(0, "%s: source: recursion limit reached", rc_name);
    return;
  }
  rc_recursion++;
  FinishRc(rcfilename);
  rc_recursion--;
}

bool InRcFile() { return rc_file != nullptr; }

bool IsExchangeFile(const char* fn) {
  return !fn || std::strcmp(fn, DefaultBufferFile()) == 0 || (BufferFile && std::strcmp(fn, BufferFile) == 0);
}

void WriteFile(AclUser* user, const char* fn, int dump) {
  std::string fname;
  bool named = fn != nullptr;
  bool append = false;
  switch (dump) {
    case DUMP_TERMCAP:
      if (fn) {
        fname = fn;
      } else {
        // Inside the private socket directory, not beside it.
        const char* slash = std::strrchr(SockPath, '/');
        size_t dl = slash ? static_cast<size_t>(slash - SockPath + 1) : 0;
        if (dl >= 1016) dl = 0;
        fname = std::string(SockPath, dl) + ".termcap";
      }
      break;
    case DUMP_HARDCOPY:
    case DUMP_SCROLLBACK:
      if (fn) {
        fname = fn;
      } else if (!fore) {
        return;
      } else if (hardcopydir && *hardcopydir && std::strlen(hardcopydir) <= 1002) {
        fname = std::string(hardcopydir) + "/hardcopy." + std::to_string(fore->number);
      } else {
        fname = "hardcopy." + std::to_string(fore->number);
      }
      append = hardcopy_append && WritableAsUser(fname);
      break;
    case DUMP_EXCHANGE:
      if (!user) return;
      fname = fn ? fn : (BufferFile ? BufferFile : DefaultBufferFile());
      if (fname.size() > 1023) fname.resize(1023);
      break;
    default:
      return;
  }

  std::string out;
  switch (dump) {
    case DUMP_TERMCAP: {
      if (!fore) return;
      const char* tc = MakeTermcap(fore->all_caps);
      if (const char* eq = tc ? std::strchr(tc, '=') : nullptr) tc = eq + 1;
      out = tc ? tc : "";
      out.push_back('\n');
      break;
    }
    case DUMP_HARDCOPY:
    case DUMP_SCROLLBACK: {
      if (append) {
        int w = fore ? fore->layer.width : (display ? display->width : 80);
        out = ">";
        out.append(static_cast<size_t>(w > 2 ? w - 2 : 0), '=');
        out += "<\n";
      }
      if (!fore) break;
      Window* p = fore;
      int first = dump == DUMP_SCROLLBACK ? 0 : p->hist_height;
      for (int i = first; i < p->hist_height + p->layer.height; i++) {
        const mline* ml = ReadCombinedLine(p, i);
        if (ml && ml->image) AppendLine(&out, ml, p->layer.width, p->layer.encoding == UTF8);
      }
      break;
    }
    case DUMP_EXCHANGE: {
      const PasteRegister& b = user->copybuffer;
      out.assign(b.buf ? b.buf : "", b.buf ? static_cast<size_t>(b.len) : 0);
      for (size_t i = 0; i < out.size(); i++)
        if (out[i] == '\r' && (i + 1 == out.size() || out[i + 1] != '\n')) out[i] = '\n';
      break;
    }
  }

  int fd;
  bool refused = false;
  if (dump == DUMP_EXCHANGE && IsExchangeFile(fn))
    fd = OpenExchangeForWrite(fname.c_str(), &refused);
  else if (dump == DUMP_HARDCOPY || dump == DUMP_SCROLLBACK)
    fd = OpenHardcopyForWrite(fname, named, append, &refused);
  else
    fd = OpenForWrite(fname, named, append);
  if (refused) return;
  if (fd < 0) {
    Msg(errno, "Cannot open \"%s\"", fname.c_str());
    return;
  }
  bool ok = WriteAll(fd, out.data(), out.size());
  int err = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    Msg(err, "Cannot write \"%s\"", fname.c_str());
    return;
  }
  if (!display || *rc_name) return;
  switch (dump) {
    case DUMP_TERMCAP:
      Msg(0, "Termcap entry written to \"%s\".", fname.c_str());
      break;
    case DUMP_EXCHANGE:
      Msg(0, "Copybuffer written to \"%s\".", fname.c_str());
      break;
    default:
      Msg(0, "Screen image %s to \"%s\".", append ? "appended" : "written", fname.c_str());
      break;
  }
}

char* ReadFile(const char* fn, int* lenp) {
  bool exchange = IsExchangeFile(fn);
  int fd = secopen(fn, O_RDONLY | O_NONBLOCK | O_CLOEXEC | (exchange ? O_NOFOLLOW : 0), 0);
  if (fd < 0) {
    Msg(errno, "no %s -- no slurp", fn);
    return nullptr;
  }
  UniqueFd guard(fd);
  struct stat st;
  if (fstat(fd, &st) != 0) {
    Msg(errno, "no good %s -- no slurp", fn);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    Msg(0, "no good %s -- no slurp", fn);
    return nullptr;
  }
  if (exchange && !PrivateExchangeFile(st)) {
    Msg(0, "%s: not a private file of yours -- no slurp", fn);
    return nullptr;
  }
  if (st.st_size > READ_MAX_FILE) {
    Msg(0, "%s: larger than %ld bytes -- no slurp", fn, READ_MAX_FILE);
    return nullptr;
  }
  int fl = fcntl(fd, F_GETFL);
  if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
  int size = static_cast<int>(st.st_size);
  auto* buf = static_cast<char*>(std::malloc(static_cast<size_t>(size) + 1));
  if (!buf) {
    Msg(0, "Out of memory.");
    return nullptr;
  }
  ssize_t l;
  do {
    l = read(fd, buf, static_cast<size_t>(size));
  } while (l < 0 && errno == EINTR);
  if (l == size) {
    char c;
    if (read(fd, &c, 1) > 0)
      Msg(0, "Slurped only %d characters (of %d) into buffer - try again", size, size);
    else
      Msg(0, "Slurped %d characters into buffer", size);
  } else {
    Msg(errno, "Got only %d bytes from %s", l < 0 ? 0 : static_cast<int>(l), fn);
    if (l < 0) l = 0;
  }
  // Compared with the bytes as read, so that "\n\n" becomes two returns and
  // writing turns them back into two line feeds.
  char prev = 0;
  for (ssize_t i = 0; i < l; i++) {
    char c = buf[i];
    if (c == '\n' && (i == 0 || prev != '\r')) buf[i] = '\r';
    prev = c;
  }
  buf[l] = 0;
  *lenp = static_cast<int>(l);
  return buf;
}

void KillBuffers() {
  const char* fn = BufferFile ? BufferFile : DefaultBufferFile();
  int r, err;
  {
    AsRealUser as_user;
    r = unlink(fn);
    err = errno;
  }
  if (r != 0)
    Msg(err, "%s not removed", fn);
  else
    Msg(0, "%s removed", fn);
}

const char* DefaultBufferFile() {
  // The text stays where it is while the place is the same: callers
  // compare it with what it returned before.
  static std::string path;
  std::string now;
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  struct stat st {};
  if (xdg && *xdg == '/' && lstat(xdg, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == real_uid &&
      !(st.st_mode & 077)) {
    now = std::string(xdg) + "/plexer-exchange";
  } else if (SockPath[0]) {
    size_t dirlen = SockName && *SockName ? static_cast<size_t>(SockName - SockPath - 1) : std::strlen(SockPath);
    now = std::string(SockPath, dirlen) + "/.plexer-exchange";
  } else {
    const char* h = std::getenv("HOME");
    now = std::string(h && *h ? h : ".") + "/.plexer-exchange";
  }
  if (now != path) path = now;
  return path.c_str();
}
