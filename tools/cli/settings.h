// settings.h - the one table of `tarn build`'s settings.  Each row names a
// setting once: its manifest key, its option, its kind and range, its
// default and help, and where its value lands in BuildConfig.  The options
// (build_command.cpp), the manifest reader (manifest.cpp) and the help are
// all made from the table; a new setting is a new row in settings.cpp.
#ifndef TARN_TOOLS_SETTINGS_H
#define TARN_TOOLS_SETTINGS_H

#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>
#include <vector>

#include "tools/build/build_config.h"

namespace tarn {

struct ManifestDocument;

// Reads the values of one manifest, each named by its key in messages (and
// by its line and column, where the format tells them).
struct ManifestReader {
  std::string name;  // the manifest, for messages
  fs::path folder;   // relative paths start here
  const ManifestDocument *pDocument = nullptr;  // where its keys stand
  std::vector<std::string> allKeys;             // every key the table knows, "a.b"

  // "m.toml:3:5" where the key's place is known, else the manifest's name.
  std::string At(const std::string &key) const;
  ToolError Bad(const std::string &key, const std::string &what, int status = kExitFailed) const;
  // Only known keys: a misspelt key would otherwise be silently ignored.
  // All unknown keys of the object are reported at once, each with the
  // known key nearest to it.
  void OnlyKeys(const nlohmann::json &object, const std::string &where,
                const std::set<std::string> &known) const;
  // An integer, or a string of one ("0x" for hex), from lo to hi.
  int64_t Integer(const nlohmann::json &v, const std::string &key, int64_t lo, int64_t hi) const;
  bool Boolean(const nlohmann::json &v, const std::string &key) const;
  std::string String(const nlohmann::json &v, const std::string &key) const;
  // A path from the manifest's folder; an input must exist.
  fs::path Path(const nlohmann::json &v, const std::string &key, bool input = true) const;
};

enum class SettingKind {
  Input,    // a file that must exist; FILE
  Output,   // a file to write; FILE
  Text,     // a string
  Integer,  // lo to hi, decimal or with 0x in hexadecimal
  Flag,     // on or off; the option takes no value
  Choice,   // one of `choices`
  Custom    // its own shape: FromOption, FromManifest
};

// One value as a source gave it.
struct SettingValue {
  std::string text;    // Text, Choice
  int64_t number = 0;  // Integer
  bool on = false;     // Flag
  fs::path path;       // Input, Output (a manifest's from its folder)
};

struct BuildSetting {
  const char *manifestKey;  // "font.charset" (one level of nesting at most); null: options only
  const char *option;       // CLI11 names, "-o,--output"; null: manifest only
  SettingKind kind;
  std::string help;                   // the option's help, without range, default or manifest key
  int64_t lo = 0, hi = 0;             // Integer: the range, the same from both sources
  std::string defaultText = "";  // shown in the help; empty: none
  std::vector<std::string> choices = {};  // Choice
  bool invertedOption = false;            // Flag: the option turns the setting off
  bool repeatable = false;                // Custom: every use of the option counts
  char delimiter = 0;                     // Custom: the option's value split here (CLI11)
  const char *typeName = nullptr;         // Custom: the option's value in the help

  // Where a value lands (all kinds but Custom).
  void (*Set)(BuildConfig &, const SettingValue &) = nullptr;
  // Why a value of the right kind cannot be used ("is \"1.4.0-beta\", which is not a
  // version ..."), or "": checked as the manifest is read, so that the fault
  // is reported at its key's place with the others, and for the option.
  std::string (*Problem)(const SettingValue &) = nullptr;
  // Custom: the option's values (every use when repeatable; else the last
  // use, split at the delimiter when there is one), and the manifest's value.
  void (*FromOption)(BuildConfig &, const std::vector<std::string> &) = nullptr;
  void (*FromManifest)(BuildConfig &, const nlohmann::json &, const ManifestReader &) = nullptr;

  // The help as shown: help, range, default and manifest key.
  std::string FullHelp() const;
};

// Every setting of `tarn build`, in the order of the help.
const std::vector<BuildSetting> &BuildSettings();

// A number from an option: decimal or 0x hex, from lo to hi, or a usage
// error naming the option.
int64_t OptionNumber(const std::string &text, const std::string &option, int64_t lo, int64_t hi);

}  // namespace tarn

#endif
