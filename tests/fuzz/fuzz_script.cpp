// fuzz_script.cpp - libFuzzer target for the sample runtime's script checker
// (runtime/script.cpp, the one the runtime and the tool both compile).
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
//   - the tool reads a passed script back the same, writes it out again,
//     and the runtime passes what it wrote.
#include <stdlib.h>
#include <string.h>

#include <string>

#include "runtime/script.h"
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
    if (fault > SCRIPT_BAD_LZMA) abort();
    if (!Inside(place.line, block, size) || !Inside(place.keyword, block, size) ||
        !Inside(place.name, block, size) || !Inside(place.part, block, size))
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
  EntryKind kind;
  bool like = false;
  while (NextEntry(&pCursor, pEnd, &kind, &entry)) {
    if (kind == ENTRY_OTHER || kind == ENTRY_LZMA) continue;
    if (kind == ENTRY_LIKE) {
      if (like || entry.number == 0 || entry.number > outputs) abort();
      like = true;
      continue;
    }
    if (like && kind != ENTRY_FILE && kind != ENTRY_IN) abort();
    like = false;
    ++lines;
    if (kind == ENTRY_FILE || kind == ENTRY_PIECE || kind == ENTRY_GROUP) total += entry.number;
    if (kind == ENTRY_PIECE || kind == ENTRY_GROUP) continue;
    ++outputs;
    if (!StaysInside(entry.name, true)) abort();
    if (kind == ENTRY_SAME && (entry.number == 0 || entry.number >= outputs)) abort();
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

  // The tool reads it back, writes it again, and the runtime takes that.
  std::string copy(text, size);
  try {
    std::optional<tarn::RuntimeScript> read = tarn::ParseScript(copy, "fuzz");
    if (!read || read->files.size() != lines || read->volumes.size() != info.volumeCount)
      abort();
    std::string again = tarn::WriteScript(*read);
    ScriptInfo info2;
    if (ReadScript({again.data(), uint32_t(again.size())}, &info2, nullptr) != SCRIPT_OK ||
        info2.outputCount != info.outputCount || info2.totalStored != info.totalStored ||
        info2.volumeIdCount != info.volumeIdCount || info2.commandWhenSilent != info.commandWhenSilent)
      abort();
  } catch (const tarn::ToolError &) {
    abort();  // the runtime passes it, so the tool must read it
  }
  free(text);
  return 0;
}
