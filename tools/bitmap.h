// bitmap.h - the splash bitmap: from a .bmp file to the packed bitmap the
// stub shows, and back to a .bmp for extract.
#ifndef TARN_TOOLS_BITMAP_H
#define TARN_TOOLS_BITMAP_H

#include "tools/common.h"

namespace tarn {

// Turns the contents of a .bmp file into a packed device-independent
// bitmap the stub draws as the file is drawn: a 40-byte BITMAPINFOHEADER
// (biClrUsed 0, biSizeImage the pixel bytes), for 8 or fewer bits per pixel
// the full colour table of 2^biBitCount entries (the stub builds its
// palette from that many), then the pixel rows.  Accepts the 12-, 40-, 52-,
// 56-, 108- and 124-byte headers; rejects, with the reason, top-down rows,
// bit fields, compression, odd depths and data the file does not hold.
// `name` is the file for messages.
Bytes PackSplashBitmap(const Bytes &file, const std::string &name);

// Puts a 14-byte file header before a packed bitmap, its pixel offset
// worked out from the bitmap's own header (bounded by the bitmap's size).
Bytes MakeBmpFile(const Bytes &packed);

}  // namespace tarn

#endif
