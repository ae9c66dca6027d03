// inspect_registry.h - `tarn inspect`'s lists of the registry values and
// file types a sample runtime's script writes.
#ifndef TARN_TOOLS_CLI_INSPECT_REGISTRY_H
#define TARN_TOOLS_CLI_INSPECT_REGISTRY_H

#include <nlohmann/json.hpp>

#include "tools/script.h"

namespace tarn {

// Adds "registry" and "file_types" to j from a sample runtime's script.
void DescribeRegistry(const RuntimeScript &script, nlohmann::ordered_json &j);
// Prints them, a line each.
void PrintRegistry(const nlohmann::ordered_json &j);
// A JSON value as `tarn inspect` prints it: a string as it is, anything
// else as JSON.
std::string ShownValue(const nlohmann::ordered_json &v);

}  // namespace tarn

#endif
