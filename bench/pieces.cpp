// pieces.cpp - the two ways of compressing one large file side by side,
// measured on the files given:
//   members  libdeflate per piece, each piece a member of its own (the
//            runtime writes them one after the other): a little is lost
//            at each cut, where the next piece starts without history;
//   stream   one Deflate stream of zlib pieces, each primed with the 32 KB
//            before it (deflateSetDictionary) and ended with a sync flush
//            (the last with Z_FINISH): nothing is lost at the cuts but the
//            flush's few bytes, and zlib's level 9 is what it gets.
// Each against the whole file as one stream of the same compressor.
//
//   tarn_pieces [--piece BYTES] [--jobs N] FILE...
#include <libdeflate.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

size_t Libdeflate(const unsigned char *p, size_t n, int level) {
  libdeflate_compressor *c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, n));
  size_t r = libdeflate_deflate_compress(c, p, n, out.data(), out.size());
  libdeflate_free_compressor(c);
  return r;
}

// One zlib piece of [at, at + n): primed with up to 32 KB before it, ended
// with a sync flush, or with the stream's end when it is the last.
size_t ZlibPiece(const Bytes &data, size_t at, size_t n, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  size_t window = std::min<size_t>(at, 32768);
  if (window) deflateSetDictionary(&z, data.data() + at - window, uInt(window));
  Bytes out(deflateBound(&z, n) + 16);
  z.next_in = const_cast<unsigned char *>(data.data() + at);
  z.avail_in = uInt(n);
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, at + n == data.size() ? Z_FINISH : Z_SYNC_FLUSH);
  size_t r = out.size() - z.avail_out;
  deflateEnd(&z);
  return r;
}

// Runs job(k) for k < count on `jobs` threads; returns the seconds taken
// and the sum of the results.
template <typename Job>
std::pair<double, size_t> Parallel(size_t count, unsigned jobs, Job job) {
  std::vector<size_t> sizes(count);
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (unsigned t = 0; t < jobs; ++t)
    threads.emplace_back([&, t] {
      for (size_t k = t; k < count; k += jobs) sizes[k] = job(k);
    });
  for (std::thread &t : threads) t.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  size_t total = 0;
  for (size_t s : sizes) total += s;
  return {seconds, total};
}

}  // namespace

int main(int argc, char **argv) {
  size_t piece = 4 << 20;
  unsigned jobs = std::max(std::thread::hardware_concurrency(), 1u);
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--piece") && i + 1 < argc) piece = std::strtoull(argv[++i], nullptr, 0);
    else if (!std::strcmp(argv[i], "--jobs") && i + 1 < argc) jobs = unsigned(std::atoi(argv[++i]));
    else files.push_back(argv[i]);
  }
  if (files.empty() || piece == 0 || jobs == 0) {
    std::fprintf(stderr, "usage: tarn_pieces [--piece BYTES] [--jobs N] FILE...\n");
    return 2;
  }
  Bytes data;
  for (const std::string &f : files) {
    std::ifstream in(f, std::ios::binary);
    data.insert(data.end(), std::istreambuf_iterator<char>(in), {});
  }
  const size_t n = data.size(), count = (n + piece - 1) / piece;
  std::printf("%zu bytes, %zu pieces of %zu, %u threads\n", n, count, piece, jobs);
  std::printf("%-34s %12s %8s %9s\n", "", "bytes", "ratio", "seconds");
  auto row = [&](const char *what, std::pair<double, size_t> r, size_t whole) {
    std::printf("%-34s %12zu %7.3f%% %9.2f\n", what, r.second, 100.0 * r.second / n, r.first);
    if (whole) std::printf("%-34s %+11.3f%%\n", "  against one stream", 100.0 * (double(r.second) / double(whole) - 1));
  };
  for (int level : {6, 9, 12}) {
    auto whole = Parallel(1, 1, [&](size_t) { return Libdeflate(data.data(), n, level); });
    auto members = Parallel(count, jobs, [&](size_t k) {
      size_t at = k * piece;
      return Libdeflate(data.data() + at, std::min(piece, n - at), level) + 4;  // + the CRC trailer
    });
    char label[64];
    std::snprintf(label, sizeof label, "libdeflate %d, one stream", level);
    row(label, whole, 0);
    std::snprintf(label, sizeof label, "libdeflate %d, a member per piece", level);
    row(label, members, whole.second);
  }
  for (int level : {6, 9}) {
    auto whole = Parallel(1, 1, [&](size_t) { return ZlibPiece(data, 0, n, level); });
    auto stream = Parallel(count, jobs, [&](size_t k) {
      size_t at = k * piece;
      return ZlibPiece(data, at, std::min(piece, n - at), level);
    });
    char label[64];
    std::snprintf(label, sizeof label, "zlib %d, one stream", level);
    row(label, whole, 0);
    std::snprintf(label, sizeof label, "zlib %d, primed pieces, one stream", level);
    row(label, stream, whole.second);
  }
  return 0;
}
