// pe_image.h - the tool's one PE reader: the parts of a PE image that
// packages depend on: where its headers are, whether it is a runtime the
// stub can load, its checksum, its certificate table (a signature), and its
// resources, which `tarn build` rewrites in its copy of the stub.  Every
// read stays inside the buffer, whatever the image's fields say.
#ifndef TARN_TOOLS_PE_IMAGE_H
#define TARN_TOOLS_PE_IMAGE_H

#include <functional>
#include <optional>

#include "tools/base/common.h"

namespace tarn {

// The header fields a package builder reads or writes, as file offsets.
struct PeHeaders {
  uint64_t optional = 0;       // the optional header
  uint64_t checksumField = 0;  // CheckSum, 4 bytes
  uint64_t sectionTable = 0;
  uint32_t sectionCount = 0;
  uint32_t directoryCount = 0;  // data directories present
  uint64_t Directory(int index) const { return optional + 96 + 8 * uint64_t(index); }
};

// The headers of a 32-bit PE image whose first `size` bytes are at `data`,
// or none when they are not one (or do not fit in those bytes).
std::optional<PeHeaders> ParsePeHeaders(const uint8_t *data, uint64_t size);

// "" when `image` is an i386 PE32 DLL exporting "OrcaMain"; else the reason
// it is not ("not a PE file", "a 64-bit image", "exports no OrcaMain", ...).
std::string CheckRuntimeImage(const Bytes &image);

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

// One resource of an image: type, name and language (numeric IDs only, as
// the stub's are), its bytes and its code page.
struct Resource {
  uint32_t type = 0, name = 0, language = 0;
  Bytes data;
  uint32_t codePage = 0;
};

enum : uint32_t {
  kResourceIcon = 3,
  kResourceGroupIcon = 14,
  kResourceVersion = 16,
  kResourceManifest = 24
};

// The image's resources, in tree order.  A ToolError when the tree is
// malformed, names a resource by string, or points outside the image.
std::vector<Resource> ReadResources(const Bytes &image, const std::string &what);

// The bytes of a resource tree holding `resources` (any order), laid out
// for the address `rva`: the directories, the data entries, then each
// resource's bytes on a 4-byte boundary.
Bytes SerializeResources(std::vector<Resource> resources, uint32_t rva);

// Where an image's resources may go: the file offset at which the tree
// starts, and how many bytes it may take before `limit` (the data offset).
// Requires the tree to be the last thing in the last section.
struct ResourceRoom {
  uint64_t fileOffset = 0;
  uint64_t room = 0;
  uint64_t used = 0;  // by the image's own tree
};
ResourceRoom FindResourceRoom(const Bytes &image, uint64_t limit, const std::string &what);

// Puts a new resource tree in place of the image's own (see FindResourceRoom)
// and updates the section and the headers.  Returns false, changing
// nothing, when it does not fit before `limit`.
bool ReplaceResources(Bytes &image, const std::vector<Resource> &resources, uint64_t limit,
                      const std::string &what);

// "" when the certificate table of `size` bytes at file offset `base` is
// made of whole entries (WIN_CERTIFICATE: a 32-bit length that counts its
// own 8-byte head, a revision, a type, the certificate), each padded to 8
// bytes, that end exactly at its end; else what is wrong with it, naming
// the entry's offset.  readHead(offset, head) fills the 8 bytes at that
// file offset (false when it cannot): only the heads are read, however
// large the table claims to be.  A size enlarged over bytes appended after
// a signature fails here: those bytes are no entry.
std::string CertificateTableProblem(uint64_t base, uint64_t size,
                                    const std::function<bool(uint64_t, uint8_t *)> &readHead);

}  // namespace tarn

#endif
