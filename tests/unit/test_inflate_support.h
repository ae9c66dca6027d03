// test_inflate_support.h - what the decoder's host tests share: a bit
// writer for hand-built streams, canonical codes, member files in a
// temporary folder, and a fixture that sets up and checks the decoder.
#ifndef TARN_TEST_INFLATE_SUPPORT_H
#define TARN_TEST_INFLATE_SUPPORT_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "inflate/inflate.h"

using Bytes = std::vector<uint8_t>;

// Writes a Deflate bit stream: fields LSB first, Huffman codes first bit
// first (RFC 1951, 3.1.1).
struct BitWriter {
  Bytes out;
  uint32_t bitPos = 0;
  BitWriter &Put(uint32_t value, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, ++bitPos) {
      if (bitPos % 8 == 0) out.push_back(0);
      if (value >> i & 1) out.back() |= 1 << (bitPos % 8);
    }
    return *this;
  }
  // A Huffman code of `length` bits, most significant bit first.
  BitWriter &Code(uint32_t code, uint32_t length) {
    for (uint32_t i = length; i-- > 0;) Put(code >> i & 1, 1);
    return *this;
  }
  BitWriter &Align() {
    bitPos = (bitPos + 7) & ~7u;
    return *this;
  }
  BitWriter &Raw(const Bytes &b) {
    Align();
    out.insert(out.end(), b.begin(), b.end());
    bitPos += 8 * b.size();
    return *this;
  }
};

// The canonical codes of RFC 1951, 3.2.2 for a list of lengths (0: none).
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint32_t> &lengths) {
  uint32_t count[17] = {}, next[17] = {};
  for (uint32_t l : lengths) ++count[l];
  count[0] = 0;
  for (int bits = 1, code = 0; bits <= 16; ++bits)
    next[bits] = code = (code + count[bits - 1]) << 1;
  std::vector<uint32_t> codes(lengths.size());
  for (size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s]) codes[s] = next[lengths[s]]++;
  return codes;
}

// One code of a hand-built dynamic block: its lengths and codes.
struct Code {
  std::vector<uint32_t> lengths, codes;
  explicit Code(std::vector<uint32_t> l) : lengths(std::move(l)), codes(CanonicalCodes(lengths)) {}
  void Put(BitWriter &w, uint32_t symbol) const { w.Code(codes.at(symbol), lengths.at(symbol)); }
};

// Writes a dynamic block header (final bit and type included) for the given
// literal/length and distance lengths, sending every length as a literal
// code-length symbol under a complete code-length code.
inline void PutDynamicHeader(BitWriter &w, bool final, const std::vector<uint32_t> &lit,
                             const std::vector<uint32_t> &dist) {
  static const uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                    11, 4,  12, 3, 13, 2, 14, 1, 15};
  std::vector<uint32_t> all(lit);
  all.insert(all.end(), dist.begin(), dist.end());
  std::vector<uint32_t> used;
  for (uint32_t l : all)
    if (std::find(used.begin(), used.end(), l) == used.end()) used.push_back(l);
  // A complete code: lengths 1, 2, ..., k-1, k-1 (or one 1-bit code).
  std::vector<uint32_t> clLengths(19, 0);
  for (size_t i = 0; i < used.size(); ++i)
    clLengths[used[i]] = used.size() == 1 ? 1 : i + 1 < used.size() ? i + 1 : used.size() - 1;
  Code cl(clLengths);
  w.Put(final, 1).Put(2, 2).Put(lit.size() - 257, 5).Put(dist.size() - 1, 5).Put(19 - 4, 4);
  for (int i = 0; i < 19; ++i) w.Put(clLengths[order[i]], 3);
  for (uint32_t l : all) cl.Put(w, l);
}

// Raw Deflate data of `in` compressed by zlib.
inline Bytes ZlibRaw(const Bytes &in, int level = 6, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z = {};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  Bytes out(deflateBound(&z, in.size()) + 16);
  z.next_in = const_cast<uint8_t *>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

inline uint32_t Crc32Of(const Bytes &b) {
  return static_cast<uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}

inline Bytes Le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

inline Bytes Concat(Bytes a, const Bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A plain member: the Deflate data, then the CRC-32 of the decoded bytes.
inline Bytes PlainMember(const Bytes &deflate, uint32_t crc) { return Concat(deflate, Le32(crc)); }

// A framed member: a 30-byte local header, the name, the Deflate data.
inline Bytes FramedMember(const Bytes &deflate, uint32_t crc, const std::string &name = "f.txt",
                          uint32_t compressedField = 0, uint32_t sizeField = 0) {
  Bytes m = {'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0, 0, 0, 0, 0};
  m = Concat(m, Le32(crc));
  m = Concat(m, Le32(compressedField));
  m = Concat(m, Le32(sizeField));
  m.push_back(uint8_t(name.size()));
  m.push_back(uint8_t(name.size() >> 8));
  m.push_back(0);
  m.push_back(0);
  m.insert(m.end(), name.begin(), name.end());
  return Concat(m, deflate);
}

// A folder of its own under the system's temporary folder, removed at exit.
// The path lives in a plain buffer: the exit handler runs after static
// strings are gone.
inline const std::string &TempDir() {
  static char path[512];
  static std::string dir = [] {
    const char *base = getenv("TMPDIR");
    snprintf(path, sizeof path, "%s/tarn_inflate_XXXXXX", base && *base ? base : "/tmp");
    if (!mkdtemp(path)) abort();
    atexit([] {
      char command[600];
      snprintf(command, sizeof command, "rm -rf '%s'", path);
      if (std::system(command)) {
      }
    });
    return std::string(path);
  }();
  return dir;
}

inline std::string WriteTempFile(const std::string &name, const Bytes &data) {
  std::string path = TempDir() + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) abort();
  if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
  fclose(f);
  return path;
}

inline Bytes ReadFileBytes(const std::string &path) {
  Bytes b;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return b;
  int c;
  while ((c = fgetc(f)) != EOF) b.push_back(uint8_t(c));
  fclose(f);
  return b;
}

// What the test writer and DiskPrompt saw.
struct Recorder {
  std::vector<std::pair<int32_t, int32_t>> prompts;  // DiskPrompt(remaining, wanted)
  std::vector<uint32_t> writes;                      // FileWrite counts
  int32_t shortBy = -1;  // >= 0: the write numbered shortWrite returns count - shortBy
  size_t shortWrite = 0;
  int32_t promptResult = 0;                         // what DiskPrompt returns
  std::vector<std::pair<HFILE, uint32_t>> volumes;  // handed out by DiskPrompt in turn
  size_t nextVolume = 0;
  uint32_t setCancelAtBlock = 0;  // UpdateScreen sets Cancel at this call (1-based)
  uint32_t updateCalls = 0;
};
extern Recorder Rec;

int32_t WINAPI TestFileWrite(HFILE hFile, const void *pData, uint32_t count);
int32_t WINAPI TestDiskPrompt(int32_t remaining, int32_t wanted);
int32_t WINAPI TestUpdateScreen(uint32_t value);

// Every test starts with fresh decoder buffers, a clean StubContext and no
// hooks, and ends with every memory block returned.
class InflateTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Decodes a member file (the whole file is the member) to memory.
  int32_t MemberToMemory(const Bytes &member, Bytes &out, size_t capacity, uint32_t *pCrc = nullptr,
                         bool bound = true);
  // Decodes a member file to an output file and returns the result.
  int32_t MemberToFile(const Bytes &member, Bytes &out, uint32_t *pCrc = nullptr);
  // Opens a file of these bytes for reading and sets it as the decoder's
  // input for a member's Deflate data of `remaining` bytes.
  HFILE OpenInput(const Bytes &data, int32_t remaining);

  int baseBlocks = 0;
  std::vector<HFILE> opened;
  int fileCounter = 0;
  std::string NextName(const char *stem) { return stem + std::to_string(fileCounter++); }
};

#endif
