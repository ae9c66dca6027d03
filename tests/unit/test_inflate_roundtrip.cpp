// Differential round trips: streams made by zlib (every level and strategy)
// and libdeflate (levels 1-12) decode to their input through both sinks,
// with the CRC-32 that zlib computes.
#include <libdeflate.h>

#include <random>

#include "tests/unit/test_inflate_support.h"

namespace {

// Builds seven inputs, compresses each under every chosen zlib and libdeflate setting, and expands
// each result twice, once to memory and once to a file. Both tests pass through one checker, which
// compares bytes, CRCs, error code and pool count. The checker shares the decoder's global
// context, so it clears the error code on entry and the written-byte total on exit.
Bytes LibdeflateRaw(const Bytes &in, int level) {
  libdeflate_compressor *c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, in.size()));
  size_t n = libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size());
  libdeflate_free_compressor(c);
  EXPECT_GT(n, 0u);
  out.resize(n);
  return out;
}

// Inputs that reach the codes' corners: empty, one byte, runs, text,
// random bytes, a mix with long-distance repeats, and more than a window.
std::vector<std::pair<std::string, Bytes>> Inputs() {
  // The fixed seed makes the inputs the same on each run. Text, random and mix draw from this one
  // generator in turn, so an extra draw in one changes those after it.
  std::mt19937 rng(12345);
  std::vector<std::pair<std::string, Bytes>> v;
  v.push_back({"empty", {}});
  v.push_back({"one", {'x'}});
  // 70000 bytes exceed the 65535 that one stored block can hold, so level 0 has to split them.
  v.push_back({"run", Bytes(70000, 'a')});
  Bytes text;
  const char *words[] = {"the ",    "decoder ", "window ", "stub ",
                         "member ", "of ",      "and ",    "code\n"};
  while (text.size() < 100000) {
    const char *w = words[rng() % 8];
    text.insert(text.end(), w, w + strlen(w));
  }
  v.push_back({"text", text});
  Bytes random(50000);
  for (auto &b : random) b = uint8_t(rng());
  v.push_back({"random", random});
  Bytes mix;
  for (int i = 0; i < 200; ++i) {
    if (i % 3 == 0 || mix.size() < 40000) {
      for (int k = 0; k < 500; ++k) mix.push_back(uint8_t(rng() % 7 + 'a'));
    } else {
      // The size is at least 40000 here, so the subtraction cannot wrap. Distances run from 32768
      // down to 31769: at size 40000 the copy starts between 7232 and 8231.
      size_t from = mix.size() - 32768 + rng() % 1000;
      for (int k = 0; k < 300; ++k) mix.push_back(mix[from + k]);
    }
  }
  v.push_back({"far-repeats", mix});
  Bytes exact(32768);
  for (size_t i = 0; i < exact.size(); ++i) exact[i] = uint8_t(i * 7 % 251);
  v.push_back({"one-window", exact});
  return v;
}

class RoundTrip : public InflateTest {
 protected:
  void Check(const std::string &what, const Bytes &in, const Bytes &deflate) {
    uint32_t crc = Crc32Of(in);
    Bytes out;
    uint32_t stored = 0;
    Context.ErrorCode = 0;
    // The capacity is exactly the input size, so one byte too many lands on the guard byte.
    EXPECT_EQ(MemberToMemory(PlainMember(deflate, crc), out, in.size(), &stored), 0) << what;
    EXPECT_EQ(Context.ErrorCode, 0) << what;
    EXPECT_TRUE(out == in) << what << " (memory)";
    EXPECT_EQ(Decoder.MemberCrc, crc) << what;
    EXPECT_EQ(stored, crc) << what;
    EXPECT_EQ(Decoder.PoolRefCount, 0u) << what;
    EXPECT_EQ(MemberToFile(PlainMember(deflate, crc), out), 0) << what;
    EXPECT_EQ(Context.ErrorCode, 0) << what;
    EXPECT_TRUE(out == in) << what << " (file)";
    EXPECT_EQ(Context.WrittenBytes, in.size()) << what;
    // Cleared because one test calls this many times on the same context, and the check above
    // expects this input's size alone.
    Context.WrittenBytes = 0;
  }
};

TEST_F(RoundTrip, ZlibEveryLevelAndStrategy) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (auto &[name, in] : Inputs())
    for (int strategy : strategies)
      for (int level = 0; level <= 9; ++level)
        Check("zlib " + name + " level " + std::to_string(level) + " strategy " +
                  std::to_string(strategy),
              in, ZlibRaw(in, level, strategy));
}

TEST_F(RoundTrip, LibdeflateEveryLevel) {
  for (auto &[name, in] : Inputs())
    for (int level = 1; level <= 12; ++level)
      Check("libdeflate " + name + " level " + std::to_string(level), in, LibdeflateRaw(in, level));
}

}  // namespace
