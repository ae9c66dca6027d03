// state.cpp - the decoder's process-wide state and its three buffers: the
// window, the input buffer and the CRC-32 table.
#include "inflate/inflate.h"

constinit DecoderState Decoder{};  // zero-initialized: no constructor runs
DiskPromptProc pDiskPrompt;
uint8_t *pMemOutLimit;

void *AllocLockedBlock(uint32_t bytes, HGLOBAL *phMem) {
  HGLOBAL hMem = GlobalAlloc(GMEM_MOVEABLE, bytes);
  void *p = hMem ? GlobalLock(hMem) : nullptr;
  if (!p && hMem) {
    GlobalFree(hMem);
    hMem = nullptr;
  }
  *phMem = hMem;
  return p;
}

void FreeLockedBlock(HGLOBAL hMem) {
  if (!hMem) return;
  GlobalUnlock(hMem);
  GlobalFree(hMem);
}

bool InitDecompressor() {
  Decoder.pWindow = static_cast<uint8_t *>(AllocLockedBlock(WINDOW_BLOCK_SIZE, &Decoder.hWindow));
  Decoder.pInBuf = static_cast<uint8_t *>(AllocLockedBlock(INPUT_BLOCK_SIZE, &Decoder.hInBuf));
  uint32_t *pTable = static_cast<uint32_t *>(AllocLockedBlock(CRC_TABLE_SIZE, &Decoder.hCrcTable));
  Decoder.pCrcTable = pTable;
  if (!Decoder.pWindow || !Decoder.pInBuf || !pTable) {
    FreeDecompressor();
    return false;
  }
  // The reflected CRC-32 of IEEE 802.3, polynomial 0xEDB88320.
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    pTable[i] = c;
  }
  // Slice k holds the CRC of a byte followed by k zero bytes: one more
  // byte step over slice k - 1.  Derived here, not stored in the file.
  if constexpr (FAST_INFLATE)
    for (uint32_t i = 256; i < CRC_TABLE_SIZE / 4; ++i) {
      uint32_t c = pTable[i - 256];
      pTable[i] = pTable[c & 0xFF] ^ (c >> 8);
    }
  // As after a reset, so that a CRC taken without one matches one after it.
  Decoder.CrcRegister = 0xFFFFFFFFu;
  return true;
}

void FreeDecompressor() {
  FreeLockedBlock(Decoder.hWindow);
  FreeLockedBlock(Decoder.hInBuf);
  FreeLockedBlock(Decoder.hCrcTable);
  Decoder.hWindow = Decoder.hInBuf = Decoder.hCrcTable = nullptr;
  Decoder.pWindow = Decoder.pInBuf = nullptr;
  Decoder.pCrcTable = nullptr;
}
