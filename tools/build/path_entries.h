// path_entries.h - the folders a package adds to the Path: what the build
// takes as one, and the refusals, each naming where the entry was given.
#ifndef TARN_TOOLS_BUILD_PATH_ENTRIES_H
#define TARN_TOOLS_BUILD_PATH_ENTRIES_H

#include "tools/build/build_config.h"

namespace tarn {

// Why the sample runtime could not add `folder` (as given: "/" or "\"
// between folders) to the Path, or "": it must be a folder under the
// install folder, named as a payload is, or "." for the install folder
// itself, without ";" or "%".
std::string PathEntryProblem(const std::string &folder);

// Refuses, with the entry's origin, what cannot work: a refused folder,
// one given twice (as Windows compares names), more than the runtime
// takes, entries without a product (the record that the uninstaller takes
// them back by, and the scope that says whose Path they join, come with
// it) or with a script given as is.  A folder that holds no file of the
// package is noted on stderr (the application may fill it later).
void CheckPathEntries(const BuildConfig &c);

}  // namespace tarn

#endif
