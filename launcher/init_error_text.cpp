// init_error_text.cpp - the text of the launcher's failure box.
#include "launcher/launcher.h"

namespace {
// Appends pFrom at *pLength, never past the 512-byte buffer's last byte.
void AppendCut(char *pOut, uint32_t *pLength, const char *pFrom) {
  uint32_t n = *pLength;
  while (*pFrom && n < INIT_ERROR_TEXT_SIZE - 1) pOut[n++] = *pFrom++;
  pOut[n] = 0;
  *pLength = n;
}
}  // namespace

void BuildInitErrorText(char *pOut, const char *pDetail, const char *pSystemText) {
  uint32_t length = 0;
  AppendCut(pOut, &length, "Could not initialize installation. ");
  AppendCut(pOut, &length, pDetail);
  if (pSystemText) {
    AppendCut(pOut, &length, " ");
    AppendCut(pOut, &length, pSystemText);
  }
}
