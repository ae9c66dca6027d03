// header.cpp - reads the installation data header into StubContext.
#include "launcher/launcher.h"

// The groups land in StubContext fields of their own sizes, in file order.
static_assert(sizeof(StubContext::Flags) == TARN_HEADER_GRADIENT - TARN_HEADER_FLAGS, "flags");
static_assert(sizeof(StubContext::Gradient) == 2 * TARN_GRADIENT_VALUES &&
                  sizeof(StubContext::Gradient) == TARN_HEADER_EXTRA - TARN_HEADER_GRADIENT,
              "gradient");
static_assert(sizeof(StubContext::HeaderExtra) == TARN_EXTRA_BYTES &&
                  TARN_EXTRA_BYTES == TARN_HEADER_SIZES - TARN_HEADER_EXTRA,
              "extra");
static_assert(sizeof(StubContext::Sizes) == 4 * TARN_SIZE_ENTRIES &&
                  sizeof(StubContext::Sizes) == TARN_HEADER_CHARSET - TARN_HEADER_SIZES,
              "sizes");
static_assert(offsetof(StubContext, PointSize) - offsetof(StubContext, CharSet) ==
                      TARN_HEADER_POINT_SIZE - TARN_HEADER_CHARSET &&
                  offsetof(StubContext, TextLength) - offsetof(StubContext, CharSet) ==
                      TARN_HEADER_TEXT_LENGTH - TARN_HEADER_CHARSET,
              "CharSet, PointSize and TextLength");
static_assert(TARN_TEXT_BLOCK_MAX < PATH_BUFFER_SIZE, "the text block ends inside its buffer");

void ReadHeader(HFILE hFile, StubContext *pContext, char *pTextBuffer) {
  uint8_t leading;  // TARN_HEADER_LEADING
  // One read per group, straight into its field; the file's order is not
  // the block's.  Counts are not examined: a short header shows itself in
  // the length check and the members' CRCs.
  _lread(hFile, &leading, 1);
  _lread(hFile, &pContext->Flags, TARN_HEADER_GRADIENT - TARN_HEADER_FLAGS);
  _lread(hFile, pContext->Gradient, TARN_HEADER_EXTRA - TARN_HEADER_GRADIENT);
  _lread(hFile, pContext->HeaderExtra, TARN_HEADER_SIZES - TARN_HEADER_EXTRA);
  _lread(hFile, pContext->Sizes, TARN_HEADER_CHARSET - TARN_HEADER_SIZES);
  // CharSet, PointSize, TextLength
  _lread(hFile, &pContext->CharSet, TARN_HEADER_FIXED_SIZE - TARN_HEADER_CHARSET);
  if (pContext->Flags & TARN_FLAG_NO_SPLASH) pContext->SkipSplash = 1;

  // TextLength is at most 255, so byte 255 always stays 0 and the three
  // strings always end inside the buffer (see TextBlockString).
  for (int i = 0; i < PATH_BUFFER_SIZE; ++i) pTextBuffer[i] = 0;
  pContext->pTextBlock = pTextBuffer;
  _lread(hFile, pTextBuffer, pContext->TextLength);
}
