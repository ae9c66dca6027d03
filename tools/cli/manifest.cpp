// manifest.cpp - the manifest of `tarn build` (schema in README.md), JSON
// or TOML, read by the keys of the settings table; every fault reported.
#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "tools/cli/manifest_document.h"
#include "tools/cli/manifest.h"
#include "tools/cli/settings.h"

namespace tarn {

using nlohmann::json;

std::string ManifestReader::At(const std::string &key) const {
  return pDocument ? pDocument->At(key) : name;
}

ToolError ManifestReader::Bad(const std::string &key, const std::string &what, int status) const {
  return ToolError(At(key) + ": \"" + ShownText(key) + "\" " + what, status);
}

void ManifestReader::OnlyKeys(const json &object, const std::string &where,
                              const std::set<std::string> &known) const {
  if (!object.is_object()) throw Bad(where.empty() ? "(top level)" : where, "must be an object");
  const std::string prefix = where.empty() ? "" : where + ".";
  ManifestFaults faults;
  for (const auto &[key, value] : object.items()) {
    if (known.count(key)) continue;
    // A key of another table written here ("charset" for "font.charset"),
    // else the nearest key of this one.
    std::string suggestion;
    for (const std::string &full : allKeys)
      if (full.size() > key.size() && full.compare(full.size() - key.size(), key.size(), key) == 0 &&
          full[full.size() - key.size() - 1] == '.' && full != prefix + key)
        suggestion = full;
    if (suggestion.empty()) {
      std::string near = NearestKey(key, std::vector<std::string>(known.begin(), known.end()));
      if (!near.empty()) suggestion = prefix + near;
    }
    faults.Add(At(prefix + key) + ": unknown key \"" + ShownText(prefix + key) + "\"" +
               (suggestion.empty() ? "" : "; did you mean \"" + suggestion + "\"?"));
  }
  faults.ThrowIfAny();
}

int64_t ManifestReader::Integer(const json &v, const std::string &key, int64_t lo,
                                int64_t hi) const {
  int64_t n = 0;
  bool ok = false;
  if (v.is_number_integer()) {
    n = v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX) ? INT64_MAX
                                                                          : v.get<int64_t>();
    ok = true;
  } else if (v.is_string()) {
    ok = ParseInteger(v.get<std::string>(), n);
  }
  if (!ok || n < lo || n > hi)
    throw Bad(key, "must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi) +
                       (v.is_string() ? " (\"0x\" for hex)" : ""));
  return n;
}

bool ManifestReader::Boolean(const json &v, const std::string &key) const {
  if (!v.is_boolean()) throw Bad(key, "must be true or false");
  return v.get<bool>();
}

std::string ManifestReader::String(const json &v, const std::string &key) const {
  if (!v.is_string()) throw Bad(key, "must be a string");
  std::string text = v.get<std::string>();
  // Every string of a package ends at its first NUL where it is read (a
  // file name, the script, the text block): one inside would cut it short.
  if (text.find('\0') != std::string::npos)
    throw Bad(key, "holds a NUL character (U+0000): \"" + ShownText(text) +
                       "\"; no name, command or text may hold one");
  return text;
}

fs::path ManifestReader::Path(const json &v, const std::string &key, bool input) const {
  fs::path p = String(v, key);
  if (p.empty()) throw Bad(key, "must name a file");
  fs::path full = p.is_absolute() ? p : folder / p;
  std::error_code ec;
  if (input && !fs::is_regular_file(full, ec))
    throw Bad(key,
              "names " + full.string() +
                  (fs::exists(full, ec) ? ", which is not a file" : ", which is not found"),
              kExitUsage);
  return full;
}

namespace {

// One setting's value from the manifest into the configuration.
void ReadSetting(const BuildSetting &s, const json &v, const ManifestReader &r, BuildConfig &c) {
  const std::string key = s.manifestKey;
  SettingValue value;
  switch (s.kind) {
    case SettingKind::Input:
      value.path = r.Path(v, key);
      break;
    case SettingKind::Output:
      value.path = r.Path(v, key, false);
      break;
    case SettingKind::Text:
      value.text = r.String(v, key);
      break;
    case SettingKind::Integer:
      value.number = r.Integer(v, key, s.lo, s.hi);
      break;
    case SettingKind::Flag:
      value.on = r.Boolean(v, key);
      break;
    case SettingKind::Choice: {
      value.text = r.String(v, key);
      if (std::find(s.choices.begin(), s.choices.end(), value.text) == s.choices.end()) {
        std::string list;
        for (const std::string &choice : s.choices)
          list += (list.empty() ? "\"" : " or \"") + choice + "\"";
        throw r.Bad(key, "must be " + list);
      }
      break;
    }
    case SettingKind::Custom:
      s.FromManifest(c, v, r);
      return;
  }
  if (s.Problem) {
    const std::string problem = s.Problem(value);
    if (!problem.empty()) throw r.Bad(key, problem);
  }
  s.Set(c, value);
}

}  // namespace

void LoadManifest(const fs::path &manifest, BuildConfig &c) {
  ManifestDocument doc = ReadManifestDocument(manifest);
  ManifestReader r{manifest.string(), manifest.parent_path(), &doc, {}};
  const json &m = doc.root;
  // The keys the table knows: "a" at the top, "a.b" as "b" in object "a".
  std::map<std::string, std::set<std::string>> known;
  for (const BuildSetting &s : BuildSettings()) {
    if (!s.manifestKey) continue;
    std::string key = s.manifestKey;
    r.allKeys.push_back(key);
    size_t dot = key.find('.');
    known[""].insert(key.substr(0, dot));
    if (dot != std::string::npos) known[key.substr(0, dot)].insert(key.substr(dot + 1));
  }
  // Every fault is reported, not only the first: each setting is read on
  // its own.
  ManifestFaults faults;
  faults.Collect([&] { r.OnlyKeys(m, "", known[""]); });
  if (!m.is_object()) faults.ThrowIfAny();
  for (const auto &[object, keys] : known)
    if (!object.empty() && m.contains(object))
      faults.Collect([&, &object = object, &keys = keys] { r.OnlyKeys(m[object], object, keys); });
  for (const BuildSetting &s : BuildSettings()) {
    if (!s.manifestKey) continue;
    std::string key = s.manifestKey;
    size_t dot = key.find('.');
    const json *v = &m;
    if (dot != std::string::npos) {
      if (!m.contains(key.substr(0, dot)) || !m[key.substr(0, dot)].is_object()) continue;
      v = &m[key.substr(0, dot)];
      key = key.substr(dot + 1);
    }
    if (!v->contains(key)) continue;
    faults.Collect([&] { ReadSetting(s, (*v)[key], r, c); });
  }
  faults.ThrowIfAny();
}

uint32_t BuildConfig::FlagsWord() const {
  return (runtimeBits & ~TARN_STUB_FLAG_BITS) | (windowMode & TARN_FLAG_WINDOW_MODE) |
         (caption ? TARN_FLAG_CAPTION : 0) | (framed ? TARN_FLAG_FRAMED : 0) |
         (noGradient ? TARN_FLAG_NO_GRADIENT : 0) | (countedBytes ? TARN_FLAG_COUNTED_BYTES : 0) |
         (noSplash ? TARN_FLAG_NO_SPLASH : 0);
}

}  // namespace tarn
