// fuzz_package.cpp - libFuzzer target for the tool's package reader: `tarn
// inspect`, `tarn inspect --json` and `tarn verify` over arbitrary bytes,
// run through the tool's own command line as main() runs it.
//
// Input: the installation data; the package file is TARN_DATA_OFFSET zero
// bytes (where the stub would be) and then the input, in a folder of its
// own.  Checked: each command ends with status 0 or 1 (a good or a bad
// package), by its result or by a ToolError; status 2 (kept for bad
// arguments and unreadable files) or any other exception is a finding.
// Allocations stay bounded (libFuzzer's -malloc_limit_mb, set by the test):
// the reader sizes its buffers by what a member's stored length can decode
// to, never by a length the package merely claims.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/common.h"

namespace {

int Run(std::vector<std::string> args) {
  CLI::App app{"tarn"};
  app.require_subcommand(1);
  std::vector<std::pair<CLI::App *, tarn::CommandRun>> commands;
  for (auto add : {tarn::AddInspectCommand, tarn::AddVerifyCommand}) {
    size_t before = app.get_subcommands({}).size();
    tarn::CommandRun run = add(app);
    commands.emplace_back(app.get_subcommands({}).at(before), run);
  }
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  app.parse(int(argv.size()), argv.data());  // the arguments are always good
  try {
    for (auto &[command, run] : commands)
      if (command->parsed()) return run();
  } catch (const tarn::ToolError &e) {
    return e.status;
  }
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // One folder for the run, removed at exit (plain buffers: the exit
  // handler runs after static strings are gone).
  static char folder[64];
  static char file[sizeof folder + 16];
  static const std::string path = [] {
    // In memory where the system has a memory file system.
    snprintf(folder, sizeof folder, "%s/tarn-fuzz-package-XXXXXX",
             access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    if (!mkdtemp(folder)) abort();
    snprintf(file, sizeof file, "%s/package.exe", folder);
    atexit([] {
      unlink(file);
      rmdir(folder);
    });
    return std::string(file);
  }();
  // The stub's room is a hole of zeros.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ftruncate(fd, TARN_DATA_OFFSET) ||
      (size && pwrite(fd, data, size, TARN_DATA_OFFSET) != ssize_t(size)) || close(fd))
    abort();
  for (const char *command : {"inspect", "--json", "verify"}) {
    std::vector<std::string> args = {"tarn", command, path};
    if (args[1] == "--json") args = {"tarn", "inspect", "--json", path};
    int status = Run(args);
    if (status != tarn::kExitOk && status != tarn::kExitFailed) {
      fprintf(stderr, "fuzz_package: tarn %s exits %d\n", command, status);
      abort();
    }
  }
  return 0;
}
