// picture.h - splash pictures decoded from their files: BMP in every
// variant (core and info headers up to version 5, 1 to 32 bits per pixel,
// RLE4 and RLE8, bit fields with and without alpha, top-down rows, embedded
// PNG and JPEG), PNG (libpng), JPEG (libjpeg-turbo) and GIF (giflib).
#ifndef TARN_TOOLS_PICTURE_H
#define TARN_TOOLS_PICTURE_H

#include <array>
#include <string>

#include "tools/base/common.h"

namespace tarn {

using Rgb = std::array<uint8_t, 3>;  // red, green, blue

// A decoded picture, top row first.  Palette BMPs stay indexed, so that
// their colour table reaches the stub as the author made it; everything
// else is RGBA.
struct Picture {
  uint32_t width = 0, height = 0;
  std::string format;  // "PNG", "JPEG", "GIF", "BMP"

  // Indexed (indexBits 1, 2, 4 or 8): one index per pixel.  An index may
  // lie past the palette's end, as in the file.
  unsigned indexBits = 0;
  Bytes indices;
  std::vector<Rgb> palette;

  // Otherwise: red, green, blue, alpha per pixel.
  Bytes rgba;

  int32_t xPelsPerMeter = 0, yPelsPerMeter = 0;
  std::string note;  // what was left out ("an animated GIF: only its first frame ...")

  bool Indexed() const { return indexBits != 0; }
};

// Pictures of more pixels than this (4096 x 4096) are refused before they
// are decoded: far larger than any screen, and a bitmap the stub could
// hardly hold.
constexpr uint64_t kMaxPicturePixels = uint64_t(1) << 24;

// Decodes a picture file, recognised by its contents, not its name.  `name`
// names it in the ToolErrors, which say what is wrong and what to do; a
// picture of more than `maxPixels` pixels is one of them.
Picture DecodePicture(const Bytes &file, const std::string &name,
                      uint64_t maxPixels = kMaxPicturePixels);

// The decoders behind it, each given the whole file.
Picture DecodeBmp(const Bytes &file, const std::string &name, uint64_t maxPixels);
Picture DecodePng(const uint8_t *data, size_t size, const std::string &name, uint64_t maxPixels);
Picture DecodeJpeg(const uint8_t *data, size_t size, const std::string &name, uint64_t maxPixels);
Picture DecodeGif(const Bytes &file, const std::string &name, uint64_t maxPixels);

// A ToolError unless width x height is a picture that can be held.
void CheckPictureSize(uint64_t width, uint64_t height, const std::string &name, uint64_t maxPixels);

}  // namespace tarn

#endif
