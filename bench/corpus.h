// corpus.h - the benchmark's inputs and raw Deflate streams, built at run
// time from files every Debian 12 machine with the project's dependencies
// has, plus a generated bitmap and random bytes.  Shared by tarn_bench and
// the decoder's equivalence test.
#ifndef TARN_BENCH_CORPUS_H
#define TARN_BENCH_CORPUS_H

#include <dirent.h>
#include <libdeflate.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace corpus {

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

struct Source {
  std::string name;
  Bytes data;
};

// The five inputs, each of up to `scale` bytes (random: half of it).
inline std::vector<Source> Sources(size_t scale, bool smoke) {
  std::vector<Source> sources;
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
  sources.push_back({"random", RandomBytes(smoke ? 16 << 10 : scale / 2)});
  return sources;
}

// The encoders and levels each input is compressed with.
struct Level {
  const char *coder;
  int level;
};
constexpr Level LEVELS[] = {{"zlib", 1}, {"zlib", 6}, {"zlib", 9}, {"libdeflate", 12}};

inline Bytes Compress(const Bytes &in, const Level &lv) {
  return lv.coder[0] == 'z' ? ZlibRaw(in, lv.level) : LibdeflateRaw(in, lv.level);
}

}  // namespace corpus

#endif
