// registry_values.cpp - the registry values and file types a product's
// script asks for ("registry" and "file-type" lines), written after the
// files and taken back by the uninstaller.
//
// Before a value is written, what it held is read (its type and bytes, or
// that there was none), and every key of its path that has to be created
// is noted: both go into the record (record.cpp's reg-key and reg-value
// lines) and into an in-memory journal.  A failed or cancelled run undoes
// the journal newest first: a replaced value gets its old type and bytes
// back, an added one is deleted, a created key is deleted while it is
// empty.  The uninstaller does the same from the record.
//
// A file type is values under the scope's Software\Classes:
//   <ProgID>                       (default) = the description
//   <ProgID>\DefaultIcon           (default) = the icon, when there is one
//   <ProgID>\shell\open\command    (default) = the open command
//   .<ext>\OpenWithProgids         <ProgID>  = nothing (REG_NONE)
//   .<ext>                         (default) = <ProgID>, only when it has
//                                  no default yet or names that ProgID
// and the .<ext> default is recorded with what was written, so that the
// uninstaller takes it back only while it still names our ProgID: an
// association another program made in the meantime stays as it is.  The
// shell hears of the change (SHChangeNotify) after the install and after
// the uninstall.
//
// Like registration.cpp, this 32-bit runtime writes HKLM through the
// 32-bit view (KEY_WOW64_32KEY); HKCU is shared by both views.
#include "runtime/runtime.h"

namespace {

constexpr uint32_t kKeyRoom = TARN_REGISTRY_KEY_LIMIT + 32;  // a key path, Software\Classes\... included
constexpr uint32_t kNameRoom = TARN_REGISTRY_KEY_LIMIT + 1;
// A value's UTF-16 units, `{app}` expanded, its NULs included: a value of
// TARN_REGISTRY_VALUE_LIMIT units that names the install folder a few
// times; more is refused, not cut.
constexpr uint32_t kValueRoom = 8192;

const WCHAR kClasses[] = L"Software\\Classes\\";

// One change of the run, newest last.
struct RegistryChange {
  bool machine;
  bool keyCreated;  // a key this run made (key); else a value it wrote (key, name)
  bool hadValue;    // the value was there before: oldType, pOld, oldSize
  DWORD oldType;
  DWORD oldSize;
  BYTE *pOld;       // on the process heap, or 0
  WCHAR key[kKeyRoom];
  WCHAR name[kNameRoom];
};

RegistryChange **ppJournal;  // on the process heap
uint32_t journalCount, journalCapacity;
bool fileTypesChanged;       // the shell is told at the end

HKEY RootOf(bool machine) { return machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }
REGSAM ViewOf(bool machine) { return machine ? KEY_WOW64_32KEY : 0; }

void *Allocate(uint32_t bytes) { return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes ? bytes : 1); }
void Free(void *p) {
  if (p) HeapFree(GetProcessHeap(), 0, p);
}

// "HKCU\key" as the log and the failure box show it.
const WCHAR *Shown(bool machine, const WCHAR *pKey) {
  static WCHAR shown[kKeyRoom + 8];
  CopyWide(shown, kKeyRoom + 8, machine ? L"HKLM\\" : L"HKCU\\");
  CopyWide(shown + 5, kKeyRoom + 3, pKey);
  return shown;
}

bool Fail(bool machine, const WCHAR *pKey, const WCHAR *pWhy, DWORD error) {
  SetFailure(Shown(machine, pKey), pWhy, error);
  return false;
}
bool Fail(bool machine, const WCHAR *pKey, TextId why, DWORD error) {
  SetFailure(Shown(machine, pKey), why, error);
  return false;
}

// Adds a change to the journal; false (the change freed) without memory.
bool Journal(RegistryChange *pChange) {
  if (journalCount == journalCapacity) {
    uint32_t capacity = journalCapacity * 2 + 16;
    void *p = ppJournal ? HeapReAlloc(GetProcessHeap(), 0, ppJournal, capacity * sizeof *ppJournal)
                        : HeapAlloc(GetProcessHeap(), 0, capacity * sizeof *ppJournal);
    if (!p) {
      Free(pChange->pOld);
      Free(pChange);
      return false;
    }
    ppJournal = static_cast<RegistryChange **>(p);
    journalCapacity = capacity;
  }
  ppJournal[journalCount++] = pChange;
  return true;
}

void FreeJournal() {
  for (uint32_t i = 0; i < journalCount; ++i) {
    Free(ppJournal[i]->pOld);
    Free(ppJournal[i]);
  }
  Free(ppJournal);
  ppJournal = nullptr;
  journalCount = journalCapacity = 0;
}

void RecordRoot(bool machine) { RecordText(machine ? "\tHKLM\t" : "\tHKCU\t"); }

// Deletes a key while it holds no value and no key; true when it went.
bool DeleteEmptyKey(bool machine, WCHAR *pKey) {
  HKEY hKey;
  if (RegOpenKeyExW(RootOf(machine), pKey, 0, KEY_QUERY_VALUE | ViewOf(machine), &hKey) != ERROR_SUCCESS)
    return false;
  DWORD keys = 1, values = 1;
  LONG status = RegQueryInfoKeyW(hKey, nullptr, nullptr, nullptr, &keys, nullptr, nullptr, &values, nullptr,
                                 nullptr, nullptr, nullptr);
  RegCloseKey(hKey);
  if (status != ERROR_SUCCESS || keys != 0 || values != 0) return false;
  // RegDeleteKeyExW (with the view) is not on every system: the parent is
  // opened in the view and the key deleted below it.
  uint32_t last = WideLength(pKey);
  while (last > 0 && pKey[last - 1] != L'\\') --last;
  bool deleted;
  if (last == 0) {
    deleted = RegDeleteKeyW(RootOf(machine), pKey) == ERROR_SUCCESS;
  } else {
    pKey[last - 1] = 0;
    HKEY hParent;
    deleted = RegOpenKeyExW(RootOf(machine), pKey, 0, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | DELETE |
                                                         KEY_SET_VALUE | ViewOf(machine),
                            &hParent) == ERROR_SUCCESS;
    if (deleted) {
      deleted = RegDeleteKeyW(hParent, pKey + last) == ERROR_SUCCESS;
      RegCloseKey(hParent);
    }
    pKey[last - 1] = L'\\';
  }
  if (deleted) LogAction("registry-key-removed", Shown(machine, pKey), nullptr);
  return deleted;
}

// Puts a value back as it was (old bytes), or deletes it (none).
void PutBack(bool machine, const WCHAR *pKey, const WCHAR *pName, bool had, DWORD type, const BYTE *pOld,
             DWORD size) {
  HKEY hKey;
  if (RegOpenKeyExW(RootOf(machine), pKey, 0, KEY_SET_VALUE | ViewOf(machine), &hKey) != ERROR_SUCCESS) return;
  if (had) {
    if (RegSetValueExW(hKey, pName, 0, type, pOld, size) == ERROR_SUCCESS)
      LogAction("registry-restored", Shown(machine, pKey), pName);
  } else if (RegDeleteValueW(hKey, pName) == ERROR_SUCCESS) {
    LogAction("registry-removed", Shown(machine, pKey), pName);
  }
  RegCloseKey(hKey);
}

// Creates every missing key of the path, one at a time, journalling and
// recording each one made; false (the failure named) when one cannot be.
bool CreateKeyChain(bool machine, WCHAR *pKey) {
  for (uint32_t i = 0;; ++i) {
    if (pKey[i] != L'\\' && pKey[i] != 0) continue;
    WCHAR end = pKey[i];
    pKey[i] = 0;
    HKEY hKey;
    DWORD disposition = 0;
    LONG status = RegCreateKeyExW(RootOf(machine), pKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_QUERY_VALUE | ViewOf(machine), nullptr, &hKey, &disposition);
    if (status == ERROR_SUCCESS) RegCloseKey(hKey);
    bool ok = status == ERROR_SUCCESS;
    if (ok && disposition == REG_CREATED_NEW_KEY) {
      RegistryChange *pChange = static_cast<RegistryChange *>(Allocate(sizeof(RegistryChange)));
      ok = pChange != nullptr;
      if (ok) {
        pChange->machine = machine;
        pChange->keyCreated = true;
        CopyWide(pChange->key, kKeyRoom, pKey);
        ok = Journal(pChange);
      }
      if (!ok) {
        DeleteEmptyKey(machine, pKey);  // not journalled: it goes at once
        status = ERROR_NOT_ENOUGH_MEMORY;
      }
      if (ok && RecordIsOpen()) {
        RecordText("reg-key");
        RecordRoot(machine);
        RecordWideText(pKey);
        RecordText("\r\n");
      }
      if (ok) LogAction("registry-key-created", Shown(machine, pKey), nullptr);
    }
    if (!ok) Fail(machine, pKey, nullptr, static_cast<DWORD>(status));
    pKey[i] = end;
    if (!ok) return false;
    if (end == 0) return true;
  }
}

// Reads what a value holds now into the change; false when it cannot be
// read (the value exists, but its bytes cannot be had).
bool ReadOld(HKEY hKey, RegistryChange *pChange) {
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0, size = 0;
    LONG status = RegQueryValueExW(hKey, pChange->name, nullptr, &type, nullptr, &size);
    if (status == ERROR_FILE_NOT_FOUND) return true;
    if (status != ERROR_SUCCESS) return false;
    Free(pChange->pOld);
    pChange->pOld = static_cast<BYTE *>(Allocate(size));
    if (!pChange->pOld) return false;
    DWORD got = size;
    status = RegQueryValueExW(hKey, pChange->name, nullptr, &type, pChange->pOld, &got);
    if (status == ERROR_SUCCESS) {
      pChange->hadValue = true;
      pChange->oldType = type;
      pChange->oldSize = got;
      return true;
    }
    if (status != ERROR_MORE_DATA) return false;  // else it grew meanwhile: again
  }
  return false;
}

// Whether a REG_SZ's bytes name the same text as pText, case aside.
bool SameText(DWORD type, const BYTE *p, DWORD size, const WCHAR *pText) {
  static WCHAR held[kNameRoom];
  if (type != REG_SZ || size / sizeof(WCHAR) >= kNameRoom) return false;
  for (DWORD i = 0; i < size; ++i) reinterpret_cast<BYTE *>(held)[i] = p[i];
  held[size / sizeof(WCHAR)] = 0;
  return lstrcmpiW(held, pText) == 0;
}

// Splits a record line's fields into pFields (count of them); false when
// there are not that many.
bool SplitFields(ScriptLine fields, ScriptLine *pFields, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i)
    if (!NextTabField(&fields, &pFields[i])) return false;
  return true;
}

// The reg-value line of a value written: what it held, and with pOurs
// what was written (taken back only while it is still that).
void RecordValueLine(const RegistryChange &c, const BYTE *pOurs, DWORD oursSize) {
  if (!RecordIsOpen()) return;
  RecordText("reg-value");
  RecordRoot(c.machine);
  RecordWideText(c.key);
  RecordText("\t");
  RecordWideText(c.name);
  RecordText("\t");
  if (c.hadValue) {
    char type[16];
    wsprintfA(type, "%lu:", static_cast<unsigned long>(c.oldType));
    RecordText(type);
    RecordHex(c.pOld, c.oldSize);
  } else {
    RecordText("-");
  }
  RecordText("\t");
  if (pOurs) RecordHex(pOurs, oursSize);
  else RecordText("-");
  RecordText("\r\n");
}

// Writes one value, its keys created as needed; with onlyIfFree, only
// when the value is absent or already holds this same text (the value is
// then left alone, and true).  False (the failure named) when it cannot be.
bool WriteValue(bool machine, const WCHAR *pKey, const WCHAR *pName, DWORD type, const BYTE *pData, DWORD size,
                bool onlyIfFree) {
  static WCHAR key[kKeyRoom];
  CopyWide(key, kKeyRoom, pKey);
  if (!CreateKeyChain(machine, key)) return false;
  HKEY hKey;
  LONG status = RegOpenKeyExW(RootOf(machine), key, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | ViewOf(machine), &hKey);
  if (status != ERROR_SUCCESS) return Fail(machine, key, nullptr, static_cast<DWORD>(status));
  RegistryChange *pChange = static_cast<RegistryChange *>(Allocate(sizeof(RegistryChange)));
  bool ok = pChange != nullptr;
  if (ok) {
    pChange->machine = machine;
    CopyWide(pChange->key, kKeyRoom, key);
    CopyWide(pChange->name, kNameRoom, pName);
    ok = ReadOld(hKey, pChange);
    if (!ok) {
      Free(pChange->pOld);
      Free(pChange);
      RegCloseKey(hKey);
      return Fail(machine, key, TEXT_REGISTRY_UNREADABLE, 0);
    }
  }
  if (ok && onlyIfFree && pChange->hadValue &&
      !SameText(pChange->oldType, pChange->pOld, pChange->oldSize, reinterpret_cast<const WCHAR *>(pData))) {
    LogAction("registry-kept", Shown(machine, key), pName);  // [log] another program's
    Free(pChange->pOld);
    Free(pChange);
    RegCloseKey(hKey);
    return true;
  }
  if (ok) ok = Journal(pChange);
  if (!ok) {
    RegCloseKey(hKey);
    return Fail(machine, key, nullptr, ERROR_NOT_ENOUGH_MEMORY);
  }
  RecordValueLine(*pChange, onlyIfFree ? pData : nullptr, size);
  status = RegSetValueExW(hKey, pName, 0, type, pData, size);
  RegCloseKey(hKey);
  if (status != ERROR_SUCCESS) return Fail(machine, key, nullptr, static_cast<DWORD>(status));
  LogAction(pChange->hadValue ? "registry-replaced" : "registry-written", Shown(machine, key), pName);
  return true;
}

// The UTF-8 text with `{app}` replaced by the install folder, appended at
// *pAt units of pOut (kValueRoom units) with its NUL; false when it does
// not fit.
bool AppendExpanded(WCHAR *pOut, uint32_t *pAt, ScriptLine text) {
  static WCHAR wide[TARN_REGISTRY_VALUE_LIMIT + 1];
  if (!WidenText(wide, TARN_REGISTRY_VALUE_LIMIT + 1, text)) return false;
  const uint32_t tag = sizeof TARN_SCRIPT_APP_FOLDER - 1;
  const uint32_t folder = WideLength(State.target);
  uint32_t at = *pAt;
  for (uint32_t i = 0; wide[i];) {
    bool app = true;
    for (uint32_t k = 0; k < tag && app; ++k) app = wide[i + k] == static_cast<WCHAR>(TARN_SCRIPT_APP_FOLDER[k]);
    const WCHAR *pFrom = app ? State.target : wide + i;
    uint32_t n = app ? folder : 1;
    if (at + n + 1 > kValueRoom) return false;
    for (uint32_t k = 0; k < n; ++k) pOut[at++] = pFrom[k];
    i += app ? tag : 1;
  }
  pOut[at++] = 0;
  *pAt = at;
  return true;
}

WCHAR valueText[kValueRoom];

// One "registry" line.
bool WriteRegistryLine(ScriptLine line) {
  ScriptRegistryValue v;
  static WCHAR key[kKeyRoom], name[kNameRoom];
  // WidenText, not WidenLine: "/" is a character of a key's name.
  if (!ParseRegistryLine(line, &v) || !WidenText(key, kKeyRoom, v.key) || !WidenText(name, kNameRoom, v.name))
    return Fail(false, L"", nullptr, 0);
  DWORD dword = static_cast<DWORD>(v.number);
  uint64_t qword = v.number;
  uint32_t units = 0;
  ScriptLine rest = v.values, field;
  switch (v.type) {
    case REGISTRY_DWORD:
      return WriteValue(v.machine, key, name, REG_DWORD, reinterpret_cast<const BYTE *>(&dword), sizeof dword, false);
    case REGISTRY_QWORD:
      return WriteValue(v.machine, key, name, REG_QWORD, reinterpret_cast<const BYTE *>(&qword), sizeof qword, false);
    default:
      break;
  }
  // Strings: one, or for multi each with its NUL and one more at the end.
  while (NextTabField(&rest, &field))
    if (!AppendExpanded(valueText, &units, field))
      return Fail(v.machine, key, TEXT_REGISTRY_TOO_LONG, 0);
  if (v.type == REGISTRY_MULTI) {
    if (units + 2 > kValueRoom)
      return Fail(v.machine, key, TEXT_REGISTRY_TOO_LONG, 0);
    if (units == 0) valueText[units++] = 0;
    valueText[units++] = 0;
  }
  DWORD type = v.type == REGISTRY_STRING ? REG_SZ : v.type == REGISTRY_EXPAND ? REG_EXPAND_SZ : REG_MULTI_SZ;
  return WriteValue(v.machine, key, name, type, reinterpret_cast<const BYTE *>(valueText),
                    units * sizeof(WCHAR), false);
}

// The key Software\Classes\<part><more> into pOut (kKeyRoom units).
bool ClassesKey(WCHAR *pOut, ScriptLine part, const WCHAR *pMore) {
  CopyWide(pOut, kKeyRoom, kClasses);
  uint32_t at = WideLength(pOut);
  if (!WidenText(pOut + at, kKeyRoom - at, part)) return false;
  at = WideLength(pOut);
  if (at + WideLength(pMore) + 1 > kKeyRoom) return false;
  CopyWide(pOut + at, kKeyRoom - at, pMore);
  return true;
}

// A string value of a file type, `{app}` expanded.
bool WriteText(bool machine, const WCHAR *pKey, const WCHAR *pName, ScriptLine text, bool onlyIfFree) {
  uint32_t units = 0;
  if (!AppendExpanded(valueText, &units, text))
    return Fail(machine, pKey, TEXT_REGISTRY_TOO_LONG, 0);
  return WriteValue(machine, pKey, pName, REG_SZ, reinterpret_cast<const BYTE *>(valueText), units * sizeof(WCHAR),
                    onlyIfFree);
}

// One "file-type" line.
bool WriteFileType(ScriptLine line) {
  ScriptFileType t;
  static WCHAR key[kKeyRoom], progId[TARN_PROG_ID_LIMIT + 1];
  const bool machine = !State.info.userScope;
  if (!ParseFileTypeLine(line, &t) || !WidenText(progId, TARN_PROG_ID_LIMIT + 1, t.progId))
    return Fail(machine, L"", nullptr, 0);
  fileTypesChanged = true;
  bool ok = ClassesKey(key, t.progId, L"") && WriteText(machine, key, L"", t.description, false);
  if (ok && t.icon.length)
    ok = ClassesKey(key, t.progId, L"\\DefaultIcon") && WriteText(machine, key, L"", t.icon, false);
  ok = ok && ClassesKey(key, t.progId, L"\\shell\\open\\command") && WriteText(machine, key, L"", t.command, false);
  ok = ok && ClassesKey(key, t.extension, L"\\OpenWithProgids") &&
       WriteValue(machine, key, progId, REG_NONE, nullptr, 0, false);
  ok = ok && ClassesKey(key, t.extension, L"") && WriteText(machine, key, L"", t.progId, true);
  if (!ok) return false;
  if (RecordIsOpen()) {
    RecordText("file-type\t");
    static WCHAR extension[TARN_EXTENSION_LIMIT + 1];
    if (WidenText(extension, TARN_EXTENSION_LIMIT + 1, t.extension)) RecordWideText(extension);
    RecordText("\t");
    RecordWideText(progId);
    RecordText("\r\n");
  }
  LogAction("file-type-registered", key, progId);
  return true;
}

// SHChangeNotify(SHCNE_ASSOCCHANGED): Explorer rereads the associations.
// shell32 is loaded by its full path in the system folder, never found by
// a search that could start beside the package.
void NotifyShell() {
  WCHAR path[TARN_SCRIPT_PATH_SIZE];
  UINT n = GetSystemDirectoryW(path, TARN_SCRIPT_PATH_SIZE - 16);
  if (n == 0 || n >= TARN_SCRIPT_PATH_SIZE - 16) return;
  CopyWide(path + n, 16, L"\\shell32.dll");
  HMODULE hShell = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!hShell) return;
  typedef void(WINAPI * ChangeNotify)(LONG, UINT, const void *, const void *);
  ChangeNotify pNotify = reinterpret_cast<ChangeNotify>(reinterpret_cast<void *>(GetProcAddress(hShell, "SHChangeNotify")));
  if (pNotify) {
    pNotify(0x08000000 /* SHCNE_ASSOCCHANGED */, 0 /* SHCNF_IDLIST */, nullptr, nullptr);
    LogAction("shell-notified", L"SHCNE_ASSOCCHANGED", nullptr);
  }
  FreeLibrary(hShell);
}

// --- the uninstaller's side, from the record ---

// Hex digits into bytes; false when they are not an even count of digits
// or do not fit `room`.
bool DecodeHex(ScriptLine hex, BYTE *pOut, uint32_t room, uint32_t *pBytes) {
  if (hex.length % 2 || hex.length / 2 > room) return false;
  for (uint32_t i = 0; i < hex.length; ++i) {
    char c = hex.p[i];
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (digit < 0) return false;
    if (i % 2 == 0) pOut[i / 2] = static_cast<BYTE>(digit << 4);
    else pOut[i / 2] |= static_cast<BYTE>(digit);
  }
  *pBytes = hex.length / 2;
  return true;
}

// A record line's root: HKCU, or HKLM for a per-machine product only (a
// per-user uninstaller touches nothing machine-wide, whatever its record
// says).
bool RecordRoot(ScriptLine root, bool *pMachine) {
  bool user = root.length == 4 && root.p[0] == 'H' && root.p[1] == 'K' && root.p[2] == 'C' && root.p[3] == 'U';
  bool machine = root.length == 4 && root.p[0] == 'H' && root.p[1] == 'K' && root.p[2] == 'L' && root.p[3] == 'M';
  *pMachine = machine;
  return user || (machine && !State.info.userScope);
}

bool KindIs(ScriptLine kind, const char *pText) {
  uint32_t i = 0;
  for (; i < kind.length; ++i)
    if (pText[i] != kind.p[i]) return false;
  return pText[i] == 0;
}

// A value the record lists: put back, or deleted; a ProgID default only
// while it still names ours.
void TakeBackValue(ScriptLine fields) {
  ScriptLine f[5];
  bool machine;
  static WCHAR key[kKeyRoom], name[kNameRoom];
  if (!SplitFields(fields, f, 5) || !RecordRoot(f[0], &machine) || f[1].length == 0 ||
      !WidenText(key, kKeyRoom, f[1]) || !WidenText(name, kNameRoom, f[2]))
    return;
  bool had = !(f[3].length == 1 && f[3].p[0] == '-');
  DWORD type = 0;
  uint32_t size = 0;
  BYTE *pOld = nullptr;
  if (had) {
    ScriptLine typeText = f[3], hex = {nullptr, 0};
    uint32_t colon = 0;
    while (colon < typeText.length && typeText.p[colon] != ':') ++colon;
    if (colon == typeText.length) return;
    hex = {typeText.p + colon + 1, typeText.length - colon - 1};
    for (uint32_t i = 0; i < colon; ++i) {
      if (typeText.p[i] < '0' || typeText.p[i] > '9' || type > 0x0FFFFFFF) return;
      type = type * 10 + static_cast<DWORD>(typeText.p[i] - '0');
    }
    pOld = static_cast<BYTE *>(Allocate(hex.length / 2));
    if (!pOld || !DecodeHex(hex, pOld, hex.length / 2, &size)) {
      Free(pOld);
      return;
    }
  }
  bool ours = !(f[4].length == 1 && f[4].p[0] == '-');
  if (ours) {
    // Only while it still holds what the install wrote.
    static WCHAR wrote[kNameRoom];
    uint32_t bytes = 0;
    HKEY hKey;
    bool same = false;
    if (DecodeHex(f[4], reinterpret_cast<BYTE *>(wrote), sizeof wrote - sizeof(WCHAR), &bytes) &&
        RegOpenKeyExW(RootOf(machine), key, 0, KEY_QUERY_VALUE | ViewOf(machine), &hKey) == ERROR_SUCCESS) {
      wrote[bytes / sizeof(WCHAR)] = 0;
      static BYTE now[kNameRoom * sizeof(WCHAR)];
      DWORD nowType = 0, nowSize = sizeof now;
      same = RegQueryValueExW(hKey, name, nullptr, &nowType, now, &nowSize) == ERROR_SUCCESS &&
             SameText(nowType, now, nowSize, wrote);
      RegCloseKey(hKey);
    }
    if (!same) {
      LogAction("registry-kept", Shown(machine, key), name);  // [log] another program's now
      Free(pOld);
      return;
    }
  }
  PutBack(machine, key, name, had, type, pOld, size);
  Free(pOld);
}

bool TakeBackLine(ScriptLine kind, ScriptLine fields) {
  if (KindIs(kind, "reg-value")) {
    TakeBackValue(fields);
  } else if (KindIs(kind, "reg-key")) {
    ScriptLine f[2];
    bool machine;
    static WCHAR key[kKeyRoom];
    if (SplitFields(fields, f, 2) && RecordRoot(f[0], &machine) && f[1].length && WidenText(key, kKeyRoom, f[1]) &&
        !DeleteEmptyKey(machine, key))
      LogAction("registry-key-kept", Shown(machine, key), nullptr);
  } else if (KindIs(kind, "file-type")) {
    fileTypesChanged = true;
  }
  return true;
}

// An old record's registry line, into the new record as it stands.
bool CarryOver(ScriptLine kind, ScriptLine fields) {
  if (!RecordIsOpen() || !(KindIs(kind, "reg-key") || KindIs(kind, "reg-value") || KindIs(kind, "file-type")))
    return true;
  RecordBytes(kind);
  RecordText("\t");
  RecordBytes(fields);
  RecordText("\r\n");
  return true;
}

}  // namespace

bool WriteRegistryValues() {
  // An upgrade's record keeps the old one's registry lines, oldest first,
  // so that the uninstall takes back what either version wrote: newest
  // first, a value both wrote gets the first version's back, and then
  // what was there before it.
  EachRecordLine(false, CarryOver);
  ScriptLine line;
  for (uint32_t k = 0; k < State.info.registryCount; ++k)
    if (!FindScriptValue(State.script, TARN_SCRIPT_REGISTRY, k, &line) || !WriteRegistryLine(line)) return false;
  for (uint32_t k = 0; k < State.info.fileTypeCount; ++k)
    if (!FindScriptValue(State.script, TARN_SCRIPT_FILE_TYPE, k, &line) || !WriteFileType(line)) return false;
  return true;
}

void UndoRegistryChanges() {
  while (journalCount > 0) {
    RegistryChange *pChange = ppJournal[--journalCount];
    if (pChange->keyCreated)
      DeleteEmptyKey(pChange->machine, pChange->key);
    else
      PutBack(pChange->machine, pChange->key, pChange->name, pChange->hadValue, pChange->oldType, pChange->pOld,
              pChange->oldSize);
    Free(pChange->pOld);
    Free(pChange);
  }
  FreeJournal();
  if (fileTypesChanged) NotifyShell();
  fileTypesChanged = false;
}

void CommitRegistryChanges() {
  FreeJournal();
  if (fileTypesChanged) NotifyShell();
  fileTypesChanged = false;
}

void RemoveRecordedRegistry() {
  fileTypesChanged = false;
  EachRecordLine(true, TakeBackLine);
  if (fileTypesChanged) NotifyShell();
  fileTypesChanged = false;
}
