// uninstaller.h - the product's uninstaller, made at build time: a tarn
// package of its own (the same stub, resources and runtime, a script that
// says "uninstall" and no payloads), carried as the last payload and
// installed into the target folder under its name.
#ifndef TARN_TOOLS_BUILD_UNINSTALLER_H
#define TARN_TOOLS_BUILD_UNINSTALLER_H

#include "tools/build/build_config.h"

namespace tarn {

// The uninstaller's file while the build runs; removed with it.
struct UninstallerFile {
  fs::path folder;  // a private folder under the system's temporary one
  UninstallerFile() = default;
  UninstallerFile(const UninstallerFile &) = delete;
  UninstallerFile &operator=(const UninstallerFile &) = delete;
  ~UninstallerFile();
};

// For a product with an uninstaller: builds it (with RunBuild) and adds it
// to c's payloads; nothing otherwise.  `file` holds it until the build is
// done.
void AddUninstaller(BuildConfig &c, UninstallerFile &file);

}  // namespace tarn

#endif
