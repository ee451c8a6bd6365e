/*
 * Builds a private directory tree for a test, hands its programs an environment that names the
 * tree, and later finds leftover processes by that same environment. Make prepares the calling
 * process and the directories; Environment, Resolve and EnterChild serve the start of a program,
 * the last of them in the forked child. The destructor rescans /proc, kills, waits and reaps, then
 * collects sanitizer reports before it removes the tree. All sandboxes of a process share the set
 * of tracked pids, whose exit status belongs to other code, so reaping here passes them over.
 */
#include "sandbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

namespace e2e {
namespace {

constexpr const char* kPath = "/usr/local/bin:/usr/bin:/bin";

std::set<pid_t>& Tracked() {
  static std::set<pid_t> pids;
  return pids;
}

// Runs argv quietly and returns its wait status (-1 when it cannot start).
int RunQuiet(const std::vector<const char*>& argv) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    // execv gets the vector's storage directly, so argv must end with a nullptr and argv[0] must
    // be a path, as no PATH search is done.
    execv(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
  }
  return st;
}

// A test user, created when missing (parallel tests may race to do so).
const passwd* TestUser(const char* name) {
  // The password database is asked again after each attempt, so a user made by a parallel test
  // counts as success whatever the script or useradd returned. The entry lives in static storage
  // that later lookups may overwrite; copy what is needed at once.
  if (const passwd* pw = getpwnam(name)) return pw;
  std::string script = std::string(E2E_SOURCE_DIR) + "/../../scripts/test-user.sh";
  RunQuiet({"/bin/sh", script.c_str(), nullptr});
  if (const passwd* pw = getpwnam(name)) return pw;
  RunQuiet({"/usr/sbin/useradd", "-M", "-d", "/nonexistent", "-s", "/bin/sh", name, nullptr});
  return getpwnam(name);
}

// Once per process: orphans of our programs (daemonised servers) become our
// children so they can be reaped, and a hang-up meant for an attacher's
// parent does not end the test.
void PrepareProcess() {
  static bool done = false;
  if (done) return;
  done = true;
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  signal(SIGHUP, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

bool MakeDir(const std::string& path, const Sandbox& box) {
  // EEXIST is normal here: Make passes the directory mkdtemp has just created, which still needs
  // its owner set.
  if (mkdir(path.c_str(), 0700) < 0 && errno != EEXIST) return false;
  if (box.as_user && chown(path.c_str(), box.uid, box.gid) < 0) return false;
  return chmod(path.c_str(), 0700) == 0;
}

// An empty file of the sandbox's user.
bool MakeFile(const std::string& path, const Sandbox& box) {
  int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  close(fd);
  return !box.as_user || chown(path.c_str(), box.uid, box.gid) == 0;
}

// The whole file, or what could be read before an error (a process ending).
std::string ReadFile(const std::string& path) {
  std::string out;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[4096];
  // Reads to end of file and not by size, since files under /proc report a size of 0.
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fd);
  return out;
}

struct ProcInfo {
  char state = 0;
  pid_t ppid = 0;
  pid_t pgrp = 0;
};

// Fields of /proc/<pid>/stat; false when the process is gone.
bool ReadProc(pid_t pid, ProcInfo* info) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may itself hold spaces or ")", so parsing starts
  // after the last one. In "42 (a) b) S 1 40" that leaves " S 1 40": state S, parent 1, group 40.
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 > stat.size()) return false;
  info->state = stat[close + 2];
  char* p = stat.data() + close + 3;
  info->ppid = static_cast<pid_t>(std::strtol(p, &p, 10));
  info->pgrp = static_cast<pid_t>(std::strtol(p, &p, 10));
  return true;
}

std::vector<pid_t> AllPids() {
  std::vector<pid_t> pids;
  DIR* d = opendir("/proc");
  if (!d) return pids;
  while (dirent* e = readdir(d)) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    // Names that are not wholly numeric, init and this process are left out, so no caller can kill
    // the test itself.
    if (end != e->d_name && *end == 0 && pid > 1 && pid != getpid()) pids.push_back(static_cast<pid_t>(pid));
  }
  closedir(d);
  return pids;
}

// Reaps zombie children nobody else waits for.
void ReapOrphans() {
  for (pid_t pid : AllPids()) {
    ProcInfo info;
    // Reaping a tracked child here would take the status its owner is still waiting for.
    if (ReadProc(pid, &info) && info.ppid == getpid() && info.state == 'Z' && !Tracked().count(pid))
      waitpid(pid, nullptr, WNOHANG);
  }
}

void SetVar(std::vector<std::string>& env, const std::string& entry) {
  size_t eq = entry.find('=');
  std::string name = entry.substr(0, eq);
  // Comparing the "=" too keeps HOME from removing HOMEDIR=x. An entry without "=", such as
  // "PLEXERRC", only unsets the variable.
  std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
  if (eq != std::string::npos) env.push_back(entry);
}

}  // namespace

void Track(pid_t pid) { Tracked().insert(pid); }
void Untrack(pid_t pid) { Tracked().erase(pid); }

void ChildFail(const char* what, const char* arg) {
  // Taken before the first write, which may change errno.
  const char* err = strerror(errno);
  for (const char* s : {"e2e: ", what, " ", arg, ": ", err, "\r\n"}) {
    ssize_t n = write(2, s, strlen(s));
    (void)n;
  }
  _exit(127);
}

int ExitCode(int wstatus) {
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  // Follows the shell's convention: death by SIGKILL (9) gives 137.
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

std::shared_ptr<Sandbox> Sandbox::Make(const Options& opts) {
  PrepareProcess();
  std::shared_ptr<Sandbox> box(new Sandbox);
  // 1 demands the test user, a negative value picks it only when running as root, and 0 keeps the
  // current user.
  box->as_user = opts.as_test_user == 1 || (opts.as_test_user < 0 && geteuid() == 0);
  if (box->as_user && geteuid() != 0) {
    ADD_FAILURE() << "running as the test user needs root";
    box->as_user = false;
  }
  const char* test_user = opts.test_user.c_str();
  const passwd* pw = box->as_user ? TestUser(test_user) : getpwuid(geteuid());
  if (!pw) {
    ADD_FAILURE() << (box->as_user ? "cannot create the test user " : "no password entry for uid ")
                  << (box->as_user ? opts.test_user : std::to_string(geteuid()));
    box->as_user = false;
  } else {
    box->uid = pw->pw_uid;
    box->gid = pw->pw_gid;
    box->user = pw->pw_name;
  }
  char tmpl[] = "/tmp/plexer-e2e-XXXXXX";
  if (!mkdtemp(tmpl)) {
    ADD_FAILURE() << "mkdtemp: " << strerror(errno);
    // dir is still empty here, which Processes and the destructor take as nothing to search or
    // remove.
    return box;
  }
  box->dir = tmpl;
  box->home = box->dir + "/home";
  box->plexerdir = box->dir + "/run";
  box->utmp = box->dir + "/utmp";
  if (!MakeDir(box->dir, *box) || !MakeDir(box->home, *box) || !MakeDir(box->plexerdir, *box) ||
      !MakeFile(box->utmp, *box))
    ADD_FAILURE() << "cannot prepare " << box->dir << ": " << strerror(errno);
  return box;
}

Sandbox::~Sandbox() {
  // Killed processes may have forked in between; scan until none is left.
  for (int round = 0; round < 200; ++round) {
    std::vector<pid_t> left = Processes();
    if (left.empty()) break;
    for (pid_t pid : left) kill(pid, SIGKILL);
    // A pid may be listed twice if it outlives a round; the wait below drops each entry once the
    // process is gone.
    victims_.insert(victims_.end(), left.begin(), left.end());
    poll(nullptr, 0, 5);
  }
  // Wait until every victim has died and, where it became ours, is reaped.
  for (int round = 0; round < 1000 && !victims_.empty(); ++round) {
    std::erase_if(victims_, [](pid_t pid) {
      ProcInfo info;
      if (!ReadProc(pid, &info)) return true;
      // A zombie counts as dead even when it has another parent, as only that parent can reap it.
      if (info.state != 'Z') return false;
      if (info.ppid == getpid() && !Tracked().count(pid)) waitpid(pid, nullptr, WNOHANG);
      return true;
    });
    if (!victims_.empty()) poll(nullptr, 0, 5);
  }
  ReapOrphans();
  if (dir.empty()) return;
  std::error_code ec;
  // Read only after the waiting above, so that dying processes have had time to finish their
  // reports.
  for (const auto& f : std::filesystem::directory_iterator(dir, ec))
    if (f.path().filename().string().starts_with("sanitizer."))
      ADD_FAILURE() << "sanitizer report " << f.path().string() << ":\n" << ReadFile(f.path());
  if (std::getenv("E2E_KEEP")) return;
  std::filesystem::remove_all(dir, ec);
}

std::vector<std::string> Sandbox::Environment(const Options& opts) const {
  std::vector<std::string> env = {
      "HOME=" + home,   "PLEXERDIR=" + plexerdir, "TERM=" + opts.term,  std::string("PATH=") + kPath,
      "SHELL=/bin/sh", "LANG=C.UTF-8",           "USER=" + user,       "LOGNAME=" + user,
      // Login records go to a file of the test's own, never the system's.
      "PLEXERUTMP=" + utmp,
  };
  // Servers and clients end through exit() with memory still held; keep the
  // sanitizers' error checks but not the leak report.  Daemons have no
  // terminal to print a report on, so reports go to files the clean-up reads.
  std::string log = "log_path=" + dir + "/sanitizer";
  // The caller's own options come first and ours last, because the sanitizers let a later setting
  // win.
  auto options = [&](const char* name, const char* ours) {
    const char* given = std::getenv(name);
    return std::string(name) + "=" + (given && *given ? given + std::string(":") : "") + ours + ":" + log;
  };
  env.push_back(options("ASAN_OPTIONS", "detect_leaks=0"));
  env.push_back(options("UBSAN_OPTIONS", "print_stacktrace=1"));
  // Applied last so a test can override anything above. Processes needs HOME or PLEXERDIR
  // unchanged to find a program, so do not override both.
  for (const std::string& e : opts.env) SetVar(env, e);
  return env;
}

std::string Sandbox::Resolve(const std::string& prog, const std::vector<std::string>& env) {
  if (prog.find('/') != std::string::npos) return prog;
  std::string path = kPath;
  for (const std::string& e : env)
    if (e.compare(0, 5, "PATH=") == 0) path = e.substr(5);
  size_t start = 0;
  // "<=" lets a trailing colon count as an empty element, meaning the current directory:
  // "/usr/bin:" tries /usr/bin/prog, then ./prog. When nothing is executable the name comes back
  // as given.
  while (start <= path.size()) {
    size_t end = std::min(path.find(':', start), path.size());
    std::string cand = (end > start ? path.substr(start, end - start) : ".") + "/" + prog;
    if (access(cand.c_str(), X_OK) == 0) return cand;
    start = end + 1;
  }
  return prog;
}

void Sandbox::EnterChild() const {
  // Ignored signals stay ignored across exec, so the SIGHUP and SIGPIPE settings of PrepareProcess
  // would otherwise reach the program.
  for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (as_user) {
    // Groups must change before the user, since after setuid the process lacks the privilege to do
    // so. setgroups also drops root's supplementary groups.
    if (setgroups(1, &gid) < 0 || setgid(gid) < 0) ChildFail("cannot set group", user.c_str());
    if (setuid(uid) < 0) ChildFail("cannot become", user.c_str());
  }
  if (chdir(home.c_str()) < 0) ChildFail("cannot enter", home.c_str());
}

void Sandbox::KillGroup(pid_t pgid) {
  // Members are noted before the kill, while they can still be found by group. pgid must be above
  // 1: kill would take 0 as the caller's own group and -1 as every process it may signal.
  for (pid_t pid : AllPids()) {
    ProcInfo info;
    if (ReadProc(pid, &info) && info.pgrp == pgid && info.state != 'Z') victims_.push_back(pid);
  }
  kill(-pgid, SIGKILL);
}

std::vector<pid_t> Sandbox::Processes() const {
  std::vector<pid_t> found;
  if (dir.empty()) return found;
  const std::string marks[] = {"PLEXERDIR=" + plexerdir, "HOME=" + home};
  for (pid_t pid : AllPids()) {
    ProcInfo info;
    if (!ReadProc(pid, &info) || info.state == 'Z' || info.state == 'X') continue;
    std::string env = ReadFile("/proc/" + std::to_string(pid) + "/environ");
    for (size_t at = 0; at < env.size();) {
      size_t end = env.find('\0', at);
      if (end == std::string::npos) end = env.size();
      std::string_view var(env.data() + at, end - at);
      // Whole entries are compared, so a longer path with the same beginning does not match.
      // Either mark is enough, and children inherit both, so daemons that left the session or
      // group are found too.
      if (var == marks[0] || var == marks[1]) {
        found.push_back(pid);
        break;
      }
      at = end + 1;
    }
  }
  return found;
}

}  // namespace e2e
