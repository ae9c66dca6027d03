// splash_dib.cpp - the splash bitmap's decoded length, and the one check
// that decides whether the bitmap can be shown at all.
#include "screen/screen.h"

uint32_t SplashDibLength;

// A packed bitmap is a BITMAPINFOHEADER of biSize bytes, a colour table of
// 4-byte RGBQUADs, then the rows, bottom row first, each padded to 4 bytes.
// The colour count is the paint's: biClrUsed when it is set, else
// 2^biBitCount up to 8 bits per pixel and none above.  GDI itself reads at
// most that many colours, so a bitmap that passes here keeps GDI inside the
// buffer too.  Refused, because their bits are not simply rows after the
// colour table or their size is not known from the header: bit-field masks,
// RLE, JPEG and PNG, and top-down rows (negative biHeight).
const uint8_t *SplashBits(const uint8_t *pDib, uint32_t length) {
  if (!pDib || length < sizeof(BITMAPINFOHEADER)) return nullptr;
  const BITMAPINFOHEADER *pHeader = reinterpret_cast<const BITMAPINFOHEADER *>(pDib);
  uint32_t headerSize = pHeader->biSize;
  if (headerSize < sizeof(BITMAPINFOHEADER) || headerSize > length) return nullptr;
  if (pHeader->biWidth <= 0 || pHeader->biHeight <= 0) return nullptr;
  if (pHeader->biCompression != BI_RGB) return nullptr;
  // Bit b - 1 of the mask is set for each depth b GDI draws: 1 4 8 16 24 32.
  uint32_t depth = pHeader->biBitCount;
  if (depth - 1 > 31 || !((0x80808089u >> (depth - 1)) & 1)) return nullptr;
  // A biClrUsed beyond 16 bits is refused: the paint would count its low 16
  // bits while GDI takes the whole value (up to 256 colours), which can be
  // a longer table than the one the bits are placed after.
  uint32_t colours = pHeader->biClrUsed;
  if (colours > 0xFFFF) return nullptr;
  if (!colours && depth <= 8) colours = 1u << depth;

  uint32_t left = length - headerSize;
  if (colours > left / 4) return nullptr;
  left -= colours * 4;
  // Rows of 2^27 pixels or more (16 MiB a row at the least) are refused,
  // which keeps width * depth inside 32 bits.
  uint32_t width = static_cast<uint32_t>(pHeader->biWidth);
  if (width >= 1u << 27) return nullptr;
  uint32_t rowBytes = ((width * depth + 31) >> 5) << 2;  // at least 4
  if (static_cast<uint32_t>(pHeader->biHeight) > left / rowBytes) return nullptr;
  return pDib + headerSize + colours * 4;
}
