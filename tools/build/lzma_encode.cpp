// lzma_encode.cpp - LZMA payload streams with liblzma (raw LZMA1, the end
// marker written; the decoder is lzma/).
#include "tools/build/lzma_encode.h"

#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lzma/lzma.h"
#include "tools/build/payload_reading.h"

namespace tarn {

uint32_t LzmaDictionaryFor(uint64_t length) {
  for (uint32_t size = LZ_DICTIONARY_MIN;; size *= 2) {
    if (size >= kLzmaDictionaryBound) return kLzmaDictionaryBound;
    if (size >= length) return size;
    if (size + size / 2 >= length) return size + size / 2;
  }
}

namespace {

// liblzma's options at preset 0-9 for a dictionary of `dictionary` bytes.
lzma_options_lzma OptionsAt(uint32_t preset, uint32_t dictionary) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, preset);
  options.dict_size = dictionary;
  // Measured on the benchmark tree (tools/README.md): no position bits
  // (pb 0) took 0.14 % off, text and code alike, and longer match
  // searches at the default level (nice_len 128 for 64) 0.2 % more for
  // 3 % more time.  A chunked stream needs pb 0 and lp 0 (lzma/lzma.h).
  options.pb = 0;
  options.lp = 0;
  if (preset >= 6) options.nice_len = std::max<uint32_t>(options.nice_len, 128);
  return options;
}

// The range-coded bytes of liblzma's raw LZMA1 encoder (the end marker
// written), appended to `out`; with x86 through its branch filter first.
//
// With `reuse`, that encoder is set up again rather than made: liblzma
// keeps its match finder's memory when the options keep its size, which
// spares the trial and chunk jobs of a build the page faults of a new
// encoder each (measured on the benchmark tree: 6.5 s of system time
// instead of 10.5 s, the build 5.4 s instead of 5.7-6.2 s, the peak 2.4 GB
// instead of 1.6 GB at -j 15; keeping only the trials' encoders: 7.4-7.7 s
// and 6.2-6.4 s).
//
// liblzma's memory comes from malloc through an allocator of the tool's:
// without one, liblzma takes its match finder's zeroed tables from
// calloc, whose fresh pages the finder reads before it writes them, and
// each first write then costs a fault that flushes the page from every
// core running the build (perf: smp_call_function_many_cond under
// ptep_clear_flush); given an allocator, liblzma clears the tables with
// its own writes.  Measured on the benchmark tree at -j 15: 1.4-1.6 s of
// system time instead of 5.8-7.0 s (704,057 page faults instead of
// 864,529).  Huge pages (madvise) for the tables took 2.5 s off the user
// time but added 3-4 s of system time here (the kernel clearing and
// compacting 2 MiB pages): not taken.
void *AllocateForLzma(void *, size_t count, size_t size) {
  return size && count > SIZE_MAX / size ? nullptr : std::malloc(count * size);
}
void FreeForLzma(void *, void *p) { std::free(p); }
const lzma_allocator kLzmaAllocator = {AllocateForLzma, FreeForLzma, nullptr};

void EncodeRaw(const uint8_t *data, size_t count, bool x86, lzma_options_lzma options, Bytes &out,
               lzma_stream *reuse = nullptr) {
  lzma_filter filters[3];
  int n = 0;
  if (x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
  filters[n++] = {LZMA_FILTER_LZMA1, &options};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  lzma_stream own = LZMA_STREAM_INIT;
  lzma_stream &s = reuse ? *reuse : own;
  s.allocator = &kLzmaAllocator;
  if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw ToolError("liblzma cannot encode");
  const size_t start = out.size();
  out.resize(start + count + count / 16 + 4096);
  s.next_in = data;
  s.avail_in = count;
  s.next_out = out.data() + start;
  s.avail_out = out.size() - start;
  lzma_ret r;
  while ((r = lzma_code(&s, LZMA_FINISH)) == LZMA_OK) {
    size_t used = out.size() - s.avail_out;
    out.resize(out.size() * 2);
    s.next_out = out.data() + used;
    s.avail_out = out.size() - used;
  }
  out.resize(out.size() - s.avail_out);
  if (!reuse) lzma_end(&s);
  if (r != LZMA_STREAM_END) throw ToolError("liblzma failed to encode");
}

// A worker thread's encoders, kept from job to job: one for the trials
// (preset 0), one for the chunks (the member's level), each of one size.
struct KeptEncoder {
  lzma_stream stream = LZMA_STREAM_INIT;
  ~KeptEncoder() { lzma_end(&stream); }
};
thread_local KeptEncoder TrialEncoder, ChunkEncoder;

// The 6-byte header of lzma/lzma.h.
void PutHeader(Bytes &out, uint8_t flags, const lzma_options_lzma &options) {
  out.push_back(flags);
  out.push_back(uint8_t((options.pb * 5 + options.lp) * 9 + options.lc));
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(options.dict_size >> (8 * i)));
}

void PutLength(Bytes &out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(value >> (8 * i)));
}

// The stream at liblzma's preset 0-9.
Bytes EncodeAtPreset(const Bytes &input, bool x86, uint32_t preset) {
  lzma_options_lzma options = OptionsAt(preset, LzmaDictionaryFor(input.size()));
  Bytes out;
  out.reserve(LZ_HEADER_SIZE + input.size() + input.size() / 16 + 4096);
  PutHeader(out, x86 ? LZ_FILTER_X86 : LZ_FILTER_NONE, options);
  EncodeRaw(input.data(), input.size(), x86, options, out);
  return out;
}

uint32_t PresetOf(int level) {
  return uint32_t(std::clamp(level < 0 ? kLzmaDefaultLevel : level, 1, 9));
}

// An LZMA stream of `input` as a payload member: in stored blocks, with
// the CRC-32 of the stream (the member's) and of what it decodes to.
CompressedPart StreamPart(const Bytes &input, const Bytes &stream) {
  CompressedPart part;
  part.crc = uint32_t(crc32(0, stream.data(), uInt(stream.size())));
  part.decoded = stream.size();
  part.deflate = StoredDeflate(stream);
  part.lzma = true;
  part.lzmaDecoded = uint32_t(input.size());
  part.lzmaCrc = uint32_t(crc32(0, input.data(), uInt(input.size())));
  return part;
}

}  // namespace

uint32_t LzmaChunkDictionary(uint64_t length) {
  return LzmaDictionaryFor(std::min<uint64_t>(length, uint64_t(kLzmaChunk) + kLzmaPriming));
}

Bytes X86Encode(const Bytes &input) {
  // The x86 branch filter's encoding side, the inverse of lzma/x86.cpp
  // (see its comment): a near E8/E9 operand becomes the absolute target.
  static constexpr bool kAllowed[8] = {true, true, true, false, true, false, false, false};
  static constexpr uint32_t kColliding[8] = {0, 1, 2, 2, 3, 3, 3, 3};
  auto nearTop = [](uint8_t b) { return b == 0x00 || b == 0xFF; };
  Bytes out = input;
  const size_t count = out.size();
  uint32_t recent = 0;
  uint64_t last = uint64_t(0) - 5;
  size_t i = 0;
  while (i + 5 <= count) {
    if (out[i] != 0xE8 && out[i] != 0xE9) {
      ++i;
      continue;
    }
    const uint64_t gap = i - last;
    last = i;
    if (gap >= 4) {
      recent = 0;
    } else {
      for (uint64_t k = 0; k < gap; ++k) recent = (recent & 0x77) << 1;
    }
    const uint8_t top = out[i + 4];
    if (nearTop(top) && kAllowed[(recent >> 1) & 7] && (recent >> 1) < 0x10) {
      uint32_t source = uint32_t(out[i + 1]) | uint32_t(out[i + 2]) << 8 |
                        uint32_t(out[i + 3]) << 16 | uint32_t(top) << 24;
      uint32_t target;
      for (;;) {
        target = source + uint32_t(i + 5);
        if (recent == 0) break;
        const uint32_t shift = 24 - kColliding[(recent >> 1) & 7] * 8;
        if (!nearTop(uint8_t(target >> shift))) break;
        source = target ^ ((1u << shift << 8) - 1);
      }
      out[i + 1] = uint8_t(target);
      out[i + 2] = uint8_t(target >> 8);
      out[i + 3] = uint8_t(target >> 16);
      out[i + 4] = (target >> 24 & 1) ? 0xFF : 0x00;
      i += 5;
      recent = 0;
    } else {
      ++i;
      recent |= 1;
      if (nearTop(top)) recent |= 0x10;
    }
  }
  return out;
}

uint64_t LzmaTrialSize(const Bytes &input, size_t begin, size_t end) {
  Bytes out;
  EncodeRaw(input.data() + begin, end - begin, false, OptionsAt(0, LzmaDictionaryFor(kLzmaChunk)), out,
            &TrialEncoder.stream);
  return out.size();
}

Bytes LzmaChunk(const Bytes &input, size_t begin, size_t end, int level) {
  lzma_options_lzma options = OptionsAt(PresetOf(level), LzmaChunkDictionary(input.size()));
  const size_t primed = std::min<size_t>(begin, kLzmaPriming);
  if (primed > 0) {
    options.preset_dict = input.data() + begin - primed;
    options.preset_dict_size = uint32_t(primed);
  }
  Bytes out;
  EncodeRaw(input.data() + begin, end - begin, false, options, out, &ChunkEncoder.stream);
  return out;
}

size_t LzmaChunkCount(uint64_t length) {
  return length <= kLzmaWholeUpTo ? 1 : size_t((length + kLzmaChunk - 1) / kLzmaChunk);
}

CompressedPart ChunkedLzmaPart(const Bytes &input, bool x86, const std::vector<Bytes> &chunks,
                               int level) {
  lzma_options_lzma options = OptionsAt(PresetOf(level), LzmaChunkDictionary(input.size()));
  if (chunks.size() == 1 && LzmaChunkCount(input.size()) == 1) {
    // LzmaChunk of the whole input: its dictionary is the plain stream's.
    Bytes stream;
    stream.reserve(LZ_HEADER_SIZE + chunks[0].size());
    PutHeader(stream, x86 ? LZ_FILTER_X86 : LZ_FILTER_NONE, options);
    stream.insert(stream.end(), chunks[0].begin(), chunks[0].end());
    return StreamPart(input, stream);
  }
  size_t total = LZ_HEADER_SIZE + 4;
  for (const Bytes &c : chunks) total += 4 + c.size();
  Bytes stream;
  stream.reserve(total);
  PutHeader(stream, uint8_t(LZ_FLAG_CHUNKED | (x86 ? LZ_FILTER_X86 : LZ_FILTER_NONE)), options);
  PutLength(stream, kLzmaChunk);
  for (const Bytes &c : chunks) {
    PutLength(stream, uint32_t(c.size()));
    stream.insert(stream.end(), c.begin(), c.end());
  }
  return StreamPart(input, stream);
}

Bytes LzmaStream(const Bytes &input, bool x86, int level) {
  return EncodeAtPreset(input, x86, PresetOf(level));
}

uint64_t LzmaJobMemory(uint64_t length) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 9);
  options.dict_size = LzmaDictionaryFor(length);
  lzma_filter filters[3] = {{LZMA_FILTER_X86, nullptr}, {LZMA_FILTER_LZMA1, &options},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  uint64_t encoder = lzma_raw_encoder_memusage(filters);
  return (encoder == UINT64_MAX ? 12 * uint64_t(options.dict_size) : encoder) + 3 * length;
}

uint64_t LzmaChunkJobMemory(uint64_t length) {
  // The chunk encoder at the highest level, and the trials' (preset 0),
  // which a worker keeps both.
  lzma_options_lzma options = OptionsAt(9, LzmaChunkDictionary(length));
  lzma_options_lzma trial = OptionsAt(0, LzmaDictionaryFor(kLzmaChunk));
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_filter trials[2] = {{LZMA_FILTER_LZMA1, &trial}, {LZMA_VLI_UNKNOWN, nullptr}};
  uint64_t encoder = lzma_raw_encoder_memusage(filters), trialEncoder = lzma_raw_encoder_memusage(trials);
  if (encoder == UINT64_MAX || trialEncoder == UINT64_MAX) encoder = 12 * uint64_t(options.dict_size), trialEncoder = encoder;
  return encoder + trialEncoder + 3 * length;
}

CompressedPart CompressLzmaPart(const Bytes &input, bool tryX86, int level, const ProgressFn &progress) {
  if (input.size() > 0xFFFFFFFFu) throw ToolError("an LZMA stream holds less than 4 GiB");
  Bytes stream;
  if (tryX86 && input.size() >= kX86TrialFrom) {
    const bool x86 = EncodeAtPreset(input, true, 0).size() < EncodeAtPreset(input, false, 0).size();
    stream = LzmaStream(input, x86, level);
  } else {
    stream = LzmaStream(input, false, level);
    if (tryX86) {
      Bytes filtered = LzmaStream(input, true, level);
      if (filtered.size() < stream.size()) stream.swap(filtered);
    }
  }
  if (progress) progress(input.size());
  return StreamPart(input, stream);
}

bool SampleLooksDense(const uint8_t *data, size_t count) {
  if (count == 0) return false;
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c(
      libdeflate_alloc_compressor(1), libdeflate_free_compressor);
  if (!c) throw ToolError("libdeflate cannot compress");
  // Room for 97 % of the sample: the compressor gives up (0) when it needs more.
  std::vector<uint8_t> out(count - count * 3 / 100);
  return libdeflate_deflate_compress(c.get(), data, count, out.data(), out.size()) == 0;
}

bool FileLooksDense(const fs::path &file, uint64_t size) {
  constexpr uint64_t kSamples = 8, kSample = 8u << 10;
  if (size < kDenseFrom) return false;
  PayloadReader reader(file);
  uint8_t sample[kSample];
  for (uint64_t k = 0; k < kSamples; ++k) {
    const uint64_t at = (size - kSample) / (kSamples - 1) * k;
    if (reader.ReadAt(at, kSample, sample) != kSample || !SampleLooksDense(sample, kSample))
      return false;
  }
  return true;
}

bool LooksLikePeName(const std::string &name) {
  static const char *const kExtensions[] = {".exe", ".dll", ".sys", ".ocx", ".pyd", ".cpl",
                                            ".drv", ".scr", ".efi", ".mui", ".ax",  ".acm"};
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char ch) { return char(std::tolower(ch)); });
  for (const char *e : kExtensions) {
    size_t n = std::strlen(e);
    if (lower.size() > n && lower.compare(lower.size() - n, n, e) == 0) return true;
  }
  return false;
}

bool RuntimeDecodesLzma(const Bytes &runtime) {
  const char *marker = kLzmaRuntimeMarker;
  return std::search(runtime.begin(), runtime.end(), marker, marker + std::strlen(marker)) !=
         runtime.end();
}

}  // namespace tarn
