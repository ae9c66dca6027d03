// inspect_registry.cpp - the registry values and file types of a package,
// read from its script with the sample runtime's own field reader.
#include "tools/cli/inspect_registry.h"

#include <cstdio>

#include "script/script.h"
#include "tools/text/utf8.h"

namespace tarn {
namespace {

using nlohmann::ordered_json;

std::string Text(ScriptLine line) { return line.p ? EscapeInvalidUtf8(std::string(line.p, line.length)) : ""; }

ordered_json Value(const ScriptRegistryValue &v) {
  if (v.type == REGISTRY_DWORD || v.type == REGISTRY_QWORD) return v.number;
  if (v.type != REGISTRY_MULTI) return Text(v.values);
  ordered_json list = ordered_json::array();
  ScriptLine rest = v.values, field;
  while (NextTabField(&rest, &field)) list.push_back(Text(field));
  return list;
}

}  // namespace

void DescribeRegistry(const RuntimeScript &s, ordered_json &j) {
  ordered_json values = ordered_json::array(), types = ordered_json::array();
  for (const std::string &line : s.registry) {
    ScriptRegistryValue v;
    if (!ParseRegistryLine({line.data(), uint32_t(line.size())}, &v)) continue;
    values.push_back({{"root", v.machine ? "HKLM" : "HKCU"}, {"key", Text(v.key)}, {"name", Text(v.name)},
                      {"type", kScriptRegistryTypes[v.type]}, {"value", Value(v)}});
  }
  for (const std::string &line : s.fileTypes) {
    ScriptFileType t;
    if (!ParseFileTypeLine({line.data(), uint32_t(line.size())}, &t)) continue;
    types.push_back({{"extension", Text(t.extension)}, {"prog_id", Text(t.progId)},
                     {"description", Text(t.description)}, {"command", Text(t.command)}, {"icon", Text(t.icon)}});
  }
  j["registry"] = values;
  j["file_types"] = types;
}

std::string ShownValue(const ordered_json &v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

void PrintRegistry(const ordered_json &j) {
  if (j.contains("registry"))
    for (const auto &v : j["registry"]) {
      std::string value;
      if (v["value"].is_array())
        for (const auto &s : v["value"]) value += (value.empty() ? "" : " | ") + s.get<std::string>();
      else
        value = ShownValue(v["value"]);
      std::string name = v["name"].get<std::string>();
      std::printf("registry      %s\\%s  %s = %s %s\n", v["root"].get<std::string>().c_str(),
                  v["key"].get<std::string>().c_str(), name.empty() ? "(default)" : name.c_str(),
                  v["type"].get<std::string>().c_str(), value.c_str());
    }
  if (j.contains("file_types"))
    for (const auto &t : j["file_types"])
      std::printf("file type     %s  %s (%s): %s, icon %s\n", t["extension"].get<std::string>().c_str(),
                  t["prog_id"].get<std::string>().c_str(), t["description"].get<std::string>().c_str(),
                  t["command"].get<std::string>().c_str(), t["icon"].get<std::string>().c_str());
}

}  // namespace tarn
