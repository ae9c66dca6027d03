/* listnames.c - lists a folder tree as Windows itself names it.
 *
 *   listnames FOLDER
 *
 * Walks FOLDER with FindFirstFileW and prints one line per entry, in UTF-8:
 * "d <relative path>" for a folder, "f <size> <relative path>" for a file,
 * "\" between folders.  Exit status 0, or 1 when FOLDER cannot be read.
 * The end-to-end tests read installed names back through it, so that a
 * name is judged as the wide-character calls see it, not by how Wine
 * stores it on the host.
 */
#include <windows.h>
#include <stdio.h>

static void PutUtf8(const WCHAR *p) {
  char buffer[4 * MAX_PATH];
  int n = WideCharToMultiByte(CP_UTF8, 0, p, -1, buffer, sizeof buffer, NULL, NULL);
  if (n > 0) fwrite(buffer, 1, (size_t)(n - 1), stdout);
}

/* path: the full folder path; rel: its part below the root ("" at first). */
static int Walk(const WCHAR *path, const WCHAR *rel) {
  WCHAR pattern[MAX_PATH * 2];
  WIN32_FIND_DATAW found;
  _snwprintf(pattern, MAX_PATH * 2, L"%ls\\*", path);
  HANDLE h = FindFirstFileW(pattern, &found);
  if (h == INVALID_HANDLE_VALUE) return 1;
  do {
    if (!lstrcmpW(found.cFileName, L".") || !lstrcmpW(found.cFileName, L"..")) continue;
    WCHAR child[MAX_PATH * 2], childRel[MAX_PATH * 2];
    _snwprintf(child, MAX_PATH * 2, L"%ls\\%ls", path, found.cFileName);
    _snwprintf(childRel, MAX_PATH * 2, rel[0] ? L"%ls\\%ls" : L"%ls%ls", rel, found.cFileName);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      fputs("d ", stdout);
      PutUtf8(childRel);
      fputc('\n', stdout);
      Walk(child, childRel);
    } else {
      unsigned long long size = ((unsigned long long)found.nFileSizeHigh << 32) | found.nFileSizeLow;
      printf("f %llu ", size);
      PutUtf8(childRel);
      fputc('\n', stdout);
    }
  } while (FindNextFileW(h, &found));
  FindClose(h);
  return 0;
}

int wmain(int argc, WCHAR **argv) {
  if (argc != 2) {
    fputs("usage: listnames FOLDER\n", stderr);
    return 2;
  }
  int status = Walk(argv[1], L"");
  fflush(stdout);
  return status;
}
