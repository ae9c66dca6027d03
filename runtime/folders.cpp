// folders.cpp - making the target folder and its subfolders, and taking
// back what a failed or cancelled run wrote (its files through the journal
// of rollback.cpp).
//
// Every folder the runtime creates is remembered (a list of paths on the
// process heap), so that removal takes away exactly those and leaves alone
// folders that were there before.
#include "runtime/runtime.h"

namespace {

// The folders made so far, each path followed by its NUL, oldest first.
WCHAR *pMadeFolders;
uint32_t madeLength;
uint32_t madeCapacity;

bool Remember(const WCHAR *pPath) {
  uint32_t n = WideLength(pPath) + 1;
  if (!GrowWide(&pMadeFolders, &madeCapacity, madeLength, n, 1024)) return false;
  for (uint32_t i = 0; i < n; ++i) pMadeFolders[madeLength + i] = pPath[i];
  madeLength += n;
  return true;
}

void Forget(uint32_t length) { madeLength = length; }

bool IsFolder(const WCHAR *pPath) {
  DWORD attributes = GetFileAttributesW(pPath);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes one folder unless it is there; false (the failure named) when it
// cannot be had.
bool MakeFolder(const WCHAR *pPath) {
  if (IsFolder(pPath)) return true;
  // Workers make folders too: the list keeps each before its subfolders.
  OutputsLock lock;
  if (IsFolder(pPath)) return true;
  uint32_t mark = madeLength;
  if (!Remember(pPath)) {
    SetFailure(pPath, nullptr, ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  if (CreateDirectoryW(pPath, nullptr)) {
    RecordFolder(pPath);                         
    LogAction("folder-created", pPath, nullptr);
    return true;
  }
  DWORD error = GetLastError();
  Forget(mark);
  // Lost a race with someone else making it: still fine.
  if (IsFolder(pPath)) return true;
  bool inTheWay = GetFileAttributesW(pPath) != INVALID_FILE_ATTRIBUTES;
  if (inTheWay)
    SetFailure(pPath, TEXT_FILE_IN_THE_WAY, error);
  else
    SetFailure(pPath, nullptr, error);
  return false;
}

// The part of a path that names a root and is never created: "C:\",
// "\\server\share\", or a leading "\".
uint32_t RootLength(const WCHAR *pPath) {
  if (pPath[0] && pPath[1] == L':') return pPath[2] == L'\\' ? 3 : 2;
  if (pPath[0] == L'\\' && pPath[1] == L'\\') {
    uint32_t i = 2, separators = 0;
    while (pPath[i] && separators < 2) {
      if (pPath[i] == L'\\') ++separators;
      ++i;
    }
    return i;
  }
  return pPath[0] == L'\\' ? 1 : 0;
}

// Makes the folders of path (a full folder path, "\\"-separated) from the
// component that ends after `from` on; the ones before are there.
bool MakeChainFrom(WCHAR *path, uint32_t from) {
  for (uint32_t i = from;; ++i) {
    WCHAR c = path[i];
    if (c != L'\\' && c != 0) continue;
    // Each prefix that ends a component; "a\\b" and a trailing "\" give
    // empty components, which are skipped.
    if (i > 0 && path[i - 1] != L'\\' && path[i - 1] != L':') {
      path[i] = 0;
      bool made = MakeFolder(path);
      path[i] = c;
      if (!made) return false;
    }
    if (c == 0) return true;
  }
}

}  // namespace

bool CreateFolderChain(const WCHAR *pPath) {
  WCHAR path[TARN_SCRIPT_PATH_SIZE];
  CopyWide(path, TARN_SCRIPT_PATH_SIZE, pPath);
  for (uint32_t i = 0; path[i]; ++i)
    if (path[i] == L'/') path[i] = L'\\';
  return MakeChainFrom(path, RootLength(path));
}

bool CreateParentFolders(const WCHAR *pFilePath) {
  WCHAR path[TARN_SCRIPT_PATH_SIZE];
  CopyWide(path, TARN_SCRIPT_PATH_SIZE, pFilePath);
  int last = -1;
  for (int i = 0; path[i]; ++i)
    if (path[i] == L'\\') last = i;
  if (last <= 0) return true;
  path[last] = 0;
  return CreateFolderChain(path);
}

bool CreateParentFoldersKnown(const WCHAR *pFilePath, WCHAR *pKnown) {
  // The file's folder: made when it is not the one made or found last
  // (most outputs share their neighbour's), from the first component where
  // the two differ (the folders they share are there).
  WCHAR path[TARN_SCRIPT_PATH_SIZE];
  CopyWide(path, TARN_SCRIPT_PATH_SIZE, pFilePath);
  uint32_t end = 0;
  for (uint32_t i = 0; path[i]; ++i) {
    if (path[i] == L'/') path[i] = L'\\';
    if (path[i] == L'\\') end = i;
  }
  if (end == 0) return true;
  path[end] = 0;
  uint32_t same = 0, shared = 0;
  while (same < end && pKnown[same] == path[same]) {
    if (path[same] == L'\\') shared = same;
    ++same;
  }
  if (same == end && pKnown[end] == 0) return true;
  // This folder holds the known one: it is there.
  if (same == end && pKnown[end] == L'\\') return true;
  // The known folder holds this one: made from the component after it.
  if (pKnown[same] == 0 && path[same] == L'\\') shared = same;
  uint32_t root = RootLength(path);
  if (!MakeChainFrom(path, shared + 1 > root ? shared + 1 : root)) return false;
  CopyWide(pKnown, TARN_SCRIPT_PATH_SIZE, path);
  return true;
}

void RemoveWritten(uint32_t count) {
  (void)count;
  // The files first (what was there before comes back), then the folders.
  UndoFileChanges();
  // Newest first, so that subfolders go before the folders holding them.
  // A folder that still holds something (not ours) stays.
  while (madeLength > 0) {
    uint32_t start = madeLength - 1;
    while (start > 0 && pMadeFolders[start - 1] != 0) --start;
    if (RemoveDirectoryW(pMadeFolders + start)) LogAction("folder-removed", pMadeFolders + start, nullptr);
    madeLength = start;
  }
}

void ListMadeFolders(void (*pEach)(const WCHAR *pPath)) {
  for (uint32_t at = 0; at < madeLength; at += WideLength(pMadeFolders + at) + 1) pEach(pMadeFolders + at);
}

void ForgetWritten() {
  if (pMadeFolders) HeapFree(GetProcessHeap(), 0, pMadeFolders);
  pMadeFolders = nullptr;
  madeLength = madeCapacity = 0;
}
