// folders.cpp - making the target folder and its subfolders, and taking
// back what a failed or cancelled run wrote.
//
// Every folder the runtime creates is remembered (a list of paths on the
// process heap), so that removal takes away exactly those and leaves alone
// folders that were there before.  Output files are not remembered: they
// are the script's first n "file" lines, which the script still holds.
#include "runtime/runtime.h"

namespace {

// The folders made so far, each path followed by its NUL, oldest first.
char *pMadeFolders;
uint32_t madeLength;
uint32_t madeCapacity;

bool Remember(const char *pPath) {
  uint32_t n = static_cast<uint32_t>(lstrlenA(pPath)) + 1;
  if (madeLength + n > madeCapacity) {
    uint32_t capacity = madeCapacity * 2 + n + 1024;
    HANDLE hHeap = GetProcessHeap();
    void *p = pMadeFolders ? HeapReAlloc(hHeap, 0, pMadeFolders, capacity)
                           : HeapAlloc(hHeap, 0, capacity);
    if (!p) return false;
    pMadeFolders = static_cast<char *>(p);
    madeCapacity = capacity;
  }
  for (uint32_t i = 0; i < n; ++i) pMadeFolders[madeLength + i] = pPath[i];
  madeLength += n;
  return true;
}

void Forget(uint32_t length) { madeLength = length; }

bool IsFolder(const char *pPath) {
  DWORD attributes = GetFileAttributesA(pPath);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes one folder unless it is there; false when it cannot be had.
bool MakeFolder(const char *pPath) {
  if (IsFolder(pPath)) return true;
  uint32_t mark = madeLength;
  if (!Remember(pPath)) return false;
  if (CreateDirectoryA(pPath, nullptr)) return true;
  Forget(mark);
  // Lost a race with someone else making it: still fine.
  return IsFolder(pPath);
}

// The part of a path that names a root and is never created: "C:\",
// "\\server\share\", or a leading "\".
uint32_t RootLength(const char *pPath) {
  if (pPath[0] && pPath[1] == ':') return pPath[2] == '\\' ? 3 : 2;
  if (pPath[0] == '\\' && pPath[1] == '\\') {
    uint32_t i = 2, separators = 0;
    while (pPath[i] && separators < 2) {
      if (pPath[i] == '\\') ++separators;
      ++i;
    }
    return i;
  }
  return pPath[0] == '\\' ? 1 : 0;
}

}  // namespace

bool CreateFolderChain(const char *pPath) {
  char path[RUNTIME_PATH_SIZE];
  lstrcpynA(path, pPath, RUNTIME_PATH_SIZE);
  for (uint32_t i = 0; path[i]; ++i)
    if (path[i] == '/') path[i] = '\\';
  uint32_t i = RootLength(path);
  for (;; ++i) {
    char c = path[i];
    if (c != '\\' && c != 0) continue;
    // Each prefix that ends a component; "a\\b" and a trailing "\" give
    // empty components, which are skipped.
    if (i > 0 && path[i - 1] != '\\' && path[i - 1] != ':') {
      path[i] = 0;
      bool made = MakeFolder(path);
      path[i] = c;
      if (!made) return false;
    }
    if (c == 0) return true;
  }
}

bool CreateParentFolders(const char *pFilePath) {
  char path[RUNTIME_PATH_SIZE];
  lstrcpynA(path, pFilePath, RUNTIME_PATH_SIZE);
  int last = -1;
  for (int i = 0; path[i]; ++i)
    if (path[i] == '\\') last = i;
  if (last <= 0) return true;
  path[last] = 0;
  return CreateFolderChain(path);
}

void RemoveWritten(uint32_t count) {
  char path[RUNTIME_PATH_SIZE];
  for (uint32_t i = 0; i < count; ++i) {
    ScriptEntry entry;
    if (!FindScriptEntry(State.script, "file", i, &entry)) break;
    if (!CopyLine(path, RUNTIME_PATH_SIZE, State.info.target) || !JoinPath(path, entry.name))
      continue;
    DeleteFileA(path);
  }
  // Newest first, so that subfolders go before the folders holding them.
  // A folder that still holds something (not ours) stays.
  while (madeLength > 0) {
    uint32_t start = madeLength - 1;
    while (start > 0 && pMadeFolders[start - 1] != 0) --start;
    RemoveDirectoryA(pMadeFolders + start);
    madeLength = start;
  }
}

void ForgetWritten() {
  if (pMadeFolders) HeapFree(GetProcessHeap(), 0, pMadeFolders);
  pMadeFolders = nullptr;
  madeLength = madeCapacity = 0;
}
