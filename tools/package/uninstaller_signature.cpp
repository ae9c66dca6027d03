// uninstaller_signature.cpp - the uninstaller payload decoded to a
// temporary file and its certificate table read.
#include "tools/package/uninstaller_signature.h"

#include <unistd.h>

#include "tools/package_walk.h"
#include "tools/script.h"
#include "tools/text/text_encoding.h"

namespace tarn {
namespace {

struct SignatureSteps : WalkSteps {
  UninstallerSignature found;
  bool wanted = false;       // the script names an uninstaller
  uint32_t output = 0;       // its output number (from 1), 0 not found
  std::string tempPath;
  std::vector<std::string> names;  // every output's name (Prepare comes first)

  ~SignatureSteps() override {
    if (!tempPath.empty()) unlink(tempPath.c_str());
  }
  bool GoesPastRefusal() const override { return false; }
  void Prepare(PackageWalk &walk) override { names = walk.Contents().outputs; }
  void LauncherMember(int index, const DecodedMember &d) override {
    if (index != 1) return;
    auto script = ParseScript(std::string(d.data.begin(), d.data.end()), "script");
    if (script && script->product && !script->product->uninstaller.empty()) {
      wanted = true;
      found.name = script->product->uninstaller;
      for (uint32_t i = 0; i < names.size(); ++i)
        if (WindowsNameKey(names[i]) == WindowsNameKey(found.name)) output = i + 1;
    }
  }
  HFILE OpenOutput(uint32_t n) override {
    if (n != output || !tempPath.empty()) return HFILE_ERROR;
    char pattern[] = "/tmp/tarn-uninstaller-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) return HFILE_ERROR;
    close(fd);
    tempPath = pattern;
    return _lcreat(pattern, 0);
  }
  void OutputDone(uint32_t n, bool passed) override {
    if (n != output || tempPath.empty()) return;
    found.decoded = passed;
    if (!passed) return;
    Bytes data = ReadWholeFile(tempPath, "uninstaller", uint64_t(1) << 31);
    found.certificates = FindCertificateTable(data.data(), data.size());
  }
};

}  // namespace

std::optional<UninstallerSignature> FindUninstallerSignature(const std::string &package) {
  WalkOptions options;
  options.package = package;
  SignatureSteps steps;
  try {
    PackageWalk walk(options, steps);
    walk.Run();
  } catch (const ToolError &) {
    if (!steps.wanted) return std::nullopt;
  }
  if (!steps.wanted) return std::nullopt;
  return steps.found;
}

}  // namespace tarn
