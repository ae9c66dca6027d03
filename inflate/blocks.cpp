// blocks.cpp - the block header and the stored, fixed and dynamic block
// decoders (RFC 1951, 3.2.3 to 3.2.7).
#include "inflate/inflate.h"

namespace {

// Bases and extra bits of the length symbols 257..287 (286 and 287 carry
// the invalid-code marker) and the distance symbols 0..29, as RFC 1951,
// 3.2.5 lists them.  Computed, not stored: the loop is smaller than the
// tables in the stub.
uint16_t LengthBases[31], LengthExtras[31], DistanceBases[30], DistanceExtras[30];

// Bases from `base` on, each one 2^extra past the one before; the extra
// bits grow by one every 2^shift symbols after the first 2^(shift+1).
void FillBases(uint16_t *pBases, uint16_t *pExtras, uint32_t count, uint32_t base, uint32_t shift) {
  for (uint32_t i = 0; i < count; ++i) {
    int32_t extra = static_cast<int32_t>(i >> shift) - 1;
    if (extra < 0) extra = 0;
    pBases[i] = static_cast<uint16_t>(base);
    pExtras[i] = static_cast<uint16_t>(extra);
    base += 1u << extra;
  }
}

// Lengths 3..227 with extra bits 0 (x8), then 1..5 (x4 each); symbol 285
// is 258 with no extra bits (not 259).  Distances 1..24,577 with extra bits
// 0 (x4), then 1..13 (x2 each).
void FillCodeTables() {
  FillBases(LengthBases, LengthExtras, 28, 3, 2);
  LengthBases[28] = 258;
  LengthExtras[29] = LengthExtras[30] = OP_INVALID;
  FillBases(DistanceBases, DistanceExtras, 30, 1, 1);
}

// The order in which a dynamic block sends the code-length code's lengths.
const uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                       11, 4,  12, 3, 13, 2, 14, 1, 15};

// Lookup bits wanted for the roots.
constexpr uint32_t FIXED_LIT_BITS = 7, FIXED_DIST_BITS = 5;
constexpr uint32_t DYN_CODE_LENGTH_BITS = 7, DYN_LIT_BITS = 9, DYN_DIST_BITS = 6;

// Builds a Huffman block's literal/length code from lengths[0..nl) and its
// distance code from lengths[nl..nl+nd), decodes the block, and releases
// the tables when it ends normally; after a failure inside the block they
// stay in the pool until the member's drain.  An incomplete distance code
// is accepted only for the fixed code, which uses 30 of its 32 patterns
// (codes 30 and 31 decode as invalid).
int32_t DecodeWithCodes(const uint32_t *lengths, uint32_t nl, uint32_t nd, uint32_t litBits,
                        uint32_t distBits, bool fixed) {
  FillCodeTables();
  HuffmanEntry *pLit, *pDist;
  int32_t result = BuildHuffmanTable(nl, 257, lengths, LengthBases, LengthExtras, &pLit, &litBits);
  if (result) {
    if (result == INFLATE_INCOMPLETE) FreeHuffmanTable(pLit);
    return result;
  }
  if (!pLit) return INFLATE_BAD_DATA;  // no literal/length symbol has a length
  result = BuildHuffmanTable(nd, 0, lengths + nl, DistanceBases, DistanceExtras, &pDist, &distBits);
  if (result == INFLATE_INCOMPLETE && fixed) result = INFLATE_OK;
  if (result) {
    FreeHuffmanTable(pLit);
    if (result == INFLATE_INCOMPLETE) FreeHuffmanTable(pDist);
    return result;
  }
  if (InflateCodes(pLit, litBits, pDist, distBits)) return INFLATE_BAD_DATA;  // or stopped
  FreeHuffmanTable(pLit);
  FreeHuffmanTable(pDist);
  return INFLATE_OK;
}

}  // namespace

int32_t InflateBlock(uint32_t *pLast) {
  uint32_t bitBuf = Decoder.BitBuf, bitCount = Decoder.BitCount;
  *pLast = TakeBits(1, bitBuf, bitCount);  // stored before the type is looked at
  uint32_t type = TakeBits(2, bitBuf, bitCount);
  Decoder.BitBuf = bitBuf;
  Decoder.BitCount = bitCount;
  int32_t result;
  switch (type) {
    case 0:
      result = InflateStored();
      break;
    case 1:
      result = InflateFixed();
      break;
    case 2:
      result = InflateDynamic();
      break;
    default:
      return INFLATE_BLOCK_TYPE_3;
  }
  // A block that ran on filler past the input's end, or whose output did
  // not fit the memory sink, is damaged even when it reached its end code.
  if (!result && Decoder.Fault) result = INFLATE_STOPPED;
  return result;
}

int32_t InflateStored() {
  uint32_t bitBuf = Decoder.BitBuf, bitCount = Decoder.BitCount, pos = Decoder.WindowPos;
  uint8_t *pWindow = Decoder.pWindow;
  DumpBits(bitCount & 7, bitBuf, bitCount);  // the length starts at a byte boundary
  uint32_t length = TakeBits(16, bitBuf, bitCount);
  if (length != (~TakeBits(16, bitBuf, bitCount) & 0xFFFF))
    return INFLATE_BAD_DATA;  // not its ones' complement
  // Every byte passes through the bit buffer, which holds whole bytes only.
  // The fast shape copies runs straight from the input buffer once the bit
  // buffer is empty (it always is after the two length fields); a run ends
  // where the byte reader would refill or the window fill, and nothing
  // inside a run can change Cancel, so one test per run is one per byte.
  while (length) {
    if (DecodingStopped()) return INFLATE_STOPPED;
    uint32_t run = Decoder.InCount - Decoder.InPos;
    if (FAST_INFLATE && run && !bitCount) {
      if (run > length) run = length;
      if (run > WINDOW_SIZE - pos) run = WINDOW_SIZE - pos;
      CopyBlock(pWindow + pos, Decoder.pInBuf + Decoder.InPos, run);
      Decoder.InPos += run;
      pos += run;
      length -= run;
    } else {
      pWindow[pos++] = static_cast<uint8_t>(TakeBits(8, bitBuf, bitCount));
      --length;
    }
    if (pos == WINDOW_SIZE) pos = FlushFullWindow();
  }
  Decoder.BitBuf = bitBuf;
  Decoder.BitCount = bitCount;
  Decoder.WindowPos = pos;
  return INFLATE_OK;
}

int32_t InflateFixed() {
  // Literal/length lengths 0..143: 8, 144..255: 9, 256..279: 7, 280..287: 8;
  // then the 30 distance lengths of 5.
  static const uint8_t RUNS[10] = {144, 8, 112, 9, 24, 7, 8, 8, 30, 5};
  uint32_t lengths[288 + 30], *p = lengths;
  for (uint32_t k = 0; k < 10; k += 2)
    for (uint32_t n = RUNS[k]; n; --n) *p++ = RUNS[k + 1];
  return DecodeWithCodes(lengths, 288, 30, FIXED_LIT_BITS, FIXED_DIST_BITS, true);
}

int32_t InflateDynamic() {
  uint32_t lengths[286 + 30];
  uint32_t bitBuf = Decoder.BitBuf, bitCount = Decoder.BitCount;
  uint32_t nl = 257 + TakeBits(5, bitBuf, bitCount);
  uint32_t nd = 1 + TakeBits(5, bitBuf, bitCount);
  uint32_t nc = 4 + TakeBits(4, bitBuf, bitCount);
  if (nl > 286 || nd > 30) return INFLATE_BAD_DATA;  // count fields of 30 or 31

  for (uint32_t i = 0; i < 19; ++i)
    lengths[CODE_LENGTH_ORDER[i]] = i < nc ? TakeBits(3, bitBuf, bitCount) : 0;
  HuffmanEntry *pTable;
  uint32_t bits = DYN_CODE_LENGTH_BITS;
  int32_t result = BuildHuffmanTable(19, 19, lengths, nullptr, nullptr, &pTable, &bits);
  if (result) {
    if (result == INFLATE_INCOMPLETE) FreeHuffmanTable(pTable);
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
    uint32_t k = sym - 16;
    uint32_t repeat = REPEAT_BASE[k] + TakeBits(REPEAT_EXTRA[k], bitBuf, bitCount);
    if (i + repeat > total) return INFLATE_BAD_DATA;  // repeat past the last length
    if (k) previous = 0;
    while (repeat--) lengths[i++] = previous;
  }
  FreeHuffmanTable(pTable);
  Decoder.BitBuf = bitBuf;
  Decoder.BitCount = bitCount;
  return DecodeWithCodes(lengths, nl, nd, DYN_LIT_BITS, DYN_DIST_BITS, false);
}
