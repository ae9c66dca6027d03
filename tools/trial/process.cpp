// process.cpp - fork/exec with output files, a death signal and timeouts.
#include "tools/trial/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tools/base/common.h"

// Runs child programs by fork and execvpe with their output sent to files, and folds a wait result
// into one int. A Process forks in its constructor; Poll collects the exit without blocking and
// keeps it in status_, Wait repeats Poll until a deadline, and End, which the destructor calls,
// signals the child and reaps it. RunToEnd wraps one Process around a temporary file and hands
// back status and text.
extern char **environ;

namespace tarn::trial {

Environment CurrentEnvironment(const Environment &changes) {
  Environment env;
  for (char **p = environ; *p; p++) {
    const char *eq = std::strchr(*p, '=');
    if (eq) env[std::string(*p, size_t(eq - *p))] = eq + 1;
  }
  for (const auto &[name, value] : changes) env[name] = value;
  return env;
}

double Now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void SleepSeconds(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

bool InPath(const std::string &name) {
  const char *path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream parts(path);
  std::string dir;
  while (std::getline(parts, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    // X_OK also holds for a directory that may be searched, hence the second test.
    if (access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return true;
  }
  return false;
}

namespace {

int OpenOutput(const std::string &path) {
  if (path.empty()) return open("/dev/null", O_WRONLY | O_CLOEXEC);
  return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

int StatusOf(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

}  // namespace

Process::Process(const std::vector<std::string> &argv, const Environment &env, const std::string &stdoutPath,
                 const std::string &stderrPath, int keepFd) {
  int out = OpenOutput(stdoutPath);
  // One path for both streams gets one open file with a shared offset; two separate opens would
  // each write from offset 0 and overwrite the other's text.
  int err = stderrPath == stdoutPath && !stdoutPath.empty() ? dup(out) : OpenOutput(stderrPath);
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (out < 0 || err < 0 || in < 0) {
    for (int fd : {out, err, in})
      if (fd >= 0) close(fd);
    throw ToolError("cannot open the output files of " + argv[0] + ": " + std::strerror(errno), kExitUsage);
  }
  // Built before the fork, as allocating is not async-signal-safe. envp points into envText, so
  // envText must be complete before the pointers are taken.
  std::vector<std::string> envText;
  for (const auto &[name, value] : env) envText.push_back(name + "=" + value);
  std::vector<char *> args, envp;
  for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  for (auto &e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // The child: only async-signal-safe calls until exec.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // Should the parent have died between fork and prctl, no death signal would come any more, so
    // the child gives up here.
    if (getppid() != parent) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    execvpe(args[0], args.data(), envp.data());
    // A failed exec reaches the parent as exit status 127, not as an exception.
    _exit(127);
  }
  int forkErrno = errno;
  close(out);
  close(err);
  close(in);
  if (pid_ < 0) throw ToolError("cannot start " + argv[0] + ": " + std::strerror(forkErrno), kExitUsage);
}

Process::~Process() { End(); }

std::optional<int> Process::Poll() {
  // Once reaped, the pid may belong to another process, so the kept status is returned and waitpid
  // is not called again.
  if (status_ || pid_ <= 0) return status_;
  int raw = 0;
  pid_t r = waitpid(pid_, &raw, WNOHANG);
  if (r == pid_) status_ = StatusOf(raw);
  return status_;
}

std::optional<int> Process::Wait(double seconds) {
  double end = Now() + seconds;
  while (!Poll()) {
    if (Now() >= end) return std::nullopt;
    SleepSeconds(0.01);
  }
  return status_;
}

void Process::End(double grace) {
  // Poll comes first so that no signal goes to a reaped pid; an unreaped child keeps its pid
  // reserved.
  if (pid_ <= 0 || Poll()) return;
  kill(pid_, SIGTERM);
  if (Wait(grace)) return;
  kill(pid_, SIGKILL);
  int raw = 0;
  if (waitpid(pid_, &raw, 0) == pid_) status_ = StatusOf(raw);
}

Completed RunToEnd(const std::vector<std::string> &argv, const Environment &env, double seconds) {
  char name[] = "/tmp/tarn-try-out-XXXXXX";
  int fd = mkstemp(name);
  if (fd < 0) throw ToolError(std::string("cannot create a temporary file: ") + std::strerror(errno), kExitUsage);
  close(fd);
  Completed result;
  {
    Process process(argv, env, name, name);
    auto status = process.Wait(seconds);
    if (!status) {
      result.timedOut = true;
      process.End();
    }
    // After a timeout this is -1, whatever End collected.
    result.status = status.value_or(-1);
  }
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  result.output = text.str();
  unlink(name);
  return result;
}

}  // namespace tarn::trial
