// script.cpp - reading the installation script: lines, fields, numbers and
// the checks that keep every name inside the target folder.
//
// The script comes out of the package and is treated as outside input: it
// is read only within the Sizes[0] bytes the header gives (or up to a NUL
// before that), every field is checked before the first file is written,
// and a script that fails any check installs nothing.  No Win32 call: the
// tarn tool compiles this file as well and judges scripts by it.
#include "script/script.h"

#include "format/tarn_format.h"
#include "runtime/texts.h"

namespace {

bool Equals(ScriptLine line, const char *pText) {
  uint32_t i = 0;
  for (; i < line.length; ++i)
    if (pText[i] == 0 || line.p[i] != pText[i]) return false;
  return pText[i] == 0;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool EqualsNoCase(const char *p, uint32_t length, const char *pText) {
  uint32_t i = 0;
  for (; i < length; ++i)
    if (pText[i] == 0 || Upper(p[i]) != pText[i]) return false;
  return pText[i] == 0;
}

// Splits "keyword value" at the first blank; value is empty when there is
// none.  One blank separates the fields: any further blank is part of the
// value, since names run to the end of the line.
void SplitField(ScriptLine line, ScriptLine *pHead, ScriptLine *pRest) {
  uint32_t i = 0;
  while (i < line.length && line.p[i] != ' ') ++i;
  pHead->p = line.p;
  pHead->length = i;
  if (i < line.length) ++i;
  pRest->p = line.p + i;
  pRest->length = line.length - i;
}

// A u32 in decimal or with a 0x prefix in hexadecimal; the whole field
// must be digits and the value must fit.
bool ParseNumber(ScriptLine field, uint32_t *pValue) {
  const char *p = field.p;
  uint32_t n = field.length;
  uint32_t base = 10;
  if (n > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
    n -= 2;
  }
  if (n == 0) return false;
  uint32_t value = 0;
  for (uint32_t i = 0; i < n; ++i) {
    char c = p[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (base == 16 && Upper(c) >= 'A' && Upper(c) <= 'F') digit = static_cast<uint32_t>(Upper(c) - 'A' + 10);
    else return false;
    if (value > (0xFFFFFFFFu - digit) / base) return false;
    value = value * base + digit;
  }
  *pValue = value;
  return true;
}

bool HasControlCharacter(ScriptLine line) {
  for (uint32_t i = 0; i < line.length; ++i)
    if (static_cast<unsigned char>(line.p[i]) < 0x20) return true;
  return false;
}

// Windows opens a device, not a file, for these base names in any folder
// and with any extension ("x\\nul.txt" is the null device).
bool IsDeviceName(const char *p, uint32_t length) {
  static const char *const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  uint32_t n = 0;
  while (n < length && p[n] != '.') ++n;
  while (n > 0 && p[n - 1] == ' ') --n;
  for (const char *pDevice : kDevices)
    if (EqualsNoCase(p, n, pDevice)) return true;
  if (n < 4 || !(EqualsNoCase(p, 3, "COM") || EqualsNoCase(p, 3, "LPT"))) return false;
  if (n == 4 && p[3] >= '1' && p[3] <= '9') return true;
  // COM and LPT with a superscript 1, 2 or 3 (U+00B9, U+00B2, U+00B3, in
  // UTF-8 C2 B9, C2 B2, C2 B3) are devices as well.
  if (n != 5 || static_cast<unsigned char>(p[3]) != 0xC2) return false;
  unsigned char next = static_cast<unsigned char>(p[4]);
  return next == 0xB9 || next == 0xB2 || next == 0xB3;
}

// "file <stored> <name>" and "volume <base> <name>".
bool ParseEntry(ScriptLine value, ScriptEntry *pEntry) {
  ScriptLine number;
  SplitField(value, &number, &pEntry->name);
  return ParseNumber(number, &pEntry->number);
}

ScriptLineKind KindOf(ScriptLine keyword) {
  for (uint32_t k = LINE_OTHER + 1; k < LINE_KINDS; ++k)
    if (Equals(keyword, kScriptLineShapes[k].keyword)) return static_cast<ScriptLineKind>(k);
  return LINE_OTHER;
}

bool IsOutput(ScriptLineKind kind) { return IsOutputLine(kind); }

// "piece <stored>", "group <stored>" and "like <output>": a number alone.
bool ParseMember(ScriptLine value, ScriptEntry *pEntry) {
  pEntry->name.p = value.p + value.length;
  pEntry->name.length = 0;
  return ParseNumber(value, &pEntry->number);
}

// "lzma <decoded length> <crc>": two numbers, nothing more.
bool ParseLzma(ScriptLine value, ScriptEntry *pEntry) {
  ScriptLine length, crc, rest;
  SplitField(value, &length, &rest);
  SplitField(rest, &crc, &rest);
  pEntry->name.p = value.p + value.length;
  pEntry->name.length = 0;
  return rest.length == 0 && ParseNumber(length, &pEntry->number) && ParseNumber(crc, &pEntry->crc);
}

// The fields of a member or output line of the given kind.
bool ParseKind(ScriptLineKind kind, ScriptLine value, ScriptEntry *pEntry) {
  if (kind == LINE_LZMA) return ParseLzma(value, pEntry);
  return IsOutput(kind) ? ParseEntry(value, pEntry) : ParseMember(value, pEntry);
}

// "volume-id <number> <length> <crc>": three numbers, nothing more.
bool ParseVolumeId(ScriptLine value, VolumeId *pId) {
  ScriptLine number, length, crc, rest;
  SplitField(value, &number, &rest);
  SplitField(rest, &length, &rest);
  SplitField(rest, &crc, &rest);
  return rest.length == 0 && ParseNumber(number, &pId->number) &&
         ParseNumber(length, &pId->length) && ParseNumber(crc, &pId->crc) && pId->length > 0;
}

}  // namespace

bool Utf16Length(ScriptLine text, uint32_t *pUnits) {
  uint32_t units = 0;
  for (uint32_t i = 0; i < text.length;) {
    uint32_t c = static_cast<unsigned char>(text.p[i]);
    uint32_t extra = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2
                   : c >= 0xF0 && c < 0xF5 ? 3 : 4;
    if (extra == 4 || text.length - i <= extra) return false;
    uint32_t value = extra == 0 ? c : c & (0x3F >> extra);
    for (uint32_t k = 1; k <= extra; ++k) {
      uint32_t next = static_cast<unsigned char>(text.p[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = value << 6 | (next & 0x3F);
    }
    // The shortest form only; no surrogates; nothing past U+10FFFF.
    static const uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (value < kLeast[extra] || (value >= 0xD800 && value < 0xE000) || value > 0x10FFFF)
      return false;
    units += value >= 0x10000 ? 2 : 1;
    i += extra + 1;
  }
  *pUnits = units;
  return true;
}

bool NextScriptLine(const char **pCursor, const char *pEnd, ScriptLine *pLine) {
  const char *p = *pCursor;
  if (p >= pEnd) return false;
  const char *q = p;
  while (q < pEnd && *q != '\n') ++q;
  pLine->p = p;
  pLine->length = static_cast<uint32_t>(q - p);
  if (pLine->length > 0 && p[pLine->length - 1] == '\r') --pLine->length;
  *pCursor = q < pEnd ? q + 1 : q;
  return true;
}

// A name is joined to a folder and must stay inside it: no drive letter or
// stream (":"), no leading separator, no empty, "." or ".." component, no
// component ending in a dot or blank (Windows strips those, so ".. " would
// become ".."), no device name and none of the characters Windows refuses.
ScriptNameFault CheckScriptName(ScriptLine name, bool allowFolders, ScriptLine *pPart) {
  ScriptLine scratch;
  if (!pPart) pPart = &scratch;
  *pPart = name;
  if (name.length == 0) return NAME_EMPTY;
  if (HasControlCharacter(name)) return NAME_CONTROL;
  uint32_t units;
  if (!Utf16Length(name, &units)) return NAME_NOT_UTF8;
  uint32_t start = 0;
  for (uint32_t i = 0; i <= name.length; ++i) {
    char c = i < name.length ? name.p[i] : '\\';
    if (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') {
      *pPart = {name.p + i, 1};
      return NAME_BAD_CHARACTER;
    }
    if (c != '\\' && c != '/') continue;
    if (i < name.length && !allowFolders) return NAME_FOLDER;
    *pPart = {name.p + start, i - start};
    if (pPart->length == 0) return NAME_EMPTY_PART;
    char end = pPart->p[pPart->length - 1];
    if (end == '.' || end == ' ') return NAME_DOT_OR_BLANK;
    if (IsDeviceName(pPart->p, pPart->length)) return NAME_DEVICE;
    start = i + 1;
  }
  *pPart = name;
  return NAME_OK;
}

namespace {

// Splits at the first tab; false when there is none.
bool SplitTab(ScriptLine line, ScriptLine *pHead, ScriptLine *pRest) {
  uint32_t i = 0;
  while (i < line.length && line.p[i] != '\t') ++i;
  if (i == line.length) return false;
  *pHead = {line.p, i};
  *pRest = {line.p + i + 1, line.length - i - 1};
  return true;
}

// A decimal number, "-" before it for a negative one, that fits 32 bits.
bool ParseIconIndex(ScriptLine field, int32_t *pValue) {
  bool negative = field.length > 1 && field.p[0] == '-';
  ScriptLine digits = negative ? ScriptLine{field.p + 1, field.length - 1} : field;
  for (uint32_t i = 0; i < digits.length; ++i)
    if (digits.p[i] < '0' || digits.p[i] > '9') return false;
  uint32_t value;
  if (!ParseNumber(digits, &value) || value > (negative ? 0x80000000u : 0x7FFFFFFFu)) return false;
  *pValue = negative ? static_cast<int32_t>(0u - value) : static_cast<int32_t>(value);
  return true;
}

// A shortcut's arguments or description: UTF-8 without control characters,
// shorter than TARN_SHORTCUT_TEXT_SIZE UTF-16 units; may be empty.
bool IsShortcutText(ScriptLine value) {
  uint32_t units = 0;
  return !HasControlCharacter(value) && Utf16Length(value, &units) && units < TARN_SHORTCUT_TEXT_SIZE;
}

// A path field of a shortcut: a name under the target folder (folders
// allowed); *pPlace names it when it is refused.
bool IsShortcutPath(ScriptLine value, const char *pField, ScriptFaultPlace *pPlace) {
  pPlace->pField = pField;
  pPlace->name = value;
  pPlace->nameFault = CheckScriptName(value, true, &pPlace->part);
  return pPlace->nameFault == NAME_OK;
}

}  // namespace

ScriptFault ReadShortcut(ScriptLine value, ScriptShortcut *pShortcut, ScriptFaultPlace *pPlace) {
  ScriptFaultPlace scratch = {};
  if (!pPlace) pPlace = &scratch;
  ScriptShortcut s = {};
  ScriptLine place, index, rest;
  SplitField(value, &place, &rest);
  SplitField(rest, &index, &rest);
  ScriptLine *const pFields[] = {&s.name, &s.target, &s.arguments, &s.workingFolder, &s.icon};
  for (ScriptLine *pField : pFields) {
    if (!SplitTab(rest, pField, &rest)) {
      pPlace->pField = "fields";
      return SCRIPT_BAD_SHORTCUT;
    }
  }
  s.description = rest;
  pPlace->pField = "place";
  s.desktop = Equals(place, TARN_SHORTCUT_DESKTOP);
  if (!s.desktop && !Equals(place, TARN_SHORTCUT_START_MENU)) return SCRIPT_BAD_SHORTCUT;
  pPlace->pField = "icon index";
  if (!ParseIconIndex(index, &s.iconIndex)) return SCRIPT_BAD_SHORTCUT;
  // The name is a file's, in a folder of the shell's: no folders of its own.
  pPlace->pField = "name";
  pPlace->name = s.name;
  pPlace->nameFault = CheckScriptName(s.name, false, &pPlace->part);
  uint32_t units = 0;
  if (pPlace->nameFault != NAME_OK || !Utf16Length(s.name, &units) ||
      units + 4 >= TARN_SCRIPT_PATH_SIZE)  // and ".lnk"
    return SCRIPT_BAD_SHORTCUT;
  if (!IsShortcutPath(s.target, "target", pPlace)) return SCRIPT_BAD_SHORTCUT;
  bool here = Equals(s.workingFolder, ".");
  if (s.workingFolder.length && !here && !IsShortcutPath(s.workingFolder, "working folder", pPlace))
    return SCRIPT_BAD_SHORTCUT;
  if (s.icon.length && !IsShortcutPath(s.icon, "icon", pPlace)) return SCRIPT_BAD_SHORTCUT;
  pPlace->name = {value.p, 0};
  pPlace->nameFault = NAME_OK;
  pPlace->pField = "arguments";
  if (!IsShortcutText(s.arguments)) return SCRIPT_BAD_SHORTCUT;
  pPlace->pField = "description";
  if (!IsShortcutText(s.description)) return SCRIPT_BAD_SHORTCUT;
  pPlace->pField = nullptr;
  *pShortcut = s;
  return SCRIPT_OK;
}

namespace {

bool IsProductKeyword(ScriptLine keyword) {
  return Equals(keyword, TARN_SCRIPT_PRODUCT) || Equals(keyword, TARN_SCRIPT_SCOPE) ||
         Equals(keyword, TARN_SCRIPT_DISPLAY_NAME) || Equals(keyword, TARN_SCRIPT_DISPLAY_VERSION) ||
         Equals(keyword, TARN_SCRIPT_PUBLISHER) || Equals(keyword, TARN_SCRIPT_UNINSTALLER) ||
         Equals(keyword, TARN_SCRIPT_UNINSTALL) || Equals(keyword, TARN_SCRIPT_ALLOW_DOWNGRADE);
}

// A product id: 1 to TARN_PRODUCT_ID_LIMIT letters, digits, ".", "-" and
// "_" (it names a registry key, so no "\").
bool IsProductId(ScriptLine value) {
  if (value.length == 0 || value.length > TARN_PRODUCT_ID_LIMIT) return false;
  for (uint32_t i = 0; i < value.length; ++i) {
    char c = value.p[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
              c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// A value shown by Windows: UTF-8 without control characters, 1 to
// TARN_SCRIPT_PATH_SIZE - 1 UTF-16 units.
bool IsShownText(ScriptLine value) {
  uint32_t units = 0;
  return value.length > 0 && !HasControlCharacter(value) && Utf16Length(value, &units) &&
         units < TARN_SCRIPT_PATH_SIZE;
}

// Takes one product line into *pInfo; false when it is malformed or a
// repeat.  *pPart is the uninstaller's name fault's part, if any.
bool ReadProductLine(ScriptLine keyword, ScriptLine value, ScriptInfo *pInfo, ScriptLine *pPart) {
  ScriptLine *pField = nullptr;
  if (Equals(keyword, TARN_SCRIPT_UNINSTALL)) {
    if (pInfo->uninstall || value.length != 0) return false;
    pInfo->uninstall = true;
    return true;
  }
  if (Equals(keyword, TARN_SCRIPT_ALLOW_DOWNGRADE)) {
    if (pInfo->allowDowngrade || value.length != 0) return false;
    pInfo->allowDowngrade = true;
    return true;
  }
  if (Equals(keyword, TARN_SCRIPT_SCOPE)) {
    if (pInfo->hasScope) return false;
    pInfo->hasScope = true;
    pInfo->userScope = Equals(value, "user");
    return pInfo->userScope || Equals(value, "machine");
  }
  if (Equals(keyword, TARN_SCRIPT_PRODUCT)) pField = &pInfo->productId;
  else if (Equals(keyword, TARN_SCRIPT_DISPLAY_NAME)) pField = &pInfo->displayName;
  else if (Equals(keyword, TARN_SCRIPT_DISPLAY_VERSION)) pField = &pInfo->displayVersion;
  else if (Equals(keyword, TARN_SCRIPT_PUBLISHER)) pField = &pInfo->publisher;
  else pField = &pInfo->uninstaller;
  if (pField->p) return false;
  *pField = value;
  if (pField == &pInfo->productId) return IsProductId(value);
  if (pField == &pInfo->uninstaller) return CheckScriptName(value, false, pPart) == NAME_OK;
  return IsShownText(value);
}

int CompareNames(ScriptLine a, ScriptLine b);  // below: names as Windows tells them apart

// A "path" line read so far, for the checks across them.
struct PathLine {
  ScriptLine folder, line;
  uint32_t lineNumber;
};

// Checks the folder of a "path" line against the name rules and the lines
// before it (seen, *pCount of them), and takes it in; SCRIPT_BAD_PATH (the
// place filled) when it is refused.  The PATH holds it as one entry of a
// list: no ";" (the list's separator), no "%" (a REG_EXPAND_SZ value would
// expand it); "." is the target itself.
ScriptFault ReadPathLine(ScriptLine value, PathLine *pSeen, uint32_t *pCount, ScriptFaultPlace *pPlace) {
  pPlace->name = value;
  if (!Equals(value, ".")) {
    pPlace->nameFault = CheckScriptName(value, true, &pPlace->part);
    for (uint32_t i = 0; pPlace->nameFault == NAME_OK && i < value.length; ++i)
      if (value.p[i] == ';' || value.p[i] == '%') {
        pPlace->nameFault = NAME_BAD_CHARACTER;
        pPlace->part = {value.p + i, 1};
      }
    if (pPlace->nameFault != NAME_OK) return SCRIPT_BAD_PATH;
  }
  for (uint32_t i = 0; i < *pCount; ++i)
    if (CompareNames(pSeen[i].folder, value) == 0) {
      pPlace->otherLine = pSeen[i].lineNumber;
      return SCRIPT_BAD_PATH;
    }
  if (*pCount == TARN_PATH_ENTRY_LIMIT) return SCRIPT_BAD_PATH;
  pSeen[(*pCount)++] = {value, pPlace->line, pPlace->lineNumber};
  return SCRIPT_OK;
}


// --- registry values and file types ---

// UTF-8 text without control characters (TAB separates fields) of at most
// limit UTF-16 units.
bool IsFieldText(ScriptLine text, uint32_t limit) {
  uint32_t units = 0;
  return !HasControlCharacter(text) && Utf16Length(text, &units) && units <= limit;
}

// A key path below a root: no empty key (a leading, doubled or trailing
// "\\"), and no `{app}`.
bool IsRegistryKeyText(ScriptLine key) {
  if (key.length == 0 || !IsFieldText(key, TARN_REGISTRY_KEY_LIMIT) || HasAppFolder(key)) return false;
  if (key.p[0] == '\\' || key.p[key.length - 1] == '\\') return false;
  for (uint32_t i = 1; i < key.length; ++i)
    if (key.p[i] == '\\' && key.p[i - 1] == '\\') return false;
  return true;
}

// A decimal number up to limit, all digits.
bool ParseDecimal64(ScriptLine field, uint64_t limit, uint64_t *pValue) {
  if (field.length == 0) return false;
  uint64_t value = 0;
  for (uint32_t i = 0; i < field.length; ++i) {
    char c = field.p[i];
    if (c < '0' || c > '9') return false;
    // No 64-bit division: the runtime has no library to do it.
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (value > 1844674407370955161u) return false;  // (2^64 - 1) / 10
    uint64_t ten = value * 10;
    if (ten > ~uint64_t(0) - digit) return false;
    value = ten + digit;
    if (value > limit) return false;
  }
  *pValue = value;
  return true;
}

// The fields of a "registry" line, without the checks of their contents.
bool SplitRegistryLine(ScriptLine value, ScriptRegistryValue *pValue) {
  ScriptLine root, type;
  if (!NextTabField(&value, &root) || !NextTabField(&value, &pValue->key) ||
      !NextTabField(&value, &pValue->name) || !NextTabField(&value, &type))
    return false;
  if (Equals(root, "HKCU")) pValue->machine = false;
  else if (Equals(root, "HKLM")) pValue->machine = true;
  else return false;
  uint32_t k = 0;
  while (k < REGISTRY_TYPES && !Equals(type, kScriptRegistryTypes[k])) ++k;
  if (k == REGISTRY_TYPES) return false;
  pValue->type = static_cast<ScriptRegistryType>(k);
  pValue->values = value;
  pValue->number = 0;
  return true;
}

// Checks a "registry" line whole; *pPart is the field at fault.
bool CheckRegistryLine(ScriptLine value, ScriptRegistryValue *pValue, ScriptLine *pPart) {
  *pPart = value;
  if (!SplitRegistryLine(value, pValue)) return false;
  *pPart = pValue->key;
  if (!IsRegistryKeyText(pValue->key)) return false;
  *pPart = pValue->name;
  if (!IsFieldText(pValue->name, TARN_REGISTRY_KEY_LIMIT) || HasAppFolder(pValue->name)) return false;
  // Single-value types take one field (an empty one for an empty
  // string), multi any number of non-empty ones; no field at all is a line
  // that ends after its type.
  ScriptLine rest = pValue->values, field;
  uint32_t fields = 0, units = 0;
  while (NextTabField(&rest, &field)) {
    uint32_t n = 0;
    *pPart = field;
    if (HasControlCharacter(field) || !Utf16Length(field, &n)) return false;
    units += n + (fields ? 1 : 0);
    ++fields;
    if (pValue->type == REGISTRY_MULTI && field.length == 0) return false;
    if (pValue->type == REGISTRY_DWORD && !ParseDecimal64(field, 0xFFFFFFFFu, &pValue->number)) return false;
    if (pValue->type == REGISTRY_QWORD && !ParseDecimal64(field, ~uint64_t(0), &pValue->number)) return false;
  }
  *pPart = pValue->values.p ? pValue->values : value;  // no value at all: the line
  return units <= TARN_REGISTRY_VALUE_LIMIT && (pValue->type == REGISTRY_MULTI || fields == 1);
}

bool SplitFileTypeLine(ScriptLine value, ScriptFileType *pType) {
  ScriptLine extra;
  return NextTabField(&value, &pType->extension) && NextTabField(&value, &pType->progId) &&
         NextTabField(&value, &pType->description) && NextTabField(&value, &pType->command) &&
         NextTabField(&value, &pType->icon) && !NextTabField(&value, &extra);
}

// Checks a "file-type" line whole; *pPart is the field at fault.
bool CheckFileTypeLine(ScriptLine value, ScriptFileType *pType, ScriptLine *pPart) {
  *pPart = value;
  if (!SplitFileTypeLine(value, pType)) return false;
  *pPart = pType->extension;
  if (!IsFileExtension(pType->extension)) return false;
  *pPart = pType->progId;
  if (!IsProgId(pType->progId)) return false;
  *pPart = pType->description;
  if (!IsShownText(pType->description)) return false;
  *pPart = pType->command;
  if (pType->command.length == 0 || !IsFieldText(pType->command, TARN_FILE_TYPE_TEXT_LIMIT)) return false;
  *pPart = pType->icon;
  return IsFieldText(pType->icon, TARN_FILE_TYPE_TEXT_LIMIT);
}

}  // namespace

bool NextTabField(ScriptLine *pRest, ScriptLine *pField) {
  if (!pRest->p) return false;
  uint32_t i = 0;
  while (i < pRest->length && pRest->p[i] != '\t') ++i;
  *pField = {pRest->p, i};
  if (i < pRest->length) *pRest = {pRest->p + i + 1, pRest->length - i - 1};
  else *pRest = {nullptr, 0};  // the last field taken
  return true;
}

bool ParseRegistryLine(ScriptLine value, ScriptRegistryValue *pValue) {
  ScriptLine part;
  return CheckRegistryLine(value, pValue, &part);
}

bool ParseFileTypeLine(ScriptLine value, ScriptFileType *pType) {
  ScriptLine part;
  return CheckFileTypeLine(value, pType, &part);
}

bool IsFileExtension(ScriptLine text) {
  if (text.length < 2 || text.length > TARN_EXTENSION_LIMIT || text.p[0] != '.') return false;
  for (uint32_t i = 1; i < text.length; ++i) {
    char c = text.p[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
              c == '_' || c == '+' || c == '~';
    if (!ok) return false;
  }
  return true;
}

bool IsProgId(ScriptLine text) {
  if (text.length == 0 || text.length > TARN_PROG_ID_LIMIT) return false;
  for (uint32_t i = 0; i < text.length; ++i) {
    char c = text.p[i];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (i == 0 && !letter) return false;
    if (c == '.' && (text.p[i - 1] == '.' || i + 1 == text.length)) return false;
    if (!letter && c != '.' && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

bool HasAppFolder(ScriptLine text) {
  const uint32_t n = sizeof TARN_SCRIPT_APP_FOLDER - 1;
  for (uint32_t i = 0; i + n <= text.length; ++i) {
    uint32_t k = 0;
    while (k < n && text.p[i + k] == TARN_SCRIPT_APP_FOLDER[k]) ++k;
    if (k == n) return true;
  }
  return false;
}

namespace {
}  // namespace

ScriptFault ReadScript(ScriptLine script, ScriptInfo *pInfo, ScriptFaultPlace *pPlace) {
  ScriptFaultPlace scratch;
  if (!pPlace) pPlace = &scratch;
  *pPlace = {};
  ScriptInfo info = {};
  ScriptLine longestName = {script.p, 0};
  uint32_t longestUnits = 0, targetUnits = 0;
  uint32_t lastBase = 0;
  ScriptLineKind lastKind = LINE_OTHER;  // the last member or output line
  bool like = false;                 // a "like" line waits for its output
  bool lzma = false;                 // an "lzma" line waits for its member
  bool lzmaGroup = false;            // the group under way is LZMA: its "in" lines add up to
  uint64_t lzmaLength = 0, lzmaSum = 0;  // its decoded length
  uint32_t lzmaNext = 0;             // the waiting "lzma" line's length
  PathLine paths[TARN_PATH_ENTRY_LIMIT];  // the "path" lines so far
  // The first registry line for HKLM, and the first registry or file-type
  // line: where the faults found at the end (a per-user product, no
  // product) are reported.
  ScriptFaultPlace machineAt = {}, registryAt = {};
  uint32_t firstShortcutLine = 0;    // the first "shortcut" line, for the faults of them all
  ScriptLine firstShortcut = {script.p, 0};
  const char *pCursor = script.p;
  const char *pEnd = script.p + script.length;
  ScriptLine line = {script.p, 0};
  pPlace->lineNumber = 1;
  if (!NextScriptLine(&pCursor, pEnd, &line) || !Equals(line, TARN_SCRIPT_MAGIC)) {
    pPlace->line = line;
    return SCRIPT_NOT_SAMPLE;
  }

  while (NextScriptLine(&pCursor, pEnd, &line)) {
    ++pPlace->lineNumber;
    pPlace->line = line;
    if (line.length == 0) continue;
    ScriptLine keyword, value;
    SplitField(line, &keyword, &value);
    pPlace->keyword = keyword;
    ScriptEntry entry;
    ScriptLineKind kind = KindOf(keyword);
    if (Equals(keyword, TARN_SCRIPT_TARGET)) {
      if (info.target.p) return SCRIPT_REPEATED;
      if (value.length == 0 || HasControlCharacter(value) || !Utf16Length(value, &targetUnits) ||
          targetUnits >= TARN_SCRIPT_PATH_SIZE)
        return SCRIPT_BAD_TARGET;
      info.target = value;
    } else if (kind == LINE_LIKE) {
      // It names an output written before, and stands before a file or
      // "in" line (it leaves the order of members and outputs alone).
      if (!ParseKind(kind, value, &entry) || like || entry.number == 0 ||
          entry.number > info.outputCount)
        return SCRIPT_BAD_LIKE;
      like = true;
    } else if (kind == LINE_LZMA) {
      if (!ParseKind(kind, value, &entry) || lzma) return SCRIPT_BAD_LZMA;
      lzma = true;
      lzmaNext = entry.number;
    } else if (kind != LINE_OTHER) {
      if (!ParseKind(kind, value, &entry)) return SCRIPT_BAD_ENTRY;
      if (like && kind != LINE_FILE && kind != LINE_IN) return SCRIPT_BAD_LIKE;
      like = false;
      // An LZMA group's files take up its decoded length exactly.
      if (kind == LINE_IN) lzmaSum += entry.number;
      if (kind != LINE_IN && lzmaGroup && lzmaSum != lzmaLength) return SCRIPT_BAD_LZMA;
      if (kind != LINE_IN) lzmaGroup = false;
      if (lzma && !IsMemberLine(kind)) return SCRIPT_BAD_LZMA;
      if (lzma && kind == LINE_GROUP) {
        lzmaGroup = true;
        lzmaLength = lzmaNext;
        lzmaSum = 0;
      }
      lzma = false;
      if (IsOutput(kind)) {
        pPlace->name = entry.name;
        pPlace->nameFault = CheckScriptName(entry.name, true, &pPlace->part);
        if (pPlace->nameFault != NAME_OK) return SCRIPT_BAD_NAME;
      }
      // A piece continues a file, an "in" line a group, and a group names
      // at least one file; "same" copies an output before it.
      if (kind == LINE_PIECE && lastKind != LINE_FILE && lastKind != LINE_PIECE)
        return SCRIPT_OUT_OF_PLACE;
      if (kind == LINE_IN && lastKind != LINE_GROUP && lastKind != LINE_IN)
        return SCRIPT_OUT_OF_PLACE;
      if (kind != LINE_IN && lastKind == LINE_GROUP) return SCRIPT_OUT_OF_PLACE;
      if (kind == LINE_SAME && (entry.number == 0 || entry.number > info.outputCount))
        return SCRIPT_BAD_COPY;
      if (kind != LINE_IN) ++info.stepCount;
      if (!IsOutput(kind) || kind == LINE_FILE) {
        if (info.totalStored > 0xFFFFFFFFu - entry.number) return SCRIPT_TOO_LARGE;
        info.totalStored += entry.number;
      }
      if (IsOutput(kind)) {
        uint32_t units = 0;
        Utf16Length(entry.name, &units);  // CheckScriptName found it well-formed
        if (units > longestUnits) {
          longestName = entry.name;
          longestUnits = units;
        }
        ++info.outputCount;
      }
      lastKind = kind;
    } else if (Equals(keyword, TARN_SCRIPT_VOLUME)) {
      // Bases grow strictly: each volume starts after the one before.
      if (!ParseEntry(value, &entry)) return SCRIPT_BAD_ENTRY;
      pPlace->name = entry.name;
      pPlace->nameFault = CheckScriptName(entry.name, false, &pPlace->part);
      if (pPlace->nameFault != NAME_OK) return SCRIPT_BAD_NAME;
      if (info.volumeCount > 0 && entry.number <= lastBase) return SCRIPT_FALLING_BASE;
      lastBase = entry.number;
      ++info.volumeCount;
    } else if (Equals(keyword, TARN_SCRIPT_FOLDER)) {
      // A folder under the target, named as a file is; its path is held
      // to the same length.
      pPlace->name = value;
      pPlace->nameFault = CheckScriptName(value, true, &pPlace->part);
      if (pPlace->nameFault != NAME_OK) return SCRIPT_BAD_NAME;
      uint32_t units = 0;
      Utf16Length(value, &units);
      if (units > longestUnits) {
        longestName = value;
        longestUnits = units;
      }
      ++info.folderCount;
    } else if (Equals(keyword, TARN_SCRIPT_PATH)) {
      if (ReadPathLine(value, paths, &info.pathCount, pPlace) != SCRIPT_OK) return SCRIPT_BAD_PATH;
      uint32_t units = 0;
      Utf16Length(value, &units);
      if (units > longestUnits) {
        longestName = value;
        longestUnits = units;
      }
    } else if (Equals(keyword, TARN_SCRIPT_REGISTRY) || Equals(keyword, TARN_SCRIPT_FILE_TYPE)) {
      bool registry = Equals(keyword, TARN_SCRIPT_REGISTRY);
      ScriptRegistryValue registryValue;
      ScriptFileType fileType;
      if (registry ? !CheckRegistryLine(value, &registryValue, &pPlace->part)
                   : !CheckFileTypeLine(value, &fileType, &pPlace->part))
        return registry ? SCRIPT_BAD_REGISTRY : SCRIPT_BAD_FILE_TYPE;
      if (!registryAt.lineNumber) registryAt = *pPlace;
      if (registry && registryValue.machine && !machineAt.lineNumber) machineAt = *pPlace;
      ++(registry ? info.registryCount : info.fileTypeCount);
      pPlace->part = {};
    } else if (Equals(keyword, TARN_SCRIPT_SHORTCUT)) {
      ScriptShortcut shortcut;
      ScriptFault fault = ReadShortcut(value, &shortcut, pPlace);
      if (fault != SCRIPT_OK) return fault;
      if (info.shortcutCount == TARN_SHORTCUT_LIMIT) {
        pPlace->pField = "count";
        return SCRIPT_BAD_SHORTCUT;
      }
      if (info.shortcutCount++ == 0) {
        firstShortcutLine = pPlace->lineNumber;
        firstShortcut = line;
      }
      if (!shortcut.desktop) ++info.startMenuShortcuts;
    } else if (Equals(keyword, TARN_SCRIPT_VOLUME_ID)) {
      // In order, one for each continuation volume, numbered from 2.
      VolumeId id;
      if (!ParseVolumeId(value, &id) || id.number != info.volumeIdCount + 2)
        return SCRIPT_BAD_VOLUME_ID;
      ++info.volumeIdCount;
    } else if (Equals(keyword, TARN_SCRIPT_RESTART_WHEN_SILENT)) {
      if (info.restartWhenSilent) return SCRIPT_REPEATED;
      if (value.length != 0) return SCRIPT_UNWANTED_VALUE;
      info.restartWhenSilent = true;
    } else if (Equals(keyword, TARN_SCRIPT_COMMAND_WHEN_SILENT)) {
      if (info.commandWhenSilent) return SCRIPT_REPEATED;
      if (value.length != 0) return SCRIPT_UNWANTED_VALUE;
      info.commandWhenSilent = true;
    } else if (Equals(keyword, TARN_SCRIPT_RESTART)) {
      if (info.hasRestart) return SCRIPT_REPEATED;
      if (!ParseNumber(value, &info.restartCode)) return SCRIPT_BAD_NUMBER;
      info.hasRestart = true;
    } else if (Equals(keyword, TARN_SCRIPT_COMMAND)) {
      if (info.command.p) return SCRIPT_REPEATED;
      if (value.length == 0 || value.length >= TARN_COMMAND_SIZE || HasControlCharacter(value))
        return SCRIPT_BAD_COMMAND;
      info.command = value;
    } else if (Equals(keyword, TARN_SCRIPT_EXIT)) {
      if (info.hasExit) return SCRIPT_REPEATED;
      if (!ParseNumber(value, &info.exitCode)) return SCRIPT_BAD_NUMBER;
      info.hasExit = true;
    } else if (IsProductKeyword(keyword)) {
      if (!ReadProductLine(keyword, value, &info, &pPlace->part)) return SCRIPT_BAD_PRODUCT;
    } else if (Equals(keyword, TARN_SCRIPT_TEXT)) {
      ScriptText text;
      if (ReadTextLine(value, &text) != TEXT_LINE_OK) return SCRIPT_BAD_TEXT;
      ++info.textCount;
    } else if (Equals(keyword, TARN_SCRIPT_PAUSE)) {
      if (info.hasPause) return SCRIPT_REPEATED;
      if (!ParseNumber(value, &info.pauseMs)) return SCRIPT_BAD_NUMBER;
      if (info.pauseMs > TARN_SCRIPT_PAUSE_LIMIT) return SCRIPT_LONG_PAUSE;
      info.hasPause = true;
    }
    // Any other line is for someone else and is skipped.
  }
  if (lastKind == LINE_GROUP) return SCRIPT_OUT_OF_PLACE;
  if (like) return SCRIPT_BAD_LIKE;
  if (lzma || (lzmaGroup && lzmaSum != lzmaLength)) return SCRIPT_BAD_LZMA;
  *pPlace = {};
  if (!info.target.p) return SCRIPT_NO_TARGET;
  // The product lines belong to a product, which needs a name to be listed.
  bool product = info.productId.p != nullptr;
  if (product != (info.displayName.p != nullptr) ||
      (!product && (info.hasScope || info.displayVersion.p || info.publisher.p || info.uninstaller.p ||
                    info.uninstall || info.allowDowngrade)))
    return SCRIPT_BAD_PRODUCT;
  // The PATH entries are recorded, so that the uninstaller takes them back,
  // and the scope says whose Path they join: both come with the product.
  if (info.pathCount > 0 && (!product || info.uninstall)) {
    pPlace->lineNumber = paths[0].lineNumber;
    pPlace->line = paths[0].line;
    pPlace->name = paths[0].folder;
    ScriptLine value;
    SplitField(paths[0].line, &pPlace->keyword, &value);
    return SCRIPT_BAD_PATH;
  }
  // Registry values and file types are recorded and taken back with the
  // product; a per-user one writes under HKCU alone.
  if (registryAt.lineNumber && !product) {
    *pPlace = registryAt;
    pPlace->part = {};
    return Equals(registryAt.keyword, TARN_SCRIPT_REGISTRY) ? SCRIPT_BAD_REGISTRY : SCRIPT_BAD_FILE_TYPE;
  }
  if (machineAt.lineNumber && info.userScope) {
    *pPlace = machineAt;
    pPlace->part = {};
    return SCRIPT_BAD_REGISTRY;
  }
  // A shortcut is recorded and takes its scope from the product; several
  // in the Start menu go in a folder named after the product.
  if (info.shortcutCount) {
    pPlace->lineNumber = firstShortcutLine;
    pPlace->line = firstShortcut;
    pPlace->keyword = {firstShortcut.p, sizeof TARN_SCRIPT_SHORTCUT - 1};
    if (!product) return SCRIPT_SHORTCUT_WITHOUT_PRODUCT;
    pPlace->name = info.displayName;
    pPlace->nameFault = CheckScriptName(info.displayName, false, &pPlace->part);
    if (info.startMenuShortcuts > 1 && pPlace->nameFault != NAME_OK) return SCRIPT_SHORTCUT_FOLDER_NAME;
    *pPlace = {};
  }
  // The record lies in the target too.
  if (product && targetUnits + 1 + sizeof TARN_RECORD_NAME - 1 >= TARN_SCRIPT_PATH_SIZE) {
    pPlace->name = {TARN_RECORD_NAME, sizeof TARN_RECORD_NAME - 1};
    return SCRIPT_PATH_TOO_LONG;
  }
  if (info.uninstaller.p) {
    uint32_t units = 0;
    Utf16Length(info.uninstaller, &units);
    if (targetUnits + 1 + units >= TARN_SCRIPT_PATH_SIZE) {
      pPlace->name = info.uninstaller;
      return SCRIPT_PATH_TOO_LONG;
    }
  }
  if (info.volumeIdCount != 0 && info.volumeIdCount != info.volumeCount) return SCRIPT_BAD_VOLUME_ID;
  // Every output path must fit: target, a separator, the longest name, in
  // UTF-16 units.
  pPlace->name = longestName;
  if ((info.outputCount > 0 || info.folderCount > 0 || info.pathCount > 0) && targetUnits + 1 + longestUnits >= TARN_SCRIPT_PATH_SIZE)
    return SCRIPT_PATH_TOO_LONG;
  *pInfo = info;
  return SCRIPT_OK;
}

namespace {

// The value of the index-th (0-based) line of a keyword; false when absent.
bool FindKeywordValue(ScriptLine script, const char *pKeyword, uint32_t index, ScriptLine *pValue) {
  const char *pCursor = script.p;
  const char *pEnd = script.p + script.length;
  ScriptLine line;
  NextScriptLine(&pCursor, pEnd, &line);  // the magic line
  while (NextScriptLine(&pCursor, pEnd, &line)) {
    ScriptLine keyword;
    SplitField(line, &keyword, pValue);
    if (Equals(keyword, pKeyword) && index-- == 0) return true;
  }
  return false;
}

}  // namespace

bool FindScriptValue(ScriptLine script, const char *pKeyword, uint32_t index, ScriptLine *pValue) {
  return FindKeywordValue(script, pKeyword, index, pValue);
}

bool FindScriptEntry(ScriptLine script, const char *pKeyword, uint32_t index,
                     ScriptEntry *pEntry) {
  ScriptLine value;
  return FindKeywordValue(script, pKeyword, index, &value) && ParseEntry(value, pEntry);
}

bool FindShortcut(ScriptLine script, uint32_t index, ScriptShortcut *pShortcut) {
  ScriptLine value;
  return FindKeywordValue(script, TARN_SCRIPT_SHORTCUT, index, &value) &&
         ReadShortcut(value, pShortcut, nullptr) == SCRIPT_OK;
}

bool NextEntry(const char **pCursor, const char *pEnd, ScriptLineKind *pKind, ScriptEntry *pEntry) {
  ScriptLine line, keyword, value;
  if (!NextScriptLine(pCursor, pEnd, &line)) return false;
  SplitField(line, &keyword, &value);
  *pKind = KindOf(keyword);
  if (*pKind != LINE_OTHER && !ParseKind(*pKind, value, pEntry))
    *pKind = LINE_OTHER;  // ReadScript refuses such a line
  return true;
}

bool FindOutputEntry(ScriptLine script, uint32_t index, ScriptEntry *pEntry) {
  const char *pCursor = script.p;
  const char *pEnd = script.p + script.length;
  ScriptLine line;
  NextScriptLine(&pCursor, pEnd, &line);  // the magic line
  ScriptLineKind kind;
  while (NextEntry(&pCursor, pEnd, &kind, pEntry))
    if (IsOutput(kind) && index-- == 0) return true;
  return false;
}

bool FindVolumeId(ScriptLine script, uint32_t number, VolumeId *pId) {
  // ReadScript holds the lines to the order 2, 3, ...
  ScriptLine value;
  return number >= 2 && FindKeywordValue(script, TARN_SCRIPT_VOLUME_ID, number - 2, &value) &&
         ParseVolumeId(value, pId) && pId->number == number;
}

bool SplitScriptCommand(ScriptLine command, ScriptLine *pProgram, ScriptLine *pRest, bool *pQuoted) {
  const char *p = command.p;
  uint32_t n = command.length;
  *pQuoted = n && p[0] == '"';
  uint32_t start = *pQuoted ? 1 : 0, end = start;
  if (*pQuoted) {
    while (end < n && p[end] != '"') ++end;
    if (end == n || end == start) return false;
    pProgram->p = p + start;
    pProgram->length = end - start;
    pRest->p = p + end + 1;
    pRest->length = n - end - 1;
    return true;
  }
  bool found = false;
  for (uint32_t i = 4; i <= n && !found; ++i) {
    if (i < n && p[i] != ' ' && p[i] != '\t') continue;
    found = p[i - 4] == '.' && (EqualsNoCase(p + i - 3, 3, "EXE") || EqualsNoCase(p + i - 3, 3, "COM") ||
                                EqualsNoCase(p + i - 3, 3, "BAT") || EqualsNoCase(p + i - 3, 3, "CMD"));
    end = i;
  }
  if (!found) {
    end = 0;
    while (end < n && p[end] != ' ' && p[end] != '\t') ++end;
  }
  if (!end) return false;
  pProgram->p = p;
  pProgram->length = end;
  pRest->p = p + end;
  pRest->length = n - end;
  return true;
}

namespace {

// The index of the NUL-ended string of a list that equals field, or count.
uint32_t FindInList(const char *pList, uint32_t count, ScriptLine field) {
  for (uint32_t i = 0; i < count; ++i)
    if (Equals(field, NthText(pList, i))) return i;
  return count;
}

// The next placeholder of a text from *pIndex: 's', 'u', 0 at the end, or
// '?' for a "%" that is none.
char NextPlaceholder(const char *p, uint32_t n, uint32_t *pIndex) {
  for (uint32_t i = *pIndex; i < n; ++i) {
    if (p[i] != '%') continue;
    if (i + 1 < n && p[i + 1] == '%') {
      ++i;
      continue;
    }
    *pIndex = i + 2;
    return i + 1 < n && (p[i + 1] == 's' || p[i + 1] == 'u') ? p[i + 1] : '?';
  }
  *pIndex = n;
  return 0;
}

}  // namespace

bool SamePlaceholders(ScriptLine text, const char *pModel) {
  uint32_t modelLength = 0;
  while (pModel[modelLength]) ++modelLength;
  uint32_t i = 0, k = 0;
  for (;;) {
    char a = NextPlaceholder(text.p, text.length, &i);
    char b = NextPlaceholder(pModel, modelLength, &k);
    if (a != b || a == '?') return false;
    if (a == 0) return true;
  }
}

ScriptTextFault ReadTextLine(ScriptLine line, ScriptText *pText) {
  ScriptLine language, name, value;
  SplitField(line, &language, &value);
  SplitField(value, &name, &value);
  if (language.length == 0 || name.length == 0 || value.length == 0) return TEXT_LINE_SHAPE;
  pText->language = FindInList(kTextLanguageCodes, TEXT_LANGUAGE_COUNT, language);
  if (pText->language == TEXT_LANGUAGE_COUNT) return TEXT_LINE_LANGUAGE;
  pText->id = FindInList(kTextNames, TEXT_COUNT, name);
  if (pText->id == TEXT_COUNT) return TEXT_LINE_NAME;
  pText->value = value;
  for (uint32_t i = 0; i < value.length; ++i) {
    if (static_cast<unsigned char>(value.p[i]) < 0x20) return TEXT_LINE_ESCAPE;
    if (value.p[i] != '\\') continue;
    char next = i + 1 < value.length ? value.p[i + 1] : 0;
    if (next != 'n' && next != 't' && next != '\\') return TEXT_LINE_ESCAPE;
    ++i;
  }
  uint32_t units = 0;
  if (!Utf16Length(value, &units) || units > TARN_TEXT_LIMIT) return TEXT_LINE_LONG;
  if (!SamePlaceholders(value, TableText(TEXT_LANGUAGE_EN, pText->id))) return TEXT_LINE_PLACEHOLDERS;
  return TEXT_LINE_OK;
}

bool CopyLine(char *pOut, uint32_t size, ScriptLine line) {
  if (line.length >= size) return false;
  for (uint32_t i = 0; i < line.length; ++i) pOut[i] = line.p[i] == '/' ? '\\' : line.p[i];
  pOut[line.length] = 0;
  return true;
}

namespace {

// The upper-case form Windows compares a name's character by, for the
// letters of the alphabets a name is most often written in: ASCII,
// Latin-1, Latin Extended-A, Greek, Cyrillic and the full-width forms.
// Windows maps each UTF-16 unit by its file system's table; past the BMP
// nothing is folded.
uint32_t FoldCase(uint32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177))
    return c & ~1u;  // pairs: upper case even, lower case odd
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E))
    return (c & 1) ? c : c - 1;  // pairs: upper case odd, lower case even
  if (c == 0x3C2) return 0x3A3;  // the final sigma
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  if (c >= 0x460 && c <= 0x481) return c & ~1u;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 32;
  return c;
}

// The next character of a (well-formed UTF-8) name as names are compared:
// case folded, both separators as one; 0 at the end.
uint32_t NextNameCharacter(ScriptLine name, uint32_t *pAt) {
  uint32_t i = *pAt;
  if (i >= name.length) return 0;
  uint32_t c = static_cast<unsigned char>(name.p[i]);
  uint32_t extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
  if (extra) c &= 0x3F >> extra;
  for (uint32_t k = 1; k <= extra && i + k < name.length; ++k)
    c = c << 6 | (static_cast<unsigned char>(name.p[i + k]) & 0x3F);
  *pAt = i + extra + 1;
  if (c == '\\' || c == '/') return 1;
  return FoldCase(c);
}

// Orders names as Windows tells them apart.
int CompareNames(ScriptLine a, ScriptLine b) {
  uint32_t i = 0, k = 0;
  for (;;) {
    uint32_t x = NextNameCharacter(a, &i), y = NextNameCharacter(b, &k);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

// Output order words sorted by name, ties by number (heap sort: no
// recursion, no room beyond the words).
bool OutputBefore(const ScriptOutput *pOutputs, uint32_t a, uint32_t b) {
  int order = CompareNames(pOutputs[a].name, pOutputs[b].name);
  return order < 0 || (order == 0 && a < b);
}

void SiftDown(const ScriptOutput *pOutputs, uint32_t *pOrder, uint32_t root, uint32_t count) {
  for (;;) {
    uint32_t child = 2 * root + 1;
    if (child >= count) return;
    if (child + 1 < count && OutputBefore(pOutputs, pOrder[child], pOrder[child + 1])) ++child;
    if (!OutputBefore(pOutputs, pOrder[root], pOrder[child])) return;
    uint32_t t = pOrder[root];
    pOrder[root] = pOrder[child];
    pOrder[child] = t;
    root = child;
  }
}

void SortOutputs(const ScriptOutput *pOutputs, uint32_t *pOrder, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) pOrder[i] = i;
  for (uint32_t i = count / 2; i-- > 0;) SiftDown(pOutputs, pOrder, i, count);
  for (uint32_t end = count; end > 1; --end) {
    uint32_t t = pOrder[0];
    pOrder[0] = pOrder[end - 1];
    pOrder[end - 1] = t;
    SiftDown(pOutputs, pOrder, 0, end - 1);
  }
}

// True when an output has this name, as Windows compares names; the order
// words are sorted by name.
bool IsOutputName(const ScriptPlan &plan, uint32_t outputs, ScriptLine name) {
  uint32_t lo = 0, hi = outputs;
  while (lo < hi) {
    uint32_t mid = lo + (hi - lo) / 2;
    int order = CompareNames(plan.pOutputs[plan.pOrder[mid]].name, name);
    if (order == 0) return true;
    if (order < 0) lo = mid + 1;
    else hi = mid;
  }
  return false;
}

// Each shortcut's target and icon is a file the script installs, and no
// two shortcuts of one place share a name (the second would replace the
// first's .lnk).
ScriptFault CheckShortcuts(ScriptLine script, const ScriptPlan &plan, uint32_t outputs, ScriptFaultPlace *pPlace) {
  struct Seen {
    ScriptLine name;
    uint32_t lineNumber;
    bool desktop;
  } seen[TARN_SHORTCUT_LIMIT];
  uint32_t count = 0, lineNumber = 1;
  const char *pCursor = script.p;
  const char *pEnd = script.p + script.length;
  ScriptLine line, keyword, value;
  NextScriptLine(&pCursor, pEnd, &line);  // the magic line
  while (NextScriptLine(&pCursor, pEnd, &line)) {
    ++lineNumber;
    SplitField(line, &keyword, &value);
    if (!Equals(keyword, TARN_SCRIPT_SHORTCUT)) continue;
    ScriptShortcut s;
    // ReadScript has read each one, and counted them.
    if (ReadShortcut(value, &s, nullptr) != SCRIPT_OK || count == TARN_SHORTCUT_LIMIT) return SCRIPT_BAD_SHORTCUT;
    pPlace->lineNumber = lineNumber;
    pPlace->line = line;
    pPlace->keyword = keyword;
    pPlace->pField = !IsOutputName(plan, outputs, s.target)                  ? "target"
                     : s.icon.length && !IsOutputName(plan, outputs, s.icon) ? "icon"
                                                                              : nullptr;
    if (pPlace->pField) {
      pPlace->name = pPlace->pField[0] == 't' ? s.target : s.icon;
      return SCRIPT_SHORTCUT_NOT_INSTALLED;
    }
    for (uint32_t k = 0; k < count; ++k) {
      if (seen[k].desktop != s.desktop || CompareNames(seen[k].name, s.name) != 0) continue;
      pPlace->name = s.name;
      pPlace->part = seen[k].name;
      pPlace->otherLine = seen[k].lineNumber;
      return SCRIPT_SHORTCUT_TWICE;
    }
    seen[count++] = {s.name, lineNumber, s.desktop};
  }
  *pPlace = {};
  return SCRIPT_OK;
}

}  // namespace

ScriptFault PlanScript(ScriptLine script, const ScriptInfo &info, const ScriptPlan &plan,
                       ScriptFaultPlace *pPlace) {
  ScriptFaultPlace scratch;
  if (!pPlace) pPlace = &scratch;
  *pPlace = {};
  const char *pCursor = script.p;
  const char *pEnd = script.p + script.length;
  ScriptLine magic;
  NextScriptLine(&pCursor, pEnd, &magic);
  uint32_t lineNumber = 1, steps = 0, outputs = 0, like = 0;
  ScriptEntry lzma = {};  // the "lzma" line that waits for its member, when lzmaWaits
  bool lzmaWaits = false;
  ScriptLineKind kind;
  ScriptEntry entry;
  // ReadScript has held every line to its place: a piece follows a file,
  // an "in" line a group, and "same" and "like" name earlier outputs.
  while (NextEntry(&pCursor, pEnd, &kind, &entry)) {
    ++lineNumber;
    if (kind == LINE_OTHER) continue;
    if (kind == LINE_LIKE) {
      like = entry.number;
      continue;
    }
    if (kind == LINE_LZMA) {
      lzma = entry;
      lzmaWaits = true;
      continue;
    }
    if (kind != LINE_IN) {
      if (steps == info.stepCount) return SCRIPT_OUT_OF_PLACE;  // not the script ReadScript read
      ScriptStep &step = plan.pSteps[steps++];
      step.kind = kind;
      step.stored = kind == LINE_SAME ? 0 : entry.number;
      step.output = kind == LINE_PIECE ? outputs - 1 : outputs;
      step.outputs = kind == LINE_FILE || kind == LINE_SAME ? 1 : 0;
      // ReadScript has an "lzma" line followed by a member.
      step.lzma = lzmaWaits;
      step.lzmaDecoded = lzmaWaits ? lzma.number : 0;
      step.lzmaCrc = lzmaWaits ? lzma.crc : 0;
      lzmaWaits = false;
    } else {
      ++plan.pSteps[steps - 1].outputs;
    }
    if (!IsOutputLine(kind)) continue;
    if (outputs == info.outputCount) return SCRIPT_OUT_OF_PLACE;
    ScriptOutput &o = plan.pOutputs[outputs++];
    o.name = entry.name;
    o.lineNumber = lineNumber;
    o.kind = kind;
    o.step = steps - 1;
    o.length = kind == LINE_IN ? entry.number : 0;
    o.copies = kind == LINE_SAME ? entry.number : 0;
    o.like = like;
    o.origin = kind == LINE_SAME ? plan.pOutputs[entry.number - 1].origin : outputs;
    o.likeOrigin = like ? plan.pOutputs[like - 1].origin : 0;
    like = 0;
  }
  if (steps != info.stepCount || outputs != info.outputCount) return SCRIPT_OUT_OF_PLACE;

  // No two outputs of one name (the second would replace the first, which
  // would be lost without a word): sorted by name, such names stand side
  // by side.  The fault is at the first output in script order that meets
  // an earlier one.
  SortOutputs(plan.pOutputs, plan.pOrder, outputs);
  uint32_t later = outputs, earlier = 0;
  for (uint32_t i = 0; i + 1 < outputs; ++i) {
    uint32_t a = plan.pOrder[i], b = plan.pOrder[i + 1];  // a < b when the names are equal
    if (b < later && CompareNames(plan.pOutputs[a].name, plan.pOutputs[b].name) == 0) {
      later = b;
      earlier = a;
    }
  }
  if (later == outputs) return CheckShortcuts(script, plan, outputs, pPlace);
  const ScriptOutput &o = plan.pOutputs[later];
  pPlace->lineNumber = o.lineNumber;
  pPlace->name = o.name;
  pPlace->part = plan.pOutputs[earlier].name;
  pPlace->otherLine = plan.pOutputs[earlier].lineNumber;
  // The line itself, for the message.
  pCursor = script.p;
  for (uint32_t n = 0; n < o.lineNumber; ++n) NextScriptLine(&pCursor, pEnd, &pPlace->line);
  ScriptLine value;
  SplitField(pPlace->line, &pPlace->keyword, &value);
  return SCRIPT_SAME_NAME;
}
