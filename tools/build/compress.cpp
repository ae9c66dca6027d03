// compress.cpp - raw Deflate with libdeflate or zlib, and stored blocks.
#include "tools/build/compress.h"

#include <libdeflate.h>
#include <zlib.h>

#include <memory>

namespace tarn {
namespace {

Bytes LibdeflateCompress(const Bytes &input, int level) {
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> c(
      libdeflate_alloc_compressor(level), libdeflate_free_compressor);
  if (!c) throw ToolError("libdeflate cannot compress at level " + std::to_string(level));
  Bytes out(libdeflate_deflate_compress_bound(c.get(), input.size()));
  size_t n = libdeflate_deflate_compress(c.get(), input.data(), input.size(), out.data(),
                                         out.size());
  if (n == 0) throw ToolError("libdeflate failed to compress");
  out.resize(n);
  return out;
}

// zlib streams in slices so that a progress bar can follow large inputs.
Bytes ZlibCompress(const Bytes &input, int level, const ProgressFn &progress) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw ToolError("zlib cannot compress at level " + std::to_string(level));
  Bytes out(deflateBound(&z, input.size()) + 64);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  constexpr uint64_t kSlice = 1 << 20;
  uint64_t done = 0;
  int r;
  do {
    uint64_t n = std::min<uint64_t>(kSlice, input.size() - done);
    z.next_in = const_cast<Bytef *>(input.data() + done);
    z.avail_in = uInt(n);
    done += n;
    r = deflate(&z, done == input.size() ? Z_FINISH : Z_NO_FLUSH);
    if (progress) progress(done);
  } while (r == Z_OK && done < input.size());
  while (r == Z_OK) r = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (r != Z_STREAM_END) throw ToolError("zlib failed to compress");
  out.resize(out.size() - z.avail_out);
  return out;
}

}  // namespace

Bytes StoredDeflate(const Bytes &input) {
  Bytes out;
  out.reserve(input.size() + 5 * (input.size() / 65535 + 1));
  uint64_t at = 0;
  do {
    uint64_t n = std::min<uint64_t>(65535, input.size() - at);
    bool final = at + n == input.size();
    // BFINAL and BTYPE 00 in the first three bits; the rest of the byte is
    // padding, then LEN and its complement NLEN.
    out.push_back(final ? 1 : 0);
    Append16(out, uint16_t(n));
    Append16(out, uint16_t(~n));
    out.insert(out.end(), input.begin() + at, input.begin() + at + n);
    at += n;
  } while (at < input.size());
  return out;
}

Bytes DeflateMember(const Bytes &input, const CompressionSettings &s, const ProgressFn &progress) {
  const bool libdeflate = s.compressor == Compressor::Libdeflate;
  const int level = s.level >= 0 ? s.level : libdeflate ? 12 : 9;
  if (level == 0) {
    if (progress) progress(input.size());
    return StoredDeflate(input);
  }
  Bytes packed = libdeflate ? LibdeflateCompress(input, level) : ZlibCompress(input, level, progress);
  if (progress) progress(input.size());
  // Stored blocks take 5 bytes each (a final empty one for no input); they
  // are made only when they come out smaller.  The room the buffer keeps
  // past the data is left alone: it is never touched, so (mapped, as large
  // buffers are) it takes no memory, and a result is spooled or written as
  // soon as it is ready; copying it to fit would double it for a moment.
  const uint64_t storedSize = input.size() + 5 * (input.empty() ? 1 : (input.size() + 65534) / 65535);
  if (packed.size() > storedSize) {
    Bytes().swap(packed);  // not held while the stored copy is made
    return StoredDeflate(input);
  }
  return packed;
}

CompressedPart CompressPart(const Bytes &input, const CompressionSettings &s,
                            const ProgressFn &progress) {
  CompressedPart part;
  part.deflate = DeflateMember(input, s, progress);
  part.crc = uint32_t(crc32(0, input.data(), uInt(input.size())));
  part.decoded = input.size();
  return part;
}

}  // namespace tarn
