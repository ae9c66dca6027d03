// uninstall.cpp - the run of a product's uninstaller: a package whose
// script says "uninstall", installed in the product's folder beside the
// record of the install (record.cpp).  It removes exactly what the record
// lists: the files (never one outside the folder it runs from), then the
// registration, the record, and the folders the install created once they
// are empty.  Files the record does not list (the user's) stay, and so do
// the folders holding them.
//
// Nothing is removed half-way: every file is first set aside (rollback.cpp)
// and only deleted once all of them are; a file in use puts back every one
// set aside so far.  The running uninstaller cannot delete its own file:
// it leaves that, and the folders that then become empty, to a command
// processor that it starts last (cmd.exe, in every NT system), which
// tries for about a minute until the uninstaller's process has ended.
// That works per user without administrator rights and leaves nothing in
// the temporary folder.
#include "runtime/runtime.h"

namespace {

WCHAR self[TARN_SCRIPT_PATH_SIZE];    // the running uninstaller
WCHAR folder[TARN_SCRIPT_PATH_SIZE];  // its folder, the product's

// True when pPath lies inside the product's folder.
bool InsideFolder(const WCHAR *pPath) { return PathInside(pPath, folder); }

// Asks about a file in use; true for Retry.
bool AskRetry(const WCHAR *pPath) {
  static WCHAR text[TARN_TEXT_LIMIT + TARN_SCRIPT_PATH_SIZE];
  FormatText(text, TARN_TEXT_LIMIT + TARN_SCRIPT_PATH_SIZE, TEXT_FILE_IN_USE, pPath);
  WCHAR title[256];
  GetTitle(title, 256);
  return MessageBoxW(State.hProgressWnd ? State.hProgressWnd : State.pContext->hMainWnd, text, title,
                     MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

bool stopped;  // a file in use, and no Retry

bool SetAsideOne(const WCHAR *pPath) {
  if (lstrcmpiW(pPath, self) == 0 || !InsideFolder(pPath)) return true;
  if (GetFileAttributesW(pPath) == INVALID_FILE_ATTRIBUTES) return true;  // gone already
  ShowName(WideFileName(pPath));
  PumpMessages();
  while (!SetAsideExisting(pPath)) {
    if (State.pContext->Silent || !AskRetry(pPath)) {
      stopped = true;
      return false;
    }
  }
  LogAction("file-removed", pPath, nullptr);
  return true;
}

bool RemoveOneFolder(const WCHAR *pPath) {
  // Only when empty: a folder holding the user's files stays.
  if (RemoveDirectoryW(pPath))
    LogAction("folder-removed", pPath, nullptr);
  else if (GetFileAttributesW(pPath) != INVALID_FILE_ATTRIBUTES)
    LogAction("folder-kept", pPath, nullptr);
  return true;
}

// The command line for the command processor.  cmd.exe takes at most
// 8191 characters.
WCHAR cleanup[8000];
WCHAR folders[8000];  // "rd" of each folder left, newest first

bool Append(WCHAR *pOut, uint32_t size, const WCHAR *pText) {
  uint32_t at = WideLength(pOut), n = WideLength(pText);
  if (at + n + 1 > size) return false;
  CopyWide(pOut + at, n + 1, pText);
  return true;
}

bool AddFolderToCleanup(const WCHAR *pPath) {
  if (GetFileAttributesW(pPath) == INVALID_FILE_ATTRIBUTES) return true;
  uint32_t mark = WideLength(folders);
  const uint32_t size = sizeof folders / sizeof(WCHAR);
  if (!(Append(folders, size, L" & rd \"") && Append(folders, size, pPath) && Append(folders, size, L"\" 2>nul")))
    folders[mark] = 0;
  return true;
}

// Starts the command processor that deletes the uninstaller once its
// process has ended, and then the folders that are empty by then, newest
// first.  A flat list of tries (Wine's cmd.exe ends a "for" loop with a
// parenthesised body after its first round), each after a pause that
// grows by a second (ping waits a second between its echoes): about a
// minute in all, or fewer tries when long paths fill the command line.
void StartSelfRemoval() {
  WCHAR cmd[TARN_SCRIPT_PATH_SIZE];
  UINT n = GetSystemDirectoryW(cmd, TARN_SCRIPT_PATH_SIZE - 10);
  if (n == 0 || n >= TARN_SCRIPT_PATH_SIZE - 10) return;
  CopyWide(cmd + n, 10, L"\\cmd.exe");
  folders[0] = 0;
  EachRecordPath("folder", true, AddFolderToCleanup);
  const uint32_t size = sizeof cleanup / sizeof(WCHAR);
  CopyWide(cleanup, size, L"cmd.exe /d /q /c ver >nul");
  for (uint32_t k = 0; k < 10; ++k) {
    WCHAR pause[48];
    wsprintfW(pause, L" & ping -n %u 127.0.0.1 >nul & del /f /q \"", k + 2);
    uint32_t mark = WideLength(cleanup);
    if (!(Append(cleanup, size, pause) && Append(cleanup, size, self) && Append(cleanup, size, L"\" 2>nul") &&
          Append(cleanup, size, folders))) {
      cleanup[mark] = 0;
      break;
    }
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (CreateProcessW(cmd, cleanup, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                     &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

void Say(TextId what) {
  if (State.pContext->Silent) return;
  static WCHAR name[TARN_SCRIPT_PATH_SIZE], text[TARN_TEXT_LIMIT + TARN_SCRIPT_PATH_SIZE];
  WidenText(name, TARN_SCRIPT_PATH_SIZE, State.info.displayName);
  FormatText(text, TARN_TEXT_LIMIT + TARN_SCRIPT_PATH_SIZE, what, name);
  WCHAR title[256];
  GetTitle(title, 256);
  MessageBoxW(State.hProgressWnd ? State.hProgressWnd : State.pContext->hMainWnd, text, title,
              MB_OK | MB_ICONINFORMATION);
}

bool Ask() {
  if (State.pContext->Silent) return true;
  static WCHAR name[TARN_SCRIPT_PATH_SIZE], text[TARN_TEXT_LIMIT + TARN_SCRIPT_PATH_SIZE];
  WidenText(name, TARN_SCRIPT_PATH_SIZE, State.info.displayName);
  FormatText(text, TARN_TEXT_LIMIT + TARN_SCRIPT_PATH_SIZE, TEXT_UNINSTALL_QUESTION, name);
  WCHAR title[256];
  GetTitle(title, 256);
  return MessageBoxW(State.pContext->hMainWnd, text, title, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

}  // namespace

uint32_t Uninstall() {
  DWORD n = GetModuleFileNameW(nullptr, self, TARN_SCRIPT_PATH_SIZE);
  if (n == 0 || n >= TARN_SCRIPT_PATH_SIZE) return EXIT_RECORD;
  CopyWide(folder, TARN_SCRIPT_PATH_SIZE, self);
  for (uint32_t i = WideLength(folder); i > 0; --i)
    if (folder[i - 1] == L'\\') {
      folder[i - 1] = 0;
      break;
    }
  WCHAR record[TARN_SCRIPT_PATH_SIZE];
  if (!RecordPath(folder, record) || !LoadRecord(record)) {
    SetFailure(record, nullptr, 0);
    ShowFailure(EXIT_RECORD);
    return EXIT_RECORD;
  }
  if (!Ask()) return EXIT_CANCELLED;
  OpenProgressWindow();
  stopped = false;
  if (!EachRecordPath("file", true, SetAsideOne) || !SetAsideShortcuts()) {
    UndoFileChanges();
    CloseProgressWindow();
    FreeRecord();
    return EXIT_IN_USE;
  }
  CommitFileChanges();
  RemoveRecordedPathEntries();
  UnregisterProduct();
  RemoveRecordedRegistry();
  if (DeleteFileW(record)) LogAction("file-removed", record, nullptr);
  EachRecordPath("folder", true, RemoveOneFolder);
  ShowFinished();
  CloseProgressWindow();
  StartSelfRemoval();
  Say(TEXT_UNINSTALLED);
  FreeRecord();
  return EXIT_DONE;
}
