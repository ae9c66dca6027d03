// folder_beneath.h - writing files beneath a folder without following a
// link that is already inside it.
#ifndef TARN_TOOLS_BASE_FOLDER_BENEATH_H
#define TARN_TOOLS_BASE_FOLDER_BENEATH_H

#include <string>

#include "tools/base/common.h"
#include "tools/base/file_descriptor.h"

namespace tarn {

// A folder that files are written beneath, by paths relative to it (parts
// without "." or ".."): each folder on the way is opened with O_NOFOLLOW
// (and made when it is missing), each file is created under a new name of
// its own and renamed into place, which replaces a link of the final name
// instead of writing through it.  A link on the way is refused with a
// ToolError (kExitUsage), as is any other failure to create or write.  The
// folder itself (and the path to it) is the user's and may be a link.
class FolderBeneath {
 public:
  // Creates `root` (and its parents) when it is missing.
  explicit FolderBeneath(const fs::path &root);

  // A file being written: its folder, its temporary and final names.
  struct NewFile {
    FileDescriptor folder;
    std::string temp, name;
    fs::path shown;  // root / relative, for messages
    int fd = -1;     // open for writing; the caller closes it
  };
  // Creates the file for `relative` under a temporary name in its folder.
  NewFile Create(const fs::path &relative) const;
  // Renames it into place; the descriptor must be closed by then or after.
  static void Keep(NewFile &file);
  // Removes it (nothing when kept).
  static void Discard(NewFile &file);

  // Writes `data` as `relative`.
  void Write(const fs::path &relative, const Bytes &data) const;
  // Writes a copy of the file `from` as `to`.
  void Copy(const fs::path &from, const fs::path &to) const;

  // Makes the folder `relative` (and the folders on its way) beneath the
  // root, by the same rules: a link on the way is refused.
  void MakeFolder(const fs::path &relative) const { OpenFolder(relative, true); }

  fs::path Shown(const fs::path &relative) const { return root_ / relative; }

 private:
  // The folder `relative` beneath the root, made when `create`.
  FileDescriptor OpenFolder(const fs::path &relative, bool create) const;
  fs::path root_;
  FileDescriptor fd_;
};

}  // namespace tarn

#endif
