// Configuration files through the whole command path with no display: the
// reader's line pieces, the tokenizer, the dispatcher and the commands.
// Commands that end the process, start programs or write files outside the
// scratch directory are left out of the file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "acl/acls.h"
#include "commands/fileio.h"
#include "commands/process.h"
#include "core/globals.h"
#include "core/identity.h"
#include "core/misc.h"
#include "core/settings.h"

namespace {

constexpr const char* kLeftOut[] = {
    "at",          "backtick",  "blanker", "blankerprg", "chdir",     "deflog",  "detach", "dumptermcap",
    "eval",        "exec",      "hardcopy", "kill",      "lockscreen", "log",    "logfile", "plexer",
    "pow_detach",  "quit",      "removebuf", "sessionname", "su",     "suspend", "writebuf", "zmodem",
};

std::string scratch;

bool LeftOut(const std::string& line) {
  // The reader runs at most this much of a line; look at the same bytes.
  char buf[RC_LINE_SIZE];
  std::snprintf(buf, sizeof buf, "%s", line.c_str());
  char* args[MAXARGS];
  int argl[MAXARGS];
  if (Parse(buf, static_cast<int>(sizeof buf), args, argl) <= 0) return false;
  for (const char* name : kLeftOut)
    if (std::strcmp(args[0], name) == 0) return true;
  // Other files of the system could hold any of those.
  if (std::strcmp(args[0], "source") == 0 && args[1]) {
    std::string f = args[1];
    if (f.find("..") != std::string::npos) return true;
    if (f[0] == '/' && f.compare(0, scratch.size() + 1, scratch + "/") != 0) return true;
    // A relative name not found beside the file is taken from the
    // working directory.
    if (f[0] != '/' && access((scratch + "/" + f).c_str(), R_OK) != 0) return true;
  }
  return false;
}

bool Init() {
  std::freopen("/dev/null", "w", stdout);  // messages go there without a display
  char tmpl[] = "/tmp/plexer-fuzz-rc-XXXXXX";
  if (!mkdtemp(tmpl)) std::abort();
  scratch = tmpl;
  std::atexit([] {
    std::string rm = "rm -rf '" + scratch + "'";
    if (std::system(rm.c_str()) != 0) std::fprintf(stderr, "%s failed\n", rm.c_str());
  });
  real_uid = eff_uid = geteuid();
  real_gid = eff_gid = getegid();
  setenv("HOME", tmpl, 1);
  UserAdd("fuzz", nullptr, nullptr);
  DefaultEsc = 1;
  DefaultMetaEsc = 'a';
  InitKeytab();
  std::free(BufferFile);
  BufferFile = SaveStr((scratch + "/exchange").c_str());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = Init();
  (void)init;
  // Lines that are kept go to the file; a NUL byte stays in its line.
  std::string in(reinterpret_cast<const char*>(data), size), out;
  size_t pos = 0;
  while (pos < in.size()) {
    size_t nl = in.find('\n', pos);
    std::string line = in.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? in.size() : nl + 1;
    if (!LeftOut(line)) out += line + "\n";
  }
  std::string rc = scratch + "/rc";
  if (FILE* f = std::fopen(rc.c_str(), "w")) {
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
  }
  FinishRc(rc.c_str());
  if (rc_recursion != 0 || *rc_name) __builtin_trap();  // the context is restored
  return 0;
}
