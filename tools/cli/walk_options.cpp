// walk_options.cpp - the options verify and extract share.
#include <CLI/CLI.hpp>

#include "tools/cli/commands.h"
#include "tools/cli/manifest.h"
#include "tools/package_walk.h"

namespace tarn {

// CLI11 keeps references to the fields of `o` and fills them while parsing, so `o` must outlive
// `cmd`. Both commands hold it in a shared_ptr that the run function they return captures too.
void AddWalkOptions(CLI::App &cmd, WalkOptions &o, const std::string &volumeHelp,
                    const std::string &manifestHelp) {
  cmd.add_option("PKG", o.package, "the package")->required();
  cmd.add_option("VOLUME", o.volumes, volumeHelp);
  cmd.add_option("--manifest", o.manifest, manifestHelp);
  o.readManifest = [](const std::string &manifest) {
    BuildConfig config;
    LoadManifest(manifest, config);
    return config.payloads;
  };
}

}  // namespace tarn
