// shortcuts.h - the shortcuts a package's sample runtime creates: the
// build's refusals, each naming the manifest entry or the option, and
// their lines in the script.
#ifndef TARN_TOOLS_BUILD_SHORTCUTS_H
#define TARN_TOOLS_BUILD_SHORTCUTS_H

#include "tools/build/build_config.h"
#include "tools/script.h"

namespace tarn {

// Refuses (a usage ToolError starting with the shortcut's origin) what the
// sample runtime could not make: a shortcut without a product, or with a
// script given as is; a name the shell cannot take as a file's; a target,
// icon or working folder outside the install folder or not in the package;
// an unknown place; texts it cannot hold; two of one name in one place;
// several in the Start menu under a display name that cannot name their
// folder.  Called once the payloads are known.
void CheckShortcuts(const BuildConfig &c);

// The "shortcut" lines of the script, in the order given.
std::vector<RuntimeScript::Shortcut> ScriptShortcuts(const BuildConfig &c);

}  // namespace tarn

#endif
