// stub_resources.h - what `tarn build` puts into its copy of the stub's
// resources: the manifest's execution level, the author's version block
// and the author's icon, fitted into the room before the data offset.
#ifndef TARN_TOOLS_STUB_RESOURCES_H
#define TARN_TOOLS_STUB_RESOURCES_H

#include <optional>

#include "tools/pe/pe_image.h"

namespace tarn {

// The author's version block; a field left out is not written.
struct VersionFields {
  std::optional<std::string> productName, productVersion, fileVersion, company, description,
      copyright;
  bool Any() const {
    return productName || productVersion || fileVersion || company || description || copyright;
  }
};

// "1", "1.2", "1.2.3" or "1.2.3.4", each number 0 to 65535, as the two
// 32-bit halves of a fixed version; none when it is not such a version.
std::optional<uint64_t> ParseVersionNumbers(const std::string &text);

// The bytes of a version resource (VS_VERSIONINFO) with those values, the
// strings in UTF-16 (given in UTF-8) under US English, Unicode.
Bytes MakeVersionBlock(const VersionFields &version);

// The manifest with its requestedExecutionLevel set to `level`.
std::string SetExecutionLevel(const std::string &manifest, const std::string &level,
                              const std::string &what);

// One image of an icon as it will be stored.
struct IconImage {
  uint32_t width = 0, height = 0, bitCount = 0, colorCount = 0, planes = 1;
  bool png = false;  // stored PNG-compressed
  Bytes data;
  std::string Describe() const;
};

// The images of a .ico file, each in the smallest form it allows: a
// 32-bit image as the file has it, as a 32-bit PNG or as a palette PNG
// (EncodePalettePng), whichever is smallest.
std::vector<IconImage> ReadIconFile(const fs::path &path);

// The level a package asks for when the author names none: the sample
// runtime's target (its script's `target`, before the runtime expands its
// variables) under a folder that only administrators may write, the
// Windows folder or Program Files, or a variable that names one, needs
// requireAdministrator; anything else asInvoker.  `why` says which rule
// chose it.
std::string ChooseExecutionLevel(const std::optional<std::string> &sampleTarget, std::string &why);

// What the build wants of the stub's resources.
struct StubResourceRequest {
  std::string executionLevel;  // empty: leave the manifest as it is
  VersionFields version;
  std::optional<fs::path> icon;
};

// Rewrites the resources of `stub` (whose data starts at `limit`) as
// `request` says; `report` receives one line for each thing worth telling.
// A ToolError when the stub cannot take them or the icon does not fit.
void ApplyStubResources(Bytes &stub, const StubResourceRequest &request, uint64_t limit,
                        const std::string &what, std::vector<std::string> &report);

// RGBA rows (top first) as an indexed PNG: with their own colours when
// there are at most 256, else with libimagequant's 256 when no pixel then
// differs by more than 8 (of 255) in any channel; empty otherwise.
Bytes EncodePalettePng(uint32_t width, uint32_t height, const Bytes &rgba);

}  // namespace tarn

#endif
