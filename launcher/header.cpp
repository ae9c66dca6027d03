// header.cpp - reads the installation data header into StubContext.
#include "launcher/launcher.h"

void ReadHeader(HFILE hFile, StubContext *pContext, char *pTextBuffer) {
  uint8_t leading;
  // One read per group, straight into its field; the file's order is not
  // the block's.  Counts are not examined: a short header shows itself in
  // the length check and the members' CRCs.
  _lread(hFile, &leading, 1);
  _lread(hFile, &pContext->Flags, 4);
  _lread(hFile, pContext->Gradient, 12);
  _lread(hFile, pContext->HeaderExtra, 8);
  _lread(hFile, pContext->Sizes, 64);
  _lread(hFile, &pContext->CharSet, 3);  // CharSet, PointSize, TextLength
  if (pContext->Flags & 0x40000000) pContext->SkipSplash = 1;

  // TextLength is at most 255, so byte 255 always stays 0 and the three
  // strings always end inside the buffer (see TextBlockString).
  for (int i = 0; i < PATH_BUFFER_SIZE; ++i) pTextBuffer[i] = 0;
  pContext->pTextBlock = pTextBuffer;
  _lread(hFile, pTextBuffer, pContext->TextLength);
}
