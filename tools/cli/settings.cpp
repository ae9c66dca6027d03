// settings.cpp - the rows of `tarn build`'s settings table, and the few
// settings whose values have a shape of their own (payloads, gradient,
// extra bytes, size entries).
#include "tools/cli/settings.h"

#include "runtime/texts.h"
#include "script/script.h"

#include "tools/build/path_entries.h"
#include "tools/build/payload_files.h"

#include <nlohmann/json.hpp>

#include "tools/build/build.h"
#include "tools/cli/manifest_document.h"
#include "tools/cli/registry_settings.h"
#include "tools/pe/stub_resources.h"
#include "tools/script.h"

namespace tarn {
namespace {

using nlohmann::json;

// Sixteen hex digits as the eight extra bytes; false when they are not.
bool ParseExtraHex(const std::string &hex, std::array<uint8_t, TARN_EXTRA_BYTES> &out) {
  // Length and digits are both settled before anything is written, so a refused string leaves
  // `out` untouched and std::stoi below cannot throw.
  if (hex.size() != 2 * TARN_EXTRA_BYTES ||
      hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
    return false;
  // Two digits make one byte, in the order written: "0A1B..." gives out[0] = 0x0A and out[1] =
  // 0x1B.
  for (uint32_t i = 0; i < TARN_EXTRA_BYTES; ++i)
    out[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return true;
}

// What a build is without settings: the defaults the help shows.
const BuildConfig kDefaults;

// The size entries the runtime owns; the others are worked out by the build.
constexpr int64_t kFirstRuntimeSize = TARN_SIZE_RUNTIME_FIRST;
// Both bounds are inclusive. The option, the manifest reader and the help text all take them from
// here, so the three agree on which entries may be set.
constexpr int64_t kLastRuntimeSize = TARN_SIZE_RUNTIME_LAST;

// Each entry a file, a folder or a pattern (payload_files.h).  A list given
// as options replaces the manifest's, as every option does.
void PayloadsFromOption(BuildConfig &c, const std::vector<std::string> &values) {
  // Because the lists are cleared on entry, this has to be called once with the values of all
  // --payload options together; a call for each option would keep just the last one. noPayloads
  // goes back to false so that a manifest's empty list does not outlive the payloads given here.
  c.payloads.clear();
  c.folders.clear();
  c.noPayloads = false;
  for (const std::string &p : values) {
    // The first '=' divides the entry: "a.txt=b=c" is the pattern a.txt with the name b=c. A
    // pattern that itself holds '=' therefore has to come from the manifest.
    size_t eq = p.find('=');
    PayloadPattern entry;
    entry.pattern = p.substr(0, eq);
    // The test matters because npos + 1 wraps to 0: without it an entry with no '=' would get its
    // whole text as its name.
    if (eq != std::string::npos) entry.name = p.substr(eq + 1);
    entry.origin = "--payload " + p;
    // One entry can yield several payloads, appended in the order returned. Notes and folders
    // gather in the config across all entries. Nothing is collected here, so a ToolError ends the
    // reading at the first bad entry, unlike in PayloadsFromManifest.
    for (PayloadSpec &payload : ExpandPayloadEntry(entry, &c.notes, &c.folders))
      c.payloads.push_back(std::move(payload));
  }
}

// The same from the manifest's folder; an explicit empty list means a
// package without payloads.
void PayloadsFromManifest(BuildConfig &c, const json &v, const ManifestReader &r) {
  if (!v.is_array()) throw r.Bad("payloads", "must be an array");
  c.payloads.clear();
  c.folders.clear();
  // An empty array and an absent key differ: with no "payloads" key there is no list to read here,
  // while [] records that no payload is wanted.
  c.noPayloads = v.empty();
  // Each entry on its own, so that every missing file is reported at once.
  ManifestFaults faults;
  for (size_t i = 0; i < v.size(); ++i) {
    // Collect runs the lambda at once, so capturing i and the config by reference is sound. It
    // catches ToolError and nothing else; another exception still leaves the function.
    faults.Collect([&] {
      std::string key = "payloads[" + std::to_string(i) + "]";
      PayloadPattern entry;
      // The manifest's folder becomes the base for a relative pattern. PayloadsFromOption leaves
      // the base at its default.
      entry.base = r.folder;
      entry.origin = r.At(key) + ": \"" + key + "\"";
      // A plain string is short for an object with just "file": "a.txt" and { "file": "a.txt" }
      // give the same pattern. The object form is the one that can carry a name.
      if (v[i].is_string()) {
        entry.pattern = r.String(v[i], key);
      } else {
        if (!v[i].is_object()) throw r.Bad(key, "must be a file name (a string) or an object");
        r.OnlyKeys(v[i], key, {"file", "name"});
        if (!v[i].contains("file")) throw r.Bad(key, "needs a \"file\"");
        entry.pattern = r.String(v[i]["file"], key + ".file");
        if (v[i].contains("name")) entry.name = r.String(v[i]["name"], key + ".name");
      }
      for (PayloadSpec &p : ExpandPayloadEntry(entry, &c.notes, &c.folders)) c.payloads.push_back(std::move(p));
    });
  }
  faults.ThrowIfAny();
}

// Folders the install adds to the Path, each where it was given.  A list
// given as options replaces the manifest's.
void PathEntriesFromOption(BuildConfig &c, const std::vector<std::string> &values) {
  // As with payloads, clearing first means that all values have to arrive in one call. Each folder
  // keeps its option text as origin, where the manifest's reader stores a file position.
  c.pathEntries.clear();
  for (const std::string &folder : values) c.pathEntries.push_back({folder, "--path-entry " + folder});
}

void PathEntriesFromManifest(BuildConfig &c, const json &v, const ManifestReader &r) {
  if (!v.is_array()) throw r.Bad("path", "must be an array of folders under the install folder, such as [\"bin\"]");
  c.pathEntries.clear();
  ManifestFaults faults;
  for (size_t i = 0; i < v.size(); ++i) {
    faults.Collect([&] {
      std::string key = "path[" + std::to_string(i) + "]";
      std::string folder = r.String(v[i], key);
      // An empty reason means the folder is accepted. Otherwise the reason continues the sentence
      // begun in the message, so PathEntryProblem has to word it to follow "which".
      std::string why = PathEntryProblem(folder);
      if (!why.empty()) throw r.Bad(key, "is \"" + ShownText(folder) + "\", which " + why);
      c.pathEntries.push_back({folder, r.At(key) + ": \"" + key + "\""});
    });
  }
  faults.ThrowIfAny();
}

// The author's wording of the runtime's texts: "texts": {"de":
// {"cancel_question": "..."}}, each checked as the runtime checks its line.
void TextsFromManifest(BuildConfig &c, const json &v, const ManifestReader &r) {
  // The valid languages and names are read from the runtime's own tables, so a text added there is
  // accepted here without a second list to keep in step.
  std::vector<std::string> languages, names;
  for (uint32_t i = 0; i < TEXT_LANGUAGE_COUNT; ++i) languages.push_back(NthText(kTextLanguageCodes, i));
  for (uint32_t i = 0; i < TEXT_COUNT; ++i) names.push_back(NthText(kTextNames, i));
  if (!v.is_object())
    throw r.Bad("texts", "must be a table of languages, each a table of texts by name (texts.de.cancel = \"...\")");
  c.texts.clear();
  ManifestFaults faults;
  // nlohmann's default object iterates in key order, not file order. That does not disturb the
  // report, since ThrowIfAny puts lines with known places in the order of the file.
  for (const auto &[language, texts] : v.items()) {
    // The init-captures give the lambda its own references to the structured bindings, which C++17
    // does not let a lambda capture by plain name.
    faults.Collect([&, &language = language, &texts = texts] {
      const std::string key = "texts." + language;
      if (std::find(languages.begin(), languages.end(), language) == languages.end()) {
        std::string list;
        for (const std::string &code : languages) list += (list.empty() ? "" : ", ") + code;
        throw r.Bad(key, "names no language of the runtime's texts (" + list + ")");
      }
      if (!texts.is_object()) throw r.Bad(key, "must be a table of texts by name");
      for (const auto &[name, value] : texts.items()) {
        // The inner Collect adds to the same list as the outer one. A bad text is caught here and
        // the loop goes on to the next text of that language; the outer Collect is left with
        // faults of the language itself, such as an unknown code.
        faults.Collect([&, &name = name, &value = value] {
          const std::string at = key + "." + name;
          // The value's type is tested before the name is looked up, so an unknown name with a
          // number as its value is reported for the number.
          std::string text = r.String(value, at);
          if (std::find(names.begin(), names.end(), name) == names.end()) {
            std::string near = NearestKey(name, names);
            throw r.Bad(at, "names none of the runtime's texts (tools/README.md lists them)" +
                                (near.empty() ? std::string() : "; did you mean \"" + near + "\"?"));
          }
          if (text.empty()) throw r.Bad(at, "is empty");
          // The check sees the text as ScriptTextValue renders it, but the text stored below is
          // the one from the manifest. Whoever writes it to a script has to apply the same
          // conversion, or the check says nothing about the line written.
          std::string problem = ScriptTextProblem(language, name, ScriptTextValue(text));
          if (!problem.empty()) throw r.Bad(at, problem);
          c.texts.push_back({language, name, text});
        });
      }
    });
  }
  faults.ThrowIfAny();
}

// NAME=TARGET[,ARGUMENTS] each: a Start-menu shortcut; a list given as
// options replaces the manifest's.
void ShortcutsFromOption(BuildConfig &c, const std::vector<std::string> &values) {
  c.shortcuts.clear();
  for (const std::string &v : values) {
    // The first '=' ends the name, so a target or its arguments may contain more of them. Refused
    // are "App" (no '='), "=app.exe" (no name) and "App=" (nothing after it).
    size_t eq = v.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == v.size())
      throw ToolError("--shortcut needs NAME=TARGET[,ARGUMENTS], not \"" + v + "\"", kExitUsage);
    ShortcutSpec s;
    s.name = v.substr(0, eq);
    // The search starts after the '=', so a comma in the name does not count. In "My
    // App=app.exe,/a,/b" the '=' is at 6 and the comma at 14, which gives a target of 14 - 6 - 1 =
    // 7 characters, "app.exe", and the arguments "/a,/b". A target with a comma needs the
    // manifest's form.
    size_t comma = v.find(',', eq + 1);
    s.target = v.substr(eq + 1, comma == std::string::npos ? std::string::npos : comma - eq - 1);
    if (comma != std::string::npos) s.arguments = v.substr(comma + 1);
    s.origin = "--shortcut " + v;
    c.shortcuts.push_back(std::move(s));
  }
}

// The manifest's list of shortcut objects; every entry's faults at once.
void ShortcutsFromManifest(BuildConfig &c, const json &v, const ManifestReader &r) {
  if (!v.is_array()) throw r.Bad("shortcuts", "must be an array of shortcuts ({ name, target, ... })");
  c.shortcuts.clear();
  ManifestFaults faults;
  for (size_t i = 0; i < v.size(); ++i) {
    faults.Collect([&] {
      std::string key = "shortcuts[" + std::to_string(i) + "]";
      const json &e = v[i];
      if (!e.is_object()) throw r.Bad(key, "must be an object: { name, target, ... }");
      r.OnlyKeys(e, key,
                 {"name", "target", "arguments", "icon", "icon_index", "working_folder", "description", "place"});
      // Both required keys are tested before e["name"] and e["target"] are read, since a const
      // json object must not be indexed with a missing key. With both absent, the message names
      // just "name".
      for (const char *needed : {"name", "target"})
        if (!e.contains(needed)) throw r.Bad(key, std::string("needs a \"") + needed + "\"");
      ShortcutSpec s;
      s.origin = r.At(key) + ": \"" + key + "\"";
      s.name = r.String(e["name"], key + ".name");
      s.target = r.String(e["target"], key + ".target");
      // From here on an absent key leaves the field at ShortcutSpec's own default.
      if (e.contains("arguments")) s.arguments = r.String(e["arguments"], key + ".arguments");
      if (e.contains("description")) s.description = r.String(e["description"], key + ".description");
      if (e.contains("icon")) s.icon = r.String(e["icon"], key + ".icon");
      if (e.contains("working_folder")) s.workingFolder = r.String(e["working_folder"], key + ".working_folder");
      // Negative indexes are allowed. The bounds are those of int32_t, so the cast cannot change
      // the number.
      if (e.contains("icon_index"))
        s.iconIndex = int32_t(r.Integer(e["icon_index"], key + ".icon_index", INT32_MIN, INT32_MAX));
      if (e.contains("place")) {
        s.place = r.String(e["place"], key + ".place");
        if (s.place != "start_menu" && s.place != "desktop")
          throw r.Bad(key + ".place", "is \"" + ShownText(s.place) + "\"; a shortcut's place is start_menu or desktop");
      }
      // Reached when no check above has thrown, so a shortcut with any fault stays out of the list
      // while the later ones are still read.
      c.shortcuts.push_back(std::move(s));
    });
  }
  faults.ThrowIfAny();
}

void SplashBackgroundFromOption(BuildConfig &c, const std::vector<std::string> &values) {
  // The row in MakeTable sets ',' as its delimiter, so "255,128,0" is to arrive as three values.
  // The count is tested before the loop indexes them.
  if (values.size() != 3)
    throw ToolError("--splash-background needs three numbers 0 to 255: R,G,B", kExitUsage);
  for (int i = 0; i < 3; ++i)
    c.splashBackground[i] = uint8_t(OptionNumber(values[i], "--splash-background", 0, 255));
}

void SplashBackgroundFromManifest(BuildConfig &c, const json &v, const ManifestReader &r) {
  // The length is part of the shape test because the loop below reads exactly three elements. A
  // bad element is named by its own index, such as splash_background[1].
  if (!v.is_array() || v.size() != 3)
    throw r.Bad("splash_background", "must be an array of three integers 0 to 255 (red, green, blue)");
  for (int i = 0; i < 3; ++i)
    c.splashBackground[i] =
        uint8_t(r.Integer(v[i], "splash_background[" + std::to_string(i) + "]", 0, 255));
}

void GradientFromOption(BuildConfig &c, const std::vector<std::string> &values) {
  // The count comes from the array in the config, so the loop cannot run past either side. The
  // first three numbers are the start colour, the last three the change.
  if (values.size() != c.gradient.size())
    throw ToolError("--gradient needs six numbers: R,G,B,DR,DG,DB", kExitUsage);
  // The range is that of int16_t, so the cast keeps the value; negative numbers are needed for a
  // colour that falls.
  for (size_t i = 0; i < c.gradient.size(); ++i)
    c.gradient[i] = int16_t(OptionNumber(values[i], "--gradient", INT16_MIN, INT16_MAX));
}

void GradientFromManifest(BuildConfig &c, const json &g, const ManifestReader &r) {
  r.OnlyKeys(g, "gradient", {"start", "change"});
  // Either part may be left out and then keeps the value it had, whereas the option needs all six
  // numbers. The pointer has to have room for three elements, which the two calls below provide.
  auto triple = [&](const char *part, int16_t *out) {
    std::string key = std::string("gradient.") + part;
    if (!g.contains(part)) return;
    const json &v = g[part];
    if (!v.is_array() || v.size() != 3) throw r.Bad(key, "must be an array of three integers");
    for (int i = 0; i < 3; ++i)
      out[i] = int16_t(r.Integer(v[i], key + "[" + std::to_string(i) + "]", INT16_MIN, INT16_MAX));
  };
  // The start fills elements 0 to 2 and the change 3 to 5, the same order as the option's
  // R,G,B,DR,DG,DB.
  triple("start", &c.gradient[0]);
  triple("change", &c.gradient[3]);
}

void ExtraFromOption(BuildConfig &c, const std::vector<std::string> &values) {
  // at() throws on an empty list, where operator[] would read past its end.
  if (!ParseExtraHex(values.at(0), c.extra))
    throw ToolError("--extra needs 16 hex digits (eight bytes)", kExitUsage);
}

void ExtraFromManifest(BuildConfig &c, const json &v, const ManifestReader &r) {
  const char *shape = "must be 16 hex digits or an array of 8 bytes";
  // The two forms are equal in effect: "0102030405060708" stores the same bytes as [1, 2, 3, 4, 5,
  // 6, 7, 8]. A string that fails is reported here and not tried as an array.
  if (v.is_string()) {
    if (!ParseExtraHex(v.get<std::string>(), c.extra)) throw r.Bad("extra", shape);
    return;
  }
  if (!v.is_array() || v.size() != TARN_EXTRA_BYTES) throw r.Bad("extra", shape);
  for (uint32_t i = 0; i < TARN_EXTRA_BYTES; ++i)
    c.extra[i] = uint8_t(r.Integer(v[i], "extra[" + std::to_string(i) + "]", 0, 255));
}

void SizesFromOption(BuildConfig &c, const std::vector<std::string> &values) {
  // The whole table is reset, so the values of all --size options have to come in one call.
  // SizesFromManifest does not reset it and changes just the entries it names.
  c.sizes = {};  // the manifest's entries are replaced, not added to
  for (const std::string &s : values) {
    size_t eq = s.find('=');
    // Exactly one '=' is allowed: the second search starts after the first hit and has to find
    // nothing.
    if (eq == std::string::npos || s.find('=', eq + 1) != std::string::npos)
      throw ToolError("--size needs INDEX=VALUE, not \"" + s + "\"", kExitUsage);
    // The range check is also what keeps the index inside c.sizes, so it has to come before the
    // cast to size_t, which would turn a negative number into a huge one.
    int64_t index = OptionNumber(s.substr(0, eq), "--size index (the runtime's entries)",
                                 kFirstRuntimeSize, kLastRuntimeSize);
    c.sizes[size_t(index)] =
        uint32_t(OptionNumber(s.substr(eq + 1), "--size value", 0, UINT32_MAX));
  }
}

void SizesFromManifest(BuildConfig &c, const json &v, const ManifestReader &r) {
  std::string range = std::to_string(kFirstRuntimeSize) + " to " + std::to_string(kLastRuntimeSize);
  if (!v.is_object())
    throw r.Bad("sizes", "must be an object of entries \"" + std::to_string(kFirstRuntimeSize) +
                             "\" to \"" + std::to_string(kLastRuntimeSize) + "\"");
  // Nothing is collected here: the first bad entry throws, and entries before it in key order have
  // already been written to the config.
  for (const auto &[key, value] : v.items()) {
    int64_t index;
    // JSON keys are strings, so the index is parsed from text. `index` has no value until
    // ParseInteger succeeds; the || order makes sure it is not read before that.
    if (!ParseInteger(key, index) || index < kFirstRuntimeSize || index > kLastRuntimeSize)
      throw r.Bad("sizes." + key, "is not an entry the runtime owns (" + range +
                                      "; the others are worked out by the build)");
    c.sizes[size_t(index)] = uint32_t(r.Integer(value, "sizes." + key, 0, UINT32_MAX));
  }
}

void SplitFromOption(BuildConfig &c, const std::vector<std::string> &values) {
  std::string why;
  // An empty result means the size was refused, with the reason in `why`. c.split is written after
  // that test, so a refused size leaves it as it was.
  std::optional<uint64_t> size = ParseVolumeSize(values.at(0), &why);
  if (!size) throw ToolError("--split: " + why, kExitUsage);
  c.split = *size;
}

// The version block's numbers: one to four, dotted.
std::string VersionProblem(const SettingValue &v) {
  // A Problem function returns "" to accept a value, or else the end of a sentence that begins
  // with the setting's name, hence the leading "is". The text goes through ShownText because it
  // may hold control characters.
  if (ParseVersionNumbers(v.text)) return "";
  return "is \"" + ShownText(v.text) +
         "\", which is not a version of one to four dotted numbers from 0 to 65535";
}

// The bits the stub acts on are set by their own names.
std::string RuntimeBitsProblem(const SettingValue &v) {
  // The row limits the number to 0 to UINT32_MAX, so the cast loses nothing.
  const uint32_t bits = uint32_t(v.number);
  if (!(bits & TARN_STUB_FLAG_BITS)) return "";
  // Both words are shown: the one given and the part of it that is refused. Dropping the second
  // from the first leaves a value that passes.
  return "is " + Hex32(bits) + ", which includes bits the stub acts on (" +
         Hex32(bits & TARN_STUB_FLAG_BITS) + "); set those by name";
}

void SplitFromManifest(BuildConfig &c, const json &v, const ManifestReader &r) {
  // Whatever is not a string goes to r.Integer, so the number 1048576 is a size in bytes, while
  // "1M" takes the path below.
  if (!v.is_string()) {
    c.split = uint64_t(r.Integer(v, "split", 0, UINT32_MAX));
    return;
  }
  std::string why;
  std::optional<uint64_t> size = ParseVolumeSize(r.String(v, "split"), &why);
  // The reason is expected to open with the refused text in quotes. Everything up to the closing
  // quote and its space is cut, because r.Bad names the key itself. The cut depends on how
  // ParseVolumeSize words its reasons, so the two have to change together.
  if (!size) throw r.Bad("split", why.substr(why.find("\" ") + 2));
  c.split = *size;
}

// A setter has to read the SettingValue member that goes with its row's kind: path for Output and
// Input, text for Text and Choice, on for Flag, number for Integer. SetFn is a plain function
// pointer, so the setters cannot capture anything and reach the build through their BuildConfig
// argument alone.
std::vector<BuildSetting> MakeTable() {
  using K = SettingKind;
  using SetFn = void (*)(BuildConfig &, const SettingValue &);
  // A setting of one of the plain kinds.
  auto row = [](K kind, const char *key, const char *option, std::string help, SetFn set) {
    // The braces fill BuildSetting's members by position, so the order key, option, kind, help has
    // to match its declaration; the scope, method, codec and level rows below rely on the same
    // order.
    BuildSetting s{key, option, kind, std::move(help)};
    s.Set = set;
    return s;
  };
  auto input = [&](const char *key, const char *option, std::string help, SetFn set) {
    return row(K::Input, key, option, std::move(help), set);
  };
  auto text = [&](const char *key, const char *option, std::string help, SetFn set) {
    return row(K::Text, key, option, std::move(help), set);
  };
  auto flag = [&](const char *key, const char *option, std::string help, SetFn set) {
    return row(K::Flag, key, option, std::move(help), set);
  };
  auto integer = [&](const char *key, const char *option, std::string help, int64_t lo, int64_t hi,
                     std::string defaultText, SetFn set) {
    BuildSetting s = row(K::Integer, key, option, std::move(help), set);
    // The setters narrow the number with plain casts, such as uint8_t for a range of 0 to 255.
    // Widening a row's range without changing its setter would silently cut values off.
    s.lo = lo;
    s.hi = hi;
    s.defaultText = std::move(defaultText);
    return s;
  };
  auto custom = [](const char *key, const char *option, std::string help, const char *typeName,
                   void (*fromOption)(BuildConfig &, const std::vector<std::string> &),
                   void (*fromManifest)(BuildConfig &, const json &, const ManifestReader &)) {
    // Custom rows leave Set alone and supply two readers of their own. A null option goes with a
    // null fromOption, as in the registry, file_types and texts rows, which can be set from the
    // manifest alone.
    BuildSetting s{key, option, K::Custom, std::move(help)};
    s.typeName = typeName;
    s.FromOption = fromOption;
    s.FromManifest = fromManifest;
    return s;
  };
  using V = const SettingValue &;
  std::vector<BuildSetting> t;

  // Files.
  t.push_back(row(K::Output, "output", "-o,--output", "the package to write",
                  [](BuildConfig &c, V v) { c.output = v.path; }));
  t.push_back(input("stub", "--stub",
                    "stub.exe (default: the one shipped with tarn: next to it,\n"
                    "in ../share/tarn/, or in its build tree)",
                    [](BuildConfig &c, V v) { c.stub = v.path; }));
  t.push_back(input("splash", "--splash",
                    "picture shown on the splash window: PNG, JPEG, GIF or BMP",
                    [](BuildConfig &c, V v) { c.splash = v.path; }));
  // Rows that need more than the helpers offer are built as a local, adjusted and then pushed;
  // push_back copies, so a change made after it would not reach the table.
  BuildSetting background =
      custom("splash_background", "--splash-background",
             "what transparent splash pixels are laid over", "R,G,B",
             SplashBackgroundFromOption, SplashBackgroundFromManifest);
  background.delimiter = ',';
  // Taken from kDefaults, so the help follows a change of the default colour in BuildConfig.
  background.defaultText = std::to_string(kDefaults.splashBackground[0]) + "," +
                           std::to_string(kDefaults.splashBackground[1]) + "," +
                           std::to_string(kDefaults.splashBackground[2]);
  t.push_back(background);
  t.push_back(integer("splash_colors", "--splash-colors",
                      "reduce the splash to a palette of at most this many colours", 2, 256,
                      "", [](BuildConfig &c, V v) { c.splashColours = unsigned(v.number); }));
  t.push_back(input("script", "--script",
                    "installation script, stored as is (one in the sample runtime's\n"
                    "format is refused when the runtime would refuse it)",
                    [](BuildConfig &c, V v) { c.script = v.path; }));
  t.push_back(input("runtime", "--runtime",
                    "installer runtime: a 32-bit DLL exporting OrcaMain\n"
                    "(default: the sample runtime.dll, found as the stub is)",
                    [](BuildConfig &c, V v) { c.runtime = v.path; }));

  // The sample runtime's script.
  BuildSetting payloads =
      custom("payloads", "--payload",
             "payload members for the sample runtime, in order: a file (NAME\n"
             "under the target folder, default its name), a folder's whole tree\n"
             "or the files a pattern (*, ?, **) matches (under NAME when given);\n"
             "replaces the manifest's payloads",
             "FILE[=NAME]", PayloadsFromOption, PayloadsFromManifest);
  // Lets the option be given several times. PayloadsFromOption takes all the values as one list,
  // in line with its clearing of the old one.
  payloads.repeatable = true;
  t.push_back(payloads);
  // A null key means there is no manifest setting for this row. Its setter and PayloadsFromOption
  // undo each other: this one empties the lists, that one sets noPayloads back to false, so
  // whichever runs last decides.
  t.push_back(flag(nullptr, "--no-payloads",
                   "a package that installs no file (the script only; the\n"
                   "manifest's \"payloads\": [] does the same); drops every payload",
                   [](BuildConfig &c, V v) {
                     c.payloads.clear();
                     c.folders.clear();
                     c.noPayloads = v.on;
                   }));
  // A product's registry values and file types: lists in the manifest only.
  t.push_back(custom("registry", nullptr, "registry values a product writes and takes back", nullptr, nullptr,
                     RegistryFromManifest));
  t.push_back(custom("file_types", nullptr, "file types a product registers and takes back", nullptr, nullptr,
                     FileTypesFromManifest));
  t.push_back(text("target", "--target", "target folder written into the sample runtime's script",
                   [](BuildConfig &c, V v) { c.target = v.text; }));
  // The range spans both the signed and the unsigned reading of a 32-bit word, and the cast folds
  // them together: -1 and 4294967295 both store 0xFFFFFFFF. The exit row below works the same way.
  t.push_back(integer("restart", "--restart", "restart code for the sample runtime's script",
                      INT32_MIN, UINT32_MAX, "",
                      [](BuildConfig &c, V v) { c.restart = uint32_t(v.number); }));
  t.push_back(flag("restart_when_silent", "--restart-when-silent",
                   "the sample runtime restarts (or logs off) after a silent (/S) install\n"
                   "as the restart code says; by default it asks first, and under /S\n"
                   "it leaves Windows alone and ends with 3010 (a restart is needed)",
                   [](BuildConfig &c, V v) { c.restartWhenSilent = v.on; }));
  t.push_back(
      text("command", "--command",
           "follow-up command (at most " + std::to_string(TARN_COMMAND_SIZE - 1) + " characters)",
           [](BuildConfig &c, V v) { c.command = v.text; }));
  t.push_back(flag("command_when_silent", "--command-when-silent",
                   "the sample runtime starts the follow-up command after a silent (/S)\n"
                   "install too (by default only after an interactive one)",
                   [](BuildConfig &c, V v) { c.commandWhenSilent = v.on; }));
  t.push_back(custom("texts", nullptr,
                     "the author's wording of the sample runtime's texts, per language",
                     "", nullptr, TextsFromManifest));
  t.push_back(integer("exit", "--exit", "exit code for the sample runtime's script", INT32_MIN,
                      UINT32_MAX, "0",
                      [](BuildConfig &c, V v) { c.exitCode = uint32_t(v.number); }));
  // The product Windows knows.
  t.push_back(text("product.id", "--product-id",
                   "the product's id across versions (letters, digits, . - _, at most 64):\n"
                   "the package registers itself with Windows and installs an uninstaller",
                   [](BuildConfig &c, V v) { c.productId = v.text; }));
  BuildSetting scope{"product.scope", "--scope", K::Choice,
                     "user: for the current user, without administrator rights\n"
                     "(default target %LOCALAPPDATA%\\Programs\\NAME, asInvoker); machine:\n"
                     "for all users (%ProgramFiles%\\NAME, requireAdministrator)"};
  // This text is for the help and puts nothing into the config: c.scope changes when the setter
  // runs, so code that reads it has to cope with a scope that was not given.
  scope.defaultText = "machine";
  scope.choices = {"user", "machine"};
  scope.Set = [](BuildConfig &c, V v) { c.scope = v.text; };
  t.push_back(scope);
  BuildSetting uninstall = flag("product.uninstall", "--no-uninstall",
                                "with a product id: no registration and no uninstaller (a plain extraction)",
                                [](BuildConfig &c, V v) { c.uninstall = v.on; });
  // The manifest key is worded positively and the option negatively. The setter stores v.on as the
  // state of the key, so --no-uninstall has to arrive as false, the same as "uninstall": false in
  // the manifest. Without this mark the option would switch on what it is named to switch off.
  uninstall.invertedOption = true;
  t.push_back(uninstall);
  t.push_back(flag("product.allow_downgrade", "--allow-downgrade",
                   "install over a newer registered version of the product (the\n"
                   "person who runs the package may also give /ALLOWDOWNGRADE)",
                   [](BuildConfig &c, V v) { c.allowDowngrade = v.on; }));
  t.push_back(text("product.uninstaller_name", "--uninstaller-name",
                   "the uninstaller's file name in the target folder (default uninstall.exe)",
                   [](BuildConfig &c, V v) { c.uninstallerName = v.text; }));
  BuildSetting pathEntries =
      custom("path", "--path-entry",
             "a folder under the install folder (\".\" the install folder itself)\n"
             "that the install adds to the user's or the machine's Path, by the\n"
             "product's scope, and the uninstaller takes back; needs --product-id;\n"
             "replaces the manifest's",
             "FOLDER", PathEntriesFromOption, PathEntriesFromManifest);
  // As with payloads, the reader clears the list first and expects all the folders together.
  pathEntries.repeatable = true;
  t.push_back(pathEntries);
  BuildSetting shortcuts =
      custom("shortcuts", "--shortcut",
             "a Start-menu shortcut NAME to TARGET (a file the package installs)\n"
             "with its ARGUMENTS; needs a product; replaces the manifest's shortcuts\n"
             "(which may also set icon, icon_index, working_folder, description\n"
             "and place: start_menu or desktop)",
             "NAME=TARGET[,ARGUMENTS]", ShortcutsFromOption, ShortcutsFromManifest);
  // Repeated options form one list that replaces the manifest's as a whole. A shortcut from the
  // manifest that sets an icon is not merged with an option of the same name.
  shortcuts.repeatable = true;
  t.push_back(shortcuts);
  t.push_back(integer("pause", "--pause",
                      "milliseconds the sample runtime keeps the screens up before installing", 0,
                      TARN_SCRIPT_PAUSE_LIMIT, "0",
                      [](BuildConfig &c, V v) { c.pauseMs = uint32_t(v.number); }));

  // The flags word.
  t.push_back(integer("flags.window_mode", "--window-mode",
                      "background window mode, flags bits 0-1", 0, TARN_FLAG_WINDOW_MODE,
                      std::to_string(kDefaults.windowMode),
                      [](BuildConfig &c, V v) { c.windowMode = uint32_t(v.number); }));
  t.push_back(flag("flags.caption", "--caption", "background window with caption and frame (bit 3)",
                   [](BuildConfig &c, V v) { c.caption = v.on; }));
  t.push_back(flag("flags.framed", "--framed",
                   "framed members with ZIP-style local headers (bit 8)",
                   [](BuildConfig &c, V v) { c.framed = v.on; }));
  // Not an inverted option, although its name begins with "no": the manifest key is negative too,
  // so key, option and field all mean the same when true. The same holds for no_splash.
  t.push_back(flag("flags.no_gradient", "--no-gradient", "no background gradient (bit 12)",
                   [](BuildConfig &c, V v) { c.noGradient = v.on; }));
  t.push_back(flag("flags.counted_bytes", "--counted-bytes",
                   "count written bytes in CountedBytes (bit 16)",
                   [](BuildConfig &c, V v) { c.countedBytes = v.on; }));
  t.push_back(flag("flags.no_splash", "--no-splash", "no splash window (bit 30)",
                   [](BuildConfig &c, V v) { c.noSplash = v.on; }));
  BuildSetting runtimeBits =
      integer("flags.runtime_bits", "--runtime-flags",
              "the flags bits left to the runtime (a word)", 0, UINT32_MAX,
              std::to_string(kDefaults.runtimeBits),
              [](BuildConfig &c, V v) { c.runtimeBits = uint32_t(v.number); });
  // This check comes on top of the range: 0 to UINT32_MAX admits any word, and RuntimeBitsProblem
  // then refuses the bits that have settings of their own.
  runtimeBits.Problem = RuntimeBitsProblem;
  t.push_back(runtimeBits);

  // The rest of the header.
  BuildSetting gradient = custom("gradient", "--gradient", "gradient start and change",
                                 "R,G,B,DR,DG,DB", GradientFromOption, GradientFromManifest);
  // Makes "R,G,B,DR,DG,DB" six values, the number GradientFromOption insists on.
  gradient.delimiter = ',';
  t.push_back(gradient);
  t.push_back(custom("extra", "--extra", "the eight bytes for the runtime, as 16 hex digits", "HEX",
                     ExtraFromOption, ExtraFromManifest));
  BuildSetting sizes = custom("sizes", "--size",
                              "size entries " + std::to_string(kFirstRuntimeSize) + " to " +
                                  std::to_string(kLastRuntimeSize) + " (the runtime's)",
                              "INDEX=VALUE", SizesFromOption, SizesFromManifest);
  sizes.help += "; replaces the manifest's";
  // Each --size carries one entry, so several entries need several options; SizesFromOption gets
  // them together and resets the table once.
  sizes.repeatable = true;
  t.push_back(sizes);
  t.push_back(integer("font.charset", "--charset", "splash font character set", 0, 255,
                      std::to_string(kDefaults.charSet),
                      [](BuildConfig &c, V v) { c.charSet = uint8_t(v.number); }));
  t.push_back(integer("font.points", "--point-size", "splash font size in points", 0, 255,
                      std::to_string(kDefaults.pointSize),
                      [](BuildConfig &c, V v) { c.pointSize = uint8_t(v.number); }));
  t.push_back(text("font.face", "--face", "splash font face name",
                   [](BuildConfig &c, V v) { c.face = v.text; }));
  t.push_back(text("title", "--title", "splash title (also the splash window's name)",
                   [](BuildConfig &c, V v) { c.title = v.text; }));
  t.push_back(text("message", "--message", "splash message",
                   [](BuildConfig &c, V v) { c.message = v.text; }));

  // How the package is made.
  BuildSetting method{"compression.method", "--compressor", K::Choice, "the compressor"};
  // Worked out from kDefaults, so that the help cannot drift from the compressor a build really
  // starts with.
  method.defaultText =
      kDefaults.compression.compressor == Compressor::Zlib ? "zlib" : "libdeflate";
  method.choices = {"libdeflate", "zlib"};
  // Any text other than "zlib" selects libdeflate. The setter relies on the choices above to keep
  // other words out, so a third compressor needs a branch here as well as a new choice.
  method.Set = [](BuildConfig &c, V v) {
    c.compression.compressor = v.text == "zlib" ? Compressor::Zlib : Compressor::Libdeflate;
  };
  t.push_back(method);
  BuildSetting codec{"compression.codec", "--codec", K::Choice,
                     "how payloads are compressed: lzma streams (smaller, in stored\n"
                     "blocks) for a runtime that decodes them, as the sample runtime\n"
                     "does, or deflate"};
  // A description, not a value: the default depends on the runtime, so it cannot be one of the
  // choices. As with the compressor, the setter treats any word but "lzma" as the second choice.
  codec.defaultText = "lzma with the sample runtime, else deflate";
  codec.choices = {"lzma", "deflate"};
  codec.Set = [](BuildConfig &c, V v) { c.codec = v.text == "lzma" ? Codec::Lzma : Codec::Deflate; };
  t.push_back(codec);
  // 12 is the widest limit of the three compressors. Whether a level suits the one in use, such as
  // 10 with zlib, depends on other settings, which a single row cannot see.
  t.push_back(integer(
      "compression.level", "--level",
      "compression level: libdeflate 1-12, zlib 1-9, lzma 1-9 (liblzma's\n"
      "presets; 6 unless given); 0 stores", 0,
      12, "the highest", [](BuildConfig &c, V v) { c.compression.level = int(v.number); }));
  t.push_back(integer("jobs", "-j,--jobs",
                      "compress on this many threads, 0 for one per core;\n"
                      "the package is the same for every number",
                      0, 1024, std::to_string(kDefaults.jobs),
                      [](BuildConfig &c, V v) { c.jobs = unsigned(v.number); }));
  t.push_back(integer("compression.solid", "--solid",
                      "pack payloads under a quarter of this many bytes (LZMA: under\n"
                      "this many) into solid groups of at most this many; 0: one\n"
                      "member per file",
                      0, 1 << 30,
                      std::to_string(kDefaults.pack.solid) + ", " + std::to_string(kLzmaSolidDefault) +
                          " for LZMA payloads",
                      [](BuildConfig &c, V v) {
                        // The flag beside the number records that it was given. The default
                        // differs between LZMA and the rest, and without the flag a value equal to
                        // kDefaults.pack.solid could not be told from one left alone.
                        c.pack.solid = uint64_t(v.number);
                        c.solidGiven = true;
                      }));
  t.push_back(integer("compression.piece", "--piece",
                      "cut larger payloads into members of this many bytes,\n"
                      "compressed side by side; 0: no cuts",
                      0, 1 << 30,
                      std::to_string(kDefaults.pack.piece) + ", " + std::to_string(kLzmaPieceDefault) +
                          " for LZMA payloads",
                      [](BuildConfig &c, V v) {
                        // The same pairing as for solid: both fields have to be set together, or a
                        // given piece size would look like the default.
                        c.pack.piece = uint64_t(v.number);
                        c.pieceGiven = true;
                      }));
  BuildSetting dedup = flag("compression.dedup", "--no-dedup",
                            "store each payload again even when an earlier one has its content",
                            [](BuildConfig &c, V v) { c.pack.dedup = v.on; });
  // The field says whether equal payloads are shared, the option says they are not; the mark
  // reconciles the two, as it does for the similar row below.
  dedup.invertedOption = true;
  t.push_back(dedup);
  BuildSetting similar = flag("compression.similar", "--no-similar",
                              "store each payload whole even when an earlier one of the same\n"
                              "length has nearly the same bytes",
                              [](BuildConfig &c, V v) { c.pack.similar = v.on; });
  similar.invertedOption = true;
  t.push_back(similar);
  // The manifest accepts a number or a string here, the option just text; both readers pass text
  // to ParseVolumeSize, so "1.44M" means the same in either place.
  t.push_back(custom("split", "--split",
                     "cut into volumes NAME.w02, ... of about this size: bytes, or K, M, G\n"
                     "(1K = 1024 bytes), or 1.44M for a floppy disk; 0: one file",
                     "SIZE", SplitFromOption, SplitFromManifest));
  // The stub's resources in the package.
  BuildSetting level{"execution_level", "--execution-level", K::Choice,
                     "the rights the package asks Windows for; without it\n"
                     "requireAdministrator for a sample-runtime target in the Windows\n"
                     "folder or Program Files, else asInvoker"};
  // There is no defaultText, because the level used when none is given depends on the target
  // folder, as the help explains. The setter then does not run and c.executionLevel keeps its
  // initial value.
  level.choices = {"asInvoker", "highestAvailable", "requireAdministrator"};
  level.Set = [](BuildConfig &c, V v) { c.executionLevel = v.text; };
  t.push_back(level);
  t.push_back(input("icon", "--icon",
                    ".ico file: the package's icon in place of the stub's; images that do\n"
                    "not fit before the data offset are dropped, largest first",
                    [](BuildConfig &c, V v) { c.icon = v.path; }));
  t.push_back(text("version.product_name", "--product-name", "version block: ProductName",
                   [](BuildConfig &c, V v) { c.version.productName = v.text; }));
  BuildSetting productVersion =
      text("version.product_version", "--product-version",
           "version block: ProductVersion, one to four dotted numbers",
           [](BuildConfig &c, V v) { c.version.productVersion = v.text; });
  // Refuses a bad version while the setting is being read, when the message can still name it.
  // "1.2.3.4.5" has too many parts, and 65536 is too large for one.
  productVersion.Problem = VersionProblem;
  t.push_back(productVersion);
  BuildSetting fileVersion = text("version.file_version", "--file-version",
                                  "version block: FileVersion, one to four dotted numbers",
                                  [](BuildConfig &c, V v) { c.version.fileVersion = v.text; });
  fileVersion.Problem = VersionProblem;
  t.push_back(fileVersion);
  t.push_back(text("version.company", "--company", "version block: CompanyName",
                   [](BuildConfig &c, V v) { c.version.company = v.text; }));
  t.push_back(text("version.description", "--description", "version block: FileDescription",
                   [](BuildConfig &c, V v) { c.version.description = v.text; }));
  t.push_back(text("version.copyright", "--copyright", "version block: LegalCopyright",
                   [](BuildConfig &c, V v) { c.version.copyright = v.text; }));
  // The command is only stored here. {in} and {out} stay in the text as they are and have to be
  // filled in where it is run.
  t.push_back(text("sign", "--sign",
                   "signing command, run by /bin/sh with {in} and {out} replaced by\n"
                   "file names: on the runtime, on the uninstaller before it is packed,\n"
                   "and last on the package (e.g. 'osslsigncode sign -certs c.pem\n"
                   "-key k.pem -in {in} -out {out}'); each result is checked",
                   [](BuildConfig &c, V v) { c.sign = v.text; }));
  BuildSetting lengthCheck =
      flag("length_check", "--no-length-check",
           "entry 13 = 0: no length check (a signed package keeps its check without it)",
           [](BuildConfig &c, V v) { c.lengthCheck = v.on; });
  // Inverted for the same reason as product.uninstall: "length_check": false in the manifest and
  // --no-length-check both have to reach the setter as false.
  lengthCheck.invertedOption = true;
  t.push_back(lengthCheck);
  // This row and the two after it have no manifest key, so they are set for one run on the command
  // line and cannot be fixed in a manifest.
  t.push_back(flag(nullptr, "--allow-any-runtime", "skip the runtime DLL check",
                   [](BuildConfig &c, V v) { c.allowAnyRuntime = v.on; }));
  t.push_back(flag(nullptr, "-q,--quiet", "print nothing but errors",
                   [](BuildConfig &c, V v) { c.quiet = v.on; }));
  t.push_back(flag(nullptr, "-v,--verbose",
                   "list every member as it is written: its file and offset,\n"
                   "lengths, CRC, and where it comes from",
                   [](BuildConfig &c, V v) { c.verbose = v.on; }));
  return t;
}

}  // namespace

const std::vector<BuildSetting> &BuildSettings() {
  // Built on the first call and kept until the program ends, so the reference and the pointers
  // into the table stay valid. MakeTable reads kDefaults, which is set up with this file's other
  // globals; a call from another file's static initialiser could come before that.
  static const std::vector<BuildSetting> table = MakeTable();
  return table;
}

std::string BuildSetting::FullHelp() const {
  std::vector<std::string> notes;
  // Narrow ranges are worth showing, wide ones are left to the help text: 0 to 255 appears, 0 to
  // 4294967295 does not. The subtraction is done in 64 bits, so even INT32_MIN to UINT32_MAX, a
  // span of 6442450943, does not overflow.
  if (kind == SettingKind::Integer && hi - lo <= 65535)
    notes.push_back(std::to_string(lo) + " to " + std::to_string(hi));
  if (kind == SettingKind::Choice) {
    std::string list;
    for (const std::string &choice : choices) list += (list.empty() ? "" : " or ") + choice;
    notes.push_back(list);
  }
  if (!defaultText.empty()) notes.push_back("default " + defaultText);
  if (manifestKey) notes.push_back(std::string("manifest ") + manifestKey);
  // A flag with neither a default nor a manifest key, such as --quiet, has no notes and gets its
  // help back without empty brackets.
  if (notes.empty()) return help;
  std::string joined;
  for (const std::string &note : notes) joined += (joined.empty() ? "" : "; ") + note;
  // On the help's last line when it fits, else on a line of its own.
  size_t lastLine =
      help.size() - (help.rfind('\n') == std::string::npos ? 0 : help.rfind('\n') + 1);
  // The 3 stands for " (" and ")". "the package to write" has 20 characters and "manifest output"
  // 15, so 20 + 15 + 3 = 38 fits on the line. The splash_colors help has 59 and its notes 32,
  // which makes 94, so its notes start a new line.
  return help + (lastLine + joined.size() + 3 <= 70 ? " (" : "\n(") + joined + ")";
}

int64_t OptionNumber(const std::string &text, const std::string &option, int64_t lo, int64_t hi) {
  int64_t v;
  // `v` is unset until ParseInteger succeeds, so the bounds come after it in the ||. Both are
  // inclusive, and callers rely on them when they cast the result to a narrower type. The error
  // carries kExitUsage because the fault lies in the command line.
  if (!ParseInteger(text, v) || v < lo || v > hi)
    throw ToolError(option + ": \"" + text + "\" is not a number from " + std::to_string(lo) +
                        " to " + std::to_string(hi),
                    kExitUsage);
  return v;
}

}  // namespace tarn
