// process.h - starting host programs (Wine, Xvfb) and ending exactly those,
// by their process ids.
#ifndef TARN_TOOLS_TRIAL_PROCESS_H
#define TARN_TOOLS_TRIAL_PROCESS_H

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarn::trial {

using Environment = std::map<std::string, std::string>;

// The tool's own environment with `changes` applied.
Environment CurrentEnvironment(const Environment &changes = {});

// A started program.  Its output goes to files (not pipes: the first Wine
// program of a session starts system processes that inherit its handles and
// live on).  It gets SIGTERM should the tool die.  The destructor ends it
// (SIGTERM, then SIGKILL) when it still runs.
class Process {
 public:
  // Starts argv[0] (looked up in PATH).  stdoutPath/stderrPath: files to
  // write to ("" for /dev/null).  keepFd: a descriptor the child inherits.
  Process(const std::vector<std::string> &argv, const Environment &env, const std::string &stdoutPath = "",
          const std::string &stderrPath = "", int keepFd = -1);
  ~Process();
  Process(const Process &) = delete;
  Process &operator=(const Process &) = delete;

  pid_t pid() const { return pid_; }
  // Returns the exit status once it has ended (without waiting), else none.
  // A program ended by a signal gives 128 + the signal.
  std::optional<int> Poll();
  // Waits at most `seconds`; the status or none when it still runs.
  std::optional<int> Wait(double seconds);
  // SIGTERM, up to `grace` seconds, then SIGKILL; reaps it.
  void End(double grace = 3);

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

struct Completed {
  int status = -1;
  std::string output;  // stdout and stderr
  bool timedOut = false;
};

// Runs a program to its end (at most `seconds`, then ends it).
Completed RunToEnd(const std::vector<std::string> &argv, const Environment &env, double seconds);

// Whether a program of that name is in PATH.
bool InPath(const std::string &name);

// Seconds on a monotonic clock.
double Now();
void SleepSeconds(double seconds);

}  // namespace tarn::trial

#endif
