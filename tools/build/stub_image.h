// stub_image.h - the stub as the package's first bytes: read, padded to
// the data offset, its resources set as the build asks.
#ifndef TARN_TOOLS_BUILD_STUB_IMAGE_H
#define TARN_TOOLS_BUILD_STUB_IMAGE_H

#include "tools/build/build_config.h"

namespace tarn {

// The stub file, padded with zeros to the data offset; a longer one is refused.
Bytes LoadStub(const fs::path &stub);

// Sets the stub's resources as the build asks: the manifest's execution
// level (the author's, else the one the target calls for), the author's
// version block and icon.  Returns the lines the summary tells of them.  A
// stub whose resources cannot be rewritten (not one of this project's) is
// left as it is unless something was asked of them.
std::vector<std::string> PrepareStubResources(const BuildConfig &c, Bytes &stub);

}  // namespace tarn

#endif
