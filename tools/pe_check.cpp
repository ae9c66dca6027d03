// pe_check.cpp - the runtime check: PE headers, sections, export names.
#include "tools/pe_check.h"

#include <cstring>
#include <optional>

namespace tarn {
namespace {

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr uint16_t kMagicPe32 = 0x010B;
constexpr uint16_t kMagicPe32Plus = 0x020B;

// Bounds-checked access to the file's bytes. It refers to the data without copying it, and Locate
// may be called only after CheckRuntimeImage has found the whole section table inside the file.
struct Image {
  const Bytes &data;
  uint64_t sectionTable = 0;
  uint32_t sectionCount = 0;

  bool Has(uint64_t offset, uint64_t length) const {
    // Subtracts instead of adding offset and length, whose sum could wrap around.
    return offset <= data.size() && length <= data.size() - offset;
  }
  // File offset of `length` bytes at relative virtual address `rva`, when a
  // section's raw data holds them.
  std::optional<uint64_t> Locate(uint32_t rva, uint64_t length) const {
    for (uint32_t i = 0; i < sectionCount; ++i) {
      const uint8_t *s = &data[sectionTable + 40 * uint64_t(i)];
      uint64_t va = Get32(s + 12), rawSize = Get32(s + 16), raw = Get32(s + 20);
      // A section at address 0x1000 with raw data at 0x400 puts rva 0x1010 at offset 0x410. The
      // sums are 64-bit, so large header values do not wrap.
      if (rva >= va && uint64_t(rva) + length <= va + rawSize && Has(raw + (rva - va), length))
        return raw + (rva - va);
    }
    return std::nullopt;
  }
};

}  // namespace

std::string CheckRuntimeImage(const Bytes &data) {
  // 64 bytes cover the four read at 0x3C below.
  if (data.size() < 64 || data[0] != 'M' || data[1] != 'Z') return "not a PE file (no MZ header)";
  Image img{data};
  uint64_t pe = Get32(&data[0x3C]);
  // 24 bytes are the signature and the 20-byte file header, which the reads below rely on.
  if (!img.Has(pe, 24) || std::memcmp(&data[pe], "PE\0\0", 4) != 0)
    return "not a PE file (no PE signature)";
  const uint8_t *file = &data[pe + 4];
  uint16_t machine = Get16(file);
  img.sectionCount = Get16(file + 2);
  uint16_t optionalSize = Get16(file + 16);
  uint16_t characteristics = Get16(file + 18);
  uint64_t optional = pe + 24;
  if (!img.Has(optional, 2)) return "a PE file cut off before its optional header";
  uint16_t magic = Get16(&data[optional]);
  if (magic == kMagicPe32Plus || machine != kMachineI386)
    return "not a 32-bit x86 image (machine " + Hex32(machine) + ")";
  if (magic != kMagicPe32) return "a PE file with an unknown optional header";
  if (!(characteristics & kCharacteristicDll)) return "a program, not a DLL";
  // The table follows the optional header at the size the file states, which can differ from file
  // to file.
  img.sectionTable = optional + optionalSize;
  if (!img.Has(img.sectionTable, 40 * uint64_t(img.sectionCount)))
    return "a PE file cut off inside its section table";
  // 104 bytes reach to the end of the first directory entry, the exports, at 96.
  if (optionalSize < 104 || !img.Has(optional, 104)) return "a PE file without data directories";
  uint32_t directories = Get32(&data[optional + 92]);
  if (directories < 1) return "exports no OrcaMain (no export directory)";
  uint32_t exportRva = Get32(&data[optional + 96]);
  auto dir = img.Locate(exportRva, 40);
  if (!exportRva || !dir) return "exports no OrcaMain (no export directory)";
  uint32_t nameCount = Get32(&data[*dir + 24]);
  // One 4-byte address per name. The whole array must lie in the file, which also bounds the loop.
  auto names = img.Locate(Get32(&data[*dir + 32]), 4 * uint64_t(nameCount));
  if (nameCount && names) {
    for (uint32_t i = 0; i < nameCount; ++i) {
      // Nine bytes take in the closing zero, so a longer name such as "OrcaMainEx" does not match.
      auto name = img.Locate(Get32(&data[*names + 4 * uint64_t(i)]), 9);
      if (name && std::memcmp(&data[*name], "OrcaMain", 9) == 0) return "";
    }
  }
  return "exports no OrcaMain";
}

std::string CertificateTableProblem(uint64_t base, uint64_t size,
                                    const std::function<bool(uint64_t, uint8_t *)> &readHead) {
  constexpr uint32_t kEntryHead = 8;  // dwLength, wRevision, wCertificateType
  if (size % 8)
    return "its size (" + std::to_string(size) + " bytes) is not a multiple of 8";
  uint64_t at = 0;
  while (at < size) {
    std::string where = "the entry at offset " + std::to_string(base + at);
    uint8_t head[kEntryHead];
    // size - at is a multiple of 8, so there is room for a head.
    if (!readHead(base + at, head)) return where + " cannot be read";
    uint32_t length = Get32(head);
    if (length <= kEntryHead)
      return where + " gives its length as " + std::to_string(length) +
             ", which holds no certificate";
    // Compared with what is left, never added to the offset: no wrap.  What
    // is left is a multiple of 8, so the entry's padding fits too.
    if (length > size - at)
      return where + " has " + std::to_string(length) + " bytes, more than the " +
             std::to_string(size - at) + " left in the table";
    at += (uint64_t(length) + 7) / 8 * 8;
  }
  return "";
}

}  // namespace tarn
