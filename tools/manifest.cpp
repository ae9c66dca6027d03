// manifest.cpp - the JSON manifest of `tarn build` (schema in README.md).
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "tools/build_config.h"
#include "tools/common.h"

namespace tarn {
namespace {

using nlohmann::json;

struct Reader {
  std::string name;  // the manifest, for messages
  fs::path folder;   // relative paths start here

  ToolError Bad(const std::string &key, const std::string &what, int status = kExitFailed) const {
    return ToolError(name + ": \"" + key + "\" " + what, status);
  }

  // Only known keys: a misspelt key would otherwise be silently ignored.
  void OnlyKeys(const json &object, const std::string &where,
                const std::set<std::string> &known) const {
    if (!object.is_object()) throw Bad(where.empty() ? "(top level)" : where, "must be an object");
    for (const auto &[key, value] : object.items())
      if (!known.count(key))
        throw ToolError(name + ": unknown key \"" + (where.empty() ? "" : where + ".") + key + "\"");
  }

  int64_t Integer(const json &v, const std::string &key, int64_t lo, int64_t hi) const {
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
      throw Bad(key, "must be an integer from " + std::to_string(lo) + " to " +
                         std::to_string(hi) + (v.is_string() ? " (\"0x\" for hex)" : ""));
    return n;
  }
  bool Boolean(const json &v, const std::string &key) const {
    if (!v.is_boolean()) throw Bad(key, "must be true or false");
    return v.get<bool>();
  }
  std::string String(const json &v, const std::string &key) const {
    if (!v.is_string()) throw Bad(key, "must be a string");
    return v.get<std::string>();
  }
  // A path from the manifest, from its folder; an input must exist.
  fs::path Path(const json &v, const std::string &key, bool input = true) const {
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
};

void ReadFlags(const Reader &r, const json &f, BuildConfig &c) {
  r.OnlyKeys(f, "flags", {"window_mode", "caption", "framed", "no_gradient", "counted_bytes",
                          "no_splash", "runtime_bits"});
  if (f.contains("window_mode")) c.windowMode = uint32_t(r.Integer(f["window_mode"], "flags.window_mode", 0, 3));
  if (f.contains("caption")) c.caption = r.Boolean(f["caption"], "flags.caption");
  if (f.contains("framed")) c.framed = r.Boolean(f["framed"], "flags.framed");
  if (f.contains("no_gradient")) c.noGradient = r.Boolean(f["no_gradient"], "flags.no_gradient");
  if (f.contains("counted_bytes")) c.countedBytes = r.Boolean(f["counted_bytes"], "flags.counted_bytes");
  if (f.contains("no_splash")) c.noSplash = r.Boolean(f["no_splash"], "flags.no_splash");
  if (f.contains("runtime_bits"))
    c.runtimeBits = uint32_t(r.Integer(f["runtime_bits"], "flags.runtime_bits", 0, UINT32_MAX));
}

void ReadTriple(const Reader &r, const json &v, const std::string &key, int16_t *out) {
  if (!v.is_array() || v.size() != 3) throw r.Bad(key, "must be an array of three integers");
  for (int i = 0; i < 3; ++i)
    out[i] = int16_t(r.Integer(v[i], key + "[" + std::to_string(i) + "]", INT16_MIN, INT16_MAX));
}

void ReadExtra(const Reader &r, const json &v, BuildConfig &c) {
  if (v.is_string()) {
    std::string hex = v.get<std::string>();
    if (hex.size() != 16 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
      throw r.Bad("extra", "must be 16 hex digits or an array of 8 bytes");
    for (int i = 0; i < 8; ++i) c.extra[i] = uint8_t(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    return;
  }
  if (!v.is_array() || v.size() != 8) throw r.Bad("extra", "must be 16 hex digits or an array of 8 bytes");
  for (int i = 0; i < 8; ++i)
    c.extra[i] = uint8_t(r.Integer(v[i], "extra[" + std::to_string(i) + "]", 0, 255));
}

void ReadSizes(const Reader &r, const json &v, BuildConfig &c) {
  if (!v.is_object()) throw r.Bad("sizes", "must be an object of entries \"3\" to \"12\"");
  for (const auto &[key, value] : v.items()) {
    int64_t index;
    if (!ParseInteger(key, index) || index < 3 || index > 12)
      throw r.Bad("sizes." + key, "is not an entry the runtime owns (3 to 12; the others are "
                                  "worked out by the build)");
    c.sizes[index] = uint32_t(r.Integer(value, "sizes." + key, 0, UINT32_MAX));
  }
}

void ReadPayloads(const Reader &r, const json &v, BuildConfig &c) {
  if (!v.is_array()) throw r.Bad("payloads", "must be an array");
  for (size_t i = 0; i < v.size(); ++i) {
    std::string key = "payloads[" + std::to_string(i) + "]";
    PayloadSpec p;
    if (v[i].is_string()) {
      p.file = r.Path(v[i], key);
      p.name = DefaultPayloadName(p.file);
    } else {
      if (!v[i].is_object()) throw r.Bad(key, "must be a file name (a string) or an object");
      r.OnlyKeys(v[i], key, {"file", "name"});
      if (!v[i].contains("file")) throw r.Bad(key, "needs a \"file\"");
      p.file = r.Path(v[i]["file"], key + ".file");
      p.name = v[i].contains("name") ? r.String(v[i]["name"], key + ".name")
                                     : DefaultPayloadName(p.file);
    }
    c.payloads.push_back(p);
  }
}

}  // namespace

std::string DefaultPayloadName(const fs::path &file) { return file.filename().string(); }

void LoadManifest(const fs::path &manifest, BuildConfig &c) {
  Reader r{manifest.string(), manifest.parent_path()};
  Bytes text = ReadWholeFile(manifest, "manifest", 16 << 20);
  json m;
  try {
    m = json::parse(text.begin(), text.end());
  } catch (const json::parse_error &e) {
    throw ToolError(r.name + ": not valid JSON: " + e.what());
  }
  r.OnlyKeys(m, "", {"output", "stub", "flags", "gradient", "extra", "sizes", "font", "title",
                     "message", "splash", "script", "runtime", "target", "payloads", "restart",
                     "command", "exit", "pause", "compression", "split", "length_check"});
  if (m.contains("output")) c.output = r.Path(m["output"], "output", false);
  if (m.contains("stub")) c.stub = r.Path(m["stub"], "stub");
  if (m.contains("flags")) ReadFlags(r, m["flags"], c);
  if (m.contains("gradient")) {
    const json &g = m["gradient"];
    r.OnlyKeys(g, "gradient", {"start", "change"});
    if (g.contains("start")) ReadTriple(r, g["start"], "gradient.start", &c.gradient[0]);
    if (g.contains("change")) ReadTriple(r, g["change"], "gradient.change", &c.gradient[3]);
  }
  if (m.contains("extra")) ReadExtra(r, m["extra"], c);
  if (m.contains("sizes")) ReadSizes(r, m["sizes"], c);
  if (m.contains("font")) {
    const json &f = m["font"];
    r.OnlyKeys(f, "font", {"charset", "points", "face"});
    if (f.contains("charset")) c.charSet = uint8_t(r.Integer(f["charset"], "font.charset", 0, 255));
    if (f.contains("points")) c.pointSize = uint8_t(r.Integer(f["points"], "font.points", 0, 255));
    if (f.contains("face")) c.face = r.String(f["face"], "font.face");
  }
  if (m.contains("title")) c.title = r.String(m["title"], "title");
  if (m.contains("message")) c.message = r.String(m["message"], "message");
  if (m.contains("splash")) c.splash = r.Path(m["splash"], "splash");
  if (m.contains("script")) c.script = r.Path(m["script"], "script");
  if (m.contains("runtime")) c.runtime = r.Path(m["runtime"], "runtime");
  if (m.contains("target")) c.target = r.String(m["target"], "target");
  if (m.contains("payloads")) ReadPayloads(r, m["payloads"], c);
  if (m.contains("restart")) c.restart = uint32_t(r.Integer(m["restart"], "restart", INT32_MIN, UINT32_MAX));
  if (m.contains("command")) c.command = r.String(m["command"], "command");
  if (m.contains("exit")) c.exitCode = uint32_t(r.Integer(m["exit"], "exit", INT32_MIN, UINT32_MAX));
  if (m.contains("pause")) c.pauseMs = uint32_t(r.Integer(m["pause"], "pause", 0, TARN_SCRIPT_PAUSE_LIMIT));
  if (m.contains("compression")) {
    const json &z = m["compression"];
    r.OnlyKeys(z, "compression", {"method", "level"});
    if (z.contains("method")) {
      std::string method = r.String(z["method"], "compression.method");
      if (method == "libdeflate") c.compression.compressor = Compressor::Libdeflate;
      else if (method == "zlib") c.compression.compressor = Compressor::Zlib;
      else throw r.Bad("compression.method", "must be \"libdeflate\" or \"zlib\"");
    }
    if (z.contains("level")) c.compression.level = int(r.Integer(z["level"], "compression.level", 0, 12));
  }
  if (m.contains("split")) c.split = uint64_t(r.Integer(m["split"], "split", 0, UINT32_MAX));
  if (m.contains("length_check")) c.lengthCheck = r.Boolean(m["length_check"], "length_check");
}

uint32_t BuildConfig::FlagsWord() const {
  // The runtime's bits are masked first so that they cannot switch on a flag the stub reads.
  return (runtimeBits & ~TARN_STUB_FLAG_BITS) | (windowMode & TARN_FLAG_WINDOW_MODE) |
         (caption ? TARN_FLAG_CAPTION : 0) | (framed ? TARN_FLAG_FRAMED : 0) |
         (noGradient ? TARN_FLAG_NO_GRADIENT : 0) | (countedBytes ? TARN_FLAG_COUNTED_BYTES : 0) |
         (noSplash ? TARN_FLAG_NO_SPLASH : 0);
}

}  // namespace tarn
