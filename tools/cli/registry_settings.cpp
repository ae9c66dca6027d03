// registry_settings.cpp - reading the manifest's registry values and file
// types, each entry with its place in the manifest.
#include "tools/cli/registry_settings.h"

#include <nlohmann/json.hpp>

#include "tools/build/registry.h"
#include <cerrno>
#include <cstdlib>

#include "tools/cli/manifest_document.h"
#include "tools/text/text_encoding.h"

namespace tarn {
namespace {

using nlohmann::json;

// A value's type when the manifest gives none: by the value's own.
std::string ImpliedType(const json &value) {
  // nlohmann counts an unsigned integer as an integer too, so 5 and -1 both imply dword, and
  // ValueNumber then refuses -1. A qword has to be named: 4294967296 without a type is taken for a
  // dword and refused as too large. Booleans, floats and objects fall through to string, where the
  // caller's string test refuses them.
  if (value.is_number_integer()) return "dword";
  if (value.is_array()) return "multi";
  return "string";
}

// A string of a value: no control character, UTF-8.
std::string ValueText(const json &v, const std::string &key, const ManifestReader &r) {
  std::string text = r.String(v, key);
  std::string why = RegistryTextProblem(text);
  if (!why.empty()) throw r.Bad(key, why);
  return text;
}

// A dword or qword: an integer (or a string of one) that fits.
uint64_t ValueNumber(const json &v, const std::string &key, const std::string &type, const ManifestReader &r) {
  const uint64_t top = type == "dword" ? 0xFFFFFFFFull : ~0ull;
  const std::string range = "must be an integer from 0 to " + std::to_string(top) + " for the type " + type;
  // The parser stores a non-negative JSON integer as unsigned, and is_number_integer is true for
  // that as well, so this test comes first: read as int64_t, 18446744073709551615 would turn into
  // -1 and be refused for a qword.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() > top) throw r.Bad(key, range);
    return v.get<uint64_t>();
  }
  if (v.is_number_integer()) {
    // The sign is tested before the cast, since uint64_t(-1) is the largest qword and would pass
    // the comparison with top.
    if (v.get<int64_t>() < 0 || uint64_t(v.get<int64_t>()) > top) throw r.Bad(key, range);
    return uint64_t(v.get<int64_t>());
  }
  if (v.is_string()) {
    // Decimal or 0x hex; a qword past 63 bits only in decimal or hex digits.
    const std::string text = v.get<std::string>();
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    // strtoull by itself skips leading blanks and takes a sign, so "-1" would wrap to the largest
    // qword; letting nothing but digits through rules that out. A bare "0x" is not hex by the
    // length test above and fails here on its x.
    if (!digits.empty() && digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos) {
      // strtoull reports overflow through errno and does not reset it on success, so an older
      // ERANGE would spoil a good number. The base is given outright, which makes "010" ten and
      // not eight.
      errno = 0;
      char *end = nullptr;
      unsigned long long n = std::strtoull(digits.c_str(), &end, hex ? 16 : 10);
      if (errno == 0 && *end == 0 && n <= top) return n;
    }
  }
  throw r.Bad(key, range + (v.is_string() ? " (decimal, or \"0x\" for hex)" : ""));
}

RegistryEntry ReadRegistryEntry(const json &e, const std::string &at, const ManifestReader &r) {
  if (!e.is_object()) throw r.Bad(at, "must be an object with \"key\", \"name\", \"type\" and \"value\"");
  r.OnlyKeys(e, at, {"key", "name", "type", "value"});
  RegistryEntry out;
  // Kept with the entry, so that a message written after this reading can still name the place in
  // the manifest.
  out.origin = r.At(at) + ": \"" + at + "\"";
  // Presence is tested before e["key"], because operator[] on a const json object must not be
  // given a missing key.
  if (!e.contains("key")) throw r.Bad(at, "needs a \"key\"");
  out.key = r.String(e["key"], at + ".key");
  std::string why = RegistryKeyProblem(out.key);
  if (!why.empty()) throw r.Bad(at + ".key", "\"" + ShownText(out.key) + "\" " + why);
  if (e.contains("name")) {
    out.name = r.String(e["name"], at + ".name");
    why = RegistryNameProblem(out.name);
    if (!why.empty()) throw r.Bad(at + ".name", "\"" + ShownText(out.name) + "\" " + why);
  }
  if (!e.contains("value")) throw r.Bad(at, "needs a \"value\"");
  const json &value = e["value"];
  out.type = e.contains("type") ? r.String(e["type"], at + ".type") : ImpliedType(value);
  const std::string valueKey = at + ".value";
  if (out.type == "string" || out.type == "expand") {
    if (!value.is_string()) throw r.Bad(valueKey, "must be a string for the type " + out.type);
    out.strings.push_back(ValueText(value, valueKey, r));
  } else if (out.type == "dword" || out.type == "qword") {
    out.number = ValueNumber(value, valueKey, out.type, r);
  } else if (out.type == "multi") {
    if (!value.is_array()) throw r.Bad(valueKey, "must be a list of strings for the type multi");
    for (size_t i = 0; i < value.size(); ++i) {
      std::string k = valueKey + "[" + std::to_string(i) + "]";
      std::string text = ValueText(value[i], k, r);
      // REG_MULTI_SZ ends at its first empty string.
      if (text.empty()) throw r.Bad(k, "is empty: a multi value's strings end at the first empty one");
      out.strings.push_back(text);
    }
  } else {
    throw r.Bad(at + ".type", "is \"" + ShownText(out.type) +
                                  "\", not a type: \"string\", \"expand\", \"dword\", \"qword\" or \"multi\"");
  }
  // Each string counts with its terminator, so a single string may have exactly the limit in
  // units, and "ab" with "c" counts 3 + 2 = 5. For a dword or qword the list is empty and the sum
  // is 0.
  size_t units = 0;
  for (const std::string &s : out.strings) units += Utf16Length(s) + 1;
  if (units > TARN_REGISTRY_VALUE_LIMIT + 1)
    throw r.Bad(valueKey, "is longer than " + std::to_string(TARN_REGISTRY_VALUE_LIMIT) +
                              " characters (UTF-16 units), the most the sample runtime writes");
  return out;
}

FileTypeEntry ReadFileType(const json &e, const std::string &at, const ManifestReader &r) {
  if (!e.is_object()) throw r.Bad(at, "must be an object with \"extension\", \"prog_id\", ...");
  r.OnlyKeys(e, at, {"extension", "prog_id", "description", "command", "icon"});
  FileTypeEntry out;
  out.origin = r.At(at) + ": \"" + at + "\"";
  for (const char *needed : {"extension", "prog_id"})
    if (!e.contains(needed)) throw r.Bad(at, std::string("needs \"") + needed + "\"");
  out.extension = r.String(e["extension"], at + ".extension");
  std::string why = ExtensionProblem(out.extension);
  if (!why.empty()) throw r.Bad(at + ".extension", "\"" + ShownText(out.extension) + "\" " + why);
  out.progId = r.String(e["prog_id"], at + ".prog_id");
  why = ProgIdProblem(out.progId);
  if (!why.empty()) throw r.Bad(at + ".prog_id", "\"" + ShownText(out.progId) + "\" " + why);
  auto optional = [&](const char *key, std::string &field) {
    // An absent key leaves the field as FileTypeEntry made it. A present one has to be a string
    // and pass the same text check as a registry value.
    if (!e.contains(key)) return;
    field = r.String(e[key], at + "." + key);
    std::string problem = RegistryTextProblem(field);
    if (!problem.empty()) throw r.Bad(at + "." + key, problem);
  };
  optional("description", out.description);
  optional("command", out.command);
  optional("icon", out.icon);
  return out;
}

}  // namespace

void RegistryFromManifest(BuildConfig &c, const json &v, const ManifestReader &r) {
  if (!v.is_array()) throw r.Bad("registry", "must be a list of values ({ key, name, type, value })");
  c.registry.clear();
  ManifestFaults faults;
  // A throw leaves ReadRegistryEntry before push_back, so a faulty entry is not added and reports
  // just its first fault, while the loop goes on to the next entry. ThrowIfAny then turns what was
  // gathered into one error.
  for (size_t i = 0; i < v.size(); ++i)
    faults.Collect([&] { c.registry.push_back(ReadRegistryEntry(v[i], "registry[" + std::to_string(i) + "]", r)); });
  faults.ThrowIfAny();
}

void FileTypesFromManifest(BuildConfig &c, const json &v, const ManifestReader &r) {
  if (!v.is_array())
    throw r.Bad("file_types", "must be a list of file types ({ extension, prog_id, description, command, icon })");
  c.fileTypes.clear();
  ManifestFaults faults;
  for (size_t i = 0; i < v.size(); ++i)
    faults.Collect([&] { c.fileTypes.push_back(ReadFileType(v[i], "file_types[" + std::to_string(i) + "]", r)); });
  faults.ThrowIfAny();
}

}  // namespace tarn
