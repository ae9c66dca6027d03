// shipped_files.cpp - finding the shipped stub and sample runtime.
#include "tools/build/shipped_files.h"

namespace tarn {
namespace {

// `name` next to the tool, in ../share/tarn/, then at `inBuildTree` (relative
// to the tool's folder).
fs::path FindShipped(const std::string &name, const fs::path &inBuildTree,
                     std::vector<fs::path> *pTried) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path dir = self.parent_path();
  for (fs::path candidate : {dir / name, dir / ".." / "share" / "tarn" / name, dir / inBuildTree}) {
    candidate = candidate.lexically_normal();
    if (pTried) pTried->push_back(candidate);
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return {};
}

}  // namespace

fs::path FindShippedOrFail(fs::path (*find)(std::vector<fs::path> *), const std::string &what,
                           const std::string &option) {
  std::vector<fs::path> tried;
  fs::path found = find(&tried);
  if (found.empty()) {
    std::string list;
    for (const fs::path &p : tried) list += (list.empty() ? "" : ", ") + p.string();
    throw ToolError("no " + what + " found (looked at " + list + "); give " + option, kExitUsage);
  }
  return found;
}

fs::path FindDefaultStub(std::vector<fs::path> *pTried) {
  return FindShipped("stub.exe", fs::path("..") / "win32" / "stub.exe", pTried);
}

fs::path FindDefaultRuntime(std::vector<fs::path> *pTried) {
  return FindShipped("runtime.dll", fs::path("..") / "win32" / "runtime" / "runtime.dll", pTried);
}

}  // namespace tarn
