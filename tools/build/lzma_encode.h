// lzma_encode.h - LZMA payload members: liblzma's raw LZMA1 encoder, with
// the x86 branch filter where it helps, behind the 6-byte payload header
// of lzma/lzma.h, in stored Deflate blocks.
#ifndef TARN_TOOLS_BUILD_LZMA_ENCODE_H
#define TARN_TOOLS_BUILD_LZMA_ENCODE_H

#include <vector>

#include "tools/build/compress.h"

namespace tarn {

enum class Codec { Deflate, Lzma };

// The largest dictionary `tarn build` gives a stream: the sample runtime
// needs this much memory per worker for the largest stream.  A stream's
// own dictionary is the smallest of 2^n and 3 * 2^(n-1) bytes (4 KB at
// least) that holds its whole input.
constexpr uint32_t kLzmaDictionaryBound = 16u << 20;

// The solid-group and piece bounds that LZMA payloads get unless the
// author sets them: larger than Deflate's, since a stream's matches reach
// across its whole dictionary, and every payload below the group bound
// (not below a quarter of it) goes into a group; the first group holds a
// quarter of the bound, and no group ends inside a family of builds of
// one library where it can end before it (see tools/README.md for the
// measurements).
constexpr uint64_t kLzmaSolidDefault = 20u << 20;
constexpr uint64_t kLzmaPieceDefault = 16u << 20;

// The text the sample runtime carries to say that it decodes LZMA payloads;
// a runtime without it gets Deflate payloads.
constexpr char kLzmaRuntimeMarker[] = "tarn-payload-codec lzma 1";

// The dictionary size for an input of `length` bytes.
uint32_t LzmaDictionaryFor(uint64_t length);

// liblzma's preset (1-9) when the author gives no --level (tools/README.md
// has the size and time of each).
constexpr int kLzmaDefaultLevel = 6;

// The payload stream (header and range-coded data) for `input`, with
// liblzma's preset `level` (-1: kLzmaDefaultLevel; above 9: 9).
Bytes LzmaStream(const Bytes &input, bool x86, int level = -1);

// What one running LZMA job needs at most: liblzma's encoder for a stream
// of `length` bytes (its match finder takes about 11 times the dictionary)
// and the input and output buffers.
uint64_t LzmaJobMemory(uint64_t length);

// The member for `input`: the stream as stored blocks, their CRC-32 and
// length, and the decoded length and CRC-32 for the script.  With tryX86
// the stream is made both with and without the x86 filter and the smaller
// is kept.
CompressedPart CompressLzmaPart(const Bytes &input, bool tryX86, int level = -1,
                                const ProgressFn &progress = {});

// Below this many bytes the x86 filter is tried by making both streams
// at the member's level; from it on by a trial at liblzma's preset 0,
// which costs about a seventh of preset 6 and chose as preset 6 would on
// every group of the benchmark's DLLs (tools/README.md).
constexpr uint64_t kX86TrialFrom = 1u << 20;

// Files from this size on are sampled for incompressible bytes (random,
// already compressed); smaller ones stay in their groups.
constexpr uint64_t kDenseFrom = 64u << 10;

// Whether a sample is incompressible: libdeflate's fastest level does not
// take 3 % off it.
bool SampleLooksDense(const uint8_t *data, size_t count);

// Whether a payload file of `size` bytes looks incompressible: every one
// of eight 8 KiB samples spread over it does.  Such a file gets a member
// of its own, stored: LZMA made the benchmark's 8 MB of random bytes
// 1.4 % larger, in 2 s of CPU time.
bool FileLooksDense(const fs::path &file, uint64_t size);

// Whether a payload name looks like a Windows executable image (.exe,
// .dll, .sys, .ocx, .pyd, ...), whose calls the x86 filter may shrink.
bool LooksLikePeName(const std::string &name);

// Chunked streams (lzma/lzma.h): a member longer than kLzmaWholeUpTo is
// cut into chunks of kLzmaChunk bytes, encoded side by side on the build's
// workers,
// each primed with the kLzmaPriming bytes before it as liblzma's preset
// dictionary.  The x86 filter, when taken, is applied to the whole member
// first (X86Encode), so that the decoder's one filter undoes it.  The
// stream is the same however many workers make it (tools/README.md has
// the measurements that chose these lengths).
constexpr uint32_t kLzmaChunk = 6u << 20;
constexpr uint32_t kLzmaPriming = 6u << 20;

// A member of up to one and a half chunks (9 MiB) is one plain stream,
// encoded by one job, which is then no longer than a primed chunk's
// (measured on the benchmark tree: a whole 12 MiB member took 3.5-3.7 s, a
// 6 MiB chunk primed with 6 MiB 2.6-3.2 s, the first chunk of 6 MiB
// 0.8-1.9 s; whole 12 MiB members made the build 0.2-0.3 s slower for
// 1.5-2 CPU s less: tools/README.md).  Longer members are chunked.
constexpr uint64_t kLzmaWholeUpTo = uint64_t(kLzmaChunk) * 3 / 2;

// How many encoding jobs a member of `length` bytes gets: 1 up to
// kLzmaWholeUpTo, else one per chunk.
size_t LzmaChunkCount(uint64_t length);

// The dictionary of every chunk of a member of `length` bytes: what holds
// a chunk and its priming.
uint32_t LzmaChunkDictionary(uint64_t length);

// The x86 branch filter's encoding of `input` (liblzma's x86 filter from
// offset 0 does the same): what the decoder's X86Decode undoes.
Bytes X86Encode(const Bytes &input);

// The length of input[begin, end) alone at liblzma's preset 0: the trial
// that chooses the x86 filter for a chunked member, chunk by chunk.
uint64_t LzmaTrialSize(const Bytes &input, size_t begin, size_t end);

// The range-coded bytes of input[begin, end), primed with the bytes before
// it (up to kLzmaPriming), at the member's level.
Bytes LzmaChunk(const Bytes &input, size_t begin, size_t end, int level);

// The member of a chunked stream: its header, the chunk length, each chunk
// with its coded length; for one chunk of the whole input (LzmaChunkCount
// 1), a plain stream of it.  `input` is the member's bytes as they are (not
// filtered): the lzma line's length and CRC-32 are of those.
CompressedPart ChunkedLzmaPart(const Bytes &input, bool x86, const std::vector<Bytes> &chunks,
                               int level);

// What one worker of chunk jobs needs at most: liblzma's encoder with a
// chunk's dictionary and the trials' encoder (a worker keeps both from
// job to job), and the shares of its member's buffers (the input, the
// filtered copy, the chunks made) for a member of `length` bytes.
uint64_t LzmaChunkJobMemory(uint64_t length);

// Whether a runtime image says that it decodes LZMA payloads.
bool RuntimeDecodesLzma(const Bytes &runtime);

}  // namespace tarn

#endif
