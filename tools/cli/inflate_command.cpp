// inflate_command.cpp - `tarn inflate`: one member file through the stub's
// decoder, with a one-line report of what the decoder left behind.
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "tools/base/file_descriptor.h"
#include <CLI/CLI.hpp>

#include "tools/cli/commands.h"
#include "tools/package/decoder.h"

namespace tarn {
namespace {

struct InflateOptions {
  std::string member;
  bool framed = false;
  bool raw = false;
  uint32_t flags = 0;
  std::string output;
};

int RunInflate(const InflateOptions &o) {
  const bool framed = o.framed || (o.flags & TARN_FLAG_FRAMED);
  if (framed && o.raw) throw ToolError("--framed (flags bit 8) and --raw exclude each other", kExitUsage);
  uint64_t size;
  try {
    size = FileLength(o.member, "member file");
  } catch (const ToolError &e) {
    throw ToolError(e.what(), kExitUsage);
  }
  // Bare data is read as a plain member whose trailer lies past the file's
  // end: the decoder takes exactly the file as its Deflate data.
  const uint64_t count = size + (o.raw ? TARN_PLAIN_TRAILER_SIZE : 0);
  if (count > UINT32_MAX)
    throw ToolError(o.member + ": member file is larger than a member can be", kExitUsage);
  FileDescriptor in(_lopen(o.member.c_str(), OF_READ));
  if (!in.valid()) throw ToolError(o.member + ": cannot open member file", kExitUsage);

  FileDescriptor out;
  if (!o.output.empty()) {
    out = FileDescriptor(_lcreat(o.output.c_str(), 0));
    if (!out.valid()) throw ToolError(o.output + ": cannot create output file", kExitUsage);
  }

  uint32_t flags = o.flags | (framed ? TARN_FLAG_FRAMED : 0);
  BeginPackage(in.get(), flags);
  OutputSink sink;
  int writeError = 0;  // a write that failed is no verdict of the decoder's
  if (out.valid())
    sink.write = [&](const uint8_t *p, uint32_t n) -> uint32_t {
      UINT written = _lwrite(out.get(), reinterpret_cast<LPCSTR>(p), n);
      if (written != n) writeError = written == UINT(HFILE_ERROR) ? errno : ENOSPC;
      return written == UINT(HFILE_ERROR) ? 0 : written;
    };
  // without -o the writer only counts and checksums
  MemberOutcome r = DecodeToSink(in.get(), uint32_t(count), sink);
  if (out.valid() && out.Close() != 0 && !writeError) writeError = errno;
  if (writeError) {
    unlink(o.output.c_str());  // what it holds is cut short
    throw ToolError(o.output + ": cannot write: " + std::strerror(writeError), kExitUsage);
  }
  if (o.raw) {
    // Bare data has no CRC, and the decoder reads its trailer wherever its
    // refills left the file (the data's end, or anywhere in what follows
    // the last block): that check says nothing about it.  Only the blocks
    // judge it: a block's error (result), data that ran out (fault), a
    // short write or a cancel.
    r.stored.reset();
    if (r.result == 0 && !r.cancel && !r.fault && r.errorCode == TARN_ERROR_DAMAGED)
      r.errorCode = 0;
  }

  char stored[16] = "none";
  if (r.stored) std::snprintf(stored, sizeof stored, "%08" PRIx32, *r.stored);
  std::printf("result=%" PRId32 " errorcode=%u cancel=%" PRIu32 " bytes=%" PRIu64
              " crc=%08" PRIx32 " stored=%s\n",
              r.result, unsigned(r.errorCode), r.cancel, r.bytes, r.crc, stored);
  return r.Passed() ? kExitOk : kExitFailed;
}

}  // namespace

CommandRun AddInflateCommand(CLI::App &app) {
  auto o = std::make_shared<InflateOptions>();
  CLI::App *cmd = app.add_subcommand("inflate", "decode one member file with the stub's decoder");
  cmd->footer(
      "Prints one line:\n"
      "  result=R errorcode=E cancel=C bytes=N crc=XXXXXXXX stored=XXXXXXXX\n"
      "crc: CRC-32 of the output; stored: the member's stored CRC-32, or none.\n"
      "Exit status 0 when result, error code and cancel are all 0, 1 otherwise,\n"
      "2 on bad arguments or unreadable files.");
  cmd->add_option("MEMBER", o->member, "the member: Deflate data and CRC trailer, or with\n"
                                       "--framed a local header, name and Deflate data")
      ->required();
  cmd->add_flag("--framed", o->framed, "the member is framed (sets flags bit 8)");
  cmd->add_flag("--raw", o->raw, "the file is bare Deflate data without framing or CRC");
  cmd->add_option("--flags", o->flags, "the flags word the decoder sees (bit 16 counts bytes)");
  cmd->add_option("-o,--output", o->output, "write the decoded bytes to this file\n"
                                            "(else they are only counted and checksummed)");
  // Only the decoder's verdict is status 1; anything else that stops the
  // command (files, the decoder's buffers) is status 2.
  return [o] {
    try {
      return RunInflate(*o);
    } catch (const ToolError &e) {
      throw ToolError(e.what(), kExitUsage);
    }
  };
}

}  // namespace tarn
