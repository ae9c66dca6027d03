// stub_image.cpp - loading the stub and setting its resources.
#include "tools/build/stub_image.h"

#include "tools/pe/stub_resources.h"

namespace tarn {

Bytes LoadStub(const fs::path &stub) {
  Bytes data = ReadWholeFile(stub, "stub", uint64_t(1) << 30);
  if (data.size() > TARN_DATA_OFFSET)
    throw ToolError(ShownPath(stub) + ": the stub has " + std::to_string(data.size()) +
                    " bytes, more than the data offset " + Hex32(TARN_DATA_OFFSET) + " (" +
                    std::to_string(TARN_DATA_OFFSET) + ") leaves room for");
  data.resize(TARN_DATA_OFFSET, 0);
  return data;
}

std::vector<std::string> PrepareStubResources(const BuildConfig &c, Bytes &stub) {
  std::vector<std::string> report;
  StubResourceRequest request;
  std::string why = "--execution-level";
  request.executionLevel =
      c.executionLevel ? *c.executionLevel : ChooseExecutionLevel(c.script ? std::nullopt : c.target, why);
  request.version = c.version;
  request.icon = c.icon;
  const std::string what = ShownPath(*c.stub);
  bool asked = c.executionLevel || c.version.Any() || c.icon;
  bool rewritable = true, manifest = false;
  try {
    FindResourceRoom(stub, TARN_DATA_OFFSET, what);
    for (const Resource &r : ReadResources(stub, what)) manifest |= r.type == kResourceManifest;
  } catch (const ToolError &) {
    if (asked) throw;
    rewritable = false;
  }
  if (!rewritable) return report;
  if (!manifest && !c.executionLevel) {
    // Nothing to set the level in, and nobody asked for one.
    request.executionLevel.clear();
    if (!c.version.Any() && !c.icon) return report;
  }
  ApplyStubResources(stub, request, TARN_DATA_OFFSET, what, report);
  if (!request.executionLevel.empty())
    report.insert(report.begin(), "execution level " + request.executionLevel + " (" +
                                      (c.levelFromScope   ? "chosen: " + *c.levelFromScope
                                       : c.executionLevel ? "given"
                                                          : "chosen: " + why) +
                                      ")");
  stub.resize(TARN_DATA_OFFSET, 0);
  return report;
}

}  // namespace tarn
