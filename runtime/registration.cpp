// registration.cpp - the product's entry in Windows' list of installed
// programs (Settings > Apps, Add/Remove Programs): the key
//   Software\Microsoft\Windows\CurrentVersion\Uninstall\<product id>
// under HKEY_CURRENT_USER for a per-user install, HKEY_LOCAL_MACHINE for a
// per-machine one.  Written once a run has put every file in place, so a
// run that fails registers nothing.  This runtime is 32-bit: a per-machine
// key goes to the 32-bit view on 64-bit Windows, where Windows looks for
// the programs of 32-bit installers.
#include "runtime/runtime.h"

namespace {

const WCHAR kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The key's name as the log shows it: HKCU\... or HKLM\...
WCHAR shownKey[8 + sizeof kUninstallKey / sizeof(WCHAR) + TARN_PRODUCT_ID_LIMIT];

bool Logged(bool ok, const WCHAR *pName) {
  if (ok) LogAction("registry-written", shownKey, pName);
  return ok;
}

bool SetString(HKEY hKey, const WCHAR *pName, const WCHAR *pValue) {
  DWORD bytes = (WideLength(pValue) + 1) * sizeof(WCHAR);
  return Logged(RegSetValueExW(hKey, pName, 0, REG_SZ, reinterpret_cast<const BYTE *>(pValue), bytes) ==
                    ERROR_SUCCESS,
                pName);
}

bool SetNumber(HKEY hKey, const WCHAR *pName, DWORD value) {
  return Logged(RegSetValueExW(hKey, pName, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value), sizeof value) ==
                    ERROR_SUCCESS,
                pName);
}

// A script text (checked by ReadScript) as a value; an absent line writes
// nothing.
bool SetScriptText(HKEY hKey, const WCHAR *pName, ScriptLine text) {
  if (!text.p) return true;
  WCHAR wide[TARN_SCRIPT_PATH_SIZE];
  return WidenText(wide, TARN_SCRIPT_PATH_SIZE, text) && SetString(hKey, pName, wide);
}

// Appends pText to the NUL-terminated pOut of size units; false when it
// does not fit.
bool AppendWide(WCHAR *pOut, uint32_t size, const WCHAR *pText) {
  uint32_t at = WideLength(pOut), n = WideLength(pText);
  if (at + n + 1 > size) return false;
  for (uint32_t i = 0; i <= n; ++i) pOut[at + i] = pText[i];
  return true;
}

// Today as yyyymmdd, the form InstallDate takes.
void Today(WCHAR *pOut) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wsprintfW(pOut, L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
}

// The values, into the open key; false at the first that fails.
bool WriteValues(HKEY hKey) {
  const ScriptInfo &info = State.info;
  WCHAR uninstaller[TARN_SCRIPT_PATH_SIZE];
  CopyWide(uninstaller, TARN_SCRIPT_PATH_SIZE, State.target);
  bool ok = SetScriptText(hKey, L"DisplayName", info.displayName) &&
            SetScriptText(hKey, L"DisplayVersion", info.displayVersion) &&
            SetScriptText(hKey, L"Publisher", info.publisher) &&
            SetString(hKey, L"InstallLocation", State.target);
  if (ok && info.uninstaller.p) {
    // Quoted: the folder may hold blanks.
    static WCHAR command[TARN_SCRIPT_PATH_SIZE + 8], icon[TARN_SCRIPT_PATH_SIZE + 4];
    ok = JoinWide(uninstaller, info.uninstaller);
    command[0] = icon[0] = 0;
    ok = ok && AppendWide(command, sizeof command / sizeof(WCHAR), L"\"") &&
         AppendWide(command, sizeof command / sizeof(WCHAR), uninstaller) &&
         AppendWide(command, sizeof command / sizeof(WCHAR), L"\"") &&
         SetString(hKey, L"UninstallString", command) &&
         AppendWide(command, sizeof command / sizeof(WCHAR), L" /S") &&
         SetString(hKey, L"QuietUninstallString", command) &&
         AppendWide(icon, sizeof icon / sizeof(WCHAR), uninstaller) &&
         AppendWide(icon, sizeof icon / sizeof(WCHAR), L",0") && SetString(hKey, L"DisplayIcon", icon);
  }
  WCHAR date[16];
  Today(date);
  // In KB, rounded up, of what the run wrote.
  // The record, still being written, is not counted.
  WCHAR record[TARN_SCRIPT_PATH_SIZE];
  if (!RecordPath(State.target, record)) record[0] = 0;
  uint64_t bytes = InstalledBytes(record);
  DWORD kilobytes = static_cast<DWORD>((bytes + 1023) / 1024 > 0xFFFFFFFFu ? 0xFFFFFFFFu : (bytes + 1023) / 1024);
  return ok && SetNumber(hKey, L"EstimatedSize", kilobytes) && SetString(hKey, L"InstallDate", date) &&
         SetNumber(hKey, L"NoModify", 1) && SetNumber(hKey, L"NoRepair", 1);
}

}  // namespace

bool OpenProductKey(REGSAM access, bool create, HKEY *phKey, bool *pCreated) {
  static WCHAR path[sizeof kUninstallKey / sizeof(WCHAR) + TARN_PRODUCT_ID_LIMIT];
  CopyWide(path, sizeof path / sizeof(WCHAR), kUninstallKey);
  WCHAR id[TARN_PRODUCT_ID_LIMIT + 1];
  if (!WidenText(id, TARN_PRODUCT_ID_LIMIT + 1, State.info.productId) ||
      !AppendWide(path, sizeof path / sizeof(WCHAR), id))
    return false;
  HKEY hRoot = State.info.userScope ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  if (!State.info.userScope) access |= KEY_WOW64_32KEY;
  LONG status;
  DWORD disposition = 0;
  if (create)
    status = RegCreateKeyExW(hRoot, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, phKey,
                             &disposition);
  else
    status = RegOpenKeyExW(hRoot, path, 0, access, phKey);
  if (pCreated) *pCreated = disposition == REG_CREATED_NEW_KEY;
  CopyWide(shownKey, sizeof shownKey / sizeof(WCHAR), State.info.userScope ? L"HKCU\\" : L"HKLM\\");
  AppendWide(shownKey, sizeof shownKey / sizeof(WCHAR), path);
  SetLastError(static_cast<DWORD>(status));
  return status == ERROR_SUCCESS;
}

bool RegisterProduct() {
  if (!State.info.productId.p) return true;
  HKEY hKey;
  bool created = false;
  if (!OpenProductKey(KEY_SET_VALUE | KEY_QUERY_VALUE, true, &hKey, &created)) {
    SetFailure(L"", nullptr, GetLastError());
    return false;
  }
  bool ok = WriteValues(hKey);
  DWORD error = GetLastError();
  RegCloseKey(hKey);
  if (ok) {
    WCHAR path[sizeof kUninstallKey / sizeof(WCHAR) + TARN_PRODUCT_ID_LIMIT];
    WCHAR id[TARN_PRODUCT_ID_LIMIT + 1];
    CopyWide(path, sizeof path / sizeof(WCHAR), kUninstallKey);
    if (WidenText(id, TARN_PRODUCT_ID_LIMIT + 1, State.info.productId) &&
        AppendWide(path, sizeof path / sizeof(WCHAR), id))
      RecordKey(path);
    return true;
  }
  // Half a registration is none: a key this run made goes again.
  if (created) UnregisterProduct();
  SetFailure(L"", nullptr, error);
  return false;
}

void UnregisterProduct() {
  HKEY hRoot = State.info.userScope ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  static WCHAR path[sizeof kUninstallKey / sizeof(WCHAR) + TARN_PRODUCT_ID_LIMIT];
  CopyWide(path, sizeof path / sizeof(WCHAR), kUninstallKey);
  WCHAR id[TARN_PRODUCT_ID_LIMIT + 1];
  if (!WidenText(id, TARN_PRODUCT_ID_LIMIT + 1, State.info.productId) ||
      !AppendWide(path, sizeof path / sizeof(WCHAR), id))
    return;
  // RegDeleteKeyExW (with the view) is not on every system this runtime
  // runs on; the key holds values only, so opening its parent in the
  // right view and deleting the subkey does the same.
  HKEY hParent;
  REGSAM access = DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE;
  if (!State.info.userScope) access |= KEY_WOW64_32KEY;
  path[WideLength(kUninstallKey) - 1] = 0;
  if (RegOpenKeyExW(hRoot, path, 0, access, &hParent) != ERROR_SUCCESS) return;
  if (RegDeleteKeyW(hParent, id) == ERROR_SUCCESS) {
    path[WideLength(kUninstallKey) - 1] = L'\\';
    WCHAR shown[8 + sizeof kUninstallKey / sizeof(WCHAR) + TARN_PRODUCT_ID_LIMIT];
    CopyWide(shown, sizeof shown / sizeof(WCHAR), State.info.userScope ? L"HKCU\\" : L"HKLM\\");
    AppendWide(shown, sizeof shown / sizeof(WCHAR), path);
    LogAction("registry-removed", shown, nullptr);
  }
  RegCloseKey(hParent);
}
