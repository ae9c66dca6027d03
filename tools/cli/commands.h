// commands.h - the tool's subcommands.  Each Add*Command registers its
// options on the application and returns the routine that runs it once the
// command line has been parsed; the routine returns the exit status.
#ifndef TARN_TOOLS_COMMANDS_H
#define TARN_TOOLS_COMMANDS_H

#include <CLI/CLI.hpp>
#include <functional>

#include "tools/base/common.h"

namespace tarn {

using CommandRun = std::function<int()>;

CommandRun AddBuildCommand(CLI::App &app);
CommandRun AddInspectCommand(CLI::App &app);
CommandRun AddVerifyCommand(CLI::App &app);
CommandRun AddExtractCommand(CLI::App &app);
CommandRun AddInflateCommand(CLI::App &app);

}  // namespace tarn

#endif
