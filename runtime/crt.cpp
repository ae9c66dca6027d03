// crt.cpp - the two routines the compiler may call on its own in a build
// without a C runtime (structure copies and clears).  The loops are kept
// from being turned back into calls of themselves.
#include <stddef.h>

extern "C" {

__attribute__((optimize("no-tree-loop-distribute-patterns")))
void *memset(void *pDest, int value, size_t count) {
  unsigned char *p = static_cast<unsigned char *>(pDest);
  while (count--) *p++ = static_cast<unsigned char>(value);
  return pDest;
}

__attribute__((optimize("no-tree-loop-distribute-patterns")))
void *memcpy(void *pDest, const void *pSource, size_t count) {
  unsigned char *d = static_cast<unsigned char *>(pDest);
  const unsigned char *s = static_cast<const unsigned char *>(pSource);
  while (count--) *d++ = *s++;
  return pDest;
}

}
