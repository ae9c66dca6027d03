// package.h - reading a built package: where its header and the launcher's
// three members lie, and decoding those members as the stub does.
#ifndef TARN_TOOLS_PACKAGE_H
#define TARN_TOOLS_PACKAGE_H

#include "tools/package/decoder.h"
#include "tools/package/header.h"
#include "tools/pe/pe_image.h"

namespace tarn {

// One of the three members the stub itself reads.
struct LauncherMember {
  const char *what;      // "splash", "script", "runtime"
  uint64_t offset = 0;   // in the package file
  uint32_t stored = 0;   // stored length, framing included (0: absent)
};

struct PackageInfo {
  fs::path path;
  std::string name;      // the path as given, for messages
  uint64_t fileSize = 0;
  PackageHeader header;
  LauncherMember members[3] = {{"splash"}, {"script"}, {"runtime"}};
  uint64_t afterRuntime = 0;  // offset just past the third member
  // The certificate table the stub's headers name: a signature appended
  // after the build.
  std::optional<CertificateTable> certificates;
  // Where the package's own bytes end: at the certificate table when it is
  // where a signature belongs (it starts at entry 13 and ends the file),
  // else at the file's end.
  uint64_t dataEnd = 0;
};

// Reads and checks the header and the extent of the three members; a
// ToolError for a file too short for them or a header that is not one.
PackageInfo ReadPackageInfo(const fs::path &path);

// The stored CRC-32 as it stands in the member's framing, or none when the
// member is absent or too short to hold one.
std::optional<uint32_t> ReadStoredCrc(const PackageInfo &info, const LauncherMember &m);

// A launcher member as the stub decodes it.
struct DecodedMember {
  MemberOutcome outcome;
  Bytes data;               // decoded bytes (splash, script; runtime when kept)
  std::string problem;      // why it fails beyond the decoder's verdict, or ""
  bool Passed() const { return outcome.Passed() && problem.empty(); }
  // Why it failed: the problem, else the decoder's outcome.
  std::string Why() const { return problem.empty() ? OutcomeText(outcome) : problem; }
};

// Decodes the splash and the script to memory (buffers of their declared
// length plus one, as the stub allocates, bounded by what their stored
// length can decode to) and the runtime through the writer, in file order
// from the handle's current position (the first member), with no DiskPrompt.
// Cancel and ErrorCode are cleared before each, so each has its own verdict.
// Like the stub, it never positions the file between members: each starts
// where the decoder left the one before.
void DecodeLauncherMembers(const PackageInfo &info, HFILE hData, DecodedMember out[3],
                           bool keepRuntime);

// Length-check verdict, by the stub's own rule (FileLengthPasses): "" when
// entry 13 is 0, equals the file's length, or is where a certificate table
// begins that ends the file.
std::string LengthCheckProblem(const PackageInfo &info);

// True when the certificate table is where a signature belongs: it starts
// at entry 13 and ends the file.
bool SignedInPlace(const PackageInfo &info);

}  // namespace tarn

#endif
