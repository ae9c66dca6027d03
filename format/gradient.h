// gradient.h - the background gradient the header's six Gradient words
// describe, one rule for the stub that paints it and the tool that puts
// its colours at the head of a splash palette: TARN_GRADIENT_BANDS bands
// from the top of the screen down, band i of each component (red, green,
// blue) start + change * i / (TARN_GRADIENT_BANDS - 1), clamped to 0..255.
#ifndef TARN_FORMAT_GRADIENT_H
#define TARN_FORMAT_GRADIENT_H

#include <stdint.h>

constexpr int32_t TARN_GRADIENT_BANDS = 96;

// One component of band `band` (0 to TARN_GRADIENT_BANDS - 1).
inline int32_t GradientComponent(int32_t start, int32_t change, int32_t band) {
  int32_t value = start + change * band / (TARN_GRADIENT_BANDS - 1);
  if (value < 0) return 0;
  if (value > 255) return 255;
  return value;
}

#endif
