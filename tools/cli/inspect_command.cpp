// inspect_command.cpp - `tarn inspect`: the header's fields with their
// meanings, the text block, the launcher's members and the length check.
#include <cinttypes>
#include <cstdio>
#include <nlohmann/json.hpp>

#include <CLI/CLI.hpp>

#include "tools/cli/commands.h"
#include "tools/cli/inspect_registry.h"
#include "tools/contents.h"
#include "tools/package/package.h"
#include "tools/payloads.h"
#include "tools/package/uninstaller_signature.h"
#include "tools/script.h"
#include "tools/text/text_encoding.h"

namespace tarn {
namespace {

using nlohmann::ordered_json;

// Reads a package, decodes the launcher's members and reports what they hold, as one JSON object
// or as lines of text. RunInspect leads: Describe builds the object with the help of the other
// Describe functions, DescribeUninstaller adds to it, and then it is either dumped or handed to
// PrintText. PrintText reads nearly everything from that object, so a key renamed or left out
// while it is built has to be matched there. The exit status is settled only after printing, so a
// package with a bad script, length or member is still shown.
const char *kSizeMeaning[16] = {
    "script, decoded length", "script, stored length", "runtime, stored length",
    "for the runtime", "for the runtime", "for the runtime", "for the runtime",
    "for the runtime", "for the runtime", "for the runtime", "for the runtime",
    "for the runtime", "for the runtime", "length of the package file (0: not checked)",
    "splash, stored length", "splash, decoded length"};

// Puts a text of the package under `key`, read by the code page of the
// font's charset.  Bytes that page does not define (and, under a charset
// without a fixed page, every byte past ASCII) are shown as "\xHH", and
// the text's exact bytes follow in hex under `key`_bytes.
void PutText(ordered_json &j, const std::string &key, const std::string &text, uint8_t charSet) {
  bool escaped;
  j[key] = DecodeFromCharset(text, charSet, &escaped);
  if (!escaped) return;
  std::string hex;
  char pair[3];
  // The bytes are taken as unsigned: as a negative char, 0xE9 would widen to ffffffe9, and the
  // three-byte buffer would keep only "ff" of it.
  for (unsigned char c : text) {
    std::snprintf(pair, sizeof pair, "%02x", c);
    hex += pair;
  }
  j[key + "_bytes"] = hex;
}

// The same text in double quotes for the text view: what decodes escaped
// as JSON escapes it, each byte that does not as \xHH.
std::string QuoteText(const std::string &text, uint8_t charSet) {
  std::string out = "\"";
  VisitCharsetText(text, charSet, [&](const std::string &piece, bool undefined) {
    if (undefined) {
      char hex[8];
      // The cast to uint8_t keeps a byte past 0x7F from being sign-extended, so 0x81 is shown as
      // \x81.
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(uint8_t(piece[0])));
      out += hex;
    } else {
      // dump() puts quotes of its own round each piece. They are cut off here, because the
      // function sets one pair round the whole text: a piece a"b dumps as "a\"b", and a\"b is
      // appended.
      std::string quoted = ordered_json(piece).dump();
      out.append(quoted, 1, quoted.size() - 2);
    }
  });
  return out + "\"";
}

// The sample runtime's script of a script member, as the tool reads it;
// none for a member that is missing or does not decode, another runtime's
// script or one the runtime refuses.
std::optional<RuntimeScript> SampleScriptOf(const LauncherMember &m, const DecodedMember &d) {
  // Without a member that decoded in full there is nothing to parse, and none is returned at once.
  if (!m.stored || !d.Passed()) return std::nullopt;
  // A script that ParseScript does not take must not stop the report, so its error becomes none
  // here; the reason for a refusal is given by DescribeScript.
  try {
    return ParseScript(std::string(d.data.begin(), d.data.end()), "script");
  } catch (const ToolError &) {
    return std::nullopt;
  }
}

// The sample runtime's verdict on the script member: "taken", "refused"
// (with the reason), or "not judged" when the script is another runtime's
// or does not decode; `script` is the member read (SampleScriptOf).
ordered_json DescribeScript(const LauncherMember &m, const DecodedMember &d,
                            const std::optional<RuntimeScript> &script) {
  if (!m.stored || !d.Passed())
    return {{"format", nullptr}, {"verdict", "not judged"}};
  // The answer has three forms: none for a script that is not the sample runtime's, an empty text
  // for one it takes, and otherwise the reason it refuses.
  std::optional<std::string> refusal =
      SampleScriptRefusal(std::string(d.data.begin(), d.data.end()));
  if (!refusal) return {{"format", "other"}, {"verdict", "not judged"}};
  if (refusal->empty()) {
    ordered_json taken = {{"format", "sample runtime"}, {"verdict", "taken"}};
    // The author's wording of the runtime's texts, as the text lines hold it.
    if (script && !script->texts.empty()) {
      // The key exists only when the script has such texts; PrintText tests for it before reading.
      taken["texts"] = ordered_json::array();
      for (const RuntimeScript::TextEntry &t : script->texts)
        taken["texts"].push_back({{"language", t.language}, {"name", t.name}, {"wording", t.value}});
    }
    return taken;
  }
  return {{"format", "sample runtime"},
          {"verdict", "refused"},
          {"problem", EscapeInvalidUtf8(*refusal)}};
}

// The script's lines besides the payloads: the empty folders it makes
// ("folders"), the follow-up command ("command", null without one) and the
// folders it adds to the Path ("path": whose Path, the key, the entries).
void DescribeScriptLines(const RuntimeScript &script, ordered_json &j) {
  j["folders"] = ordered_json::array();
  for (const std::string &f : script.folders) j["folders"].push_back(EscapeInvalidUtf8(f));
  j["command"] = script.command ? ordered_json{{"line", EscapeInvalidUtf8(*script.command)},
                                               {"when_silent", script.commandWhenSilent}}
                                : ordered_json(nullptr);
  // Without a product, or with one that is not of user scope, the entries go to the machine's
  // Path.
  const bool user = script.product && script.product->userScope;
  ordered_json entries = ordered_json::array();
  // "." stands for the target folder itself. With the target C:\App, "bin" gives the entry
  // C:\App\bin and "." gives C:\App.
  for (const std::string &p : script.paths)
    entries.push_back({{"folder", EscapeInvalidUtf8(p)},
                       {"entry", EscapeInvalidUtf8(p == "." ? script.target : script.target + "\\" + p)}});
  j["path"] = {{"scope", user ? "user" : "machine"},
               {"key", user ? "HKCU\\Environment" : "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"},
               {"entries", entries}};
}

// The shortcuts the sample runtime's script makes, as it says them; null
// without a script of the sample runtime (SampleScriptOf).
ordered_json DescribeShortcuts(const std::optional<RuntimeScript> &script) {
  if (!script) return nullptr;
  ordered_json list = ordered_json::array();
  // An empty working folder or icon becomes null, which PrintShortcuts leaves out. Arguments and
  // description stay empty texts, and it tests those for being empty instead.
  auto orNull = [](const std::string &v) { return v.empty() ? ordered_json(nullptr) : ordered_json(v); };
  for (const RuntimeScript::Shortcut &k : script->shortcuts)
    list.push_back({{"name", k.name}, {"place", k.desktop ? "desktop" : "start_menu"}, {"target", k.target},
                    {"arguments", k.arguments}, {"working_folder", orNull(k.workingFolder)},
                    {"icon", orNull(k.icon)}, {"icon_index", k.iconIndex}, {"description", k.description}});
  return list;
}

// What the sample runtime's script says of the payload members: each
// member (file, piece, solid group with each file's decoded length) and
// each file written as a copy of another; null without a script of the
// sample runtime (SampleScriptOf).
ordered_json DescribePayloads(const PackageInfo &info, const DecodedMember &d,
                              const std::optional<RuntimeScript> &script) {
  if (!script) return nullptr;
  ordered_json members = ordered_json::array(), shared = ordered_json::array();
  // The names of the outputs met so far. Scripts count outputs from 1, so output 1 is outputs[0],
  // and a number looked up here must be that of an output already added.
  std::vector<std::string> outputs;
  // `files` counts the files whose bytes are stored, alone or in a group; a copy of another output
  // goes only into `shared`.
  size_t groups = 0, files = 0, likes = 0;
  // "like": the earlier output whose bytes the file's decoded ones are added to.
  auto withLike = [&](ordered_json entry, const RuntimeScript::File &f) {
    if (f.like) {
      ++likes;
      entry["like"] = *f.like;
      entry["like_name"] = EscapeInvalidUtf8(outputs[*f.like - 1]);
    }
    return entry;
  };
  // The order of the lines carries meaning: a piece or a file in a group refers to the member last
  // added, so a member has to come before it.
  for (const RuntimeScript::File &f : script->files) {
    // What f.number holds depends on the kind: the stored length for a file, piece or group, the
    // decoded length for a file inside a group, and the number of the copied output for LINE_SAME.
    switch (f.kind) {
      case LINE_FILE:
        ++files;
        members.push_back(withLike(
            {{"kind", "file"}, {"stored", f.number}, {"name", EscapeInvalidUtf8(f.name)}}, f));
        break;
      case LINE_PIECE:
        // A piece is listed under the name of the member before it. The argument is built before
        // push_back adds it, so back() is still that earlier member, and a run of pieces hands the
        // name on from one to the next.
        members.push_back({{"kind", "piece"}, {"stored", f.number}, {"name", members.back()["name"]}});
        break;
      case LINE_GROUP:
        // Groups have no name of their own in the script and are numbered from 1 as they come.
        members.push_back({{"kind", "group"}, {"stored", f.number},
                           {"name", GroupMemberName(++groups)}, {"files", ordered_json::array()}});
        break;
      case LINE_IN:
        ++files;
        members.back()["files"].push_back(
            withLike({{"name", EscapeInvalidUtf8(f.name)}, {"decoded", f.number}}, f));
        break;
      case LINE_SAME:
        shared.push_back({{"name", EscapeInvalidUtf8(f.name)}, {"copies", f.number},
                          {"of", EscapeInvalidUtf8(outputs[f.number - 1])}});
        break;
      default:
        break;
    }
    // "codec": how the member's bytes are packed; an LZMA stream's decoded
    // length and CRC-32 as the script gives them.
    if (f.Member()) {
      // Must follow the switch, since back() is then the member this very line has added.
      members.back()["codec"] = f.lzma ? "lzma" : "deflate";
      if (f.lzma) {
        members.back()["lzma_decoded"] = f.lzma->decoded;
        members.back()["lzma_crc"] = Hex32(f.lzma->crc);
      }
    }
    // Added only after the line has been described, so the numbers looked up above refer to
    // earlier outputs and not to the line's own.
    if (f.Output()) outputs.push_back(f.name);
  }
  // Each member decoded, across the volumes, to give its decoded length.
  try {
    // A ToolError in here is swallowed and leaves the members without a "decoded" key, so the
    // layout is still reported; PrintText therefore tests for the key as well as for null.
    PackageContents contents = FindContents(info, d.data, {}, "");
    std::vector<MemberOutcome> counted = CountPayloads(contents);
    // Outcomes are matched to members by position. A member without an outcome, or whose decoding
    // failed, gets null, and PrintText shows "-" for it.
    for (size_t i = 0; i < members.size(); ++i)
      members[i]["decoded"] = i < counted.size() && counted[i].Passed()
                                  ? ordered_json(counted[i].bytes)
                                  : ordered_json(nullptr);
  } catch (const ToolError &) {
  }
  // Built only now, because "layout" takes a copy of `members`, which has to hold the decoded
  // lengths by then.
  ordered_json j = {{"members", members.size()}, {"groups", groups}, {"files", files},
                    {"shared", shared.size()}, {"alike", likes}, {"layout", members}, {"copies", shared}};
  DescribeScriptLines(*script, j);
  return j;
}

// `decoded` runs parallel to info.members: 0 is the splash, 1 the script and 2 the runtime. An
// ordered_json keeps its keys as inserted, so the order of the statements here is the order --json
// prints.
ordered_json Describe(const PackageInfo &info, const DecodedMember decoded[3]) {
  const PackageHeader &h = info.header;
  ordered_json j;
  // dump() throws on text that is not valid UTF-8, so the name is escaped before it enters the
  // object.
  j["file"] = EscapeInvalidUtf8(info.name);
  j["file_size"] = info.fileSize;
  j["data_offset"] = TARN_DATA_OFFSET;
  uint32_t f = h.flags;
  // bool() turns a masked bit into true or false; without it a set caption bit, bit 3, would be
  // reported as the number 8. The runtime's bits are those outside TARN_STUB_FLAG_BITS.
  j["flags"] = {
      {"word", Hex32(f)},
      {"window_mode", f & TARN_FLAG_WINDOW_MODE},
      {"window_mode_meaning", DescribeWindowMode(f & TARN_FLAG_WINDOW_MODE)},
      {"caption", bool(f & TARN_FLAG_CAPTION)},
      {"framed", bool(f & TARN_FLAG_FRAMED)},
      {"no_gradient", bool(f & TARN_FLAG_NO_GRADIENT)},
      {"counted_bytes", bool(f & TARN_FLAG_COUNTED_BYTES)},
      {"no_splash", bool(f & TARN_FLAG_NO_SPLASH)},
      {"runtime_bits", Hex32(f & ~TARN_STUB_FLAG_BITS)}};
  j["gradient"] = {{"start", {h.gradient[0], h.gradient[1], h.gradient[2]}},
                   {"change", {h.gradient[3], h.gradient[4], h.gradient[5]}}};
  char extra[17];
  // Byte i fills places 2i and 2i + 1. The zero that snprintf writes after each pair is
  // overwritten by the next one, and the last lands in extra[16], the end of the buffer.
  for (int i = 0; i < 8; ++i) std::snprintf(extra + 2 * i, 3, "%02x", h.extra[i]);
  j["extra"] = extra;
  j["sizes"] = ordered_json::array();
  // kSizeMeaning is read by the same index, so its texts must stay in the order of the header's
  // entries.
  for (int i = 0; i < 16; ++i)
    j["sizes"].push_back({{"index", i}, {"value", h.sizes[i]}, {"meaning", kSizeMeaning[i]}});
  // The texts as the stub's font paints them, read by its charset's code page.
  auto text = SplitTextBlock(h.text);
  // A charset without a fixed code page yields nothing here, and "code_page" is then null.
  auto page = FindCharset(h.charSet);
  j["font"] = {{"charset", h.charSet},
               {"charset_meaning", DescribeCharset(h.charSet)},
               {"code_page", page ? ordered_json(page->codePage) : ordered_json(nullptr)},
               {"points", h.pointSize}};
  PutText(j["font"], "face", text[0], h.charSet);
  PutText(j, "title", text[1], h.charSet);
  PutText(j, "message", text[2], h.charSet);
  j["text_length"] = h.text.size();
  j["members"] = ordered_json::array();
  for (int i = 0; i < 3; ++i) {
    const LauncherMember &m = info.members[i];
    ordered_json e = {{"member", m.what}, {"offset", m.offset}, {"stored", m.stored}};
    // A stored length of 0 means the member is absent. Its entry then has no "decoded",
    // "stored_crc" or "decodes" key, and readers must look at "stored" first.
    if (m.stored) {
      e["decoded"] = decoded[i].outcome.bytes;
      auto crc = ReadStoredCrc(info, m);
      e["stored_crc"] = crc ? ordered_json(Hex32(*crc)) : ordered_json(nullptr);
      e["decodes"] = decoded[i].Passed();
      // Present only for a member that failed, so the key itself tells PrintText whether there is
      // a reason to show.
      if (!decoded[i].Passed()) e["problem"] = decoded[i].Why();
    }
    j["members"].push_back(e);
  }
  // The script member, read once for every list below.
  const std::optional<RuntimeScript> script = SampleScriptOf(info.members[1], decoded[1]);
  j["script"] = DescribeScript(info.members[1], decoded[1], script);
  std::string lengthProblem = LengthCheckProblem(info);
  if (info.certificates)
    j["certificate_table"] = {{"offset", info.certificates->offset},
                              {"size", info.certificates->size},
                              {"in_place", SignedInPlace(info)}};
  else
    j["certificate_table"] = nullptr;
  // The runtime member's own signature (--sign signs it before it is packed).
  auto runtimeTable = decoded[2].Passed() ? FindCertificateTable(decoded[2].data.data(), decoded[2].data.size())
                                          : std::nullopt;
  // Reported only if the runtime member decoded, since the table is looked for in its decoded
  // bytes; a runtime that failed shows null, just as an unsigned one does.
  if (runtimeTable)
    j["runtime_certificate_table"] = {{"offset", runtimeTable->offset}, {"size", runtimeTable->size}};
  else
    j["runtime_certificate_table"] = nullptr;
  // An expected length of 0 is tested first, because it turns the check off; otherwise an empty
  // problem text means that it passes.
  j["length_check"] = {
      {"expected", h.sizes[TARN_SIZE_FILE_LENGTH]},
      {"verdict", h.sizes[TARN_SIZE_FILE_LENGTH] == 0 ? "off" : lengthProblem.empty() ? "passes" : "fails"}};
  // The min makes a runtime that ends past dataEnd count as 0 bytes after it. With dataEnd at
  // 1000, an afterRuntime of 800 gives 200 and one of 1200 gives 0.
  j["after_runtime"] = info.dataEnd - std::min(info.afterRuntime, info.dataEnd);
  j["payloads"] = DescribePayloads(info, decoded[1], script);
  if (script) DescribeRegistry(*script, j);
  j["shortcuts"] = DescribeShortcuts(script);
  return j;
}

// Does nothing for null, which DescribeShortcuts gives when there is no script of the sample
// runtime.
void PrintShortcuts(const ordered_json &list) {
  auto str = ShownValue;
  if (!list.is_array()) return;
  for (const auto &k : list) {
    // Each detail is added with "; " in front, and substr(2) drops the first of these when
    // printing. "; working folder bin; icon a.ico,0" thus ends up as "(working folder bin; icon
    // a.ico,0)".
    std::string more;
    if (!k["working_folder"].is_null()) more += "; working folder " + str(k["working_folder"]);
    if (!k["icon"].is_null()) more += "; icon " + str(k["icon"]) + "," + str(k["icon_index"]);
    if (!str(k["description"]).empty()) more += "; " + ordered_json(k["description"]).dump();
    std::printf("shortcut  %-10s  %s -> %s%s%s%s\n", k["place"] == "desktop" ? "desktop" : "Start menu",
                k["name"].dump().c_str(), str(k["target"]).c_str(), str(k["arguments"]).empty() ? "" : " ",
                str(k["arguments"]).c_str(), more.empty() ? "" : ("  (" + more.substr(2) + ")").c_str());
  }
}

// The header is passed beside the object for the three texts only: QuoteText needs their raw
// bytes, while the object holds them already decoded.
void PrintText(const ordered_json &j, const PackageHeader &h) {
  auto str = ShownValue;
  auto yes = [](const ordered_json &v) { return v.get<bool>() ? "yes" : "no"; };
  const auto &f = j["flags"];
  std::printf("package       %s (%s bytes)\n", str(j["file"]).c_str(), str(j["file_size"]).c_str());
  std::printf("data offset   %s\n", Hex32(j["data_offset"].get<uint32_t>()).c_str());
  std::printf("flags         %s\n", str(f["word"]).c_str());
  std::printf("  window mode   %s: %s\n", str(f["window_mode"]).c_str(),
              str(f["window_mode_meaning"]).c_str());
  std::printf("  caption       %s (bit 3: caption, system menu, sizing frame)\n", yes(f["caption"]));
  std::printf("  framed        %s (bit 8: members open with a ZIP-style local header)\n",
              yes(f["framed"]));
  std::printf("  no gradient   %s (bit 12)\n", yes(f["no_gradient"]));
  std::printf("  counted bytes %s (bit 16: written bytes also go to CountedBytes)\n",
              yes(f["counted_bytes"]));
  std::printf("  no splash     %s (bit 30)\n", yes(f["no_splash"]));
  std::printf("  runtime bits  %s\n", str(f["runtime_bits"]).c_str());
  const auto &g = j["gradient"];
  std::printf("gradient      start %s, change %s (red, green, blue)\n", g["start"].dump().c_str(),
              g["change"].dump().c_str());
  std::printf("extra         %s\n", str(j["extra"]).c_str());
  std::printf("sizes\n");
  for (const auto &s : j["sizes"])
    std::printf("  [%2d] %10s  %s\n", s["index"].get<int>(), str(s["value"]).c_str(),
                str(s["meaning"]).c_str());
  auto text = SplitTextBlock(h.text);
  std::printf("font          %s, %s points, face %s\n", str(j["font"]["charset_meaning"]).c_str(),
              str(j["font"]["points"]).c_str(), QuoteText(text[0], h.charSet).c_str());
  std::printf("title         %s\n", QuoteText(text[1], h.charSet).c_str());
  std::printf("message       %s\n", QuoteText(text[2], h.charSet).c_str());
  std::printf("text block    %s bytes\n", str(j["text_length"]).c_str());
  std::printf("members\n");
  for (const auto &m : j["members"]) {
    // The keys read further down do not exist for an absent member, and operator[] on a const
    // object must not be used with a missing key, so the loop has to move on here.
    if (m["stored"].get<uint32_t>() == 0) {
      std::printf("  %-8s absent (offset %s)\n", str(m["member"]).c_str(), str(m["offset"]).c_str());
      continue;
    }
    std::printf("  %-8s offset %s, stored %s, decoded %s, stored crc %s%s%s\n",
                str(m["member"]).c_str(), str(m["offset"]).c_str(), str(m["stored"]).c_str(),
                str(m["decoded"]).c_str(), str(m["stored_crc"]).c_str(),
                m.contains("problem") ? ": " : "",
                m.contains("problem") ? str(m["problem"]).c_str() : "");
  }
  const auto &s = j["script"];
  // Null is tested before "other": it means that no script decoded, while "other" is a script that
  // decoded but is another runtime's.
  if (s["format"].is_null())
    std::printf("script        not judged (no script that decodes)\n");
  else if (s["format"] == "other")
    std::printf("script        not the sample runtime's (not judged)\n");
  else
    std::printf("script        the sample runtime's, which %s%s\n",
                s["verdict"] == "taken" ? "takes it" : "refuses it: ",
                s.contains("problem") ? str(s["problem"]).c_str() : "");
  if (s.contains("texts"))  // the author's wording of the runtime's texts
    for (const auto &t : s["texts"])
      std::printf("  text %s %s: %s\n", str(t["language"]).c_str(), str(t["name"]).c_str(),
                  str(t["wording"]).c_str());
  const auto &l = j["length_check"];
  const auto &t = j["certificate_table"];
  if (t.is_null())
    std::printf("signature     none (no certificate table)\n");
  else
    std::printf("signature     certificate table at offset %s, %s bytes%s\n", str(t["offset"]).c_str(),
                str(t["size"]).c_str(),
                t["in_place"].get<bool>() ? " (starts at entry 13 and ends the file)"
                                          : " (not where the length check allows one)");
  // DescribeUninstaller adds this key only when it finds an uninstaller, so its presence has to be
  // tested before it is read.
  if (j.contains("uninstaller")) {
    const auto &u = j["uninstaller"];
    const auto &ut = u["certificate_table"];
    // Tested before the table, since a null table says "not signed" only of an uninstaller that
    // decoded.
    if (!u["decoded"].get<bool>())
      std::printf("uninstaller   %s: does not decode\n", str(u["name"]).c_str());
    else if (ut.is_null())
      std::printf("uninstaller   %s: not signed (no certificate table)\n", str(u["name"]).c_str());
    else
      std::printf("uninstaller   %s: certificate table at offset %s, %s bytes\n", str(u["name"]).c_str(),
                  str(ut["offset"]).c_str(), str(ut["size"]).c_str());
  }
  const auto &rt = j["runtime_certificate_table"];
  if (rt.is_null())
    std::printf("runtime sig.  none (no certificate table)\n");
  else
    std::printf("runtime sig.  certificate table at offset %s, %s bytes\n", str(rt["offset"]).c_str(),
                str(rt["size"]).c_str());
  std::printf("length check  %s (entry 13 = %s, file %s bytes)\n", str(l["verdict"]).c_str(),
              str(l["expected"]).c_str(), str(j["file_size"]).c_str());
  // "in_place" exists only in a table that is not null, and && keeps it from being read otherwise.
  std::printf("after runtime %s bytes (payload members%s)\n", str(j["after_runtime"]).c_str(),
              !t.is_null() && t["in_place"].get<bool>() ? "; the signature not counted" : "");
  PrintRegistry(j);
  const auto &p = j["payloads"];
  // Returning here skips no shortcuts: they too are null without a script of the sample runtime.
  if (p.is_null()) return;
  std::printf("payloads      %s members (%s solid groups), %s files stored (%s as the difference "
              "from an earlier one), %s shared\n",
              str(p["members"]).c_str(), str(p["groups"]).c_str(), str(p["files"]).c_str(),
              str(p["alike"]).c_str(), str(p["shared"]).c_str());
  // "  like output N (name)" after a file stored as its difference.
  auto like = [&](const ordered_json &f) {
    return f.contains("like") ? "  like output " + str(f["like"]) + " (" + str(f["like_name"]) + ")"
                              : std::string();
  };
  size_t width = 24;  // the longest name sets the column
  // The column starts at 24 and only grows. Names are measured in UTF-16 units, as their length in
  // bytes is larger once they leave ASCII.
  for (const auto &m : p["layout"]) width = std::max(width, Utf16Length(str(m["name"])));
  for (const auto &m : p["layout"]) {
    std::string name = str(m["name"]);
    // The padding is printed as an empty text of computed width, because printf's own field width
    // counts bytes. In a column of 24, a name of 10 units is followed by 14 spaces.
    std::printf("  %-6s %s%*s stored %10s  decoded %10s%s\n", str(m["kind"]).c_str(), name.c_str(),
                int(width - std::min(width, Utf16Length(name))), "", str(m["stored"]).c_str(),
                !m.contains("decoded") || m["decoded"].is_null() ? "-" : str(m["decoded"]).c_str(),
                like(m).c_str());
    // Only a group has this key; its files are listed below it with their decoded lengths, as the
    // stored length belongs to the group as a whole.
    if (m.contains("files"))
      for (const auto &f : m["files"])
        std::printf("    in   %-*s decoded %9s%s\n", int(width), str(f["name"]).c_str(),
                    str(f["decoded"]).c_str(), like(f).c_str());
  }
  for (const auto &c : p["copies"])
    std::printf("  same   %-*s copy of output %s (%s)\n", int(width), str(c["name"]).c_str(),
                str(c["copies"]).c_str(), str(c["of"]).c_str());
  for (const auto &f : p["folders"]) std::printf("  folder %s (empty)\n", str(f).c_str());
  if (!p["command"].is_null())
    std::printf("command       %s%s\n", str(p["command"]["line"]).c_str(),
                p["command"]["when_silent"].get<bool>() ? " (also after a silent install)" : "");
  if (!p["path"]["entries"].empty()) {
    std::printf("Path          the %s Path (%s, value Path) gets\n", p["path"]["scope"] == "user" ? "user's" : "machine's",
                str(p["path"]["key"]).c_str());
    for (const auto &e : p["path"]["entries"]) std::printf("  entry  %s\n", str(e["entry"]).c_str());
  }
  PrintShortcuts(j["shortcuts"]);
}

struct InspectOptions {
  std::string package;
  bool json = false;
};

// The uninstaller payload's signature, for a product's package (its
// payloads are decoded for it).
void DescribeUninstaller(const InspectOptions &o, ordered_json &j) {
  std::optional<UninstallerSignature> u = FindUninstallerSignature(o.package);
  // No key is added in this case, and PrintText then prints no uninstaller line.
  if (!u) return;
  ordered_json e = {{"name", u->name}, {"decoded", u->decoded}};
  if (u->certificates)
    e["certificate_table"] = {{"offset", u->certificates->offset}, {"size", u->certificates->size}};
  else
    e["certificate_table"] = nullptr;
  j["uninstaller"] = e;
}

int RunInspect(const InspectOptions &o) {
  PackageInfo info = ReadPackageInfo(o.package);
  HFILE h = _lopen(o.package.c_str(), OF_READ);
  if (h == HFILE_ERROR) throw ToolError(o.package + ": cannot open the package", kExitUsage);
  DecodedMember decoded[3];
  ordered_json j;
  {
    // Describe has to stay inside this block, because its count of the payloads still decodes from
    // the package; the guard ends before DescribeUninstaller starts its own walk.
    DataFileGuard data(h);
    DecodeLauncherMembers(info, h, decoded, true);  // the runtime kept: its signature is reported
    j = Describe(info, decoded);  // goes on to the payloads from there
  }
  DescribeUninstaller(o, j);  // walks the package on its own
  if (o.json)
    std::printf("%s\n", j.dump(2).c_str());
  else
    PrintText(j, info.header);
  // The checks below set the status without returning, so one run can report a refused script, a
  // wrong length and several members that do not decode. Payloads that fail to decode do not
  // change it.
  int status = kExitOk;
  if (j["script"]["verdict"] == "refused") {
    // stdout may still hold the report in its buffer while stderr is written at once; the flush
    // keeps the message after the report when both go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "tarn: %s: the sample runtime refuses the script: %s\n",
                 info.name.c_str(), j["script"]["problem"].get<std::string>().c_str());
    status = kExitFailed;
  }
  std::string lengthProblem = LengthCheckProblem(info);
  // An empty text means there is nothing to report.
  if (!lengthProblem.empty()) {
    std::fflush(stdout);
    std::fprintf(stderr, "tarn: %s: length check fails: %s\n", info.name.c_str(),
                 lengthProblem.c_str());
    status = kExitFailed;
  }
  // A member with a stored length of 0 is absent, which is no failure.
  for (int i = 0; i < 3; ++i)
    if (info.members[i].stored && !decoded[i].Passed()) {
      std::fflush(stdout);
      std::fprintf(stderr, "tarn: %s: the %s member does not decode: %s\n", info.name.c_str(),
                   info.members[i].what, decoded[i].Why().c_str());
      status = kExitFailed;
    }
  return status;
}

}  // namespace

CommandRun AddInspectCommand(CLI::App &app) {
  // Shared with the returned routine: CLI11 writes these fields while parsing, after this function
  // has returned, and the routine reads them later still.
  auto o = std::make_shared<InspectOptions>();
  CLI::App *cmd = app.add_subcommand("inspect", "show a package's header, texts and members");
  cmd->footer(
      "Shows the header with the meaning of each field, the splash texts (read by\n"
      "the code page of the font's charset), the launcher's three members (offset,\n"
      "stored and decoded length, stored CRC), the sample runtime's verdict on its\n"
      "script, the signature's certificate table, the length check, the bytes after\n"
      "the runtime, and every payload the script names with its stored and decoded\n"
      "length, then its empty folders, follow-up command, Path entries and the\n"
      "shortcuts it makes.  Exit status 1 when the length check fails, a launcher\n"
      "member does not decode, or the sample runtime would refuse the script\n"
      "(payloads are judged by verify).");
  cmd->add_option("PKG", o->package, "the package")->required();
  cmd->add_flag("--json", o->json, "print one JSON object instead of text");
  return [o] { return RunNamingFile(o->package, [o] { return RunInspect(*o); }); };
}

}  // namespace tarn
