/*
 * Locates directories shipped with the running executable and puts the terminal descriptions on
 * the search path. The executable's path leads to the installed layout first and the build layout
 * second. The result goes into the environment, which programs started later inherit; when nothing
 * is found, the environment stays as it was.
 */
#include "core/datadir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

bool IsDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ExecutablePath(const char* argv0) {
  char buf[PATH_MAX];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) return std::string(buf, static_cast<size_t>(n));
  // Without /proc only a name with a directory part can be placed.
  if (argv0 && std::strchr(argv0, '/') && realpath(argv0, buf)) return buf;
  return "";
}

}  // namespace

std::string ShippedDirFor(const std::string& exe, const char* name) {
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return "";
  std::string bin = exe.substr(0, slash);
  for (std::string dir : {bin + "/../share/plexer/" + name, bin + "/" + name}) {
    char real[PATH_MAX];
    // realpath removes the "..": /opt/bin/../share/plexer/terminfo becomes
    // /opt/share/plexer/terminfo.
    if (IsDir(dir)) return realpath(dir.c_str(), real) ? real : dir;
  }
  return "";
}

std::string ShippedDir(const char* argv0, const char* name) {
  return ShippedDirFor(ExecutablePath(argv0), name);
}

std::string PrependTerminfoDir(const std::string& dir, const char* old) {
  if (!old || !*old) return dir + ":";
  // Only the first entry is compared; a match further back still gets dir put in front.
  size_t first = std::strcspn(old, ":");
  // A session started inside a session finds itself there already.
  if (dir.size() == first && std::strncmp(old, dir.c_str(), first) == 0) return old;
  return dir + ":" + old;
}

void UseShippedTerminfo(const char* argv0) {
  std::string dir = ShippedDir(argv0, "terminfo");
  if (dir.empty()) return;
  std::string value = PrependTerminfoDir(dir, std::getenv("TERMINFO_DIRS"));
  setenv("TERMINFO_DIRS", value.c_str(), 1);
}
