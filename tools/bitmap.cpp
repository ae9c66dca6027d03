// bitmap.cpp - .bmp files to packed splash bitmaps and back.
#include "tools/bitmap.h"

namespace tarn {
namespace {

// Converts between .bmp files and the packed form, which has no file header. PackSplashBitmap
// checks the input in stages, each making the next one's reads and arithmetic valid: the minimum
// size, the header's extent, the format fields, the colour table, then the pixel range. It then
// writes a fresh 40-byte header, a completed colour table and the pixel rows. MakeBmpFile goes the
// other way and works out where the pixels begin from the packed header alone.
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kFileHeaderSize = 14;

// Bytes of pixel data for a bottom-up bitmap, rows padded to 32 bits, or
// UINT64_MAX when that exceeds `limit` (which keeps the product in range).
uint64_t PixelBytes(uint64_t width, uint64_t height, uint32_t bitCount, uint64_t limit) {
  // A row 3 pixels wide at 24 bits has 72 bits: (72 + 31) / 32 = 3 words, so 12 bytes. Callers
  // pass a width and depth of at least 1, so the row is at least 4 bytes and the division below is
  // defined.
  uint64_t row = (width * bitCount + 31) / 32 * 4;  // width < 2^31: no overflow
  if (height > limit / row) return UINT64_MAX;
  return row * height;
}

}  // namespace

Bytes PackSplashBitmap(const Bytes &f, const std::string &name) {
  auto fail = [&](const std::string &why) -> ToolError {
    return ToolError(name + ": splash bitmap " + why);
  };
  const uint64_t size = f.size();
  // 26 bytes, the file header and the smallest info header, cover the reads up to offset 17 that
  // follow.
  if (size < kFileHeaderSize + 12 || f[0] != 'B' || f[1] != 'M')
    throw fail("is not a .bmp file (no \"BM\" file header)");
  const uint64_t pixelOffset = Get32(&f[10]);
  const uint32_t headerSize = Get32(&f[14]);
  if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
      headerSize != 108 && headerSize != 124)
    throw fail("has an unknown header of " + std::to_string(headerSize) + " bytes");
  // Once this passes, the fields below lie inside the file: the last one read ends 36 bytes into a
  // header of at least 40, or 12 bytes into the core header.
  if (kFileHeaderSize + uint64_t(headerSize) > size)
    throw fail("is cut off inside its " + std::to_string(headerSize) + "-byte header");
  const uint8_t *h = &f[kFileHeaderSize];

  // 64 bits hold both the core header's unsigned sizes and the signed 32-bit ones of the later
  // headers.
  int64_t width, height;
  uint32_t planes, bitCount, compression = 0, clrUsed = 0;
  int32_t xPels = 0, yPels = 0;
  uint32_t entrySize = 4;
  if (headerSize == 12) {  // the old core header: 16-bit sizes, 3-byte colours
    width = Get16(h + 4);
    height = Get16(h + 6);
    planes = Get16(h + 8);
    bitCount = Get16(h + 10);
    entrySize = 3;
  } else {
    width = int32_t(Get32(h + 4));
    // The cast to int32_t keeps the sign, which the top-down test below depends on.
    height = int32_t(Get32(h + 8));
    planes = Get16(h + 12);
    bitCount = Get16(h + 14);
    compression = Get32(h + 16);
    xPels = int32_t(Get32(h + 24));
    yPels = int32_t(Get32(h + 28));
    clrUsed = Get32(h + 32);
  }
  if (compression == 3 || compression == 6)
    throw fail("uses bit fields (BI_BITFIELDS); only plain BI_RGB bitmaps can be shown");
  if (compression != 0)
    throw fail("is compressed (compression " + std::to_string(compression) +
               "); only uncompressed BI_RGB bitmaps can be shown");
  if (height < 0) throw fail("is stored top-down (negative height); save it bottom-up");
  if (width <= 0 || height == 0) throw fail("has no pixels (" + std::to_string(width) + " x " +
                                            std::to_string(height) + ")");
  if (planes != 1) throw fail("has " + std::to_string(planes) + " planes, not 1");
  // This also bounds the shift that computes the full colour count.
  if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 &&
      bitCount != 32)
    throw fail("has " + std::to_string(bitCount) + " bits per pixel; 1, 4, 8, 16, 24 or 32 work");

  // The colour table follows the header: biClrUsed entries, or all
  // 2^biBitCount when that is 0; beyond 8 bits it is only an optional hint.
  const uint32_t fullColours = bitCount <= 8 ? 1u << bitCount : 0;
  uint64_t fileColours = clrUsed ? clrUsed : fullColours;
  // With the count capped at 256, the table's size below cannot overflow. Above 8 bits per pixel
  // the count is not checked, because no table is copied then.
  if (bitCount <= 8 && fileColours > fullColours)
    throw fail("claims " + std::to_string(clrUsed) + " colours; " + std::to_string(bitCount) +
               " bits per pixel have " + std::to_string(fullColours));
  const uint64_t tableOffset = kFileHeaderSize + uint64_t(headerSize);
  // An 8-bit file with the core header and a full table needs 26 + 256 * 3 = 794 bytes to get past
  // this.
  if (bitCount <= 8 && tableOffset + fileColours * entrySize > size)
    throw fail("is cut off inside its colour table of " + std::to_string(fileColours) +
               " entries");

  // The file's size serves as the limit, so an image too big for the file comes back as UINT64_MAX
  // and fails the range test below.
  const uint64_t pixels = PixelBytes(uint64_t(width), uint64_t(height), bitCount, size);
  if (pixelOffset < tableOffset)
    throw fail("puts its pixels at offset " + std::to_string(pixelOffset) +
               ", inside its own header");
  // The offset is compared first so that the subtraction cannot wrap; adding the two instead could
  // overflow when `pixels` is UINT64_MAX.
  if (pixelOffset > size || pixels > size - pixelOffset)
    throw fail("claims " + std::to_string(width) + " x " + std::to_string(height) +
               " pixels at offset " +
               std::to_string(pixelOffset) + ", more than the file's " + std::to_string(size) +
               " bytes hold");
  // The sum is that of the packed result, so `pixels` also fits the 32-bit size field written
  // below.
  if (kInfoHeaderSize + 4 * fullColours + pixels > UINT32_MAX)
    throw fail("is too large for a member");

  Bytes out(kInfoHeaderSize, 0);
  Put32(&out[0], kInfoHeaderSize);
  Put32(&out[4], uint32_t(width));
  Put32(&out[8], uint32_t(height));
  Put16(&out[12], 1);
  Put16(&out[14], uint16_t(bitCount));
  Put32(&out[16], 0);  // BI_RGB
  Put32(&out[20], uint32_t(pixels));
  Put32(&out[24], uint32_t(xPels));
  Put32(&out[28], uint32_t(yPels));
  // biClrUsed and biClrImportant stay 0: the table is complete.
  for (uint32_t i = 0; i < fullColours; ++i) {
    // Entries the file lacks stay black: a 4-bit image with 5 colours gets 11 zero entries. The
    // fourth byte is written as 0 whatever the file holds there.
    uint8_t quad[4] = {0, 0, 0, 0};
    if (i < fileColours)
      for (uint32_t b = 0; b < 3; ++b) quad[b] = f[tableOffset + i * entrySize + b];
    out.insert(out.end(), quad, quad + 4);
  }
  // Only the rows are copied; a gap before them or data after them in the file is dropped.
  out.insert(out.end(), f.begin() + pixelOffset, f.begin() + pixelOffset + pixels);
  return out;
}

Bytes MakeBmpFile(const Bytes &packed) {
  uint64_t offset = kFileHeaderSize;
  // 16 bytes reach the end of the bit count. A shorter input gets the plain offset of 14.
  if (packed.size() >= 16) {
    uint32_t headerSize = Get32(&packed[0]);
    uint32_t bitCount = Get16(&packed[14]);
    uint64_t colours = 0;
    if (packed.size() >= 36) colours = Get32(&packed[32]);
    // A count of 0 stands for the full table at 8 bits or fewer, and for no table above that.
    if (!colours && bitCount <= 8) colours = uint64_t(1) << bitCount;
    // A 40-byte header with compression 3 is followed by three 4-byte colour masks, which push the
    // pixels back by 12 bytes.
    uint64_t masks = headerSize == kInfoHeaderSize && packed.size() >= 20 &&
                             Get32(&packed[16]) == 3 ? 12 : 0;
    // An 8-bit bitmap with a 40-byte header gives 14 + 40 + 256 * 4 = 1078. The minimum keeps the
    // offset within the file when the header claims more than there is.
    offset += std::min<uint64_t>(packed.size(), headerSize + masks + colours * 4);
  }
  Bytes out(kFileHeaderSize, 0);
  out[0] = 'B';
  out[1] = 'M';
  Put32(&out[2], uint32_t(kFileHeaderSize + packed.size()));
  Put32(&out[10], uint32_t(offset));
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

}  // namespace tarn
