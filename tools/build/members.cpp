// members.cpp - framing members and the CRC-32 of stretches of the stream.
#include "tools/build/members.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarn {

// Builds the stored form of members and computes CRC-32 over stretches of the stream they form.
// The FrameMember overload that takes a size writes the framing or the trailer; the one that takes
// Deflate bytes calls it and then moves the data into the plan. StreamCrc walks the plans in the
// order framing, Deflate data, trailer, so the plans must be final and in package order for its
// offsets to hold.
uint32_t Crc(const Bytes &data) { return uint32_t(crc32(0, data.data(), uInt(data.size()))); }


MemberPlan FrameMember(const std::string &label, Bytes deflate, uint32_t crc, uint64_t decoded,
                       const std::string &name, bool framed) {
  // The size has to be read before the next line moves the bytes out.
  MemberPlan m = FrameMember(label, deflate.size(), crc, decoded, name, framed);
  m.deflate = std::move(deflate);
  return m;
}

MemberPlan FrameMember(const std::string &label, uint64_t deflateSize, uint32_t crc,
                       uint64_t decoded, const std::string &name, bool framed) {
  MemberPlan m;
  m.label = label;
  m.crc = crc;
  m.decoded = decoded;
  if (framed) {
    Bytes &h = m.framing;
    h.assign(TARN_LOCAL_HEADER_SIZE, 0);  // general flags 0; no extra field: the stub skips none
    Put32(&h[0], TARN_LOCAL_SIGNATURE);
    Put16(&h[TARN_LOCAL_VERSION], uint16_t(TARN_LOCAL_VERSION_DEFLATE));
    Put16(&h[TARN_LOCAL_METHOD], uint16_t(TARN_LOCAL_METHOD_DEFLATE));
    Put16(&h[TARN_LOCAL_TIME], uint16_t(TARN_LOCAL_DOS_TIME));
    Put16(&h[TARN_LOCAL_DATE], uint16_t(TARN_LOCAL_DOS_DATE));
    Put32(&h[TARN_LOCAL_CRC], crc);
    // The sizes are cut to 32 bits and the name length to 16, so callers must keep members within
    // kMemberLimit.
    Put32(&h[TARN_LOCAL_STORED], uint32_t(deflateSize));
    Put32(&h[TARN_LOCAL_DECODED], uint32_t(decoded));
    Put16(&h[TARN_LOCAL_NAME_LENGTH], uint16_t(name.size()));
    h.insert(h.end(), name.begin(), name.end());
  } else {
    Append32(m.trailer, crc);
  }
  return m;
}

MemberPlan EmptyMember(const std::string &label) {
  MemberPlan m;
  m.label = label;
  return m;
}

std::string FrameName(const std::string &name) {
  std::string s = name;
  for (char &ch : s)
    if (ch == '\\') ch = '/';  // ZIP names use forward slashes
  return s;
}

uint32_t StreamCrc(uint64_t prefix, const std::vector<MemberPlan> &members, int spoolFd,
                   uint64_t from, uint64_t n) {
  uLong crc = crc32(0, nullptr, 0);
  uint64_t at = prefix;
  auto add = [&](uint64_t size, auto &&bytesAt) {
    // Each piece is clipped to the wanted range. With prefix 100, 40 bytes of framing and 60 of
    // data, 50 bytes from 120 on are framing bytes 20 to 39 and data bytes 0 to 29.
    uint64_t start = std::max(at, from), end = std::min(at + size, from + n);
    if (start < end) crc = crc32(crc, bytesAt(start - at, end - start), uInt(end - start));
    at += size;
  };
  Bytes buffer;
  for (const MemberPlan &m : members) {
    add(m.framing.size(), [&](uint64_t o, uint64_t) { return m.framing.data() + o; });
    add(m.DeflateSize(), [&](uint64_t o, uint64_t k) -> const uint8_t * {
      if (!m.spoolAt) return m.deflate.data() + o;
      buffer.resize(k);
      // pread takes its own offset, so the descriptor's position does not matter; a short read
      // counts as a failure.
      if (pread(spoolFd, buffer.data(), k, off_t(*m.spoolAt + o)) != ssize_t(k))
        throw ToolError("cannot read back the build's spool file: " +
                        std::string(std::strerror(errno)), kExitUsage);
      return buffer.data();
    });
    add(m.trailer.size(), [&](uint64_t o, uint64_t) { return m.trailer.data() + o; });
  }
  return uint32_t(crc);
}

}  // namespace tarn
