// The LZMA payload decoder against liblzma: streams liblzma writes decode
// to the same bytes in chunks of every size; truncated and damaged streams
// get the verdict liblzma gives them; the x86 filter matches liblzma's at
// the stream's and the chunks' edges.
#include <lzma.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lzma/lzma.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Designated initializers in the case tables override single fields and keep the other defaults.
// The defaults give the model byte (2 * 5 + 0) * 9 + 3 = 93.
struct Model {
  uint32_t lc = 3, lp = 0, pb = 2;
  uint32_t dictionary = 1u << 20;
  bool x86 = false;
  uint32_t preset = 6;
};

// liblzma's filter chain for a model.
void Filters(const Model &m, lzma_options_lzma *options, lzma_filter filters[3]) {
  // The preset fills in every option, so it has to come first; called after the assignments below,
  // it would overwrite them.
  lzma_lzma_preset(options, m.preset);
  options->lc = m.lc;
  options->lp = m.lp;
  options->pb = m.pb;
  options->dict_size = m.dictionary;
  // LZMA1 must be the last real filter of a chain, so the x86 filter goes ahead of it. Three slots
  // are just enough for x86, LZMA1 and the terminator.
  int i = 0;
  if (m.x86) filters[i++] = {LZMA_FILTER_X86, nullptr};
  filters[i++] = {LZMA_FILTER_LZMA1, options};
  filters[i] = {LZMA_VLI_UNKNOWN, nullptr};
}

// Our header, then liblzma's raw LZMA1 stream (with its end marker).
Bytes Encode(const Bytes &data, const Model &m) {
  lzma_options_lzma options;
  // The chain holds a pointer to options, so both have to live until the coder has been set up
  // from them.
  lzma_filter filters[3];
  Filters(m, &options, filters);
  lzma_stream s = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_encoder(&s, filters), LZMA_OK);
  // Header layout: filter byte, model byte, then the dictionary size with its low byte first. The
  // default 1 << 20 is stored as 00 00 10 00.
  Bytes out = {static_cast<uint8_t>(m.x86 ? 1 : 0),
               static_cast<uint8_t>((m.pb * 5 + m.lp) * 9 + m.lc),
               static_cast<uint8_t>(m.dictionary), static_cast<uint8_t>(m.dictionary >> 8),
               static_cast<uint8_t>(m.dictionary >> 16), static_cast<uint8_t>(m.dictionary >> 24)};
  // Growing the vector keeps the header bytes already in it. The room exceeds the input by half
  // and 1024 bytes, so random data, or the end marker of an empty input, fits and one lzma_code
  // call can reach the end.
  out.resize(LZ_HEADER_SIZE + data.size() + data.size() / 2 + 1024);
  s.next_in = data.data();
  s.avail_in = data.size();
  s.next_out = out.data() + LZ_HEADER_SIZE;
  s.avail_out = out.size() - LZ_HEADER_SIZE;
  EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
  // avail_out is the unused tail, so what remains is the header and the coded bytes.
  out.resize(out.size() - s.avail_out);
  lzma_end(&s);
  return out;
}

// A refusal can still carry output: OurDecode and ReferenceDecode leave in out what was decoded
// before the failure, which lets a test check that a limit was kept.
struct Verdict {
  bool ok;
  Bytes out;
};

// liblzma's reading of a stream of ours: complete when it reaches the end
// marker and nothing follows.
Verdict ReferenceDecode(const Bytes &stream, size_t outputLimit) {
  Verdict v{false, {}};
  // The header is our own format and liblzma never sees it, so the reference takes
  // LzmaHeaderDictionary's word: a dictionary of 0 means a refused header.
  if (stream.size() < LZ_HEADER_SIZE || LzmaHeaderDictionary(stream.data()) == 0) return v;
  Model m;
  m.x86 = stream[0] == LZ_FILTER_X86;
  // Undoes the packing in Encode: 93 % 9 = 3 (lc), 93 / 9 % 5 = 0 (lp), 93 / 45 = 2 (pb).
  m.lc = stream[1] % 9;
  m.lp = stream[1] / 9 % 5;
  m.pb = stream[1] / 45;
  m.dictionary = LzmaHeaderDictionary(stream.data());
  lzma_options_lzma options;
  lzma_filter filters[3];
  Filters(m, &options, filters);
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_decoder(&s, filters) != LZMA_OK) return v;
  // The spare byte makes output that is too long show up as a size above outputLimit, which the
  // verdict below refuses.
  v.out.resize(outputLimit + 1);
  s.next_in = stream.data() + LZ_HEADER_SIZE;
  s.avail_in = stream.size() - LZ_HEADER_SIZE;
  s.next_out = v.out.data();
  s.avail_out = v.out.size();
  lzma_ret r = lzma_code(&s, LZMA_FINISH);
  v.out.resize(v.out.size() - s.avail_out);
  // A truncated stream doesn't give LZMA_STREAM_END, and bytes after the end marker leave avail_in
  // above 0; both count as refused, as does output past the limit.
  v.ok = r == LZMA_STREAM_END && s.avail_in == 0 && v.out.size() <= outputLimit;
  lzma_end(&s);
  return v;
}

// The sink given to LzmaInit. The context must point to a Bytes, since the cast can't check it;
// returning true accepts the data.
bool Collect(void *pContext, const uint8_t *pData, uint32_t count) {
  auto *out = static_cast<Bytes *>(pContext);
  out->insert(out->end(), pData, pData + count);
  return true;
}

// Our decoder over the stream in chunks of `chunk` bytes, with a window of
// what the stream needs for outputLimit bytes.
Verdict OurDecode(const Bytes &stream, uint32_t outputLimit, size_t chunk, LzmaResult *pResult = nullptr) {
  Verdict v{false, {}};
  auto d = std::make_unique<LzmaDecoder>();
  // With a short or refused header there is no dictionary size to work from. The window is then
  // sized for a dictionary of 1, so that the decoder still runs and gives its own verdict on the
  // header.
  uint32_t dictionary = stream.size() >= LZ_HEADER_SIZE ? LzmaHeaderDictionary(stream.data()) : 0;
  Bytes window(LzmaWindowNeeded(dictionary ? dictionary : 1, outputLimit));
  LzmaInit(d.get(), window.data(), static_cast<uint32_t>(window.size()), outputLimit, Collect, &v.out);
  LzmaResult r = LZ_OK;
  // A result below LZ_OK ends the feeding and becomes the verdict. The chunk must not be 0 for a
  // stream with any bytes, or the position would never advance.
  for (size_t at = 0; at < stream.size() && r >= LZ_OK; at += chunk) {
    size_t n = std::min(chunk, stream.size() - at);
    r = LzmaFeed(d.get(), stream.data() + at, static_cast<uint32_t>(n));
  }
  // Feeding without an error doesn't prove the stream complete: an empty stream skips the loop
  // altogether and r is still LZ_OK. LzmaFinish settles whether the end was reached.
  if (r >= LZ_OK) r = LzmaFinish(d.get());
  if (pResult) *pResult = r;
  v.ok = r == LZ_DONE;
  return v;
}

Bytes Text(size_t n, uint32_t seed) {
  static const char *words[] = {"window ", "match ", "literal ", "repeat ", "the ", "of ",
                                "distance ", "\n", "length ", "coder "};
  // The C++ standard fixes mt19937's output for a seed, and the plain % avoids library
  // distributions, whose results may differ between implementations. The same seed thus gives the
  // same text everywhere.
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % 10];
  // The loop stops at or past n, so the last word may be cut.
  s.resize(n);
  return Bytes(s.begin(), s.end());
}

Bytes Random(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto &c : b) c = static_cast<uint8_t>(rng());
  return b;
}

// Short random words repeated at the same few distances, so that the
// encoder uses every repeated-match kind (rep0 to rep3 and short reps)
// and matched literals.
Bytes Reps(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b = Random(64, seed);
  // The 64 starting bytes make distances 17 and 64 usable at once; 300 and 5000 copy nothing until
  // that much data exists, which the check on d in the copy loop ensures.
  const size_t distances[] = {17, 64, 300, 5000};
  while (b.size() < n) {
    size_t d = distances[rng() % 4];
    size_t len = 2 + rng() % 12;
    for (size_t i = 0; i < len && d <= b.size(); ++i) b.push_back(b[b.size() - d]);
    // About one round in three adds a random byte, which breaks up the copies and leaves literals
    // between matches.
    if (rng() % 3 == 0) b.push_back(static_cast<uint8_t>(rng()));
  }
  b.resize(n);
  return b;
}

// Random blocks that repeat far back: matches near the dictionary's size.
Bytes Far(size_t n, size_t distance, uint32_t seed) {
  // The first `distance` bytes are random and the rest repeats them with that period, so long
  // matches exist at that distance and its multiples. With n below distance the result is random
  // throughout.
  Bytes b = Random(std::min(n, distance), seed);
  while (b.size() < n) b.push_back(b[b.size() - distance]);
  return b;
}

// Calls and jumps between code-like bytes, E8/E9 at every offset mod 5 and
// in the last five bytes, near and far operands, runs of opcodes and
// operand bytes in every order.
Bytes Code(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    switch (rng() % 7) {
      case 0: case 1: {
        b.push_back(rng() % 2 ? 0xE8 : 0xE9);
        // b.size() is here the opcode's offset plus 1, so the operand is relative, as in real
        // calls, and points into the first few KB. An opcode at 999 with a random value of 100
        // gets 100 - 1000 = -900, stored as 7C FC FF FF. The top byte comes out as 00 or FF, which
        // the x86 filter requires before it converts an operand.
        uint32_t target = static_cast<uint32_t>(rng() % 4096) - static_cast<uint32_t>(b.size());
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(target >> (8 * i)));
        break;
      }
      case 2: b.insert(b.end(), {0xE8, 0xE8, 0xE9, 0x00, 0xFF}); break;
      case 3: b.push_back(static_cast<uint8_t>(rng())); break;
      case 4: {
        // Opcode soup: every pattern of unconverted opcodes before one.
        static const uint8_t soup[] = {0xE8, 0xE9, 0x00, 0xFF, 0x12};
        for (int i = 0; i < 12; ++i) b.push_back(soup[rng() % 5]);
        break;
      }
      default: b.insert(b.end(), {0x55, 0x8B, 0xEC, 0x83, 0xEC, 0x10}); break;
    }
  }
  b.resize(n);
  // Overwrites the tail so that opcodes stand where there is no room left for a full operand. For
  // n = 5 the whole result is 00 E8 00 E8 00; below 5 bytes nothing is overwritten.
  for (size_t i = n >= 5 ? n - 5 : 0; i < n; ++i) b[i] = (i % 2) ? 0xE8 : 0x00;
  return b;
}

struct Case {
  const char *name;
  Bytes data;
  Model model;
};

// Three tests share this table and skip entries by data size: above 30000 bytes for truncation,
// above 100000 for damage, and above 1000000 for small chunks. The size of a new entry decides
// which of them it reaches.
std::vector<Case> Cases() {
  std::vector<Case> c;
  // Its stream is the header and an end marker with no data before it, and it is decoded with an
  // output limit of 0.
  c.push_back({"empty", {}, {}});
  c.push_back({"one byte", {0x41}, {}});
  c.push_back({"two equal bytes", {7, 7}, {}});
  c.push_back({"text", Text(100000, 1), {}});
  c.push_back({"random literals", Random(20000, 2), {}});
  c.push_back({"one long run", Bytes(70000, 0xAA), {}});
  c.push_back({"every repeat kind", Reps(200000, 3), {}});
  c.push_back({"every repeat kind, fast preset", Reps(50000, 4), {.preset = 1}});
  c.push_back({"lc 0 lp 0 pb 0", Text(30000, 5), {.lc = 0, .lp = 0, .pb = 0}});
  c.push_back({"lc 4 lp 0 pb 4", Reps(30000, 6), {.lc = 4, .lp = 0, .pb = 4}});
  c.push_back({"lc 0 lp 4 pb 1", Reps(30000, 7), {.lc = 0, .lp = 4, .pb = 1}});
  c.push_back({"lc 1 lp 3 pb 3", Code(30000, 8), {.lc = 1, .lp = 3, .pb = 3}});
  c.push_back({"dictionary 4 KB, matches at its edge", Far(40000, 4000, 9), {.dictionary = 4096}});
  c.push_back({"dictionary 64 KB", Far(300000, 65000, 10), {.dictionary = 65536}});
  // 3 << 19 is 1572864, a size that is not a power of two, with repeats 1500000 bytes back.
  c.push_back({"dictionary 1 MB + 512 KB", Far(4u << 20, 1500000, 11), {.dictionary = 3u << 19}});
  // Here the repeat distance equals the dictionary size, the farthest a match may reach; the last
  // 2 MB repeat the first 2 MB.
  c.push_back({"dictionary 16 MB", Far(18u << 20, 16u << 20, 12), {.dictionary = 16u << 20, .preset = 1}});
  c.push_back({"x86 code", Code(100000, 13), {.x86 = true}});
  c.push_back({"x86 code of 5 bytes", Code(5, 14), {.x86 = true}});
  // One byte too short for an opcode and its four-byte operand, so the filter has to pass it
  // through unchanged.
  c.push_back({"x86 code of 4 bytes", {0xE8, 1, 0, 0}, {.x86 = true}});
  // The call at offset 1 is complete, and the filter turns its operand 0x10 into 0x10 + 6 = 0x16,
  // 6 being the offset just after it. The E9 at offset 6 has only one byte behind it and stays as
  // it is.
  c.push_back({"x86 calls in the last bytes", {0x90, 0xE8, 0x10, 0x00, 0x00, 0x00, 0xE9, 0xFF}, {.x86 = true}});
  c.push_back({"x86 text", Text(20000, 15), {.x86 = true}});
  return c;
}

TEST(LzmaDecoder, DecodesWhatLiblzmaWritesInChunksOfEverySize) {
  for (const Case &c : Cases()) {
    Bytes stream = Encode(c.data, c.model);
    for (size_t chunk : {size_t(1), size_t(5), size_t(63), size_t(64), size_t(65), size_t(4096), stream.size()}) {
      // Multi-megabyte cases are fed only in 4096-byte chunks and whole.
      if (chunk == 0 || (c.data.size() > 1000000 && chunk < 4096)) continue;
      LzmaResult r;
      // The limit is the exact data size, so the decoder must reach the end marker with no output
      // room to spare.
      Verdict v = OurDecode(stream, static_cast<uint32_t>(c.data.size()), chunk, &r);
      ASSERT_EQ(r, LZ_DONE) << c.name << ", chunks of " << chunk;
      ASSERT_TRUE(v.out == c.data) << c.name << ", chunks of " << chunk;
    }
  }
}

TEST(LzmaDecoder, TheX86FilterMatchesLiblzmasAtEveryCut) {
  // The filter alone, over liblzma's filtered bytes cut at every offset.
  Bytes code = Code(3000, 16);
  Bytes stream = Encode(code, {.x86 = true});
  // Each size moves the cuts to other places in the coded stream, and the filtered output must not
  // depend on them.
  for (size_t chunk = 1; chunk <= 40; ++chunk) {
    Verdict v = OurDecode(stream, static_cast<uint32_t>(code.size()), chunk);
    ASSERT_TRUE(v.ok && v.out == code) << "chunks of " << chunk;
  }
}

TEST(LzmaDecoder, RefusesEveryTruncationAsLiblzmaDoes) {
  for (const Case &c : Cases()) {
    if (c.data.size() > 30000) continue;
    Bytes stream = Encode(c.data, c.model);
    // The step grows with the stream, which keeps a case to about 300 cuts: 6000 bytes give a step
    // of 21, while a stream under 300 bytes is cut at every offset. The cuts start at 0, the empty
    // stream, and stop short of the full one.
    for (size_t cut = 0; cut < stream.size(); cut += 1 + stream.size() / 300) {
      Bytes part(stream.begin(), stream.begin() + cut);
      Verdict ours = OurDecode(part, 1u << 20, 100);
      Verdict theirs = ReferenceDecode(part, 1u << 20);
      ASSERT_FALSE(ours.ok) << c.name << ", cut at " << cut;
      ASSERT_EQ(theirs.ok, ours.ok) << c.name << ", cut at " << cut;
    }
  }
}

TEST(LzmaDecoder, GivesLiblzmasVerdictOnDamagedStreams) {
  // One generator serves all cases in turn, so adding, removing or resizing a case changes the
  // damage done to those after it.
  std::mt19937 rng(17);
  int refused = 0, total = 0;
  for (const Case &c : Cases()) {
    if (c.data.size() > 100000) continue;
    Bytes stream = Encode(c.data, c.model);
    for (int round = 0; round < 60; ++round) {
      Bytes bad = stream;
      // Only bytes after the header are damaged, because the reference relies on our own header
      // check and would be no independent judge there.
      size_t at = LZ_HEADER_SIZE + rng() % (bad.size() - LZ_HEADER_SIZE);
      // The mask is 1 to 255, never 0, so the byte really changes.
      bad[at] ^= static_cast<uint8_t>(1 + rng() % 255);
      if (round % 4 == 0) bad.push_back(static_cast<uint8_t>(rng()));  // and a byte after the end
      Verdict theirs = ReferenceDecode(bad, 1u << 20);
      Verdict ours = OurDecode(bad, 1u << 20, 1 + rng() % 200);
      ASSERT_EQ(ours.ok, theirs.ok) << c.name << ", byte " << at << " round " << round;
      // Raw LZMA carries no checksum, so a damaged stream can still decode to its end with
      // different bytes. The comparison is therefore with liblzma's output, not with the original
      // data.
      if (ours.ok) { ASSERT_TRUE(ours.out == theirs.out) << c.name << ", byte " << at; }
      refused += !ours.ok;
      ++total;
    }
  }
  EXPECT_GT(refused, total / 2);  // most damage is seen
}

TEST(LzmaDecoder, RefusesBadHeadersAndKeepsToItsLimits) {
  Bytes data = Text(10000, 18);
  Bytes stream = Encode(data, {});
  // Each row overwrites the one stream byte at `at`. 225 is 9 * 5 * 5, one past the largest model
  // byte; 3 + 9 * 2 means lc 3 and lp 2, a sum of 5; 0x10 in byte 5 raises the dictionary to
  // 0x10100000. Byte 6 is the first after the header, which the LZMA range coder requires to be 0.
  struct Row {
    const char *name;
    size_t at;
    uint8_t value;
    LzmaResult want;
  } rows[] = {
      {"unknown filter", 0, 2, LZ_BAD_DATA},
      {"model byte past the range", 1, 225, LZ_BAD_DATA},
      {"lc + lp above 4", 1, 3 + 9 * 2, LZ_BAD_DATA},
      {"dictionary past the bound", 5, 0x10, LZ_BAD_DATA},
      {"first range byte not 0", 6, 1, LZ_BAD_DATA},
  };
  for (const Row &row : rows) {
    Bytes bad = stream;
    bad[row.at] = row.value;
    LzmaResult r;
    OurDecode(bad, 1u << 20, 4096, &r);
    EXPECT_EQ(r, row.want) << row.name;
  }
  // One byte less room than the stream decodes to: refused, and no byte
  // past the limit reaches the sink.
  LzmaResult r;
  Verdict v = OurDecode(stream, static_cast<uint32_t>(data.size() - 1), 4096, &r);
  EXPECT_EQ(r, LZ_BAD_DATA);
  EXPECT_LE(v.out.size(), data.size() - 1);
  // A window smaller than the stream needs.
  auto d = std::make_unique<LzmaDecoder>();
  Bytes window(4096), out;
  LzmaInit(d.get(), window.data(), 4096, static_cast<uint32_t>(data.size()), Collect, &out);
  // LzmaInit hasn't seen the header, so the shortage can only come to light while feeding: the
  // stream names a 1 MB dictionary and the limit is 10000 bytes, against a window of 4096.
  EXPECT_EQ(LzmaFeed(d.get(), stream.data(), static_cast<uint32_t>(stream.size())), LZ_NO_ROOM);
  // A sink that refuses.
  LzmaInit(d.get(), window.data(), 4096, 4096, [](void *, const uint8_t *, uint32_t) { return false; },
           nullptr);
  // The dictionary and the output limit both match the 4096-byte window, so the sink is the only
  // thing left to fail.
  Bytes small = Encode(Text(3000, 19), {.dictionary = 4096});
  LzmaResult w = LzmaFeed(d.get(), small.data(), static_cast<uint32_t>(small.size()));
  // 3000 bytes don't fill the window, so the sink may not be called before the finish; the refusal
  // may come from either call.
  if (w >= LZ_OK) w = LzmaFinish(d.get());
  EXPECT_EQ(w, LZ_BAD_WRITE);
}

// ---- Chunked streams ---------------------------------------------------------

// liblzma's x86 filter alone: its filtered bytes, as an LZMA1-only decoder
// reads them back from a filtered stream.
Bytes LiblzmaX86(const Bytes &data) {
  Bytes stream = Encode(data, {.x86 = true});
  // With the filter byte cleared, ReferenceDecode undoes only the LZMA coding and leaves the x86
  // conversion in place. A call E8 10 00 00 00 at offset 0 comes back as E8 15 00 00 00. The
  // filter keeps the length, so data.size() is limit enough.
  stream[0] = LZ_FILTER_NONE;
  Verdict v = ReferenceDecode(stream, data.size());
  EXPECT_TRUE(v.ok);
  return v.out;
}

// liblzma's raw LZMA1 stream of data[begin, end), primed with `priming`
// bytes before it as its preset dictionary (lc 3, lp 0, pb 0).
Bytes EncodePrimed(const Bytes &data, size_t begin, size_t end, size_t priming, uint32_t dictionary) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  // The chunked header written by EncodeChunked has model byte 3, meaning lc 3, lp 0 and pb 0; the
  // coder has to use the same values.
  options.pb = 0;
  options.dict_size = dictionary;
  // The first chunk has nothing before it and goes unprimed. Later ones get what exists, up to the
  // request: at 16384 with a priming of 60000, that is 16384 bytes.
  size_t primed = std::min(begin, priming);
  if (primed > 0) {
    // The preset dictionary ends right where the chunk begins, so matches can run back across the
    // edge.
    options.preset_dict = data.data() + begin - primed;
    options.preset_dict_size = static_cast<uint32_t>(primed);
  }
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream s = LZMA_STREAM_INIT;
  EXPECT_EQ(lzma_raw_encoder(&s, filters), LZMA_OK);
  Bytes out(end - begin + (end - begin) / 2 + 1024);
  s.next_in = data.data() + begin;
  s.avail_in = end - begin;
  s.next_out = out.data();
  s.avail_out = out.size();
  EXPECT_EQ(lzma_code(&s, LZMA_FINISH), LZMA_STREAM_END);
  out.resize(out.size() - s.avail_out);
  lzma_end(&s);
  return out;
}

void PutLength(Bytes &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A chunked stream: liblzma's x86 filter over the whole input first when
// asked, then each chunk primed with what comes before it.
Bytes EncodeChunked(const Bytes &data, uint32_t chunk, size_t priming, uint32_t dictionary, bool x86) {
  // Filtering comes before cutting, so a call that straddles an edge is converted and positions
  // count from the start of the whole stream. The priming bytes are then filtered ones too,
  // matching what a decoder holds before it undoes the filter.
  Bytes coded = x86 ? LiblzmaX86(data) : data;
  Bytes out = {static_cast<uint8_t>(LZ_FLAG_CHUNKED | (x86 ? uint32_t(LZ_FILTER_X86) : 0u)), 3};
  PutLength(out, dictionary);
  PutLength(out, chunk);
  // After the header and the chunk length, each chunk is written as its coded length and its coded
  // bytes. Empty data yields no chunk at all.
  for (size_t at = 0; at < data.size(); at += chunk) {
    Bytes c = EncodePrimed(coded, at, std::min(data.size(), at + chunk), priming, dictionary);
    PutLength(out, static_cast<uint32_t>(c.size()));
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

// The inverse of PutLength. The caller makes sure that four bytes exist at `at`. The casts keep
// the shift by 24 out of signed arithmetic.
uint32_t Field(const Bytes &b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// liblzma's reading of a chunked stream: each chunk by a raw LZMA1 decoder
// whose preset dictionary is all that was decoded before it (up to the
// dictionary), then liblzma's x86 filter over the whole output (through
// an LZMA2 round trip, as the filter cannot end a chain).
Verdict ReferenceChunked(const Bytes &stream, size_t outputLimit) {
  Verdict v{false, {}};
  if (stream.size() < LZ_HEADER_SIZE + 4 || LzmaHeaderDictionary(stream.data()) == 0) return v;
  const uint32_t dictionary = LzmaHeaderDictionary(stream.data());
  const uint32_t chunk = Field(stream, LZ_HEADER_SIZE);
  if (chunk == 0) return v;
  size_t at = LZ_HEADER_SIZE + 4;
  Bytes out;
  size_t chunks = 0, lastLength = 0;
  while (at < stream.size()) {
    // Only the last chunk may decode to less than the chunk length, which shows once another one
    // follows.
    if (chunks > 0 && lastLength != chunk) return v;
    if (stream.size() - at < 4) return v;
    uint32_t coded = Field(stream, at);
    at += 4;
    // Comparing with the bytes left, rather than adding coded to at, can't overflow on a huge
    // length.
    if (coded == 0 || coded > stream.size() - at) return v;
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    // Chunks are coded with lp and pb 0, so only lc is taken from the model byte.
    options.lc = stream[1] % 9;
    options.lp = options.pb = 0;
    options.dict_size = dictionary;
    // The encoder may have primed with less. That does no harm, because match distances count back
    // from the current position and extra older bytes don't shift them.
    size_t primed = std::min<size_t>(out.size(), dictionary);
    if (primed > 0) {
      options.preset_dict = out.data() + out.size() - primed;
      options.preset_dict_size = static_cast<uint32_t>(primed);
    }
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_raw_decoder(&s, filters) != LZMA_OK) return v;
    // One byte more than a chunk may hold, so that a chunk decoding too long is seen as such.
    Bytes piece(chunk + 1);
    s.next_in = stream.data() + at;
    s.avail_in = coded;
    s.next_out = piece.data();
    s.avail_out = piece.size();
    lzma_ret r = lzma_code(&s, LZMA_FINISH);
    piece.resize(piece.size() - s.avail_out);
    bool whole = r == LZMA_STREAM_END && s.avail_in == 0;
    lzma_end(&s);
    if (!whole || piece.size() > chunk || piece.empty()) return v;
    out.insert(out.end(), piece.begin(), piece.end());
    // out is copied to the verdict only at the very end, so unlike ReferenceDecode a refusal here
    // returns no bytes.
    if (out.size() > outputLimit) return v;
    at += coded;
    lastLength = piece.size();
    ++chunks;
  }
  if (chunks == 0) return v;
  if (stream[0] & LZ_FILTER_X86) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 0);
    // Packing with LZMA2 alone and unpacking with x86 in front of it leaves just the filter's
    // decoding step. It runs over the joined output, so positions continue across chunk edges as
    // they did in EncodeChunked.
    lzma_filter plain[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_filter x86[3] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes packed(out.size() + out.size() / 2 + 1024);
    size_t n = 0;
    if (lzma_raw_buffer_encode(plain, nullptr, out.data(), out.size(), packed.data(), &n, packed.size()) != LZMA_OK)
      return v;
    Bytes filtered(out.size());
    size_t in = 0, made = 0;
    if (lzma_raw_buffer_decode(x86, nullptr, packed.data(), &in, n, filtered.data(), &made, filtered.size()) != LZMA_OK)
      return v;
    out = filtered;
  }
  v.ok = true;
  v.out = out;
  return v;
}

struct ChunkedCase {
  const char *name;
  Bytes data;
  uint32_t chunk;
  // How much the encoder primed each chunk with; the stream doesn't record it, so a decoder has to
  // cope with any value up to the dictionary.
  size_t priming;
  uint32_t dictionary;
  bool x86;
};

std::vector<ChunkedCase> ChunkedCases() {
  // Sizes are picked for their edges: 3 * 4096 + 1 leaves a last chunk of one byte, 4099 is no
  // multiple of 5 and so moves the edges against five-byte calls, and 8197 = 2 * 4096 + 5 puts
  // Code's opcode-filled tail alone in the last chunk.
  return {
      {"one chunk", Text(10000, 30), 16384, 16384, 65536, false},
      {"many chunks, primed with one", Text(100000, 31), 8192, 8192, 65536, false},
      {"primed with everything before", Reps(60000, 32), 8192, 60000, 65536, false},
      {"primed with one byte", Reps(30000, 33), 4096, 1, 65536, false},
      {"matches across the edges", Far(90000, 12000, 34), 10000, 20000, 32768, false},
      {"chunk = dictionary", Far(80000, 20000, 35), 32768, 32768, 32768, false},
      {"last chunk of one byte", Text(3 * 4096 + 1, 36), 4096, 4096, 16384, false},
      {"x86 code across the edges", Code(50000, 37), 4099, 8192, 32768, true},
      {"x86, an opcode on the edge", Code(8197, 38), 4096, 4096, 16384, true},
  };
}

TEST(LzmaDecoder, DecodesChunkedStreamsAsLiblzmaWithPresetDictionaries) {
  for (const ChunkedCase &c : ChunkedCases()) {
    Bytes stream = EncodeChunked(c.data, c.chunk, c.priming, c.dictionary, c.x86);
    Verdict theirs = ReferenceChunked(stream, c.data.size());
    // Checks the hand-made framing with liblzma first, so a mistake in EncodeChunked isn't
    // mistaken for one in our decoder.
    ASSERT_TRUE(theirs.ok && theirs.out == c.data) << c.name << ": liblzma's reading";
    // Pieces of 1 and 7 bytes also split the header and the four-byte length fields between calls.
    for (size_t piece : {size_t(1), size_t(7), size_t(64), size_t(4099), stream.size()}) {
      LzmaResult r;
      Verdict v = OurDecode(stream, static_cast<uint32_t>(c.data.size()), piece, &r);
      ASSERT_EQ(r, LZ_DONE) << c.name << ", fed in pieces of " << piece;
      ASSERT_TRUE(v.out == c.data) << c.name << ", fed in pieces of " << piece;
    }
    // One byte less room than the stream decodes to.
    LzmaResult r;
    Verdict v = OurDecode(stream, static_cast<uint32_t>(c.data.size() - 1), 4096, &r);
    EXPECT_EQ(r, LZ_BAD_DATA) << c.name;
    EXPECT_LE(v.out.size(), c.data.size() - 1) << c.name;
  }
}

TEST(LzmaDecoder, RefusesDamagedChunkFramingAsLiblzmaDoes) {
  const Bytes data = Text(20000, 40);
  const Bytes stream = EncodeChunked(data, 8192, 8192, 32768, false);
  const size_t first = LZ_HEADER_SIZE + 4;  // the first chunk's coded length
  const uint32_t firstCoded = Field(stream, first);
  // 20000 bytes make chunks of 8192, 8192 and 3616. second and third are the offsets of the later
  // chunks' length fields, and so also the ends of the chunks before them.
  const size_t second = first + 4 + firstCoded;
  const size_t third = second + 4 + Field(stream, second);
  // Both helpers take the stream by value, so each row damages a copy of its own.
  auto setField = [](Bytes b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
    return b;
  };
  auto withByte = [](Bytes b, size_t at, uint8_t value) {
    b[at] = value;
    return b;
  };
  Bytes emptyChunk = stream;
  // An empty range encodes to an end marker alone. Since it follows the short chunk of 3616 bytes,
  // ReferenceChunked already stops at its rule that only the last chunk may be short.
  Bytes nothing = EncodePrimed(data, data.size(), data.size(), 8192, 32768);
  PutLength(emptyChunk, static_cast<uint32_t>(nothing.size()));
  emptyChunk.insert(emptyChunk.end(), nothing.begin(), nothing.end());
  Bytes trailing = stream;
  trailing.insert(trailing.end(), {1, 0});
  Bytes noChunk(stream.begin(), stream.begin() + first);
  struct Row {
    const char *name;
    Bytes stream;
  } rows[] = {
      {"chunk length 0", setField(stream, LZ_HEADER_SIZE, 0)},
      {"chunk length one more: the first chunk decodes short", setField(stream, LZ_HEADER_SIZE, 8193)},
      {"chunk length one less: the first chunk decodes long", setField(stream, LZ_HEADER_SIZE, 8191)},
      {"a coded length of 0", setField(stream, first, 0)},
      {"a coded length one short", setField(stream, first, firstCoded - 1)},
      {"a coded length one long", setField(stream, first, firstCoded + 1)},
      {"a coded length past the stream", setField(stream, second, 0x7FFFFFFF)},
      {"an empty last chunk", emptyChunk},
      {"half a length after the last chunk", trailing},
      {"no chunk at all", noChunk},
      {"an unknown flag", withByte(stream, 0, LZ_FLAG_CHUNKED | 0x40)},
      {"an unknown filter", withByte(stream, 0, LZ_FLAG_CHUNKED | 2)},
      {"chunked with pb 1", withByte(stream, 1, 3 + 45)},
      {"chunked with lp 1", withByte(stream, 1, 3 + 9)},
  };
  for (const Row &row : rows) {
    LzmaResult r;
    for (size_t piece : {size_t(3), size_t(100), row.stream.size()}) {
      Verdict ours = OurDecode(row.stream, 1u << 20, piece, &r);
      EXPECT_EQ(r, LZ_BAD_DATA) << row.name << ", fed in pieces of " << piece;
    }
    EXPECT_FALSE(ReferenceChunked(row.stream, 1u << 20).ok) << row.name << ": liblzma's reading";
  }
  // Every truncation is refused but one at a chunk's edge: that is a
  // shorter stream of whole chunks (the lzma line's length tells it).
  for (size_t cut = 0; cut < stream.size(); ++cut) {
    Bytes part(stream.begin(), stream.begin() + cut);
    Verdict ours = OurDecode(part, 1u << 20, 100);
    // A cut at second leaves one whole chunk and a cut at third leaves two; a cut at first leaves
    // none and is refused.
    const size_t whole = cut == second ? 1 : cut == third ? 2 : 0;  // chunks
    EXPECT_EQ(ours.ok, whole > 0) << "cut at " << cut;
    EXPECT_EQ(ReferenceChunked(part, 1u << 20).ok, whole > 0) << "cut at " << cut;
    if (whole) {
      EXPECT_TRUE(ours.out == Bytes(data.begin(), data.begin() + 8192 * whole));
    }
  }
  // Damage anywhere, as liblzma sees it.
  std::mt19937 rng(41);
  for (int round = 0; round < 200; ++round) {
    Bytes bad = stream;
    // The range starts after the header, so the damage can hit the chunk length, a coded length or
    // the coded bytes.
    size_t at = LZ_HEADER_SIZE + rng() % (bad.size() - LZ_HEADER_SIZE);
    bad[at] ^= static_cast<uint8_t>(1 + rng() % 255);
    Verdict theirs = ReferenceChunked(bad, 1u << 20);
    Verdict ours = OurDecode(bad, 1u << 20, 1 + rng() % 200);
    ASSERT_EQ(ours.ok, theirs.ok) << "byte " << at << " round " << round;
    if (ours.ok) {
      ASSERT_TRUE(ours.out == theirs.out) << "byte " << at;
    }
  }
}

}  // namespace
