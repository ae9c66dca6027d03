// manifest_document.h - a manifest file as one tree of values, whatever its
// format: JSON, or TOML (toml++) for a file whose name ends in ".toml", with
// the same keys; where each key stands in the file (line and column); and the list of faults a reading finds, so
// that all of them are reported at once.
#ifndef TARN_TOOLS_MANIFEST_DOCUMENT_H
#define TARN_TOOLS_MANIFEST_DOCUMENT_H

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/base/common.h"

namespace tarn {

struct ManifestDocument {
  std::string name;     // the file, for messages
  nlohmann::json root;  // TOML tables as objects, arrays as arrays
  // "flags.window_mode", "payloads[2]", "payloads[2].name" -> line, column
  // (from 1) of the key, or of the element in an array.
  std::map<std::string, std::pair<uint32_t, uint32_t>> where;

  // "m.toml:3:5" for a key whose place is known, else "m.toml".
  std::string At(const std::string &key) const;
};

// Reads and parses the file: TOML when its name ends in ".toml" (in any
// case), JSON otherwise.  A syntax error is a ToolError "<file>:<line>:
// <column>: <what>" (JSON's as its parser words it).  A TOML date or time
// becomes an object that no key accepts, so that it is reported as the
// wrong type.
ManifestDocument ReadManifestDocument(const fs::path &path);

// Every fault of one manifest, each a line "<file>[:<line>:<column>]:
// <what>", in the order found.
struct ManifestFaults {
  std::vector<std::string> lines;
  int status = kExitFailed;  // kExitUsage when every fault is a file that cannot be read

  // Runs `read`, keeping its ToolError (if any) as a fault.
  template <typename Read>
  void Collect(Read read) {
    try {
      read();
    } catch (const ToolError &e) {
      Add(e.what(), e.status);
    }
  }
  void Add(const std::string &line, int lineStatus = kExitFailed);
  // One ToolError for all of them, a line each in the order of the file
  // where their places are known, every line after the first with the
  // "tarn: " that main() puts before the first; nothing when there are none.
  void ThrowIfAny() const;
};

// Text from a manifest as messages show it: invalid UTF-8 as "\xHH" and
// control characters (a NUL above all) as "\u00HH".
std::string ShownText(const std::string &text);

// The known key nearest to `key` by edit distance (letters added, dropped,
// changed or swapped), or "" when none is near enough to be a misspelling.
std::string NearestKey(const std::string &key, const std::vector<std::string> &known);

}  // namespace tarn

#endif
