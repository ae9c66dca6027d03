// decoder.cpp - the LZMA decoder: the range decoder, the literal, length and
// distance coders, the packet loop over the window, and the streaming of
// input chunks and output to the sink.
//
// A packet is one literal, one match or one repeated match.  Each bit it
// decodes takes at most one input byte (the range decoder renormalises by
// one byte after a bit), and the longest packet, a match with a 30-bit
// distance, decodes 1 + 1 + 10 + 6 + 26 + 4 = 48 bits.  A packet is
// therefore started only with LZ_INPUT_MARGIN bytes at hand, except when
// the stream has ended; the reader is bounds-checked all the same, and a
// byte wanted past the end makes the stream truncated.
#include "lzma/lzma.h"

static_assert(LZ_INPUT_MARGIN >= 48, "the longest packet reads 48 bytes");
static_assert(LZ_FILTER_STAGE > 8, "the filter stage holds the held-back bytes and more");

namespace {

constexpr uint32_t TOP = 1u << 24;  // renormalise below this range
constexpr uint32_t PROBABILITY_BITS = 11;
constexpr uint16_t HALF = 1u << (PROBABILITY_BITS - 1);
constexpr uint32_t MOVE_BITS = 5;
constexpr uint32_t END_MARKER = 0xFFFFFFFF;  // the distance (less one) of the end marker
constexpr uint32_t MIN_MATCH = 2;

// ---- The range decoder -------------------------------------------------

uint8_t NextByte(LzmaDecoder *d) {
  if (d->pNext < d->pLimit) return *d->pNext++;
  d->overrun = true;
  return 0;
}

void Normalize(LzmaDecoder *d) {
  if (d->range < TOP) {
    d->range <<= 8;
    d->code = d->code << 8 | NextByte(d);
  }
}

// One bit under an adaptive probability, which moves towards what it saw.
uint32_t DecodeBit(LzmaDecoder *d, uint16_t *pProbability) {
  uint32_t bound = (d->range >> PROBABILITY_BITS) * *pProbability;
  uint32_t bit;
  if (d->code < bound) {
    d->range = bound;
    *pProbability = static_cast<uint16_t>(*pProbability + (((1u << PROBABILITY_BITS) - *pProbability) >> MOVE_BITS));
    bit = 0;
  } else {
    d->range -= bound;
    d->code -= bound;
    *pProbability = static_cast<uint16_t>(*pProbability - (*pProbability >> MOVE_BITS));
    bit = 1;
  }
  Normalize(d);
  return bit;
}

// The range decoder's registers in locals, for runs of bits that need
// nothing else of the decoder (a literal's eight): the compiler keeps them
// in registers instead of storing them after each bit.  Each bit is taken
// without a branch on its value (literal bits are near even odds, and a
// mispredicted branch per bit cost more than the arithmetic; measured in
// runtime/README.md).  The input stays bounds-checked as NextByte's.
struct LocalCoder {
  uint32_t range, code;
  const uint8_t *pNext;
  const uint8_t *pLimit;
  bool overrun;

  explicit LocalCoder(const LzmaDecoder *d)
      : range(d->range), code(d->code), pNext(d->pNext), pLimit(d->pLimit), overrun(false) {}

  void Store(LzmaDecoder *d) const {
    d->range = range;
    d->code = code;
    d->pNext = pNext;
    if (overrun) d->overrun = true;
  }

  uint32_t Bit(uint16_t *pProbability) {
    uint32_t probability = *pProbability;
    uint32_t bound = (range >> PROBABILITY_BITS) * probability;
    uint32_t bit = code >= bound ? 1u : 0u;
    uint32_t mask = 0u - bit;  // all ones for a 1
    range = ((range - bound) & mask) | (bound & ~mask);
    code -= bound & mask;
    probability += (((1u << PROBABILITY_BITS) - probability) >> MOVE_BITS) & ~mask;
    probability -= (probability >> MOVE_BITS) & mask;
    *pProbability = static_cast<uint16_t>(probability);
    if (range < TOP) {
      range <<= 8;
      uint32_t next = 0;
      if (pNext < pLimit)
        next = *pNext++;
      else
        overrun = true;
      code = code << 8 | next;
    }
    return bit;
  }
};

// count bits of even odds, the highest first.
uint32_t DecodeDirect(LzmaDecoder *d, uint32_t count) {
  uint32_t value = 0;
  while (count--) {
    d->range >>= 1;
    uint32_t bit = d->code >= d->range ? 1 : 0;
    if (bit) d->code -= d->range;
    value = value << 1 | bit;
    Normalize(d);
  }
  return value;
}

// A bits-wide symbol from a bit tree (probs[1 .. 2^bits - 1]), highest bit first.
uint32_t DecodeTree(LzmaDecoder *d, uint16_t *probs, uint32_t bits) {
  uint32_t m = 1;
  for (uint32_t i = 0; i < bits; ++i) m = m << 1 | DecodeBit(d, &probs[m]);
  return m - (1u << bits);
}

// The same with the symbol's bits in the opposite order, lowest first.
uint32_t DecodeReverseTree(LzmaDecoder *d, uint16_t *probs, uint32_t bits) {
  uint32_t m = 1, value = 0;
  for (uint32_t i = 0; i < bits; ++i) {
    uint32_t bit = DecodeBit(d, &probs[m]);
    m = m << 1 | bit;
    value |= bit << i;
  }
  return value;
}

// ---- The window ----------------------------------------------------------

// Passes window bytes on, through the x86 filter when the stream has it.
// The filter works on a copy: the window must keep the bytes as the model
// sees them.
bool Emit(LzmaDecoder *d, const uint8_t *p, uint32_t count) {
  if ((d->header[0] & LZ_FILTER_MASK) == LZ_FILTER_NONE)
    return count == 0 || d->sink(d->pSinkContext, p, count);
  while (count > 0) {
    uint32_t room = LZ_FILTER_STAGE - d->stageCount;
    uint32_t n = count < room ? count : room;
    for (uint32_t i = 0; i < n; ++i) d->stage[d->stageCount + i] = p[i];
    d->stageCount += n;
    p += n;
    count -= n;
    uint32_t ready = X86Decode(&d->filter, d->stage, d->stageCount);
    if (ready > 0 && !d->sink(d->pSinkContext, d->stage, ready)) return false;
    for (uint32_t i = ready; i < d->stageCount; ++i) d->stage[i - ready] = d->stage[i];
    d->stageCount -= ready;
  }
  return true;
}

// Passes on the window's bytes since the last flush.
bool Flush(LzmaDecoder *d) {
  bool ok = Emit(d, d->pWindow + d->flushed, d->windowPos - d->flushed);
  d->flushed = d->windowPos;
  return ok;
}

bool PutByte(LzmaDecoder *d, uint8_t b) {
  d->pWindow[d->windowPos++] = b;
  ++d->total;
  if (d->windowPos < d->windowSize) return true;
  // A packet that ran past the end of a truncated stream passes nothing on.
  bool ok = d->overrun || Flush(d);
  d->windowPos = d->flushed = 0;
  return ok;
}

// The byte `distance` + 1 back; the caller checked that it is there.
uint8_t ByteBack(const LzmaDecoder *d, uint32_t distance) {
  uint32_t at = d->windowPos > distance ? d->windowPos - distance - 1
                                        : d->windowPos + d->windowSize - distance - 1;
  return d->pWindow[at];
}

// A distance (less one) within what was decoded and what the window keeps.
bool DistanceValid(const LzmaDecoder *d, uint32_t distance) {
  uint32_t held = d->total < d->windowSize ? d->total : d->windowSize;
  return distance < held;
}

// ---- The packets -----------------------------------------------------------

uint32_t DecodeLength(LzmaDecoder *d, LzmaLengthModel *m, uint32_t posState) {
  if (!DecodeBit(d, &m->choice)) return DecodeTree(d, m->low[posState], 3);
  if (!DecodeBit(d, &m->choice2)) return 8 + DecodeTree(d, m->mid[posState], 3);
  return 16 + DecodeTree(d, m->high, 8);
}

// A match's distance less one; `length` is the decoded length less two.
// Slots 0-3 are the distance itself; above, the slot gives the top two
// bits and the count of the rest, which come from a reverse bit tree
// (slots below 14) or as direct bits and four aligned bits.
uint32_t DecodeDistance(LzmaDecoder *d, uint32_t length) {
  uint32_t lengthState = length < 3 ? length : 3;
  uint32_t slot = DecodeTree(d, d->model.slot[lengthState], 6);
  if (slot < 4) return slot;
  uint32_t bits = (slot >> 1) - 1;
  uint32_t distance = (2 | (slot & 1)) << bits;
  if (slot < 14) return distance + DecodeReverseTree(d, d->model.special + distance - slot, bits);
  distance += DecodeDirect(d, bits - 4) << 4;
  return distance + DecodeReverseTree(d, d->model.align, 4);
}

LzmaResult DecodeLiteral(LzmaDecoder *d) {
  uint32_t previous = d->total > 0 ? ByteBack(d, 0) : 0;
  uint32_t coder = ((d->total & d->lpMask) << d->lc) + (previous >> (8 - d->lc));
  uint16_t *probs = d->model.literal[coder];
  uint32_t symbol = 1;
  LocalCoder rc(d);
  if (d->state >= 7) {
    // After a match the byte at the last distance guides the first bits,
    // until the first bit that differs from it.
    uint32_t matchByte = ByteBack(d, d->rep[0]);
    while (symbol < 0x100) {
      uint32_t matchBit = matchByte >> 7 & 1;
      matchByte <<= 1;
      uint32_t bit = rc.Bit(&probs[((1 + matchBit) << 8) + symbol]);
      symbol = symbol << 1 | bit;
      if (bit != matchBit) break;
    }
  }
  while (symbol < 0x100) symbol = symbol << 1 | rc.Bit(&probs[symbol]);
  rc.Store(d);
  d->state = d->state < 4 ? 0 : d->state < 10 ? d->state - 3 : d->state - 6;
  if (d->total >= d->outputLimit) return LZ_BAD_DATA;
  return PutByte(d, static_cast<uint8_t>(symbol)) ? LZ_OK : LZ_BAD_WRITE;
}

// Copies a match in runs that neither the source nor the target wraps
// within; forwards byte by byte, so that a distance shorter than the
// length repeats what it has just written.
LzmaResult CopyMatch(LzmaDecoder *d, uint32_t length) {
  if (!DistanceValid(d, d->rep[0])) return LZ_BAD_DATA;
  if (length > d->outputLimit - d->total) return LZ_BAD_DATA;
  const uint32_t distance = d->rep[0];
  while (length > 0) {
    uint32_t from = d->windowPos > distance ? d->windowPos - distance - 1
                                            : d->windowPos + d->windowSize - distance - 1;
    uint32_t n = length;
    if (n > d->windowSize - d->windowPos) n = d->windowSize - d->windowPos;
    if (n > d->windowSize - from) n = d->windowSize - from;
    uint8_t *pTo = d->pWindow + d->windowPos;
    const uint8_t *pFrom = d->pWindow + from;
    for (uint32_t i = 0; i < n; ++i) pTo[i] = pFrom[i];
    length -= n;
    d->total += n;
    d->windowPos += n;
    if (d->windowPos == d->windowSize) {
      bool ok = d->overrun || Flush(d);
      d->windowPos = d->flushed = 0;
      if (!ok) return LZ_BAD_WRITE;
    }
  }
  return LZ_OK;
}

LzmaResult DecodePacket(LzmaDecoder *d) {
  LzmaModel *m = &d->model;
  uint32_t posState = d->total & d->pbMask;
  uint32_t s = d->state;
  if (!DecodeBit(d, &m->isMatch[s][posState])) return DecodeLiteral(d);
  uint32_t length;
  if (!DecodeBit(d, &m->isRep[s])) {
    // A new distance; the end marker is the one of all ones.
    d->rep[3] = d->rep[2];
    d->rep[2] = d->rep[1];
    d->rep[1] = d->rep[0];
    length = DecodeLength(d, &m->matchLength, posState);
    d->state = s < 7 ? 7 : 10;
    d->rep[0] = DecodeDistance(d, length);
    if (d->rep[0] == END_MARKER) {
      d->done = true;
      return LZ_OK;
    }
  } else {
    // A repeat of one of the last four distances: the last one also as a
    // single byte ("short rep").
    if (d->total == 0) return LZ_BAD_DATA;
    if (!DecodeBit(d, &m->isRepG0[s])) {
      if (!DecodeBit(d, &m->isRep0Long[s][posState])) {
        d->state = s < 7 ? 9 : 11;
        return CopyMatch(d, 1);
      }
    } else {
      uint32_t distance;
      if (!DecodeBit(d, &m->isRepG1[s])) {
        distance = d->rep[1];
      } else {
        if (!DecodeBit(d, &m->isRepG2[s])) {
          distance = d->rep[2];
        } else {
          distance = d->rep[3];
          d->rep[3] = d->rep[2];
        }
        d->rep[2] = d->rep[1];
      }
      d->rep[1] = d->rep[0];
      d->rep[0] = distance;
    }
    length = DecodeLength(d, &m->repLength, posState);
    d->state = s < 7 ? 8 : 11;
  }
  return CopyMatch(d, length + MIN_MATCH);
}

// ---- Streaming -------------------------------------------------------------

static_assert(sizeof(LzmaModel) % sizeof(uint16_t) == 0, "the model is probabilities only");

void ResetModel(LzmaModel *m) {
  uint16_t *p = reinterpret_cast<uint16_t *>(m);
  for (uint32_t i = 0; i < sizeof *m / sizeof *p; ++i) p[i] = HALF;
}

// The header is complete: checks it and sets the model up.
LzmaResult StartStream(LzmaDecoder *d) {
  uint32_t dictionary = LzmaHeaderDictionary(d->header);
  if (dictionary == 0) return LZ_BAD_DATA;
  d->dictionary = dictionary;
  if (d->windowSize < LzmaWindowNeeded(dictionary, d->outputLimit)) return LZ_NO_ROOM;
  uint32_t props = d->header[1];
  d->lc = props % 9;
  d->lpMask = (1u << (props / 9 % 5)) - 1;
  d->pbMask = (1u << (props / 45)) - 1;
  d->chunked = (d->header[0] & LZ_FLAG_CHUNKED) != 0;
  ResetModel(&d->model);
  return LZ_OK;
}

// A chunk begins: a fresh range coder, model, state and distances; the
// window and the count of bytes go on.
void ResetChunk(LzmaDecoder *d) {
  d->range = 0xFFFFFFFF;
  d->code = 0;
  d->started = false;
  d->overrun = false;
  d->state = 0;
  for (uint32_t &r : d->rep) r = 0;
  ResetModel(&d->model);
  d->done = false;
  d->pendingCount = 0;
}

// Decodes packets from pData while enough input is at hand (all of it when
// `last`); the count of bytes taken, or a fault in d->fault.
uint32_t DecodeSpan(LzmaDecoder *d, const uint8_t *pData, uint32_t count, bool last) {
  d->pNext = pData;
  d->pLimit = pData + count;
  while (!d->done && d->fault == LZ_OK) {
    uint32_t left = static_cast<uint32_t>(d->pLimit - d->pNext);
    if (!last && left < LZ_INPUT_MARGIN) break;
    if (!d->started) {
      // The first byte of the range coder is always 0; four more fill the code.
      if (NextByte(d) != 0) d->fault = LZ_BAD_DATA;
      for (int i = 0; i < 4; ++i) d->code = d->code << 8 | NextByte(d);
      d->started = true;
    } else {
      LzmaResult r = DecodePacket(d);
      if (r != LZ_OK) d->fault = r;
    }
    if (d->overrun) d->fault = LZ_BAD_DATA;  // truncated
  }
  if (d->done && d->fault == LZ_OK && d->code != 0) d->fault = LZ_BAD_DATA;
  return static_cast<uint32_t>(d->pNext - pData);
}

// Feeds range-coded bytes, through the pending buffer when it holds some.
void FeedCoded(LzmaDecoder *d, const uint8_t *pData, uint32_t count, bool last) {
  while (d->fault == LZ_OK && !d->done) {
    if (d->pendingCount > 0) {
      uint32_t old = d->pendingCount;
      uint32_t room = sizeof d->pending - old;
      uint32_t take = count < room ? count : room;
      for (uint32_t i = 0; i < take; ++i) d->pending[old + i] = pData[i];
      d->pendingCount += take;
      uint32_t used = DecodeSpan(d, d->pending, d->pendingCount, last && take == count);
      if (d->done || d->fault != LZ_OK) {
        if (d->fault == LZ_OK && (d->pendingCount - used) + (count - take) > 0) d->fault = LZ_BAD_DATA;
        d->pendingCount = 0;
        return;
      }
      if (used >= old) {
        // The old bytes are gone; go on in the caller's buffer.
        pData += used - old;
        count -= used - old;
        d->pendingCount = 0;
        continue;
      }
      // Too little input for another packet: every byte is in pending now.
      for (uint32_t i = used; i < d->pendingCount; ++i) d->pending[i - used] = d->pending[i];
      d->pendingCount -= used;
      return;
    }
    uint32_t used = DecodeSpan(d, pData, count, last);
    pData += used;
    count -= used;
    if (d->done || d->fault != LZ_OK) break;
    for (uint32_t i = 0; i < count; ++i) d->pending[i] = pData[i];
    d->pendingCount = count;
    return;
  }
  // Bytes after the end marker: the stream is not what it says.
  if (d->done && d->fault == LZ_OK && (count > 0 || d->pendingCount > 0)) d->fault = LZ_BAD_DATA;
}

// Reads a 4-byte length of a chunked stream; true when it is complete
// (in *pValue).
bool ReadField(LzmaDecoder *d, const uint8_t **ppData, uint32_t *pCount, uint32_t *pValue) {
  while (d->fieldCount < LZ_FIELD_SIZE && *pCount > 0) {
    d->field[d->fieldCount++] = *(*ppData)++;
    --*pCount;
  }
  if (d->fieldCount < LZ_FIELD_SIZE) return false;
  d->fieldCount = 0;
  *pValue = static_cast<uint32_t>(d->field[0]) | static_cast<uint32_t>(d->field[1]) << 8 |
            static_cast<uint32_t>(d->field[2]) << 16 | static_cast<uint32_t>(d->field[3]) << 24;
  return true;
}

// Feeds a chunked stream's bytes after its header: the chunk length, then
// each chunk's coded length and its range-coded bytes, each chunk ended
// (`last`) exactly at its length.  Every chunk but the last must decode to
// the chunk length; the packet loop is held to it by outputLimit.
void FeedChunks(LzmaDecoder *d, const uint8_t *pData, uint32_t count, bool last) {
  while (d->fault == LZ_OK && count > 0) {
    if (d->inChunk) {
      uint32_t take = count < d->chunkLeft ? count : d->chunkLeft;
      d->chunkLeft -= take;
      FeedCoded(d, pData, take, d->chunkLeft == 0);
      pData += take;
      count -= take;
      // The end marker before the chunk's length: bytes after it.
      if (d->fault == LZ_OK && d->done && d->chunkLeft > 0) d->fault = LZ_BAD_DATA;
      if (d->chunkLeft == 0) d->inChunk = false;
      continue;
    }
    uint32_t value;
    if (!ReadField(d, &pData, &count, &value)) break;
    if (value == 0) {
      d->fault = LZ_BAD_DATA;
    } else if (d->chunkSize == 0) {
      d->chunkSize = value;
    } else if (d->chunkCount > 0 && d->total - d->chunkStart != d->chunkSize) {
      d->fault = LZ_BAD_DATA;  // a chunk before the last decoded short
    } else {
      ResetChunk(d);
      ++d->chunkCount;
      d->chunkStart = d->total;
      d->outputLimit = d->streamLimit - d->total > d->chunkSize ? d->total + d->chunkSize
                                                                 : d->streamLimit;
      d->chunkLeft = value;
      d->inChunk = true;
    }
  }
  // The end: the last chunk complete, and not empty.
  if (d->fault == LZ_OK && last) {
    if (d->inChunk || d->fieldCount > 0 || d->chunkCount == 0 || !d->done ||
        d->total == d->chunkStart)
      d->fault = LZ_BAD_DATA;
    else
      d->ended = true;
  }
}

// Whether the whole stream is decoded.
bool Ended(const LzmaDecoder *d) { return d->chunked ? d->ended : d->done; }

LzmaResult Feed(LzmaDecoder *d, const uint8_t *pData, uint32_t count, bool last) {
  if (d->fault != LZ_OK) return d->fault;
  if (Ended(d)) {
    if (count > 0) d->fault = LZ_BAD_DATA;
    return d->fault != LZ_OK ? d->fault : LZ_DONE;
  }
  while (d->headerCount < LZ_HEADER_SIZE && count > 0) {
    d->header[d->headerCount++] = *pData++;
    --count;
    if (d->headerCount == LZ_HEADER_SIZE) d->fault = StartStream(d);
  }
  if (d->fault != LZ_OK) return d->fault;
  if (d->headerCount < LZ_HEADER_SIZE) {
    if (last) d->fault = LZ_BAD_DATA;
    return d->fault;
  }
  if (d->chunked)
    FeedChunks(d, pData, count, last);
  else
    FeedCoded(d, pData, count, last);
  if (d->fault == LZ_OK && !Flush(d)) d->fault = LZ_BAD_WRITE;
  if (d->fault == LZ_OK && Ended(d)) {
    // The filter's last bytes stay as they are.
    if (d->stageCount > 0 && !d->sink(d->pSinkContext, d->stage, d->stageCount))
      d->fault = LZ_BAD_WRITE;
    d->stageCount = 0;
  }
  if (d->fault == LZ_OK && last && !Ended(d)) d->fault = LZ_BAD_DATA;
  if (d->fault != LZ_OK) return d->fault;
  return Ended(d) ? LZ_DONE : LZ_OK;
}

}  // namespace

uint32_t LzmaHeaderDictionary(const uint8_t *pHeader) {
  if ((pHeader[0] & LZ_FILTER_MASK) > LZ_FILTER_X86) return 0;
  uint32_t props = pHeader[1];
  if (props >= 9 * 5 * 5) return 0;
  if ((pHeader[0] & LZ_FLAG_CHUNKED) && props >= 9) return 0;  // lp 0 and pb 0 only
  uint32_t lc = props % 9, lp = props / 9 % 5;
  if (lc + lp > 4) return 0;
  uint32_t size = static_cast<uint32_t>(pHeader[2]) | static_cast<uint32_t>(pHeader[3]) << 8 |
                  static_cast<uint32_t>(pHeader[4]) << 16 | static_cast<uint32_t>(pHeader[5]) << 24;
  if (size > LZ_DICTIONARY_MAX) return 0;
  return size < LZ_DICTIONARY_MIN ? LZ_DICTIONARY_MIN : size;
}

uint32_t LzmaWindowNeeded(uint32_t dictionary, uint32_t outputLimit) {
  uint32_t n = dictionary < outputLimit ? dictionary : outputLimit;
  return n > 0 ? n : 1;
}

void LzmaInit(LzmaDecoder *d, uint8_t *pWindow, uint32_t windowSize, uint32_t outputLimit,
              LzmaSink sink, void *pSinkContext) {
  d->pWindow = pWindow;
  d->windowSize = windowSize;
  d->outputLimit = outputLimit;
  d->sink = sink;
  d->pSinkContext = pSinkContext;
  d->headerCount = 0;
  d->range = 0xFFFFFFFF;
  d->code = 0;
  d->started = false;
  d->pNext = d->pLimit = nullptr;
  d->overrun = false;
  d->state = 0;
  for (uint32_t &r : d->rep) r = 0;
  d->windowPos = d->flushed = d->total = 0;
  d->done = false;
  d->fault = LZ_OK;
  d->pendingCount = 0;
  d->filter.position = 0;
  d->filter.lastOpcode = static_cast<uint32_t>(0) - 5;
  d->filter.recent = 0;
  d->stageCount = 0;
  d->chunked = d->inChunk = d->ended = false;
  d->streamLimit = outputLimit;
  d->chunkSize = d->chunkCount = d->chunkStart = d->chunkLeft = d->fieldCount = 0;
}

LzmaResult LzmaFeed(LzmaDecoder *d, const uint8_t *pData, uint32_t count) {
  return Feed(d, pData, count, false);
}

LzmaResult LzmaFinish(LzmaDecoder *d) {
  if (Ended(d) && d->fault == LZ_OK) return LZ_DONE;
  return Feed(d, nullptr, 0, true);
}
