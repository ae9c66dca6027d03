// snapshot.h - the state of a prefix's files and registry at one moment,
// and the differences between two such states.
#ifndef TARN_TOOLS_TRIAL_SNAPSHOT_H
#define TARN_TOOLS_TRIAL_SNAPSHOT_H

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tools/trial/trial.h"

namespace tarn::trial {

namespace fs = std::filesystem;

struct FileState {
  uint64_t size = 0;
  int64_t mtimeNs = 0;
  ino_t inode = 0;
  std::string sha;  // hex SHA-256, computed when needed
};

// Files under a drive folder by path relative to it ("/" separated).
struct FileTree {
  fs::path root;
  std::map<std::string, FileState> files;
};

// Lists the files under root, without reading them; `skip`: top-level
// folder names left out (the trial's own).
FileTree ScanTree(const fs::path &root, const std::vector<std::string> &skip);

// The hex SHA-256 of a file's bytes ("" when it cannot be read).
std::string FileSha256(const fs::path &path);

// Fills in the changes between two trees (files compared by size and time
// first, by content when those differ).  `original`: the folder whose
// files the clone's unchanged files are links to (the base prefix's drive):
// a file there that is the same file as `before`'s still holds its
// contents.  `drive`: "C:".  Sets sharedWrite when such a linked file was
// changed in place (which changed the original too).
void DiffTrees(FileTree &before, FileTree &after, const fs::path &original, const std::string &drive,
               Changes &changes, bool &sharedWrite);

// Registry values by "HKCU\\key" then value name: (type, data as text).
struct RegistryValue {
  std::string type, data;
  bool operator==(const RegistryValue &) const = default;
};
using Registry = std::map<std::string, std::map<std::string, RegistryValue>>;

// Reads a prefix's user.reg (as HKCU) and system.reg (as HKLM).
Registry ReadRegistry(const fs::path &prefix);
// Parses the text of one Wine registry file under the root name given.
void ParseRegistryFile(const std::string &text, const std::string &rootName, Registry &into);

void DiffRegistry(const Registry &before, const Registry &after, Changes &changes);

}  // namespace tarn::trial

#endif
