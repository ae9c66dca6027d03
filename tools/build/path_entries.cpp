// path_entries.cpp - the Path entries of `tarn build`: checked before any
// input is read; the script's "path" lines are written from them.
#include "tools/build/path_entries.h"

#include <cstdio>

#include "tools/script.h"
#include "tools/text/text_encoding.h"
#include "tools/text/utf8.h"

namespace tarn {

// Decides which folders may become Path entries and stops the build on those that may not.
// PathEntryProblem returns the end of a sentence, or an empty string for a good folder, and
// CheckPathEntries puts the origin and the folder before it. The check goes from refusals that
// concern the whole configuration to each entry in turn, and only then to the notes about folders
// that get no files, so a refused configuration prints no notes.
std::string PathEntryProblem(const std::string &folder) {
  if (folder == ".") return "";
  if (folder.empty()) return "is empty; give a folder under the install folder, or \".\" for the install folder itself";
  const std::string name = ScriptName(folder);
  // Parent steps count only as whole components: "..", "..\x", "a\..\b" and "a\.." are refused
  // here, while "a..b" is an ordinary name. The colon keeps out drive letters such as "C:".
  const bool outside = name[0] == '\\' || name.find(':') != std::string::npos ||
                       name == ".." || name.rfind("..\\", 0) == 0 || name.find("\\..\\") != std::string::npos ||
                       (name.size() >= 3 && name.compare(name.size() - 3, 3, "\\..") == 0);
  if (outside)
    return "is not a folder under the install folder; give one relative to it, such as bin, or \".\" for "
           "the install folder itself";
  // Tested after the outside cases, so a lone "\" or "..\" is reported as lying outside and not as
  // a stray separator.
  if (name.back() == '\\') return "ends in a separator; write it without one";
  if (name.find_first_of(";%") != std::string::npos)
    return "holds \"" + name.substr(name.find_first_of(";%"), 1) +
           "\", which the Path would take as a separator or a variable";
  std::string why = ScriptNameProblem(name, true);
  return why.empty() ? "" : "cannot be a folder of the install: " + why;
}

void CheckPathEntries(const BuildConfig &c) {
  if (c.pathEntries.empty()) return;
  const PathEntrySpec &first = c.pathEntries[0];
  if (c.script)
    throw ToolError(first.origin + ": the Path entries are lines of the sample runtime's script; with a "
                    "script given as is, put them in it",
                    kExitUsage);
  if (!c.productId || !c.uninstall)
    throw ToolError(first.origin + ": a Path entry needs a product (--product-id, and not --no-uninstall): "
                    "the record of the install, by which the uninstaller takes the entry back, and the "
                    "scope, which says whose Path it joins, come with the product",
                    kExitUsage);
  // Indexes count from 0, so the entry at the limit is the first one too many, and the message
  // points at it.
  if (c.pathEntries.size() > TARN_PATH_ENTRY_LIMIT)
    throw ToolError(c.pathEntries[TARN_PATH_ENTRY_LIMIT].origin + ": a package adds at most " +
                        std::to_string(TARN_PATH_ENTRY_LIMIT) + " folders to the Path",
                    kExitUsage);
  for (size_t i = 0; i < c.pathEntries.size(); ++i) {
    const PathEntrySpec &e = c.pathEntries[i];
    RequireUtf8(e.folder, e.origin + ": the Path folder");
    std::string why = PathEntryProblem(e.folder);
    if (!why.empty()) throw ToolError(e.origin + ": the Path folder \"" + e.folder + "\" " + why, kExitUsage);
    // Only earlier entries are compared, so the later of two equal folders is refused and the
    // message points back to the first. The limit above keeps this pairwise search short.
    for (size_t k = 0; k < i; ++k)
      if (WindowsNameKey(ScriptName(c.pathEntries[k].folder)) == WindowsNameKey(ScriptName(e.folder)))
        throw ToolError(e.origin + ": the Path folder \"" + e.folder + "\" is given already, at " +
                            c.pathEntries[k].origin,
                        kExitUsage);
  }
  // A folder the package puts nothing into may still be the application's
  // to fill; the author hears of it.
  if (c.quiet) return;
  for (const PathEntrySpec &e : c.pathEntries) {
    if (e.folder == ".") continue;
    // The closing separator makes the prefix test stop at a folder boundary: "bin\" begins
    // "bin\a.exe" but not "binary\a.exe". The package's folders get one too, so that a folder
    // "bin" itself counts.
    const std::string key = WindowsNameKey(ScriptName(e.folder)) + "\\";
    bool holds = false;
    for (const PayloadSpec &p : c.payloads) holds = holds || WindowsNameKey(ScriptName(p.name)).rfind(key, 0) == 0;
    for (const std::string &f : c.folders)
      holds = holds || (WindowsNameKey(ScriptName(f)) + "\\").rfind(key, 0) == 0;
    if (!holds)
      std::fprintf(stderr, "tarn: note: %s: the package installs nothing into the Path folder \"%s\"\n",
                   e.origin.c_str(), e.folder.c_str());
  }
}

}  // namespace tarn
