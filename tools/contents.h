// contents.h - what lies after the launcher's members: the payload members
// and the volumes they are spread over, as the sample runtime's script or
// a manifest names them; and safe output names for extract.
#ifndef TARN_TOOLS_CONTENTS_H
#define TARN_TOOLS_CONTENTS_H

#include <functional>
#include <optional>

#include "tools/build/build_config.h"
#include "tools/package/decoder.h"
#include "tools/package/package.h"
#include "tools/script.h"

namespace tarn {

// A file a payload member writes.
struct PayloadOutput {
  std::string name;                 // as the script or manifest gives it
  uint64_t decoded = 0;             // in a group: its length in the stream
  std::optional<fs::path> source;   // the manifest's file, to compare with
  uint32_t output = 0;              // its number among the outputs, from 1
  uint32_t like = 0;                // the earlier output its bytes are added to, 0 none
};

// One payload member: a file (its first piece), a further piece of the
// file before it, or a solid group of several files.
struct PayloadEntry {
  ScriptLineKind kind = LINE_FILE;  // LINE_FILE, LINE_PIECE or LINE_GROUP
  std::string name;                 // file and piece: the file; group: "group N"
  uint32_t stored = 0;              // stored length, framing included
  std::optional<fs::path> source;   // file: the manifest's file, to compare with
  std::vector<PayloadOutput> files; // group: its files in order
  uint32_t output = 0;              // file: its number among the outputs, from 1
  uint32_t like = 0;                // file: the earlier output its bytes are added to, 0 none
  std::optional<RuntimeScript::Lzma> lzma = std::nullopt;  // an LZMA stream in stored blocks ("lzma" line)
};

// A file written as a copy of an earlier one ("same" lines).
struct SharedOutput {
  std::string name;
  uint32_t copies = 0;              // the output it copies, from 1
  std::optional<fs::path> source;
  uint32_t output = 0;              // its own number among the outputs
  uint32_t origin = 0;              // the decoded output it has the bytes of (past copies of copies)
};

struct PackageContents {
  bool known = false;               // payloads named by a script or manifest
  std::string origin;               // "the sample runtime's script", "the manifest"
  std::vector<PayloadEntry> payloads;
  std::vector<SharedOutput> shared;
  std::vector<std::string> outputs; // every output's name, in script order
  std::vector<std::optional<fs::path>> sources;  // each output's manifest file, if any
  std::vector<Volume> volumes;
  // The sample runtime's script when the payloads come from one: its other
  // lines (empty folders, the follow-up command, the Path entries).
  std::optional<RuntimeScript> script;
};

// Works out the payloads and volumes.  `script` is the decoded script;
// `volumeArgs` the volumes named on the command line (else those of the
// script, next to the package); `manifest` optional.  For a manifest, the
// payloads' stored lengths are found by reading their Deflate data with
// zlib across the package and its volumes.
// The manifest is read by `readManifest` (the command line's reader), which
// returns the payloads it names.
using ManifestPayloadReader = std::function<std::vector<PayloadSpec>(const std::string &manifest)>;
PackageContents FindContents(const PackageInfo &info, const Bytes &script,
                             const std::vector<std::string> &volumeArgs,
                             const std::string &manifest,
                             const ManifestPayloadReader &readManifest = {});

// Decodes every payload of `contents` with the stub's decoder, counting
// the bytes (nothing is kept), from the data file's current position (just
// past the runtime member) across the volumes, through the sample
// runtime's DiskPrompt; one outcome per payload.  Once the data has ended,
// the payloads that remain are not decoded and get no outcome.
std::vector<MemberOutcome> CountPayloads(PackageContents &contents);

// The names the sample runtime looks for a volume under, best first, next
// to `package`: the script's name (as built, "setup.w02" beside
// "setup.exe"), preceded by the package's own stem with the script's
// extension when the package was renamed with its volumes ("App-1.0.exe",
// "App-1.0.w02").
std::vector<fs::path> VolumeCandidates(const fs::path &package, const std::string &scriptName);

// Looks at each volume before it is decoded, as the sample runtime does,
// and sets its problem: not found, or (by the script's volume-id lines)
// another volume of the package or none of its volumes.
void CheckVolumes(std::vector<Volume> &volumes);

// The relative path under which extract writes a payload, or a ToolError
// when the name would leave the folder (absolute, "..", a drive letter or
// any ":", empty, a part longer than kMaxNamePart).  `\` and `/` both separate folders.
// The longest name of a file or folder that extract can create (Linux and
// Windows alike count 255).
constexpr size_t kMaxNamePart = 255;

fs::path SafeOutputPath(const std::string &name, const std::string &package);

}  // namespace tarn

#endif
