// tarn_bench - decoding speed of the stub's decoder beside zlib and
// libdeflate on the same raw Deflate streams, all to memory with the CRC-32
// of the output included.  The corpus is built at run time from files every
// Debian 12 machine with the project's dependencies has, plus a generated
// bitmap and random bytes.
//
//   tarn_bench [input...]            the full corpus (or the inputs named), timed
//   tarn_bench --smoke               a tiny corpus, each stream decoded and checked once
//   tarn_bench --once MB [input...]  inputs of up to MB megabytes, each stream
//                                    decoded once by each decoder (for callgrind;
//                                    see callgrind.py)
#include <dirent.h>
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "inflate/inflate.h"

namespace {

using namespace corpus;

// The three decoders; each returns the CRC-32 of what it decoded into out
// (sized to the original), or 0 with out cleared on failure.
int32_t WINAPI NoWrite(HFILE, const void *, uint32_t) { return -1; }

struct TarnInput {
  int fd = -1;
  uint32_t count = 0;
};

__attribute__((noinline)) uint32_t DecodeTarn(const TarnInput &in, Bytes &out) {
  lseek(in.fd, 0, SEEK_SET);
  Context.pMemOut = out.data();
  pMemOutLimit = out.data() + out.size();
  Context.ErrorCode = 0;
  uint32_t stored = 0;
  int32_t r = InflateMember(in.fd, HFILE_ERROR, in.count, &stored);
  bool ok = !r && !Context.ErrorCode && Context.pMemOut == out.data() + out.size();
  Context.pMemOut = nullptr;
  pMemOutLimit = nullptr;
  return ok ? Decoder.MemberCrc : 0;
}

__attribute__((noinline)) uint32_t DecodeZlib(const Bytes &deflate, Bytes &out) {
  z_stream z = {};
  inflateInit2(&z, -15);
  z.next_in = const_cast<uint8_t *>(deflate.data());
  z.avail_in = uInt(deflate.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int r = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  if (r != Z_STREAM_END || z.total_out != out.size()) return 0;
  return uint32_t(crc32(0, out.data(), uInt(out.size())));
}

__attribute__((noinline)) uint32_t DecodeLibdeflate(libdeflate_decompressor *d,
                                                    const Bytes &deflate, Bytes &out) {
  size_t n = 0;
  if (libdeflate_deflate_decompress(d, deflate.data(), deflate.size(), out.data(), out.size(),
                                    &n) != LIBDEFLATE_SUCCESS ||
      n != out.size())
    return 0;
  return libdeflate_crc32(0, out.data(), out.size());
}

// Best time of several runs, each at least `minSeconds` long.
template <class F>
double BestSeconds(F decode, double minSeconds) {
  double best = 1e30;
  for (int round = 0; round < 3; ++round) {
    int reps = 0;
    auto start = std::chrono::steady_clock::now();
    double elapsed;
    do {
      decode();
      ++reps;
      elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (elapsed < minSeconds);
    best = std::min(best, elapsed / reps);
  }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  bool smoke = argc > 1 && !strcmp(argv[1], "--smoke");
  bool once = argc > 2 && !strcmp(argv[1], "--once");
  size_t scale = smoke ? 64 << 10 : once ? size_t(atof(argv[2]) * (1 << 20)) : 8 << 20;
  std::vector<std::string> only(argv + 1 + smoke + 2 * once, argv + argc);
  for (const std::string &name : only)
    if (name[0] == '-') {
      fprintf(stderr, "usage: tarn_bench [--smoke | --once MB] [input...]\n");
      return 2;
    }
  smoke |= once;
  if (!InitDecompressor()) {
    fprintf(stderr, "tarn_bench: no memory for the decoder\n");
    return 1;
  }
  Context.FileWrite = NoWrite;

  std::vector<Source> sources = Sources(scale, smoke && !once);

  libdeflate_decompressor *ld = libdeflate_alloc_decompressor();
  int fd = memfd_create("member", 0);
  printf("%-10s %-14s %10s %9s %10s %10s %10s %8s %8s\n", "input", "stream", "bytes", "ratio",
         "tarn MB/s", "zlib MB/s", "ldef MB/s", "tarn/z", "ldef/z");
  double logTarn = 0, logLdef = 0;
  int streams = 0, failures = 0;
  for (const Source &src : sources) {
    if (!only.empty() && std::find(only.begin(), only.end(), src.name) == only.end()) continue;
    if (src.data.empty()) {
      printf("%-10s (no files found)\n", src.name.c_str());
      continue;
    }
    uint32_t expect = uint32_t(crc32(0, src.data.data(), uInt(src.data.size())));
    for (const Level &lv : LEVELS) {
      Bytes deflate = Compress(src.data, lv);
      // The decoder reads a plain member (Deflate data, CRC-32) from a file.
      Bytes member = deflate;
      for (int i = 0; i < 4; ++i) member.push_back(uint8_t(expect >> (8 * i)));
      if (ftruncate(fd, 0) || pwrite(fd, member.data(), member.size(), 0) != ssize_t(member.size()))
        return 1;
      TarnInput in{fd, uint32_t(member.size())};
      Bytes out(src.data.size());
      char stream[32];
      snprintf(stream, sizeof stream, "%s-%d", lv.coder, lv.level);
      uint32_t got[3] = {DecodeTarn(in, out), 0, 0};
      bool same = out == src.data;
      got[1] = DecodeZlib(deflate, out);
      got[2] = DecodeLibdeflate(ld, deflate, out);
      if (!same || got[0] != expect || got[1] != expect || got[2] != expect) {
        printf("%-10s %-14s FAILED: decoded output or CRC differs\n", src.name.c_str(), stream);
        ++failures;
        continue;
      }
      ++streams;
      double mb = src.data.size() / 1e6;
      if (smoke) {
        printf("%-10s %-14s %10zu %9.3f %10s %10s %10s %8s %8s\n", src.name.c_str(), stream,
               src.data.size(), double(deflate.size()) / src.data.size(), "ok", "ok", "ok", "-",
               "-");
        continue;
      }
      double tT = BestSeconds([&] { DecodeTarn(in, out); }, 0.3);
      double tZ = BestSeconds([&] { DecodeZlib(deflate, out); }, 0.3);
      double tL = BestSeconds([&] { DecodeLibdeflate(ld, deflate, out); }, 0.3);
      logTarn += std::log(tZ / tT);
      logLdef += std::log(tZ / tL);
      printf("%-10s %-14s %10zu %9.3f %10.1f %10.1f %10.1f %8.2f %8.2f\n", src.name.c_str(), stream,
             src.data.size(), double(deflate.size()) / src.data.size(), mb / tT, mb / tZ, mb / tL,
             tZ / tT, tZ / tL);
      fflush(stdout);
    }
  }
  if (!smoke && streams)
    printf("geometric mean of speed relative to zlib over %d streams: tarn %.2f, libdeflate %.2f\n",
           streams, std::exp(logTarn / streams), std::exp(logLdef / streams));
  libdeflate_free_decompressor(ld);
  close(fd);
  FreeDecompressor();
  if (failures) printf("%d streams FAILED\n", failures);
  return failures || !streams ? 1 : 0;
}
