// commands.h - the tool's subcommands.  Each Add*Command registers its
// options on the application and returns the routine that runs it once the
// command line has been parsed; the routine returns the exit status.  Only
// the files that register options include CLI11 itself.
#ifndef TARN_TOOLS_COMMANDS_H
#define TARN_TOOLS_COMMANDS_H

#include <functional>
#include <string>

#include "tools/base/common.h"

namespace CLI {
class App;
}

namespace tarn {

using CommandRun = std::function<int()>;

CommandRun AddBuildCommand(CLI::App &app);
CommandRun AddInspectCommand(CLI::App &app);
CommandRun AddVerifyCommand(CLI::App &app);
CommandRun AddExtractCommand(CLI::App &app);
CommandRun AddInflateCommand(CLI::App &app);
CommandRun AddTryCommand(CLI::App &app);

struct WalkOptions;
// The options verify and extract take: PKG, VOLUME... and --manifest.
void AddWalkOptions(CLI::App &cmd, WalkOptions &o, const std::string &volumeHelp,
                    const std::string &manifestHelp);

}  // namespace tarn

#endif
