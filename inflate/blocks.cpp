// blocks.cpp - the block header and the stored, fixed and dynamic block
// decoders (RFC 1951, 3.2.3 to 3.2.7).
#include "inflate/inflate.h"

namespace {

// Length symbols 257..287 (286 and 287 invalid), distance symbols 0..29.
const uint16_t LENGTH_BASES[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                   35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
const uint16_t LENGTH_EXTRAS[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                    3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, OP_INVALID, OP_INVALID};
const uint16_t DISTANCE_BASES[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                     33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                     1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint16_t DISTANCE_EXTRAS[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                      6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block sends the code-length code's lengths.
const uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Lookup bits wanted for the roots.
constexpr uint32_t FIXED_LIT_BITS = 7, FIXED_DIST_BITS = 5;
constexpr uint32_t DYN_CODE_LENGTH_BITS = 7, DYN_LIT_BITS = 9, DYN_DIST_BITS = 6;

// The two code tables' block: decode it, and release the tables when it
// ends normally (after a failure they stay until the member's drain).
int32_t DecodeWithTables(HuffmanEntry *pLit, uint32_t litBits, HuffmanEntry *pDist, uint32_t distBits) {
  if (InflateCodes(pLit, litBits, pDist, distBits)) return INFLATE_BAD_DATA;
  FreeHuffmanTable(pLit);
  FreeHuffmanTable(pDist);
  return INFLATE_OK;
}

}  // namespace

int32_t InflateBlock(uint32_t *pLast) {
  uint32_t bitBuf = Decoder.BitBuf, bitCount = Decoder.BitCount;
  NeedBits(1, bitBuf, bitCount);
  *pLast = bitBuf & 1;  // stored before the type is looked at
  DumpBits(1, bitBuf, bitCount);
  NeedBits(2, bitBuf, bitCount);
  uint32_t type = LowBits(bitBuf, 2);
  DumpBits(2, bitBuf, bitCount);
  Decoder.BitBuf = bitBuf;
  Decoder.BitCount = bitCount;
  int32_t result;
  switch (type) {
    case 0: result = InflateStored(); break;
    case 1: result = InflateFixed(); break;
    case 2: result = InflateDynamic(); break;
    default: return INFLATE_NO_MEMORY_OR_TYPE3;  // type 3 is reserved
  }
  // A block that ran on filler past the input's end, or whose output did
  // not fit the memory sink, is damaged even when it reached its end code.
  if (!result && Decoder.Fault) result = INFLATE_BAD_DATA;
  return result;
}

int32_t InflateStored() {
  uint32_t bitBuf = Decoder.BitBuf, bitCount = Decoder.BitCount, pos = Decoder.WindowPos;
  uint8_t *pWindow = Decoder.pWindow;
  DumpBits(bitCount & 7, bitBuf, bitCount);  // the length starts at a byte boundary
  NeedBits(16, bitBuf, bitCount);
  uint32_t length = LowBits(bitBuf, 16);
  DumpBits(16, bitBuf, bitCount);
  NeedBits(16, bitBuf, bitCount);
  if (length != LowBits(~bitBuf, 16)) return INFLATE_BAD_DATA;  // not its ones' complement
  DumpBits(16, bitBuf, bitCount);
  // Every byte passes through the bit buffer, which holds whole bytes only.
  for (; length; --length) {
    if (DecodingStopped()) return INFLATE_BAD_DATA;
    NeedBits(8, bitBuf, bitCount);
    pWindow[pos] = static_cast<uint8_t>(bitBuf);
    if (++pos == WINDOW_SIZE) pos = FlushFullWindow();
    DumpBits(8, bitBuf, bitCount);
  }
  Decoder.BitBuf = bitBuf;
  Decoder.BitCount = bitCount;
  Decoder.WindowPos = pos;
  return INFLATE_OK;
}

int32_t InflateFixed() {
  uint32_t lengths[288];
  for (uint32_t s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  HuffmanEntry *pLit, *pDist;
  uint32_t litBits = FIXED_LIT_BITS, distBits = FIXED_DIST_BITS;
  int32_t result = BuildHuffmanTable(288, 257, lengths, LENGTH_BASES, LENGTH_EXTRAS, &pLit, &litBits);
  if (result) return result;  // only no memory: the code is complete
  for (uint32_t s = 0; s < 30; ++s) lengths[s] = 5;
  // 30 of the 32 five-bit patterns are used: -1 is expected and accepted;
  // the distance codes 30 and 31 decode as invalid.
  result = BuildHuffmanTable(30, 0, lengths, DISTANCE_BASES, DISTANCE_EXTRAS, &pDist, &distBits);
  if (result < INFLATE_BAD_DATA) {
    FreeHuffmanTable(pLit);
    return result;
  }
  return DecodeWithTables(pLit, litBits, pDist, distBits);
}

int32_t InflateDynamic() {
  uint32_t lengths[286 + 30];
  uint32_t bitBuf = Decoder.BitBuf, bitCount = Decoder.BitCount;
  NeedBits(5, bitBuf, bitCount);
  uint32_t nl = 257 + LowBits(bitBuf, 5);
  DumpBits(5, bitBuf, bitCount);
  NeedBits(5, bitBuf, bitCount);
  uint32_t nd = 1 + LowBits(bitBuf, 5);
  DumpBits(5, bitBuf, bitCount);
  NeedBits(4, bitBuf, bitCount);
  uint32_t nc = 4 + LowBits(bitBuf, 4);
  DumpBits(4, bitBuf, bitCount);
  if (nl > 286 || nd > 30) return INFLATE_BAD_DATA;  // count fields of 30 or 31

  for (uint32_t i = 0; i < 19; ++i) {
    uint32_t length = 0;
    if (i < nc) {
      NeedBits(3, bitBuf, bitCount);
      length = LowBits(bitBuf, 3);
      DumpBits(3, bitBuf, bitCount);
    }
    lengths[CODE_LENGTH_ORDER[i]] = length;
  }
  HuffmanEntry *pTable;
  uint32_t bits = DYN_CODE_LENGTH_BITS;
  int32_t result = BuildHuffmanTable(19, 19, lengths, nullptr, nullptr, &pTable, &bits);
  if (result) {
    if (result == INFLATE_BAD_DATA) FreeHuffmanTable(pTable);  // incomplete
    return result;
  }
  if (!pTable) return INFLATE_BAD_DATA;  // no code-length symbol has a length

  // The literal/length and distance lengths form one sequence; a repeat
  // may run from one into the other.  Symbol 16 repeats the previous length
  // (0 before any), 17 and 18 repeat 0.  This table has one level, and a
  // pattern no symbol has decodes as the last symbol (its Op is not looked
  // at): an incomplete code-length code is accepted only with a single
  // 1-bit code, whose two patterns both give that symbol.
  static const uint8_t REPEAT_EXTRA[3] = {2, 3, 7}, REPEAT_BASE[3] = {3, 3, 11};
  uint32_t total = nl + nd, previous = 0;
  for (uint32_t i = 0; i < total;) {
    NeedBits(bits, bitBuf, bitCount);
    const HuffmanEntry &e = pTable[LowBits(bitBuf, bits)];
    DumpBits(e.Bits, bitBuf, bitCount);
    uint32_t sym = e.Value;
    if (sym < 16) {
      lengths[i++] = previous = sym;
      continue;
    }
    uint32_t k = sym - 16, extra = REPEAT_EXTRA[k];
    NeedBits(extra, bitBuf, bitCount);
    uint32_t repeat = REPEAT_BASE[k] + LowBits(bitBuf, extra);
    DumpBits(extra, bitBuf, bitCount);
    if (i + repeat > total) return INFLATE_BAD_DATA;  // repeat past the last length
    if (k) previous = 0;
    while (repeat--) lengths[i++] = previous;
  }
  FreeHuffmanTable(pTable);
  Decoder.BitBuf = bitBuf;
  Decoder.BitCount = bitCount;

  HuffmanEntry *pLit, *pDist;
  uint32_t litBits = DYN_LIT_BITS, distBits = DYN_DIST_BITS;
  result = BuildHuffmanTable(nl, 257, lengths, LENGTH_BASES, LENGTH_EXTRAS, &pLit, &litBits);
  if (result) {
    if (result == INFLATE_BAD_DATA) FreeHuffmanTable(pLit);  // incomplete
    return result;
  }
  if (!pLit) return INFLATE_BAD_DATA;  // no literal/length symbol has a length
  result = BuildHuffmanTable(nd, 0, lengths + nl, DISTANCE_BASES, DISTANCE_EXTRAS, &pDist, &distBits);
  if (result) {
    FreeHuffmanTable(pLit);
    if (result == INFLATE_BAD_DATA) FreeHuffmanTable(pDist);  // incomplete
    return result;
  }
  return DecodeWithTables(pLit, litBits, pDist, distBits);
}
