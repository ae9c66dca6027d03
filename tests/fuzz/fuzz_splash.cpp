// fuzz_splash.cpp - libFuzzer target for the two splash bitmap checks: the
// stub's SplashBits (screen/splash_dib.cpp, built for the host) and the
// tool's conversion of picture files (MakeSplash: BMP of every variant,
// PNG, JPEG and GIF through their libraries; MakeBmpFile).
//
// Input: a picture file; bytes 14 on double as a packed bitmap for the stub.
// Checked:
//   - SplashBits on a heap block of exactly the bitmap's length: when it
//     takes the bitmap, every colour-table entry the paint uses and every
//     byte of every row lie inside the block (they are all read, so the
//     sanitizer sees a byte too far);
//   - the tool either refuses the file with a ToolError or makes a packed
//     bitmap that the stub takes, with its rows right after a full colour
//     table, and that comes back the same through MakeBmpFile and
//     MakeSplash again;
//   - nothing else is thrown.
#include <stdlib.h>
#include <string.h>

#include "screen/screen.h"
#include "tools/picture/bitmap.h"
#include "tools/picture/splash.h"

namespace {

volatile uint8_t sink;

// What the stub's paint reads of a bitmap that SplashBits took: the colour
// table and the rows.  Returns the bits' length.
size_t ReadAsPainted(const uint8_t *pDib, uint32_t length, const uint8_t *pBits) {
  const BITMAPINFOHEADER *h = reinterpret_cast<const BITMAPINFOHEADER *>(pDib);
  if (pBits < pDib + h->biSize || pBits > pDib + length) abort();
  uint32_t colours = h->biClrUsed;
  if (!colours && h->biBitCount <= 8) colours = 1u << h->biBitCount;
  if (pBits != pDib + h->biSize + 4 * colours) abort();
  for (uint32_t i = 0; i < colours * 4; ++i) sink = pDib[h->biSize + i];
  uint64_t row = (uint64_t(h->biWidth) * h->biBitCount + 31) / 32 * 4;
  uint64_t bits = row * uint64_t(h->biHeight);
  if (bits > uint64_t(pDib + length - pBits)) abort();
  for (uint64_t i = 0; i < bits; i += 61) sink = pBits[i];
  if (bits) sink = pBits[bits - 1];
  return size_t(bits);
}

void CheckStub(const uint8_t *data, size_t size) {
  uint8_t *dib = static_cast<uint8_t *>(malloc(size ? size : 1));
  if (size) memcpy(dib, data, size);
  if (const uint8_t *bits = SplashBits(dib, uint32_t(size))) ReadAsPainted(dib, uint32_t(size), bits);
  free(dib);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 14) CheckStub(data + 14, size - 14);
  tarn::Bytes file(data, data + size);
  // Pictures up to a million pixels: larger ones take only time.
  tarn::SplashSettings small;
  small.maxPixels = uint64_t(1) << 20;
  tarn::Bytes packed;
  try {
    packed = tarn::MakeSplash(file, "fuzz.bmp", small).dib;
  } catch (const tarn::ToolError &) {
    return 0;
  }
  const uint8_t *bits = SplashBits(packed.data(), uint32_t(packed.size()));
  if (!bits) abort();  // the tool made a bitmap the stub would not show
  const BITMAPINFOHEADER *h = reinterpret_cast<const BITMAPINFOHEADER *>(packed.data());
  if (h->biSize != 40 || h->biClrUsed != 0) abort();
  size_t rows = ReadAsPainted(packed.data(), uint32_t(packed.size()), bits);
  if (bits + rows != packed.data() + packed.size()) abort();
  try {
    if (tarn::MakeSplash(tarn::MakeBmpFile(packed), "again.bmp", small).dib != packed) abort();
  } catch (const tarn::ToolError &) {
    abort();  // its own output refused
  }
  return 0;
}
