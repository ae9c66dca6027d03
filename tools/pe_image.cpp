// pe_image.cpp - PE headers, checksum and certificate table.
#include "tools/pe_image.h"

#include <cstring>

namespace tarn {

// Reads PE fields straight from a byte buffer after checking its size. The certificate lookup
// starts with the header parser and relies on the bounds proved there. The checksum stands apart,
// carrying its sum and length from piece to piece.
std::optional<PeHeaders> ParsePeHeaders(const uint8_t *data, uint64_t size) {
  if (size < 64 || data[0] != 'M' || data[1] != 'Z') return std::nullopt;
  uint64_t pe = Get32(data + 0x3C);
  if (pe > size || size - pe < 24 + 96 || std::memcmp(data + pe, "PE\0\0", 4) != 0)
    return std::nullopt;
  PeHeaders h;
  h.optional = pe + 24;
  if (Get16(data + h.optional) != 0x010B) return std::nullopt;  // PE32 only
  uint16_t optionalSize = Get16(data + pe + 20);
  h.sectionCount = Get16(data + pe + 6);
  h.sectionTable = h.optional + optionalSize;
  h.checksumField = h.optional + 64;
  uint32_t directories = Get32(data + h.optional + 92);
  // A 224-byte optional header has room for (224 - 96) / 8 = 16 directories, whatever count it
  // claims.
  h.directoryCount = optionalSize < 96 ? 0 : std::min<uint32_t>(directories, (optionalSize - 96) / 8);
  // Counted directories end before the section table, so this bounds them too.
  if (h.sectionTable + 40 * uint64_t(h.sectionCount) > size) return std::nullopt;
  return h;
}

void PeChecksum::Add(const uint8_t *p, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i, ++length_) {
    // The running length, not i, picks the high byte, so a piece may end mid-word.
    sum_ += (length_ & 1) ? uint64_t(p[i]) << 8 : p[i];
    if (sum_ >> 32) sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
  }
}

uint32_t PeChecksum::Value() const {
  uint64_t s = sum_;
  while (s >> 16) s = (s & 0xFFFF) + (s >> 16);
  return uint32_t(s + length_);
}

std::optional<CertificateTable> FindCertificateTable(const uint8_t *data, uint64_t size) {
  auto h = ParsePeHeaders(data, size);
  if (!h || h->directoryCount <= 4) return std::nullopt;
  CertificateTable t{Get32(data + h->Directory(4)), Get32(data + h->Directory(4) + 4)};
  if (!t.offset && !t.size) return std::nullopt;
  return t;
}

}  // namespace tarn
