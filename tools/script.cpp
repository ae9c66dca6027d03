// script.cpp - writing the sample runtime's script, and reading it with the
// runtime's own reader and checker (script/script.cpp).
#include "tools/script.h"

#include "tools/build/config_check.h"
#include "tools/build/product.h"
#include "tools/build/registry.h"
#include "tools/build/product.h"
#include "tools/build/shortcuts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <numeric>

#include "runtime/texts.h"
#include "script/script.h"
#include "tools/text/text_encoding.h"

namespace tarn {

// "/" turned into "\", as the sample runtime reads names.
std::string ScriptName(const std::string &name) {
  // Works byte by byte on a copy. In UTF-8 the bytes of a multi-byte character are all 0x80 or
  // above, so no part of one can be taken for "/". "docs/a.txt" comes back as "docs\a.txt".
  std::string s = name;
  for (char &ch : s)
    if (ch == '/') ch = '\\';
  return s;
}

std::string WriteScript(const RuntimeScript &s, int baseDigits) {
  auto line = [](const char *keyword, const std::string &value) {
    return std::string(keyword) + " " + value + "\n";
  };
  std::string out = std::string(TARN_SCRIPT_MAGIC) + "\n";
  out += line(TARN_SCRIPT_TARGET, s.target);
  for (const auto &f : s.files) {
    if (f.like) out += line(TARN_SCRIPT_LIKE, std::to_string(*f.like));
    if (f.lzma) out += line(TARN_SCRIPT_LZMA, std::to_string(f.lzma->decoded) + " " + Hex32(f.lzma->crc));
    out += line(kScriptLineShapes[f.kind].keyword,
                std::to_string(f.number) + (f.name.empty() ? "" : " " + f.name));
  }
  for (const std::string &f : s.folders) out += line(TARN_SCRIPT_FOLDER, f);
  for (const std::string &f : s.paths) out += line(TARN_SCRIPT_PATH, f);
  for (const std::string &r : s.registry) out += line(TARN_SCRIPT_REGISTRY, r);
  for (const std::string &f : s.fileTypes) out += line(TARN_SCRIPT_FILE_TYPE, f);
  for (const auto &v : s.volumes) {
    char base[16];
    std::snprintf(base, sizeof base, "%0*u", baseDigits, unsigned(v.base));
    out += line(TARN_SCRIPT_VOLUME, base + (" " + v.name));
  }
  for (const auto &v : s.volumeIds) {
    char id[48];
    std::snprintf(id, sizeof id, "%u %0*u 0x%08X", unsigned(v.number), baseDigits,
                  unsigned(v.length), unsigned(v.crc));
    out += line(TARN_SCRIPT_VOLUME_ID, id);
  }
  if (s.restart) out += line(TARN_SCRIPT_RESTART, Hex32(*s.restart));
  if (s.command) out += line(TARN_SCRIPT_COMMAND, *s.command);
  if (s.commandWhenSilent) out += std::string(TARN_SCRIPT_COMMAND_WHEN_SILENT) + "\n";
  if (s.restartWhenSilent) out += std::string(TARN_SCRIPT_RESTART_WHEN_SILENT) + "\n";
  if (s.exitCode) out += line(TARN_SCRIPT_EXIT, std::to_string(*s.exitCode));
  if (s.pauseMs) out += line(TARN_SCRIPT_PAUSE, std::to_string(*s.pauseMs));
  for (const RuntimeScript::TextEntry &t : s.texts)
    out += line(TARN_SCRIPT_TEXT, t.language + " " + t.name + " " + t.value);
  if (s.product) {
    const RuntimeScript::Product &p = *s.product;
    out += line(TARN_SCRIPT_PRODUCT, p.id);
    out += line(TARN_SCRIPT_SCOPE, p.userScope ? "user" : "machine");
    out += line(TARN_SCRIPT_DISPLAY_NAME, p.displayName);
    if (!p.displayVersion.empty()) out += line(TARN_SCRIPT_DISPLAY_VERSION, p.displayVersion);
    if (!p.publisher.empty()) out += line(TARN_SCRIPT_PUBLISHER, p.publisher);
    if (!p.uninstaller.empty()) out += line(TARN_SCRIPT_UNINSTALLER, p.uninstaller);
    if (p.uninstall) out += std::string(TARN_SCRIPT_UNINSTALL) + "\n";
    if (p.allowDowngrade) out += std::string(TARN_SCRIPT_ALLOW_DOWNGRADE) + "\n";
  }
  for (const RuntimeScript::Shortcut &k : s.shortcuts)
    out += line(TARN_SCRIPT_SHORTCUT, std::string(k.desktop ? TARN_SHORTCUT_DESKTOP : TARN_SHORTCUT_START_MENU) +
                                          " " + std::to_string(k.iconIndex) + " " + k.name + "\t" + k.target +
                                          "\t" + k.arguments + "\t" + k.workingFolder + "\t" + k.icon + "\t" +
                                          k.description);
  return out;
}

namespace {

std::string Text(ScriptLine line) { return std::string(line.p, line.length); }

// Gives a clause that callers put after a colon or show alone, and "" for NAME_OK, which
// ScriptNameProblem passes on as "no problem". Only the cases about one part of the name use
// `part`. The return after the switch covers a fault without a case of its own.
std::string NameFaultText(ScriptNameFault fault, const std::string &part) {
  switch (fault) {
    case NAME_OK: return "";
    case NAME_EMPTY: return "it is empty";
    case NAME_CONTROL: return "it holds a control character";
    case NAME_BAD_CHARACTER: return "it holds \"" + part + "\", which Windows refuses in a name";
    case NAME_FOLDER: return "it may not name a folder";
    case NAME_EMPTY_PART: return "it has an empty folder name (a leading or doubled separator)";
    case NAME_DOT_OR_BLANK: return "\"" + part + "\" ends in a dot or blank, which Windows drops";
    case NAME_DEVICE: return "\"" + part + "\" names a device";
    case NAME_NOT_UTF8: return "it is not UTF-8 text";
  }
  return "it is refused";
}

// Why the sample runtime refuses a "text" line's value, as one clause.
std::string TextLineFaultText(ScriptLine value) {
  ScriptText text;
  ScriptTextFault fault = ReadTextLine(value, &text);
  std::string v = Text(value);
  size_t blank = v.find(' ');
  std::string code = v.substr(0, blank);
  std::string id = blank == std::string::npos ? "" : v.substr(blank + 1, v.find(' ', blank + 1) - blank - 1);
  switch (fault) {
    case TEXT_LINE_OK: return "";
    case TEXT_LINE_SHAPE: return "\"text\" needs a language, a text's name and a wording that is not empty";
    case TEXT_LINE_LANGUAGE: {
      std::string list;
      for (uint32_t i = 0; i < TEXT_LANGUAGE_COUNT; ++i) list += std::string(i ? ", " : "") + NthText(kTextLanguageCodes, i);
      return "the runtime has no language \"" + code + "\" (it has " + list + ")";
    }
    case TEXT_LINE_NAME: return "the runtime has no text named \"" + id + "\" (tools/README.md lists them)";
    case TEXT_LINE_PLACEHOLDERS: {
      std::string model = TableText(TEXT_LANGUAGE_EN, text.id), wanted;
      int count = 0;
      for (size_t i = 0; i + 1 < model.size(); ++i)
        if (model[i] == '%' && model[i + 1] == '%') ++i;
        else if (model[i] == '%') wanted += std::string(count++ ? " " : "") + model.substr(i, 2);
      std::string holds = count == 0   ? "no placeholder"
                          : count == 1 ? "the placeholder " + wanted
                                       : "the placeholders " + wanted + " in that order";
      return "the text \"" + id + "\" must hold " + holds +
             ", as the runtime's own does, and no other \"%\" (\"%%\" is a percent sign)";
    }
    case TEXT_LINE_ESCAPE:
      return "the wording of \"" + id + "\" holds a control character other than a line break or tab";
    case TEXT_LINE_LONG:
      return "the wording of \"" + id + "\" must be UTF-8 of at most " + std::to_string(TARN_TEXT_LIMIT) +
             " characters (UTF-16 units, a line break or tab counting two)";
  }
  return "it is refused";
}

// Why a shortcut line is refused, by the field at fault.
std::string ShortcutFaultText(const ScriptFaultPlace &at) {
  std::string field = at.pField ? at.pField : "line";
  if (at.nameFault != NAME_OK)
    return "the shortcut's " + field + " \"" + Text(at.name) + "\": " + NameFaultText(at.nameFault, Text(at.part));
  if (field == "fields")
    return "a shortcut line is \"shortcut\", its place and icon index, then six fields parted by tabs: name, "
           "target, arguments, working folder, icon, description";
  if (field == "place") return "a shortcut's place is start-menu or desktop";
  if (field == "icon index") return "a shortcut's icon index is a 32-bit decimal number (\"-\" before a negative one)";
  if (field == "name")
    return "the shortcut's name and \".lnk\" have more than " + std::to_string(TARN_SCRIPT_PATH_SIZE - 1) +
           " characters (UTF-16 units)";
  if (field == "count") return "more than " + std::to_string(TARN_SHORTCUT_LIMIT) + " shortcut lines";
  return "the shortcut's " + field + " must be UTF-8 text without control characters, shorter than " +
         std::to_string(TARN_SHORTCUT_TEXT_SIZE) + " characters (UTF-16 units)";
}

// Why the sample runtime refuses a script, as one clause.
std::string ScriptFaultText(ScriptFault fault, const ScriptFaultPlace &at) {
  std::string keyword = Text(at.keyword);
  switch (fault) {
    case SCRIPT_OK: return "";
    case SCRIPT_NOT_SAMPLE: return "the first line is not \"" + std::string(TARN_SCRIPT_MAGIC) + "\"";
    case SCRIPT_REPEATED: return "a second \"" + keyword + "\" line";
    case SCRIPT_BAD_TARGET: {
      std::string value = Text(at.line).substr(std::min<size_t>(at.keyword.length + 1, at.line.length));
      std::string has;
      std::u32string decoded;
      if (DecodeUtf8(value, decoded) && Utf16Length(value) >= TARN_SCRIPT_PATH_SIZE)
        has = "the target folder has " + std::to_string(Utf16Length(value)) +
              " characters (UTF-16 units); ";
      return has + "the target folder must be UTF-8 text without control characters, not empty and at most " +
             std::to_string(TARN_SCRIPT_PATH_SIZE - 1) + " characters (UTF-16 units)";
    }
    case SCRIPT_BAD_ENTRY: return "needs a 32-bit number and a name";
    case SCRIPT_BAD_NAME:
      return std::string("refusing ") + (keyword == TARN_SCRIPT_VOLUME ? "volume" : "payload") +
             " name \"" + Text(at.name) + "\": " + NameFaultText(at.nameFault, Text(at.part));
    case SCRIPT_TOO_LARGE: return "the files' stored lengths add up to more than 32 bits hold";
    case SCRIPT_FALLING_BASE: return "the volume's base is not above the base of the volume before";
    case SCRIPT_BAD_NUMBER: return "not a 32-bit number (decimal, or hexadecimal after 0x)";
    case SCRIPT_BAD_COMMAND: {
      size_t bytes = at.line.length - std::min(at.line.length, at.keyword.length + 1);
      std::string has = bytes == 0 ? "the follow-up command is empty; "
                        : bytes >= TARN_COMMAND_SIZE
                            ? "the follow-up command has " + std::to_string(bytes) + " bytes; "
                            : std::string();
      return has + "the follow-up command must be 1 to " + std::to_string(TARN_COMMAND_SIZE - 1) +
             " bytes of UTF-8 text without control characters (tab included)";
    }
    case SCRIPT_LONG_PAUSE:
      return "the pause is longer than " + std::to_string(TARN_SCRIPT_PAUSE_LIMIT) + " ms";
    case SCRIPT_NO_TARGET: return "it has no target line";
    case SCRIPT_OUT_OF_PLACE:
      return "a \"piece\" must follow a file or piece, an \"in\" line a group or \"in\" "
             "line, and a group needs an \"in\" line";
    case SCRIPT_BAD_COPY: return "\"same\" names no output before it";
    case SCRIPT_PATH_TOO_LONG:
      return "the target folder and the longest file name (" +
             std::to_string(Utf16Length(Text(at.name))) +
             " characters) make a path of more than " + std::to_string(TARN_SCRIPT_PATH_SIZE - 1) +
             " characters (UTF-16 units)";
    case SCRIPT_BAD_VOLUME_ID:
      return "the volume-id lines must number the volumes 2, 3, ... in order, one per volume line, "
             "each with a length above 0 and a CRC-32";
    case SCRIPT_UNWANTED_VALUE: return "\"" + keyword + "\" takes no value";
    case SCRIPT_BAD_LIKE:
      return "\"like\" names no output before it, or no \"file\" or \"in\" line follows it";
    case SCRIPT_BAD_PRODUCT:
      return "the product lines: \"product\" is 1 to " + std::to_string(TARN_PRODUCT_ID_LIMIT) +
             " letters, digits, \".\", \"-\" or \"_\" and needs a \"display-name\"; \"scope\" is user or "
             "machine; names and versions are UTF-8 without control characters; the uninstaller a "
             "plain file name; each at most once, and none without \"product\"";
    case SCRIPT_BAD_LZMA:
      return "\"lzma\" needs a decoded length and a CRC-32 and a \"file\", \"piece\" or "
             "\"group\" line after it; a group's \"in\" lines must add up to its length";
    case SCRIPT_BAD_PATH:
      if (at.nameFault != NAME_OK)
        return "refusing PATH folder \"" + Text(at.name) + "\": " +
               (at.part.length == 1 && (at.part.p[0] == ';' || at.part.p[0] == '%')
                    ? "it holds \"" + Text(at.part) + "\", which the Path would take as a separator or a variable"
                    : NameFaultText(at.nameFault, Text(at.part)));
      if (at.otherLine)
        return "the PATH folder \"" + Text(at.name) + "\" is given on line " + std::to_string(at.otherLine) +
               " already";
      return "a \"path\" line needs a product (its entry is recorded, and the scope says whose Path it "
             "joins), and a package has at most " + std::to_string(TARN_PATH_ENTRY_LIMIT) + " of them";
    case SCRIPT_BAD_TEXT: {
      ScriptLine value = at.line;
      size_t skip = std::min<size_t>(at.keyword.length + 1, at.line.length);
      value.p += skip;
      value.length -= uint32_t(skip);
      return TextLineFaultText(value);
    }
    case SCRIPT_BAD_REGISTRY:
      if (!at.part.p)
        return "registry values are recorded and taken back with a product: they need \"product\", "
               "and a per-user product (\"scope user\") writes under HKCU only";
      return "at \"" + Text(at.part) + "\": a registry line is HKCU or HKLM, the key, the value name, the "
             "type (string, expand, dword, qword or multi) and the value, a tab between them; the key 1 to " +
             std::to_string(TARN_REGISTRY_KEY_LIMIT) + " characters without an empty key and the name at most " +
             std::to_string(TARN_REGISTRY_KEY_LIMIT) + ", neither holding {app}; a dword or qword a decimal "
             "number that fits; multi's strings not empty; the value at most " +
             std::to_string(TARN_REGISTRY_VALUE_LIMIT) + " characters (UTF-16 units) of UTF-8 without "
             "control characters";
    case SCRIPT_BAD_FILE_TYPE:
      if (!at.part.p) return "file types are recorded and taken back with a product: they need \"product\"";
      return "at \"" + Text(at.part) + "\": a file-type line is the extension (a dot and up to " +
             std::to_string(TARN_EXTENSION_LIMIT - 1) + " letters, digits, \"-\", \"_\", \"+\" or \"~\"), "
             "the ProgID (up to " + std::to_string(TARN_PROG_ID_LIMIT) + " letters, digits and dots, a letter "
             "first), the description, the open command and the icon, a tab between them";
    case SCRIPT_BAD_SHORTCUT: return ShortcutFaultText(at);
    case SCRIPT_SHORTCUT_WITHOUT_PRODUCT:
      return "a shortcut needs a product: its scope says whose Start menu or desktop it goes to, and its "
             "record lets the uninstaller remove it";
    case SCRIPT_SHORTCUT_FOLDER_NAME:
      return "several Start-menu shortcuts go in a folder named after the product, and the display name \"" +
             Text(at.name) + "\" cannot name a folder: " + NameFaultText(at.nameFault, Text(at.part));
    case SCRIPT_SHORTCUT_NOT_INSTALLED:
      return std::string("the shortcut's ") + at.pField + " \"" + Text(at.name) +
             "\" is no file the script installs";
    case SCRIPT_SHORTCUT_TWICE:
      return "the shortcut \"" + Text(at.name) + "\" is the shortcut \"" + Text(at.part) + "\" of line " +
             std::to_string(at.otherLine) + " (one place, one name)";
    case SCRIPT_SAME_NAME:
      return "\"" + Text(at.name) + "\" is the file \"" + Text(at.part) + "\" of line " +
             std::to_string(at.otherLine) +
             " (Windows takes names equal but for case, \"/\" or \"\\\" as one)";
  }
  return "it is refused";
}

// Room for a script's plan (ScriptPlan).
struct Plan {
  std::vector<ScriptStep> steps;
  std::vector<ScriptOutput> outputs;
  std::vector<uint32_t> order;
  explicit Plan(const ScriptInfo &info)
      : steps(info.stepCount), outputs(info.outputCount), order(info.outputCount) {}
  ScriptPlan Room() { return {steps.data(), outputs.data(), order.data()}; }
};

// The script as the sample runtime reads it: up to its first NUL.
ScriptLine AsRuntimeReadsIt(const std::string &text) {
  // find gives npos when there is no NUL, and min then picks the whole size; "ab\0cd" with its
  // five bytes gives length 2. The result points into `text`, which must outlive it and everything
  // read from it.
  return {text.data(), uint32_t(std::min(text.find('\0'), text.size()))};
}

}  // namespace

std::optional<std::string> SampleScriptRefusal(const std::string &text) {
  ScriptInfo info;
  ScriptFaultPlace at;
  ScriptLine script = AsRuntimeReadsIt(text);
  ScriptFault fault = ReadScript(script, &info, &at);
  if (fault == SCRIPT_NOT_SAMPLE) return std::nullopt;
  if (fault == SCRIPT_OK) {
    Plan plan(info);
    fault = PlanScript(script, info, plan.Room(), &at);
  }
  if (fault == SCRIPT_OK) return "";
  // The line's first 60 bytes, not cut inside a UTF-8 sequence.
  std::string shown = Text(at.line);
  if (shown.size() > 60) {
    size_t cut = 60;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown.resize(cut);
  }
  std::string where = at.lineNumber ? "script line " + std::to_string(at.lineNumber) + " (\"" +
                                          shown + "\"): "
                                    : "the script: ";
  return where + ScriptFaultText(fault, at);
}

void CheckScriptToWrite(const BuildConfig &c, const std::string &volume) {
  RuntimeScript s;
  s.target = c.target.value_or("");
  s.restart = c.restart;
  s.command = c.command;
  s.commandWhenSilent = c.commandWhenSilent;
  s.exitCode = c.exitCode;
  s.pauseMs = c.pauseMs;
  for (const PayloadSpec &p : c.payloads) s.files.push_back({0, ScriptName(p.name), LINE_FILE, {}});
  for (const std::string &f : c.folders) s.folders.push_back(ScriptName(f));
  for (const PathEntrySpec &e : c.pathEntries) s.paths.push_back(ScriptName(e.folder));
  if (!s.paths.empty()) s.product = ScriptProduct(c);  // the "path" lines need it
  for (const BuildConfig::AuthorText &t : c.texts) s.texts.push_back({t.language, t.name, ScriptTextValue(t.text)});
  s.registry = ScriptRegistryLines(c);
  s.fileTypes = ScriptFileTypeLines(c);
  if (!s.registry.empty() || !s.fileTypes.empty()) s.product = ScriptProduct(c);
  if (!volume.empty()) s.volumes.push_back({1, volume});
  // Shortcuts come with the product, and may point at its uninstaller.
  if (!c.shortcuts.empty()) {
    s.product = ScriptProduct(c);
    if (s.product && !s.product->uninstaller.empty()) s.files.push_back({0, s.product->uninstaller, LINE_FILE, {}});
    s.shortcuts = ScriptShortcuts(c);
  }
  // The command as given, then as written, its program quoted.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1 && !c.command) break;
    if (pass == 1) {
      std::vector<std::string> installed;
      for (const PayloadSpec &p : c.payloads) installed.push_back(ScriptName(p.name));
      s.command = SafeCommand(*c.command, installed);
    }
    std::optional<std::string> refusal = SampleScriptRefusal(WriteScript(s));
    if (refusal && !refusal->empty())
      throw ToolError("the script the build writes: " + *refusal + "; the sample runtime would refuse it",
                      kExitUsage);
  }
}

std::optional<RuntimeScript> ParseScript(const std::string &text, const std::string &name) {
  std::optional<std::string> refusal = SampleScriptRefusal(text);
  if (!refusal) return std::nullopt;
  if (!refusal->empty())
    throw ToolError(name + ": " + *refusal + "; the sample runtime refuses the script");
  ScriptLine script = AsRuntimeReadsIt(text);
  ScriptInfo info;
  ReadScript(script, &info, nullptr);
  RuntimeScript s;
  s.target = Text(info.target);
  ScriptEntry entry;
  const char *pCursor = script.p;
  const char *pEnd = script.p + script.length;
  ScriptLine magic;
  NextScriptLine(&pCursor, pEnd, &magic);
  ScriptLineKind kind;
  std::optional<uint32_t> like;  // ReadScript checked that a file or "in" line follows
  std::optional<RuntimeScript::Lzma> lzma;  // and that a member follows
  while (NextEntry(&pCursor, pEnd, &kind, &entry)) {
    if (kind == LINE_LIKE) {
      like = entry.number;
    } else if (kind == LINE_LZMA) {
      lzma = RuntimeScript::Lzma{entry.number, entry.crc};
    } else if (kind != LINE_OTHER) {
      s.files.push_back({entry.number, Text(entry.name), kind, like});
      like.reset();
      if (s.files.back().Member()) {
        s.files.back().lzma = lzma;
        lzma.reset();
      }
    }
  }
  Plan plan(info);
  PlanScript(script, info, plan.Room(), nullptr);
  s.steps = plan.steps;
  for (const ScriptOutput &o : plan.outputs)
    s.outputs.push_back({Text(o.name), o.kind, o.step, o.length, o.copies, o.like, o.origin,
                         o.likeOrigin});
  for (uint32_t i = 0; FindScriptEntry(script, TARN_SCRIPT_VOLUME, i, &entry); ++i)
    s.volumes.push_back({entry.number, Text(entry.name)});
  ScriptLine folder;
  for (uint32_t i = 0; i < info.folderCount && FindScriptValue(script, TARN_SCRIPT_FOLDER, i, &folder); ++i)
    s.folders.push_back(Text(folder));
  for (uint32_t i = 0; i < info.pathCount && FindScriptValue(script, TARN_SCRIPT_PATH, i, &folder); ++i)
    s.paths.push_back(Text(folder));
  // The "text" lines in one pass (ReadScript checked their fields).
  pCursor = script.p;
  ScriptLine textLine;
  const std::string textKeyword = std::string(TARN_SCRIPT_TEXT) + " ";
  while (info.textCount && NextScriptLine(&pCursor, pEnd, &textLine)) {
    std::string v = Text(textLine);
    if (v.compare(0, textKeyword.size(), textKeyword) != 0) continue;
    v = v.substr(textKeyword.size());
    size_t a = v.find(' '), b = v.find(' ', a + 1);
    s.texts.push_back({v.substr(0, a), v.substr(a + 1, b - a - 1), v.substr(b + 1)});
  }
  ScriptLine line;
  for (uint32_t i = 0; i < info.registryCount && FindScriptValue(script, TARN_SCRIPT_REGISTRY, i, &line); ++i)
    s.registry.push_back(Text(line));
  for (uint32_t i = 0; i < info.fileTypeCount && FindScriptValue(script, TARN_SCRIPT_FILE_TYPE, i, &line); ++i)
    s.fileTypes.push_back(Text(line));
  if (info.hasRestart) s.restart = info.restartCode;
  if (info.command.length) s.command = Text(info.command);
  if (info.hasExit) s.exitCode = info.exitCode;
  if (info.hasPause) s.pauseMs = info.pauseMs;
  VolumeId id;
  for (uint32_t k = 2; FindVolumeId(script, k, &id); ++k) s.volumeIds.push_back({k, id.length, id.crc});
  s.commandWhenSilent = info.commandWhenSilent;
  s.restartWhenSilent = info.restartWhenSilent;
  if (info.productId.p) {
    RuntimeScript::Product p;
    p.id = Text(info.productId);
    p.userScope = info.userScope;
    p.displayName = Text(info.displayName);
    if (info.displayVersion.p) p.displayVersion = Text(info.displayVersion);
    if (info.publisher.p) p.publisher = Text(info.publisher);
    if (info.uninstaller.p) p.uninstaller = Text(info.uninstaller);
    p.uninstall = info.uninstall;
    p.allowDowngrade = info.allowDowngrade;
    s.product = p;
  }
  ScriptShortcut k;
  for (uint32_t i = 0; i < info.shortcutCount && FindShortcut(script, i, &k); ++i)
    s.shortcuts.push_back({k.desktop, k.iconIndex, Text(k.name), Text(k.target), Text(k.arguments),
                           Text(k.workingFolder), Text(k.icon), Text(k.description)});
  return s;
}

std::string ScriptTextValue(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else out += c;
  }
  return out;
}

std::string ScriptTextProblem(const std::string &language, const std::string &name, const std::string &value) {
  std::string line = language + " " + name + " " + value;
  return TextLineFaultText({line.data(), uint32_t(line.size())});
}

std::string ScriptNameProblem(const std::string &name, bool allowFolders) {
  ScriptLine part;
  // The full size is passed, so unlike a script's text the name is not cut at a NUL before the
  // check.
  ScriptNameFault fault =
      CheckScriptName({name.data(), uint32_t(name.size())}, allowFolders, &part);
  return NameFaultText(fault, Text(part));
}

std::string FolderClashProblem(const std::vector<std::string> &names) {
  std::vector<std::vector<std::string>> parts(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    size_t start = 0;
    const std::string &name = names[i];
    // Runs one step past the last character so that the end of the name closes its last part as a
    // separator would: "a\b" yields "a" at k = 1 and "b" at k = 3.
    for (size_t k = 0; k <= name.size(); ++k) {
      if (k < name.size() && name[k] != '\\' && name[k] != '/') continue;
      std::string part = name.substr(start, k - start);
      start = k + 1;
      if (part.empty() || part == ".") continue;
      parts[i].push_back(WindowsNameKey(part));
    }
  }
  // In sorted order, a name that another lies under comes right before the
  // first of those: whatever sorts between the two lies under it as well.
  std::vector<size_t> order(names.size());
  // Sorts positions rather than names, so the message can give payload numbers in the caller's
  // order. Comparing lists of parts matters: as plain text "a-b" would sort between "a" and "a\b"
  // and hide the clash, while as parts {a} and {a, b} are neighbours.
  std::iota(order.begin(), order.end(), size_t(0));
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return parts[a] < parts[b]; });
  for (size_t k = 0; k + 1 < order.size(); ++k) {
    const auto &file = parts[order[k]], &under = parts[order[k + 1]];
    // A name without parts would count as a folder of everything, so it is skipped. Two equal
    // names have the same number of parts and are not reported here either.
    if (file.empty() || under.size() <= file.size() ||
        !std::equal(file.begin(), file.end(), under.begin()))
      continue;
    // Positions are printed from 1. For "x", "A\b", "a" the sorted neighbours are "a" and "A\b",
    // and the message says that payload 2 needs "a" as a folder while payload 3 is that file.
    return "payload " + std::to_string(order[k + 1] + 1) + " \"" + names[order[k + 1]] +
           "\" needs \"" + names[order[k]] + "\" as a folder, but payload " +
           std::to_string(order[k] + 1) + " is a file of that name";
  }
  return "";
}

}  // namespace tarn
