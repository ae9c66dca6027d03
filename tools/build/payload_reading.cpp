// payload_reading.cpp - payload slices, CRC-32s and the spool file.
#include "tools/build/payload_reading.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/build/volumes.h"

namespace tarn {

Spool::Spool(const fs::path &output) {
  std::string path;
  fd_ = FileDescriptor(CreateTempBeside(output, path));
  unlink(path.c_str());
}

uint64_t Spool::Append(const Bytes &data) {
  uint64_t at = size_;
  WriteAll(fd_.get(), data.data(), data.size(), "the build's spool file");
  size_ += data.size();
  return at;
}

PayloadReader::PayloadReader(const fs::path &file)
    : file_(file), fd_(open(file.c_str(), O_RDONLY | O_CLOEXEC)) {
  if (!fd_.valid())
    throw ToolError(ShownPath(file) + ": cannot open payload: " + std::strerror(errno), kExitUsage);
}

uint64_t PayloadReader::ReadAt(uint64_t offset, uint64_t length, uint8_t *out) const {
  uint64_t done = 0;
  while (done < length) {
    ssize_t r = pread(fd_.get(), out + done, std::min<uint64_t>(length - done, 1 << 30),
                      off_t(offset + done));
    if (r < 0)
      throw ToolError(ShownPath(file_) + ": cannot read payload: " + std::strerror(errno),
                      kExitUsage);
    if (r == 0) break;
    done += uint64_t(r);
  }
  return done;
}

Bytes ReadSlices(const std::vector<PayloadSpec> &payloads, const std::vector<Slice> &slices) {
  uint64_t total = 0;
  for (const Slice &slice : slices) total += slice.length;
  Bytes data(total);
  uint64_t at = 0;
  for (const Slice &slice : slices) {
    const fs::path &file = payloads[slice.payload].file;
    if (PayloadReader(file).ReadAt(slice.offset, slice.length, data.data() + at) != slice.length)
      throw ToolError(ShownPath(file) + ": the payload changed while the build read it",
                      kExitUsage);
    if (slice.base) {
      // The base in chunks, so that a job holds no second copy of its input.
      PayloadReader base(payloads[*slice.base].file);
      Bytes chunk(std::min<uint64_t>(slice.length, 1 << 16));
      for (uint64_t done = 0; done < slice.length;) {
        uint64_t n = base.ReadAt(slice.offset + done,
                                 std::min<uint64_t>(chunk.size(), slice.length - done), chunk.data());
        for (uint64_t i = 0; i < n; ++i) data[at + done + i] = uint8_t(data[at + done + i] - chunk[i]);
        if (n < chunk.size()) break;  // past the base's end the bytes stand
        done += n;
      }
    }
    at += slice.length;
  }
  return data;
}

uint32_t FileCrc(const fs::path &file) {
  PayloadReader reader(file);
  Bytes buffer(1 << 20);
  uLong crc = crc32(0, nullptr, 0);
  for (uint64_t at = 0;;) {
    uint64_t n = reader.ReadAt(at, buffer.size(), buffer.data());
    crc = crc32(crc, buffer.data(), uInt(n));
    at += n;
    if (n < buffer.size()) break;
  }
  return uint32_t(crc);
}

}  // namespace tarn
