// main.cpp - the runtime's exports: OrcaMain, which installs the files the
// script names, and the hooks the stub calls while it decodes them.
#include "runtime/runtime.h"

RuntimeState State;
HINSTANCE hRuntimeInstance;

namespace {

// What the member just extracted left behind, as an OrcaMain result.  The
// runtime's own verdicts come first: DiskPrompt sets Cancel when it gives
// up, so that the decoder stops at once.  A short write sets both Cancel
// and ErrorCode 1.
uint32_t MemberOutcome() {
  const StubContext *pContext = State.pContext;
  if (State.volumeMissing || State.volumeMismatch) return EXIT_VOLUME;
  if (State.promptCancelled) return EXIT_CANCELLED;
  if (pContext->ErrorCode == TARN_ERROR_SHORT_WRITE) return EXIT_WRITE;
  if (pContext->Cancel) return EXIT_CANCELLED;
  if (pContext->ErrorCode != TARN_ERROR_NONE) return EXIT_DAMAGED;
  return EXIT_DONE;
}

// Keeps the screens up (and answering) for the script's pause, or until
// the user closes a window.
void Pause(uint32_t milliseconds) {
  DWORD start = GetTickCount();
  while (!State.pContext->Cancel && GetTickCount() - start < milliseconds) {
    PumpMessages();
    Sleep(10);
  }
}

// The output file, created anew, as a handle the stub's writer takes (on
// the NT family a file handle is what the _l calls take).
HFILE CreateOutput(const WCHAR *pPath) {
  HANDLE h = CreateFileW(pPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  return h == INVALID_HANDLE_VALUE ? HFILE_ERROR : static_cast<HFILE>(reinterpret_cast<INT_PTR>(h));
}

// Extracts every "file" member in script order into the target folder.
// On any failure, what this run wrote is removed again, and an
// interactive run says why.
uint32_t Install() {
  StubContext *pContext = State.pContext;
  WCHAR path[TARN_SCRIPT_PATH_SIZE];
  WCHAR name[TARN_SCRIPT_PATH_SIZE];
  uint32_t created = 0;  // output files made so far
  uint32_t result = EXIT_DONE;

  OpenProgressWindow();
  PumpMessages();
  Pause(State.info.pauseMs);
  if (pContext->Cancel)
    result = EXIT_CANCELLED;
  else if (!SettleTarget() || !CreateFolderChain(State.target))
    result = EXIT_FOLDER;

  for (uint32_t i = 0; result == EXIT_DONE && i < State.info.fileCount; ++i) {
    ScriptEntry entry;
    // ReadScript checked every line; SettleTarget every joined path's length.
    CopyWide(path, TARN_SCRIPT_PATH_SIZE, State.target);
    if (!FindScriptEntry(State.script, TARN_SCRIPT_FILE, i, &entry) || !JoinWide(path, entry.name) ||
        !WidenLine(name, TARN_SCRIPT_PATH_SIZE, entry.name)) {
      result = EXIT_SCRIPT;
      break;
    }
    ShowMember(name, entry.number);
    if (!CreateParentFolders(path)) {
      result = EXIT_FOLDER;
      break;
    }
    HFILE hOut = CreateOutput(path);
    if (hOut == HFILE_ERROR) {
      SetFailure(path, nullptr, GetLastError());
      result = EXIT_CREATE;
      break;
    }
    ++created;
    // The members follow one another in the data file (and its volumes):
    // each starts where the last one left hDataFile.
    pContext->pMemOut = nullptr;
    pContext->InflateMember(pContext->hDataFile, hOut, entry.number, nullptr);
    _lclose(hOut);
    State.doneStored += entry.number;
    UpdateProgress();
    result = MemberOutcome();
    // The volume code names its own volume.
    if (result == EXIT_DAMAGED) SetFailure(name, nullptr, 0);
    if (result == EXIT_WRITE) SetFailure(path, nullptr, 0);
  }

  if (result == EXIT_DONE) {
    ShowFinished();
  } else {
    RemoveWritten(created);
    ShowFailure(result);
  }
  ForgetWritten();
  CloseProgressWindow();
  return result;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hInstance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    hRuntimeInstance = hInstance;
    DisableThreadLibraryCalls(hInstance);
  }
  return TRUE;
}

extern "C" __declspec(dllexport) uint32_t WINAPI OrcaMain(StubContext *pContext, char *pArgTail,
                                                          uint32_t *pRestartCode, char *pCommand,
                                                          char *pSecond) {
  (void)pSecond;
  if (!pContext || !pContext->InflateMember || !pContext->pScript) return EXIT_CONTEXT;
  State = RuntimeState();
  State.pContext = pContext;
  ReadSwitches(pArgTail);
  // The script is Sizes[0] bytes; the byte after it need not be a NUL, and
  // a NUL inside ends it early.
  const char *pScript = pContext->pScript;
  uint32_t length = 0;
  while (length < pContext->Sizes[TARN_SIZE_SCRIPT_DECODED] && pScript[length]) ++length;
  State.script.p = pScript;
  State.script.length = length;
  ResetVolumes();

  bool valid = ReadScript(State.script, &State.info, nullptr) == SCRIPT_OK;
  if (State.helpWanted) {
    // The list of switches, and nothing installed.
    if (!valid) State.info = ScriptInfo();
    ShowHelp();
    State.pContext = nullptr;
    return EXIT_DONE;
  }
  uint32_t result = EXIT_SCRIPT;
  if (valid) {
    result = Install();
  } else {
    SetFailure(L"", nullptr, 0);
    ShowFailure(result);
  }
  if (result == EXIT_DONE) {
    if (State.info.hasRestart && pRestartCode) *pRestartCode = State.info.restartCode;
    if (State.info.command.length && pCommand)
      CopyLine(pCommand, TARN_COMMAND_SIZE, State.info.command);
    result = State.info.exitCode;
  }
  State.pContext = nullptr;
  return result;
}

// Output files are written as the stub would, with one write and its
// count back (-1 on failure); the handles are CreateFileW's.
extern "C" __declspec(dllexport) int32_t WINAPI FileWrite(HFILE hFile, const void *pData,
                                                          uint32_t count) {
  DWORD written = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(hFile)), pData, count, &written, nullptr))
    return -1;
  return static_cast<int32_t>(written);
}

// Called with 1 before each Deflate block and with 0 on the stub's timer
// ticks: keep the bar moving and the windows answering.
extern "C" __declspec(dllexport) int32_t WINAPI UpdateScreen(uint32_t value) {
  (void)value;
  if (State.pContext) UpdateProgress();
  return 0;
}

// The sample draws nothing over the stub's gradient.
extern "C" __declspec(dllexport) int32_t WINAPI DisplayGraphics(HWND hWnd, HDC hdc) {
  (void)hWnd;
  (void)hdc;
  return 0;
}

// No transfers to serve: the messages are acknowledged and dropped.
extern "C" __declspec(dllexport) int32_t WINAPI HandleFtp(UINT message, WPARAM wParam,
                                                          LPARAM lParam) {
  (void)message;
  (void)wParam;
  (void)lParam;
  return 0;
}
