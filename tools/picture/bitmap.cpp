// bitmap.cpp - packed splash bitmaps back to .bmp files.
#include "tools/picture/bitmap.h"

#include <algorithm>

namespace tarn {
namespace {

// Copies a packed bitmap behind a zeroed 14-byte file header, then fills in the magic, total size
// and pixel offset.
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kFileHeaderSize = 14;

}  // namespace

Bytes MakeBmpFile(const Bytes &packed) {
  uint64_t offset = kFileHeaderSize;
  if (packed.size() >= 16) {
    uint32_t headerSize = Get32(&packed[0]);
    uint32_t bitCount = Get16(&packed[14]);
    uint64_t colours = 0;
    if (packed.size() >= 36) colours = Get32(&packed[32]);
    // Zero means a full table: 8 bits give 256 entries, so after a 40-byte header the pixels start
    // at 14 + 40 + 1024 = 1078.
    if (!colours && bitCount <= 8) colours = uint64_t(1) << bitCount;
    // Three 4-byte masks follow a 40-byte header.
    uint64_t masks = headerSize == kInfoHeaderSize && packed.size() >= 20 &&
                             Get32(&packed[16]) == 3 ? 12 : 0;
    offset += std::min<uint64_t>(packed.size(), headerSize + masks + colours * 4);
  }
  Bytes out(kFileHeaderSize + packed.size(), 0);
  std::copy(packed.begin(), packed.end(), out.begin() + kFileHeaderSize);
  out[0] = 'B';
  out[1] = 'M';
  Put32(&out[2], uint32_t(kFileHeaderSize + packed.size()));
  Put32(&out[10], uint32_t(offset));
  return out;
}

}  // namespace tarn
