// shortcuts.cpp - the install's shortcuts ("shortcut" lines): .lnk files
// made through the shell's link object, once every file is in.
//
// The link object is COM's: ole32 and shell32 are loaded by their full
// paths in the system folder (the runtime imports neither, and a library
// planted beside the package is never loaded).  A shortcut goes to the
// Programs folder of the Start menu or to the desktop, the user's or all
// users' by the product's scope; two or more in the Start menu go in a
// folder named after the product.  Each is one of the run's outputs: a .lnk
// that is there already is set aside (rollback.cpp) and comes back when the
// run fails, a new one is deleted again, and the product's folder, made by
// CreateFolderChain, is removed with the run's other folders.  The record
// has a "shortcut" line for each (and a "folder" line for the product's
// folder), from which the uninstaller removes them, and an upgrade the
// ones its new version no longer has.
#include "runtime/runtime.h"

#include <shlobj.h>
#include <shobjidl.h>

namespace {

// The link object and its interfaces, by their ids (no import library).
const GUID kClsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kIidShellLinkW = {0x000214F9, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID kIidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

using CoInitializeFn = HRESULT(WINAPI *)(LPVOID);
using CoUninitializeFn = void(WINAPI *)();
using CoCreateInstanceFn = HRESULT(WINAPI *)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID *);
using SHGetFolderPathWFn = HRESULT(WINAPI *)(HWND, int, HANDLE, DWORD, LPWSTR);

CoInitializeFn pCoInitialize;
CoUninitializeFn pCoUninitialize;
CoCreateInstanceFn pCoCreateInstance;
SHGetFolderPathWFn pSHGetFolderPathW;

// A routine of a loaded library, as its type (through the one function
// type that casts to any other without a word).
template <typename Fn>
Fn Routine(HMODULE hModule, const char *pName) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(hModule, pName)));
}

// A system library by its full path; 0 when it cannot be loaded.
HMODULE LoadSystemLibrary(const WCHAR *pName) {
  WCHAR path[TARN_SCRIPT_PATH_SIZE];
  UINT n = GetSystemDirectoryW(path, TARN_SCRIPT_PATH_SIZE - 16);
  if (n == 0 || n >= TARN_SCRIPT_PATH_SIZE - 16) return nullptr;
  path[n] = L'\\';
  CopyWide(path + n + 1, TARN_SCRIPT_PATH_SIZE - n - 1, pName);
  return LoadLibraryW(path);
}

// Loads what the shortcuts need, once; false (the failure named) when a
// library or routine is missing.  They stay loaded for the process: the
// stub ends it soon after the run.
bool LoadShell(bool withCom) {
  if (!pSHGetFolderPathW) {
    HMODULE hShell = LoadSystemLibrary(L"shell32.dll");
    if (hShell) pSHGetFolderPathW = Routine<SHGetFolderPathWFn>(hShell, "SHGetFolderPathW");
    if (!pSHGetFolderPathW) {
      SetFailure(L"shell32.dll", nullptr, GetLastError());
      return false;
    }
  }
  if (!withCom || pCoCreateInstance) return true;
  HMODULE hOle = LoadSystemLibrary(L"ole32.dll");
  if (hOle) {
    pCoInitialize = Routine<CoInitializeFn>(hOle, "CoInitialize");
    pCoUninitialize = Routine<CoUninitializeFn>(hOle, "CoUninitialize");
    pCoCreateInstance = Routine<CoCreateInstanceFn>(hOle, "CoCreateInstance");
  }
  if (pCoInitialize && pCoUninitialize && pCoCreateInstance) return true;
  pCoCreateInstance = nullptr;
  SetFailure(L"ole32.dll", nullptr, GetLastError());
  return false;
}

// The scope's Programs or desktop folder, made when missing; false when
// the shell has none.
bool PlaceFolder(bool desktop, WCHAR *pOut) {
  bool user = State.info.userScope;
  int csidl = desktop ? (user ? CSIDL_DESKTOPDIRECTORY : CSIDL_COMMON_DESKTOPDIRECTORY)
                      : (user ? CSIDL_PROGRAMS : CSIDL_COMMON_PROGRAMS);
  pOut[0] = 0;
  return pSHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, pOut) == S_OK &&
         pOut[0];
}

// Appends pText; false when the result would not fit into size units.
bool AppendWide(WCHAR *pOut, uint32_t size, const WCHAR *pText) {
  uint32_t at = WideLength(pOut), n = WideLength(pText);
  if (at + n + 1 > size) return false;
  CopyWide(pOut + at, n + 1, pText);
  return true;
}

// The arguments with each {app} replaced by the install folder; false when
// the result does not fit into TARN_SHORTCUT_TEXT_SIZE units.
bool ExpandArguments(ScriptLine arguments, WCHAR *pOut) {
  static WCHAR piece[TARN_SHORTCUT_TEXT_SIZE];
  const uint32_t kApp = sizeof TARN_SCRIPT_APP_FOLDER - 1;
  pOut[0] = 0;
  uint32_t start = 0;
  for (uint32_t i = 0; i <= arguments.length; ++i) {
    bool app = i + kApp <= arguments.length;
    for (uint32_t k = 0; app && k < kApp; ++k) app = arguments.p[i + k] == TARN_SCRIPT_APP_FOLDER[k];
    if (!app && i < arguments.length) continue;
    if (!WidenText(piece, TARN_SHORTCUT_TEXT_SIZE, {arguments.p + start, i - start}) ||
        !AppendWide(pOut, TARN_SHORTCUT_TEXT_SIZE, piece))
      return false;
    if (app && !AppendWide(pOut, TARN_SHORTCUT_TEXT_SIZE, State.target)) return false;
    if (app) {
      i += kApp - 1;
      start = i + 1;
    }
  }
  return true;
}

// Where the shortcut's .lnk goes, in pPath (its folder made); false (the
// failure named) when it cannot be had.
bool LinkPath(const ScriptShortcut &s, WCHAR *pPath) {
  if (!PlaceFolder(s.desktop, pPath)) {
    SetFailure(s.desktop ? L"Desktop" : L"Start Menu\\Programs", TEXT_SHORTCUT_NO_FOLDER, 0);
    return false;
  }
  if (!s.desktop && State.info.startMenuShortcuts > 1 &&
      (!JoinWide(pPath, State.info.displayName) || !CreateFolderChain(pPath)))
    return false;
  if (!JoinWide(pPath, s.name) || !AppendWide(pPath, TARN_SCRIPT_PATH_SIZE, L".lnk")) {
    SetFailure(pPath, TEXT_SHORTCUT_PATH_TOO_LONG, 0);
    return false;
  }
  return true;
}

// The link object's fields and its file, saved at pPath; the COM result.
HRESULT SaveLink(const ScriptShortcut &s, const WCHAR *pPath) {
  static WCHAR target[TARN_SCRIPT_PATH_SIZE], folder[TARN_SCRIPT_PATH_SIZE], icon[TARN_SCRIPT_PATH_SIZE];
  static WCHAR arguments[TARN_SHORTCUT_TEXT_SIZE], description[TARN_SHORTCUT_TEXT_SIZE];
  CopyWide(target, TARN_SCRIPT_PATH_SIZE, State.target);
  CopyWide(icon, TARN_SCRIPT_PATH_SIZE, State.target);
  CopyWide(folder, TARN_SCRIPT_PATH_SIZE, State.target);
  // SettleTarget held every output's path to the limit; the working folder
  // is a folder above one, or one of the package's folders.
  if (!JoinWide(target, s.target) || !JoinWide(icon, s.icon.length ? s.icon : s.target) ||
      (s.workingFolder.length && !(s.workingFolder.length == 1 && s.workingFolder.p[0] == '.') &&
       !JoinWide(folder, s.workingFolder)) ||
      !WidenText(description, TARN_SHORTCUT_TEXT_SIZE, s.description))
    return E_INVALIDARG;
  if (!s.workingFolder.length) {
    CopyWide(folder, TARN_SCRIPT_PATH_SIZE, target);
    *const_cast<WCHAR *>(WideFileName(folder)) = 0;
    uint32_t n = WideLength(folder);
    if (n > 3 && folder[n - 1] == L'\\') folder[n - 1] = 0;
  }
  if (!ExpandArguments(s.arguments, arguments)) return HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER);
  IShellLinkW *pLink = nullptr;
  HRESULT hr = pCoCreateInstance(kClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, kIidShellLinkW,
                                 reinterpret_cast<void **>(&pLink));
  if (FAILED(hr)) return hr;
  IPersistFile *pFile = nullptr;
  if (SUCCEEDED(hr = pLink->SetPath(target)) && SUCCEEDED(hr = pLink->SetArguments(arguments)) &&
      SUCCEEDED(hr = pLink->SetWorkingDirectory(folder)) &&
      SUCCEEDED(hr = pLink->SetIconLocation(icon, s.iconIndex)) &&
      SUCCEEDED(hr = pLink->SetDescription(description)) &&
      SUCCEEDED(hr = pLink->QueryInterface(kIidPersistFile, reinterpret_cast<void **>(&pFile)))) {
    hr = pFile->Save(pPath, TRUE);
    pFile->Release();
  }
  pLink->Release();
  return hr;
}

// Makes one shortcut, as an output of the run; false (the failure named)
// when it cannot be made.
bool MakeShortcut(const ScriptShortcut &s) {
  static WCHAR path[TARN_SCRIPT_PATH_SIZE];
  if (!LinkPath(s, path)) return false;
  ShowName(WideFileName(path));
  if (!SetAsideExisting(path)) return false;
  HRESULT hr = SaveLink(s, path);
  if (FAILED(hr)) {
    DeleteFileW(path);
    SetFailure(path, TEXT_SHORTCUT_FAILED, static_cast<DWORD>(hr));
    return false;
  }
  if (!NoteMade(path)) return false;
  RecordShortcut(path);                            
  LogAction("shortcut-created", path, nullptr);    
  return true;
}

// True when a recorded shortcut lies where the runtime makes them: a .lnk
// in the scope's Programs folder (or a folder in it) or on its desktop.
// The record is read from a file: any other path is passed over.
bool IsOurPlace(const WCHAR *pPath) {
  static WCHAR place[TARN_SCRIPT_PATH_SIZE];
  uint32_t n = WideLength(pPath);
  if (n < 5 || CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, pPath + n - 4, 4, L".lnk", 4) != CSTR_EQUAL)
    return false;
  for (int desktop = 0; desktop < 2; ++desktop)
    if (PlaceFolder(desktop != 0, place) && PathInside(pPath, place)) return true;
  return false;
}

// An upgrade: a shortcut of the old record that this run did not make
// again goes with the old version (set aside until the run has succeeded).
bool SetAsideDroppedShortcut(const WCHAR *pPath) {
  if (JournalCreated(pPath) || GetFileAttributesW(pPath) == INVALID_FILE_ATTRIBUTES || !IsOurPlace(pPath))
    return true;
  if (!SetAsideExisting(pPath)) return false;
  LogAction("shortcut-removed", pPath, nullptr);
  return true;
}

// The uninstaller: every recorded shortcut set aside (deleted once all of
// the product's files are).
bool SetAsideRecordedShortcut(const WCHAR *pPath) {
  if (GetFileAttributesW(pPath) == INVALID_FILE_ATTRIBUTES || !IsOurPlace(pPath)) return true;
  if (!SetAsideExisting(pPath)) return false;
  LogAction("shortcut-removed", pPath, nullptr);
  return true;
}

}  // namespace

bool CreateShortcuts() {
  const bool make = State.info.shortcutCount != 0, upgrade = State.upgrading && RecordLoaded();
  if (!make && !upgrade) return true;
  // Without a shell, an upgrade that makes none has none of its own to find.
  if (!LoadShell(make)) return !make;
  // The link object is apartment-threaded; the installing thread is the
  // stub's window thread.
  HRESULT init = make ? pCoInitialize(nullptr) : E_FAIL;
  bool ok = true;
  ScriptShortcut s;
  for (uint32_t i = 0; ok && i < State.info.shortcutCount; ++i) ok = FindShortcut(State.script, i, &s) && MakeShortcut(s);
  // [upgrade] the old version's shortcuts that this one has not.
  if (ok && upgrade) ok = EachRecordPath(TARN_SCRIPT_SHORTCUT, true, SetAsideDroppedShortcut);
  if (SUCCEEDED(init)) pCoUninitialize();
  return ok;
}

bool SetAsideShortcuts() {
  if (!LoadShell(false)) return true;  // no shell, so no shortcuts of ours to find
  return EachRecordPath(TARN_SCRIPT_SHORTCUT, true, SetAsideRecordedShortcut);
}
