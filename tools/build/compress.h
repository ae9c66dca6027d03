// compress.h - Deflate data for members: libdeflate or zlib, or stored
// blocks when those come out smaller.
#ifndef TARN_TOOLS_COMPRESS_H
#define TARN_TOOLS_COMPRESS_H

#include <functional>

#include "tools/base/common.h"

namespace tarn {

enum class Compressor { Libdeflate, Zlib };

struct CompressionSettings {
  Compressor compressor = Compressor::Libdeflate;
  int level = -1;  // libdeflate 1..12, zlib 1..9; 0 stores every member;
                   // -1 the best each offers (12, 9)
};

// Told how many input bytes have been consumed so far.
using ProgressFn = std::function<void(uint64_t done)>;

// Raw Deflate data (RFC 1951, no zlib or gzip wrapper) for `input`; the
// smaller of the compressor's output and stored blocks.
Bytes DeflateMember(const Bytes &input, const CompressionSettings &settings,
                    const ProgressFn &progress = {});

// What compressing one member (or piece) made: its Deflate data, the
// CRC-32 and length of the bytes it holds.
struct CompressedPart {
  Bytes deflate;
  uint32_t crc = 0;
  uint64_t decoded = 0;
  // An LZMA payload (tools/build/lzma_encode.h): the deflate data are its
  // stream in stored blocks; what the stream decodes to, for the script.
  bool lzma = false;
  uint32_t lzmaDecoded = 0;
  uint32_t lzmaCrc = 0;
  // False for a rival left unmade: its trials said it would lose
  // (tools/build/lzma_chunks.h); nothing else is set.
  bool made = true;
};

// DeflateMember with the input's CRC-32 and length.
CompressedPart CompressPart(const Bytes &input, const CompressionSettings &settings,
                            const ProgressFn &progress = {});

// The input as stored blocks of at most 65,535 bytes; a final empty block
// for empty input.
Bytes StoredDeflate(const Bytes &input);

}  // namespace tarn

#endif
