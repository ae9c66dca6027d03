// signing.h - --sign 'COMMAND {in} {out}': the author's signing command,
// run by the build on its copy of the runtime, on the uninstaller before it
// is packed, and last on the package; each result checked.
#ifndef TARN_TOOLS_BUILD_SIGNING_H
#define TARN_TOOLS_BUILD_SIGNING_H

#include "tools/build/build_config.h"

namespace tarn {

// The image signed by c.sign (unchanged without one): written to a
// temporary {in}, the command run, {out} read back and checked to be the
// same image with a certificate table that ends it.  `what` names it in
// messages.
Bytes SignImage(const BuildConfig &c, const Bytes &image, const std::string &what);

// Signs the package just written at c.output in place (nothing without
// c.sign), and checks that the stub's length check still passes: the
// certificate table begins at entry 13, firstLength, and ends the file.
// A package that fails the check is removed.
void SignPackage(const BuildConfig &c, uint64_t firstLength);

}  // namespace tarn

#endif
