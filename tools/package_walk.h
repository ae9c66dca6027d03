// package_walk.h - the one walk through a package that `tarn verify` and
// `tarn extract` share: the length check, the launcher's three members, the
// sample runtime's verdict on its script, then the payloads across the
// volumes with the sample runtime's DiskPrompt, and the volumes' bases.
// What a command does at each step is its own (WalkSteps): verify reports
// every step, extract writes what decodes.
#ifndef TARN_TOOLS_PACKAGE_WALK_H
#define TARN_TOOLS_PACKAGE_WALK_H

#include <cstdio>
#include <memory>

#include "tools/contents.h"

namespace tarn {

struct WalkOptions {
  std::string package;
  std::vector<std::string> volumes;  // continuation volumes named on the command line
  std::string manifest;              // optional: payloads named by a manifest
  ManifestPayloadReader readManifest;  // how the manifest is read (the command line's reader)
};

// The options both commands take (PKG, VOLUME... and --manifest) are
// registered by AddWalkOptions (tools/cli/commands.h).

// "ok", or "FAILED (...)" with the decoder's outcome or the problem.
std::string Verdict(const MemberOutcome &r, const std::string &problem);

class PackageWalk;

// What one command does at each step of the walk; all steps do nothing by
// default.
struct WalkSteps {
  virtual ~WalkSteps() = default;
  // The package's header is read; nothing else has happened yet.
  virtual void Begin(PackageWalk &walk) { (void)walk; }
  // One line of the step-by-step report (verify prints it).
  virtual void Report(const std::string &line) { (void)line; }
  // A failure, as it is found.
  virtual void Failed(const std::string &what) { (void)what; }
  // Whether the walk goes on past a script the sample runtime refuses, to
  // report the rest (verify), or stops before anything is written (extract).
  virtual bool GoesPastRefusal() const = 0;
  // Before the launcher's members are handed over, with a script the
  // sample runtime takes: extract settles every output name here.
  virtual void Prepare(PackageWalk &walk) { (void)walk; }
  // A launcher member (0 splash, 1 script, 2 runtime) that decoded.
  virtual void LauncherMember(int index, const DecodedMember &d) {
    (void)index;
    (void)d;
  }
  // Outputs are the files the payloads make, numbered from 1 in script
  // order (PackageContents::outputs).  Where output `output` is written
  // while its members decode (HFILE_ERROR: nowhere); the walk closes the
  // handle when the file's bytes end.
  virtual HFILE OpenOutput(uint32_t output) {
    (void)output;
    return HFILE_ERROR;
  }
  // Whether the output came out whole and right.
  virtual void OutputDone(uint32_t output, bool passed) {
    (void)output;
    (void)passed;
  }
  // Output `output` is a copy of the earlier output `from`, which passed.
  virtual void CopyOutput(uint32_t output, uint32_t from) {
    (void)output;
    (void)from;
  }
  // After the outputs: the script's empty folder `name` ("folder" line),
  // which the sample runtime creates under the target.
  virtual void EmptyFolder(const std::string &name) { (void)name; }
};

class PackageWalk {
 public:
  PackageWalk(const WalkOptions &options, WalkSteps &steps) : o_(options), steps_(steps) {}
  // Closes the outputs still open (a walk that stopped on an error).
  ~PackageWalk();
  PackageWalk(const PackageWalk &) = delete;
  PackageWalk &operator=(const PackageWalk &) = delete;
  // Walks the package; kExitOk when every check passed, else kExitFailed.
  int Run();
  const PackageInfo &Info() const { return info_; }
  // The payloads and volumes, found on first use from the script or the
  // manifest.
  PackageContents &Contents();
  int Failures() const { return failures_; }
  const std::string &FirstFailure() const { return first_; }

 private:
  void Fail(const std::string &what);
  void WalkLauncher();
  bool WalkPayloads();
  bool WalkMember(size_t index);
  bool WalkGroup(const PayloadEntry &p);
  void CloseOutput(uint32_t output);
  void WalkCopies();
  void WalkVolumes();
  void WalkScriptLines();

  // Where each output stands while the members that write it decode: a
  // file's first member and its pieces, or its stretch of a group.
  struct Output {
    HFILE hFile = HFILE_ERROR;
    uint64_t bytes = 0;
    uint32_t crc = 0;      // of all its bytes so far
    bool good = true;
    bool done = false;
    uint32_t like = 0;     // the earlier output its decoded bytes are added to, 0 none
    bool keep = false;     // a later output is like it: its bytes go to keep_ too
    std::optional<uint64_t> keptAt;  // where they start there
  };
  bool Put(Output &o, const uint8_t *data, uint32_t count);
  // The bytes of the outputs that later ones are like, one after the other
  // (outputs are written one at a time): verify writes no files.
  std::shared_ptr<std::FILE> keep_;
  uint64_t keepEnd_ = 0;
  std::vector<Output> outputs_;
  uint32_t open_ = 0;      // the output a piece would continue, 0 none

  const WalkOptions &o_;
  WalkSteps &steps_;
  PackageInfo info_;
  DecodedMember launcher_[3];
  std::optional<PackageContents> contents_;
  int failures_ = 0;
  std::string first_;
  size_t width_ = 20;  // of the report's name column
};

}  // namespace tarn

#endif
