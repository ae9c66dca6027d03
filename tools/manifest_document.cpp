// manifest_document.cpp - JSON and TOML manifests read into one tree, the
// places of their keys, faults gathered, and suggestions for misspelt keys.
#include "tools/manifest_document.h"

#include <toml++/toml.h>

#include <algorithm>
#include <regex>

namespace tarn {
namespace {

using nlohmann::json;

bool EndsWithToml(const fs::path &path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".toml";
}

// One TOML node as JSON, recording the place of every key below `path`.
json FromToml(const toml::node &node, const std::string &path, ManifestDocument &doc) {
  auto place = [&](const std::string &key, const toml::source_region &src) {
    doc.where[key] = {uint32_t(src.begin.line), uint32_t(src.begin.column)};
  };
  if (const toml::table *table = node.as_table()) {
    json out = json::object();
    for (const auto &[key, value] : *table) {
      std::string name(key.str());
      std::string sub = path.empty() ? name : path + "." + name;
      place(sub, key.source());
      out[name] = FromToml(value, sub, doc);
    }
    return out;
  }
  if (const toml::array *array = node.as_array()) {
    json out = json::array();
    for (size_t i = 0; i < array->size(); ++i) {
      std::string sub = path + "[" + std::to_string(i) + "]";
      place(sub, (*array)[i].source());
      out.push_back(FromToml((*array)[i], sub, doc));
    }
    return out;
  }
  if (auto v = node.value_exact<std::string>()) return *v;
  if (auto v = node.value_exact<int64_t>()) return *v;
  if (auto v = node.value_exact<double>()) return *v;
  if (auto v = node.value_exact<bool>()) return *v;
  // Dates and times: no key takes them.
  return json::object({{"a TOML date or time", true}});
}

// The edit distance of two keys, a swap of neighbours counting one.
size_t Distance(const std::string &a, const std::string &b) {
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i)
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = std::tolower(uint8_t(a[i - 1])) != std::tolower(uint8_t(b[j - 1]));
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// "3:12": the line and the column (from 1) of the byte at `at` (from 0).
std::string Place(const std::string &text, size_t at) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return std::to_string(line) + ":" + std::to_string(column);
}

// Reads a JSON text only to find the place of the first number too large
// to hold; nothing is kept.
struct NumberFinder : json::json_sax_t {
  size_t end = 0;  // the byte after the number
  std::string token;

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t &) override { return true; }
  bool string(string_t &) override { return true; }
  bool binary(binary_t &) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t &) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t position, const std::string &last,
                   const nlohmann::detail::exception &) override {
    end = position;
    token = last;
    return false;
  }
  // The number, shortened when it is long.
  std::string Shown() const {
    if (token.size() <= 24) return token;
    return token.substr(0, 10) + "..." + token.substr(token.size() - 6) + " (" +
           std::to_string(token.size()) + " characters)";
  }
};

}  // namespace

std::string ManifestDocument::At(const std::string &key) const {
  auto it = where.find(key);
  if (it == where.end()) return name;
  return name + ":" + std::to_string(it->second.first) + ":" + std::to_string(it->second.second);
}

ManifestDocument ReadManifestDocument(const fs::path &path) {
  ManifestDocument doc;
  doc.name = path.string();
  Bytes bytes = ReadWholeFile(path, "manifest", 16 << 20);
  std::string text(bytes.begin(), bytes.end());
  if (EndsWithToml(path)) {
    try {
      toml::table table = toml::parse(text, doc.name);
      doc.root = FromToml(table, "", doc);
    } catch (const toml::parse_error &e) {
      const toml::source_position &at = e.source().begin;
      throw ToolError(doc.name + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) +
                      ": not valid TOML: " + std::string(e.description()));
    }
    return doc;
  }
  try {
    doc.root = json::parse(text);
  } catch (const json::out_of_range &) {
    // A number past what a double holds (1e999, or 400 digits): the parser
    // says so without a place, so the text is read again to find it.
    NumberFinder finder;
    json::sax_parse(text, &finder);
    throw ToolError(doc.name + ":" +
                    Place(text, finder.end - std::min(finder.end, finder.token.size())) +
                    ": the number " + finder.Shown() + " is too large for any setting");
  } catch (const json::parse_error &e) {
    // The parser gives the byte; people want the line and the column.
    throw ToolError(doc.name + ":" + Place(text, e.byte ? e.byte - 1 : 0) +
                    ": not valid JSON: " + e.what());
  }
  return doc;
}

void ManifestFaults::Add(const std::string &line, int lineStatus) {
  if (lines.empty())
    status = lineStatus;
  else if (lineStatus != status)
    status = kExitFailed;
  // The faults of a part read on its own (the payloads) come as one message
  // of several lines: each is kept as a line, to take its place in the order.
  static const std::string kNext = "\ntarn: ";
  size_t at = 0;
  for (size_t next; (next = line.find(kNext, at)) != std::string::npos; at = next + kNext.size())
    lines.push_back(line.substr(at, next - at));
  lines.push_back(line.substr(at));
}

void ManifestFaults::ThrowIfAny() const {
  if (lines.empty()) return;
  // In the order of the file where the places are known ("m.toml:7:1: ..."),
  // the others after them in the order found.
  auto place = [](const std::string &line) {
    std::smatch m;
    static const std::regex kPlace(":([0-9]+):([0-9]+): ");
    if (!std::regex_search(line, m, kPlace)) return std::make_pair(UINT64_MAX, uint64_t(0));
    return std::make_pair(uint64_t(std::stoull(m[1])), uint64_t(std::stoull(m[2])));
  };
  std::vector<std::string> sorted = lines;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](const std::string &a, const std::string &b) { return place(a) < place(b); });
  std::string message;
  for (const std::string &line : sorted) message += (message.empty() ? "" : "\ntarn: ") + line;
  throw ToolError(message, status);
}

std::string NearestKey(const std::string &key, const std::vector<std::string> &known) {
  std::string best;
  size_t bestDistance = SIZE_MAX;
  for (const std::string &k : known) {
    size_t d = Distance(key, k);
    if (d < bestDistance) {
      bestDistance = d;
      best = k;
    }
  }
  // A guess that changes most of the key helps no one.
  return bestDistance <= std::max<size_t>(2, key.size() / 2) ? best : "";
}

}  // namespace tarn
