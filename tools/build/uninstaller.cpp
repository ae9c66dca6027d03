// uninstaller.cpp - building the product's uninstaller as a package of its
// own before the product's package is built around it.
#include "tools/build/uninstaller.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unistd.h>

#include "tools/build/build.h"
#include "tools/script.h"
#include "tools/text/text_encoding.h"

namespace tarn {

UninstallerFile::~UninstallerFile() {
  if (folder.empty()) return;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

void AddUninstaller(BuildConfig &c, UninstallerFile &file) {
  if (!c.productId || !c.uninstall || c.uninstallerPackage) return;
  std::string pattern = (fs::temp_directory_path() / "tarn-uninstaller-XXXXXX").string();
  if (!mkdtemp(pattern.data()))
    throw ToolError("cannot make a temporary folder for the uninstaller: " + std::string(std::strerror(errno)),
                    kExitUsage);
  file.folder = pattern;
  const std::string name = c.uninstallerName.value_or("uninstall.exe");
  for (const PayloadSpec &p : c.payloads)
    if (WindowsNameKey(ScriptName(p.name)) == WindowsNameKey(name))
      throw ToolError(ShownPath(p.file) + ": the payload \"" + p.name + "\" has the uninstaller's name; give "
                      "--uninstaller-name another",
                      kExitUsage);
  BuildConfig u = c;
  u.uninstallerPackage = true;
  u.output = file.folder / name;
  u.payloads.clear();
  u.folders.clear();
  u.pathEntries.clear();
  u.registry.clear();
  u.fileTypes.clear();
  u.shortcuts.clear();
  u.noPayloads = true;
  u.split = 0;
  u.splash.reset();
  u.restart.reset();
  u.command.reset();
  u.commandWhenSilent = false;
  u.restartWhenSilent = false;
  u.exitCode.reset();
  u.pauseMs.reset();
  u.quiet = true;
  u.verbose = false;
  u.notes.clear();
  RunBuild(u);
  c.payloads.push_back({u.output, name});
}

}  // namespace tarn
