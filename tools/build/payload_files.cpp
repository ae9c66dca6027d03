// payload_files.cpp - folders and patterns in payload entries, and names
// that collide on Windows.
#include "tools/build/payload_files.h"

#include <algorithm>
#include <map>

#include "tools/script.h"
#include "tools/text/text_encoding.h"

namespace tarn {
namespace {

using Components = std::vector<std::string>;

// Turns a payload entry into the files it stands for, and refuses names that would collide on
// Windows. ExpandPayloadEntry answers for a single file itself; for a folder or a pattern it
// drives a Walker, whose Visit steps through the pattern's components and whose Take gathers what
// they lead to. Both work with names relative to the entry's base, which are sorted, stripped of
// repeats and only then joined into payload names. CheckPayloadCollisions works on a finished list
// and needs nothing from the walk.
struct Found {
  Components name;  // below the entry's base
  fs::path file;
};

// Puts the entry's name, if it has one, before the parts: "app/" with bin and a.exe gives
// "app\bin\a.exe". With neither a name nor parts the result is empty, which Take uses to recognize
// a folder that has no name to install under.
std::string JoinName(const std::optional<std::string> &under, const Components &parts) {
  std::string name;
  if (under) {
    name = *under;
    while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
  }
  for (const std::string &part : parts) name += (name.empty() ? "" : "\\") + part;
  return name;
}

// Does one name match one pattern component ("*" and "?" only)?  Works on
// code points, so that "?" takes one character however many bytes it has.
bool MatchComponent(const std::string &pattern, const std::string &name) {
  std::u32string p, n;
  if (!DecodeUtf8(pattern, p) || !DecodeUtf8(name, n)) {  // not UTF-8: compare bytes
    p.assign(pattern.begin(), pattern.end());
    n.assign(name.begin(), name.end());
  }
  // A leading dot must be spelled out: "*" passes over ".git", and ".*" matches it.
  if (!n.empty() && n[0] == '.' && (p.empty() || p[0] != '.')) return false;
  // The classic greedy match with one backtrack point per "*".
  size_t pi = 0, ni = 0, star = std::u32string::npos, resume = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      resume = ni;
    } else if (star != std::u32string::npos) {
      // On a mismatch the latest star takes one more character and matching starts again behind
      // it. For "a*c" and "abcc" the star first takes nothing, then "b"; the first "c" fits but
      // leaves a character over, so the star takes "bc" and the last "c" ends the match.
      pi = star + 1;
      ni = ++resume;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

// The entries of a folder, sorted by name.
std::vector<fs::directory_entry> SortedEntries(const fs::path &folder, const std::string &origin) {
  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(*it);
  // A failure partway through also lands here, so a partly read folder is never returned as if it
  // were whole.
  if (ec)
    throw ToolError(origin + ": cannot read the folder " + ShownPath(folder) + ": " + ec.message(),
                    kExitUsage);
  // The file system lists entries in no set order; sorting keeps the walk and its notes the same
  // from run to run.
  std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
    return a.path().filename().string() < b.path().filename().string();
  });
  return entries;
}

// The state of one entry's expansion. `found` may hold the same name more than once, and the two
// pointers may be null when the caller wants no notes or no empty folders. The entry is held by
// reference and must outlive the walker.
struct Walker {
  const PayloadPattern &entry;
  std::vector<std::string> *pNotes;
  std::vector<Found> found;
  std::vector<Components> *pEmpty;  // the empty folders found, when wanted

  void Note(const std::string &text) {
    if (pNotes) pNotes->push_back(entry.origin + ": " + text);
  }

  // A file, or a folder's whole tree, found at `name`.
  void Take(const fs::path &path, const Components &name) {
    std::error_code ec;
    // Both views are needed: the first describes the path itself, the second what it leads to. A
    // link to a file is taken as that file, and a link to nothing shows only in the first.
    fs::file_status link = fs::symlink_status(path, ec);
    fs::file_status target = fs::status(path, ec);
    if (fs::is_regular_file(target)) {
      found.push_back({name, path});
    } else if (fs::is_directory(target)) {
      // Links below the base are not followed, since one that leads back up would make the
      // recursion endless. An empty name means the base itself, which the author chose, so that
      // may be a link.
      if (fs::is_symlink(link) && !name.empty()) {
        Note(ShownPath(path) + " is a link to a folder: not followed");
        return;
      }
      std::vector<fs::directory_entry> entries = SortedEntries(path, entry.origin);
      // An empty folder is recorded only if the caller collects them and it has a name to be
      // created under; otherwise it gets a note.
      if (entries.empty() && pEmpty && !JoinName(entry.name, name).empty())
        pEmpty->push_back(name);
      else if (entries.empty())
        Note("the folder " + ShownPath(path) + " holds no file: it is not installed");
      for (const fs::directory_entry &e : entries) {
        Components sub = name;
        sub.push_back(e.path().filename().string());
        Take(e.path(), sub);
      }
    } else if (fs::exists(target)) {
      throw ToolError(entry.origin + ": " + ShownPath(path) +
                          " is neither a file nor a folder (a device, socket or pipe)",
                      kExitUsage);
    } else if (fs::is_symlink(link)) {
      throw ToolError(entry.origin + ": " + ShownPath(path) + " is a link to nothing", kExitUsage);
    }
  }

  // Matches pattern components [index, end) below `folder`.
  void Visit(const fs::path &folder, const Components &name, const Components &pattern,
             size_t index) {
    // With the pattern used up, whatever was reached is taken whole, so a folder matched by the
    // last component brings its entire tree, names with a leading dot included.
    if (index == pattern.size()) {
      Take(folder, name);
      return;
    }
    const std::string &part = pattern[index];
    std::error_code ec;
    if (part == "**") {
      Visit(folder, name, pattern, index + 1);
      for (const fs::directory_entry &e : SortedEntries(folder, entry.origin)) {
        std::string child = e.path().filename().string();
        if (child[0] == '.' || e.is_symlink(ec) || !e.is_directory(ec)) continue;
        Components sub = name;
        sub.push_back(child);
        Visit(e.path(), sub, pattern, index);
      }
      return;
    }
    // A fixed component is looked up without listing the folder. The link's own status is asked
    // for, so that a dangling link in last place reaches Take and is refused there instead of
    // being passed over as absent.
    if (!IsPattern(part)) {
      fs::path next = folder / part;
      if (!fs::exists(fs::symlink_status(next, ec))) return;
      Components sub = name;
      sub.push_back(part);
      if (index + 1 == pattern.size() || fs::is_directory(next, ec))
        Visit(next, sub, pattern, index + 1);
      return;
    }
    for (const fs::directory_entry &e : SortedEntries(folder, entry.origin)) {
      std::string child = e.path().filename().string();
      if (!MatchComponent(part, child)) continue;
      Components sub = name;
      sub.push_back(child);
      // Before the last component only folders can lead further, so a plain file that matches
      // there is skipped.
      if (index + 1 == pattern.size() || e.is_directory(ec))
        Visit(e.path(), sub, pattern, index + 1);
    }
  }
};

// Splits at "/" and drops empty and "." parts: "./src//a**b/" gives src and "a*b". The root of an
// absolute pattern is lost here, so ExpandPayloadEntry supplies it through `start`.
Components SplitPattern(const std::string &pattern) {
  Components parts;
  size_t start = 0;
  for (size_t i = 0; i <= pattern.size(); ++i)
    if (i == pattern.size() || pattern[i] == '/') {
      std::string part = pattern.substr(start, i - start);
      if (!part.empty() && part != ".") {
        // "a**b" is no folder wildcard: it means as much as "a*b".
        if (part != "**")
          while (part.find("**") != std::string::npos) part.erase(part.find("**"), 1);
        parts.push_back(part);
      }
      start = i + 1;
    }
  return parts;
}

}  // namespace

bool IsPattern(const std::string &text) { return text.find_first_of("*?") != std::string::npos; }

// The entry's name has two meanings: for a single file it is the whole payload name, while for a
// folder or a pattern it is the folder that the found names go under, even if just one file
// matches.
std::vector<PayloadSpec> ExpandPayloadEntry(const PayloadPattern &entry,
                                            std::vector<std::string> *pNotes,
                                            std::vector<std::string> *pFolders) {
  if (entry.pattern.empty()) throw ToolError(entry.origin + ": names no file", kExitUsage);
  std::vector<Components> empty;
  Walker walker{entry, pNotes, {}, pFolders ? &empty : nullptr};
  fs::path start = fs::path(entry.pattern).is_absolute() ? fs::path("/")
                   : entry.base.empty()                  ? fs::path(".")
                                                         : entry.base;
  Components pattern = SplitPattern(entry.pattern);
  std::error_code ec;
  if (!IsPattern(entry.pattern)) {
    fs::path path = fs::path(entry.pattern).is_absolute() ? fs::path(entry.pattern)
                                                          : entry.base / entry.pattern;
    fs::file_status st = fs::status(path, ec);
    if (fs::is_regular_file(st)) {
      std::string name = entry.name ? *entry.name : path.filename().string();
      return {{path, name}};
    }
    if (!fs::exists(st))
      throw ToolError(entry.origin + ": " + ShownPath(path) + " not found", kExitUsage);
    // Names start below the folder, so "dist" holding bin/a.exe gives "bin\a.exe" without "dist".
    walker.Take(path, {});
    if (walker.found.empty() && empty.empty())
      throw ToolError(entry.origin + ": the folder " + ShownPath(path) + " holds no file", kExitUsage);
  } else {
    // The fixed leading folders are the base the names start from.
    size_t fixed = 0;
    while (fixed < pattern.size() && !IsPattern(pattern[fixed]) && pattern[fixed] != "**") {
      start /= pattern[fixed];
      ++fixed;
    }
    if (fs::is_directory(start, ec))
      walker.Visit(start, {}, Components(pattern.begin() + long(fixed), pattern.end()), 0);
    if (walker.found.empty() && empty.empty())
      throw ToolError(entry.origin + ": \"" + ShownPath(entry.pattern) + "\" matches no file" +
                          (fs::is_directory(start, ec) ? " in " + ShownPath(start)
                                                       : "; there is no folder " + ShownPath(start)),
                      kExitUsage);
  }
  // Brings repeats side by side for the loop below. The order is by component, so a\b comes before
  // a.x, though as joined text it would come after.
  std::sort(walker.found.begin(), walker.found.end(),
            [](const Found &a, const Found &b) { return a.name < b.name; });
  std::vector<PayloadSpec> out;
  for (size_t i = 0; i < walker.found.size(); ++i) {
    // "**" can reach one file along two paths; each file is taken once.
    if (i && walker.found[i].name == walker.found[i - 1].name) continue;
    out.push_back({walker.found[i].file, JoinName(entry.name, walker.found[i].name)});
  }
  std::sort(empty.begin(), empty.end());
  // `empty` is filled only when pFolders was given, so the pointer is not null inside this loop.
  for (size_t i = 0; i < empty.size(); ++i)
    if (!i || empty[i] != empty[i - 1]) pFolders->push_back(JoinName(entry.name, empty[i]));
  return out;
}

void CheckPayloadCollisions(const std::vector<PayloadSpec> &payloads) {
  std::map<std::string, size_t> files;  // key -> payload index
  auto describe = [&](size_t i) {
    return "\"" + payloads[i].name + "\" (" + ShownPath(payloads[i].file) + ")";
  };
  for (size_t i = 0; i < payloads.size(); ++i) {
    RequireUtf8(payloads[i].name, ShownPath(payloads[i].file) + ": the payload name");
    // emplace leaves an existing key as it is, so `at` leads to the earlier payload and the
    // message can name both.
    auto [at, fresh] = files.emplace(WindowsNameKey(payloads[i].name), i);
    if (fresh) continue;
    size_t j = at->second;
    throw ToolError(
        payloads[j].name == payloads[i].name
            ? "the payload name " + describe(j) + " is given again for " + ShownPath(payloads[i].file)
            : "the payload names " + describe(j) + " and " + describe(i) +
                  " are one file on Windows, which ignores case in names",
        kExitUsage);
  }
  // Runs after the loop, so that two equal names get the message that shows both files.
  std::vector<std::string> names;
  for (const PayloadSpec &p : payloads) names.push_back(p.name);
  std::string why = FolderClashProblem(names);
  if (!why.empty()) throw ToolError("the sample runtime cannot install the payloads: " + why, kExitUsage);
}

}  // namespace tarn
