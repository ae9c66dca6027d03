// shipped_files.h - the stub and the sample runtime that ship with the tool.
#ifndef TARN_TOOLS_BUILD_SHIPPED_FILES_H
#define TARN_TOOLS_BUILD_SHIPPED_FILES_H

#include <string>
#include <vector>

#include "tools/base/common.h"

namespace tarn {

// The files that ship with the tool, found from its own location: next to
// it (dist/), then ../share/tarn/ (installed: bin/tarn), then where the
// build tree keeps them (<build>/tools/tarn: ../win32/...).  Empty when
// none exists; `pTried` gets every place looked at, in order.
fs::path FindDefaultStub(std::vector<fs::path> *pTried = nullptr);
fs::path FindDefaultRuntime(std::vector<fs::path> *pTried = nullptr);

// The shipped file, or a usage error that lists where it was looked for.
fs::path FindShippedOrFail(fs::path (*find)(std::vector<fs::path> *), const std::string &what,
                           const std::string &option);

}  // namespace tarn

#endif
