// prefix.cpp - the base prefix, its clones and their wineservers.
#include "tools/trial/prefix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "tools/base/common.h"

namespace tarn::trial {

namespace {

const char kMark[] = ".tarn-base-complete";

const Environment kWine = {
    {"WINEARCH", "win32"},
    // No Mono or Gecko installer dialogs; no menu builder, which Wine's
    // shell starts for every shortcut saved and which writes the host's
    // menus and desktop.
    {"WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d"},
};

std::string ReadText(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string WineVersion() {
  Completed c = RunToEnd({"wine", "--version"}, CurrentEnvironment(kWine), 30);
  if (c.status != 0) throw ToolError("wine --version failed: " + Trim(c.output), kExitUsage);
  return Trim(c.output);
}

void Must(const Completed &c, const std::string &what) {
  if (c.timedOut) throw ToolError(what + ": no end in time", kExitUsage);
  if (c.status != 0) throw ToolError(what + " failed (status " + std::to_string(c.status) + "): " + Trim(c.output),
                                     kExitUsage);
}

// This Wine keeps the name of its socket folder (/tmp/wine-XXXXXX) in
// <prefix>/wineserver; a clone must not share the base's, and the folder
// goes once the prefix's server has ended.
void RemoveServerNote(const fs::path &prefix) {
  fs::path note = prefix / "wineserver";
  std::error_code ec;
  if (!fs::is_regular_file(note, ec)) return;
  std::string name = Trim(ReadText(note));
  fs::remove(note, ec);
  if (std::regex_match(name, std::regex("wine-[A-Za-z0-9]+"))) fs::remove_all(fs::temp_directory_path(ec) / name, ec);
}

class Lock {
 public:
  explicit Lock(const fs::path &path) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) throw ToolError("cannot open " + path.string() + ": " + std::strerror(errno), kExitUsage);
    flock(fd_, LOCK_EX);
  }
  ~Lock() { close(fd_); }

 private:
  int fd_;
};

Environment WineEnv(const fs::path &prefix, const std::string &display, const std::string &debug) {
  Environment changes = kWine;
  changes["WINEPREFIX"] = prefix.string();
  changes["DISPLAY"] = display;
  changes["WINEDEBUG"] = debug;
  return CurrentEnvironment(changes);
}

}  // namespace

bool EnsureBasePrefix(const fs::path &base, const std::string &display, double &seconds) {
  double started = Now();
  fs::create_directories(base.parent_path());
  std::string version = WineVersion();
  Lock lock(base.string() + ".lock");
  fs::path mark = base / kMark;
  if (fs::exists(mark) && ReadText(mark) == version) {
    seconds = Now() - started;
    return false;
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  fs::path work = base.string() + ".new-" + std::to_string(getpid());
  fs::remove_all(work, ec);
  Environment env = WineEnv(work, display, "-all");
  try {
    Must(RunToEnd({"wineboot", "-i"}, env, 300), "wineboot -i");
    // Without a window manager Wine waits about 2 s for one after a box
    // closes, unless its windows are left unmanaged.
    Must(RunToEnd({"wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"}, env,
                  60),
         "wine reg add");
    // The registry reaches the .reg files when the server ends.
    Must(RunToEnd({"wineserver", "-w"}, env, 60), "wineserver -w");
  } catch (...) {
    RunToEnd({"wineserver", "-k"}, env, 30);
    RemoveServerNote(work);
    fs::remove_all(work, ec);
    throw;
  }
  if (ReadText(work / "user.reg").find("X11 Driver") == std::string::npos) {
    fs::remove_all(work, ec);
    throw ToolError("the new Wine prefix did not keep its settings (user.reg)", kExitUsage);
  }
  RemoveServerNote(work);
  std::ofstream(work / kMark, std::ios::binary) << version;
  fs::rename(work, base);
  seconds = Now() - started;
  return true;
}

void InvalidateBasePrefix(const fs::path &base) {
  std::error_code ec;
  fs::remove(base / kMark, ec);
}

void RemoveStaleClones(const fs::path &base) {
  fs::path runs = base.parent_path() / "runs";
  std::error_code ec;
  if (!fs::is_directory(runs, ec)) return;
  std::regex name("try-(\\d+)-.*");
  for (const auto &entry : fs::directory_iterator(runs, ec)) {
    std::smatch m;
    std::string n = entry.path().filename().string();
    if (std::regex_match(n, m, name) && !fs::exists("/proc/" + m[1].str())) {
      if (fs::exists(entry.path() / ".tarn-keep")) continue;
      RemoveServerNote(entry.path());
      fs::remove_all(entry.path(), ec);
    }
  }
}

Prefix::Prefix(const fs::path &base, const std::string &display) : base_(base), display_(display) {
  fs::path runs = base.parent_path() / "runs";
  fs::create_directories(runs);
  std::string templ = (runs / ("try-" + std::to_string(getpid()) + "-XXXXXX")).string();
  if (!mkdtemp(templ.data())) throw ToolError("cannot make a folder in " + runs.string(), kExitUsage);
  path_ = templ;
  // Not while another run makes the base again.
  Lock lock(base.string() + ".lock");
  try {
    // Hard links: about 50 ms for the whole prefix.  Files Wine rewrites in
    // place (the registry, the .ini files) are copies.
    for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
      fs::path rel = it->path().lexically_relative(base);
      fs::path target = path_ / rel;
      if (it->is_symlink()) {
        fs::copy_symlink(it->path(), target);
      } else if (it->is_directory()) {
        fs::create_directory(target);
      } else {
        // A file system without hard links gets copies (slower, as safe).
        std::error_code linkError;
        fs::create_hard_link(it->path(), target, linkError);
        if (linkError) fs::copy_file(it->path(), target);
      }
    }
    auto replace = [&](const fs::path &rel) {
      fs::remove(path_ / rel);
      fs::copy_file(base / rel, path_ / rel);
    };
    for (const auto &entry : fs::directory_iterator(base))
      if (entry.path().extension() == ".reg") replace(entry.path().filename());
    for (const auto &entry : fs::directory_iterator(base / "drive_c" / "windows"))
      if (entry.path().extension() == ".ini") replace(fs::path("drive_c") / "windows" / entry.path().filename());
    std::error_code ec;
    fs::remove(path_ / kMark, ec);
    fs::remove(path_ / "wineserver", ec);
    KeepInside();
  } catch (const fs::filesystem_error &e) {
    std::error_code ec;
    fs::remove_all(path_, ec);
    throw ToolError(std::string("cannot clone the Wine prefix: ") + e.what(), kExitUsage);
  }
}

void Prefix::KeepInside() {
  // Wine links the user's folders (Documents, Desktop, ...) to the home
  // folder.  What a package under trial puts there belongs in its prefix,
  // where it is seen, reported and removed afterwards: they become folders
  // of the clone.  Drive Z: (/) stays: Wine finds the host's fonts through
  // it.
  fs::path root = fs::weakly_canonical(path_);
  std::vector<fs::path> links;
  for (auto it = fs::recursive_directory_iterator(Drive()); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_symlink()) links.push_back(it->path());
  for (const auto &link : links) {
    std::error_code ec;
    fs::path target = fs::weakly_canonical(link, ec);
    if (ec || target.lexically_relative(root).native().rfind("..", 0) == 0 || target.is_relative()) {
      fs::remove(link);
      fs::create_directory(link);
    }
  }
}

Prefix::~Prefix() {
  try {
    EndSession();
  } catch (...) {
  }
  std::error_code ec;
  if (keep_) {
    std::ofstream(path_ / ".tarn-keep") << "kept by tarn try\n";
    return;
  }
  RemoveServerNote(path_);
  fs::remove_all(path_, ec);
}

Environment Prefix::Env(const std::string &debug) const { return WineEnv(path_, display_, debug); }

void Prefix::StartSession() {
  // A server that lingers at most 30 s after its last client, should the
  // tool be killed before it can end it; one trivial run starts the
  // prefix's system processes.
  session_ = true;
  Must(RunToEnd({"wineserver", "-p30"}, Env(), 30), "wineserver -p");
  Must(RunToEnd({"wine", "cmd", "/c", "exit"}, Env(), 120), "the first Wine run in the prefix");
}

void Prefix::EndSession() {
  if (!session_) return;
  session_ = false;
  RunToEnd({"wineserver", "-k"}, Env(), 30);
  RunToEnd({"wineserver", "-w"}, Env(), 30);
}

fs::path Prefix::HostPath(const std::string &windowsPath) const {
  if (windowsPath.size() < 3 || (windowsPath[0] != 'C' && windowsPath[0] != 'c') || windowsPath[1] != ':' ||
      windowsPath[2] != '\\')
    return {};
  fs::path host = Drive();
  size_t at = 3;
  while (at < windowsPath.size()) {
    size_t end = windowsPath.find('\\', at);
    if (end == std::string::npos) end = windowsPath.size();
    std::string part = windowsPath.substr(at, end - at);
    if (part == "..") return {};
    if (!part.empty() && part != ".") host /= part;
    at = end + 1;
  }
  return host;
}

}  // namespace tarn::trial
