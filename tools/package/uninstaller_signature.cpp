// uninstaller_signature.cpp - the uninstaller payload decoded to a
// temporary file and its certificate table read.
#include "tools/package/uninstaller_signature.h"

#include <unistd.h>

#include "tools/package_walk.h"
#include "tools/script.h"
#include "tools/text/text_encoding.h"

namespace tarn {

// Picks the uninstaller out of a package walk and reads its certificate table. The walk calls
// Prepare for the output names, then LauncherMember, which finds the uninstaller's number from the
// script, then OpenOutput and OutputDone as that payload is decoded. The temporary file lives
// until the steps object is destroyed.
UninstallerSignatureSteps::~UninstallerSignatureSteps() {
  if (!tempPath_.empty()) unlink(tempPath_.c_str());
}

void UninstallerSignatureSteps::Prepare(PackageWalk &walk) { names_ = walk.Contents().outputs; }

void UninstallerSignatureSteps::LauncherMember(int index, const DecodedMember &d) {
  if (index != 1) return;
  auto script = ParseScript(std::string(d.data.begin(), d.data.end()), "script");
  if (script && script->product && !script->product->uninstaller.empty()) {
    wanted = true;
    found.name = script->product->uninstaller;
    // Outputs are numbered from 1, so index 0 gives 1 and output_ stays 0 when no name matches.
    for (uint32_t i = 0; i < names_.size(); ++i)
      if (WindowsNameKey(names_[i]) == WindowsNameKey(found.name)) output_ = i + 1;
  }
}

HFILE UninstallerSignatureSteps::OpenOutput(uint32_t n) {
  if (n != output_ || !tempPath_.empty()) return HFILE_ERROR;
  char pattern[] = "/tmp/tarn-uninstaller-XXXXXX";
  int fd = mkstemp(pattern);
  if (fd < 0) return HFILE_ERROR;
  // mkstemp has reserved the name; the walk writes through an HFILE, so the file is reopened by
  // that name.
  close(fd);
  tempPath_ = pattern;
  return _lcreat(pattern, 0);
}

void UninstallerSignatureSteps::OutputDone(uint32_t n, bool passed) {
  if (n != output_ || tempPath_.empty()) return;
  found.decoded = passed;
  if (!passed) return;
  // The walk has closed the output before this call, so the file is complete.
  Bytes data = ReadWholeFile(tempPath_, "uninstaller", uint64_t(1) << 31);
  found.certificates = FindCertificateTable(data.data(), data.size());
}

std::optional<UninstallerSignature> FindUninstallerSignature(const std::string &package) {
  WalkOptions options;
  options.package = package;
  UninstallerSignatureSteps steps;
  try {
    PackageWalk walk(options, steps);
    walk.Run();
  } catch (const ToolError &) {
    // An error after the script named an uninstaller still returns what was found, with `decoded`
    // telling whether the payload came out.
    if (!steps.wanted) return std::nullopt;
  }
  if (!steps.wanted) return std::nullopt;
  return steps.found;
}

}  // namespace tarn
