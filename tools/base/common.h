// common.h - what every part of the tarn tool shares: the package format
// (format/tarn_format.h), the one error type, byte helpers and whole-file
// input and output.
#ifndef TARN_TOOLS_COMMON_H
#define TARN_TOOLS_COMMON_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/tarn_format.h"

namespace tarn {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Deflate never decodes to more than 1032 bytes per input byte (a 258-byte
// match coded in two bits); a decoded length beyond that is a lie.
constexpr uint64_t kMaxDeflateExpansion = 1032;

// Exit statuses shared by all commands.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // the input is at fault: a bad package, member, manifest, ...
constexpr int kExitUsage = 2;   // bad arguments; a file that cannot be read or written

// Every failure the tool reports: one line, naming the file and what is
// wrong.  main() prints it as "tarn: <message>" and exits with `status`.
struct ToolError : std::runtime_error {
  int status;
  explicit ToolError(const std::string &message, int exitStatus = kExitFailed)
      : std::runtime_error(message), status(exitStatus) {}
};

inline uint16_t Get16(const uint8_t *p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t *p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void Put16(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void Put32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void Append16(Bytes &out, uint16_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
inline void Append32(Bytes &out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Reads a whole file; `what` names it in messages ("splash file").  Fails
// on a missing file, a directory or one that cannot be read (kExitUsage),
// or one larger than `limit` bytes (kExitFailed).
Bytes ReadWholeFile(const fs::path &path, const std::string &what,
                    uint64_t limit = uint64_t(1) << 32);

// The file's length, or a ToolError (kExitUsage) naming it.
uint64_t FileLength(const fs::path &path, const std::string &what);

// Creates a new, empty file under a short name of its own (".tarn-XXXXXX")
// in the folder of `final`, to be renamed to `final` once written: a name
// made by adding to the final one could pass the file system's limit on a
// name's length.  Returns the open descriptor and sets `tempPath`; a
// ToolError (kExitUsage) naming `final` when it cannot.
int CreateTempBeside(const fs::path &final, std::string &tempPath);

// Writes bytes to a new file in one go (extract, tests).
void WriteWholeFile(const fs::path &path, const Bytes &data);

// Runs a command's work on `file`.  A failure that is not a ToolError (the
// standard library's: a file system error, no memory) becomes one that
// names the file, with kExitUsage, so that every error names the file.
int RunNamingFile(const std::string &file, const std::function<int()> &work);

// "0x1F", "31" or "-3" as a 64-bit value; false when it is not a number.
bool ParseInteger(const std::string &text, int64_t &value);

// Text with its control characters (U+0000-U+001F, DEL) as JSON writes
// them, "\u007f": a NUL would end a message where it is printed, a DEL or
// a line end garble it or the terminal.
std::string EscapeControlCharacters(const std::string &text);
// A file name for messages, as the user gave it (not quoted), its control
// characters escaped.
std::string ShownPath(const fs::path &path);

std::string Hex32(uint32_t value);  // "0x0000ABCD"

}  // namespace tarn

#endif
