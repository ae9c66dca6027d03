// extract_command.cpp - `tarn extract`: the package walked as `tarn verify`
// walks it, every member that decodes written into a folder, each failure
// reported as it is found.
#include <cstdio>
#include <map>
#include <memory>

#include "tools/base/folder_beneath.h"
#include "tools/picture/bitmap.h"
#include <CLI/CLI.hpp>

#include "tools/cli/commands.h"
#include "tools/package_walk.h"
#include "tools/script.h"

namespace tarn {
namespace {

struct ExtractOptions : WalkOptions {
  std::string folder;
};

// A payload file being extracted, under a short temporary name beside its
// own: renamed into place once it has decoded in full, else removed, also
// when extract stops on an error.  The walk closes its handle.
struct PartialFile {
  FolderBeneath::NewFile file;
  void Keep() { FolderBeneath::Keep(file); }
  ~PartialFile() { FolderBeneath::Discard(file); }
};

// Every file is written beneath the folder through FolderBeneath, so that
// a link already inside it (planted there, or left by an earlier package)
// is never followed out of it.
struct ExtractSteps : WalkSteps {
  fs::path folder;
  std::unique_ptr<FolderBeneath> beneath;
  std::string package;             // the package's name, for messages
  std::vector<fs::path> outPaths;  // each output's file under the folder, settled before any is written
  std::map<std::string, fs::path> folderPaths;  // each empty folder's path under the folder, settled so too
  std::map<uint32_t, PartialFile> partial;  // outputs being written

  void Begin(PackageWalk &walk) override {
    package = walk.Info().name;
    beneath = std::make_unique<FolderBeneath>(folder);
  }
  void Failed(const std::string &what) override {
    std::fprintf(stderr, "tarn: %s: %s\n", package.c_str(), what.c_str());
  }
  // A script the sample runtime refuses installs nothing: nothing is
  // written.
  bool GoesPastRefusal() const override { return false; }
  // Payload names come from the script, which is outside input: all are
  // checked before anything is written.
  void Prepare(PackageWalk &walk) override {
    const std::vector<std::string> &names = walk.Contents().outputs;
    for (const std::string &name : names)
      outPaths.push_back(fs::path("payload") / SafeOutputPath(name, package));
    std::string clash = FolderClashProblem(names);
    if (!clash.empty()) throw ToolError(package + ": refusing the payload names: " + clash);
    // The empty folders the script makes: safe names, and none a file's or
    // under one.
    if (!walk.Contents().script) return;
    for (const std::string &folder : walk.Contents().script->folders) {
      fs::path path = fs::path("payload") / SafeOutputPath(folder, package);
      for (size_t i = 0; i < names.size(); ++i) {
        std::vector<std::string> both = {names[i], folder + "\\x"};
        if (!FolderClashProblem(both).empty())
          throw ToolError(package + ": refusing the empty folder \"" + folder + "\": the payload \"" + names[i] +
                          "\" is a file of its name or of a folder on its way");
      }
      folderPaths[folder] = path;
    }
  }
  void EmptyFolder(const std::string &name) override { beneath->MakeFolder(folderPaths.at(name)); }
  void LauncherMember(int index, const DecodedMember &d) override {
    static const char *const kFileNames[3] = {"splash.bmp", "script.txt", "runtime.dll"};
    beneath->Write(kFileNames[index], index == 0 ? MakeBmpFile(d.data) : d.data);
  }
  HFILE OpenOutput(uint32_t output) override {
    PartialFile &file = partial[output];
    file.file = beneath->Create(outPaths.at(output - 1));
    return file.file.fd;
  }
  void OutputDone(uint32_t output, bool passed) override {
    auto it = partial.find(output);
    if (it == partial.end()) return;
    if (passed) it->second.Keep();
    partial.erase(it);
  }
  // A shared file: a copy of the one already written.
  void CopyOutput(uint32_t output, uint32_t from) override {
    beneath->Copy(outPaths.at(from - 1), outPaths.at(output - 1));
  }
};

}  // namespace

CommandRun AddExtractCommand(CLI::App &app) {
  auto o = std::make_shared<ExtractOptions>();
  CLI::App *cmd = app.add_subcommand("extract", "write the decoded members into a folder");
  cmd->footer(
      "Writes splash.bmp (with a file header), script.txt, runtime.dll, and the\n"
      "payloads under payload/ by the names the sample runtime's script (or\n"
      "--manifest) gives them, and the empty folders its script has.  Names\n"
      "that would leave DIR are refused.");
  cmd->add_option("-C,--directory", o->folder, "the folder to write into")->required();
  AddWalkOptions(*cmd, *o, "continuation volumes in order",
                 "take the payload names from this manifest");
  return [o] {
    return RunNamingFile(o->package, [o] {
      ExtractSteps steps;
      steps.folder = o->folder;
      return PackageWalk(*o, steps).Run();
    });
  };
}

}  // namespace tarn
