// config_check.h - what `tarn build` refuses before it reads any input:
// settings that contradict each other, and a script the sample runtime
// would refuse for its target, command or names.
#ifndef TARN_TOOLS_BUILD_CONFIG_CHECK_H
#define TARN_TOOLS_BUILD_CONFIG_CHECK_H

#include "tools/build/build_config.h"

namespace tarn {

// Throws a ToolError (kExitUsage) for the first setting the build refuses.
void CheckConfig(const BuildConfig &config);

// The follow-up command as the script carries it: its program quoted, so
// that no part of a path with blanks can be taken for a program.  The
// program must be a full path (after its environment variables, which the
// runtime expands), `{app}\NAME` for a file the package installs
// (`installed`: the names under the install folder, "\" between folders),
// or a bare name, which the runtime runs only from the system folder.  An
// unquoted full path with a blank must end in .exe, .com, .bat or .cmd.
// Anything else is a ToolError (kExitUsage) saying what to write.
std::string SafeCommand(const std::string &command, const std::vector<std::string> &installed);

}  // namespace tarn

#endif
