// shared_contents.cpp - equal and nearly equal payloads.
#include "tools/build/shared_contents.h"

#include <algorithm>
#include <fstream>
#include <map>

#include "tools/build/payload_reading.h"

namespace tarn {
namespace {

bool SameContents(const fs::path &a, const fs::path &b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 16), q(1 << 16);
  while (x && y) {
    x.read(p.data(), std::streamsize(p.size()));
    y.read(q.data(), std::streamsize(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin()))
      return false;
  }
  if (x.bad() || y.bad())
    throw ToolError(ShownPath(x.bad() ? a : b) + ": cannot read payload", kExitUsage);
  return !x && !y;
}

// How many bytes two files of `size` bytes have equal at the same offsets,
// or nothing as soon as more than `differing` differ.
std::optional<uint64_t> EqualBytes(const fs::path &a, const fs::path &b, uint64_t size,
                                   uint64_t differing) {
  constexpr uint64_t kChunk = 1 << 16;
  Bytes x(kChunk), y(kChunk);
  PayloadReader ra(a), rb(b);
  uint64_t unequal = 0;
  for (uint64_t at = 0; at < size; at += kChunk) {
    uint64_t n = std::min(kChunk, size - at);
    auto read = [&](const PayloadReader &r, const fs::path &file, Bytes &out) {
      if (r.ReadAt(at, n, out.data()) != n)
        throw ToolError(ShownPath(file) + ": the payload changed while the build read it",
                      kExitUsage);
    };
    read(ra, a, x);
    read(rb, b, y);
    for (uint64_t i = 0; i < n; ++i) unequal += x[i] != y[i];
    if (unequal > differing) return std::nullopt;
  }
  return size - unequal;
}

}  // namespace

void FindSharedContents(const std::vector<PayloadSpec> &payloads,
                        std::vector<PayloadShape> &shapes) {
  std::map<uint64_t, std::vector<size_t>> bySize;
  for (size_t i = 0; i < shapes.size(); ++i)
    if (shapes[i].size) bySize[shapes[i].size].push_back(i);
  for (const auto &[size, same] : bySize) {
    if (same.size() < 2) continue;
    std::vector<uint32_t> crcs;
    for (size_t i : same) crcs.push_back(FileCrc(payloads[i].file));
    for (size_t a = 1; a < same.size(); ++a)
      for (size_t b = 0; b < a; ++b)
        if (!shapes[same[b]].sameAs && crcs[a] == crcs[b] &&
            SameContents(payloads[same[a]].file, payloads[same[b]].file)) {
          shapes[same[a]].sameAs = same[b];
          break;
        }
  }
}

void FindSimilarContents(const std::vector<PayloadSpec> &payloads,
                         std::vector<PayloadShape> &shapes) {
  constexpr uint64_t kSimilarMinimum = 4096;
  constexpr size_t kSimilarWindow = 8;
  std::map<uint64_t, std::vector<size_t>> bySize;
  for (size_t i = 0; i < shapes.size(); ++i)
    if (shapes[i].size >= kSimilarMinimum && !shapes[i].sameAs) bySize[shapes[i].size].push_back(i);
  for (const auto &[size, same] : bySize) {
    std::vector<std::vector<std::pair<uint64_t, size_t>>> alike(same.size());
    for (size_t a = 1; a < same.size(); ++a)
      for (size_t b = a > kSimilarWindow ? a - kSimilarWindow : 0; b < a; ++b)
        if (auto equal = EqualBytes(payloads[same[a]].file, payloads[same[b]].file, size, size / 8)) {
          alike[a].push_back({*equal, same[b]});
          alike[b].push_back({*equal, same[a]});
        }
    for (size_t a = 0; a < same.size(); ++a) {
      std::sort(alike[a].begin(), alike[a].end(), [](const auto &x, const auto &y) {
        return x.first != y.first ? x.first > y.first : x.second < y.second;
      });
      for (const auto &[equal, other] : alike[a]) shapes[same[a]].similar.push_back(other);
    }
  }
}

}  // namespace tarn
