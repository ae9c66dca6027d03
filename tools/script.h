// script.h - the sample runtime's script: a text file of lines
//   tarn-script 1
//   target <folder>
//   file <stored length> <name>        one per payload member, in order
//   volume <base> <file name>          one per continuation volume
//   restart <code> / command <line> / exit <code>   optional
// written by `tarn build` and read back by verify and extract.
#ifndef TARN_TOOLS_SCRIPT_H
#define TARN_TOOLS_SCRIPT_H

#include <optional>

#include "tools/common.h"

namespace tarn {

struct RuntimeScript {
  struct File {
    uint32_t stored = 0;
    std::string name;  // relative to the target folder, "\" between folders
  };
  struct VolumeEntry {
    uint32_t base = 0;
    std::string name;
  };
  std::string target;
  std::vector<File> files;
  std::vector<VolumeEntry> volumes;
  std::optional<uint32_t> restart;
  std::optional<std::string> command;
  std::optional<uint32_t> exitCode;
  std::optional<uint32_t> pauseMs;
};

// The script's text; volume bases are written with at least `baseDigits`
// digits (leading zeros), which keeps the text's length independent of
// their values.
std::string WriteScript(const RuntimeScript &script, int baseDigits = 0);

// Reads a script.  Returns nothing when the text is not a sample runtime
// script (its first line is not "tarn-script 1"); throws a ToolError
// (prefixed with `name`) for a malformed line of one that is.
std::optional<RuntimeScript> ParseScript(const std::string &text, const std::string &name);

// Why the sample runtime would refuse `name` as a payload name (folders
// allowed) or a volume's file name (no folders), or "" when it takes it.
// It joins names to its target folder and keeps them inside it: no ":" or
// other character Windows refuses, no control character, no leading or
// doubled separator, no "." or ".." component, no component ending in a
// dot or blank, no device name such as NUL or COM1.
std::string ScriptNameProblem(const std::string &name, bool allowFolders);

// Why payloads of these names cannot all be installed side by side, or ""
// when they can: one name is a folder of another ("a" and "a\b"), and no
// file system holds a file and a folder of one name.  Names are compared as
// Windows compares them: "\" and "/" alike, empty and "." parts dropped,
// ASCII letters in either case.
std::string FolderClashProblem(const std::vector<std::string> &names);

// The longest path the sample runtime builds (MAX_PATH with its NUL).
constexpr size_t kRuntimePathSize = 260;

}  // namespace tarn

#endif
