// uninstaller_signature.h - the signature of a product's uninstaller, a
// payload of the package (tarn build --product-id --sign).
#ifndef TARN_TOOLS_PACKAGE_UNINSTALLER_SIGNATURE_H
#define TARN_TOOLS_PACKAGE_UNINSTALLER_SIGNATURE_H

#include <optional>
#include <string>

#include "tools/pe/pe_image.h"

namespace tarn {

struct UninstallerSignature {
  std::string name;                              // the uninstaller's name in the target
  bool decoded = false;                          // its payload came out whole
  std::optional<CertificateTable> certificates;  // none: not signed
};

// For a package whose sample-runtime script names a product's
// uninstaller: decodes the payloads (as verify walks them) up to that one
// and reads its certificate table.  None for any other package.
std::optional<UninstallerSignature> FindUninstallerSignature(const std::string &package);

}  // namespace tarn

#endif
