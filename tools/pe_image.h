// pe_image.h - the parts of a PE image that packages depend on: where its
// headers are, its checksum, its certificate table (a signature), and its
// resources, which `tarn build` rewrites in its copy of the stub.
#ifndef TARN_TOOLS_PE_IMAGE_H
#define TARN_TOOLS_PE_IMAGE_H

#include <optional>

#include "tools/common.h"

namespace tarn {

// The header fields a package builder reads or writes, as file offsets.
struct PeHeaders {
  uint64_t optional = 0;        // the optional header
  uint64_t checksumField = 0;   // CheckSum, 4 bytes
  uint64_t sectionTable = 0;
  uint32_t sectionCount = 0;
  uint32_t directoryCount = 0;  // data directories present
  uint64_t Directory(int index) const { return optional + 96 + 8 * uint64_t(index); }
};

// The headers of a 32-bit PE image whose first `size` bytes are at `data`,
// or none when they are not one (or do not fit in those bytes).
std::optional<PeHeaders> ParsePeHeaders(const uint8_t *data, uint64_t size);

// The PE checksum, fed with a file's bytes in order, in pieces of any size:
// the 16-bit words summed with their carries folded back, plus the length.
// The caller feeds the checksum field itself as zeros.
class PeChecksum {
 public:
  void Add(const uint8_t *p, uint64_t n);
  uint32_t Value() const;

 private:
  uint64_t sum_ = 0;
  uint64_t length_ = 0;
};

// Data directory 4: the certificate table, a file offset and a size.
struct CertificateTable {
  uint32_t offset = 0;
  uint32_t size = 0;
};

// The certificate table a file's headers name, or none (no PE headers, or
// an empty entry).
std::optional<CertificateTable> FindCertificateTable(const uint8_t *data, uint64_t size);

}  // namespace tarn

#endif
