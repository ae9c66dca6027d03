// context.cpp - the one StubContext and the stub-wide values beside it.
#include "launcher/stub_context.h"

StubContext Context;
HWND hBackgroundWnd;

const char *TextBlockString(const char *pBlock, int index) {
  int i = 0;
  for (; index > 0; --index) {
    while (i < 255 && pBlock[i]) ++i;
    if (i < 255) ++i;
  }
  return pBlock + i;
}
