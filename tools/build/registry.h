// registry.h - the registry values and file types a product's package
// writes through the sample runtime: their checks against the rest of the
// build (the product, its scope, the files it installs) and their lines of
// the runtime's script.
#ifndef TARN_TOOLS_BUILD_REGISTRY_H
#define TARN_TOOLS_BUILD_REGISTRY_H

#include <string>
#include <vector>

#include "tools/build/build_config.h"

namespace tarn {

// "HKCU", "HKLM" or "" (the scope's) for a key as the manifest gives it,
// and the key below its root.  The long spellings count too, any case.
struct RegistryRoot {
  std::string root;
  std::string key;
};
RegistryRoot SplitRegistryRoot(const std::string &key);

// Why a key as given cannot be used ("" when it can): an empty key, an
// unknown root, `{app}`, too long.  Checked as the manifest is read.
std::string RegistryKeyProblem(const std::string &key);
// Why a value name cannot be used.
std::string RegistryNameProblem(const std::string &name);
// Why a string of a value cannot be used (control characters, not UTF-8).
std::string RegistryTextProblem(const std::string &text);
// Why an extension or a ProgID cannot be used.
std::string ExtensionProblem(const std::string &extension);
std::string ProgIdProblem(const std::string &progId);

// Refuses registry values and file types that cannot work: without a
// product (its record and scope come with it), with a script given as is,
// an HKLM key in a per-user product, a command or icon that names no file
// the package installs, one extension twice.  Each fault names the
// manifest entry.
void CheckRegistry(const BuildConfig &c);

// The script's "registry" and "file-type" lines' values.
std::vector<std::string> ScriptRegistryLines(const BuildConfig &c);
std::vector<std::string> ScriptFileTypeLines(const BuildConfig &c);

}  // namespace tarn

#endif
