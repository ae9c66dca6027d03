// product.cpp - the product id and scope settings: defaults, refusals and
// the product lines of the sample runtime's script.
#include "tools/build/product.h"

#include "tools/pe/stub_resources.h"

namespace tarn {
namespace {

// The name Windows lists: the version block's product name, else the id.
std::string ShownName(const BuildConfig &c) {
  return c.version.productName && !c.version.productName->empty() ? *c.version.productName
                                                                  : *c.productId;
}

// A product name as the last component of a default target: what Windows
// refuses in a name becomes "_", and a trailing dot or blank goes.
std::string FolderName(std::string name) {
  for (char &ch : name)
    if (std::string_view("\\/:*?\"<>|").find(ch) != std::string_view::npos || uint8_t(ch) < 0x20) ch = '_';
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
  return name.empty() ? "App" : name;
}

void CheckProductId(const std::string &id) {
  bool ok = !id.empty() && id.size() <= TARN_PRODUCT_ID_LIMIT;
  for (unsigned char ch : id) ok &= std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_';
  if (!ok)
    throw ToolError("the product id \"" + id + "\" must be 1 to " + std::to_string(TARN_PRODUCT_ID_LIMIT) +
                        " letters, digits, \".\", \"-\" or \"_\" (it names the product's key under "
                        "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall)",
                    kExitUsage);
}

}  // namespace

void SettleProduct(BuildConfig &c) {
  // An explicit asInvoker for a folder only administrators may write
  // builds (the author may know better), with a word.
  std::string levelWhy;
  if (c.executionLevel == "asInvoker" && c.target && !c.script && !c.quiet &&
      ChooseExecutionLevel(c.target, levelWhy) == "requireAdministrator")
    std::fprintf(stderr, "tarn: warning: --execution-level asInvoker, but %s: without administrator rights "
                         "the install there fails\n",
                 levelWhy.c_str());
  if (!c.productId) {
    if (c.scope || c.uninstallerName)
      throw ToolError("--scope and --uninstaller-name belong to a product: give --product-id too",
                      kExitUsage);
    return;
  }
  CheckProductId(*c.productId);
  if (c.uninstallerName) {
    std::string why = ScriptNameProblem(*c.uninstallerName, false);
    if (!why.empty())
      throw ToolError("the uninstaller name \"" + *c.uninstallerName + "\" is refused: " + why, kExitUsage);
  }
  if (c.script)
    throw ToolError("--product-id writes product lines into the sample runtime's script; with a "
                    "script given as is, put them in it",
                    kExitUsage);
  const bool user = c.scope.value_or("machine") == "user";
  if (!c.target)
    c.target = std::string(user ? "%LOCALAPPDATA%\\Programs\\" : "%ProgramFiles%\\") + FolderName(ShownName(c));
  std::string why;
  const bool protectedTarget = ChooseExecutionLevel(c.target, why) == "requireAdministrator";
  if (user && protectedTarget)
    throw ToolError("a per-user product (--scope user) cannot install into " + *c.target +
                        ": only administrators may write there; choose a folder of the user's, "
                        "such as %LOCALAPPDATA%\\Programs\\" + FolderName(ShownName(c)),
                    kExitUsage);
  if (!c.executionLevel) {
    c.executionLevel = user ? "asInvoker" : "requireAdministrator";
    c.levelFromScope = user ? "a per-user product" : "a per-machine product";
  } else if (!user && *c.executionLevel == "asInvoker") {
    throw ToolError("a per-machine product (--scope machine, the default) registers under "
                    "HKEY_LOCAL_MACHINE, which an asInvoker package may not write; use "
                    "--execution-level requireAdministrator (or leave it out), or --scope user",
                    kExitUsage);
  }
}

std::optional<RuntimeScript::Product> ScriptProduct(const BuildConfig &c) {
  if (!c.productId || !c.uninstall) return std::nullopt;
  RuntimeScript::Product p;
  p.id = *c.productId;
  p.userScope = c.scope.value_or("machine") == "user";
  p.displayName = ShownName(c);
  p.displayVersion = c.version.productVersion.value_or("");
  p.publisher = c.version.company.value_or("");
  p.uninstaller = c.uninstallerName.value_or("uninstall.exe");
  p.allowDowngrade = c.allowDowngrade;
  if (c.uninstallerPackage) {
    p.allowDowngrade = false;
    p.uninstall = true;
    p.uninstaller.clear();
  }
  return p;
}

}  // namespace tarn
