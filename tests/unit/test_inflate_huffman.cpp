// The table builder and the table pool: exact results, table shapes, the
// pool's blocks and count, and every code of random codes walked through
// the tables it builds.
#include <random>

#include "tests/unit/test_inflate_support.h"

namespace {

class Huffman : public InflateTest {
 protected:
  int32_t Build(std::vector<uint32_t> lengths, uint32_t wantBits, uint32_t simpleCount = 257) {
    ownBases.assign(lengths.size(), 0);
    ownExtras.assign(lengths.size(), 0);
    for (size_t i = 0; i < lengths.size(); ++i) {
      ownBases[i] = uint16_t(1000 + i);
      ownExtras[i] = uint16_t(i % 14);
    }
    bits = wantBits;
    table = reinterpret_cast<HuffmanEntry *>(1);  // must be replaced or left alone, never read
    return BuildHuffmanTable(uint32_t(lengths.size()), simpleCount, lengths.data(), ownBases.data(),
                             ownExtras.data(), &table, &bits);
  }
  std::vector<uint16_t> ownBases, ownExtras;
  HuffmanEntry *table = nullptr;
  uint32_t bits = 0;
};

TEST_F(Huffman, NoCodes) {
  uint32_t before = Decoder.PoolRefCount;
  EXPECT_EQ(Build(std::vector<uint32_t>(30, 0), 6, 0), INFLATE_OK);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(bits, 0u);
  EXPECT_EQ(Decoder.PoolRefCount, before);
  EXPECT_EQ(Decoder.pPoolFirst, nullptr);
}

TEST_F(Huffman, SingleOneBitCodeIsAccepted) {
  std::vector<uint32_t> lengths(30, 0);
  lengths[7] = 1;
  EXPECT_EQ(Build(lengths, 6, 0), INFLATE_OK);
  EXPECT_EQ(bits, 1u);
  EXPECT_EQ(table[0].Value, 1007);
  EXPECT_EQ(table[0].Op, 7);
  EXPECT_EQ(table[0].Bits, 1);
  EXPECT_EQ(table[1].Op, OP_INVALID);  // the other pattern: invalid, with the symbol's Value
  EXPECT_EQ(table[1].Bits, 1);
  EXPECT_EQ(table[1].Value, 1007);
  EXPECT_EQ(table[-1].pLink, nullptr);
  EXPECT_EQ(Decoder.PoolRefCount, 1u);
  FreeHuffmanTable(table);
  EXPECT_EQ(Decoder.PoolRefCount, 0u);
}

TEST_F(Huffman, OversubscribedAllocatesNothingButWritesBits) {
  int live = host::LiveBlocks();
  EXPECT_EQ(Build({1, 1, 1}, 7), INFLATE_OVERSUBSCRIBED);
  EXPECT_EQ(bits, 1u);
  EXPECT_EQ(table, reinterpret_cast<HuffmanEntry *>(1));
  EXPECT_EQ(Decoder.PoolRefCount, 0u);
  EXPECT_EQ(host::LiveBlocks(), live);
  EXPECT_EQ(Build({2, 2, 2, 2, 3, 3}, 9), INFLATE_OVERSUBSCRIBED);  // fails at the longest length
  EXPECT_EQ(bits, 3u);
}

TEST_F(Huffman, IncompleteCodeMarksUnusedPatterns) {
  // Symbol 0: code 0 (1 bit); symbol 1: code 10 (2 bits); 11 is unused.
  // Index = the next bits, first bit in bit 0.
  EXPECT_EQ(Build({1, 2}, 9, 2), INFLATE_INCOMPLETE);
  EXPECT_EQ(bits, 2u);
  EXPECT_EQ(table[0].Value, 0);
  EXPECT_EQ(table[0].Bits, 1);
  EXPECT_EQ(table[2].Value, 0);
  EXPECT_EQ(table[2].Bits, 1);
  EXPECT_EQ(table[1].Value, 1);
  EXPECT_EQ(table[1].Bits, 2);
  EXPECT_EQ(table[1].Op, OP_LITERAL);
  EXPECT_EQ(table[3].Op, OP_INVALID);
  EXPECT_EQ(table[3].Value, 1);
  FreeHuffmanTable(table);
}

TEST_F(Huffman, LookupBitsFollowTheShortestAndLongestCodes) {
  EXPECT_EQ(Build({2, 3, 4, 5, 5, 2, 2}, 9), INFLATE_OK);
  EXPECT_EQ(bits, 5u);
  FreeHuffmanTable(table);
  EXPECT_EQ(Build({3, 3, 3, 3, 3, 3, 3, 3}, 1), INFLATE_OK);
  EXPECT_EQ(bits, 3u);
  FreeHuffmanTable(table);
}

// Walks a table chain and counts tables by their index bits.
std::vector<int> TableSizes(HuffmanEntry *root, uint32_t rootBits) {
  std::vector<int> byBits(17, 0);
  byBits[rootBits]++;
  for (uint32_t i = 0; i < (1u << rootBits); ++i)
    if (root[i].Op > OP_LITERAL && root[i].Op != OP_INVALID) byBits[root[i].Op - OP_LITERAL]++;
  return byBits;
}

TEST_F(Huffman, FixedLiteralLengthCodeMakes105Tables) {
  std::vector<uint32_t> lengths(288);
  for (uint32_t s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  EXPECT_EQ(Build(lengths, 7), INFLATE_OK);
  EXPECT_EQ(bits, 7u);
  EXPECT_EQ(Decoder.PoolRefCount, 105u);
  std::vector<int> sizes = TableSizes(table, 7);
  EXPECT_EQ(sizes[1], 76);
  EXPECT_EQ(sizes[2], 28);
  int chained = 0;
  for (HuffmanEntry *t = table; t; t = t[-1].pLink) ++chained;
  EXPECT_EQ(chained, 105);
  // Each table with its leading entry, one behind the other: the root has
  // 2^7 entries, not more.
  size_t entries = Decoder.pPoolNext - reinterpret_cast<uint8_t *>(Decoder.pPoolFirst + 1);
  EXPECT_EQ(entries, ((128 + 1) + 76 * (2 + 1) + 28 * (4 + 1)) * sizeof(HuffmanEntry));
  FreeHuffmanTable(table);
  EXPECT_EQ(Decoder.PoolRefCount, 0u);
  EXPECT_EQ(Decoder.pPoolFirst, nullptr);
}

TEST_F(Huffman, FixedDistanceCodeIsIncomplete) {
  EXPECT_EQ(Build(std::vector<uint32_t>(30, 5), 5, 0), INFLATE_INCOMPLETE);
  EXPECT_EQ(bits, 5u);
  EXPECT_EQ(Decoder.PoolRefCount, 1u);
  // Codes 11110 and 11111 (symbols 30 and 31), read first bit first.
  EXPECT_EQ(table[0b01111].Op, OP_INVALID);
  EXPECT_EQ(table[0b11111].Op, OP_INVALID);
  EXPECT_EQ(table[0b11111].Value, 1029);
  for (uint32_t i = 0; i < 32; ++i) {
    if (i != 0b01111 && i != 0b11111) {
      EXPECT_NE(table[i].Op, OP_INVALID) << i;
    }
  }
  FreeHuffmanTable(table);
}

TEST_F(Huffman, NoMemoryReleasesThisBuildsTables) {
  std::vector<uint32_t> lengths(288);
  for (uint32_t s = 0; s < 288; ++s) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
  host::FailAllocAfter(0);
  EXPECT_EQ(Build(lengths, 7), INFLATE_NO_MEMORY);
  EXPECT_EQ(table, reinterpret_cast<HuffmanEntry *>(1));  // no root: not written
  EXPECT_EQ(Decoder.PoolRefCount, 1u);                    // the failed request still counts
  PoolRelease();
  // The root fits in the rest of the current block, the first sub-table
  // needs a new one, which the system refuses: the root goes back.
  const uint32_t E = sizeof(HuffmanEntry);
  ASSERT_NE(PoolAlloc(POOL_BLOCK_SIZE - sizeof(PoolBlockHeader) - 129 * E - 2 * E), nullptr);
  int live = host::LiveBlocks();
  host::FailAllocAfter(0);
  EXPECT_EQ(Build(lengths, 7), INFLATE_NO_MEMORY);
  EXPECT_NE(table, reinterpret_cast<HuffmanEntry *>(1));  // the root was had: written
  EXPECT_EQ(Decoder.PoolRefCount, 2u);                    // the first request and the failed one
  EXPECT_EQ(host::LiveBlocks(), live);
  PoolRelease();
  PoolRelease();
  EXPECT_EQ(host::LiveBlocks(), live - 1);
}

TEST_F(Huffman, OversizedRootIsRefusedNotOverrun) {
  // Twelve-bit codes only: an incomplete code whose root needs 4,097
  // entries, more than any pool block holds.
  std::vector<uint32_t> lengths(30, 12);
  EXPECT_EQ(Build(lengths, 6, 0), INFLATE_NO_MEMORY);
  EXPECT_EQ(bits, 12u);
  EXPECT_EQ(Decoder.PoolRefCount, 1u);
  EXPECT_EQ(Decoder.pPoolFirst, nullptr);
  PoolRelease();
  EXPECT_EQ(PoolAlloc(POOL_BLOCK_SIZE), nullptr);
  EXPECT_EQ(Decoder.PoolRefCount, 1u);
  PoolRelease();
}

TEST_F(Huffman, PoolCarvesBlocksAndReleasesAllAtZero) {
  uint8_t *a = static_cast<uint8_t *>(PoolAlloc(100));
  ASSERT_NE(a, nullptr);
  PoolBlockHeader *first = Decoder.pPoolFirst;
  EXPECT_EQ(a, reinterpret_cast<uint8_t *>(first + 1));
  uint8_t *b = static_cast<uint8_t *>(PoolAlloc(200));
  EXPECT_EQ(b, a + 100);
  // Exactly the rest of the block: strictly greater fails, a new block.
  uint32_t rest =
      uint32_t(reinterpret_cast<uint8_t *>(first) + POOL_BLOCK_SIZE - Decoder.pPoolNext);
  uint8_t *c = static_cast<uint8_t *>(PoolAlloc(rest));
  EXPECT_NE(Decoder.pPoolBlock, first);
  EXPECT_EQ(first->pNext, Decoder.pPoolBlock);
  EXPECT_EQ(c, reinterpret_cast<uint8_t *>(Decoder.pPoolBlock + 1));
  memset(c, 0xAB, rest);
  EXPECT_EQ(Decoder.PoolRefCount, 3u);
  int live = host::LiveBlocks();
  PoolRelease();
  PoolRelease();
  EXPECT_EQ(host::LiveBlocks(), live);
  PoolRelease();
  EXPECT_EQ(host::LiveBlocks(), live - 2);
  EXPECT_EQ(Decoder.pPoolFirst, nullptr);
  EXPECT_EQ(Decoder.pPoolBlock, nullptr);
  EXPECT_EQ(Decoder.pPoolNext, nullptr);
  EXPECT_EQ(Decoder.PoolRefCount, 0u);
  FreeHuffmanTable(nullptr);
  EXPECT_EQ(Decoder.PoolRefCount, 0u);
  ASSERT_NE(PoolAlloc(8), nullptr);  // a new first block
  EXPECT_NE(Decoder.pPoolFirst, nullptr);
  PoolRelease();
}

// A random complete code: split random leaves of a binary tree.
std::vector<uint32_t> RandomCompleteLengths(std::mt19937 &rng, uint32_t count, uint32_t symbols,
                                            uint32_t maxLength) {
  std::vector<uint32_t> leaves{0};
  while (leaves.size() < symbols) {
    size_t i = rng() % leaves.size();
    if (leaves[i] >= maxLength) continue;
    uint32_t d = ++leaves[i];
    leaves.push_back(d);
  }
  std::vector<uint32_t> lengths(count, 0);
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < count; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (size_t i = 0; i < leaves.size(); ++i) lengths[order[i]] = leaves[i];
  return lengths;
}

// Walks `stream` (first bit in bit 0) through the tables; returns the entry
// and the number of bits the walk consumed.
const HuffmanEntry *Walk(const HuffmanEntry *t, uint32_t bits, uint64_t stream, uint32_t &used) {
  const HuffmanEntry *e = t + (stream & ((1u << bits) - 1));
  used = 0;
  while (e->Op > OP_LITERAL && e->Op != OP_INVALID) {
    used += e->Bits;
    stream >>= e->Bits;
    uint32_t n = e->Op - OP_LITERAL;
    e = e->pLink + (stream & ((1u << n) - 1));
  }
  used += e->Bits;
  return e;
}

uint64_t Reverse(uint32_t code, uint32_t length) {
  uint64_t r = 0;
  for (uint32_t i = 0; i < length; ++i) r |= uint64_t(code >> (length - 1 - i) & 1) << i;
  return r;
}

TEST_F(Huffman, EveryCodeOfRandomCodesDecodes) {
  std::mt19937 rng(2024);
  const struct {
    uint32_t count, simple, wanted, maxLength;
  } kinds[] = {{288, 257, 9, 15}, {288, 257, 7, 15}, {30, 0, 6, 15},
               {30, 0, 5, 15},    {19, 19, 7, 7},    {286, 257, 9, 15}};
  for (int round = 0; round < 300; ++round) {
    auto k = kinds[round % 6];
    uint32_t symbols = 1 + rng() % k.count;
    if (symbols == 1) symbols = 2;
    std::vector<uint32_t> lengths = RandomCompleteLengths(rng, k.count, symbols, k.maxLength);
    bool incomplete = round % 3 == 0;
    if (incomplete) {  // drop a code: incomplete (or a single 1-bit code)
      for (uint32_t &l : lengths)
        if (l) {
          l = 0;
          break;
        }
    }
    uint32_t longest = *std::max_element(lengths.begin(), lengths.end());
    int32_t r = Build(lengths, k.wanted, k.simple);
    ASSERT_EQ(r, incomplete && longest > 1 ? INFLATE_INCOMPLETE : INFLATE_OK) << round;
    std::vector<uint32_t> codes = CanonicalCodes(lengths);
    for (uint32_t s = 0; s < k.count; ++s) {
      if (!lengths[s]) continue;
      uint64_t stream = Reverse(codes[s], lengths[s]) | (uint64_t(rng()) << lengths[s]);
      uint32_t used;
      const HuffmanEntry *e = Walk(table, bits, stream, used);
      ASSERT_EQ(used, lengths[s]) << "round " << round << " symbol " << s;
      if (s < k.simple) {
        ASSERT_EQ(e->Value, s);
        ASSERT_EQ(e->Op, s < 256 ? OP_LITERAL : OP_END_OF_BLOCK);
      } else {
        ASSERT_EQ(e->Value, ownBases[s - k.simple]);
        ASSERT_EQ(e->Op, ownExtras[s - k.simple]);
      }
    }
    if (incomplete && longest <= 12) {  // every unused pattern is marked invalid
      uint32_t unused = 0;
      for (uint32_t p = 0; p < (1u << longest); ++p) {
        uint32_t used;
        const HuffmanEntry *e = Walk(table, bits, p, used);
        if (e->Op == OP_INVALID) ++unused;
        ASSERT_LE(used, longest);
      }
      EXPECT_GT(unused, 0u) << round;
    }
    FreeHuffmanTable(table);
    ASSERT_EQ(Decoder.PoolRefCount, 0u);
  }
}

}  // namespace
