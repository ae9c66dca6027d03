// lzma_encode.cpp - LZMA payload streams with liblzma (raw LZMA1, the end
// marker written; the decoder is lzma/).
#include "tools/build/lzma_encode.h"

#include <libdeflate.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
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

// The stream at liblzma's preset 0-9.
Bytes EncodeAtPreset(const Bytes &input, bool x86, uint32_t preset) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, preset);
  options.dict_size = LzmaDictionaryFor(input.size());
  // Measured on the benchmark tree (tools/README.md): no position bits
  // (pb 0) took 0.14 % off, text and code alike, and longer match
  // searches at the default level (nice_len 128 for 64) 0.2 % more for
  // 3 % more time.
  options.pb = 0;
  if (preset >= 6) options.nice_len = std::max<uint32_t>(options.nice_len, 128);
  lzma_filter filters[3];
  int n = 0;
  if (x86) filters[n++] = {LZMA_FILTER_X86, nullptr};
  filters[n++] = {LZMA_FILTER_LZMA1, &options};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&s, filters) != LZMA_OK) throw ToolError("liblzma cannot encode");
  Bytes out(LZ_HEADER_SIZE + input.size() + input.size() / 16 + 4096);
  out[0] = x86 ? LZ_FILTER_X86 : LZ_FILTER_NONE;
  out[1] = uint8_t((options.pb * 5 + options.lp) * 9 + options.lc);
  for (int i = 0; i < 4; ++i) out[2 + i] = uint8_t(options.dict_size >> (8 * i));
  s.next_in = input.data();
  s.avail_in = input.size();
  s.next_out = out.data() + LZ_HEADER_SIZE;
  s.avail_out = out.size() - LZ_HEADER_SIZE;
  lzma_ret r;
  while ((r = lzma_code(&s, LZMA_FINISH)) == LZMA_OK) {
    size_t used = out.size() - s.avail_out;
    out.resize(out.size() * 2);
    s.next_out = out.data() + used;
    s.avail_out = out.size() - used;
  }
  out.resize(out.size() - s.avail_out);
  lzma_end(&s);
  if (r != LZMA_STREAM_END) throw ToolError("liblzma failed to encode");
  return out;
}

}  // namespace

Bytes LzmaStream(const Bytes &input, bool x86, int level) {
  return EncodeAtPreset(input, x86, uint32_t(std::clamp(level < 0 ? kLzmaDefaultLevel : level, 1, 9)));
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
  CompressedPart part;
  part.crc = uint32_t(crc32(0, stream.data(), uInt(stream.size())));
  part.decoded = stream.size();
  part.deflate = StoredDeflate(stream);
  part.lzma = true;
  part.lzmaDecoded = uint32_t(input.size());
  part.lzmaCrc = uint32_t(crc32(0, input.data(), uInt(input.size())));
  return part;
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
