// pe_image.cpp - PE headers, the runtime check (export names), checksum and
// certificate table; then the resource tree.
#include "tools/pe/pe_image.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace tarn {

namespace {

constexpr uint16_t kMachineI386 = 0x014C;
constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr uint16_t kMagicPe32 = 0x010B;
constexpr uint16_t kMagicPe32Plus = 0x020B;

// The file header's fields and where the optional header starts.
struct FileHeader {
  uint64_t pe = 0, optional = 0;
  uint16_t machine = 0, sectionCount = 0, optionalSize = 0, characteristics = 0, magic = 0;
};

bool Has(uint64_t size, uint64_t offset, uint64_t length) {
  return offset <= size && length <= size - offset;
}

// Reads the MZ and PE signatures, the file header and the optional header's
// magic; "" when they are there, else why not.
std::string ReadFileHeader(const uint8_t *data, uint64_t size, FileHeader &f) {
  if (size < 64 || data[0] != 'M' || data[1] != 'Z') return "not a PE file (no MZ header)";
  f.pe = Get32(data + 0x3C);
  if (!Has(size, f.pe, 24) || std::memcmp(data + f.pe, "PE\0\0", 4) != 0)
    return "not a PE file (no PE signature)";
  const uint8_t *file = data + f.pe + 4;
  f.machine = Get16(file);
  f.sectionCount = Get16(file + 2);
  f.optionalSize = Get16(file + 16);
  f.characteristics = Get16(file + 18);
  f.optional = f.pe + 24;
  if (!Has(size, f.optional, 2)) return "a PE file cut off before its optional header";
  f.magic = Get16(data + f.optional);
  return "";
}

// File offset of `length` bytes at relative virtual address `rva`, when a
// section's raw data holds them.
std::optional<uint64_t> Locate(const uint8_t *data, uint64_t size, uint64_t sectionTable,
                               uint32_t sectionCount, uint32_t rva, uint64_t length) {
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const uint8_t *s = data + sectionTable + 40 * uint64_t(i);
    uint64_t va = Get32(s + 12), rawSize = Get32(s + 16), raw = Get32(s + 20);
    if (rva >= va && uint64_t(rva) + length <= va + rawSize && Has(size, raw + (rva - va), length))
      return raw + (rva - va);
  }
  return std::nullopt;
}

}  // namespace

std::optional<PeHeaders> ParsePeHeaders(const uint8_t *data, uint64_t size) {
  FileHeader f;
  if (!ReadFileHeader(data, size, f).empty() || size - f.pe < 24 + 96) return std::nullopt;
  if (f.magic != kMagicPe32) return std::nullopt;  // PE32 only
  PeHeaders h;
  h.optional = f.optional;
  h.sectionCount = f.sectionCount;
  h.sectionTable = h.optional + f.optionalSize;
  h.checksumField = h.optional + 64;
  uint32_t directories = Get32(data + h.optional + 92);
  h.directoryCount =
      f.optionalSize < 96 ? 0 : std::min<uint32_t>(directories, (f.optionalSize - 96) / 8);
  if (h.sectionTable + 40 * uint64_t(h.sectionCount) > size) return std::nullopt;
  return h;
}

std::string CheckRuntimeImage(const Bytes &image) {
  const uint8_t *data = image.data();
  const uint64_t size = image.size();
  FileHeader f;
  std::string why = ReadFileHeader(data, size, f);
  if (!why.empty()) return why;
  if (f.magic == kMagicPe32Plus || f.machine != kMachineI386)
    return "not a 32-bit x86 image (machine " + Hex32(f.machine) + ")";
  if (f.magic != kMagicPe32) return "a PE file with an unknown optional header";
  if (!(f.characteristics & kCharacteristicDll)) return "a program, not a DLL";
  const uint64_t sectionTable = f.optional + f.optionalSize;
  if (!Has(size, sectionTable, 40 * uint64_t(f.sectionCount)))
    return "a PE file cut off inside its section table";
  if (f.optionalSize < 104 || !Has(size, f.optional, 104)) return "a PE file without data directories";
  auto locate = [&](uint32_t rva, uint64_t length) {
    return Locate(data, size, sectionTable, f.sectionCount, rva, length);
  };
  uint32_t directories = Get32(data + f.optional + 92);
  if (directories < 1) return "exports no OrcaMain (no export directory)";
  uint32_t exportRva = Get32(data + f.optional + 96);
  auto dir = locate(exportRva, 40);
  if (!exportRva || !dir) return "exports no OrcaMain (no export directory)";
  uint32_t nameCount = Get32(data + *dir + 24);
  auto names = locate(Get32(data + *dir + 32), 4 * uint64_t(nameCount));
  if (nameCount && names) {
    for (uint32_t i = 0; i < nameCount; ++i) {
      auto name = locate(Get32(data + *names + 4 * uint64_t(i)), 9);
      if (name && std::memcmp(data + *name, "OrcaMain", 9) == 0) return "";
    }
  }
  return "exports no OrcaMain";
}

void PeChecksum::Add(const uint8_t *p, uint64_t n) {
  for (uint64_t i = 0; i < n; ++i, ++length_) {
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

namespace tarn {
namespace {

struct Layout {
  PeHeaders h;
  uint64_t lastSection = 0;  // its entry in the section table
  uint32_t va = 0, vsize = 0, rawSize = 0, raw = 0;
  uint32_t rsrcRva = 0, rsrcSize = 0;
  uint32_t fileAlignment = 0, sectionAlignment = 0;
};

Layout ReadLayout(const Bytes &image, const std::string &what) {
  auto h = ParsePeHeaders(image.data(), image.size());
  if (!h || h->sectionCount == 0 || h->directoryCount <= 2)
    throw ToolError(what + ": not a PE image with resources");
  Layout l;
  l.h = *h;
  l.lastSection = h->sectionTable + 40 * uint64_t(h->sectionCount - 1);
  const uint8_t *s = &image[l.lastSection];
  l.vsize = Get32(s + 8);
  l.va = Get32(s + 12);
  l.rawSize = Get32(s + 16);
  l.raw = Get32(s + 20);
  l.rsrcRva = Get32(&image[h->Directory(2)]);
  l.rsrcSize = Get32(&image[h->Directory(2) + 4]);
  l.sectionAlignment = Get32(&image[h->optional + 32]);
  l.fileAlignment = Get32(&image[h->optional + 36]);
  if (!l.rsrcRva || l.rsrcRva < l.va ||
      uint64_t(l.rsrcRva) + l.rsrcSize != uint64_t(l.va) + l.vsize ||
      uint64_t(l.raw) + l.rawSize > image.size() || !l.fileAlignment || !l.sectionAlignment)
    throw ToolError(what +
                    ": the resources are not the last thing in the image, so they cannot "
                    "be rewritten (a stub from this project has them there)");
  return l;
}

}  // namespace

std::vector<Resource> ReadResources(const Bytes &image, const std::string &what) {
  Layout l = ReadLayout(image, what);
  // The section's bytes as the loader maps them: past its raw data, zeros.
  Bytes tree(l.rsrcSize, 0);
  uint32_t start = l.rsrcRva - l.va;
  for (uint32_t i = 0; i < l.rsrcSize; ++i)
    if (start + i < l.rawSize) tree[i] = image[l.raw + start + i];
  auto bad = [&](const char *why) { return ToolError(what + ": damaged resources: " + why); };
  auto entries = [&](uint32_t at, std::vector<std::pair<uint32_t, uint32_t>> &out) {
    if (uint64_t(at) + 16 > tree.size()) throw bad("a directory past the end");
    uint32_t named = Get16(&tree[at + 12]), ids = Get16(&tree[at + 14]);
    if (named) throw bad("a resource named by a string");
    if (uint64_t(at) + 16 + 8 * uint64_t(ids) > tree.size()) throw bad("a directory past the end");
    for (uint32_t k = 0; k < ids; ++k)
      out.push_back({Get32(&tree[at + 16 + 8 * k]), Get32(&tree[at + 20 + 8 * k])});
  };
  std::vector<Resource> result;
  uint64_t extent = 0;  // where the tree's last directory or data ends
  auto reach = [&](uint64_t end) { extent = std::max(extent, end); };
  std::vector<std::pair<uint32_t, uint32_t>> types;
  entries(0, types);
  reach(16 + 8 * types.size());
  for (auto [type, typeAt] : types) {
    if (!(typeAt & 0x80000000)) throw bad("a type without a directory");
    std::vector<std::pair<uint32_t, uint32_t>> names;
    entries(typeAt & 0x7FFFFFFF, names);
    reach((typeAt & 0x7FFFFFFF) + 16 + 8 * uint64_t(names.size()));
    for (auto [name, nameAt] : names) {
      if (!(nameAt & 0x80000000)) throw bad("a name without a directory");
      std::vector<std::pair<uint32_t, uint32_t>> languages;
      entries(nameAt & 0x7FFFFFFF, languages);
      reach((nameAt & 0x7FFFFFFF) + 16 + 8 * uint64_t(languages.size()));
      for (auto [language, dataAt] : languages) {
        if ((dataAt & 0x80000000) || uint64_t(dataAt) + 16 > tree.size())
          throw bad("a bad data entry");
        uint32_t rva = Get32(&tree[dataAt]), size = Get32(&tree[dataAt + 4]);
        if (rva < l.rsrcRva || uint64_t(rva - l.rsrcRva) + size > tree.size())
          throw bad("resource data outside the resources");
        Resource r;
        r.type = type;
        r.name = name;
        r.language = language;
        r.codePage = Get32(&tree[dataAt + 8]);
        r.data.assign(tree.begin() + (rva - l.rsrcRva), tree.begin() + (rva - l.rsrcRva) + size);
        reach(uint64_t(dataAt) + 16);
        reach(uint64_t(rva - l.rsrcRva) + size);
        result.push_back(std::move(r));
      }
    }
  }
  // The directory entry must cover the tree and no more (up to alignment):
  // where it covers more, other data follows the resources in the section,
  // and rewriting them would overwrite it.
  if (tree.size() - extent >= 16)
    throw ToolError(what +
                    ": other data follows the resources in the last section, so they "
                    "cannot be rewritten (a stub from this project has them alone there)");
  return result;
}

Bytes SerializeResources(std::vector<Resource> resources, uint32_t rva) {
  std::sort(resources.begin(), resources.end(), [](const Resource &a, const Resource &b) {
    return std::tie(a.type, a.name, a.language) < std::tie(b.type, b.name, b.language);
  });
  // Directories first: the root, each type's, each name's.
  struct Node {
    uint32_t id;
    std::vector<size_t> children;  // indexes of nodes, or (leaves) of resources
  };
  std::vector<Node> types;
  std::vector<Node> names;
  for (size_t i = 0; i < resources.size(); ++i) {
    const Resource &r = resources[i];
    if (types.empty() || types.back().id != r.type) types.push_back({r.type, {}});
    if (types.back().children.empty() || names[types.back().children.back()].id != r.name) {
      types.back().children.push_back(names.size());
      names.push_back({r.name, {}});
    }
    names[types.back().children.back()].children.push_back(i);
  }
  auto directorySize = [](size_t n) { return 16 + 8 * uint32_t(n); };
  uint32_t at = directorySize(types.size());
  std::vector<uint32_t> typeAt, nameAt;
  for (const Node &t : types) {
    typeAt.push_back(at);
    at += directorySize(t.children.size());
  }
  for (const Node &n : names) {
    nameAt.push_back(at);
    at += directorySize(n.children.size());
  }
  uint32_t dataEntries = at;
  at += 16 * uint32_t(resources.size());
  std::vector<uint32_t> dataAt;
  for (const Resource &r : resources) {
    at = (at + 3) & ~3u;
    dataAt.push_back(at);
    at += uint32_t(r.data.size());
  }
  Bytes out(at, 0);
  auto directory = [&](uint32_t offset, size_t count) {
    Put16(&out[offset + 14], uint16_t(count));
    return offset + 16;
  };
  uint32_t e = directory(0, types.size());
  for (size_t t = 0; t < types.size(); ++t, e += 8) {
    Put32(&out[e], types[t].id);
    Put32(&out[e + 4], 0x80000000u | typeAt[t]);
  }
  for (size_t t = 0; t < types.size(); ++t) {
    uint32_t p = directory(typeAt[t], types[t].children.size());
    for (size_t n : types[t].children) {
      Put32(&out[p], names[n].id);
      Put32(&out[p + 4], 0x80000000u | nameAt[n]);
      p += 8;
    }
  }
  for (size_t n = 0; n < names.size(); ++n) {
    uint32_t p = directory(nameAt[n], names[n].children.size());
    for (size_t i : names[n].children) {
      Put32(&out[p], resources[i].language);
      Put32(&out[p + 4], dataEntries + 16 * uint32_t(i));
      p += 8;
    }
  }
  for (size_t i = 0; i < resources.size(); ++i) {
    uint32_t d = dataEntries + 16 * uint32_t(i);
    Put32(&out[d], rva + dataAt[i]);
    Put32(&out[d + 4], uint32_t(resources[i].data.size()));
    Put32(&out[d + 8], resources[i].codePage);
    std::copy(resources[i].data.begin(), resources[i].data.end(), out.begin() + dataAt[i]);
  }
  return out;
}

ResourceRoom FindResourceRoom(const Bytes &image, uint64_t limit, const std::string &what) {
  Layout l = ReadLayout(image, what);
  ResourceRoom r;
  r.fileOffset = uint64_t(l.raw) + (l.rsrcRva - l.va);
  r.room = limit > r.fileOffset ? limit - r.fileOffset : 0;
  r.used = l.rsrcSize;
  return r;
}

bool ReplaceResources(Bytes &image, const std::vector<Resource> &resources, uint64_t limit,
                      const std::string &what) {
  Layout l = ReadLayout(image, what);
  Bytes tree = SerializeResources(resources, l.rsrcRva);
  uint32_t vsize = (l.rsrcRva - l.va) + uint32_t(tree.size());
  uint32_t rawSize = (vsize + l.fileAlignment - 1) / l.fileAlignment * l.fileAlignment;
  if (uint64_t(l.raw) + rawSize > limit) return false;
  image.resize(l.raw + rawSize, 0);
  std::fill(image.begin() + l.raw + (l.rsrcRva - l.va), image.end(), 0);
  std::copy(tree.begin(), tree.end(), image.begin() + l.raw + (l.rsrcRva - l.va));
  Put32(&image[l.lastSection + 8], vsize);
  Put32(&image[l.lastSection + 16], rawSize);
  Put32(&image[l.h.Directory(2) + 4], uint32_t(tree.size()));
  uint32_t initialized = Get32(&image[l.h.optional + 8]);
  Put32(&image[l.h.optional + 8], initialized - l.rawSize + rawSize);  // SizeOfInitializedData
  uint32_t end = l.va + vsize;
  Put32(&image[l.h.optional + 56],
        (end + l.sectionAlignment - 1) / l.sectionAlignment * l.sectionAlignment);  // SizeOfImage
  return true;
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
