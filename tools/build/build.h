// build.h - assembling a package: stub, header, members, volumes.
#ifndef TARN_TOOLS_BUILD_H
#define TARN_TOOLS_BUILD_H

#include <optional>

#include "tools/build/build_config.h"

namespace tarn {

// One member as it will be stored: framing, Deflate data, trailer.
struct MemberPlan {
  std::string label;  // "splash", "script", "runtime", "payload 1"
  Bytes framing;      // local header and name (framed members)
  Bytes deflate;      // in memory, or
  std::optional<uint64_t> spoolAt;  // ... in the build's spool file from here,
  uint64_t spooled = 0;             // this many bytes
  Bytes trailer;      // CRC-32 (plain members)
  uint64_t decoded = 0;
  uint32_t crc = 0;
  bool splittable = false;  // a volume may begin inside its Deflate data
  uint64_t DeflateSize() const { return spoolAt ? spooled : deflate.size(); }
  uint64_t Stored() const { return framing.size() + DeflateSize() + trailer.size(); }
};

// Frames Deflate data of `decoded` bytes with CRC `crc`: a ZIP-style local
// header (signature, version 20, method 8, CRC, sizes, name, no extra
// field) before it when `framed`, else a 4-byte CRC trailer after it.
MemberPlan FrameMember(const std::string &label, Bytes deflate, uint32_t crc, uint64_t decoded,
                       const std::string &name, bool framed);
// The same for Deflate data of `deflateSize` bytes kept elsewhere.
MemberPlan FrameMember(const std::string &label, uint64_t deflateSize, uint32_t crc,
                       uint64_t decoded, const std::string &name, bool framed);

// Where the package is cut into volumes.  Volume k + 2 begins at global
// offset cuts[k] (offsets into the unsplit package) and its stream
// position (ReadPos at its first byte) is bases[k].
struct VolumePlan {
  uint64_t total = 0;
  std::vector<uint64_t> cuts;
  std::vector<uint32_t> bases;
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

// The whole build; returns the exit status.
int RunBuild(BuildConfig config);

// The files that ship with the tool, found from its own location: next to
// it (dist/), then ../share/tarn/ (installed: bin/tarn), then where the
// build tree keeps them (<build>/tools/tarn: ../win32/...).  Empty when
// none exists; `pTried` gets every place looked at, in order.
fs::path FindDefaultStub(std::vector<fs::path> *pTried = nullptr);
fs::path FindDefaultRuntime(std::vector<fs::path> *pTried = nullptr);

}  // namespace tarn

#endif
