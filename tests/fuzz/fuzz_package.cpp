// fuzz_package.cpp - libFuzzer target for the tool's package reader: `tarn
// inspect`, `tarn inspect --json` and `tarn verify` over arbitrary bytes,
// run through the tool's own command line as main() runs it.
//
// Input: a mode byte, then the installation data; the package file is
// TARN_DATA_OFFSET zero bytes (where the stub would be) and then the data,
// in a folder of its own.  Mode bit 0: the launcher's members get the
// CRC-32 of what their Deflate data decodes to (see RepairCrcs), so that
// changed scripts and runtimes are read on, not only refused.  Checked: each command ends with status 0 or 1 (a good or a bad
// package), by its result or by a ToolError; status 2 (kept for bad
// arguments and unreadable files) or any other exception is a finding.
// Allocations stay bounded (libFuzzer's -malloc_limit_mb, set by the test):
// the reader sizes its buffers by what a member's stored length can decode
// to, never by a length the package merely claims.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/cli/commands.h"
#include "tools/base/common.h"

namespace {

uint32_t Le32(const uint8_t *p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// Writes into each of the launcher's members (splash, script, runtime, in
// file order after the header) the CRC-32 of what zlib decodes its Deflate
// data to, when zlib decodes it to its end.  Mutated scripts and runtimes
// then get past their CRC check, to the payloads and the image checks.
void RepairCrcs(uint8_t *d, size_t n) {
  if (n < TARN_HEADER_FIXED_SIZE) return;
  const bool framed = Le32(d + TARN_HEADER_FLAGS) & TARN_FLAG_FRAMED;
  size_t at = TARN_HEADER_FIXED_SIZE + d[TARN_HEADER_TEXT_LENGTH];
  static std::vector<uint8_t> out(64 << 20);
  for (uint32_t entry : {TARN_SIZE_SPLASH_STORED, TARN_SIZE_SCRIPT_STORED, TARN_SIZE_RUNTIME_STORED}) {
    const uint32_t stored = Le32(d + TARN_HEADER_SIZES + 4 * entry);
    if (stored > n || at > n - stored) return;
    size_t begin = at, end = at + stored, crcAt;
    if (framed) {
      if (stored < TARN_LOCAL_HEADER_SIZE) return;
      begin += TARN_LOCAL_HEADER_SIZE + (d[at + TARN_LOCAL_NAME_LENGTH] |
                                         d[at + TARN_LOCAL_NAME_LENGTH + 1] << 8);
      crcAt = at + TARN_LOCAL_CRC;
    } else {
      if (stored < TARN_PLAIN_TRAILER_SIZE) return;
      end -= TARN_PLAIN_TRAILER_SIZE;
      crcAt = end;
    }
    at += stored;
    if (begin > end) continue;
    z_stream z = {};
    if (inflateInit2(&z, -15) != Z_OK) abort();
    z.next_in = d + begin;
    z.avail_in = uInt(end - begin);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    bool whole = inflate(&z, Z_FINISH) == Z_STREAM_END;
    uint32_t crc = uint32_t(crc32(0, out.data(), uInt(z.total_out)));
    inflateEnd(&z);
    if (!whole) continue;
    for (int i = 0; i < 4; ++i) d[crcAt + i] = uint8_t(crc >> (8 * i));
  }
}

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
  if (!size) return 0;
  const bool repair = data[0] & 1;
  std::vector<uint8_t> bytes(data + 1, data + size);
  if (repair) RepairCrcs(bytes.data(), bytes.size());
  // The stub's room is a hole of zeros.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0 || ftruncate(fd, TARN_DATA_OFFSET) ||
      (bytes.size() && pwrite(fd, bytes.data(), bytes.size(), TARN_DATA_OFFSET) != ssize_t(bytes.size())) ||
      close(fd))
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
