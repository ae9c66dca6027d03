// fuzz_lzma.cpp - libFuzzer target for the LZMA payload decoder (lzma/),
// compared with liblzma.
//
// Input: one byte that sets the chunk size (1 to 256), then a payload
// stream (header and range-coded data).  The header's dictionary is held
// to 1 MB and rounded up to 16 bytes, as liblzma keeps its dictionary; the
// output to 1 MB.  Checked:
//   - the decoder reads only the chunk it is given (each is a heap block of
//     its own size) and writes only its window (ASan);
//   - it completes a stream exactly when liblzma reaches the end marker
//     with no byte left over, and then gives the same bytes;
//   - it passes no more than its output limit to the sink, and without
//     the filter the sink's bytes are always a prefix of liblzma's output.
// A chunked stream (lzma/lzma.h) is read on liblzma's side chunk by chunk,
// each by a raw decoder whose preset dictionary is what came before it (up
// to the dictionary), the x86 filter then over the whole output.
#include <lzma.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "lzma/lzma.h"

namespace {

constexpr uint32_t LIMIT = 1u << 20;

bool Collect(void *pContext, const uint8_t *pData, uint32_t count) {
  auto *out = static_cast<std::vector<uint8_t> *>(pContext);
  out->insert(out->end(), pData, pData + count);
  return true;
}

uint32_t Field(const std::vector<uint8_t> &b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// liblzma's x86 filter (decoding side) over data, through an LZMA2 round
// trip (the filter cannot end a chain).
bool X86Reference(std::vector<uint8_t> &data) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 0);
  lzma_filter plain[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_filter x86[3] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<uint8_t> packed(data.size() + data.size() / 2 + 1024), out(data.size() + 1);
  size_t n = 0, in = 0, made = 0;
  if (lzma_raw_buffer_encode(plain, nullptr, data.data(), data.size(), packed.data(), &n, packed.size()) != LZMA_OK ||
      lzma_raw_buffer_decode(x86, nullptr, packed.data(), &in, n, out.data(), &made, out.size()) != LZMA_OK ||
      made != data.size())
    abort();
  out.resize(made);
  data = out;
  return true;
}

// liblzma's verdict on a chunked stream, its output in *pOut.
bool ChunkedReference(const std::vector<uint8_t> &stream, uint32_t dictionary, std::vector<uint8_t> *pOut) {
  std::vector<uint8_t> &out = *pOut;
  if (stream.size() < LZ_HEADER_SIZE + 4) return false;
  const uint32_t chunk = Field(stream, LZ_HEADER_SIZE);
  if (chunk == 0) return false;
  size_t at = LZ_HEADER_SIZE + 4, chunks = 0, last = 0;
  while (at < stream.size()) {
    if (chunks > 0 && last != chunk) return false;
    if (stream.size() - at < 4) return false;
    const uint32_t coded = Field(stream, at);
    at += 4;
    if (coded == 0 || coded > stream.size() - at) return false;
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.lc = stream[1] % 9;
    options.lp = options.pb = 0;
    options.dict_size = dictionary;
    size_t primed = out.size() < dictionary ? out.size() : dictionary;
    if (primed > 0) {
      options.preset_dict = out.data() + out.size() - primed;
      options.preset_dict_size = static_cast<uint32_t>(primed);
    }
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) abort();
    const uint32_t room = LIMIT - static_cast<uint32_t>(out.size()) < chunk ? LIMIT - static_cast<uint32_t>(out.size()) : chunk;
    std::vector<uint8_t> piece(room + 1);
    s.next_in = stream.data() + at;
    s.avail_in = coded;
    s.next_out = piece.data();
    s.avail_out = piece.size();
    lzma_ret ret = lzma_code(&s, LZMA_FINISH);
    piece.resize(piece.size() - s.avail_out);
    const bool whole = ret == LZMA_STREAM_END && s.avail_in == 0;
    lzma_end(&s);
    if (!whole || piece.empty() || piece.size() > room) return false;
    out.insert(out.end(), piece.begin(), piece.end());
    at += coded;
    last = piece.size();
    ++chunks;
  }
  if (chunks == 0) return false;
  if (stream[0] & LZ_FILTER_X86) X86Reference(out);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 + LZ_HEADER_SIZE) return 0;
  size_t chunk = 1 + data[0];
  std::vector<uint8_t> stream(data + 1, data + size);
  uint32_t dictionary = LzmaHeaderDictionary(stream.data());
  if (dictionary != 0) {
    if (dictionary > LIMIT) dictionary = LIMIT;
    dictionary = (dictionary + 15) & ~15u;
    for (int i = 0; i < 4; ++i) stream[2 + i] = static_cast<uint8_t>(dictionary >> (8 * i));
  }

  // Ours, chunk by chunk.
  std::vector<uint8_t> ours;
  auto d = std::make_unique<LzmaDecoder>();
  std::vector<uint8_t> window(LzmaWindowNeeded(dictionary ? dictionary : 1, LIMIT));
  LzmaInit(d.get(), window.data(), static_cast<uint32_t>(window.size()), LIMIT, Collect, &ours);
  LzmaResult r = LZ_OK;
  for (size_t at = 0; at < stream.size() && r >= LZ_OK; at += chunk) {
    size_t n = stream.size() - at < chunk ? stream.size() - at : chunk;
    uint8_t *piece = static_cast<uint8_t *>(malloc(n));
    memcpy(piece, stream.data() + at, n);
    r = LzmaFeed(d.get(), piece, static_cast<uint32_t>(n));
    free(piece);
  }
  if (r >= LZ_OK) r = LzmaFinish(d.get());
  if (ours.size() > LIMIT) abort();

  // liblzma's.
  bool theirsOk = false;
  std::vector<uint8_t> theirs;
  if (dictionary != 0 && (stream[0] & LZ_FLAG_CHUNKED)) {
    theirsOk = ChunkedReference(stream, dictionary, &theirs);
  } else if (dictionary != 0) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    options.lc = stream[1] % 9;
    options.lp = stream[1] / 9 % 5;
    options.pb = stream[1] / 45;
    options.dict_size = dictionary;
    lzma_filter filters[3];
    int i = 0;
    if (stream[0] == LZ_FILTER_X86) filters[i++] = {LZMA_FILTER_X86, nullptr};
    filters[i++] = {LZMA_FILTER_LZMA1, &options};
    filters[i] = {LZMA_VLI_UNKNOWN, nullptr};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) abort();
    theirs.resize(LIMIT + 1);
    s.next_in = stream.data() + LZ_HEADER_SIZE;
    s.avail_in = stream.size() - LZ_HEADER_SIZE;
    s.next_out = theirs.data();
    s.avail_out = theirs.size();
    lzma_ret ret = lzma_code(&s, LZMA_FINISH);
    theirs.resize(theirs.size() - s.avail_out);
    lzma_end(&s);
    theirsOk = ret == LZMA_STREAM_END && s.avail_in == 0 && theirs.size() <= LIMIT;
  }
  if ((r == LZ_DONE) != theirsOk) {
    fprintf(stderr, "ours %d (%zu bytes), liblzma %s (%zu bytes)\n", r, ours.size(),
            theirsOk ? "complete" : "refused", theirs.size());
    abort();
  }
  if (theirsOk && ours != theirs) abort();
  // What was passed on before a fault is what liblzma decoded there too
  // (with the x86 filter liblzma may hold back a different tail).
  // (Not of a chunked stream: liblzma's reading above keeps only its
  // whole chunks.)
  if (stream[0] == LZ_FILTER_NONE && !ours.empty() &&
      (ours.size() > theirs.size() || memcmp(ours.data(), theirs.data(), ours.size()) != 0))
    abort();
  return 0;
}
