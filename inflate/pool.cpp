// pool.cpp - the table pool: moveable blocks of 32,752 bytes from which the
// lookup tables are carved one behind the other, returned to the system
// all at once when the last request has been released.
#include "inflate/inflate.h"

namespace {
// The most one block can serve, behind its header.
constexpr uint32_t POOL_ROOM = POOL_BLOCK_SIZE - sizeof(PoolBlockHeader);
}  // namespace

void *PoolAlloc(uint32_t size) {
  ++Decoder.PoolRefCount;  // every request counts, met or not
  // Only a root of an incomplete code with a long shortest length gets this
  // large; it is refused (the build then reports no memory) rather than
  // written past its block.
  if (size > POOL_ROOM) return nullptr;
  uint8_t *p = Decoder.pPoolNext;
  // Strictly greater: a request that fills the rest exactly takes a new block.
  if (p && reinterpret_cast<uint8_t *>(Decoder.pPoolBlock) + POOL_BLOCK_SIZE - p >
               static_cast<intptr_t>(size)) {
    Decoder.pPoolNext = p + size;
    return p;
  }
  HGLOBAL hMem;
  PoolBlockHeader *pBlock =
      static_cast<PoolBlockHeader *>(AllocLockedBlock(POOL_BLOCK_SIZE, &hMem));
  if (!pBlock) return nullptr;
  pBlock->hMem = hMem;
  pBlock->pNext = nullptr;
  if (Decoder.pPoolFirst)
    Decoder.pPoolBlock->pNext = pBlock;
  else
    Decoder.pPoolFirst = pBlock;
  Decoder.pPoolBlock = pBlock;
  p = reinterpret_cast<uint8_t *>(pBlock + 1);
  Decoder.pPoolNext = p + size;
  return p;
}

void PoolRelease() {
  if (--Decoder.PoolRefCount) return;
  for (PoolBlockHeader *pBlock = Decoder.pPoolFirst; pBlock;) {
    PoolBlockHeader *pNext = pBlock->pNext;
    FreeLockedBlock(pBlock->hMem);
    pBlock = pNext;
  }
  Decoder.pPoolFirst = Decoder.pPoolBlock = nullptr;
  Decoder.pPoolNext = nullptr;
}
