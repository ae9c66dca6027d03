// lzma.h - the LZMA payload decoder's chief header: the stream header, the
// decoder state, its results and the x86 branch filter.
//
// A payload stream is a 6-byte header and raw LZMA data:
//   byte 0     the filter applied before compression: 0 none, 1 x86 branches
//   byte 1     the model: (pb * 5 + lp) * 9 + lc, with lc + lp <= 4, pb <= 4
//   bytes 2-5  the dictionary size, little-endian, at most LZ_DICTIONARY_MAX
//   bytes 6-   the range-coded data, ending in the end-of-payload marker
//
// A chunked stream (byte 0's LZ_FLAG_CHUNKED set beside the filter; only
// with lp 0 and pb 0) is cut into chunks that were encoded side by side:
//   bytes 6-9  the chunk length: what every chunk but the last decodes to
//              (LE, not 0); the last decodes to 1 to that many bytes
//   then per chunk: its coded length (4 bytes LE, not 0), then that many
//              bytes of range-coded data ending in the end marker
// Each chunk starts a fresh range coder, fresh probabilities, state and
// distances; the window and the position run on from the chunk before, so
// a chunk's matches reach back into the bytes before it (the encoder had
// them as its preset dictionary).  With pb 0 and lp 0 no coder depends on
// the position, so the encoder's count of bytes (its preset dictionary's
// length on) and ours cannot disagree.  The x86 filter is one filter over
// the whole decoded stream, across the chunks' edges.
//
// Freestanding: no C library, no exceptions, no allocation.  The caller
// gives the window (the dictionary's memory) and a sink for the decoded
// bytes, and feeds the stream in chunks of any size; the decoder never
// reads or writes outside the buffers it is given, and never passes more
// than the output limit to the sink.
#ifndef TARN_LZMA_H
#define TARN_LZMA_H

#include <stdint.h>

enum LzmaResult : int32_t {
  LZ_OK = 0,          // the chunk is taken; more input is wanted
  LZ_DONE = 1,        // the end marker was read and the stream is complete
  LZ_BAD_DATA = -1,   // the stream breaks a rule of the format, is truncated,
                        // runs past the output limit or has bytes after its end
  LZ_BAD_WRITE = -2,  // the sink refused bytes
  LZ_NO_ROOM = -3     // the header asks for more window than was given
};

enum : uint32_t {
  LZ_HEADER_SIZE = 6,
  LZ_FILTER_NONE = 0,
  LZ_FILTER_X86 = 1,
  LZ_FILTER_MASK = 0x7F,             // byte 0's filter bits
  LZ_FLAG_CHUNKED = 0x80,            // byte 0: the stream is chunked
  LZ_FIELD_SIZE = 4,                 // a chunked stream's lengths
  LZ_DICTIONARY_MIN = 4096,          // smaller sizes in a header are taken as this
  LZ_DICTIONARY_MAX = 64u << 20,     // the largest dictionary a stream may ask for
  LZ_LITERAL_CODERS_MAX = 16,        // 1 << (lc + lp)
  LZ_INPUT_MARGIN = 64,              // input held back so that a packet never runs dry
  LZ_FILTER_STAGE = 4096             // the x86 filter's own buffer
};

// The x86 branch filter's state between chunks.  The filter turns the
// operands of E8 (call) and E9 (jump) opcodes from absolute targets back
// into relative ones (see x86.cpp).
struct X86Filter {
  uint32_t position;    // stream offset of the next byte to look at
  uint32_t lastOpcode;  // stream offset of the last E8/E9 byte seen
  uint32_t recent;      // which of the bytes before it were unconverted opcodes
};

// The length coder of matches and of repeated matches.
struct LzmaLengthModel {
  uint16_t choice;
  uint16_t choice2;
  uint16_t low[16][8];   // lengths 2-9, per position state
  uint16_t mid[16][8];   // lengths 10-17
  uint16_t high[256];    // lengths 18-273
};

// The adaptive probabilities, 11-bit, all starting at one half.
struct LzmaModel {
  uint16_t isMatch[12][16];
  uint16_t isRep[12];
  uint16_t isRepG0[12];
  uint16_t isRepG1[12];
  uint16_t isRepG2[12];
  uint16_t isRep0Long[12][16];
  uint16_t slot[4][64];          // distance slots, by length state
  uint16_t special[115];         // the reverse bit trees of slots 4-13
  uint16_t align[16];            // the low 4 bits of far distances
  LzmaLengthModel matchLength;
  LzmaLengthModel repLength;
  uint16_t literal[LZ_LITERAL_CODERS_MAX][0x300];
};

// Writes decoded bytes; false stops the decoder (LZ_BAD_WRITE).
typedef bool (*LzmaSink)(void *pSinkContext, const uint8_t *pData, uint32_t count);

struct LzmaDecoder {
  // The caller's side
  uint8_t *pWindow;        // the dictionary's memory
  uint32_t windowSize;
  uint32_t outputLimit;    // the most bytes the stream may decode to
  LzmaSink sink;
  void *pSinkContext;
  // The stream header
  uint8_t header[LZ_HEADER_SIZE];
  uint32_t headerCount;    // header bytes read so far
  uint32_t lc, lpMask, pbMask;
  uint32_t dictionary;     // the header's size, raised to LZ_DICTIONARY_MIN
  // The range decoder
  uint32_t range, code;
  bool started;            // its five opening bytes are read
  const uint8_t *pNext;    // input of the call under way
  const uint8_t *pLimit;
  bool overrun;            // a byte was wanted past pLimit
  // The model
  uint32_t state;          // 0-6 after a literal, 7-11 after a match
  uint32_t rep[4];         // the last four distances, less one
  LzmaModel model;
  // The window
  uint32_t windowPos;      // where the next byte goes
  uint32_t flushed;        // window bytes before this one are passed on
  uint32_t total;          // bytes decoded so far
  bool done;               // the end marker was read
  LzmaResult fault;        // a result that ended the stream (sticky)
  // Input not yet decoded (less than LZ_INPUT_MARGIN between calls)
  uint8_t pending[2 * LZ_INPUT_MARGIN];
  uint32_t pendingCount;
  // The x86 filter: its stage holds window bytes while they are converted
  X86Filter filter;
  uint8_t stage[LZ_FILTER_STAGE];
  uint32_t stageCount;
  // A chunked stream's framing (outside the packet loop, which sees only
  // outputLimit, held to the chunk under way)
  bool chunked;
  bool inChunk;            // its coded bytes are being fed
  bool ended;              // the last chunk is complete and nothing follows
  uint32_t streamLimit;    // the caller's output limit
  uint32_t chunkSize;      // the stream's chunk length (0: not read yet)
  uint32_t chunkCount;     // chunks begun
  uint32_t chunkStart;     // `total` when the chunk under way began
  uint32_t chunkLeft;      // its coded bytes not yet fed
  uint8_t field[LZ_FIELD_SIZE];  // a length being read
  uint32_t fieldCount;
};

// The dictionary a header asks for (raised to LZ_DICTIONARY_MIN); 0 when
// the header is not one this decoder takes (unknown filter, model out of
// range, dictionary past LZ_DICTIONARY_MAX, a flag unknown, or a chunked
// stream with lp or pb).
uint32_t LzmaHeaderDictionary(const uint8_t *pHeader);
// The window a stream needs when it decodes to at most outputLimit bytes.
uint32_t LzmaWindowNeeded(uint32_t dictionary, uint32_t outputLimit);
// Makes the decoder ready for a stream.  The window must stay in place
// until the stream is done; it needs LzmaWindowNeeded bytes (checked when
// the header arrives: LZ_NO_ROOM).
void LzmaInit(LzmaDecoder *pDecoder, uint8_t *pWindow, uint32_t windowSize, uint32_t outputLimit,
              LzmaSink sink, void *pSinkContext);
// Takes the next chunk of the stream (any size, 0 included) and passes on
// what it decodes.  LZ_OK while more is wanted; LZ_DONE when the end
// marker has come (the bytes after it, if any, make it LZ_BAD_DATA).
LzmaResult LzmaFeed(LzmaDecoder *pDecoder, const uint8_t *pData, uint32_t count);
// The stream has no more bytes: decodes what is held back.  LZ_DONE
// only when the stream ended with its marker and nothing after it.
LzmaResult LzmaFinish(LzmaDecoder *pDecoder);

// Converts count bytes in place, from the filter's position on, and
// returns how many are final; the rest (fewer than 5) wait for the bytes
// after them, or stay as they are at the end of the stream.
uint32_t X86Decode(X86Filter *pFilter, uint8_t *pData, uint32_t count);

#endif
