// uninstaller_signature.h - the signature of a product's uninstaller, a
// payload of the package (tarn build --product-id --sign).
#ifndef TARN_TOOLS_PACKAGE_UNINSTALLER_SIGNATURE_H
#define TARN_TOOLS_PACKAGE_UNINSTALLER_SIGNATURE_H

#include <optional>
#include <string>

#include "tools/package_walk.h"
#include "tools/pe/pe_image.h"

namespace tarn {

struct UninstallerSignature {
  std::string name;                              // the uninstaller's name in the target
  bool decoded = false;                          // its payload came out whole
  std::optional<CertificateTable> certificates;  // none: not signed
};

// The steps of a walk that keep the uninstaller payload (decoded to a
// temporary file) and read its certificate table; a command that walks the
// package anyway (verify) takes them as its own, so the payloads are
// decoded once.
struct UninstallerSignatureSteps : WalkSteps {
  UninstallerSignature found;
  bool wanted = false;  // the script names an uninstaller

  ~UninstallerSignatureSteps() override;
  bool GoesPastRefusal() const override { return false; }
  void Prepare(PackageWalk &walk) override;
  void LauncherMember(int index, const DecodedMember &d) override;
  HFILE OpenOutput(uint32_t n) override;
  void OutputDone(uint32_t n, bool passed) override;

 private:
  uint32_t output_ = 0;              // its output number (from 1), 0 not found
  std::string tempPath_;
  std::vector<std::string> names_;  // every output's name (Prepare comes first)
};

// For a package whose sample-runtime script names a product's
// uninstaller: decodes the payloads (as verify walks them) up to that one
// and reads its certificate table.  None for any other package.
std::optional<UninstallerSignature> FindUninstallerSignature(const std::string &package);

}  // namespace tarn

#endif
