// upgrade.cpp - installing a product over an earlier install of it.
//
// A product already registered in the same scope is installed into the
// folder its registration names (unless /D= names another), over the old
// files: each replaced file is set aside (rollback.cpp), and the files the
// old record lists that the new package does not install are set aside
// too once every new file is in.  The old record is read before the new
// one replaces it; the new one keeps the old one's folders.  Only a run
// that succeeds deletes what was set aside and rewrites the registration,
// so a failed or cancelled upgrade leaves the old version as it was.  An
// older version over a newer one is refused unless the script says
// allow-downgrade or the command line /ALLOWDOWNGRADE.
#include "runtime/runtime.h"

namespace {

// Up to four dotted numbers; false when the text is not such a version.
bool ParseVersion(const WCHAR *p, uint32_t parts[4]) {
  for (int i = 0; i < 4; ++i) parts[i] = 0;
  int n = 0;
  while (*p) {
    if (n == 4 || *p < L'0' || *p > L'9') return false;
    uint32_t v = 0;
    while (*p >= L'0' && *p <= L'9') {
      if (v > 100000000u) return false;
      v = v * 10 + static_cast<uint32_t>(*p++ - L'0');
    }
    parts[n++] = v;
    if (*p == L'.') ++p;
    else if (*p) return false;
  }
  return n > 0;
}

// <0, 0, >0 as version a is older than, the same as, newer than b; 0 when
// either is not a version.
int CompareVersions(const WCHAR *pA, const WCHAR *pB) {
  uint32_t a[4], b[4];
  if (!ParseVersion(pA, a) || !ParseVersion(pB, b)) return 0;
  for (int i = 0; i < 4; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

bool ReadString(HKEY hKey, const WCHAR *pName, WCHAR *pOut, DWORD units) {
  DWORD type = 0, bytes = (units - 1) * sizeof(WCHAR);
  if (RegQueryValueExW(hKey, pName, nullptr, &type, reinterpret_cast<BYTE *>(pOut), &bytes) != ERROR_SUCCESS ||
      type != REG_SZ)
    return false;
  pOut[bytes / sizeof(WCHAR)] = 0;
  return true;
}

bool SetAsideDroppedFile(const WCHAR *pPath) {
  WCHAR record[TARN_SCRIPT_PATH_SIZE];
  if (!PathInside(pPath, State.target) || JournalCreated(pPath)) return true;
  if (RecordPath(State.target, record) && lstrcmpiW(pPath, record) == 0) return true;
  if (GetFileAttributesW(pPath) == INVALID_FILE_ATTRIBUTES) return true;
  if (!SetAsideExisting(pPath)) return false;
  LogAction("file-removed", pPath, nullptr);
  return true;
}

bool RemoveEmptyFolder(const WCHAR *pPath) {
  if (RemoveDirectoryW(pPath)) LogAction("folder-removed", pPath, nullptr);
  return true;
}

}  // namespace

void ReadUpgradeSwitch(const char *p) {
  static const char kSwitch[] = "/ALLOWDOWNGRADE";
  for (uint32_t i = 0; i < sizeof kSwitch - 1; ++i) {
    char c = p[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kSwitch[i]) return;
  }
  if (p[sizeof kSwitch - 1] == ' ' || p[sizeof kSwitch - 1] == 0) State.allowDowngrade = true;
}

uint32_t PrepareUpgrade() {
  if (!State.info.productId.p || State.info.uninstall) return EXIT_DONE;
  HKEY hKey;
  if (!OpenProductKey(KEY_QUERY_VALUE, false, &hKey, nullptr)) return EXIT_DONE;
  static WCHAR location[TARN_SCRIPT_PATH_SIZE], installed[TARN_SCRIPT_PATH_SIZE], ours[TARN_SCRIPT_PATH_SIZE];
  bool hasLocation = ReadString(hKey, L"InstallLocation", location, TARN_SCRIPT_PATH_SIZE);
  bool hasVersion = ReadString(hKey, L"DisplayVersion", installed, TARN_SCRIPT_PATH_SIZE);
  RegCloseKey(hKey);
  State.upgrading = true;
  if (hasVersion && State.info.displayVersion.p &&
      WidenText(ours, TARN_SCRIPT_PATH_SIZE, State.info.displayVersion) && CompareVersions(ours, installed) < 0 &&
      !State.info.allowDowngrade && !State.allowDowngrade) {
    CopyWide(State.failurePath, TARN_SCRIPT_PATH_SIZE, installed);
    CopyWide(State.downgradeFrom, TARN_SCRIPT_PATH_SIZE, ours);
    return EXIT_DOWNGRADE;
  }
  // The registered folder, unless the command line names one.
  if (hasLocation && location[0] && !State.targetGiven) {
    CopyWide(State.target, TARN_SCRIPT_PATH_SIZE, location);
    State.targetGiven = true;
  }
  return EXIT_DONE;
}

void LoadOldRecord() {
  WCHAR record[TARN_SCRIPT_PATH_SIZE];
  if (State.upgrading && RecordPath(State.target, record)) LoadRecord(record);
}

bool SetAsideDroppedFiles() {
  if (!RecordLoaded()) return true;
  return EachRecordPath("file", true, SetAsideDroppedFile);
}

void FinishUpgrade(bool succeeded) {
  // The old version's folders that its dropped files leave empty.
  if (succeeded) EachRecordPath("folder", true, RemoveEmptyFolder);
  FreeRecord();
}
