// tarn_bench - decoding speed of the stub's decoder beside zlib and
// libdeflate on the same raw Deflate streams, all to memory with the CRC-32
// of the output included.  The corpus is built at run time from files every
// Debian 12 machine with the project's dependencies has, plus a generated
// bitmap and random bytes.
//
//   tarn_bench           the full corpus, timed
//   tarn_bench --smoke   a tiny corpus, each stream decoded and checked once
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

#include "inflate/inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadFile(const std::string &path, Bytes &out, size_t limit) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while (out.size() < limit && (n = fread(buf, 1, sizeof buf, f)) > 0)
    out.insert(out.end(), buf, buf + std::min(n, limit - out.size()));
  fclose(f);
  return true;
}

// Regular files under dir (sorted, not recursing below `depth`), accepted
// by `want`, appended until `limit` bytes.
void Gather(const std::string &dir, bool (*want)(const std::string &), Bytes &out, size_t limit,
            int depth = 2) {
  DIR *d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (dirent *e = readdir(d))
    if (e->d_name[0] != '.') names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  for (const std::string &name : names) {
    if (out.size() >= limit) break;
    std::string path = dir + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st)) continue;
    if (S_ISDIR(st.st_mode) && depth > 0)
      Gather(path, want, out, limit, depth - 1);
    else if (S_ISREG(st.st_mode) && want(name))
      ReadFile(path, out, limit);
  }
}

bool AnyFile(const std::string &) { return true; }
bool PlainText(const std::string &name) {
  return name.size() < 3 ||
         (name.compare(name.size() - 3, 3, ".gz") && name.compare(name.size() - 3, 3, ".xz"));
}
bool Dll(const std::string &name) {
  return name.size() > 4 && !name.compare(name.size() - 4, 4, ".dll");
}

// A 24-bit bottom-up BMP: gradients, stripes and a few flat shapes, the
// kind of picture a splash screen carries.
Bytes Bitmap(int width, int height) {
  int stride = (width * 3 + 3) & ~3;
  uint32_t pixels = uint32_t(stride * height);
  Bytes b(54 + pixels, 0);
  auto put32 = [&](size_t at, uint32_t v) { memcpy(&b[at], &v, 4); };
  b[0] = 'B', b[1] = 'M';
  put32(2, uint32_t(b.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  b[26] = 1, b[28] = 24;
  put32(34, pixels);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t *p = &b[54 + size_t(y) * stride + x * 3];
      bool disc = (x - width / 3) * (x - width / 3) + (y - height / 2) * (y - height / 2) <
                  height * height / 16;
      bool bar = (y / 40) % 5 == 0;
      p[0] = uint8_t(disc ? 240 : 255 * y / height);
      p[1] = uint8_t(bar ? 30 : 128 + 127 * x / width / 2);
      p[2] = uint8_t(disc ? 20 : (x / 16 + y / 16) % 2 ? 200 : 180);
    }
  return b;
}

Bytes RandomBytes(size_t n) {
  std::mt19937_64 rng(42);
  Bytes b(n);
  for (size_t i = 0; i < n; i += 8) {
    uint64_t v = rng();
    memcpy(&b[i], &v, std::min<size_t>(8, n - i));
  }
  return b;
}

Bytes ZlibRaw(const Bytes &in, int level) {
  z_stream z = {};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, in.size()) + 16);
  z.next_in = const_cast<uint8_t *>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes LibdeflateRaw(const Bytes &in, int level) {
  libdeflate_compressor *c = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_deflate_compress_bound(c, in.size()));
  out.resize(libdeflate_deflate_compress(c, in.data(), in.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

// The three decoders; each returns the CRC-32 of what it decoded into out
// (sized to the original), or 0 with out cleared on failure.
int32_t WINAPI NoWrite(HFILE, const void *, uint32_t) { return -1; }

struct TarnInput {
  int fd = -1;
  uint32_t count = 0;
};

uint32_t DecodeTarn(const TarnInput &in, Bytes &out) {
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

uint32_t DecodeZlib(const Bytes &deflate, Bytes &out) {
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

uint32_t DecodeLibdeflate(libdeflate_decompressor *d, const Bytes &deflate, Bytes &out) {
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
  if (argc > 1 && !smoke) {
    fprintf(stderr, "usage: tarn_bench [--smoke]\n");
    return 2;
  }
  if (!InitDecompressor()) {
    fprintf(stderr, "tarn_bench: no memory for the decoder\n");
    return 1;
  }
  Context.FileWrite = NoWrite;

  struct Source {
    std::string name;
    Bytes data;
  };
  std::vector<Source> sources;
  size_t scale = smoke ? 64 << 10 : 8 << 20;
  {
    Source s{"licenses", {}};
    Gather("/usr/share/common-licenses", AnyFile, s.data, scale);
    sources.push_back(std::move(s));
    Source d{"doc-text", {}};
    Gather("/usr/share/doc", PlainText, d.data, scale);
    sources.push_back(std::move(d));
    Source w{"wine-dlls", {}};
    Gather("/usr/lib/i386-linux-gnu/wine/i386-windows", Dll, w.data, scale, 0);
    sources.push_back(std::move(w));
    sources.push_back({"bitmap", smoke ? Bitmap(160, 120) : Bitmap(1600, 1200)});
    sources.push_back({"random", RandomBytes(smoke ? 16 << 10 : 4 << 20)});
  }

  libdeflate_decompressor *ld = libdeflate_alloc_decompressor();
  int fd = memfd_create("member", 0);
  struct Level {
    const char *coder;
    int level;
  };
  const Level levels[] = {{"zlib", 1}, {"zlib", 6}, {"zlib", 9}, {"libdeflate", 12}};
  printf("%-10s %-14s %10s %9s %10s %10s %10s %8s %8s\n", "input", "stream", "bytes", "ratio",
         "tarn MB/s", "zlib MB/s", "ldef MB/s", "tarn/z", "ldef/z");
  double logTarn = 0, logLdef = 0;
  int streams = 0, failures = 0;
  for (const Source &src : sources) {
    if (src.data.empty()) {
      printf("%-10s (no files found)\n", src.name.c_str());
      continue;
    }
    uint32_t expect = uint32_t(crc32(0, src.data.data(), uInt(src.data.size())));
    for (const Level &lv : levels) {
      Bytes deflate =
          lv.coder[0] == 'z' ? ZlibRaw(src.data, lv.level) : LibdeflateRaw(src.data, lv.level);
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
