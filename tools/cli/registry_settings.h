// registry_settings.h - the manifest's "registry" and "file_types" lists,
// read into BuildConfig (rows of the settings table).
#ifndef TARN_TOOLS_CLI_REGISTRY_SETTINGS_H
#define TARN_TOOLS_CLI_REGISTRY_SETTINGS_H

#include <nlohmann/json_fwd.hpp>

#include "tools/cli/settings.h"

namespace tarn {

// Each entry checked on its own (every fault reported, at its place): the
// key, the name, the type and whether the value fits it.
void RegistryFromManifest(BuildConfig &c, const nlohmann::json &v, const ManifestReader &r);
// Each entry's extension and ProgID checked; command and icon are checked
// against the payloads by the build (tools/build/registry.h).
void FileTypesFromManifest(BuildConfig &c, const nlohmann::json &v, const ManifestReader &r);

}  // namespace tarn

#endif
