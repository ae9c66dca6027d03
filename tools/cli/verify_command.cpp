// verify_command.cpp - `tarn verify`: the package walked as the stub and
// the sample runtime would, every step reported on its own line; and the
// options verify and extract share.
#include <cstdio>

#include <CLI/CLI.hpp>

#include "tools/cli/commands.h"
#include "tools/cli/manifest.h"
#include "tools/package/uninstaller_signature.h"
#include "tools/package_walk.h"

namespace tarn {
namespace {

// A product's uninstaller is kept as the walk passes it, for its signature.
struct VerifySteps : UninstallerSignatureSteps {
  void Report(const std::string &line) override { std::printf("%s\n", line.c_str()); }
  bool GoesPastRefusal() const override { return true; }
};

int RunVerify(const WalkOptions &o) {
  VerifySteps steps;
  PackageWalk walk(o, steps);
  int status = walk.Run();
  // A product's uninstaller, a payload: whether it is signed as well.
  if (!walk.Failures() && steps.wanted) {
    const UninstallerSignature &u = steps.found;
    if (u.certificates)
      std::printf("note     the uninstaller %s is signed: certificate table at offset %u, %u bytes\n",
                  u.name.c_str(), unsigned(u.certificates->offset), unsigned(u.certificates->size));
    else
      std::printf("note     the uninstaller %s is not signed\n", u.name.c_str());
  }
  if (walk.Failures()) {
    std::fflush(stdout);
    std::fprintf(stderr, "tarn: %s: %d check%s failed, first %s\n", walk.Info().name.c_str(),
                 walk.Failures(), walk.Failures() == 1 ? "" : "s", walk.FirstFailure().c_str());
  }
  return status;
}

}  // namespace

// The options verify and extract share (declared in commands.h; here, so
// that one file fewer compiles CLI11).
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


CommandRun AddVerifyCommand(CLI::App &app) {
  auto o = std::make_shared<WalkOptions>();
  CLI::App *cmd = app.add_subcommand("verify", "decode every member as the stub would");
  cmd->footer(
      "Runs the length check (a signature's certificate table allowed where it\n"
      "starts at entry 13 and ends the file), decodes the splash, script and\n"
      "runtime with the stub's decoder as the stub does, then the payloads that\n"
      "the sample runtime's script (or --manifest) names, across the volumes,\n"
      "with the sample runtime's DiskPrompt.  A signature on the first volume\n"
      "of a split package fails.  Exit status 0 only when all pass.");
  AddWalkOptions(*cmd, *o,
                 "continuation volumes in order (default: those the\n"
                 "script names, next to the package)",
                 "take the payloads from this manifest and compare\n"
                 "them with its files");
  return [o] { return RunNamingFile(o->package, [o] { return RunVerify(*o); }); };
}

}  // namespace tarn
