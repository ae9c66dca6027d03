// members.h - a member as it will be stored: its framing (a local header
// and name, or a CRC-32 trailer) around Deflate data kept in memory or in
// the build's spool file.
#ifndef TARN_TOOLS_BUILD_MEMBERS_H
#define TARN_TOOLS_BUILD_MEMBERS_H

#include <optional>
#include <string>

#include "tools/base/common.h"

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

// The largest member (and package file) the format's 32-bit lengths hold.
constexpr uint64_t kMemberLimit = UINT32_MAX;

// Frames Deflate data of `decoded` bytes with CRC `crc`: a ZIP-style local
// header (signature, version 20, method 8, CRC, sizes, name, no extra
// field) before it when `framed`, else a 4-byte CRC trailer after it.
MemberPlan FrameMember(const std::string &label, Bytes deflate, uint32_t crc, uint64_t decoded,
                       const std::string &name, bool framed);
// The same for Deflate data of `deflateSize` bytes kept elsewhere.
MemberPlan FrameMember(const std::string &label, uint64_t deflateSize, uint32_t crc,
                       uint64_t decoded, const std::string &name, bool framed);
// A member of stored length 0 (an absent splash; the script until it is written).
MemberPlan EmptyMember(const std::string &label);

// A payload name as a local header carries it: "/" between folders.
std::string FrameName(const std::string &name);

// CRC-32 of `data`.
uint32_t Crc(const Bytes &data);

// CRC-32 of the package's bytes [from, from + n), which lie past the header:
// in the members' framing, Deflate data (in memory, or in the spool file
// `spoolFd`) and trailers, which follow one another from `prefix` on.
uint32_t StreamCrc(uint64_t prefix, const std::vector<MemberPlan> &members, int spoolFd,
                   uint64_t from, uint64_t n);

}  // namespace tarn

#endif
