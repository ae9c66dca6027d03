// registry.cpp - registry values and file types: the checks that need the
// whole build (product, scope, payloads) and the script lines they become.
// The manifest reader (tools/cli/registry_settings.cpp) has checked each
// entry on its own; the sample runtime's checker (script/script.cpp)
// judges the lines once more, as the runtime will.
#include "tools/build/registry.h"

#include <algorithm>

#include "script/script.h"
#include "tools/build/product.h"
#include "tools/script.h"
#include "tools/text/text_encoding.h"
#include "tools/text/utf8.h"

namespace tarn {
namespace {

std::string Upper(std::string text) {
  for (char &ch : text) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

ScriptLine Line(const std::string &text) { return {text.data(), uint32_t(text.size())}; }

bool UserScope(const BuildConfig &c) { return c.scope.value_or("machine") == "user"; }

// The name of an installed file that `name` (with or without "{app}\" in
// front, "/" or "\" between folders) stands for; "" when the package
// installs no such file.
std::string InstalledName(const BuildConfig &c, std::string name) {
  const std::string app = std::string(TARN_SCRIPT_APP_FOLDER) + "\\";
  name = ScriptName(name);
  if (name.compare(0, app.size(), app) == 0) name = name.substr(app.size());
  for (const PayloadSpec &p : c.payloads)
    if (WindowsNameKey(ScriptName(p.name)) == WindowsNameKey(name)) return ScriptName(p.name);
  return "";
}

// The program a file type opens its files with when the manifest names
// none: the first program the package installs (its uninstaller aside).
std::string DefaultProgram(const BuildConfig &c) {
  const std::string uninstaller = Upper(c.uninstallerName.value_or("uninstall.exe"));
  for (const PayloadSpec &p : c.payloads) {
    std::string upper = Upper(p.name);
    if (upper == uninstaller) continue;  // added to the payloads while the build runs
    if (upper.size() > 4 && upper.compare(upper.size() - 4, 4, ".EXE") == 0) return ScriptName(p.name);
  }
  return "";
}

// The open command of a file type as written into the script: the
// program, a file the package installs, as "{app}\..." and quoted; its
// arguments as given, or "%1" (the file opened) when there are none.
std::string FileTypeCommand(const BuildConfig &c, const FileTypeEntry &t) {
  std::string command = t.command.empty() ? DefaultProgram(c) : t.command;
  if (command.empty())
    throw ToolError(t.origin + ": the file type " + t.extension + " needs a \"command\": the package "
                    "installs no program (.exe) to open its files with", kExitUsage);
  ScriptLine program, rest;
  bool quoted = false;
  if (!SplitScriptCommand(Line(command), &program, &rest, &quoted))
    throw ToolError(t.origin + ": the command \"" + command + "\" of the file type " + t.extension +
                    " has no program", kExitUsage);
  std::string name = InstalledName(c, std::string(program.p, program.length));
  if (name.empty())
    throw ToolError(t.origin + ": the command \"" + command + "\" of the file type " + t.extension +
                    " runs \"" + std::string(program.p, program.length) +
                    "\", which is no file the package installs (give its name under the install folder)",
                    kExitUsage);
  std::string arguments(rest.p, rest.length);
  if (arguments.find_first_not_of(' ') == std::string::npos) arguments = " \"%1\"";
  return "\"" + std::string(TARN_SCRIPT_APP_FOLDER) + "\\" + name + "\"" + arguments;
}

// The icon: "file[,index]", a file the package installs; the program's
// first icon when none is given.
std::string FileTypeIcon(const BuildConfig &c, const FileTypeEntry &t, const std::string &command) {
  if (t.icon.empty()) {
    size_t end = command.find('"', 1);
    return command.substr(1, end - 1) + ",0";
  }
  std::string file = t.icon, index = "0";
  size_t comma = t.icon.rfind(',');
  if (comma != std::string::npos) {
    file = t.icon.substr(0, comma);
    index = t.icon.substr(comma + 1);
    int64_t n = 0;
    if (!ParseInteger(index, n) || n < INT32_MIN || n > INT32_MAX || index.find_first_of("xX") != std::string::npos)
      throw ToolError(t.origin + ": the icon \"" + t.icon + "\" of the file type " + t.extension +
                      " must be a file, or a file, a comma and an icon's index (a decimal number)", kExitUsage);
    index = std::to_string(n);
  }
  std::string name = InstalledName(c, file);
  if (name.empty())
    throw ToolError(t.origin + ": the icon \"" + t.icon + "\" of the file type " + t.extension +
                    " is in \"" + file + "\", which is no file the package installs", kExitUsage);
  return std::string(TARN_SCRIPT_APP_FOLDER) + "\\" + name + "," + index;
}

std::string Description(const BuildConfig &c, const FileTypeEntry &t) {
  if (!t.description.empty()) return t.description;
  std::optional<RuntimeScript::Product> p = ScriptProduct(c);
  return (p ? p->displayName : std::string("Application")) + " file";
}

}  // namespace

RegistryRoot SplitRegistryRoot(const std::string &key) {
  static const std::pair<const char *, const char *> kRoots[] = {
      {"HKCU", "HKCU"}, {"HKEY_CURRENT_USER", "HKCU"}, {"HKLM", "HKLM"}, {"HKEY_LOCAL_MACHINE", "HKLM"}};
  size_t slash = key.find('\\');
  std::string first = Upper(key.substr(0, slash));
  for (const auto &[spelling, root] : kRoots)
    if (first == spelling) return {root, slash == std::string::npos ? "" : key.substr(slash + 1)};
  return {"", key};
}

std::string RegistryKeyProblem(const std::string &key) {
  RegistryRoot r = SplitRegistryRoot(key);
  std::string first = Upper(r.key.substr(0, r.key.find('\\')));
  if (r.root.empty() && (first.rfind("HKEY_", 0) == 0 || first == "HKCR" || first == "HKU" || first == "HKCC"))
    return "starts with " + r.key.substr(0, r.key.find('\\')) +
           ": the sample runtime writes under HKCU or HKLM (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE) only";
  if (r.key.empty()) return "names no key below " + (r.root.empty() ? std::string("the root") : r.root);
  if (r.key.find(TARN_SCRIPT_APP_FOLDER) != std::string::npos)
    return "holds {app}: the install folder stands in a value only, never in a key";
  if (r.key.front() == '\\' || r.key.back() == '\\' || r.key.find("\\\\") != std::string::npos)
    return "has an empty key name (a leading, doubled or trailing \"\\\")";
  std::string text = RegistryTextProblem(r.key);
  if (!text.empty()) return text;
  if (Utf16Length(r.key) > TARN_REGISTRY_KEY_LIMIT)
    return "is longer than " + std::to_string(TARN_REGISTRY_KEY_LIMIT) + " characters (UTF-16 units) below its root";
  return "";
}

std::string RegistryNameProblem(const std::string &name) {
  if (name.find(TARN_SCRIPT_APP_FOLDER) != std::string::npos)
    return "holds {app}: the install folder stands in a value only, never in a value's name";
  std::string text = RegistryTextProblem(name);
  if (!text.empty()) return text;
  if (Utf16Length(name) > TARN_REGISTRY_KEY_LIMIT)
    return "is longer than " + std::to_string(TARN_REGISTRY_KEY_LIMIT) + " characters (UTF-16 units)";
  return "";
}

std::string RegistryTextProblem(const std::string &text) {
  for (unsigned char ch : text)
    if (ch < 0x20) return "holds a control character (a tab or a line break among them), which the script cannot carry";
  std::u32string decoded;
  if (!DecodeUtf8(text, decoded)) return "is not UTF-8 text";
  return "";
}

std::string ExtensionProblem(const std::string &extension) {
  if (IsFileExtension(Line(extension))) return "";
  return "must be a dot and 1 to " + std::to_string(TARN_EXTENSION_LIMIT - 1) +
         " ASCII letters, digits, \"-\", \"_\", \"+\" or \"~\" (such as \".txt\")";
}

std::string ProgIdProblem(const std::string &progId) {
  if (IsProgId(Line(progId))) return "";
  return "is not a ProgID: 1 to " + std::to_string(TARN_PROG_ID_LIMIT) +
         " ASCII letters, digits and dots, a letter first, no dot at the end or beside another "
         "(such as \"Vendor.App.Document.1\")";
}

void CheckRegistry(const BuildConfig &c) {
  if (c.registry.empty() && c.fileTypes.empty()) return;
  const std::string &first = c.registry.empty() ? c.fileTypes[0].origin : c.registry[0].origin;
  const char *what = c.registry.empty() ? "file types" : "registry values";
  if (c.script)
    throw ToolError(first + ": " + what + " are written by the sample runtime's script; with a script "
                    "given as is, put them in it", kExitUsage);
  if (!ScriptProduct(c))
    throw ToolError(first + ": " + what + " need a product (product.id, with its uninstaller): the "
                    "record that takes them back on uninstall, and the scope that says whose registry "
                    "they go to, come with it", kExitUsage);
  for (const RegistryEntry &e : c.registry)
    if (UserScope(c) && SplitRegistryRoot(e.key).root == "HKLM")
      throw ToolError(e.origin + ": the key " + e.key + " is machine-wide (HKLM), but the product is a "
                      "per-user one (scope user), which writes under HKCU only; drop the root (the "
                      "scope's is taken) or make the product a per-machine one", kExitUsage);
  std::vector<std::string> seen;
  for (const FileTypeEntry &t : c.fileTypes) {
    std::string upper = Upper(t.extension);
    if (std::find(seen.begin(), seen.end(), upper) != seen.end())
      throw ToolError(t.origin + ": the extension " + t.extension + " is given twice", kExitUsage);
    seen.push_back(upper);
    std::string command = FileTypeCommand(c, t);
    FileTypeIcon(c, t, command);
    std::string why = RegistryTextProblem(Description(c, t));
    if (!why.empty()) throw ToolError(t.origin + ": the description " + why, kExitUsage);
  }
}

std::vector<std::string> ScriptRegistryLines(const BuildConfig &c) {
  std::vector<std::string> lines;
  for (const RegistryEntry &e : c.registry) {
    RegistryRoot r = SplitRegistryRoot(e.key);
    std::string root = !r.root.empty() ? r.root : UserScope(c) ? "HKCU" : "HKLM";
    std::string line = root + "\t" + r.key + "\t" + e.name + "\t" + e.type;
    if (e.type == "dword" || e.type == "qword") line += "\t" + std::to_string(e.number);
    else
      for (const std::string &s : e.strings) line += "\t" + s;
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> ScriptFileTypeLines(const BuildConfig &c) {
  std::vector<std::string> lines;
  for (const FileTypeEntry &t : c.fileTypes) {
    std::string command = FileTypeCommand(c, t);
    lines.push_back(t.extension + "\t" + t.progId + "\t" + Description(c, t) + "\t" + command + "\t" +
                    FileTypeIcon(c, t, command));
  }
  return lines;
}

}  // namespace tarn
