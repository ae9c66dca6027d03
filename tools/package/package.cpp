// package.cpp - locating and decoding the launcher's members of a package.
#include "tools/package/package.h"

#include <fstream>

#include "format/length_check.h"
#include "tools/pe/pe_image.h"

namespace tarn {

// Maps a package file and decodes the three members the launcher needs. ReadPackageInfo comes
// first: it fills the PackageInfo on which the other functions here rely for offsets, header
// entries, file size and certificate table. The members lie back to back after the header's text,
// so each offset is the sum of what precedes it. DecodeLauncherMembers seeks to the first one and
// then depends on each decode leaving the file at the start of the next. A bad extent throws,
// while a member that decodes badly is recorded in its DecodedMember, so the others still get
// their verdicts.
PackageInfo ReadPackageInfo(const fs::path &path) {
  PackageInfo info;
  info.path = path;
  info.name = path.string();
  info.fileSize = FileLength(path, "package");
  if (info.fileSize < TARN_DATA_OFFSET + TARN_HEADER_FIXED_SIZE)
    throw ToolError(info.name + ": truncated or not a package: " + std::to_string(info.fileSize) +
                    " bytes, but the header starts at " + Hex32(TARN_DATA_OFFSET) + " and has " +
                    std::to_string(TARN_HEADER_FIXED_SIZE) + " bytes");
  // Room for the longest text block its length byte can count. A shorter file fills less of it,
  // and ParseHeader judges by `want` whether that is enough.
  uint8_t head[TARN_HEADER_FIXED_SIZE + 255];
  uint64_t want = std::min<uint64_t>(sizeof head, info.fileSize - TARN_DATA_OFFSET);
  std::ifstream in(path, std::ios::binary);
  in.seekg(TARN_DATA_OFFSET);
  if (!in.read(reinterpret_cast<char *>(head), std::streamsize(want)))
    throw ToolError(info.name + ": cannot read the header", kExitUsage);
  info.header = ParseHeader(head, want, info.name);
  uint8_t image[4096];
  in.seekg(0);
  if (!in.read(reinterpret_cast<char *>(image), sizeof image))
    throw ToolError(info.name + ": cannot read the stub's headers", kExitUsage);
  info.certificates = FindCertificateTable(image, sizeof image);
  // A table inside the file must be whole entries: one whose size was
  // enlarged over bytes added after signing would let them pass the length
  // check.  One that runs past the file's end fails that check instead.
  if (const auto &t = info.certificates; t && t->offset <= info.fileSize &&
                                         t->size <= info.fileSize - t->offset) {
    // The callback clears the stream first, because after a failed read the flags left behind
    // would make the next seek fail too.
    std::string problem = CertificateTableProblem(t->offset, t->size, [&](uint64_t at, uint8_t *p) {
      in.clear();
      in.seekg(std::streamoff(at));
      return bool(in.read(reinterpret_cast<char *>(p), 8));
    });
    if (!problem.empty())
      throw ToolError(info.name + ": damaged signature: the certificate table (offset " +
                      std::to_string(t->offset) + ", " + std::to_string(t->size) +
                      " bytes) is not whole entries: " + problem);
  }
  // SignedInPlace reads the header, the certificates and fileSize, so all three must be set by
  // now.
  info.dataEnd = SignedInPlace(info) ? info.certificates->offset : info.fileSize;

  const uint32_t *sizes = info.header.sizes.data();
  // File order, which is not the order of the size entries: the splash lies first although its
  // entry is number 14.
  const uint32_t stored[3] = {sizes[TARN_SIZE_SPLASH_STORED], sizes[TARN_SIZE_SCRIPT_STORED],
                              sizes[TARN_SIZE_RUNTIME_STORED]};
  static const char *entries[3] = {"entry 14", "entry 1", "entry 2"};
  uint64_t at = TARN_DATA_OFFSET + TARN_HEADER_FIXED_SIZE + info.header.text.size();
  for (int i = 0; i < 3; ++i) {
    info.members[i].offset = at;
    info.members[i].stored = stored[i];
    // Compares with the bytes left instead of adding up an end: in a file of 1000 bytes, a member
    // at 900 may store 100 but not 101.
    if (uint64_t(stored[i]) > info.fileSize - std::min(at, info.fileSize))
      throw ToolError(info.name + ": truncated or damaged: the " + info.members[i].what +
                      " member (" + entries[i] + ": " + std::to_string(stored[i]) +
                      " bytes at offset " + std::to_string(at) + ") runs past the end of the file (" +
                      std::to_string(info.fileSize) + " bytes)");
    at += stored[i];
  }
  info.afterRuntime = at;
  return info;
}

// Framed packages hold the CRC in the local header before the data, plain ones at the start of the
// trailer that ends the member.
std::optional<uint32_t> ReadStoredCrc(const PackageInfo &info, const LauncherMember &m) {
  bool framed = info.header.flags & TARN_FLAG_FRAMED;
  // Also keeps the trailer's offset from falling before the member; an absent member, with 0
  // stored bytes, returns here.
  if (m.stored < (framed ? TARN_LOCAL_HEADER_SIZE : TARN_PLAIN_TRAILER_SIZE)) return std::nullopt;
  std::ifstream in(info.path, std::ios::binary);
  in.seekg(std::streamoff(framed ? m.offset + TARN_LOCAL_CRC : m.offset + m.stored - TARN_PLAIN_TRAILER_SIZE));
  uint8_t crc[4];
  if (!in.read(reinterpret_cast<char *>(crc), 4)) return std::nullopt;
  return Get32(crc);
}

bool SignedInPlace(const PackageInfo &info) {
  const auto &t = info.certificates;
  // An empty table does not count as a signature. The sum is taken in 64 bits so that a large
  // offset and size cannot wrap round to the file's length.
  return t && t->size && t->offset == info.header.sizes[TARN_SIZE_FILE_LENGTH] &&
         uint64_t(t->offset) + t->size == info.fileSize;
}

std::string LengthCheckProblem(const PackageInfo &info) {
  uint32_t expected = info.header.sizes[TARN_SIZE_FILE_LENGTH];
  const auto &t = info.certificates;
  // The stub compares 32-bit lengths: a file past 4 GiB never passes.
  if (expected == 0 || (info.fileSize <= UINT32_MAX &&
                        FileLengthPasses(uint32_t(info.fileSize), expected, t ? t->offset : 0,
                                         t ? t->size : 0)))
    return "";
  std::string why = "the file has " + std::to_string(info.fileSize) + " bytes, entry 13 says " +
                    std::to_string(expected);
  if (t)
    why += ", and the certificate table (offset " + std::to_string(t->offset) + ", " +
           std::to_string(t->size) + " bytes) does not start there and end the file";
  return why;
}

namespace {

// The largest buffer a member gets in memory; larger declared lengths are
// reported instead of allocated.
constexpr uint64_t kMemoryCap = uint64_t(256) << 20;

// Refuses impossible or very large declared lengths before allocating for them. `entry` names the
// header entry that gave `declared`, for the messages.
DecodedMember DecodeInMemory(HFILE hData, const LauncherMember &m, uint32_t declared,
                             const char *entry) {
  DecodedMember d;
  uint64_t possible = uint64_t(m.stored) * kMaxDeflateExpansion;
  if (m.stored == 0) {
    // With both lengths 0 the member is simply absent: no problem is set, and the untouched
    // outcome goes back.
    if (declared != 0)
      d.problem = std::string("there is no ") + m.what + " member, but " + entry + " says " +
                  std::to_string(declared) + " decoded bytes";
    return d;
  }
  if (declared > possible) {
    d.problem = std::string(entry) + " says " + std::to_string(declared) +
                " decoded bytes, more than " + std::to_string(m.stored) +
                " stored bytes can decode to";
    // Skips the undecoded member, since the next decode starts wherever the handle stands.
    _llseek(hData, LONG(m.offset + m.stored), FILE_BEGIN);
    return d;
  }
  if (declared >= kMemoryCap) {
    d.problem = std::string(entry) + " says " + std::to_string(declared) +
                " decoded bytes, more than the tool checks in memory";
    _llseek(hData, LONG(m.offset + m.stored), FILE_BEGIN);
    return d;
  }
  // The spare byte also shows an overlong stream: declared as 100, one of 101 bytes still fits and
  // then fails the length comparison below.
  Bytes buffer(uint64_t(declared) + 1);  // the stub allocates one byte more
  d.outcome = DecodeToMemory(hData, m.stored, buffer);
  // Leaves only the bytes that were decoded, which after a failure may be part of the member.
  buffer.resize(d.outcome.bytes);
  d.data = std::move(buffer);
  // Compared only after a pass, because Why() prefers `problem` and would otherwise hide the
  // decoder's own reason.
  if (d.outcome.Passed() && d.outcome.bytes != declared)
    d.problem = "decodes to " + std::to_string(d.outcome.bytes) + " bytes, but " + entry +
                " says " + std::to_string(declared);
  return d;
}

}  // namespace

void DecodeLauncherMembers(const PackageInfo &info, HFILE hData, DecodedMember out[3],
                           bool keepRuntime) {
  const auto &sizes = info.header.sizes;
  BeginPackage(hData, info.header.flags);
  _llseek(hData, LONG(info.members[0].offset), FILE_BEGIN);
  out[0] = DecodeInMemory(hData, info.members[0], sizes[TARN_SIZE_SPLASH_DECODED], "entry 15");
  // Keeps a failure of the splash from being taken for one of the script; the same holds after
  // each decode below.
  ClearOutcome();
  out[1] = DecodeInMemory(hData, info.members[1], sizes[TARN_SIZE_SCRIPT_DECODED], "entry 0");
  ClearOutcome();

  const LauncherMember &rt = info.members[2];
  DecodedMember &r = out[2];
  // Unlike the splash, a missing runtime is a failure even though nothing was declared for it.
  if (rt.stored == 0) {
    r.problem = "there is no runtime member (entry 2 is 0)";
    return;
  }
  OutputSink sink;
  if (keepRuntime) {
    sink.pCollect = &r.data;
    // No decoded length is checked for the runtime, so what its stored length could expand to
    // bounds the bytes kept.
    sink.collectLimit = uint64_t(rt.stored) * kMaxDeflateExpansion;
  }
  r.outcome = DecodeToSink(hData, rt.stored, sink);
  ClearOutcome();
}

}  // namespace tarn
