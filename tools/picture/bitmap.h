// bitmap.h - the splash member's packed bitmap back to a .bmp file, for
// extract (splash.h makes it from a picture).
#ifndef TARN_TOOLS_BITMAP_H
#define TARN_TOOLS_BITMAP_H

#include "tools/base/common.h"

namespace tarn {

// Puts a 14-byte file header before a packed bitmap, its pixel offset
// worked out from the bitmap's own header (bounded by the bitmap's size).
Bytes MakeBmpFile(const Bytes &packed);

}  // namespace tarn

#endif
