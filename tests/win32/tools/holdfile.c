/* holdfile.c - holds a file open without sharing, as a program that uses
 * it would: "holdfile FILE MARKER SECONDS" opens FILE (share mode 0),
 * creates MARKER once it holds it, and closes it after SECONDS or when
 * MARKER is deleted, whichever comes first.  Exit 0, or 1 when FILE
 * cannot be opened.
 */
#include <windows.h>
#include <stdlib.h>

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  HANDLE h = CreateFileA(argv[1], GENERIC_READ, 0, NULL, OPEN_EXISTING, 0, NULL);
  if (h == INVALID_HANDLE_VALUE) return 1;
  HANDLE marker = CreateFileA(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, CREATE_ALWAYS,
                              0, NULL);
  if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
  DWORD until = GetTickCount() + (DWORD)atoi(argv[3]) * 1000;
  while ((LONG)(until - GetTickCount()) > 0 && GetFileAttributesA(argv[2]) != INVALID_FILE_ATTRIBUTES) Sleep(50);
  CloseHandle(h);
  return 0;
}
