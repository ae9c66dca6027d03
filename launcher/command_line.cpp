// command_line.cpp - the argument tail, the two switches and the
// data-location argument.
#include "launcher/launcher.h"

char *FindArgumentTail(char *p) {
  if (*p == '"') {
    ++p;
    while (*p && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p && *p != ' ') ++p;
  }
  while (*p == ' ') ++p;  // blanks only: a tab is part of the tail
  return p;
}

void ReadSwitches(const char *pTail, StubContext *pContext) {
  if (pTail[0] != '/') return;
  char c = pTail[1];
  if (c == 'S' || c == 's') pContext->Silent = 1;
  // pTail[1] is not NUL here, so pTail[2] is still inside the string.
  if ((c == 'M' || c == 'm') && pTail[2] == '4') pContext->SkipSplash = 1;
}

DataLocation ApplyDataLocation(char *pTail, char *pDataPath, uint32_t *pDataOffset) {
  char *p = pTail;
  while (*p && *p != 0x7F) ++p;
  if (!*p) return DATA_LOCATION_NONE;
  *p++ = 0;  // the runtime never sees this argument

  // The number runs to the next blank; 32-bit arithmetic, empty is 0.
  uint32_t value = 0;
  bool digitsOnly = true;
  for (; *p && *p != ' '; ++p) {
    if (*p < '0' || *p > '9') digitsOnly = false;
    value = value * 10 + (uint32_t)(*p - '0');
  }
  *pDataOffset += value;

  // One separator, then the path to the end of the line.  A number that
  // ends the line leaves no path: the data file is then "" and cannot open.
  if (*p) ++p;
  uint32_t i = 0;
  while (p[i] && i < PATH_BUFFER_SIZE - 1) {
    pDataPath[i] = p[i];
    ++i;
  }
  pDataPath[i] = 0;
  if (p[i]) return DATA_LOCATION_TOO_LONG;
  if (!digitsOnly || i == 0) return DATA_LOCATION_MALFORMED;
  return DATA_LOCATION_SET;
}
