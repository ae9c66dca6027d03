// inflate_command.cpp - `tarn inflate`: one member file through the stub's
// decoder, with a one-line report of what the decoder left behind.
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "tools/commands.h"
#include "tools/decoder.h"

namespace tarn {
namespace {

struct InflateOptions {
  std::string member;
  bool framed = false;
  bool raw = false;
  uint32_t flags = 0;
  std::string output;
};

// A scratch file that goes away with this object.
struct TempFile {
  std::string path;
  HFILE h = HFILE_ERROR;
  ~TempFile() {
    if (h != HFILE_ERROR) _lclose(h);
    if (!path.empty()) unlink(path.c_str());
  }
};

// Bare Deflate data has no stored CRC, but the decoder checks the 4 bytes
// after the data as one.  The data is copied to a scratch file with room
// for that trailer, and the writer keeps the trailer equal to the CRC of
// everything decoded so far; the decoder reads it only after its last
// flush, so it always matches and only the Deflate data is judged.
void MakeRawInput(const Bytes &data, TempFile &temp) {
  const char *dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/tarn-raw-XXXXXX";
  int fd = mkstemp(pattern.data());
  if (fd < 0) throw ToolError("cannot make a scratch file in " + pattern, kExitUsage);
  close(fd);
  temp.path = pattern;
  Bytes copy = data;
  copy.resize(data.size() + TARN_PLAIN_TRAILER_SIZE, 0);  // the CRC of nothing is 0
  WriteWholeFile(temp.path, copy);
  temp.h = _lopen(temp.path.c_str(), OF_READWRITE);
  if (temp.h == HFILE_ERROR) throw ToolError("cannot reopen " + temp.path, kExitUsage);
}

int RunInflate(const InflateOptions &o) {
  const bool framed = o.framed || (o.flags & TARN_FLAG_FRAMED);
  if (framed && o.raw) throw ToolError("--framed (flags bit 8) and --raw exclude each other", kExitUsage);
  Bytes data;
  uint64_t size;
  try {
    size = FileLength(o.member, "member file");
    if (o.raw) data = ReadWholeFile(o.member, "member file", UINT32_MAX - TARN_PLAIN_TRAILER_SIZE);
  } catch (const ToolError &e) {
    throw ToolError(e.what(), kExitUsage);
  }
  if (size > UINT32_MAX)
    throw ToolError(o.member + ": member file is larger than a member can be", kExitUsage);

  TempFile rawInput;
  HFILE hIn;
  uint32_t count;
  if (o.raw) {
    MakeRawInput(data, rawInput);
    hIn = rawInput.h;
    count = uint32_t(size + TARN_PLAIN_TRAILER_SIZE);
  } else {
    hIn = _lopen(o.member.c_str(), OF_READ);
    if (hIn == HFILE_ERROR) throw ToolError(o.member + ": cannot open member file", kExitUsage);
    count = uint32_t(size);
  }

  HFILE hOut = HFILE_ERROR;
  if (!o.output.empty()) {
    hOut = _lcreat(o.output.c_str(), 0);
    if (hOut == HFILE_ERROR) {
      if (!o.raw) _lclose(hIn);
      throw ToolError(o.output + ": cannot create output file", kExitUsage);
    }
  }

  uint32_t flags = o.flags | (framed ? TARN_FLAG_FRAMED : 0);
  BeginPackage(hIn, flags);
  OutputSink sink;
  sink.hFile = hOut;  // without -o the writer only counts and checksums
  HFILE hTrailer = rawInput.h;
  if (o.raw)
    sink.afterWrite = [hTrailer, size](uint32_t crc) {
      uint8_t bytes[4];
      Put32(bytes, crc);
      LONG here = _llseek(hTrailer, 0, FILE_CURRENT);
      _llseek(hTrailer, LONG(size), FILE_BEGIN);
      _lwrite(hTrailer, reinterpret_cast<LPCSTR>(bytes), 4);
      _llseek(hTrailer, here, FILE_BEGIN);
    };
  MemberOutcome r = DecodeToSink(hIn, count, sink);
  if (o.raw) r.stored.reset();
  if (!o.raw) _lclose(hIn);
  if (hOut != HFILE_ERROR) _lclose(hOut);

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
  // command (files, scratch space, the decoder's buffers) is status 2.
  return [o] {
    try {
      return RunInflate(*o);
    } catch (const ToolError &e) {
      throw ToolError(e.what(), kExitUsage);
    }
  };
}

}  // namespace tarn
