// payload_reading.h - reading the payload files while the build runs:
// slices of them for the compressing jobs, their CRC-32, and the spool
// file that keeps their Deflate data until the package is written.
#ifndef TARN_TOOLS_BUILD_PAYLOAD_READING_H
#define TARN_TOOLS_BUILD_PAYLOAD_READING_H

#include "tools/base/file_descriptor.h"
#include "tools/build/build_config.h"

namespace tarn {

// The payloads' Deflate data while the build runs: a file beside the
// output (not in a temporary folder that may live in memory), unlinked at
// once, so that it goes away with the process.
class Spool {
 public:
  explicit Spool(const fs::path &output);
  Spool(const Spool &) = delete;
  Spool &operator=(const Spool &) = delete;
  // Appends `data`; returns the offset it starts at.
  uint64_t Append(const Bytes &data);
  int fd() const { return fd_.get(); }

 private:
  FileDescriptor fd_;
  uint64_t size_ = 0;
};

// A payload file open for reading, closed with it.
class PayloadReader {
 public:
  explicit PayloadReader(const fs::path &file);
  // Up to `length` bytes from `offset` into `out`; how many there were
  // (fewer only at the file's end).  A read error is a ToolError (kExitUsage).
  uint64_t ReadAt(uint64_t offset, uint64_t length, uint8_t *out) const;

 private:
  fs::path file_;
  FileDescriptor fd_;
};

// The bytes of `slices` of the payload files, one after the other; a slice
// with a base as its difference from the base's bytes at the same offsets.
Bytes ReadSlices(const std::vector<PayloadSpec> &payloads, const std::vector<Slice> &slices);

// A whole file's CRC-32, read in slices.
uint32_t FileCrc(const fs::path &file);

}  // namespace tarn

#endif
