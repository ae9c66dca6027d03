// prefix.h - Wine prefixes for trials: one cached base prefix (made once
// with wineboot, then reused), and per run a fresh hard-link clone of it
// with its own wineserver.
#ifndef TARN_TOOLS_TRIAL_PREFIX_H
#define TARN_TOOLS_TRIAL_PREFIX_H

#include <filesystem>
#include <string>

#include "tools/trial/process.h"

namespace tarn::trial {

namespace fs = std::filesystem;

// Makes the base prefix at `base` unless it is there and complete (a mark
// file holding the Wine version it was made with): a 32-bit prefix whose
// windows are not left to a window manager.  Several runs may call it at
// once (a lock file beside it).  `display`: an X display for wineboot.
// Returns true when it had to make it.
bool EnsureBasePrefix(const fs::path &base, const std::string &display, double &seconds);

// Marks the base as to be made again (a run wrote through a shared file).
void InvalidateBasePrefix(const fs::path &base);

class Prefix {
 public:
  // A new clone of `base` in a folder of its own beside it.
  Prefix(const fs::path &base, const std::string &display);
  ~Prefix();  // ends its server; removes the clone unless kept
  Prefix(const Prefix &) = delete;
  Prefix &operator=(const Prefix &) = delete;

  const fs::path &path() const { return path_; }
  fs::path Drive() const { return path_ / "drive_c"; }
  // The host file of a Windows path on drive C ("C:\\a\\b" is
  // drive_c/a/b); empty for any other path.
  fs::path HostPath(const std::string &windowsPath) const;
  Environment Env(const std::string &debug = "-all") const;

  // Starts the prefix's server and its system processes, so that the
  // package's run does not pay for them.
  void StartSession();
  // Ends every process of the prefix and its server, which writes the
  // registry to the prefix's files.
  void EndSession();
  void Keep() { keep_ = true; }

 private:
  void KeepInside();
  fs::path base_, path_;
  std::string display_;
  bool keep_ = false;
  bool session_ = false;
};

// Removes clones left behind by runs that were killed (their process id is
// in the folder's name and no longer runs).
void RemoveStaleClones(const fs::path &base);

}  // namespace tarn::trial

#endif
