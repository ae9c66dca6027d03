// main.cpp - the tarn command: build, inspect, verify and extract installation
// packages, and decode single members with the stub's own decoder.
#include <cstdio>

#include "tarn_commit.h"
#include <CLI/CLI.hpp>

#include "tools/cli/commands.h"
#include "tools/base/common.h"

namespace {

// "tarn 0.2.0 (commit 0123456789ab)"; the commit when the build knew it.
std::string VersionText() {
  std::string text = "tarn " TARN_VERSION;
  if (*TARN_COMMIT) text += " (commit " TARN_COMMIT ")";
  return text;
}

}  // namespace

int main(int argc, char **argv) {
  CLI::App app{"tarn - build, inspect, verify and extract tarn installation packages"};
  app.require_subcommand(1);
  app.set_version_flag("-V,--version", VersionText(), "Print the version and the commit it was built from and exit");
  app.fallthrough(false);
  std::vector<std::pair<CLI::App *, tarn::CommandRun>> commands;
  auto add = [&](tarn::CommandRun (*addCommand)(CLI::App &)) {
    size_t before = app.get_subcommands({}).size();
    tarn::CommandRun run = addCommand(app);
    commands.emplace_back(app.get_subcommands({}).at(before), run);
  };
  add(tarn::AddBuildCommand);
  add(tarn::AddInspectCommand);
  add(tarn::AddVerifyCommand);
  add(tarn::AddExtractCommand);
  add(tarn::AddInflateCommand);
  add(tarn::AddTryCommand);

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success &e) {  // --help, --help-all, --version
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    std::fprintf(stderr, "tarn: %s\n", e.what());
    std::fprintf(stderr, "Run with --help for more information.\n");
    return tarn::kExitUsage;
  }
  try {
    for (auto &[command, run] : commands)
      if (command->parsed()) return run();
  } catch (const tarn::ToolError &e) {
    std::fflush(stdout);
    std::fprintf(stderr, "tarn: %s\n", e.what());
    return e.status;
  } catch (const std::bad_alloc &) {
    std::fprintf(stderr, "tarn: out of memory\n");
    return tarn::kExitUsage;
  } catch (const std::exception &e) {  // file system errors from the standard library
    std::fflush(stdout);
    std::fprintf(stderr, "tarn: %s\n", e.what());
    return tarn::kExitUsage;
  }
  return tarn::kExitUsage;
}
