// output.cpp - the output side: flushing the window to a file or to memory,
// and the CRC-32 over everything flushed.
#include <string.h>

#include "inflate/inflate.h"

void FlushWindow() {
  uint32_t n = Decoder.WindowPos;
  if (!n) return;
  uint8_t *pOut = Context.pMemOut;
  if (!pOut) {
    // The counters grow before the write, whatever its outcome.
    if (Context.Flags & FLAG_COUNT_BYTES) Context.CountedBytes += n;
    Context.WrittenBytes += n;
    if (Context.FileWrite(Decoder.hOutFile, Decoder.pWindow, n) != static_cast<int32_t>(n)) {
      Context.Cancel = 1;
      Context.ErrorCode = TARN_ERROR_SHORT_WRITE;
    }
  }
  Decoder.MemberCrc = Crc32Update(Decoder.pWindow, n);
  if (pOut) {
    // A member that decodes to more than its buffer holds is cut at the
    // bound and ends damaged.
    if (uint8_t *pLimit = pMemOutLimit) {
      uint32_t room = pOut < pLimit ? static_cast<uint32_t>(pLimit - pOut) : 0;
      if (n > room) {
        n = room;
        Decoder.Fault = 1;
      }
    }
    memcpy(pOut, Decoder.pWindow, n);
    Context.pMemOut = pOut + n;
  }
  Decoder.WindowPos = 0;
}

uint32_t FlushFullWindow() {
  Decoder.WindowPos = WINDOW_SIZE;
  FlushWindow();
  return 0;
}

extern "C" uint32_t WINAPI Crc32Update(const void *pData, uint32_t length) {
  if (!pData) {
    Decoder.CrcRegister = 0xFFFFFFFFu;
    return 0;
  }
  const uint8_t *p = static_cast<const uint8_t *>(pData);
  const uint32_t *pTable = Decoder.pCrcTable;
  uint32_t c = Decoder.CrcRegister;
  while (length--) c = pTable[(c ^ *p++) & 0xFF] ^ (c >> 8);
  Decoder.CrcRegister = c;
  return ~c;
}
