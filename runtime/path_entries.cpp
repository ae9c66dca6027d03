// path_entries.cpp - the folders the script's "path" lines put on the Path:
// the scope's Path value (HKCU\Environment for a per-user install, the
// Session Manager's Environment key for a per-machine one) gets
// "<target>\<folder>" appended when it lacks it, and the record says which
// entries this install added, so that the uninstaller (or a failed run)
// takes back exactly those.
//
// The value is read whole, whatever its length, and written back with its
// own type (REG_EXPAND_SZ stays REG_EXPAND_SZ, REG_SZ stays REG_SZ; a value
// that is not there is made REG_EXPAND_SZ, as Windows makes it).  Only the
// text before the value's first NUL is a list of entries; what follows (its
// NUL, and whatever else a program left there) is kept byte for byte, and
// so is every entry but the one added or taken back: separators, order,
// case and %SystemRoot% references.  An entry is appended as ";entry", or
// as "entry;" after a list that ends in ";", so that taking it back with
// the separator after it (or else the one before it) leaves the list as it
// was.  Each change is announced to the open windows (WM_SETTINGCHANGE
// "Environment"), so that a shell started from Explorer sees it.
#include "runtime/runtime.h"

namespace {

const WCHAR kUserKey[] = L"Environment";
const WCHAR kMachineKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const WCHAR kValueName[] = L"Path";
// The Environment key as the log and the failure box name it.
const WCHAR kUserShown[] = L"HKCU\\Environment";
const WCHAR kMachineShown[] = L"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// An environment variable holds at most 32,767 characters: a longer Path
// would be dropped from new processes' environments.
constexpr uint32_t kPathLimit = 32767;

// The value as read: pBytes holds `bytes` bytes, the entries being the
// first `textUnits` UTF-16 units (up to the first NUL).
struct PathValue {
  WCHAR *pText;       // on the process heap, capacity units
  uint32_t capacity;
  uint32_t bytes;
  uint32_t textUnits;
  DWORD type;
  bool exists;
};

PathValue value;

// The entries this run added (for a failed run to take back), and whether
// the first made the value.
WCHAR added[TARN_PATH_ENTRY_LIMIT][TARN_SCRIPT_PATH_SIZE];
bool addedNewValue[TARN_PATH_ENTRY_LIMIT];
uint32_t addedCount;

HKEY OpenEnvironment() {
  HKEY hKey = nullptr;
  LONG status = State.info.userScope
                    ? RegCreateKeyExW(HKEY_CURRENT_USER, kUserKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &hKey, nullptr)
                    : RegOpenKeyExW(HKEY_LOCAL_MACHINE, kMachineKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &hKey);
  SetLastError(static_cast<DWORD>(status));
  return status == ERROR_SUCCESS ? hKey : nullptr;
}

const WCHAR *ShownKey() { return State.info.userScope ? kUserShown : kMachineShown; }

// Reads the whole value into `value`, with room for one more entry and
// its separator after it; false (the system's error as the last error)
// when it cannot be read or is not a string.  A value that grows between
// the size's query and the read is read again.
bool ReadPathValue(HKEY hKey) {
  for (int tries = 0; tries < 8; ++tries) {
    DWORD type = 0, size = 0;
    LONG status = RegQueryValueExW(hKey, kValueName, nullptr, &type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
      // Units for the bytes (an odd one too), the entry, a separator, a NUL.
      uint32_t units = size / 2 + 1 + TARN_SCRIPT_PATH_SIZE + 2;
      if (size > 0x10000000u || !GrowWide(&value.pText, &value.capacity, 0, units, 0)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
      }
      DWORD got = (value.capacity - TARN_SCRIPT_PATH_SIZE - 2) * sizeof(WCHAR);
      status = RegQueryValueExW(hKey, kValueName, nullptr, &type, reinterpret_cast<BYTE *>(value.pText), &got);
      if (status == ERROR_MORE_DATA) continue;
      if (status == ERROR_SUCCESS) {
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
          SetLastError(ERROR_INVALID_DATA);
          return false;
        }
        value.bytes = got;
        value.type = type;
        value.exists = true;
        value.textUnits = 0;
        while (value.textUnits < got / 2 && value.pText[value.textUnits]) ++value.textUnits;
        return true;
      }
    }
    if (status == ERROR_FILE_NOT_FOUND) {
      if (!GrowWide(&value.pText, &value.capacity, 0, TARN_SCRIPT_PATH_SIZE + 2, 0)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
      }
      value.bytes = value.textUnits = 0;
      value.type = REG_EXPAND_SZ;
      value.exists = false;
      return true;
    }
    if (status != ERROR_MORE_DATA) {
      SetLastError(static_cast<DWORD>(status));
      return false;
    }
  }
  SetLastError(ERROR_MORE_DATA);
  return false;
}

bool WritePathValue(HKEY hKey) {
  LONG status =
      RegSetValueExW(hKey, kValueName, 0, value.type, reinterpret_cast<const BYTE *>(value.pText), value.bytes);
  SetLastError(static_cast<DWORD>(status));
  return status == ERROR_SUCCESS;
}

// Moves the value's bytes from byte `from` on to byte `to` (either way).
void ShiftBytes(uint32_t from, uint32_t to) {
  BYTE *p = reinterpret_cast<BYTE *>(value.pText);
  uint32_t n = value.bytes - from;
  if (to < from)
    for (uint32_t i = 0; i < n; ++i) p[to + i] = p[from + i];
  else
    for (uint32_t i = n; i-- > 0;) p[to + i] = p[from + i];
  value.bytes = value.bytes - from + to;
}

// Inserts `n` units of pText at unit `at` of the entries (the room is
// there: ReadPathValue made it).
void InsertUnits(uint32_t at, const WCHAR *pText, uint32_t n) {
  ShiftBytes(at * 2, (at + n) * 2);
  for (uint32_t i = 0; i < n; ++i) value.pText[at + i] = pText[i];
  value.textUnits += n;
}

void RemoveUnits(uint32_t at, uint32_t n) {
  ShiftBytes((at + n) * 2, at * 2);
  value.textUnits -= n;
}

bool SameText(const WCHAR *pA, uint32_t a, const WCHAR *pB, uint32_t b) {
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, pA, static_cast<int>(a), pB, static_cast<int>(b)) ==
         CSTR_EQUAL;
}

// Whether a Path entry names the folder pEntry: the same but for case and
// a trailing "\", as written or with its variables expanded.
bool NamesFolder(const WCHAR *pItem, uint32_t n, const WCHAR *pEntry) {
  uint32_t m = WideLength(pEntry);
  if (m > 0 && pEntry[m - 1] == L'\\') --m;
  uint32_t k = n;
  if (k > 0 && pItem[k - 1] == L'\\') --k;
  if (SameText(pItem, k, pEntry, m)) return true;
  // Static: the stack of a library without stack probes stays small.
  static WCHAR raw[2 * TARN_SCRIPT_PATH_SIZE], expanded[2 * TARN_SCRIPT_PATH_SIZE];
  bool variable = false;
  for (uint32_t i = 0; i < n; ++i) variable = variable || pItem[i] == L'%';
  if (!variable || n >= 2 * TARN_SCRIPT_PATH_SIZE) return false;
  for (uint32_t i = 0; i < n; ++i) raw[i] = pItem[i];
  raw[n] = 0;
  DWORD units = ExpandEnvironmentStringsW(raw, expanded, 2 * TARN_SCRIPT_PATH_SIZE);
  if (units == 0 || units > 2 * TARN_SCRIPT_PATH_SIZE) return false;
  k = WideLength(expanded);
  if (k > 0 && expanded[k - 1] == L'\\') --k;
  return SameText(expanded, k, pEntry, m);
}

// Finds the first entry of the list that is pEntry (exact: but for case)
// or names its folder (NamesFolder); its start and length, or false.
bool FindEntry(const WCHAR *pEntry, bool exact, uint32_t *pAt, uint32_t *pLength) {
  uint32_t m = WideLength(pEntry);
  for (uint32_t start = 0; start <= value.textUnits;) {
    uint32_t end = start;
    while (end < value.textUnits && value.pText[end] != L';') ++end;
    uint32_t n = end - start;
    if (n > 0 && (exact ? SameText(value.pText + start, n, pEntry, m) : NamesFolder(value.pText + start, n, pEntry))) {
      *pAt = start;
      *pLength = n;
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Appends the entry to the list: ";entry", "entry;" after a list ending
// in ";", the entry alone in an empty one.  A value that was not there
// gets its NUL.
void AppendEntry(const WCHAR *pEntry) {
  uint32_t n = WideLength(pEntry), at = value.textUnits;
  if (at == 0) {
    InsertUnits(0, pEntry, n);
  } else if (value.pText[at - 1] == L';') {
    InsertUnits(at, pEntry, n);
    InsertUnits(at + n, L";", 1);
  } else {
    InsertUnits(at, L";", 1);
    InsertUnits(at + 1, pEntry, n);
  }
  if (!value.exists && value.bytes == value.textUnits * 2) {
    value.pText[value.textUnits] = 0;
    value.bytes += 2;
  }
}

// Takes an entry out at `at` with the separator after it, or else the one
// before it.
void CutEntry(uint32_t at, uint32_t n) {
  if (at + n < value.textUnits)
    RemoveUnits(at, n + 1);
  else if (at > 0)
    RemoveUnits(at - 1, n + 1);
  else
    RemoveUnits(at, n);
}

void AnnounceChange() {
  DWORD_PTR answer;
  SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                      SMTO_ABORTIFHUNG, 500, &answer);
}

// Takes one entry out of the open key's value; whether it was there.
// `dropValue`: the entry's install made the value, which goes again when
// nothing but its NULs is left.
bool TakeOut(HKEY hKey, const WCHAR *pEntry, bool dropValue) {
  uint32_t at, n;
  if (!ReadPathValue(hKey) || !value.exists || !FindEntry(pEntry, true, &at, &n)) {
    LogAction("path-not-found", pEntry, ShownKey());
    return false;
  }
  CutEntry(at, n);
  bool empty = value.textUnits == 0;
  for (uint32_t i = 0; empty && i < value.bytes; ++i) empty = reinterpret_cast<BYTE *>(value.pText)[i] == 0;
  bool ok = dropValue && empty ? RegDeleteValueW(hKey, kValueName) == ERROR_SUCCESS : WritePathValue(hKey);
  if (ok) LogAction("path-removed", pEntry, ShownKey());
  return ok;
}

void FreeValue() {
  if (value.pText) HeapFree(GetProcessHeap(), 0, value.pText);
  value = PathValue();
}

// The entry of the index-th "path" line: the target, or a folder under it.
bool EntryOfLine(uint32_t index, WCHAR *pEntry) {
  ScriptLine folder;
  if (!FindScriptValue(State.script, TARN_SCRIPT_PATH, index, &folder)) return false;
  CopyWide(pEntry, TARN_SCRIPT_PATH_SIZE, State.target);
  if (folder.length == 1 && folder.p[0] == '.') return true;
  return JoinWide(pEntry, folder);
}

// The old record's entry sought (an upgrade), and what was found.
const WCHAR *pSought;
bool soughtFound;

bool MatchSought(const WCHAR *pEntry) {
  if (SameText(pEntry, WideLength(pEntry), pSought, WideLength(pSought))) soughtFound = true;
  return !soughtFound;
}

// Whether the old record (an upgrade's) lists pEntry, as kind pKind.
bool OldRecordLists(const char *pKind, const WCHAR *pEntry) {
  pSought = pEntry;
  soughtFound = false;
  EachRecordPath(pKind, false, MatchSought);
  return soughtFound;
}

// Whether this package's "path" lines give pEntry.
bool ScriptGives(const WCHAR *pEntry) {
  static WCHAR ours[TARN_SCRIPT_PATH_SIZE];
  for (uint32_t i = 0; i < State.info.pathCount; ++i)
    if (EntryOfLine(i, ours) && SameText(ours, WideLength(ours), pEntry, WideLength(pEntry))) return true;
  return false;
}

HKEY hDropKey;
bool dropped;

bool DropOld(const WCHAR *pEntry, bool dropValue) {
  if (!ScriptGives(pEntry)) dropped = TakeOut(hDropKey, pEntry, dropValue) || dropped;
  return true;
}
bool DropOldAppended(const WCHAR *pEntry) { return DropOld(pEntry, false); }
bool DropOldNew(const WCHAR *pEntry) { return DropOld(pEntry, true); }

}  // namespace

bool PathTargetUsable() {
  if (State.info.pathCount == 0) return true;
  for (uint32_t i = 0; State.target[i]; ++i)
    if (State.target[i] == L';') {
      SetFailure(State.target, TEXT_PATH_SEMICOLON, 0);
      return false;
    }
  static WCHAR entry[TARN_SCRIPT_PATH_SIZE];
  for (uint32_t i = 0; i < State.info.pathCount; ++i)
    if (!EntryOfLine(i, entry)) {
      SetFailure(State.target, TEXT_PATH_FOLDER_TOO_LONG, 0);
      return false;
    }
  return true;
}

bool AddPathEntries() {
  if (State.info.pathCount == 0) return true;
  addedCount = 0;
  HKEY hKey = OpenEnvironment();
  bool ok = hKey != nullptr, tooLong = false;
  static WCHAR entry[TARN_SCRIPT_PATH_SIZE];
  for (uint32_t i = 0; ok && i < State.info.pathCount; ++i) {
    ok = EntryOfLine(i, entry) && ReadPathValue(hKey);
    uint32_t at, n;
    if (ok && FindEntry(entry, false, &at, &n)) {
      // There already: the user's or another program's, unless an earlier
      // version of this product put it there (then it stays in the record).
      LogAction("path-present", entry, ShownKey());
      if (OldRecordLists("path", entry)) RecordPathEntry(entry, false);
      if (OldRecordLists("path-new", entry)) RecordPathEntry(entry, true);
      continue;
    }
    if (ok && value.textUnits + 1 + WideLength(entry) > kPathLimit) {
      SetLastError(0);
      tooLong = true;
      ok = false;
    }
    if (!ok) break;
    bool newValue = !value.exists;
    AppendEntry(entry);
    ok = WritePathValue(hKey);
    if (!ok) break;
    CopyWide(added[addedCount], TARN_SCRIPT_PATH_SIZE, entry);
    addedNewValue[addedCount++] = newValue;
    RecordPathEntry(entry, newValue);
    LogAction("path-added", entry, ShownKey());
  }
  DWORD error = GetLastError();
  if (hKey) RegCloseKey(hKey);
  if (!ok) {
    static WCHAR what[TARN_SCRIPT_PATH_SIZE + 64];
    wsprintfW(what, L" Its folder could not be added to the Path (%s).", ShownKey());
    if (tooLong) SetFailure(what, TEXT_PATH_TOO_LONG, error);
    else SetFailure(what, nullptr, error);
    UndoPathEntries();
  } else if (addedCount) {
    AnnounceChange();
  }
  FreeValue();
  return ok;
}

void UndoPathEntries() {
  if (addedCount == 0) return;
  HKEY hKey = OpenEnvironment();
  if (hKey) {
    while (addedCount > 0) {
      --addedCount;
      TakeOut(hKey, added[addedCount], addedNewValue[addedCount]);
    }
    RegCloseKey(hKey);
    AnnounceChange();
  }
  addedCount = 0;
  FreeValue();
}

void DropOldPathEntries() {
  if (!RecordLoaded()) return;
  hDropKey = OpenEnvironment();
  if (!hDropKey) return;
  dropped = false;
  EachRecordPath("path", true, DropOldAppended);
  EachRecordPath("path-new", true, DropOldNew);
  RegCloseKey(hDropKey);
  if (dropped) AnnounceChange();
  FreeValue();
}

void RemoveRecordedPathEntries() {
  // The key is opened only for a record with entries.
  soughtFound = false;
  auto any = [](const WCHAR *) {
    soughtFound = true;
    return false;
  };
  EachRecordPath("path", false, any);
  EachRecordPath("path-new", false, any);
  if (!soughtFound) return;
  hDropKey = OpenEnvironment();
  if (!hDropKey) return;
  dropped = false;
  // Newest first: the entry that made the value is the last one taken out.
  EachRecordPath("path", true, [](const WCHAR *pEntry) {
    dropped = TakeOut(hDropKey, pEntry, false) || dropped;
    return true;
  });
  EachRecordPath("path-new", true, [](const WCHAR *pEntry) {
    dropped = TakeOut(hDropKey, pEntry, true) || dropped;
    return true;
  });
  RegCloseKey(hDropKey);
  if (dropped) AnnounceChange();
  FreeValue();
}
