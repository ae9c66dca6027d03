// extract_command.cpp - `tarn extract`: the package walked as `tarn verify`
// walks it, every member that decodes written into a folder, each failure
// reported as it is found.
#include <unistd.h>

#include <cstdio>

#include "tools/bitmap.h"
#include "tools/commands.h"
#include "tools/package_walk.h"
#include "tools/script.h"

namespace tarn {
namespace {

struct ExtractOptions : WalkOptions {
  std::string folder;
};

// A payload being extracted, under a short temporary name beside its own:
// renamed into place once it has decoded in full, else removed, also when
// extract stops on an error.
struct PartialFile {
  std::string path;
  HFILE hFile = HFILE_ERROR;
  void Keep(const fs::path &final) {
    _lclose(hFile);
    hFile = HFILE_ERROR;
    fs::rename(path, final);
    path.clear();
  }
  ~PartialFile() {
    if (hFile != HFILE_ERROR) _lclose(hFile);
    if (!path.empty()) unlink(path.c_str());
  }
};

struct ExtractSteps : WalkSteps {
  fs::path folder;
  std::string package;             // the package's name, for messages
  std::vector<fs::path> outPaths;  // each payload's file, settled before any is written
  std::optional<PartialFile> partial;

  void Begin(PackageWalk &walk) override {
    package = walk.Info().name;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec)
      throw ToolError(folder.string() + ": cannot create the folder: " + ec.message(), kExitUsage);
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
    std::vector<std::string> names;
    for (const PayloadEntry &p : walk.Contents().payloads) {
      outPaths.push_back(folder / "payload" / SafeOutputPath(p.name, package));
      names.push_back(p.name);
    }
    std::string clash = FolderClashProblem(names);
    if (!clash.empty()) throw ToolError(package + ": refusing the payload names: " + clash);
  }
  void LauncherMember(int index, const DecodedMember &d) override {
    static const char *const kFileNames[3] = {"splash.bmp", "script.txt", "runtime.dll"};
    WriteWholeFile(folder / kFileNames[index], index == 0 ? MakeBmpFile(d.data) : d.data);
  }
  OutputSink PayloadSink(size_t index) override {
    const fs::path &out = outPaths[index];
    std::error_code ec;
    fs::create_directories(out.parent_path(), ec);
    partial.emplace();
    close(CreateTempBeside(out, partial->path));
    OutputSink sink;
    sink.hFile = _lcreat(partial->path.c_str(), 0);
    if (sink.hFile == HFILE_ERROR)
      throw ToolError(ShownPath(out) + ": cannot create the file", kExitUsage);
    partial->hFile = sink.hFile;
    return sink;
  }
  void PayloadDone(size_t index, bool passed) override {
    if (passed) partial->Keep(outPaths[index]);
    partial.reset();
  }
};

}  // namespace

CommandRun AddExtractCommand(CLI::App &app) {
  auto o = std::make_shared<ExtractOptions>();
  CLI::App *cmd = app.add_subcommand("extract", "write the decoded members into a folder");
  cmd->footer(
      "Writes splash.bmp (with a file header), script.txt, runtime.dll, and the\n"
      "payloads under payload/ by the names the sample runtime's script (or\n"
      "--manifest) gives them.  Names that would leave DIR are refused.");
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
