// huffman.cpp - lookup tables for the canonical Huffman codes of Deflate
// (RFC 1951, 3.2.2): a root indexed by a fixed number of stream bits and
// sub-tables, reached through link entries, for the longer codes.
#include "inflate/inflate.h"

namespace {
constexpr uint32_t MAX_LENGTH = 16;  // code lengths are 0..16
constexpr uint32_t MAX_SYMBOLS = 288;
}  // namespace

int32_t BuildHuffmanTable(uint32_t count, uint32_t simpleCount, const uint32_t *pLengths,
                          const uint16_t *pBases, const uint16_t *pExtras, HuffmanEntry **ppTable,
                          uint32_t *pBits) {
  uint32_t counts[MAX_LENGTH + 1] = {};
  for (uint32_t s = 0; s < count; ++s) ++counts[pLengths[s]];
  if (counts[0] == count) {  // no symbol has a code
    *ppTable = nullptr;
    *pBits = 0;
    return INFLATE_OK;
  }

  uint32_t shortest = 1, longest = MAX_LENGTH;
  while (!counts[shortest]) ++shortest;
  while (!counts[longest]) --longest;
  uint32_t bits = *pBits;
  if (bits < shortest) bits = shortest;
  if (bits > longest) bits = longest;
  *pBits = bits;

  // Code space left at each length.  An incomplete code is completed by
  // `spare` added codes of the longest length, placed after every real
  // code; their entries are marked invalid.
  int32_t spare = 1 << shortest;
  for (uint32_t L = shortest; L < longest; ++L) {
    spare -= counts[L];
    if (spare < 0) return INFLATE_OVERSUBSCRIBED;
    spare *= 2;
  }
  spare -= counts[longest];
  if (spare < 0) return INFLATE_OVERSUBSCRIBED;
  counts[longest] += spare;

  // Symbols in canonical order: by length, then by symbol.
  uint16_t offsets[MAX_LENGTH + 1];
  uint16_t sorted[MAX_SYMBOLS];
  offsets[1] = 0;
  for (uint32_t L = 1; L < longest; ++L) offsets[L + 1] = offsets[L] + counts[L];
  for (uint32_t s = 0; s < count; ++s)
    if (uint32_t L = pLengths[s]) sorted[offsets[L]++] = s;
  uint32_t used = count - counts[0];

  HuffmanEntry *levelTable[MAX_LENGTH];
  uint32_t levelCode[MAX_LENGTH];
  HuffmanEntry *pTable = nullptr;  // the table made last
  HuffmanEntry entry = {};
  int32_t level = -1;
  int32_t consumed = -static_cast<int32_t>(bits);  // code bits resolved above the level
  uint32_t code = 0;                               // the current code, first bit in bit 0
  uint32_t next = 0;                               // position in sorted[]
  uint32_t size = 0;                               // entries of pTable
  levelCode[0] = 0;
  for (uint32_t L = shortest; L <= longest; ++L) {
    for (uint32_t R = counts[L]; R; --R) {
      // Open the levels this code needs.
      while (static_cast<int32_t>(L) > consumed + static_cast<int32_t>(bits)) {
        ++level;
        consumed += bits;
        uint32_t limit = bits < longest - consumed ? bits : longest - consumed;
        // The smallest table that the codes of this sub-tree fill: grow it
        // while too few codes of the next lengths are left to fill it, up
        // to the limit.  A table that starts at the limit stays there (a
        // bit more would double it without ever being indexed).
        uint32_t j = L - consumed;
        uint32_t f = 1u << j;
        if (f > R && j < limit) {
          f -= R;
          for (;;) {
            if (++j >= limit) break;
            f *= 2;
            if (f <= counts[consumed + j]) break;
            f -= counts[consumed + j];
          }
        }
        HuffmanEntry *pNew =
            static_cast<HuffmanEntry *>(PoolAlloc(((1u << j) + 1) * sizeof(HuffmanEntry)));
        if (!pNew) {
          if (level > 0) FreeHuffmanTable(levelTable[0]);
          return INFLATE_NO_MEMORY;
        }
        pNew->pLink = nullptr;  // the leading entry chains the tables
        ++pNew;
        if (pTable)
          pTable[-1].pLink = pNew;
        else
          *ppTable = pNew;
        pTable = levelTable[level] = pNew;
        size = 1u << j;
        if (level > 0) {
          levelCode[level] = code;
          HuffmanEntry link;
          link.pLink = pNew;
          link.Value = 0;
          link.Bits = static_cast<uint8_t>(bits);
          link.Op = static_cast<uint8_t>(OP_LITERAL + j);
          levelTable[level - 1][code >> (consumed - bits)] = link;
        }
      }

      // The code's entry; an added code keeps the last real symbol's Value.
      entry.Bits = static_cast<uint8_t>(L - consumed);
      if (next == used) {
        entry.Op = OP_INVALID;
      } else {
        uint32_t s = sorted[next++];
        if (s < simpleCount) {
          entry.Value = static_cast<uint16_t>(s);
          entry.Op = s < 256 ? OP_LITERAL : OP_END_OF_BLOCK;
        } else {
          entry.Value = pBases[s - simpleCount];
          entry.Op = static_cast<uint8_t>(pExtras[s - simpleCount]);
        }
      }
      for (uint32_t i = code >> consumed; i < size; i += 1u << (L - consumed)) pTable[i] = entry;

      // Next canonical code: add one counted from the code's first bit.
      uint32_t b = 1u << (L - 1);
      while (code & b) {
        code ^= b;
        b >>= 1;
      }
      code ^= b;

      // Close the levels this code has left.
      while ((code & ((1u << consumed) - 1)) != levelCode[level]) {
        --level;
        consumed -= bits;
      }
    }
  }
  return longest == 1 || spare == 0 ? INFLATE_OK : INFLATE_INCOMPLETE;
}

void FreeHuffmanTable(HuffmanEntry *pTable) {
  while (pTable) {
    HuffmanEntry *pNext = pTable[-1].pLink;  // read before the memory may go
    PoolRelease();
    pTable = pNext;
  }
}
