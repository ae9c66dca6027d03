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
  if (State.volumeMissing || State.volumeMismatch || State.volumeWrong) return EXIT_VOLUME;
  if (State.promptCancelled) return EXIT_CANCELLED;
  if (State.folderFailed) return EXIT_FOLDER;
  if (State.createFailed) return EXIT_CREATE;
  if (State.lzmaDamaged) return EXIT_DAMAGED;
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

// The folder of the last output made on the installing thread (the
// workers keep their own): the next in it needs no folder made.
WCHAR KnownFolder[TARN_SCRIPT_PATH_SIZE];

// The path of an output (a "file", "in" or "same" entry) under the target,
// in pPath; its name in pName.  ReadScript checked every line, SettleTarget
// every joined path's length.
bool OutputPath(ScriptLine name, WCHAR *pPath, WCHAR *pName) {
  CopyWide(pPath, TARN_SCRIPT_PATH_SIZE, State.target);
  return JoinWide(pPath, name) && WidenLine(pName, TARN_SCRIPT_PATH_SIZE, name);
}

// Closes the base of a "like" output, if one is open.
void CloseLikeBase() {
  if (State.hLikeBase != INVALID_HANDLE_VALUE) CloseHandle(State.hLikeBase);
  State.hLikeBase = INVALID_HANDLE_VALUE;
}

// Opens output number `like` (from 1, an earlier one, already written
// and closed) for FileWrite to add to, for the output at pPath; false (the
// failure named after pPath) when it cannot be opened.
bool OpenLikeBase(uint32_t like, const WCHAR *pPath) {
  WCHAR from[TARN_SCRIPT_PATH_SIZE], name[TARN_SCRIPT_PATH_SIZE];
  CloseLikeBase();
  State.likeReadFailed = false;
  if (OutputPath(State.plan.pOutputs[like - 1].name, from, name))
    State.hLikeBase = CreateFileW(from, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (State.hLikeBase != INVALID_HANDLE_VALUE) return true;
  SetFailure(pPath, TEXT_BASE_NOT_OPENED, GetLastError());
  return false;
}

// Creates an output file, with its folders, and opens its base when it has
// one; HFILE_ERROR (and the reason in State, the failure named) when either
// cannot be had.  Counts it for the clean-up.  (No output has its base's
// name: the checker refuses two outputs of one name.)
HFILE CreateEntryOutput(const ScriptOutput &output) {
  WCHAR path[TARN_SCRIPT_PATH_SIZE];
  WCHAR shown[TARN_SCRIPT_PATH_SIZE];
  if (!OutputPath(output.name, path, shown) || !CreateParentFoldersKnown(path, KnownFolder)) {
    State.folderFailed = true;
    return HFILE_ERROR;
  }
  ShowName(shown);
  if (output.like != 0 && !OpenLikeBase(output.like, path)) {
    State.createFailed = true;
    return HFILE_ERROR;
  }
  // [rollback] what is there is kept aside until the run has succeeded.
  bool replaced;
  HANDLE h = CreateJournalled(path, &replaced);
  if (h == INVALID_HANDLE_VALUE) {
    State.createFailed = true;
    return HFILE_ERROR;
  }
  NoteWritten(path, replaced);
  ++State.created;
  // On the NT family a file handle is what the stub's _l calls take.
  return static_cast<HFILE>(reinterpret_cast<INT_PTR>(h));
}

// Opens the group's next file (the plan's next output of the group), after
// closing the one before and its base; false when the group has no further
// file.
bool NextGroupFile() {
  if (State.hGroupFile != HFILE_ERROR) _lclose(State.hGroupFile);
  State.hGroupFile = HFILE_ERROR;
  CloseLikeBase();
  if (State.groupNext == State.groupEnd) return false;
  const ScriptOutput &output = State.plan.pOutputs[State.groupNext++];
  State.hGroupFile = CreateEntryOutput(output);
  State.groupLeft = output.length;
  return State.hGroupFile != HFILE_ERROR;
}

// After a group's member: the files its stream did not reach must be empty
// ones (they are made now); anything else is a stream shorter than its
// files.  Leaves no group file open.
void EndGroup(bool decoded) {
  if (decoded && State.groupLeft == 0) {
    while (NextGroupFile())
      if (State.groupLeft != 0) break;
  }
  if (decoded && State.groupLeft != 0) State.groupMismatch = true;
  if (State.hGroupFile != HFILE_ERROR) _lclose(State.hGroupFile);
  State.hGroupFile = HFILE_ERROR;
  CloseLikeBase();
  State.inGroup = false;
}

// Decodes step k's member (its stored bytes) that follows in the data
// file.  The members follow one another in the data file (and its
// volumes): each starts where the last one left hDataFile.
// A member after an "lzma" line is an LZMA stream, decoded on the way to
// the output.
// A member read ahead (workers.cpp) is only written here; the reading
// ahead goes on after it.
void DecodeMember(HFILE hOut, uint32_t k) {
  StubContext *pContext = State.pContext;
  const ScriptStep &step = State.plan.pSteps[k];
  ReadAhead();
  if (!TakeReadAhead(k, hOut)) {
    pContext->pMemOut = nullptr;
    if (step.lzma) BeginLzmaMember(step.lzmaDecoded, step.lzmaCrc);
    pContext->InflateMember(pContext->hDataFile, hOut, step.stored, nullptr);
    if (step.lzma) EndLzmaMember(pContext->ErrorCode == TARN_ERROR_NONE && !pContext->Cancel);
  }
  State.doneStored += step.stored;
  UpdateProgress();
}

// Writes the output of a "same" line as a copy of the output it names (an
// earlier one, already written).
uint32_t CopyOutput(const ScriptOutput &output) {
  WCHAR from[TARN_SCRIPT_PATH_SIZE], to[TARN_SCRIPT_PATH_SIZE], name[TARN_SCRIPT_PATH_SIZE];
  if (!OutputPath(State.plan.pOutputs[output.copies - 1].name, from, name) ||
      !OutputPath(output.name, to, name))
    return EXIT_SCRIPT;
  if (!CreateParentFoldersKnown(to, KnownFolder)) return EXIT_FOLDER;
  ShowName(name);
  bool replaced;
  if (!SetAsideExistingFor(to, &replaced)) return EXIT_CREATE;
  if (!CopyFileW(from, to, FALSE)) {
    SetFailure(to, nullptr, GetLastError());
    return EXIT_CREATE;
  }
  if (!NoteCreatedAs(to, replaced)) return EXIT_CREATE;
  ++State.created;
  return EXIT_DONE;
}

// Takes the plan's steps in script order: a "file" member into its own
// file, the "piece" members after it into the same file, a "group" member
// into the files of its "in" lines (split by FileWrite); a "same" step
// copies an earlier output.  An output with a base ("like") is written by
// FileWrite added to it.
// On any failure, what this run wrote is removed again, and an interactive
// run says why.
uint32_t Install() {
  StubContext *pContext = State.pContext;
  uint32_t result = EXIT_DONE;

  OpenProgressWindow();
  PumpMessages();
  Pause(State.info.pauseMs);
  if (pContext->Cancel)
    result = EXIT_CANCELLED;
  else if ((result = PrepareUpgrade()) != EXIT_DONE)
    ;
  else if (!SettleTarget() || !PathTargetUsable() || !CreateFolderChain(State.target))
    result = EXIT_FOLDER;
  else if (LoadOldRecord(), !OpenRecord())  // [upgrade] [record]
    result = EXIT_CREATE;

  KnownFolder[0] = 0;
  StartWorkers();
  HFILE hOut = HFILE_ERROR;  // the file that a "piece" continues
  WCHAR name[TARN_SCRIPT_PATH_SIZE] = {0};  // of the member, for a failure
  for (uint32_t k = 0; result == EXIT_DONE && k < State.info.stepCount; ++k) {
    const ScriptStep &step = State.plan.pSteps[k];
    if (step.kind != LINE_PIECE) {
      if (hOut != HFILE_ERROR) _lclose(hOut);
      hOut = HFILE_ERROR;
      CloseLikeBase();  // the file's, held across its pieces
    }
    if (step.kind == LINE_FILE) {
      const ScriptOutput &output = State.plan.pOutputs[step.output];
      if (!WidenLine(name, TARN_SCRIPT_PATH_SIZE, output.name)) {
        result = EXIT_SCRIPT;
        break;
      }
      ShowMember(name, step.stored);
      ReadAhead();
      if (TakeWritten(k)) {  // [workers] decoded and written by a worker
        CopyWide(name, TARN_SCRIPT_PATH_SIZE, State.currentName);
      } else {
        hOut = CreateEntryOutput(output);
        if (hOut == HFILE_ERROR) {
          result = MemberOutcome();
          break;
        }
        DecodeMember(hOut, k);
      }
    } else if (step.kind == LINE_PIECE) {
      ShowMember(name, step.stored);
      DecodeMember(hOut, k);
    } else if (step.kind == LINE_GROUP) {
      ShowMember(L"", step.stored);
      ReadAhead();
      if (TakeWritten(k)) {  // [workers] decoded and written by a worker
        CopyWide(name, TARN_SCRIPT_PATH_SIZE, State.currentName);
      } else {
        State.inGroup = true;
        State.groupNext = step.output;
        State.groupEnd = step.output + step.outputs;
        State.hGroupFile = HFILE_ERROR;
        State.groupLeft = 0;
        DecodeMember(HFILE_ERROR, k);
        EndGroup(pContext->ErrorCode == TARN_ERROR_NONE && !pContext->Cancel && !State.lzmaDamaged);
        CopyWide(name, TARN_SCRIPT_PATH_SIZE, State.currentName);
      }
      if (State.groupMismatch) {
        SetFailure(name, nullptr, 0);
        result = EXIT_DAMAGED;
      }
    } else {
      if (!TakeCopied(step.output)) result = CopyOutput(State.plan.pOutputs[step.output]);
      continue;
    }
    if (result == EXIT_DONE) result = MemberOutcome();
    // The volume code names its own volume.
    if (result == EXIT_DAMAGED || result == EXIT_WRITE) {
      if (State.likeReadFailed)
        SetFailure(name, TEXT_BASE_NOT_READ, 0);
      else if (LzmaOutOfMemory())
        SetFailure(name, TEXT_OUT_OF_MEMORY, 0);
      else
        SetFailure(name, nullptr, 0);
    }
  }
  if (hOut != HFILE_ERROR) _lclose(hOut);
  CloseLikeBase();  // before the clean-up, which deletes it
  StopWorkers();
  // The empty folders the package has: made (and recorded) as the files'
  // folders are, so a failed run takes them back and the uninstaller
  // removes them while they are still empty.
  for (uint32_t k = 0; result == EXIT_DONE && k < State.info.folderCount; ++k) {
    ScriptLine folderName;
    CopyWide(name, TARN_SCRIPT_PATH_SIZE, State.target);
    if (!FindScriptValue(State.script, TARN_SCRIPT_FOLDER, k, &folderName) || !JoinWide(name, folderName) ||
        !CreateFolderChain(name))
      result = EXIT_FOLDER;
  }
  // [registry] the product's registry values and file types, journalled.
  if (result == EXIT_DONE && !WriteRegistryValues()) result = EXIT_REGISTER;
  if (result == EXIT_DONE && !CreateShortcuts()) result = EXIT_CREATE;
  // [registration] every file is in: Windows learns of the product.
  if (result == EXIT_DONE && !SetAsideDroppedFiles()) result = EXIT_CREATE;
  if (result == EXIT_DONE && !AddPathEntries()) result = EXIT_REGISTER;
  if (result == EXIT_DONE && !RegisterProduct()) result = EXIT_REGISTER;
  CloseRecord(result == EXIT_DONE);  // [record] before the clean-up, which may delete it

  if (result == EXIT_DONE) {
    CommitFileChanges();  // [rollback] the replaced files go now
    CommitRegistryChanges();
    DropOldPathEntries();  // [path] [upgrade]
    ShowFinished();
  } else {
    UndoPathEntries();
    UndoRegistryChanges();
    RemoveWritten(State.created);
    ShowFailure(result);
  }
  FinishUpgrade(result == EXIT_DONE);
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
  State.hGroupFile = HFILE_ERROR;
  State.hLikeBase = INVALID_HANDLE_VALUE;
  ReadSwitches(pArgTail);
  // The script is Sizes[0] bytes; the byte after it need not be a NUL, and
  // a NUL inside ends it early.
  const char *pScript = pContext->pScript;
  uint32_t length = 0;
  while (length < pContext->Sizes[TARN_SIZE_SCRIPT_DECODED] && pScript[length]) ++length;
  State.script.p = pScript;
  State.script.length = length;
  ResetVolumes();

  // The checker, and the plan the run follows; its room on the heap (the
  // script bounds it).
  bool valid = ReadScript(State.script, &State.info, nullptr) == SCRIPT_OK;
  void *pRoom = nullptr;
  if (valid) {
    const ScriptInfo &info = State.info;
    SIZE_T bytes = info.stepCount * sizeof(ScriptStep) +
                   info.outputCount * (sizeof(ScriptOutput) + sizeof(uint32_t)) + 4;
    pRoom = HeapAlloc(GetProcessHeap(), 0, bytes);
    if (pRoom) {
      State.plan.pSteps = static_cast<ScriptStep *>(pRoom);
      State.plan.pOutputs = reinterpret_cast<ScriptOutput *>(State.plan.pSteps + info.stepCount);
      State.plan.pOrder = reinterpret_cast<uint32_t *>(State.plan.pOutputs + info.outputCount);
      valid = PlanScript(State.script, info, State.plan, nullptr) == SCRIPT_OK;
    } else {
      valid = false;
    }
  }
  if (State.helpWanted) {
    // The list of switches, and nothing installed.
    if (!valid) State.info = ScriptInfo();
    ShowHelp();
    if (pRoom) HeapFree(GetProcessHeap(), 0, pRoom);
    State.pContext = nullptr;
    return EXIT_DONE;
  }
  uint32_t result = EXIT_SCRIPT;
  if (valid) {
    if (!OpenLog()) {
      result = EXIT_LOG;
      ShowFailure(result);
    } else {
      result = State.info.uninstall ? Uninstall() : Install();
    }
    ReleaseLzmaMemory();
  } else {
    SetFailure(L"", nullptr, pRoom || !State.info.outputCount ? 0 : ERROR_NOT_ENOUGH_MEMORY);
    ShowFailure(result);
  }
  if (pRoom) HeapFree(GetProcessHeap(), 0, pRoom);
  State.plan = ScriptPlan();
  if (result == EXIT_DONE) {
    // [restart] asked, not imposed.
    // Under /S nobody is there to see the command's window, unless the
    // script asks for it.
    bool silent = pContext->Silent && !State.info.commandWhenSilent;
    if (State.info.command.length && pCommand && !silent)
      CommandForTheStub(pCommand, State.info.command);
    result = SettleRestart(pRestartCode, State.info.exitCode);
  }
  CloseLog(result);
  State.pContext = nullptr;
  return result;
}

namespace {

// One write and its count back (-1 on failure); the handles are
// CreateFileW's.
int32_t WriteOutput(HFILE hFile, const void *pData, uint32_t count) {
  DWORD written = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(hFile)), pData, count, &written, nullptr))
    return -1;
  return static_cast<int32_t>(written);
}

// Writes the decoded bytes of an output that has a base ("like"): each
// added, modulo 256, to the base's byte at the same offset (the base is
// read on in step with the output, across pieces and writes); past the
// base's end they stand as decoded.  pData is the decoder's window and
// stays as it is: the sums are made in a buffer of the runtime's own.  The
// count written back; short when the base cannot be read or a write falls
// short.
int32_t WriteAdded(HFILE hFile, const uint8_t *pData, uint32_t count) {
  // Static: the stack of a library without stack probes stays small.
  static uint8_t sum[16384];
  uint32_t done = 0;
  while (done < count) {
    uint32_t n = count - done < sizeof sum ? count - done : sizeof sum;
    DWORD got = 0;
    if (!ReadFile(State.hLikeBase, sum, n, &got, nullptr) || got > n) {
      State.likeReadFailed = true;
      break;
    }
    for (uint32_t i = 0; i < got; ++i) sum[i] = static_cast<uint8_t>(sum[i] + pData[done + i]);
    for (uint32_t i = got; i < n; ++i) sum[i] = pData[done + i];
    int32_t written = WriteOutput(hFile, sum, n);
    if (written <= 0) break;
    done += static_cast<uint32_t>(written);
    if (static_cast<uint32_t>(written) < n) break;
  }
  return static_cast<int32_t>(done);
}

// One write of decoded bytes to an output, with its base when it has one.
int32_t WriteDecoded(HFILE hFile, const void *pData, uint32_t count) {
  if (State.hLikeBase == INVALID_HANDLE_VALUE) return WriteOutput(hFile, pData, count);
  return WriteAdded(hFile, static_cast<const uint8_t *>(pData), count);
}

}  // namespace

// Output files are written as the stub would, with one write and its
// count back.  A solid group's stream is split here: each file gets its
// length, then the group's next file is opened (an empty one is made and
// passed over).  Bytes past the group's last file, or a file that cannot
// be made, end the write short, which makes the decoder stop.  An output
// with a base is written added to it (WriteAdded).
int32_t WriteStream(HFILE hFile, const void *pData, uint32_t count) {
  if (!State.inGroup) return WriteDecoded(hFile, pData, count);
  const char *p = static_cast<const char *>(pData);
  uint32_t done = 0;
  while (done < count) {
    if (State.groupLeft == 0 || State.hGroupFile == HFILE_ERROR) {
      if (State.createFailed || State.folderFailed) break;
      if (!NextGroupFile()) {
        if (!State.createFailed && !State.folderFailed) State.groupMismatch = true;
        break;
      }
      continue;
    }
    uint32_t n = count - done < State.groupLeft ? count - done : State.groupLeft;
    int32_t written = WriteDecoded(State.hGroupFile, p + done, n);
    if (written <= 0) break;
    done += static_cast<uint32_t>(written);
    State.groupLeft -= static_cast<uint32_t>(written);
    if (static_cast<uint32_t>(written) < n) break;
  }
  return static_cast<int32_t>(done);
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

// The stub's writer: a member's bytes, an LZMA member's stream to decode,
// or the stream of one read ahead for a worker.
extern "C" __declspec(dllexport) int32_t WINAPI FileWrite(HFILE hFile, const void *pData,
                                                          uint32_t count) {
  if (CollectingStream()) return CollectStream(static_cast<const uint8_t *>(pData), count);
  if (State.lzmaActive) return TakeLzmaStream(hFile, static_cast<const uint8_t *>(pData), count);
  return WriteStream(hFile, pData, count);
}
