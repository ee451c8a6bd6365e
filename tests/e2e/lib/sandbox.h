// The private world of one test: its directories, the user its programs run
// as, their environment, and the clean-up of every process started in it.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "session.h"

namespace e2e {

class Sandbox {
 public:
  static std::shared_ptr<Sandbox> Make(const Options& opts);
  // Kills every process still running with this sandbox's environment,
  // reaps what it can and removes the directories.
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // The complete environment of a program started with opts.
  std::vector<std::string> Environment(const Options& opts) const;
  // argv[0] as execve wants it, searched in the PATH of env.
  static std::string Resolve(const std::string& prog, const std::vector<std::string>& env);
  // In a freshly forked child: default signal handling, the sandbox's user,
  // its home as working directory.  Only async-signal-safe calls.
  void EnterChild() const;
  // Live processes whose environment names this sandbox.
  std::vector<pid_t> Processes() const;
  // Kills a whole process group and remembers its members, so that the
  // clean-up can wait until they are gone.
  void KillGroup(pid_t pgid);

  std::string dir;
  std::string home;
  std::string plexerdir;
  std::string utmp;  // the private login-record file every program is given
  bool as_user = false;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string user;
  std::vector<Session*> sessions;  // live terminals, all read while waiting

 private:
  Sandbox() = default;
  std::vector<pid_t> victims_;
};

// Children of this process whose status a Session or Run still collects;
// the clean-up reaps every other zombie child.
void Track(pid_t pid);
void Untrack(pid_t pid);

// Writes a message and ends a forked child that could not run its program.
[[noreturn]] void ChildFail(const char* what, const char* arg);

// The wait status as Session::WaitExit reports it.
int ExitCode(int wstatus);

}  // namespace e2e
