// inflate.h - the decompressor's chief header: the one DecoderState, the
// lookup-table entry, the result codes and every routine of the Deflate
// decoder (RFC 1951), from the input buffer to whole members.
//
// The decoder serves one member at a time on the process's only thread.
// It reaches the platform only through the file and moveable-memory calls
// of the seam (_lread, _llseek, GlobalAlloc, GlobalLock, GlobalUnlock,
// GlobalFree) and StubContext's FileWrite, UpdateScreen and Cancel.
#ifndef TARN_INFLATE_H
#define TARN_INFLATE_H

#include <stdint.h>

#include "launcher/stub_context.h"

// The inner loops come in two shapes.  The default is the fast one: a
// sliced CRC, stored bytes copied in runs, and a symbol loop on a wide bit
// buffer while enough input and window room are at hand.  Building with
// TARN_INFLATE_WRITTEN_SHAPE=1 gives the plain shape (one byte or symbol at
// a time through NeedBits), which the equivalence test runs beside the fast
// one to show that every result and callback stays the same.
#if defined(TARN_INFLATE_WRITTEN_SHAPE) && TARN_INFLATE_WRITTEN_SHAPE
constexpr bool FAST_INFLATE = false;
#else
constexpr bool FAST_INFLATE = true;
#endif
// The stub gives up a few special cases of the fast shape for size.
#ifdef TARN_STUB
constexpr bool SMALL_CODE = true;
#else
constexpr bool SMALL_CODE = false;
#endif

// Results of the table builder and the block decoders; a non-zero result
// ends the member.  Three values, one name for each reason: the callers and
// the tests tell the reasons that share a value apart by where they arise.
enum InflateResult : int32_t {
  INFLATE_OK = 0,
  INFLATE_BAD_DATA = -1,        // the stream breaks a rule of the format
  INFLATE_STOPPED = -1,         // Cancel set, or Fault (input ran out, memory sink full)
  INFLATE_INCOMPLETE = -1,      // (table builder) the code leaves bit patterns unused
  INFLATE_NO_MEMORY = -2,       // no memory for the tables
  INFLATE_BLOCK_TYPE_3 = -2,    // block type 3, which is reserved
  INFLATE_OVERSUBSCRIBED = -3   // code lengths over-subscribe their code space
};
// RefillInput's result when no byte can be had.
constexpr int32_t INPUT_END = -1;

enum : uint32_t {
  WINDOW_SIZE = 32768,        // the sliding window the block decoders use
  WINDOW_BLOCK_SIZE = 65536,  // what is allocated for it
  INPUT_CHUNK = 32768,        // the most one refill reads
  INPUT_BLOCK_SIZE = 32832,   // the input buffer; its last 64 bytes stay unused
  CRC_SLICES = FAST_INFLATE ? SMALL_CODE ? 8 : 16 : 1,  // bytes the CRC takes a step
  CRC_TABLE_SIZE = CRC_SLICES * 1024,                   // 256 u32 entries a slice
  POOL_BLOCK_SIZE = 32752,                              // one table-pool block, header included
  MAX_FILLER_BYTES = 2  // look-ahead of a valid stream past its last byte
};

// One entry of a lookup table.
//   Op 0..13   length or distance code: Value is the base, Op extra bits follow
//   Op 15      end of block
//   Op 16      literal (code-length symbol in the code-length code): Value
//   Op 17..32  link: continue in pLink's table with the next Op - 16 bits
//   Op 255     invalid code: no symbol has this pattern
// Bits is what the entry accounts for at its own level; in a link it is
// the root's lookup bits.  Every table has one leading entry in front of
// it whose pLink chains the tables of one build, for FreeHuffmanTable.
// On the host Bits comes first: the fast loop reads Bits, Op and Value as
// one word and shifts the bit buffer by that word itself (the processor
// takes only the count's low bits), one step less on its longest chain.
struct HuffmanEntry {
  HuffmanEntry *pLink;
#ifdef TARN_STUB
  uint16_t Value;
  uint8_t Bits;
  uint8_t Op;
#else
  uint8_t Bits;
  uint8_t Op;
  uint16_t Value;
#endif
};
enum : uint8_t { OP_END_OF_BLOCK = 15, OP_LITERAL = 16, OP_INVALID = 255 };

// The header of each table-pool block; the tables follow it.
struct PoolBlockHeader {
  HGLOBAL hMem;
  PoolBlockHeader *pNext;  // next block of the chain, null for the last
};

// The decoder's one process-wide record.  All zero at process start (in
// the stub it then takes no file space); InitDecompressor sets the CRC
// register as after a reset.
struct DecoderState {
  // buffers (InitDecompressor), each a moveable block locked once
  HGLOBAL hWindow;
  uint8_t *pWindow;  // the sliding window; positions 0..32,767 are used
  HGLOBAL hInBuf;
  uint8_t *pInBuf;  // compressed bytes; a refill stores at most 32,768
  HGLOBAL hCrcTable;
  uint32_t *pCrcTable;  // the 256 entries of the reflected CRC-32; in the
                        // fast shape more sets of 256 follow for slicing

  // files and counts of the current member
  int32_t Remaining;  // member bytes not yet read from the file
  HFILE hInFile;      // the file refills read from
  HFILE hOutFile;     // the file sink's file

  // reading state, cleared by InflateMember in one sweep from InPos to
  // BitCount
  uint32_t InPos;        // next byte of pInBuf to hand out
  uint32_t InCount;      // valid bytes in pInBuf
  uint32_t FillerBytes;  // 0xFF bytes handed out since the input ran out
  uint32_t Fault;        // non-zero: read past the input's end, or the
                         // memory sink's bound was reached; the member is damaged
  uint32_t WindowPos;    // decoded bytes in the window not yet flushed
  uint32_t BitBuf;       // bit reader between blocks (the decoders work on
                         // copies): unconsumed bits, next bit in bit 0
  uint32_t BitCount;     // valid bits in BitBuf; the bits above are zero

  // CRC-32
  uint32_t MemberCrc;                  // finished CRC of the member's output flushed so far
  uint32_t CrcRegister;  // running register, before the final complement

  // table pool
  PoolBlockHeader *pPoolFirst;  // first block, null when the pool is empty
  PoolBlockHeader *pPoolBlock;  // the block requests are carved from (the last)
  uint8_t *pPoolNext;           // next free byte in pPoolBlock, null when empty
  uint32_t PoolRefCount;        // requests made and not yet released
};

extern DecoderState Decoder;

// Set by the launcher, outside StubContext.
extern DiskPromptProc pDiskPrompt;  // the runtime's DiskPrompt export, or null
// End of the caller's buffer for the memory sink, or null for no bound
// (the runtime's own memory members through pMemOut).  Output past it is
// not written and the member ends damaged.
extern uint8_t *pMemOutLimit;

// --- state (state.cpp) ---
// Allocates the window, the input buffer and the CRC table and fills the
// table.  Returns false, holding nothing, when the system gives no memory.
bool InitDecompressor();
// Releases the three buffers; harmless when they are not held.
void FreeDecompressor();
// A moveable block of `bytes` locked once: its address, or null (then
// *phMem is null too and nothing is held).
void *AllocLockedBlock(uint32_t bytes, HGLOBAL *phMem);
// Unlocks and frees a block from AllocLockedBlock; null does nothing.
void FreeLockedBlock(HGLOBAL hMem);

// --- input and bit reader (input.cpp) ---
// Reads the next chunk of the member's data, changing volume through
// pDiskPrompt when the file yields nothing.  Returns the chunk's first byte,
// or INPUT_END when no byte can be had.
int32_t RefillInput();
// Makes the caller's bit buffer hold at least n (<= 16) bits; past the
// input's end the bits are 1s (0xFF filler bytes).
void NeedBits(uint32_t n, uint32_t &bitBuf, uint32_t &bitCount);
// Discards the n lowest bits; the caller holds at least n.
inline void DumpBits(uint32_t n, uint32_t &bitBuf, uint32_t &bitCount) {
  bitBuf >>= n;
  bitCount -= n;
}
// The low n (0..16) bits of a bit buffer.
inline uint32_t LowBits(uint32_t bitBuf, uint32_t n) { return bitBuf & ((1u << n) - 1); }
// NeedBits n, the low n bits as the result, DumpBits n.
uint32_t TakeBits(uint32_t n, uint32_t &bitBuf, uint32_t &bitCount);

// Unaligned little-endian loads and stores (the stub's target and the host
// are x86); the compiler turns each into one move.
typedef uint32_t __attribute__((aligned(1), may_alias)) UnalignedU32;
typedef uintptr_t __attribute__((aligned(1), may_alias)) UnalignedWord;
inline uint32_t Load32(const uint8_t *p) { return *reinterpret_cast<const UnalignedU32 *>(p); }
inline uintptr_t LoadWord(const uint8_t *p) { return *reinterpret_cast<const UnalignedWord *>(p); }
inline void Store32(uint8_t *p, uint32_t v) { *reinterpret_cast<UnalignedU32 *>(p) = v; }
inline void StoreWord(uint8_t *p, uintptr_t v) { *reinterpret_cast<UnalignedWord *>(p) = v; }
// Copies n bytes between ranges that do not overlap: on the host with the
// C library's memcpy, in the stub (whose memcpy is a byte loop) with the
// string move, which is fast on current processors for long runs and takes
// a few bytes of code.
inline void CopyBlock(uint8_t *pDest, const uint8_t *pSource, uint32_t n) {
  if constexpr (!SMALL_CODE) {
    __builtin_memcpy(pDest, pSource, n);
    return;
  }
  uintptr_t words = n >> 2, rest = n & 3;
  asm volatile("rep movsl" : "+D"(pDest), "+S"(pSource), "+c"(words) : : "memory");
  asm volatile("rep movsb" : "+D"(pDest), "+S"(pSource), "+c"(rest) : : "memory");
}
// Copies n bytes forward a machine word at a time, exactly: nothing past
// pDest + n is written (the window's bytes after a copy are still needed).
// Correct when the ranges do not overlap or their starts are at least a
// machine word apart (either way round).
inline void CopyForward(uint8_t *pDest, const uint8_t *pSource, uint32_t n) {
  constexpr uint32_t W = sizeof(uintptr_t);
  if (n >= W) {
    // Whole words, then one last word that ends exactly at pDest + n and
    // rewrites part of the one before with the same bytes.
    for (uint32_t i = 0; i + W < n; i += W) StoreWord(pDest + i, LoadWord(pSource + i));
    StoreWord(pDest + n - W, LoadWord(pSource + n - W));
  } else if (W > 4 && n >= 4) {
    Store32(pDest, Load32(pSource));  // two that overlap, as above
    Store32(pDest + n - 4, Load32(pSource + n - 4));
  } else {
    while (n--) *pDest++ = *pSource++;
  }
}

// --- output and CRC-32 (output.cpp) ---
// Hands the window's first WindowPos bytes to the sink (file through
// FileWrite, or memory at pMemOut) and to the CRC; WindowPos becomes 0.
void FlushWindow();
// Flushes the full window (WindowPos = 32,768); returns the new position 0.
uint32_t FlushFullWindow();
// Null: resets the register and returns 0.  Else advances it over the
// bytes and returns the finished CRC-32 of everything since the reset.
extern "C" uint32_t WINAPI Crc32Update(const void *pData, uint32_t length);

// --- Huffman tables (huffman.cpp) and their pool (pool.cpp) ---
// Builds the lookup tables of a canonical code from `count` lengths (0..16
// each).  Symbols below simpleCount are literals (< 256) or the end of
// block (256); the others take Value from pBases and Op from the low byte
// of pExtras, at index symbol - simpleCount.  *pBits: in, the root's
// lookup bits wanted; out, those used (written even when over-subscribed).
// Returns INFLATE_OK (complete, empty or a longest code of 1 bit),
// INFLATE_INCOMPLETE (tables built, unused patterns invalid),
// INFLATE_NO_MEMORY (this call's tables released) or INFLATE_OVERSUBSCRIBED
// (nothing allocated).
int32_t BuildHuffmanTable(uint32_t count, uint32_t simpleCount, const uint32_t *pLengths,
                          const uint16_t *pBases, const uint16_t *pExtras, HuffmanEntry **ppTable,
                          uint32_t *pBits);
// Releases the tables of one build, given its root; null does nothing.
void FreeHuffmanTable(HuffmanEntry *pTable);
// Carves `size` bytes from the pool; null when the system gives no memory
// or the request cannot fit in a block.  Counts every request.
void *PoolAlloc(uint32_t size);
// Counts one request released; at 0 every block goes back to the system.
void PoolRelease();

// --- block decoders (blocks.cpp, codes.cpp) ---
// Decodes one block; *pLast receives 1 for the final block.
int32_t InflateBlock(uint32_t *pLast);
int32_t InflateStored();
int32_t InflateFixed();
int32_t InflateDynamic();
// Decodes literal/length and distance codes into the window up to the end
// of block.  pDist is null when the distance code has no codes.
int32_t InflateCodes(const HuffmanEntry *pLit, uint32_t litBits, const HuffmanEntry *pDist,
                     uint32_t distBits);
// True when the decoders must stop at their next symbol or stored byte.
inline bool DecodingStopped() { return Context.Cancel || Decoder.Fault; }

// --- members (member.cpp) ---
// Decodes one member of `count` bytes (framing included) from hIn (or, for
// -1, from hDataFile at ReadPos) to hOut or to pMemOut; *pCrc receives the
// stored CRC-32.  The outcome for the caller is in Cancel and ErrorCode.
extern "C" int32_t WINAPI InflateMember(HFILE hIn, HFILE hOut, uint32_t count, uint32_t *pCrc);

#endif
