// codes.cpp - the loop that turns literal/length and distance codes into
// bytes in the sliding window (RFC 1951, 3.2.5).
#include "inflate/inflate.h"

namespace {

// Walks a code's tables from the root: each lookup first makes sure the bit
// buffer holds its table's full index bits, even when the code turns out
// shorter.  Returns the final entry with its bits dropped, or null for a
// pattern no symbol has.
const HuffmanEntry *DecodeEntry(const HuffmanEntry *pTable, uint32_t bits, uint32_t &bitBuf,
                                uint32_t &bitCount) {
  NeedBits(bits, bitBuf, bitCount);
  const HuffmanEntry *e = pTable + LowBits(bitBuf, bits);
  while (e->Op > OP_LITERAL) {
    if (e->Op == OP_INVALID) return nullptr;
    DumpBits(e->Bits, bitBuf, bitCount);
    uint32_t n = e->Op - OP_LITERAL;
    NeedBits(n, bitBuf, bitCount);
    e = e->pLink + LowBits(bitBuf, n);
  }
  DumpBits(e->Bits, bitBuf, bitCount);
  return e;
}

}  // namespace

int32_t InflateCodes(const HuffmanEntry *pLit, uint32_t litBits, const HuffmanEntry *pDist,
                     uint32_t distBits) {
  uint32_t pos = Decoder.WindowPos, bitBuf = Decoder.BitBuf, bitCount = Decoder.BitCount;
  uint8_t *pWindow = Decoder.pWindow;
  for (;;) {
    if (DecodingStopped()) return INFLATE_BAD_DATA;
    const HuffmanEntry *e = DecodeEntry(pLit, litBits, bitBuf, bitCount);
    if (!e) return INFLATE_BAD_DATA;  // invalid literal/length code (286, 287, unused pattern)
    uint32_t op = e->Op;
    if (op == OP_LITERAL) {
      pWindow[pos] = static_cast<uint8_t>(e->Value);
      if (++pos == WINDOW_SIZE) pos = FlushFullWindow();
      continue;
    }
    if (op == OP_END_OF_BLOCK) {
      Decoder.WindowPos = pos;
      Decoder.BitBuf = bitBuf;
      Decoder.BitCount = bitCount;
      return INFLATE_OK;
    }
    uint32_t length = e->Value + TakeBits(op, bitBuf, bitCount);

    if (!pDist) return INFLATE_BAD_DATA;  // a length, but the distance code has no codes
    e = DecodeEntry(pDist, distBits, bitBuf, bitCount);
    if (!e) return INFLATE_BAD_DATA;  // invalid distance code (30, 31, unused pattern)
    // Unsigned: a distance before the member's first byte is not an error;
    // it copies whatever the window holds there.
    uint32_t source = pos - e->Value - TakeBits(e->Op, bitBuf, bitCount);

    // Runs that stop at the window's end; byte by byte, in increasing
    // order, so that a distance shorter than the length repeats the bytes
    // just written.  At distance 32,768 each byte comes from its own
    // position, written 32,768 bytes earlier.
    while (length) {
      source &= WINDOW_SIZE - 1;
      uint32_t run = WINDOW_SIZE - (source > pos ? source : pos);
      if (run > length) run = length;
      length -= run;
      do pWindow[pos++] = pWindow[source++];
      while (--run);
      if (pos == WINDOW_SIZE) pos = FlushFullWindow();
    }
  }
}
