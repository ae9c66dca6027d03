// common.h - what every part of the tarn tool shares: the package's fixed
// layout, the one error type, byte helpers and whole-file input and output.
#ifndef TARN_TOOLS_COMMON_H
#define TARN_TOOLS_COMMON_H

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace tarn {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Where the installation data begins in a package, and the size of the
// header before its text block.
constexpr uint32_t kDataOffset = 0x3A00;
constexpr uint32_t kHeaderFixedSize = 92;
constexpr uint32_t kFramedHeaderSize = 30;
constexpr uint32_t kTrailerSize = 4;

// Flags bits the stub acts on; all others are the runtime's.
constexpr uint32_t kFlagWindowMode = 0x00000003;
constexpr uint32_t kFlagCaption = 0x00000008;
constexpr uint32_t kFlagFramed = 0x00000100;
constexpr uint32_t kFlagNoGradient = 0x00001000;
constexpr uint32_t kFlagCountedBytes = 0x00010000;
constexpr uint32_t kFlagNoSplash = 0x40000000;
constexpr uint32_t kStubFlagBits = kFlagWindowMode | kFlagCaption | kFlagFramed |
                                   kFlagNoGradient | kFlagCountedBytes | kFlagNoSplash;

// Size table entries with a fixed meaning.
enum SizeEntry {
  kSizeScriptDecoded = 0,
  kSizeScriptStored = 1,
  kSizeRuntimeStored = 2,
  kSizeFileLength = 13,
  kSizeSplashStored = 14,
  kSizeSplashDecoded = 15
};

// Deflate never decodes to more than 1032 bytes per input byte (a 258-byte
// match coded in two bits); a decoded length beyond that is a lie.
constexpr uint64_t kMaxDeflateExpansion = 1032;

// Every failure the tool reports: one line, naming the file and what is
// wrong.  main() prints it as "tarn: <message>" and exits with `status`.
struct ToolError : std::runtime_error {
  int status;
  explicit ToolError(const std::string &message, int exitStatus = 1)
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
// on a missing file, a directory, or one larger than `limit` bytes.
Bytes ReadWholeFile(const fs::path &path, const std::string &what,
                    uint64_t limit = uint64_t(1) << 32);

// The file's length, or a ToolError naming it.
uint64_t FileLength(const fs::path &path, const std::string &what);

// Writes bytes to a new file in one go (extract, tests).
void WriteWholeFile(const fs::path &path, const Bytes &data);

// "0x1F", "31" or "-3" as a 64-bit value; false when it is not a number.
bool ParseInteger(const std::string &text, int64_t &value);

// A file name for messages: as the user gave it.
inline std::string Quote(const fs::path &path) { return path.string(); }

std::string Hex32(uint32_t value);  // "0x0000ABCD"

}  // namespace tarn

#endif
