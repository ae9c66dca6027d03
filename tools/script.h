// script.h - the sample runtime's script: a text file of lines
//   tarn-script 1
//   target <folder>
//   file <stored length> <name>        a member that holds one file
//   piece <stored length>              a member that continues that file
//   group <stored length>              a solid member holding several files:
//   in <decoded length> <name>         ... each, in order
//   same <output> <name>               a copy of an earlier output
//   like <output>                      the next file's (or in's) bytes are
//                                      added to those of an earlier output
//   lzma <decoded length> <crc>        the next member is an LZMA stream
//   volume <base> <file name>          one per continuation volume
//   volume-id <number> <length> <crc>  one per continuation volume: its
//                                      length and the CRC-32 of its head
//   restart <code> / command <line> / exit <code> / pause <ms>   optional
//   command-when-silent                optional: the command runs under /S too
//   folder <name> / path <folder>      an empty folder; a folder for the Path
//   registry / file-type <fields>      registry values and file types, tab-separated
//   shortcut <place> <icon index> <name>TAB<target>TAB...   a shortcut to make
// written by `tarn build` and read back, with the runtime's own reader,
// checker and plan (script/script.h), by build, inspect, verify and extract.
#ifndef TARN_TOOLS_SCRIPT_H
#define TARN_TOOLS_SCRIPT_H

#include <optional>

#include "script/script.h"
#include "tools/build/build_config.h"
#include "tools/base/common.h"

namespace tarn {

struct RuntimeScript {
  // One member or output line, in script order.
  struct Lzma {
    uint32_t decoded = 0;
    uint32_t crc = 0;
  };
  struct File {
    uint32_t number = 0;  // stored length (file, piece, group), decoded length
                          // (in), or the 1-based output it copies (same)
    std::string name;     // relative to the target folder, "\" between folders
                          // (empty for piece and group)
    ScriptLineKind kind = LINE_FILE;
    // file and in: the 1-based earlier output whose bytes the decoded ones
    // are added to, byte by byte modulo 256 ("like"), when there is one
    std::optional<uint32_t> like;
    // file, piece and group: an LZMA stream in stored blocks ("lzma"), with
    // the length and CRC-32 of what it decodes to
    std::optional<Lzma> lzma = std::nullopt;
    bool Member() const { return IsMemberLine(kind); }
    bool Output() const { return IsOutputLine(kind); }
  };
  struct VolumeEntry {
    uint32_t base = 0;
    std::string name;
  };
  // What the runtime checks a continuation volume by before it uses it.
  struct VolumeIdEntry {
    uint32_t number = 0;  // 2 for NAME.w02, ...
    uint32_t length = 0;
    uint32_t crc = 0;     // CRC-32 of its first TARN_VOLUME_ID_BYTES
  };
  // An output as the plan has it (ScriptOutput in script/script.h).
  struct Output {
    std::string name;
    ScriptLineKind kind = LINE_FILE;  // LINE_FILE, LINE_IN or LINE_SAME
    uint32_t step = 0;                // the step (0-based) that writes it
    uint32_t length = 0;              // in: its bytes in the group's stream
    uint32_t copies = 0;              // same: the output it copies, from 1
    uint32_t like = 0;                // file, in: the output its bytes are added to, 0 none
    uint32_t origin = 0;              // the decoded output whose bytes it has, from 1
    uint32_t likeOrigin = 0;          // the origin of `like`, 0 none
  };
  std::string target;
  std::vector<File> files;
  // The plan: members and copies, and the outputs, in script order.
  std::vector<ScriptStep> steps;
  std::vector<Output> outputs;
  std::vector<VolumeEntry> volumes;
  std::vector<VolumeIdEntry> volumeIds;  // none, or one per volume
  std::vector<std::string> folders;      // "folder" lines: empty folders under the target
  std::vector<std::string> paths;        // "path" lines: folders under the target ("." itself) for the Path
  std::vector<std::string> registry;     // "registry" lines' values: root, key, name, type, value
  std::vector<std::string> fileTypes;    // "file-type" lines' values: extension, ProgID, ...
  std::optional<uint32_t> restart;
  std::optional<std::string> command;
  std::optional<uint32_t> exitCode;
  std::optional<uint32_t> pauseMs;
  bool commandWhenSilent = false;
  bool restartWhenSilent = false;
  // "text" lines: the author's wording of a runtime text in one language,
  // its value escaped as the line has it (ScriptTextValue).
  struct TextEntry {
    std::string language, name, value;
  };
  std::vector<TextEntry> texts;
  // The product, when the package registers itself (productId set).
  struct Product {
    std::string id;
    bool userScope = false;
    std::string displayName, displayVersion, publisher;  // the last two may be empty
    std::string uninstaller;                             // empty: none
    bool uninstall = false;  // the package is the uninstaller ("uninstall" line)
    bool allowDowngrade = false;
  };
  std::optional<Product> product;
  // "shortcut" lines (ScriptShortcut in script/script.h): paths under the
  // target folder, "\" between folders
  struct Shortcut {
    bool desktop = false;  // else the Start menu
    int32_t iconIndex = 0;
    std::string name, target, arguments;
    std::string workingFolder;  // "": the target's folder; ".": the target folder
    std::string icon;           // "": the target's own
    std::string description;
  };
  std::vector<Shortcut> shortcuts;
};

// A text as a "text" line's value holds it: "\\" for a backslash, "\n"
// for a line break and "\t" for a tab ("\r" before a line break dropped).
std::string ScriptTextValue(const std::string &text);
// Why the sample runtime would refuse a "text" line of these fields, as one
// clause, or "".
std::string ScriptTextProblem(const std::string &language, const std::string &name, const std::string &value);

// The script's text; volume bases and volume-id lengths are written with at
// least `baseDigits` digits (leading zeros) and CRCs always with 8, which
// keeps the text's length independent of their values.
std::string WriteScript(const RuntimeScript &script, int baseDigits = 0);

// The sample runtime's verdict on a script: nothing when it is not in the
// runtime's format (its first line is not TARN_SCRIPT_MAGIC), "" when the
// runtime takes it, else the line and the reason it refuses it.
std::optional<std::string> SampleScriptRefusal(const std::string &text);

// Reads a script as the sample runtime does (up to its first NUL).  Returns
// nothing when the text is not a sample runtime script (its first line is
// not TARN_SCRIPT_MAGIC); throws a ToolError (prefixed with `name`) naming
// the line and the reason when the runtime would refuse it.
std::optional<RuntimeScript> ParseScript(const std::string &text, const std::string &name);

// The checker's verdict on the script a build of `config` writes (its
// target, payload names, follow-up command, codes, pause and first
// volume's name `volume`, "" for none), before anything is read: the
// lengths are not known yet and stand as 0.  Throws a usage ToolError
// naming the line and the reason when the sample runtime would refuse it.
void CheckScriptToWrite(const BuildConfig &config, const std::string &volume);

// Why the sample runtime would refuse `name` as a payload name (folders
// allowed) or a volume's file name (no folders), or "" when it takes it
// (CheckScriptName in script/script.h has the rules).
std::string ScriptNameProblem(const std::string &name, bool allowFolders);

// Why payloads of these names cannot all be installed side by side, or ""
// when they can: one name is a folder of another ("a" and "a\b"), and no
// file system holds a file and a folder of one name.  Names are compared as
// Windows compares them: "\" and "/" alike, empty and "." parts dropped,
// letters in either case (WindowsNameKey).
std::string FolderClashProblem(const std::vector<std::string> &names);

// The script name as the sample runtime reads it: "\" between folders.
std::string ScriptName(const std::string &name);

}  // namespace tarn

#endif
