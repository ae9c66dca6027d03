// script.cpp - writing and reading the sample runtime's script.
#include "tools/script.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <numeric>

namespace tarn {

std::string WriteScript(const RuntimeScript &s, int baseDigits) {
  std::string out = "tarn-script 1\n";
  out += "target " + s.target + "\n";
  for (const auto &f : s.files) out += "file " + std::to_string(f.stored) + " " + f.name + "\n";
  for (const auto &v : s.volumes) {
    char base[16];
    std::snprintf(base, sizeof base, "%0*u", baseDigits, unsigned(v.base));
    out += std::string("volume ") + base + " " + v.name + "\n";
  }
  if (s.restart) out += "restart " + Hex32(*s.restart) + "\n";
  if (s.command) out += "command " + *s.command + "\n";
  if (s.exitCode) out += "exit " + std::to_string(*s.exitCode) + "\n";
  if (s.pauseMs) out += "pause " + std::to_string(*s.pauseMs) + "\n";
  return out;
}

std::optional<RuntimeScript> ParseScript(const std::string &text, const std::string &name) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    at = end + 1;
  }
  if (lines.empty() || lines[0] != "tarn-script 1") return std::nullopt;

  RuntimeScript s;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::string &line = lines[i];
    auto bad = [&](const std::string &why) {
      return ToolError(name + ": script line " + std::to_string(i + 1) + " (\"" +
                       line.substr(0, 60) + "\"): " + why);
    };
    size_t blank = line.find(' ');
    std::string key = line.substr(0, blank);
    std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
    // "<number> <name>" with the name running to the end of the line.
    auto numberAndName = [&](uint32_t &number, std::string &text) {
      size_t gap = rest.find(' ');
      int64_t v;
      if (gap == std::string::npos || gap + 1 >= rest.size())
        throw bad("needs a number and a name");
      if (!ParseInteger(rest.substr(0, gap), v) || v < 0 || v > UINT32_MAX)
        throw bad("\"" + rest.substr(0, gap) + "\" is not a 32-bit number");
      number = uint32_t(v);
      text = rest.substr(gap + 1);
    };
    auto number = [&]() {
      int64_t v;
      if (!ParseInteger(rest, v) || v < INT32_MIN || v > UINT32_MAX)
        throw bad("\"" + rest + "\" is not a 32-bit number");
      return uint32_t(v);
    };
    if (key == "target") {
      s.target = rest;
    } else if (key == "file") {
      RuntimeScript::File f;
      numberAndName(f.stored, f.name);
      s.files.push_back(f);
    } else if (key == "volume") {
      RuntimeScript::VolumeEntry v;
      numberAndName(v.base, v.name);
      s.volumes.push_back(v);
    } else if (key == "restart") {
      s.restart = number();
    } else if (key == "command") {
      s.command = rest;
    } else if (key == "exit") {
      s.exitCode = number();
    } else if (key == "pause") {
      s.pauseMs = number();
    }
    // Other lines are for other readers and are passed over.
  }
  return s;
}

namespace {

bool IsDeviceName(std::string part) {
  part = part.substr(0, part.find('.'));
  while (!part.empty() && part.back() == ' ') part.pop_back();
  for (char &c : part) c = char(std::toupper(static_cast<unsigned char>(c)));
  for (const char *device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (part == device) return true;
  return part.size() == 4 && part[3] >= '1' && part[3] <= '9' &&
         (part.compare(0, 3, "COM") == 0 || part.compare(0, 3, "LPT") == 0);
}

}  // namespace

std::string ScriptNameProblem(const std::string &name, bool allowFolders) {
  if (name.empty()) return "it is empty";
  for (unsigned char c : name)
    if (c < 0x20) return "it holds a control character";
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    char c = i < name.size() ? name[i] : '\\';
    if (std::string(":*?\"<>|").find(c) != std::string::npos)
      return std::string("it holds \"") + c + "\", which Windows refuses in a name";
    if (c != '\\' && c != '/') continue;
    if (i < name.size() && !allowFolders) return "it may not name a folder";
    std::string part = name.substr(start, i - start);
    start = i + 1;
    if (part.empty()) return "it has an empty folder name (a leading or doubled separator)";
    if (part.back() == '.' || part.back() == ' ')
      return "\"" + part + "\" ends in a dot or blank, which Windows drops";
    if (IsDeviceName(part)) return "\"" + part + "\" names a device";
  }
  return "";
}

std::string FolderClashProblem(const std::vector<std::string> &names) {
  std::vector<std::vector<std::string>> parts(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    size_t start = 0;
    const std::string &name = names[i];
    for (size_t k = 0; k <= name.size(); ++k) {
      if (k < name.size() && name[k] != '\\' && name[k] != '/') continue;
      std::string part = name.substr(start, k - start);
      start = k + 1;
      if (part.empty() || part == ".") continue;
      for (char &c : part) c = char(std::tolower(static_cast<unsigned char>(c)));
      parts[i].push_back(part);
    }
  }
  // In sorted order, a name that another lies under comes right before the
  // first of those: whatever sorts between the two lies under it as well.
  std::vector<size_t> order(names.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return parts[a] < parts[b]; });
  for (size_t k = 0; k + 1 < order.size(); ++k) {
    const auto &file = parts[order[k]], &under = parts[order[k + 1]];
    if (file.empty() || under.size() <= file.size() ||
        !std::equal(file.begin(), file.end(), under.begin()))
      continue;
    return "payload " + std::to_string(order[k + 1] + 1) + " \"" + names[order[k + 1]] +
           "\" needs \"" + names[order[k]] + "\" as a folder, but payload " +
           std::to_string(order[k] + 1) + " is a file of that name";
  }
  return "";
}

}  // namespace tarn
