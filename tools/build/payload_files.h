// payload_files.h - payload entries as authors write them (a file, a
// folder, or a pattern with *, ? and **) expanded to the files the package
// holds, and the check that no two of them are one file on Windows.
#ifndef TARN_TOOLS_PAYLOAD_FILES_H
#define TARN_TOOLS_PAYLOAD_FILES_H

#include <optional>

#include "tools/build/build_config.h"

namespace tarn {

// One payload entry as written.
struct PayloadPattern {
  std::string pattern;              // a file, a folder or a pattern; "/" between folders
  std::optional<std::string> name;  // the name (a file) or the folder the files go under
  fs::path base;                    // where a relative pattern starts
  std::string origin;               // names the entry in messages: "--payload sub/*"
};

// True when the text holds a wildcard (*, ?).
bool IsPattern(const std::string &text);

// Expands one entry, in a fixed order.
//   a file     itself, named `name` or its file name;
//   a folder   every file of its tree (dot files too), named by its path
//              inside the folder, under `name` when given;
//   a pattern  every file it matches, named by its path below the
//              pattern's fixed leading folders, under `name` when given; a
//              folder it matches gives its whole tree.  "*" matches any run
//              of characters within one name and "?" one character, neither
//              a leading "." (as in the shell); "**" as a whole component
//              matches any number of folders, none included.
// Names use "\" between folders.  The files come sorted by name, component
// by component, byte by byte: the order does not depend on the file
// system.  Links to files are followed, links to folders are not.  Empty
// folders (with pFolders: the given folder itself when it has a name, and
// those in its tree) are added to *pFolders, sorted, under their names;
// nothing found at all is an error (a folder without files or folders, a
// pattern that matches nothing).  What is left out (empty folders without
// pFolders, links to folders) is described in *pNotes.
std::vector<PayloadSpec> ExpandPayloadEntry(const PayloadPattern &entry,
                                            std::vector<std::string> *pNotes = nullptr,
                                            std::vector<std::string> *pFolders = nullptr);

// A ToolError naming both payloads when two names are one file on Windows
// (equal when case is ignored), or when a name is also a folder of another
// (a file "doc" and a file "DOC\x.txt", FolderClashProblem).
void CheckPayloadCollisions(const std::vector<PayloadSpec> &payloads);

}  // namespace tarn

#endif
