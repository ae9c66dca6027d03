// lzma_member.cpp - LZMA payload members through the stub's decoder and lzma/.
#include "tools/package/lzma_member.h"

#include <zlib.h>

#include <cinttypes>
#include <memory>

#include "lzma/lzma.h"

namespace tarn {
namespace {

// The decoder's side of one member: the header gathered first (it sets the
// window), then the stream fed on; the decoded bytes go to the sink.
struct LzmaReader {
  const OutputSink *pSink = nullptr;
  uint32_t limit = 0;
  // On the heap, so that a reader on the stack stays small whatever the decoder's state takes.
  std::unique_ptr<LzmaDecoder> decoder = std::make_unique<LzmaDecoder>();
  // Empty until the header is complete; Take uses that to tell whether the decoder has been
  // started.
  Bytes window;
  uint8_t header[LZ_HEADER_SIZE] = {};
  uint32_t headerCount = 0;
  LzmaResult result = LZ_OK;
  // Counts what the sink accepted, as crc does, not what the decoder offered.
  uint64_t bytes = 0;
  uint32_t crc = 0;
  bool sinkFull = false;

  // Start passes `this` to LzmaInit as the context, which comes back here as pContext. A file
  // handle takes precedence over a write callback, and that over a collection.
  static bool Deliver(void *pContext, const uint8_t *p, uint32_t count) {
    auto *r = static_cast<LzmaReader *>(pContext);
    const OutputSink &s = *r->pSink;
    // Stays at count for a collecting sink, even past its limit: with 90 bytes held, a limit of
    // 100 and 30 arriving, 10 are stored but all 30 enter bytes and crc.
    uint32_t taken = count;
    if (s.hFile != HFILE_ERROR)
      taken = _lwrite(s.hFile, reinterpret_cast<LPCSTR>(p), count) == count ? count : 0;
    else if (s.write)
      taken = s.write(p, count);
    else if (s.pCollect)
      s.pCollect->insert(s.pCollect->end(), p,
                         p + std::min<uint64_t>(count, s.collectLimit > s.pCollect->size()
                                                           ? s.collectLimit - s.pCollect->size()
                                                           : 0));
    r->crc = uint32_t(crc32(r->crc, p, taken));
    r->bytes += taken;
    if (taken < count) r->sinkFull = true;
    return taken == count;
  }

  void Start() {
    uint32_t dictionary = LzmaHeaderDictionary(header);
    // The one byte for a zero dictionary keeps the window from being empty, which Take would read
    // as not started.
    window.assign(dictionary ? LzmaWindowNeeded(dictionary, limit) : 1, 0);
    LzmaInit(decoder.get(), window.data(), uint32_t(window.size()), limit, Deliver, this);
    result = LzmaFeed(decoder.get(), header, LZ_HEADER_SIZE);
  }

  // The stub's writer: the count taken, short when the stream fails.
  uint32_t Take(const uint8_t *p, uint32_t count) {
    // A chunk may end inside the header or run past it: with two header bytes outstanding and a
    // count of 10, two complete the header and eight go to the decoder.
    uint32_t used = 0;
    while (headerCount < LZ_HEADER_SIZE && used < count) header[headerCount++] = p[used++];
    if (headerCount < LZ_HEADER_SIZE) return count;
    if (window.empty()) Start();
    // A failed result stays: nothing more is fed, and each later call returns 0 as well.
    if (result >= LZ_OK && used < count) result = LzmaFeed(decoder.get(), p + used, count - used);
    return result >= LZ_OK ? count : 0;
  }
};

}  // namespace

// Chains two decoders: DecodeToSink unpacks the stored blocks and hands their content to the
// reader, which decodes the LZMA stream into the caller's sink.
MemberOutcome DecodePayloadToSink(HFILE hIn, uint32_t stored,
                                  const std::optional<RuntimeScript::Lzma> &lzma,
                                  const OutputSink &sink, std::string *pProblem) {
  pProblem->clear();
  if (!lzma) return DecodeToSink(hIn, stored, sink);
  LzmaReader reader;
  reader.pSink = &sink;
  reader.limit = lzma->decoded;
  OutputSink outer;
  outer.write = [&](const uint8_t *p, uint32_t count) { return reader.Take(p, count); };
  MemberOutcome r = DecodeToSink(hIn, stored, outer);
  // The end is judged only when the outer stream was whole. An incomplete header means the decoder
  // was never initialized, so LzmaFinish must not be called.
  if (r.Passed()) {
    if (reader.headerCount < LZ_HEADER_SIZE)
      reader.result = LZ_BAD_DATA;
    else if (reader.result >= LZ_OK)
      reader.result = LzmaFinish(reader.decoder.get());
  }
  if (reader.sinkFull) {
    // The sink's own verdict (a group's files full, a write that failed)
    // is the caller's to tell.
  } else if (reader.result == LZ_NO_ROOM) {
    *pProblem = "its LZMA stream asks for a dictionary larger than the script's length needs";
  } else if (reader.result < LZ_OK) {
    *pProblem = "its LZMA stream is damaged";
  } else if (r.Passed() && reader.bytes != lzma->decoded) {
    *pProblem = "its LZMA stream decodes to " + std::to_string(reader.bytes) +
                " bytes, the script says " + std::to_string(lzma->decoded);
  } else if (r.Passed() && reader.crc != lzma->crc) {
    *pProblem = "its LZMA stream decodes to bytes of CRC-32 " + Hex32(reader.crc) +
                ", the script says " + Hex32(lzma->crc);
  }
  // Until here r counted the LZMA stream itself; callers expect the figures of the decoded bytes.
  r.bytes = reader.bytes;
  r.crc = reader.crc;
  return r;
}

}  // namespace tarn
