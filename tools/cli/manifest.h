// manifest.h - reading a build manifest (JSON, or TOML) into a BuildConfig.
#ifndef TARN_TOOLS_CLI_MANIFEST_H
#define TARN_TOOLS_CLI_MANIFEST_H

#include "tools/build/build_config.h"

namespace tarn {

// Fills `config` from a JSON manifest, or a TOML one for a name ending in
// ".toml"; relative paths are taken from the manifest's folder.  Unknown
// keys, wrong types, out-of-range values and missing files are reported
// all at once, in one ToolError of a line each naming the manifest, the
// key (and, for TOML, its line and column) and, for an unknown key, the
// nearest known one.
void LoadManifest(const fs::path &manifest, BuildConfig &config);

}  // namespace tarn

#endif
