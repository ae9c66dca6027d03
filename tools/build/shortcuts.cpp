// shortcuts.cpp - the shortcuts of a package: checked against what the
// package installs, then written as the script's "shortcut" lines.
#include "tools/build/shortcuts.h"

#include <set>

#include "tools/build/product.h"
#include "tools/text/text_encoding.h"
#include "tools/text/utf8.h"

namespace tarn {
namespace {

// A path as given, read as the runtime reads it: under the install folder,
// "\" between folders; "" when it leads out of it (a drive, a root, "..").
std::string UnderInstallFolder(const std::string &path) {
  std::string name = ScriptName(path);
  if (name.empty() || name[0] == '\\' || name.find(':') != std::string::npos) return "";
  for (size_t start = 0; start <= name.size();) {
    size_t end = std::min(name.find('\\', start), name.size());
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return "";
    start = end + 1;
  }
  return name;
}

// The folders the package has: every folder above an installed file, and
// the empty folders it creates (and those above them).
std::set<std::string> PackageFolders(const BuildConfig &c) {
  std::set<std::string> folders;
  auto add = [&](const std::string &name, bool itself) {
    std::string key = WindowsNameKey(ScriptName(name));
    if (itself) folders.insert(key);
    for (size_t at = key.find('\\'); at != std::string::npos; at = key.find('\\', at + 1))
      folders.insert(key.substr(0, at));
  };
  for (const PayloadSpec &p : c.payloads) add(p.name, false);
  for (const std::string &f : c.folders) add(f, true);
  return folders;
}

}  // namespace

void CheckShortcuts(const BuildConfig &c) {
  if (c.shortcuts.empty()) return;
  const ShortcutSpec &first = c.shortcuts.front();
  if (c.script)
    throw ToolError(first.origin + ": shortcuts are lines of the sample runtime's script; with a script given "
                    "as is, put them in it", kExitUsage);
  if (!c.productId || !c.uninstall)
    throw ToolError(first.origin + ": a shortcut needs a product (--product-id, manifest product.id): the "
                    "product's scope says whose Start menu or desktop it goes to, and its record lets the "
                    "uninstaller remove it", kExitUsage);
  if (c.shortcuts.size() > TARN_SHORTCUT_LIMIT)
    throw ToolError(c.shortcuts[TARN_SHORTCUT_LIMIT].origin + ": more than " +
                    std::to_string(TARN_SHORTCUT_LIMIT) + " shortcuts", kExitUsage);
  // What the package installs, as Windows compares names.
  std::set<std::string> installed;
  for (const PayloadSpec &p : c.payloads) installed.insert(WindowsNameKey(ScriptName(p.name)));
  if (!c.uninstallerPackage) installed.insert(WindowsNameKey(c.uninstallerName.value_or("uninstall.exe")));
  const std::set<std::string> folders = PackageFolders(c);

  std::set<std::string> seen;  // place and name
  size_t startMenu = 0;
  for (const ShortcutSpec &s : c.shortcuts) {
    auto refuse = [&](const std::string &why) { return ToolError(s.origin + ": " + why, kExitUsage); };
    if (s.place != "start_menu" && s.place != "desktop")
      throw refuse("the place \"" + s.place + "\" is neither start_menu nor desktop");
    RequireUtf8(s.name, s.origin + ": the shortcut's name");
    std::string why = ScriptNameProblem(s.name, false);
    if (!why.empty()) throw refuse("the shortcut's name \"" + s.name + "\" cannot name a file: " + why);
    if (Utf16Length(s.name) + 4 >= TARN_SCRIPT_PATH_SIZE)
      throw refuse("the shortcut's name has " + std::to_string(Utf16Length(s.name)) +
                   " characters; with \".lnk\" it must stay under " + std::to_string(TARN_SCRIPT_PATH_SIZE));
    if (!seen.insert(s.place + "\n" + WindowsNameKey(s.name)).second)
      throw refuse("a second shortcut \"" + s.name + "\" in the " +
                   (s.place == "desktop" ? "desktop" : "Start menu") + " (its .lnk would replace the first)");
    startMenu += s.place == "start_menu";
    // The files it points at: under the install folder, and installed.
    auto file = [&](const std::string &path, const char *what) {
      RequireUtf8(path, s.origin + ": the shortcut's " + what);
      std::string name = UnderInstallFolder(path);
      if (name.empty())
        throw refuse(std::string("the shortcut's ") + what + " \"" + path +
                     "\" is not a path under the install folder (write it as the package names the file, "
                     "such as bin\\app.exe)");
      std::string problem = ScriptNameProblem(name, true);
      if (!problem.empty()) throw refuse(std::string("the shortcut's ") + what + " \"" + path + "\": " + problem);
      if (!installed.count(WindowsNameKey(name)))
        throw refuse(std::string("the shortcut's ") + what + " \"" + path + "\" is not a file the package installs");
    };
    file(s.target, "target");
    if (s.icon) file(*s.icon, "icon");
    if (s.workingFolder && *s.workingFolder != "" && *s.workingFolder != ".") {
      RequireUtf8(*s.workingFolder, s.origin + ": the shortcut's working folder");
      std::string name = UnderInstallFolder(*s.workingFolder);
      while (!name.empty() && name.back() == '\\') name.pop_back();
      if (name.empty())
        throw refuse("the shortcut's working folder \"" + *s.workingFolder +
                     "\" is not a path under the install folder (\".\" is the install folder itself)");
      if (!folders.count(WindowsNameKey(name)))
        throw refuse("the shortcut's working folder \"" + *s.workingFolder + "\" is not a folder of the package");
    }
    for (const auto &[text, what] : {std::pair{&s.arguments, "arguments"}, {&s.description, "description"}}) {
      RequireUtf8(*text, s.origin + ": the shortcut's " + what);
      bool control = std::any_of(text->begin(), text->end(), [](char ch) { return uint8_t(ch) < 0x20; });
      if (control || Utf16Length(*text) >= TARN_SHORTCUT_TEXT_SIZE)
        throw refuse(std::string("the shortcut's ") + what + " must be one line without control characters, "
                     "shorter than " + std::to_string(TARN_SHORTCUT_TEXT_SIZE) + " characters");
    }
  }
  // Several in the Start menu go in a folder named after the product.
  std::optional<RuntimeScript::Product> product = ScriptProduct(c);
  if (startMenu > 1 && product) {
    std::string why = ScriptNameProblem(product->displayName, false);
    if (!why.empty())
      throw ToolError(first.origin + ": the " + std::to_string(startMenu) +
                      " Start-menu shortcuts go in a folder named after the product, and its name \"" +
                      product->displayName + "\" cannot name a folder: " + why +
                      " (the version block's product name, or the product id, is that name)",
                      kExitUsage);
  }
}

std::vector<RuntimeScript::Shortcut> ScriptShortcuts(const BuildConfig &c) {
  std::vector<RuntimeScript::Shortcut> out;
  for (const ShortcutSpec &s : c.shortcuts) {
    RuntimeScript::Shortcut k;
    k.desktop = s.place == "desktop";
    k.iconIndex = s.iconIndex;
    k.name = s.name;
    k.target = UnderInstallFolder(s.target);
    k.arguments = s.arguments;
    std::string folder = s.workingFolder.value_or("");
    k.workingFolder = folder == "." ? "." : UnderInstallFolder(folder);
    while (k.workingFolder.size() > 1 && k.workingFolder.back() == '\\') k.workingFolder.pop_back();
    if (folder.empty()) k.workingFolder = "";
    k.icon = s.icon ? UnderInstallFolder(*s.icon) : "";
    k.description = s.description;
    out.push_back(k);
  }
  return out;
}

}  // namespace tarn
