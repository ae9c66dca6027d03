// volumes.h - the package's files: where the byte stream is cut into
// volumes, their names, and the writer that puts the stream across them
// under temporary names, renamed into place only once all is written.
#ifndef TARN_TOOLS_BUILD_VOLUMES_H
#define TARN_TOOLS_BUILD_VOLUMES_H

#include <optional>
#include <string>
#include <vector>

#include "tools/base/file_descriptor.h"
#include "tools/build/members.h"
#include "tools/pe/pe_image.h"

namespace tarn {

// Where the package is cut into volumes.  Volume k + 2 begins at global
// offset cuts[k] (offsets into the unsplit package) and its stream
// position (ReadPos at its first byte) is bases[k].
struct VolumePlan {
  uint64_t total = 0;
  std::vector<uint64_t> cuts;
  std::vector<uint32_t> bases;
  // The length of file k (0: the package's first file) in the unsplit stream.
  uint64_t FileLength(size_t k) const {
    uint64_t start = k ? cuts[k - 1] : 0;
    return (k < cuts.size() ? cuts[k] : total) - start;
  }
};

// Cuts after about `split` bytes per volume, only strictly inside the
// Deflate data of splittable members, so that every header, framing and
// trailer lies whole in one file.  A volume grows past `split` only where
// no cut is allowed within it.  `prefix` is the stub and header.
VolumePlan PlanVolumes(uint64_t prefix, const std::vector<MemberPlan> &members, uint64_t split);

// A volume size for --split: a number of bytes, or a number (a fraction
// allowed) of K, M or G (binary units: 1K = 1,024 bytes, 1.5M = 1,572,864),
// or a floppy size as its label says it, 1.44M (1,474,560 bytes: 1,440K),
// 2.88M or 1.2M.  Nothing, with *pWhy set, for anything else and for more
// than 4 GiB - 1.
std::optional<uint64_t> ParseVolumeSize(const std::string &text, std::string *pWhy);

// NAME.w02, NAME.w03, ... for package NAME (its last extension dropped).
fs::path VolumeName(const fs::path &package, size_t index /* 2, 3, ... */);

// Whether `output` has the extension volumes take (.w00 to .w99): a package
// of that name would be its own second volume, or take another's.
bool HasVolumeExtension(const fs::path &output);

// The files of a package of `volumes` volumes after the first: the package
// itself, then NAME.w02, ...
std::vector<fs::path> PackageFiles(const fs::path &output, size_t volumes);

// Files written under temporary names and renamed into place only when
// everything has been written, so a failed build leaves nothing behind.
class AtomicOutputs {
 public:
  AtomicOutputs() = default;
  AtomicOutputs(const AtomicOutputs &) = delete;
  AtomicOutputs &operator=(const AtomicOutputs &) = delete;
  ~AtomicOutputs();
  // Creates the temporary file for `final`; returns its descriptor, owned here.
  int Open(const fs::path &final);
  // Writes `n` bytes at `offset` into the `index`th file opened.
  void WriteAt(size_t index, uint64_t offset, const uint8_t *p, size_t n);
  // Flushes, closes and renames every file into place.
  void Commit();

 private:
  struct Entry {
    std::string temp;
    fs::path final;
    FileDescriptor fd;
  };
  std::vector<Entry> entries_;
  bool committed_ = false;
};

// Writes all `n` bytes or throws a ToolError (kExitUsage) naming `name`.
void WriteAll(int fd, const uint8_t *p, uint64_t n, const fs::path &name);

// The byte stream of the package, written across the volume files.
struct VolumeWriter {
  AtomicOutputs &outputs;
  std::vector<fs::path> files;
  std::vector<uint64_t> cuts;
  size_t current = 0;
  uint64_t at = 0;  // global offset
  int fd = -1;
  PeChecksum firstChecksum;  // of the first file, the one that is an image

  void Put(const Bytes &data) { Put(data.data(), data.size()); }
  void Put(const uint8_t *p, uint64_t n);
  // `n` bytes of the file `from` at `offset`, in slices.
  void Copy(int from, uint64_t offset, uint64_t n);
  // The first file's offset of the current position, within its file.
  uint64_t OffsetInFile() const { return at - (current ? cuts[current - 1] : 0); }
  // Writes the PE checksum of the first file at `field` (that file is written whole).
  void PatchFirstChecksum(uint64_t field);
};

// An earlier build of the same output may have written more volumes than
// this one: those left would be taken for part of the new package.  They
// are removed, from volume `first` on for as long as they follow in order.
void RemoveStaleVolumes(const fs::path &output, size_t first, bool quiet);

}  // namespace tarn

#endif
