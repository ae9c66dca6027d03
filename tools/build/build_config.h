// build_config.h - everything `tarn build` needs to know, from a manifest
// and from the command line.
#ifndef TARN_TOOLS_BUILD_CONFIG_H
#define TARN_TOOLS_BUILD_CONFIG_H

#include <array>
#include <optional>

#include "tools/build/compress.h"
#include "tools/build/lzma_encode.h"
#include "tools/payloads.h"
#include "tools/pe/stub_resources.h"

namespace tarn {

struct PayloadSpec {
  fs::path file;
  std::string name;  // its name under the target folder, "\" between folders
};

// A folder the install adds to the Path: under the target ("." the target
// itself), "\" between folders; where it was given, for messages.
struct PathEntrySpec {
  std::string folder;
  std::string origin;  // "m.toml:4:10: \"path[1]\"" or "--path-entry bin"
};

// A registry value the sample runtime writes, from the manifest's
// "registry" list (tools/build/registry.h).
struct RegistryEntry {
  std::string origin;                // where the manifest gives it, for messages
  std::string key;                   // as given: "HKLM\\..." or below the scope's root
  std::string name;                  // "": the key's default value
  std::string type;                  // string, expand, dword, qword or multi
  std::vector<std::string> strings;  // string and expand: one; multi: each
  uint64_t number = 0;               // dword, qword
};

// A file type the sample runtime registers, from the manifest's
// "file_types" list; empty fields take their defaults.
struct FileTypeEntry {
  std::string origin;
  std::string extension, progId, description, command, icon;
};

// A shortcut the sample runtime creates (tools/build/shortcuts.h).
struct ShortcutSpec {
  std::string name;    // the .lnk's name, without ".lnk"
  std::string target;  // a file the package installs, under the target folder
  std::string arguments, description;
  std::optional<std::string> icon;           // a file the package installs; none: the target's
  std::optional<std::string> workingFolder;  // under the target folder; none: the target's folder
  int32_t iconIndex = 0;
  std::string place = "start_menu";  // or "desktop"
  std::string origin;  // the manifest entry ("m.toml:4:3: \"shortcuts[0]\"") or the option, for messages
};

struct BuildConfig {
  fs::path output;
  std::optional<fs::path> stub;

  // The flags word: the stub's own settings, and the runtime's bits.
  uint32_t windowMode = 0;
  bool caption = false;
  bool framed = false;
  bool noGradient = false;
  bool countedBytes = false;
  bool noSplash = false;
  uint32_t runtimeBits = 0;

  std::array<int16_t, TARN_GRADIENT_VALUES> gradient{};
  std::array<uint8_t, TARN_EXTRA_BYTES> extra{};
  // Only the runtime's entries (TARN_SIZE_RUNTIME_FIRST to _LAST) are set.
  std::array<std::optional<uint32_t>, TARN_SIZE_ENTRIES> sizes;
  uint8_t charSet = 0;
  uint8_t pointSize = 0;
  std::string face, title, message;

  std::optional<fs::path> splash;
  std::array<uint8_t, 3> splashBackground{};  // transparent pixels are composed over it
  unsigned splashColours = 0;                 // quantise the splash to this many; 0: exact
  std::optional<fs::path> script;  // given as is
  std::optional<fs::path> runtime;

  // The sample runtime's script, written when payloads are listed and no
  // script is given.
  std::optional<std::string> target;
  std::vector<PayloadSpec> payloads;
  std::vector<std::string> folders;  // empty folders to create under the target, "\" between folders
  std::vector<PathEntrySpec> pathEntries;  // folders the install adds to the Path (tools/build/path_entries.h)
  std::vector<ShortcutSpec> shortcuts;
  bool noPayloads = false;  // a script without payloads is intended
  std::vector<RegistryEntry> registry;   // values written and taken back (a product's)
  std::vector<FileTypeEntry> fileTypes;  // file types registered and taken back (a product's)
  std::optional<uint32_t> restart;
  std::optional<std::string> command;
  bool commandWhenSilent = false;  // the command runs under /S as well
  bool restartWhenSilent = false;  // the restart holds under /S as well
  std::optional<uint32_t> exitCode;
  std::optional<uint32_t> pauseMs;
  // The author's wording of the runtime's texts (runtime/texts.h), each for
  // one language: its code, the text's name and the wording as written.
  struct AuthorText {
    std::string language, name, text;
  };
  std::vector<AuthorText> texts;
  // The product Windows knows (tools/build/product.h): registration, the
  // uninstaller, upgrades; none without a product id.
  std::optional<std::string> productId;
  std::optional<std::string> scope;            // "user" or "machine" (the default)
  bool uninstall = true;                       // off: a plain extraction
  std::optional<std::string> uninstallerName;  // default uninstall.exe
  bool uninstallerPackage = false;             // this build makes the uninstaller itself
  bool allowDowngrade = false;                 // may install over a newer version
  std::optional<std::string> sign;             // the signing command, "... {in} ... {out}"
  std::optional<std::string> levelFromScope;   // why the product's scope chose the level

  // The stub's resources in the package: the manifest's execution level
  // (none given: chosen from the target), the author's version block and
  // icon (none given: the stub's own icon, no version block).
  std::optional<std::string> executionLevel;
  VersionFields version;
  std::optional<fs::path> icon;

  CompressionSettings compression;
  std::optional<Codec> codec;  // of the payloads; none: lzma when the runtime decodes it
  PackSettings pack;     // groups, pieces, shared contents (the sample runtime's script only)
  bool solidGiven = false, pieceGiven = false;  // else the codec's own bounds
  unsigned jobs = 0;     // compressing threads; 0: one per core
  uint64_t split = 0;  // 0: one file
  bool lengthCheck = true;
  bool allowAnyRuntime = false;
  bool quiet = false;
  bool verbose = false;            // list every member as it is written
  std::vector<std::string> notes;  // what reading the settings left out, for the author

  uint32_t FlagsWord() const;
};

}  // namespace tarn

#endif
