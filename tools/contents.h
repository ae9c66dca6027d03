// contents.h - what lies after the launcher's members: the payload members
// and the volumes they are spread over, as the sample runtime's script or
// a manifest names them; and safe output names for extract.
#ifndef TARN_TOOLS_CONTENTS_H
#define TARN_TOOLS_CONTENTS_H

#include <optional>

#include "tools/build_config.h"
#include "tools/decoder.h"
#include "tools/package.h"

namespace tarn {

struct PayloadEntry {
  std::string name;                 // as the script or manifest gives it
  uint32_t stored = 0;              // stored length, framing included
  std::optional<fs::path> source;   // the manifest's file, to compare with
};

struct PackageContents {
  bool known = false;               // payloads named by a script or manifest
  std::string origin;               // "the sample runtime's script", "the manifest"
  std::vector<PayloadEntry> payloads;
  std::vector<Volume> volumes;
};

// Works out the payloads and volumes.  `script` is the decoded script;
// `volumeArgs` the volumes named on the command line (else those of the
// script, next to the package); `manifest` optional.  For a manifest, the
// payloads' stored lengths are found by reading their Deflate data with
// zlib across the package and its volumes.
PackageContents FindContents(const PackageInfo &info, const Bytes &script,
                             const std::vector<std::string> &volumeArgs,
                             const std::string &manifest);

// The relative path under which extract writes a payload, or a ToolError
// when the name would leave the folder (absolute, "..", a drive letter or
// any ":", empty, a part longer than kMaxNamePart).  `\` and `/` both separate folders.
// The longest name of a file or folder that extract can create (Linux and
// Windows alike count 255).
constexpr size_t kMaxNamePart = 255;

fs::path SafeOutputPath(const std::string &name, const std::string &package);

}  // namespace tarn

#endif
