// codes.cpp - the loop that turns literal/length and distance codes into
// bytes in the sliding window (RFC 1951, 3.2.5).
#include <stddef.h>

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

// The fast loop's limits.  Input: one symbol takes at most 48 bits (a
// 15-bit code, 5 extra bits, a 15-bit distance code and 13 extra bits),
// and the byte reader would look at most 16 bits past a lookup's start, so
// with 16 bytes in hand neither loop reaches the end of the buffer: every
// refill, and every DiskPrompt, stays with the byte reader, at the same
// symbol.  Word loads may read up to a word past the bytes used, which the
// input buffer's 64 unused bytes make safe.  Window: a symbol writes at most
// 258 bytes, so below this position no symbol reaches the window's end and
// no flush (and no callback) can happen inside the loop.  Cancel and the
// fault flag therefore cannot change while it runs.
constexpr uint32_t MAX_CODE_BITS = 15;            // the longest Huffman code
constexpr uint32_t MAX_LENGTH_EXTRA_BITS = 5;     // length codes 281..284
constexpr uint32_t MAX_DISTANCE_EXTRA_BITS = 13;  // distance codes 28 and 29
constexpr uint32_t MAX_SYMBOL_BITS =
    2 * MAX_CODE_BITS + MAX_LENGTH_EXTRA_BITS + MAX_DISTANCE_EXTRA_BITS;
constexpr uint32_t MAX_LOOKAHEAD_BITS = 16;  // the most NeedBits asks for
constexpr uint32_t MAX_MATCH_LENGTH = 258;
constexpr uint32_t FAST_INPUT_MARGIN = 16;
constexpr uint32_t FAST_WINDOW_LIMIT = WINDOW_SIZE - MAX_MATCH_LENGTH;

// The bit buffer of the fast loop: a machine word, filled from the input
// buffer a word at a time.
using BitWord = uintptr_t;
constexpr uint32_t WORD_BITS = 8 * sizeof(BitWord);

// The margin holds a symbol and the byte reader's look-ahead, together with
// the bytes a top-up takes into the bit buffer ahead of their use (a word
// less one byte); a word load at the last byte so taken stays inside the
// input buffer's unused tail.
static_assert(8 * FAST_INPUT_MARGIN >= MAX_SYMBOL_BITS + MAX_LOOKAHEAD_BITS + WORD_BITS - 8,
              "the fast loop's input margin");
static_assert(sizeof(BitWord) <= INPUT_BLOCK_SIZE - INPUT_CHUNK, "word loads past the data");
// A symbol started below the limit ends inside the window; the short-copy
// moves' 32 bytes past it stay inside the window's block.
static_assert(FAST_WINDOW_LIMIT + MAX_MATCH_LENGTH <= WINDOW_SIZE &&
                  FAST_WINDOW_LIMIT + MAX_MATCH_LENGTH + 32 <= WINDOW_BLOCK_SIZE,
              "the fast loop's window limit");

enum FastResult { FAST_SLOW_PATH, FAST_END_OF_BLOCK, FAST_BAD_DATA };

// The fast loop's bit reader: the buffer, its count and the next byte of
// the input buffer to load.
struct FastBits {
  BitWord buf;
  uint32_t count;
  const uint8_t *in;
};

// A 64-bit buffer holds a whole symbol after one refill; a 32-bit one is
// topped up before each part of a symbol only when it holds fewer bits
// than that part may take (15 for a code, else its extra bits).
constexpr bool WIDE = WORD_BITS >= 64;

// Tops the buffer up to at least WORD_BITS - 8 bits with one load when it
// holds fewer than `need`.  The bits loaded above the count are the
// stream's next bits, loaded again at the same place by the next refill, so
// they are never wrong; they are cleared when the loop ends.
// The count stays below WORD_BITS, so a need of WORD_BITS always refills.
inline void TopUp(FastBits &b, uint32_t need) {
  if (!(WIDE && need == WORD_BITS) && b.count >= need) return;
  b.buf |= LoadWord(b.in) << b.count;
  b.in += (WORD_BITS - 1 - b.count) >> 3;
  b.count |= WORD_BITS - 8;
}

// The next n bits (n at most 13, and held).
inline uint32_t TakeFast(FastBits &b, uint32_t n) {
  uint32_t value = static_cast<uint32_t>(b.buf & ((1u << n) - 1));
  b.buf >>= n;
  b.count -= n;
  return value;
}

// Drops a code of `bits` bits and returns the `extra` bits that follow it,
// all held.
inline uint32_t TakeSplit(FastBits &b, uint32_t bits, uint32_t extra) {
  uint32_t value = static_cast<uint32_t>(b.buf >> bits & ((1u << extra) - 1));
  b.buf >>= bits + extra;
  b.count -= bits + extra;
  return value;
}

// Bits, Op and Value of an entry in one load.  In the stub's layout Value
// takes bits 0..15, Bits 16..23 and Op 24..31; in the host's Bits takes
// 0..7, Op 8..15 and Value 16..31, and the bit buffer is shifted by the
// word itself: Bits is below 32, so the count's low five (or six) bits are
// Bits, and x86 shifts look at no more (the mask costs no instruction).
constexpr bool BITS_FIRST = offsetof(HuffmanEntry, Bits) < offsetof(HuffmanEntry, Value);
static_assert(BITS_FIRST ? offsetof(HuffmanEntry, Op) == offsetof(HuffmanEntry, Bits) + 1 &&
                               offsetof(HuffmanEntry, Value) == offsetof(HuffmanEntry, Bits) + 2
                         : offsetof(HuffmanEntry, Bits) == offsetof(HuffmanEntry, Value) + 2 &&
                               offsetof(HuffmanEntry, Op) == offsetof(HuffmanEntry, Value) + 3,
              "the three fields are read as one word");
inline uint32_t EntryFields(const HuffmanEntry *e) {
  return Load32(reinterpret_cast<const uint8_t *>(e) +
                (BITS_FIRST ? offsetof(HuffmanEntry, Bits) : offsetof(HuffmanEntry, Value)));
}
inline uint32_t FieldOp(uint32_t f) { return BITS_FIRST ? f >> 8 & 0xFF : f >> 24; }
inline uint32_t FieldBits(uint32_t f) { return BITS_FIRST ? f & (WORD_BITS - 1) : f >> 16 & 0xFF; }
inline uint32_t FieldValue(uint32_t f) { return BITS_FIRST ? f >> 16 : f & 0xFFFF; }

// Walks a code's tables from the root entry and drops the code's bits;
// returns the final entry's fields, or an Op of OP_INVALID for a pattern no
// symbol has.
inline uint32_t DecodeFastEntry(FastBits &b, const HuffmanEntry *e) {
  uint32_t f = EntryFields(e);
  while (FieldOp(f) > OP_LITERAL) {
    if (FieldOp(f) == OP_INVALID) return f;
    b.buf >>= FieldBits(f);
    b.count -= FieldBits(f);
    e = e->pLink + (b.buf & ((BitWord(1) << (FieldOp(f) - OP_LITERAL)) - 1));
    f = EntryFields(e);
  }
  b.buf >>= FieldBits(f);
  b.count -= FieldBits(f);
  return f;
}

// Decodes symbols while the limits above hold, on the caller's working
// copies.  At its end the whole bytes still in the bit buffer go back to
// the input buffer (as far as they came from it), so that the byte reader
// continues exactly where its own look-ahead would stand.
//   Entry: pos < FAST_WINDOW_LIMIT, Decoder.InPos + FAST_INPUT_MARGIN <=
//   Decoder.InCount, bitBuf and bitCount the byte reader's (bits above the
//   count zero).
//   Exit: FAST_END_OF_BLOCK past an end code, FAST_BAD_DATA at an invalid
//   code, FAST_SLOW_PATH when a limit was reached; pos, bitBuf, bitCount
//   and Decoder.InPos stand where the byte reader takes the next symbol.
//   No refill, flush or callback has run, so Cancel and Fault are as they
//   were.
// On x86-64 hosts a second copy for processors with BMI2 (shifts by a
// register count without the CL dance), picked by the loader: of the fast
// loop itself (a copy of InflateCodes alone left the loop, called out of
// line, in its default copy) and of InflateCodes.  Only BMI2: a Haswell
// copy also took other code generation, and the bitmap streams (match
// copies) ran about 8% slower with it; inlining the loop into InflateCodes
// cost them 20%.
#if defined(__x86_64__) && !defined(TARN_STUB) && !defined(__clang__)
#define TARN_BMI2_CLONE __attribute__((target_clones("default", "bmi2")))
#else
#define TARN_BMI2_CLONE
#endif
TARN_BMI2_CLONE FastResult DecodeFast(const HuffmanEntry *pLit, uint32_t litBits, const HuffmanEntry *pDist,
                      uint32_t distBits, uint32_t &pos, uint32_t &bitBuf, uint32_t &bitCount) {
  const uint8_t *pInBuf = Decoder.pInBuf;
  const uint8_t *inLimit = pInBuf + Decoder.InCount - FAST_INPUT_MARGIN;
  uint8_t *pWindow = Decoder.pWindow;
  const BitWord litMask = (BitWord(1) << litBits) - 1, distMask = (BitWord(1) << distBits) - 1;
  FastBits b = {bitBuf, bitCount, pInBuf + Decoder.InPos};
  uint32_t p = pos;
  FastResult result = FAST_SLOW_PATH;

  while (b.in <= inLimit && p < FAST_WINDOW_LIMIT) {
    TopUp(b, WIDE ? WORD_BITS : 15);
    const HuffmanEntry *e = pLit + (b.buf & litMask);
    uint32_t f = EntryFields(e);
    if (FieldOp(f) == OP_LITERAL) {
      // A literal the root resolves, the commonest symbol.
      b.buf >>= FieldBits(f);
      b.count -= FieldBits(f);
      pWindow[p++] = static_cast<uint8_t>(FieldValue(f));
      // A 64-bit buffer still holds at least 41 bits: enough for a second
      // such literal without a refill.  (The window limit allows it: p was
      // below it before the first.)
      if (WIDE) {
        f = EntryFields(pLit + (b.buf & litMask));
        if (FieldOp(f) == OP_LITERAL) {
          b.buf >>= FieldBits(f);
          b.count -= FieldBits(f);
          pWindow[p++] = static_cast<uint8_t>(FieldValue(f));
        }
      }
      continue;
    }
    uint32_t op = FieldOp(f), length;
    if (WIDE && op < OP_END_OF_BLOCK) {
      // A length the root resolves: its code and extra bits in one shift.
      length = FieldValue(f) + TakeSplit(b, FieldBits(f), op);
    } else {
      f = DecodeFastEntry(b, e);
      op = FieldOp(f);
      if (op == OP_LITERAL) {
        pWindow[p++] = static_cast<uint8_t>(FieldValue(f));
        continue;
      }
      if (op == OP_INVALID) {
        result = FAST_BAD_DATA;  // invalid literal/length code
        break;
      }
      if (op == OP_END_OF_BLOCK) {
        result = FAST_END_OF_BLOCK;
        break;
      }
      if (!WIDE) TopUp(b, op);
      length = FieldValue(f) + TakeFast(b, op);
    }
    if (!pDist) {
      result = FAST_BAD_DATA;  // a length, but the distance code has no codes
      break;
    }
    if (!WIDE) TopUp(b, 15);
    e = pDist + (b.buf & distMask);
    f = EntryFields(e);
    op = FieldOp(f);
    uint32_t distance;
    if (WIDE && op < OP_END_OF_BLOCK) {
      distance = FieldValue(f) + TakeSplit(b, FieldBits(f), op);
    } else {
      f = DecodeFastEntry(b, e);
      op = FieldOp(f);
      if (op == OP_INVALID) {
        result = FAST_BAD_DATA;  // invalid distance code
        break;
      }
      if (!WIDE) TopUp(b, op);
      distance = FieldValue(f) + TakeFast(b, op);
    }

    // The source may lie behind the window's start: it then continues from
    // the window's end (the bytes 32,768 back), as in the byte loop.
    uint32_t source = (p - distance) & (WINDOW_SIZE - 1);
    uint8_t *d = pWindow + p;
    const uint8_t *s = pWindow + source;
    p += length;
    uint32_t behind = static_cast<uint32_t>(d - s);  // huge when the source is ahead
    if (source + length <= WINDOW_SIZE) {
      if (!SMALL_CODE && sizeof(BitWord) == 8 && length <= 32 && behind >= length &&
          behind < WINDOW_SIZE) {
        // A short copy that does not overlap itself, on x86-64: 32 bytes
        // in two 16-byte moves without a branch on the length.  The moves
        // run past the copy's end into window bytes that later matches may
        // still read, so those 32 bytes are saved first and put back (the
        // window's unused second half holds the part past its end).
        typedef uint8_t __attribute__((vector_size(16), aligned(1), may_alias)) Bytes16;
        Bytes16 *pd = reinterpret_cast<Bytes16 *>(d),
                *pKeep = reinterpret_cast<Bytes16 *>(d + length);
        const Bytes16 *ps = reinterpret_cast<const Bytes16 *>(s);
        Bytes16 a = ps[0], b2 = ps[1], keep0 = pKeep[0], keep1 = pKeep[1];
        pd[0] = a;
        pd[1] = b2;
        pKeep[0] = keep0;
        pKeep[1] = keep1;
        continue;
      }
      if (behind >= sizeof(BitWord) && 0u - behind >= sizeof(BitWord)) {
        CopyForward(d, s, length);
        continue;
      }
      if (!SMALL_CODE && behind && behind < sizeof(BitWord)) {
        // Closer than a word behind: the copy repeats the last `behind`
        // bytes.  Once a word's worth of them is written byte by byte, the
        // same pattern stands a multiple of `behind` back, and the rest is
        // copied from there by words.  That multiple is also one of the word
        // size, so each load takes exactly the bytes of one earlier store:
        // a load that straddles two recent stores waits for both to reach
        // the cache (measured: 30% of the time on the bitmap streams when
        // the source stood 9 bytes back).
        uint32_t period = behind;
        while (period % sizeof(BitWord)) period += behind;
        uint32_t n = length < period ? length : period;
        length -= n;
        do *d++ = *s++;
        while (--n);
        if (length) CopyForward(d, d - period, length);
        continue;
      }
    }
    // The rest byte by byte: a source that runs over the window's end and
    // wraps, one just ahead (a distance within a word of 32,768, or 32,768
    // itself, where each byte is its own source), or (in the stub) one
    // closer than a word behind.
    do {
      *d++ = pWindow[source];
      source = (source + 1) & (WINDOW_SIZE - 1);
    } while (--length);
  }

  // Give back the whole bytes not used, as far as they came from this
  // buffer (a few bits may still stem from the chunk before a refill).
  uint32_t back = b.count >> 3, taken = static_cast<uint32_t>(b.in - pInBuf);
  if (back > taken) back = taken;
  b.count -= 8 * back;
  Decoder.InPos = taken - back;
  bitBuf = static_cast<uint32_t>(b.buf & ((BitWord(1) << b.count) - 1));
  bitCount = b.count;
  pos = p;
  return result;
}

}  // namespace

TARN_BMI2_CLONE int32_t InflateCodes(const HuffmanEntry *pLit, uint32_t litBits,
                                     const HuffmanEntry *pDist, uint32_t distBits) {
  uint32_t pos = Decoder.WindowPos, bitBuf = Decoder.BitBuf, bitCount = Decoder.BitCount;
  uint8_t *pWindow = Decoder.pWindow;
  for (;;) {
    if (DecodingStopped()) return INFLATE_STOPPED;
    if (FAST_INFLATE && pos < FAST_WINDOW_LIMIT &&
        Decoder.InPos + FAST_INPUT_MARGIN <= Decoder.InCount) {
      FastResult r = DecodeFast(pLit, litBits, pDist, distBits, pos, bitBuf, bitCount);
      if (r == FAST_BAD_DATA) return INFLATE_BAD_DATA;
      if (r == FAST_END_OF_BLOCK) break;
      // A limit was reached and no callback ran, so Cancel is as it was:
      // the byte reader takes the next symbol.
    }
    const HuffmanEntry *e = DecodeEntry(pLit, litBits, bitBuf, bitCount);
    if (!e) return INFLATE_BAD_DATA;  // invalid literal/length code (286, 287, unused pattern)
    uint32_t op = e->Op;
    if (op == OP_LITERAL) {
      pWindow[pos] = static_cast<uint8_t>(e->Value);
      if (++pos == WINDOW_SIZE) pos = FlushFullWindow();
      continue;
    }
    if (op == OP_END_OF_BLOCK) break;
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
  // The end of the block.
  Decoder.WindowPos = pos;
  Decoder.BitBuf = bitBuf;
  Decoder.BitCount = bitCount;
  return INFLATE_OK;
}
