// rollback.cpp - nothing that was there before a run is destroyed until the
// run has succeeded.
//
// A file that an output would replace is first moved aside, to a temporary
// name in its own folder (a rename: no copy, and no room needed on a full
// disk), and the output is then created in its place.  The run keeps a
// journal of these changes, oldest first: a file set aside (its path and
// the temporary one) and a file created.  When the run fails or is
// cancelled, the journal is undone newest first: a created file is
// deleted, a file set aside is renamed back over whatever stands at its
// path.  Newest first also sorts out a name the script writes twice (the
// second write sets the first aside, and undoing both brings back what was
// there before either).  When the run succeeds, the files set aside are
// deleted.
//
// Worker threads create and write outputs too (workers.cpp): every change
// of the journal is made under the outputs' lock, and an entry is one
// path's, so undoing newest first is right whichever thread made it.
#include "runtime/runtime.h"

namespace {

// Journal entries, each: its kind, the path and its NUL, for a JOURNAL_ASIDE
// the temporary path and its NUL, and last the entry's length in units (so
// that the journal can be walked backwards).  On the process heap.
enum JournalKind : WCHAR { JOURNAL_CREATED = L'C', JOURNAL_ASIDE = L'A' };

WCHAR *pJournal;
uint32_t journalLength;
uint32_t journalCapacity;
uint32_t asideCount;  // entries of kind JOURNAL_ASIDE

bool Reserve(uint32_t n) { return GrowWide(&pJournal, &journalCapacity, journalLength, n, 4096); }

void Append(const WCHAR *pText) {
  uint32_t n = WideLength(pText) + 1;
  for (uint32_t i = 0; i < n; ++i) pJournal[journalLength + i] = pText[i];
  journalLength += n;
}

// Adds an entry; false when there is no memory for it.  pAside is 0 for a
// created file.
bool Record(JournalKind kind, const WCHAR *pPath, const WCHAR *pAside) {
  OutputsLock lock;
  uint32_t n = 1 + WideLength(pPath) + 1 + (pAside ? WideLength(pAside) + 1 : 0) + 1;
  if (!Reserve(n)) return false;
  pJournal[journalLength++] = kind;
  Append(pPath);
  if (pAside) Append(pAside);
  pJournal[journalLength++] = static_cast<WCHAR>(n);
  if (kind == JOURNAL_ASIDE) ++asideCount;
  return true;
}

// The folder part of a path, with its last "\\", in pFolder.
void FolderOf(const WCHAR *pPath, WCHAR *pFolder) {
  CopyWide(pFolder, TARN_SCRIPT_PATH_SIZE, pPath);
  int last = -1;
  for (int i = 0; pFolder[i]; ++i)
    if (pFolder[i] == L'\\') last = i;
  pFolder[last + 1] = 0;
}

// Deletes a file the run no longer needs, read-only or not.
void DeleteLeftover(const WCHAR *pPath) {
  SetFileAttributesW(pPath, FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(pPath)) return;
  // In use (a program of the old version still running): it goes at the
  // next start of Windows, where the rights allow; else it stays.
  MoveFileExW(pPath, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// Where the entry after the one at `at` begins: past its one or two paths
// and the length that ends it.
uint32_t NextEntryAt(uint32_t at) {
  uint32_t end = at + 1;
  for (int nuls = pJournal[at] == JOURNAL_ASIDE ? 2 : 1; nuls > 0; ++end)
    if (pJournal[end] == 0) --nuls;
  return end + 1;
}

void Clear() {
  if (pJournal) HeapFree(GetProcessHeap(), 0, pJournal);
  pJournal = nullptr;
  journalLength = journalCapacity = asideCount = 0;
}

}  // namespace

bool SetAsideExisting(const WCHAR *pPath) {
  bool setAside;
  return SetAsideExistingFor(pPath, &setAside);
}

bool SetAsideExistingFor(const WCHAR *pPath, bool *pSetAside) {
  *pSetAside = false;
  DWORD attributes = GetFileAttributesW(pPath);
  // Nothing there, or a folder (creating the file then fails, and says so).
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
  WCHAR folder[TARN_SCRIPT_PATH_SIZE], aside[TARN_SCRIPT_PATH_SIZE];
  FolderOf(pPath, folder);
  // GetTempFileNameW creates the empty file under a name unique in the
  // folder; the rename then replaces it.
  if (!GetTempFileNameW(folder, L"trn", 0, aside)) {
    SetFailure(pPath, TEXT_NO_TEMPORARY_NAME, GetLastError());
    return false;
  }
  // Held until the entry is kept or taken back: it is the journal's last.
  OutputsLock lock;
  if (!Record(JOURNAL_ASIDE, pPath, aside)) {
    DeleteFileW(aside);
    SetFailure(pPath, nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (MoveFileExW(pPath, aside, MOVEFILE_REPLACE_EXISTING)) {
    *pSetAside = true;
    return true;
  }
  DWORD error = GetLastError();
  DeleteFileW(aside);
  journalLength -= pJournal[journalLength - 1];
  --asideCount;
  // The system's reason (a sharing violation when it is in use) says it.
  SetFailure(pPath, nullptr, error);
  return false;
}

HANDLE CreateJournalled(const WCHAR *pPath, bool *pReplaced) {
  *pReplaced = false;
  // Most outputs are new: the create is the probe.
  HANDLE h = CreateFileW(pPath, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      SetFailure(pPath, nullptr, error);
      return INVALID_HANDLE_VALUE;
    }
    // [rollback] what is there is kept aside until the run has succeeded.
    if (!SetAsideExistingFor(pPath, pReplaced)) return INVALID_HANDLE_VALUE;
    h = CreateFileW(pPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      SetFailure(pPath, nullptr, GetLastError());
      return INVALID_HANDLE_VALUE;
    }
  }
  if (Record(JOURNAL_CREATED, pPath, nullptr)) return h;
  // Not remembered, it could not be taken back: it goes at once.
  CloseHandle(h);
  DeleteFileW(pPath);
  SetFailure(pPath, nullptr, ERROR_NOT_ENOUGH_MEMORY);
  return INVALID_HANDLE_VALUE;
}

void NoteWritten(const WCHAR *pPath, bool replaced) {
  OutputsLock lock;
  RecordFile(pPath);
  LogAction(replaced ? "file-replaced" : "file-written", pPath, nullptr);
}

bool NoteCreated(const WCHAR *pPath) {
  OutputsLock lock;
  // Replaced when the entry before sets a file of this path aside.
  bool replaced = false;
  if (journalLength > 0) {
    uint32_t last = journalLength - pJournal[journalLength - 1];
    replaced = pJournal[last] == JOURNAL_ASIDE && lstrcmpiW(pJournal + last + 1, pPath) == 0;
  }
  return NoteCreatedAs(pPath, replaced);
}

bool NoteCreatedAs(const WCHAR *pPath, bool replaced) {
  if (Record(JOURNAL_CREATED, pPath, nullptr)) {
    NoteWritten(pPath, replaced);
    return true;
  }
  // Not remembered, it could not be taken back: it goes at once.
  DeleteFileW(pPath);
  SetFailure(pPath, nullptr, ERROR_NOT_ENOUGH_MEMORY);
  return false;
}

bool NoteMade(const WCHAR *pPath) {
  if (Record(JOURNAL_CREATED, pPath, nullptr)) return true;
  DeleteFileW(pPath);
  SetFailure(pPath, nullptr, ERROR_NOT_ENOUGH_MEMORY);
  return false;
}

void UndoFileChanges() {
  while (journalLength > 0) {
    uint32_t n = pJournal[journalLength - 1];
    journalLength -= n;
    const WCHAR *pEntry = pJournal + journalLength;
    const WCHAR *pPath = pEntry + 1;
    if (pEntry[0] == JOURNAL_CREATED) {
      if (DeleteFileW(pPath)) LogAction("file-deleted", pPath, nullptr);
    } else {
      const WCHAR *pAside = pPath + WideLength(pPath) + 1;
      if (MoveFileExW(pAside, pPath, MOVEFILE_REPLACE_EXISTING)) LogAction("file-restored", pPath, nullptr);
    }
  }
  Clear();
}

bool JournalCreated(const WCHAR *pPath) {
  for (uint32_t at = 0; at < journalLength; at = NextEntryAt(at))
    if (pJournal[at] == JOURNAL_CREATED && lstrcmpiW(pJournal + at + 1, pPath) == 0) return true;
  return false;
}

uint64_t InstalledBytes(const WCHAR *pExcept) {
  uint64_t total = 0;
  for (uint32_t at = 0; at < journalLength;) {
    const WCHAR *pEntry = pJournal + at;
    const WCHAR *pPath = pEntry + 1;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (pEntry[0] == JOURNAL_CREATED && lstrcmpiW(pPath, pExcept) != 0 &&
        GetFileAttributesExW(pPath, GetFileExInfoStandard, &data))
      total += (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    at = NextEntryAt(at);
  }
  return total;
}

void CommitFileChanges() {
  uint32_t at = 0;
  while (asideCount > 0 && at < journalLength) {
    const WCHAR *pEntry = pJournal + at;
    if (pEntry[0] == JOURNAL_ASIDE) {
      const WCHAR *pPath = pEntry + 1;
      DeleteLeftover(pPath + WideLength(pPath) + 1);
    }
    at = NextEntryAt(at);
  }
  Clear();
}
