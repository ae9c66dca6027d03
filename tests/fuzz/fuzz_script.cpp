// fuzz_script.cpp - libFuzzer target for the sample runtime's script checker
// (script/script.cpp, the one the runtime and the tool both compile).
//
// Input: the script's bytes up to a NUL, in a heap block of exactly that
// size (the runtime reads it within Sizes[0] and its NUL).  Checked:
//   - ReadScript either names a fault whose place lies inside the script,
//     or passes a script whose every entry can be had, whose names pass
//     CheckScriptName, whose volume bases rise, whose total is the sum of
//     its stored lengths, whose command and paths fit the runtime's
//     buffers (paths counted in UTF-16 units, its names being UTF-8);
//   - a name that CheckScriptName passes stays inside the folder, by a
//     check of its own: no control character, none of : * ? " < > |, no
//     empty, "." or ".." component, nothing ending in a dot or blank;
//   - PlanScript, on a script ReadScript passed, either names two outputs
//     of one name (the tool then refuses the script too) or gives a plan
//     that holds together: steps and outputs in script order, a group's
//     outputs its "in" lines, copies and bases earlier outputs whose
//     origins are outputs that members write;
//   - the tool reads a passed script back the same, writes it out again,
//     and the runtime passes what it wrote.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "script/script.h"
#include "tools/script.h"

namespace {

bool Inside(ScriptLine part, const uint8_t *p, size_t n) {
  const char *b = reinterpret_cast<const char *>(p);
  return !part.length || (part.p >= b && part.p + part.length <= b + n);
}

// The folder-safety rules, written again from their statement.
bool StaysInside(ScriptLine name, bool allowFolders) {
  if (!name.length) return false;
  uint32_t start = 0;
  for (uint32_t i = 0; i <= name.length; ++i) {
    char c = i < name.length ? name.p[i] : '\\';
    if (i < name.length && (static_cast<unsigned char>(c) < 0x20 || strchr(":*?\"<>|", c)))
      return false;
    if (c != '\\' && c != '/') continue;
    if (i < name.length && !allowFolders) return false;
    uint32_t n = i - start;
    if (n == 0) return false;
    char last = name.p[i - 1];
    if (last == '.' || last == ' ') return false;  // ".", ".." and "name." alike
    start = i + 1;
  }
  return true;
}

// UTF-16 units of well-formed UTF-8: one per lead byte, two for a
// four-byte sequence.
uint32_t Units(ScriptLine text) {
  uint32_t units = 0;
  for (uint32_t i = 0; i < text.length; ++i) {
    unsigned char c = static_cast<unsigned char>(text.p[i]);
    if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
  }
  return units;
}

void CheckName(ScriptLine name, bool allowFolders) {
  ScriptLine part = {nullptr, 0};
  ScriptNameFault fault = CheckScriptName(name, allowFolders, &part);
  if (fault == NAME_OK && !StaysInside(name, allowFolders)) abort();
  if (fault != NAME_OK && part.length &&
      (part.p < name.p || part.p + part.length > name.p + name.length))
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  size = strnlen(reinterpret_cast<const char *>(data), size);  // the runtime stops at a NUL
  char *text = static_cast<char *>(malloc(size ? size : 1));
  memcpy(text, data, size);
  ScriptLine script = {text, uint32_t(size)};
  ScriptInfo info;
  ScriptFaultPlace place = {};
  ScriptFault fault = ReadScript(script, &info, &place);
  const uint8_t *block = reinterpret_cast<const uint8_t *>(text);

  // Names as a checker sees them, whatever the script's verdict.
  const char *cursor = text;
  ScriptLine line;
  for (int i = 0; i < 64 && NextScriptLine(&cursor, text + size, &line); ++i) {
    if (!Inside(line, block, size)) abort();
    CheckName(line, i & 1);
  }

  if (fault != SCRIPT_OK) {
    if (fault >= SCRIPT_SAME_NAME) abort();  // PlanScript's alone
    // A path too long for the install's record names the record, a
    // constant; every other place lies in the script.
    const bool record = fault == SCRIPT_PATH_TOO_LONG && place.name.length == sizeof TARN_RECORD_NAME - 1 &&
                        !memcmp(place.name.p, TARN_RECORD_NAME, place.name.length);
    if (!Inside(place.line, block, size) || !Inside(place.keyword, block, size) ||
        (!record && !Inside(place.name, block, size)) || !Inside(place.part, block, size))
      abort();
    free(text);
    return 0;
  }

  uint32_t units;
  if (!Inside(info.target, block, size) || !info.target.length ||
      !Utf16Length(info.target, &units) || units != Units(info.target) ||
      units >= TARN_SCRIPT_PATH_SIZE)
    abort();
  if (info.command.length >= TARN_COMMAND_SIZE || !Inside(info.command, block, size)) abort();
  if (info.hasPause && info.pauseMs > TARN_SCRIPT_PAUSE_LIMIT) abort();
  // A product: an id of the allowed characters, a name, and nothing of a
  // product without one; the uninstaller a plain name that fits.
  if (info.productId.p) {
    if (!info.productId.length || info.productId.length > TARN_PRODUCT_ID_LIMIT || !info.displayName.p ||
        !Inside(info.productId, block, size) || !Inside(info.displayName, block, size))
      abort();
    for (uint32_t i = 0; i < info.productId.length; ++i) {
      char c = info.productId.p[i];
      if (!(isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) abort();
    }
    if (info.uninstaller.p && (!StaysInside(info.uninstaller, false) ||
                               Units(info.target) + 1 + Units(info.uninstaller) >= TARN_SCRIPT_PATH_SIZE))
      abort();
  } else if (info.displayName.p || info.displayVersion.p || info.publisher.p || info.uninstaller.p ||
             info.hasScope || info.uninstall || info.allowDowngrade) {
    abort();
  }
  uint64_t total = 0;
  ScriptEntry entry;
  // Members and outputs in order: each output's name stays inside, a copy
  // and a like line name an output before them, a like line stands before
  // a file or "in" line.
  uint32_t outputs = 0, lines = 0;
  const char *pCursor = script.p;
  const char *pEnd = script.p + script.length;
  ScriptLine magic;
  NextScriptLine(&pCursor, pEnd, &magic);
  ScriptLineKind kind;
  bool like = false;
  while (NextEntry(&pCursor, pEnd, &kind, &entry)) {
    if (kind == LINE_OTHER || kind == LINE_LZMA) continue;
    if (kind == LINE_LIKE) {
      if (like || entry.number == 0 || entry.number > outputs) abort();
      like = true;
      continue;
    }
    if (like && kind != LINE_FILE && kind != LINE_IN) abort();
    like = false;
    ++lines;
    if (kind == LINE_FILE || kind == LINE_PIECE || kind == LINE_GROUP) total += entry.number;
    if (kind == LINE_PIECE || kind == LINE_GROUP) continue;
    ++outputs;
    if (!StaysInside(entry.name, true)) abort();
    if (kind == LINE_SAME && (entry.number == 0 || entry.number >= outputs)) abort();
    // target, a separator and the name fit the runtime's path buffer.
    if (!Utf16Length(entry.name, &units) || units != Units(entry.name)) abort();
    if (Units(info.target) + 1 + units >= TARN_SCRIPT_PATH_SIZE) abort();
    if (!FindOutputEntry(script, outputs - 1, &entry)) abort();
  }
  if (like) abort();
  if (outputs != info.outputCount || FindOutputEntry(script, info.outputCount, &entry)) abort();
  if (total != info.totalStored) abort();
  uint32_t base = 0;
  for (uint32_t i = 0; i < info.volumeCount; ++i) {
    if (!FindScriptEntry(script, TARN_SCRIPT_VOLUME, i, &entry)) abort();
    if (!StaysInside(entry.name, false) || (i && entry.number <= base)) abort();
    base = entry.number;
  }
  if (FindScriptEntry(script, TARN_SCRIPT_VOLUME, info.volumeCount, &entry)) abort();
  VolumeId id;
  if (info.volumeIdCount && info.volumeIdCount != info.volumeCount) abort();
  for (uint32_t k = 2; k < info.volumeIdCount + 2; ++k)
    if (!FindVolumeId(script, k, &id) || id.number != k || id.length == 0) abort();

  // The plan, in room of exactly its size.
  std::string copy(text, size);
  {
    std::vector<ScriptStep> steps(info.stepCount);
    std::vector<ScriptOutput> outputs(info.outputCount);
    std::vector<uint32_t> order(info.outputCount);
    ScriptFault planned = PlanScript(script, info, {steps.data(), outputs.data(), order.data()}, &place);
    if (planned == SCRIPT_SAME_NAME) {
      if (!Inside(place.line, block, size) || !Inside(place.name, block, size) ||
          !Inside(place.part, block, size) || place.otherLine >= place.lineNumber)
        abort();
      try {
        tarn::ParseScript(copy, "fuzz");
        abort();  // the tool must refuse it as well
      } catch (const tarn::ToolError &) {
      }
      free(text);
      return 0;
    }
    // A shortcut whose target or icon is no output, or a second of one
    // name in one place: its line and name are the script's.
    if (planned == SCRIPT_SHORTCUT_NOT_INSTALLED || planned == SCRIPT_SHORTCUT_TWICE) {
      if (!info.shortcutCount || !Inside(place.line, block, size) || !Inside(place.name, block, size) ||
          (planned == SCRIPT_SHORTCUT_TWICE &&
           (!Inside(place.part, block, size) || place.otherLine >= place.lineNumber)))
        abort();
      try {
        tarn::ParseScript(copy, "fuzz");
        abort();  // the tool must refuse it as well
      } catch (const tarn::ToolError &) {
      }
      free(text);
      return 0;
    }
    if (planned != SCRIPT_OK) abort();
    // Every shortcut is read back, its names within the script, with a product.
    ScriptShortcut shortcut;
    if (info.shortcutCount > TARN_SHORTCUT_LIMIT || (info.shortcutCount && !info.productId.p)) abort();
    for (uint32_t i = 0; i < info.shortcutCount; ++i)
      if (!FindShortcut(script, i, &shortcut) || !Inside(shortcut.name, block, size) ||
          !Inside(shortcut.target, block, size) || !StaysInside(shortcut.name, false) ||
          !StaysInside(shortcut.target, true))
        abort();
    if (FindShortcut(script, info.shortcutCount, &shortcut)) abort();
    uint32_t next = 0;  // the next output a step writes
    for (uint32_t k = 0; k < info.stepCount; ++k) {
      const ScriptStep &s = steps[k];
      if (s.kind == LINE_PIECE) {
        if (k == 0 || s.outputs != 0 || s.output + 1 != next) abort();
        continue;
      }
      if (s.output != next || (s.kind != LINE_GROUP && s.outputs != 1) || s.outputs == 0) abort();
      // An LZMA member is a file or group, an LZMA group's files fill its stream.
      if (s.lzma && s.kind == LINE_SAME) abort();
      uint64_t inGroup = 0;
      for (uint32_t i = s.output; s.kind == LINE_GROUP && i < s.output + s.outputs; ++i)
        inGroup += outputs.at(i).length;
      if (s.lzma && s.kind == LINE_GROUP && inGroup != s.lzmaDecoded) abort();
      for (uint32_t i = s.output; i < s.output + s.outputs; ++i) {
        const ScriptOutput &o = outputs.at(i);
        ScriptLineKind want = s.kind == LINE_GROUP ? LINE_IN : s.kind;
        if (o.kind != want || o.step != k || !Inside(o.name, block, size)) abort();
        if (o.kind == LINE_SAME ? (o.copies == 0 || o.copies > i || o.origin != outputs[o.copies - 1].origin)
                                : (o.copies != 0 || o.origin != i + 1))
          abort();
        if (outputs[o.origin - 1].kind == LINE_SAME) abort();
        if (o.like ? (o.like > i || o.likeOrigin != outputs[o.like - 1].origin) : o.likeOrigin != 0) abort();
      }
      next = s.output + s.outputs;
    }
    if (next != info.outputCount) abort();
  }

  // The tool reads it back, writes it again, and the runtime takes that.
  try {
    std::optional<tarn::RuntimeScript> read = tarn::ParseScript(copy, "fuzz");
    if (!read || read->files.size() != lines || read->volumes.size() != info.volumeCount)
      abort();
    std::string again = tarn::WriteScript(*read);
    ScriptInfo info2;
    if (ReadScript({again.data(), uint32_t(again.size())}, &info2, nullptr) != SCRIPT_OK ||
        info2.outputCount != info.outputCount || info2.totalStored != info.totalStored ||
        info2.volumeIdCount != info.volumeIdCount || info2.commandWhenSilent != info.commandWhenSilent ||
        info2.restartWhenSilent != info.restartWhenSilent || !info2.productId.p != !info.productId.p ||
        info2.userScope != info.userScope || info2.uninstall != info.uninstall ||
        info2.allowDowngrade != info.allowDowngrade || !info2.uninstaller.p != !info.uninstaller.p ||
        info2.textCount != info.textCount || read->texts.size() != info.textCount ||
        info2.shortcutCount != info.shortcutCount || info2.startMenuShortcuts != info.startMenuShortcuts)
      abort();
  } catch (const tarn::ToolError &) {
    abort();  // the runtime passes it, so the tool must read it
  }
  free(text);
  return 0;
}
