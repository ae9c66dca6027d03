// picture_bmp.cpp - .bmp files of every variant to pictures: the core
// (12-byte) and OS/2 headers, the info header and its versions 2 to 5;
// 1, 2, 4 and 8 bits per pixel with a colour table, plain or run-length
// encoded; 16, 24 and 32 bits, plain or by bit fields (alpha included);
// bottom-up or top-down rows; and the PNG or JPEG a header may wrap.
#include <bit>

#include "tools/picture/picture.h"

namespace tarn {
namespace {

constexpr uint32_t kFileHeaderSize = 14;

enum Compression : uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kJpeg = 4,
  kPng = 5,
  kAlphaBitFields = 6
};

// One channel of a bit-field pixel: where it lies and how wide it is.
struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint32_t max = 0;
  explicit Channel(uint32_t m = 0) : mask(m) {
    if (!m) return;
    shift = std::countr_zero(m);
    max = m >> shift;  // contiguous masks; a gap in one is read as it lies
  }
  uint8_t Get(uint32_t pixel, uint8_t absent) const {
    if (!mask) return absent;
    uint64_t v = (pixel & mask) >> shift;
    return uint8_t((v * 255 + max / 2) / max);
  }
};

struct BmpHeader {
  uint32_t size = 0;
  int64_t width = 0, height = 0;  // height as stored: negative for top-down rows
  uint32_t planes = 1, bitCount = 0, compression = kRgb, sizeImage = 0, clrUsed = 0;
  int32_t xPels = 0, yPels = 0;
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  uint64_t tableOffset = 0;          // in the file
  uint32_t entrySize = 4;            // colour table entries: 3 bytes in core headers
};

struct Reader {
  const Bytes &f;
  const std::string &name;

  ToolError Fail(const std::string &why) const { return ToolError(name + ": the BMP " + why); }

  BmpHeader ReadHeader() const {
    if (f.size() < kFileHeaderSize + 16) throw Fail("file is cut off inside its headers");
    BmpHeader h;
    h.size = Get32(&f[14]);
    const bool known = h.size == 12 || h.size == 16 || h.size == 40 || h.size == 52 ||
                       h.size == 56 || h.size == 64 || h.size == 108 || h.size == 124;
    if (!known) throw Fail("has an unknown header of " + std::to_string(h.size) + " bytes");
    if (kFileHeaderSize + uint64_t(h.size) > f.size())
      throw Fail("file is cut off inside its " + std::to_string(h.size) + "-byte header");
    const uint8_t *p = &f[kFileHeaderSize];
    if (h.size == 12) {  // the core header: 16-bit sizes, 3-byte colours
      h.width = Get16(p + 4);
      h.height = int16_t(Get16(p + 6));
      h.planes = Get16(p + 8);
      h.bitCount = Get16(p + 10);
      h.entrySize = 3;
    } else {
      h.width = int32_t(Get32(p + 4));
      h.height = int32_t(Get32(p + 8));
      h.planes = Get16(p + 12);
      h.bitCount = Get16(p + 14);
      if (h.size >= 20) h.compression = Get32(p + 16);
      if (h.size >= 24) h.sizeImage = Get32(p + 20);
      if (h.size >= 32) {
        h.xPels = int32_t(Get32(p + 24));
        h.yPels = int32_t(Get32(p + 28));
      }
      if (h.size >= 36) h.clrUsed = Get32(p + 32);
    }
    h.tableOffset = kFileHeaderSize + uint64_t(h.size);
    // Bit fields: inside headers of 52 bytes and more, else right after
    // the 40-byte header (three masks, or four with alpha).
    if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
      const bool os2 = h.size == 16 || h.size == 64;
      if (os2) throw Fail("uses OS/2 Huffman compression; save it as an uncompressed BMP or a PNG");
      int count = h.compression == kAlphaBitFields ? 4 : 3;
      if (h.size >= 52) {
        for (int i = 0; i < 3; ++i) h.masks[i] = Get32(p + 40 + 4 * i);
        if (h.size >= 56) h.masks[3] = Get32(p + 52);
      } else {
        if (h.tableOffset + 4 * count > f.size())
          throw Fail("file is cut off inside its bit fields");
        for (int i = 0; i < count; ++i) h.masks[i] = Get32(&f[h.tableOffset + 4 * i]);
        h.tableOffset += 4 * count;
      }
    }
    return h;
  }

  // The colour table of a palette bitmap: biClrUsed entries, or all
  // 2^biBitCount when that is 0 (fewer when the pixels begin before).
  std::vector<Rgb> ReadPalette(const BmpHeader &h, uint64_t pixelOffset) const {
    uint64_t count = uint64_t(1) << h.bitCount;
    if (h.clrUsed) {
      count = std::min<uint64_t>(count, h.clrUsed);
    } else if (pixelOffset > h.tableOffset) {
      count = std::min<uint64_t>(count, (pixelOffset - h.tableOffset) / h.entrySize);
    }
    if (h.tableOffset + count * h.entrySize > f.size())
      throw Fail("file is cut off inside its colour table of " + std::to_string(count) +
                 " entries");
    std::vector<Rgb> palette;
    for (uint64_t i = 0; i < count; ++i) {
      const uint8_t *e = &f[h.tableOffset + i * h.entrySize];
      palette.push_back({e[2], e[1], e[0]});
    }
    return palette;
  }
};

// Rows of a run-length encoded bitmap, as indices.  Pixels the runs do not
// reach keep index 0; runs past a row's end are cut off there.
void DecodeRle(const uint8_t *d, uint64_t size, bool four, uint32_t width, uint32_t height,
               bool topDown, Bytes &indices) {
  uint64_t x = 0, y = 0, p = 0;  // y counts rows in file order
  auto put = [&](uint8_t index) {
    if (x < width && y < height) indices[(topDown ? y : height - 1 - y) * width + x] = index;
    ++x;
  };
  while (p + 1 < size && y < height) {
    const uint8_t n = d[p], c = d[p + 1];
    p += 2;
    if (n) {  // n pixels of one byte: one index, or two alternating
      for (unsigned i = 0; i < n; ++i) put(four ? (i & 1 ? c & 15 : c >> 4) : c);
    } else if (c == 0) {  // end of the row
      x = 0;
      ++y;
    } else if (c == 1) {  // end of the bitmap
      break;
    } else if (c == 2) {  // move right and up
      if (p + 1 >= size) break;
      x += d[p];
      y += d[p + 1];
      p += 2;
    } else {  // c literal pixels, padded to a 16-bit boundary
      uint64_t bytes = four ? (uint64_t(c) + 1) / 2 : c;
      if (p + bytes > size) break;
      for (unsigned i = 0; i < c; ++i)
        put(four ? (i & 1 ? d[p + i / 2] & 15 : d[p + i / 2] >> 4) : d[p + i]);
      p += (bytes + 1) & ~uint64_t(1);
    }
  }
}

}  // namespace

Picture DecodeBmp(const Bytes &f, const std::string &name, uint64_t maxPixels) {
  Reader r{f, name};
  BmpHeader h = r.ReadHeader();
  const uint64_t pixelOffset = Get32(&f[10]);
  if (pixelOffset > f.size())
    throw r.Fail("puts its pixels at offset " + std::to_string(pixelOffset) + ", past the file's " +
                 std::to_string(f.size()) + " bytes");

  const bool os2 = h.size == 16 || h.size == 64;
  if (os2 && h.compression > kRle4)
    throw r.Fail("uses OS/2 compression " + std::to_string(h.compression) +
                 ", which this tool does not read; save it as an uncompressed BMP or a PNG");
  if (h.compression == kJpeg || h.compression == kPng) {  // a whole PNG or JPEG file inside
    uint64_t length =
        h.sizeImage && h.sizeImage <= f.size() - pixelOffset ? h.sizeImage : f.size() - pixelOffset;
    Picture pic = h.compression == kPng ? DecodePng(&f[pixelOffset], length, name, maxPixels)
                                        : DecodeJpeg(&f[pixelOffset], length, name, maxPixels);
    pic.format = "BMP";
    return pic;
  }
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  if (h.compression > kAlphaBitFields)
    throw r.Fail("uses compression " + std::to_string(h.compression) +
                 ", which this tool does not read; save it as an uncompressed BMP or a PNG");
  if (h.height == INT32_MIN || h.width <= 0 || h.height == 0)
    throw r.Fail("has no pixels (" + std::to_string(h.width) + " x " + std::to_string(h.height) +
                 ")");
  const bool topDown = h.height < 0;
  const uint32_t width = uint32_t(h.width), height = uint32_t(topDown ? -h.height : h.height);
  if (h.planes != 1) throw r.Fail("has " + std::to_string(h.planes) + " planes, not 1");
  const uint32_t bits = h.bitCount;
  const bool depthFits = h.compression == kRle8   ? bits == 8
                         : h.compression == kRle4 ? bits == 4
                         : h.compression == kRgb
                             ? bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 ||
                                   bits == 24 || bits == 32
                             : bits == 16 || bits == 32;
  if (!depthFits)
    throw r.Fail("has " + std::to_string(bits) + " bits per pixel" +
                 (h.compression ? " with compression " + std::to_string(h.compression) : "") +
                 ", which BMP files do not use; save it again as a PNG");
  CheckPictureSize(width, height, name, maxPixels);

  Picture pic;
  pic.format = "BMP";
  pic.width = width;
  pic.height = height;
  pic.xPelsPerMeter = h.xPels;
  pic.yPelsPerMeter = h.yPels;
  std::vector<Rgb> palette;
  if (bits <= 8) palette = r.ReadPalette(h, pixelOffset);
  const uint64_t tableEnd = h.tableOffset + palette.size() * h.entrySize;
  if (pixelOffset < tableEnd)
    throw r.Fail("puts its pixels at offset " + std::to_string(pixelOffset) +
                 ", inside its own header or colour table");

  const uint8_t *d = &f[0] + pixelOffset;
  const uint64_t available = f.size() - pixelOffset;
  if (rle) {
    pic.indexBits = bits;
    pic.palette = palette;
    pic.indices.assign(uint64_t(width) * height, 0);
    uint64_t length = h.sizeImage && h.sizeImage <= available ? h.sizeImage : available;
    DecodeRle(d, length, h.compression == kRle4, width, height, topDown, pic.indices);
    return pic;
  }
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  if (stride * height > available)
    throw r.Fail("claims " + std::to_string(width) + " x " + std::to_string(height) +
                 " pixels at offset " + std::to_string(pixelOffset) + ", more than the file's " +
                 std::to_string(f.size()) + " bytes hold");
  auto row = [&](uint32_t y) {  // row y from the top
    return d + stride * (topDown ? y : height - 1 - y);
  };
  if (bits <= 8) {
    pic.indexBits = bits;
    pic.palette = palette;
    pic.indices.resize(uint64_t(width) * height);
    const unsigned perByte = 8 / bits, mask = (1u << bits) - 1;
    for (uint32_t y = 0; y < height; ++y) {
      const uint8_t *src = row(y);
      for (uint32_t x = 0; x < width; ++x) {
        unsigned shift = 8 - bits * (x % perByte + 1);
        pic.indices[uint64_t(y) * width + x] = uint8_t(src[x / perByte] >> shift & mask);
      }
    }
    return pic;
  }

  // 16, 24 and 32 bits: BI_RGB fixes the channels, bit fields name them.
  Channel red, green, blue, alpha;
  if (h.compression == kRgb) {
    red = Channel(bits == 16 ? 0x7C00 : 0xFF0000);
    green = Channel(bits == 16 ? 0x03E0 : 0x00FF00);
    blue = Channel(bits == 16 ? 0x001F : 0x0000FF);
  } else {
    red = Channel(h.masks[0]);
    green = Channel(h.masks[1]);
    blue = Channel(h.masks[2]);
    alpha = Channel(h.masks[3]);
  }
  pic.rgba.resize(uint64_t(width) * height * 4);
  bool anyAlpha = false;
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t *src = row(y);
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t px = bits == 16   ? Get16(src + 2 * x)
                    : bits == 24 ? uint32_t(src[3 * x] | src[3 * x + 1] << 8 | src[3 * x + 2] << 16)
                                 : Get32(src + 4 * x);
      uint8_t *out = &pic.rgba[(uint64_t(y) * width + x) * 4];
      out[0] = red.Get(px, 0);
      out[1] = green.Get(px, 0);
      out[2] = blue.Get(px, 0);
      out[3] = alpha.Get(px, 255);
      anyAlpha |= out[3] != 0;
    }
  }
  // Writers that declare an alpha channel and leave it all 0 mean an
  // opaque picture, as viewers show it.
  if (alpha.mask && !anyAlpha)
    for (uint64_t i = 3; i < pic.rgba.size(); i += 4) pic.rgba[i] = 255;
  return pic;
}

}  // namespace tarn
